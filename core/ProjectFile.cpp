/*
 * Reads and writes project records through the archive reader and writer. A save writes the
 * version number, then every field of the current record in a fixed order, then the image slots
 * with each image's points, number, strings and block. A read dispatches on the leading version to
 * the reader for versions 16 to 19 or the Trelmont 14 layout. These fill a scratch project that
 * starts from the target's fields, ReadSlots checks and installs the images, and only then does
 * the target take the scratch's fields and slots. Archive errors thrown anywhere in between are
 * caught by CatchArchiveErrors, so a failed read leaves the target as it was.
 */
#include "core/ProjectFile.h"

#include <cerrno>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "platform/ImageCodec.h"

namespace rovane {

// ReadVersion14 shows this before it reads any field, so it appears even when the file then turns
// out to be damaged.
const char* const kTrelmontProjectWarning =
    "Warning: You are opening a Trelmont version 1.05 project file. This format is not supported completely with "
    "version 2.0. Some flags can be misplaced in a Photo Stitching project. ";

namespace {

constexpr char kImageClass[] = "CImage";
// The whole 40-byte array of InfoBlock is read and written, unused bytes included, so they survive
// a load and save.
constexpr size_t kInfoBlockSize = 40;
// Every slot takes at least its 2-byte reference.
constexpr size_t kMinSlotBytes = 2;

void ReadBlock(ArchiveReader& ar, InfoBlock& block) { ar.ReadBytes(block.bytes.data(), kInfoBlockSize); }
// WriteProject keeps only the low 8 bits of a flag, so a flag read back is always 0 to 255.
int32_t ReadFlag(ArchiveReader& ar) { return ar.ReadByte(); }

// Images of an old Trelmont Photo Stitching project were numbered like Image
// Stitching ones (1, 101, 201 for a column) and carried four flags each.
void ReadImage(ArchiveReader& ar, CImage& image, bool trelmontPhoto) {
  // All 12 points of each set are stored whatever the flag count: 2 sets x 12 points x 2 doubles.
  // The 13th point is not in the record.
  for (auto* flags : {&image.m_flagsA, &image.m_flagsB})
    for (CDPointValue& p : *flags) {
      p.x = ar.ReadDouble();
      p.y = ar.ReadDouble();
    }
  // WriteImage casts the number and the flag count to 16 bits, so they come back truncated if they
  // did not fit.
  image.m_number = ar.ReadWord();
  image.m_flagCount = ar.ReadWord();
  image.m_path = ar.ReadString();
  image.m_name = ar.ReadString();
  ReadBlock(ar, image.m_block);
  image.m_byteFlag = ar.ReadByte();
  // The runtime value is not part of the record; every loaded image starts at 0.
  image.m_runtimeValue = 0;
  if (trelmontPhoto) {
    image.m_flagCount = 4;
    // Numbers up to kGridRowStep, such as 1, are kept; only numbers past it are renumbered.
    if (image.m_number > kGridRowStep) image.m_number = GridRow(image.m_number) + 1;
  }
}

// The image slots close every version of the record. The slots must hold the
// images: a count beyond them, a null among the first `imageCount` or an
// image met twice (which two slots would then both own) is a damaged file.
void ReadSlots(ArchiveReader& ar, CProject& p, int32_t imageCount) {
  const uint32_t count = ar.ReadCount(kMinSlotBytes);
  // This is checked before the slot vector is allocated, so a negative image count or one larger
  // than the slot count allocates nothing.
  if (imageCount < 0 || static_cast<uint32_t>(imageCount) > count) throw ArchiveException{ArchiveErrorKind::kBadFormat};
  // This relies on m_versionRead still being 14 after ReadVersion14 called ResetToDefaults, and on
  // m_type being the mapped type.
  const bool trelmontPhoto = p.m_versionRead == 14 && p.m_type == kTypePhotoStitching;
  // Slots start null; a null is only accepted at or past the image count.
  std::vector<std::unique_ptr<CImage>> slots(count);
  for (uint32_t i = 0; i < count; ++i) {
    switch (ar.ReadObjectTag(kImageClass)) {
      case ArchiveReader::Ref::kNull:
        if (i < static_cast<uint32_t>(imageCount)) throw ArchiveException{ArchiveErrorKind::kBadFormat};
        break;
      case ArchiveReader::Ref::kBackReference: throw ArchiveException{ArchiveErrorKind::kBadFormat};
      case ArchiveReader::Ref::kNewObject:
        slots[i] = std::make_unique<CImage>();
        ReadImage(ar, *slots[i], trelmontPhoto);
        break;
    }
  }
  // Only the scratch project receives the slots; the target is still untouched here.
  p.SetSlots(std::move(slots), imageCount);
}

// Items 2 to 9 of the current record, which versions 16 to 19 share.
void ReadCommonFields(ArchiveReader& ar, CProject& p, int32_t& imageCount) {
  // These reads must follow the same order and widths as the writes in WriteProject.
  p.m_fisheye = ReadFlag(ar);
  p.m_fineTuning = ReadFlag(ar);
  p.m_schedulerOn = ReadFlag(ar);
  p.m_antiAliasing = ReadFlag(ar);
  p.m_reservedFlag = ReadFlag(ar);
  p.m_autoColors = ReadFlag(ar);
  p.m_alignImages = ReadFlag(ar);
  p.m_previousProject = ReadFlag(ar);
  p.m_bPreview = ReadFlag(ar);
  // Unlike the version-14 reader, these versions take the type without a range check.
  p.m_type = ar.ReadInt();
  // The image count is handed back to ReadProject, and ReadSlots checks it against the slots.
  imageCount = ar.ReadInt();
  p.m_arrangement = ar.ReadInt();
  p.m_projectionType = ar.ReadInt();
  p.m_imageRotation = ar.ReadInt();
  p.m_creationTime = ar.ReadDword();
  p.m_autoStitch = ar.ReadInt();
  p.m_filmFormat = ar.ReadInt();
  p.m_autoFitLens = ar.ReadInt();
  p.m_blending = ar.ReadDouble();
  p.m_focalLength = ar.ReadDouble();
  p.m_tilt = ar.ReadDouble();
  ReadBlock(ar, p.m_resultBlock);
  p.m_stockLensName = ar.ReadString();
  p.m_resultPath = ar.ReadString();
  p.m_resultFolder = ar.ReadString();
  p.m_suffix = ar.ReadString();
  p.m_scheduledTime = ar.ReadDword();
}

// Versions 16 to 19 of the record: 17 added the flag lock and the advanced
// options, 18 the perpendicular limit for photos (17 files take the general
// one) and distortion from -25 to 25 instead of -10 to 10. Only 19 keeps the
// misalignments.
void ReadVersion16To19(ArchiveReader& ar, CProject& p, int32_t& imageCount, int32_t version) {
  // Versions 16 and 17 leave the thread's status as it stands.
  if (version >= 18) g_errorStatus.Succeed();
  ReadCommonFields(ar, p, imageCount);
  // A version-16 record has no byte here, so the lock becomes 0 and the next byte read is the
  // first reserved one.
  p.m_flagLock = version >= 17 ? ReadFlag(ar) : 0;
  p.m_reservedByte1 = ReadFlag(ar);
  p.m_reservedByte2 = ReadFlag(ar);
  p.m_distortion = ar.ReadInt();
  p.m_reserved1 = ar.ReadInt();
  p.m_reserved2 = ar.ReadInt();
  // The misalignments are read in every version so that the fields after them line up; they are
  // cleared below before version 19.
  p.m_misalignment1 = ar.ReadDouble();
  p.m_misalignment2 = ar.ReadDouble();
  p.m_reservedReal = ar.ReadDouble();
  if (version >= 17) {
    p.m_resolution = ar.ReadInt();
    p.m_overlapFrom = ar.ReadInt();
    p.m_overlapTo = ar.ReadInt();
    p.m_perpendicular = ar.ReadInt();
    // A version-17 file with a general perpendicular of 30 gets 30 for photos as well.
    p.m_perpendicularPhoto = version >= 18 ? ar.ReadInt() : p.m_perpendicular;
    p.m_rotationLimit = ar.ReadDouble();
  } else {
    // Version 16 stores no advanced options, so the built-in ones apply, not those in the settings
    // store.
    p.ApplyDefaultAdvancedOptions();
  }
  // A distortion of 15 becomes 0 in a version-17 file but is kept in a version-18 file.
  const int32_t distortionLimit = version >= 18 ? 25 : 10;
  if (p.m_distortion < -distortionLimit || p.m_distortion > distortionLimit) p.m_distortion = 0;
  if (version < 19) {
    p.m_misalignment1 = 0.0;
    p.m_misalignment2 = 0.0;
  }
}

// Trelmont 1.05 files.
void ReadVersion14(ArchiveReader& ar, CProject& p, int32_t& imageCount) {
  GetNotifier().ShowMessage(kTrelmontProjectWarning, Notifier::Icon::Information);
  // Fields missing from the 1.05 record take the built-in defaults, not the target's values.
  p.ResetToDefaults();
  p.m_versionRead = 14;  // the image records need to know
  // A nonzero byte selects the default blending; 0 turns blending off.
  p.m_blending = ar.ReadByte() ? RealOptionDefault(Option::kBlending) : 0.0;
  p.m_antiAliasing = ReadFlag(ar);
  p.m_reservedFlag = ReadFlag(ar);
  p.m_autoColors = ReadFlag(ar);
  p.m_previousProject = ReadFlag(ar);
  p.m_alignImages = ReadFlag(ar);
  // One stored byte between the align and scheduler flags is not used.
  ar.Skip(1);
  p.m_schedulerOn = ReadFlag(ar);
  // Trelmont had one photo type for 1 and 2 and no Lens Wizard for three
  // photos. It knew the types 0 to 4; any other value is a damaged file.
  const int32_t type = ar.ReadInt();
  if (type < 0 || type > 4) throw ArchiveException{ArchiveErrorKind::kBadFormat};
  // The type mapping is 0 to 0, 1 and 2 to Photo Stitching, 3 to 4, and 4 to 5.
  p.m_type = (type == 1 || type == 2) ? kTypePhotoStitching : (type > 2 ? type + 1 : type);
  imageCount = ar.ReadInt();
  ar.Skip(4);
  p.m_scheduledTime = ar.ReadDword();
  p.m_arrangement = ar.ReadInt();
  p.m_imageRotation = ar.ReadInt();
  p.m_creationTime = ar.ReadDword();
  p.m_projectionType = ar.ReadInt();
  p.m_resultPath = ar.ReadString();
  p.m_suffix = ar.ReadString();
  p.m_resultFolder = ar.ReadString();
  ReadBlock(ar, p.m_resultBlock);
  // 36 bytes after the result block are not used.
  ar.Skip(4 + 4 * 4 + 4 * 4);
  p.m_distortion = 0;
  if (p.m_type == kTypeImageStitching) {
    // Aligned Image Stitching projects get auto-stitch 1 and the others 2.
    p.m_autoStitch = p.m_alignImages ? 1 : 2;
  } else {
    p.m_autoStitch = 0;
    // Other types get auto-stitch off and projection type 1.
    p.m_projectionType = 1;
  }
  p.m_flagLock = 0;
  p.ApplyDefaultAdvancedOptions();
  p.m_misalignment1 = 0.0;
  p.m_misalignment2 = 0.0;
}

}  // namespace

// This is the mirror of ReadImage, field for field; it writes neither the 13th point nor the
// runtime value.
void WriteImage(ArchiveWriter& ar, const CImage& image) {
  for (const auto* flags : {&image.m_flagsA, &image.m_flagsB})
    for (const CDPointValue& p : *flags) {
      ar.WriteDouble(p.x);
      ar.WriteDouble(p.y);
    }
  ar.WriteWord(static_cast<uint16_t>(image.m_number));
  ar.WriteWord(static_cast<uint16_t>(image.m_flagCount));
  ar.WriteString(image.m_path);
  ar.WriteString(image.m_name);
  ar.WriteBytes(image.m_block.bytes.data(), kInfoBlockSize);
  ar.WriteByte(image.m_byteFlag);
}

void WriteProject(ArchiveWriter& ar, const CProject& p) {
  auto flag = [&ar](int32_t v) { ar.WriteByte(static_cast<uint8_t>(v)); };
  // Every save writes the current record, so a file read as version 14 or 16 is saved as version
  // 19.
  ar.WriteInt(kCurrentProjectVersion);
  flag(p.m_fisheye);
  flag(p.m_fineTuning);
  flag(p.m_schedulerOn);
  flag(p.m_antiAliasing);
  flag(p.m_reservedFlag);
  flag(p.m_autoColors);
  flag(p.m_alignImages);
  flag(p.m_previousProject);
  flag(p.m_bPreview);
  ar.WriteInt(p.m_type);
  // This is the image count and not the slot count; the reader requires it to be no more than the
  // slots written below.
  ar.WriteInt(p.GetImageCount());
  ar.WriteInt(p.m_arrangement);
  ar.WriteInt(p.m_projectionType);
  ar.WriteInt(p.m_imageRotation);
  ar.WriteDword(p.m_creationTime);
  ar.WriteInt(p.m_autoStitch);
  ar.WriteInt(p.m_filmFormat);
  ar.WriteInt(p.m_autoFitLens);
  ar.WriteDouble(p.m_blending);
  ar.WriteDouble(p.m_focalLength);
  ar.WriteDouble(p.m_tilt);
  ar.WriteBytes(p.m_resultBlock.bytes.data(), kInfoBlockSize);
  ar.WriteString(p.m_stockLensName);
  ar.WriteString(p.m_resultPath);
  ar.WriteString(p.m_resultFolder);
  ar.WriteString(p.m_suffix);
  ar.WriteDword(p.m_scheduledTime);
  flag(p.m_flagLock);
  flag(p.m_reservedByte1);
  flag(p.m_reservedByte2);
  ar.WriteInt(p.m_distortion);
  ar.WriteInt(p.m_reserved1);
  ar.WriteInt(p.m_reserved2);
  ar.WriteDouble(p.m_misalignment1);
  ar.WriteDouble(p.m_misalignment2);
  ar.WriteDouble(p.m_reservedReal);
  ar.WriteInt(p.m_resolution);
  ar.WriteInt(p.m_overlapFrom);
  ar.WriteInt(p.m_overlapTo);
  ar.WriteInt(p.m_perpendicular);
  ar.WriteInt(p.m_perpendicularPhoto);
  ar.WriteDouble(p.m_rotationLimit);
  const auto& slots = p.Slots();
  // Every slot is written, nulls after the images included, and the image fields follow only when
  // WriteObjectTag returns true.
  ar.WriteCount(static_cast<uint32_t>(slots.size()));
  for (const auto& slot : slots)
    if (ar.WriteObjectTag(slot.get(), kImageClass)) WriteImage(ar, *slot);
}

// The readable versions listed here must match the cases that ReadProject dispatches on.
ProjectVersionKind KindOfProjectVersion(int64_t version) {
  switch (version) {
    case 14:
    case 16:
    case 17:
    case 18:
    case 19: return ProjectVersionKind::Readable;
    default: break;
  }
  // Versions have only ever been small numbers; anything past a byte is the
  // start of some other kind of file (a picture or a text renamed ".rvp").
  if (version < 1 || version > 255) return ProjectVersionKind::NotAVersion;
  // For example, 15 is Older, 20 is Newer, and 0 or 300 is NotAVersion.
  return version < kCurrentProjectVersion ? ProjectVersionKind::Older : ProjectVersionKind::Newer;
}

int ReadProject(InputStream& in, const std::string& fileName, CProject& target, ArchiveError& error) {
  return CatchArchiveErrors(fileName, error, [&] {
    // The readers leave some fields alone (version 16 to 19 records do not set the stock lens
    // description), so those keep the target's values.
    CProject scratch;
    scratch.CopyFieldsFrom(target);
    ArchiveReader ar(in);
    const int32_t version = ar.ReadInt();
    // This is set before dispatch so that ReadSlots sees the version; the version-14 reader sets
    // it again after its reset.
    scratch.m_versionRead = version;
    int32_t imageCount = 0;
    switch (version) {
      case 16:
      case 17:
      case 18:
      case 19: ReadVersion16To19(ar, scratch, imageCount, version); break;
      case 14: ReadVersion14(ar, scratch, imageCount); break;
      // An unknown version fails without setting `error`; the slots are never read and the target
      // stays as it was.
      default: return g_errorStatus.FailUnknown(0);
    }
    ReadSlots(ar, scratch, imageCount);
    // This is reached only after every read succeeded; the emptied scratch is then destroyed.
    target.TakeFrom(scratch);
    return g_errorStatus.SuccessValue();
  });
}

int LoadProjectFile(const std::string& path, CProject& target, ArchiveError& error) {
  return ReadArchiveFile(path, error, [&](InputStream& in) { return ReadProject(in, path, target, error); });
}

int SaveProjectFile(const std::string& path, const CProject& project, ArchiveError& error) {
  return WriteArchiveFile(path, error, [&](ArchiveWriter& ar) { WriteProject(ar, project); });
}

}  // namespace rovane
