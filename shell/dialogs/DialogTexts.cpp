/*
 * Keeps the fixed texts of the New Project kinds and of the numbering dialogs in two constant
 * tables. Lookups read the tables by radio index or by dialog template number. ProjectKindPicture
 * falls back to the first kind for any index outside the table. NumberingDialogFor scans its table
 * in order and gives null when no entry has the number. The tables are internal, so callers see
 * them only as arrays of kProjectKindCount and kNumberingDialogCount entries through these
 * functions.
 */
#include "shell/dialogs/DialogTexts.h"

namespace rovane {

namespace {

// Entries follow radio order, index 0 to 4: radio id, label, description string id, description,
// picture id. Each description opens with a newline. The ampersand in some labels marks their
// access key.
const ProjectKindText kKinds[kProjectKindCount] = {
    {1008, "&Image Stitching", 10455,
     "\nStitches scanned parts of an image too large for the scanner into a single image.\nMaps, blueprints, "
     "posters, aerial photos, microscope slides.\nThe parts may be shifted and rotated against each other.",
     231},
    {1185, "Photo Stitching", 10456,
     "\nStitches a row or a column of photos into a single panorama.\nMakes 360\u00b0 panoramas.\nFor all cases "
     "where the camera is rotated on a fixed point (usually a tripod).",
     298},
    {1010, "&360\u00b0 Wrapping", 10461,
     "\nFinishes a 360\u00b0 panorama made by a Photo Stitching project.\nBlends and matches the colors of its two "
     "ends.\nSaves it as an image or as a QuickTime VR panorama movie.",
     295},
    {1228, "Lens Wizard", 10452,
     "\nFinds the focal length and the tilt of your camera from two or three overlapping photos.\nSaves them as a "
     "stock lens for your Photo Stitching projects.\nTake the photos as for a panorama.",
     337},
    {1056, "&Cropping", 10457,
     "\nCuts one or many images along their flags.\nSaves each cropped image under a suffixed name.\nMakes photos "
     "of one size for a Photo Stitching project.",
     230},
};

// These strings are shared by several numbering entries below, which point at the same text.
const char kImageField[] = "Enter this image number:";
const char kPhotoField[] = "Enter this photo number:";
const char kImagePurpose[] = "Image Numbering tells Kelvaro where to place the image.";
const char kPhotoPurpose[] = "Photo Numbering tells Kelvaro where to place the image.";
const char kThreeInARow[] = "Give number 1, 2, and 3 to your photos, starting from the left (as on diagram).";

// Each entry holds the template id, caption, its largest value, instructions, purpose, picture id
// and field label. The two-photo and three-photo entries come in pairs with left and top wording.
const NumberingDialogText kNumbering[kNumberingDialogCount] = {
    {141, "Image Numbering", 9999,
     "To stitch a row of images, number them 1, 2, 3, 4, ... ,  starting from the left.\n"
     "To stitch a column of images, number them 1, 101, 201, 301, ...,  starting from the top.\n"
     "To stitch a mosaic of images, refer to the above diagram.",
     kImagePurpose, 214, kImageField},
    {326, "Photo Numbering", 99, "Give number 1, 2, 3, ..., to your photos, starting from the left (as on diagram).",
     kPhotoPurpose, 296, kPhotoField},
    {329, "Photo Numbering", 99, "Give number 1, 2, 3, ..., to your photos, starting from the top (as on diagram).",
     kPhotoPurpose, 328, kPhotoField},
    {204, "Photo Numbering", 2, "Give number 1 to left side photo, number 2 to right side one.", kPhotoPurpose, 297,
     kPhotoField},
    {330, "Photo Numbering", 2, "Give number 1 to top photo, number 2 to bottom one.", kPhotoPurpose, 329, kPhotoField},
    {220, "Photo Numbering", 3, kThreeInARow, kPhotoPurpose, 317, kPhotoField},
    {331, "Photo Numbering", 3, kThreeInARow, kPhotoPurpose, 330, kPhotoField},
};

}  // namespace

// The question ends with a space after its last sentence.
const char* const kNumberTakenText =
    "An image with the same number already belongs to the project.\nSome images will be shifted right (or down) to "
    "make place for this one.\nDo you want to continue and insert this image? ";

const ProjectKindText* ProjectKindTexts() { return kKinds; }

// Kind 2 gives 295. Kind -1 or kind 5 gives 231, the picture of Image Stitching.
int ProjectKindPicture(int kind) {
  return kind >= 0 && kind < kProjectKindCount ? kKinds[kind].pictureId : kKinds[0].pictureId;
}

// Only templateId is compared, so 329 finds the "starting from the top" entry, not the entry whose
// picture is 329. The number 999 gives null.
const NumberingDialogText* NumberingDialogFor(int templateId) {
  for (const NumberingDialogText& d : kNumbering)
    if (d.templateId == templateId) return &d;
  return nullptr;
}

// Points at the first of kNumberingDialogCount entries, with image numbering at index 0.
const NumberingDialogText* NumberingDialogTexts() { return kNumbering; }

}  // namespace rovane
