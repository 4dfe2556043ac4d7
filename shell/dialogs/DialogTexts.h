// What the project dialogs say and show: the kinds of the New Project
// dialog and the family of numbering dialogs, one table each.
#pragma once

namespace rovane {

// One kind of the New Project dialog, in radio order.
struct ProjectKindText {
  int radioId;
  const char* label;
  int descriptionId;  // its string
  const char* description;
  int pictureId;  // 412 x 188
};
// The five kinds (radio indices 0 to 4).
const ProjectKindText* ProjectKindTexts();
constexpr int kProjectKindCount = 5;
// The picture of radio index `kind`; any other index shows Image Stitching's.
int ProjectKindPicture(int kind);
// The picture size the dialog draws.
constexpr int kProjectPictureWidth = 412;
constexpr int kProjectPictureHeight = 188;

// One numbering dialog.
struct NumberingDialogText {
  int templateId;
  const char* caption;
  int largest;
  // The instruction lines, then what numbering does.
  const char* instructions;
  const char* purpose;
  int pictureId;
  const char* fieldLabel;
};
// The dialog of a template (141, 326, 329, 204, 330, 220, 331); null for
// any other.
const NumberingDialogText* NumberingDialogFor(int templateId);
// All seven, in the order the image numbering is first.
const NumberingDialogText* NumberingDialogTexts();
constexpr int kNumberingDialogCount = 7;

// Asked when the entered number is taken.
extern const char* const kNumberTakenText;

// Help of a dialog: its template id above this base.
constexpr int kDialogHelpBase = 0x20000;

}  // namespace rovane
