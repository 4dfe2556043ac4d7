/*
 * Decides whether g_project may run and runs it on the calling thread. ClassifyProjectForRun
 * checks, per project type, the image count, a mix of grey and colour sources, the grid numbering
 * and the image sizes, reading facts through a probe. ValidateProjectForRun turns that outcome
 * into yes or no, and in a verbose run tells the user why or asks about sizes. RunFromCommandLine
 * checks its preconditions, validates, then hands over to RunController::RunSync.
 */
#include "shell/batch/RunControl.h"

#include "core/ErrorStatus.h"
#include "core/ImageGrid.h"
#include "core/Notifier.h"
#include "engine/ProjectRun.h"
#include "platform/ImageCodec.h"

namespace rovane {

// Any failure (stream, decoder or header) returns facts with `known` false, so validation falls
// back to the stored sizes and leaves that image out of the kind check. The load size is set
// before the header is read.
SourceImageFacts ProbeSourceImage(const CImage& image) {
  SourceImageFacts facts;
  FileInputStream in(image.m_path);
  if (!in.Ok()) return facts;
  int code = 0;
  auto decoder = OpenDecoder(in, code);
  if (!decoder) return facts;
  decoder->SetLoadSize(image.LoadWidth(), image.LoadHeight());
  ImageInfo info;
  if (decoder->ReadHeader(info) != kImgSuccess) return facts;
  facts.known = true;
  facts.grey = info.grey;
  facts.width = info.width;
  facts.height = info.height;
  return facts;
}

namespace {

// Collects the grid numbers in image order for NumberedConsecutivelyByRows.
bool ConsecutiveByRows(const CProject& p) {
  std::vector<int> numbers;
  for (int i = 0; i < p.GetImageCount(); ++i) numbers.push_back(p.GetImageNumber(i));
  return NumberedConsecutivelyByRows(numbers.data(), numbers.size());
}

}  // namespace

ValidationOutcome ClassifyProjectForRun(const CProject& p, const SourceImageProbe& probe) {
  const int count = p.GetImageCount();
  std::vector<SourceImageFacts> facts;
  // Probes every image and refills `facts`, which sameSize reads, so sameKind must run first.
  // Unreadable images are skipped, the first readable one is the reference, and with none readable
  // the answer is true.
  auto sameKind = [&]() {
    facts.clear();
    for (int i = 0; i < count; ++i) facts.push_back(probe(*p.GetImage(i)));
    const SourceImageFacts* first = nullptr;
    for (const auto& f : facts) {
      if (!f.known) continue;
      if (!first) first = &f;
      if (f.grey != first->grey) return false;
    }
    return true;
  };
  // Uses the probed size where known, otherwise the stored Width and Height; a single image is
  // always the same size.
  auto sameSize = [&]() {
    for (int i = 1; i < count; ++i) {
      const int w0 = facts[0].known ? facts[0].width : p.GetImage(0)->Width();
      const int h0 = facts[0].known ? facts[0].height : p.GetImage(0)->Height();
      const int w = facts[i].known ? facts[i].width : p.GetImage(i)->Width();
      const int h = facts[i].known ? facts[i].height : p.GetImage(i)->Height();
      if (w != w0 || h != h0) return false;
    }
    return true;
  };
  switch (p.m_type) {
    case kTypeImageStitching:
    case kTypePhotoStitching: {
      // Checks run in this order: count, mix, numbering, then the grid the numbers span.
      if (count < 1) return ValidationOutcome::BadCount;
      if (!sameKind()) return ValidationOutcome::Mix;
      if (!ConsecutiveByRows(p)) return ValidationOutcome::BadNumbering;
      const int n = p.GetLastImageNumber();
      // The count must equal GridColumn of the last number times one more than its GridRow, so the
      // numbers fill their whole grid.
      if (count != GridColumn(n) * (GridRow(n) + 1)) return ValidationOutcome::BadCount;
      return ValidationOutcome::Ok;
    }
    case kTypeLensWizard2: {
      if (count != 2) return ValidationOutcome::BadCount;
      if (!sameKind()) return ValidationOutcome::Mix;
      const int n1 = p.GetImageNumber(1);
      // The first image must be number 1 and the second either 2 or one row step on from 1.
      if (p.GetImageNumber(0) != 1 || (n1 != 2 && n1 != kGridRowStep + 1)) return ValidationOutcome::BadNumbering;
      return sameSize() ? ValidationOutcome::Ok : ValidationOutcome::SizeWarning;
    }
    case kTypeLensWizard3: {
      if (count != 3) return ValidationOutcome::BadCount;
      if (!sameKind()) return ValidationOutcome::Mix;
      if (!ConsecutiveByRows(p)) return ValidationOutcome::BadNumbering;
      const int n1 = p.GetImageNumber(1), last = p.GetLastImageNumber();
      // Example: numbers 1, 2, 3 pass as a row. For a column, the second is kGridRowStep + 1 and
      // the last must sit on grid row 2, since count is 3.
      const bool row = n1 == 2 && last == count;
      const bool column = n1 == kGridRowStep + 1 && count == GridRow(last) + 1;
      if (!row && !column) return ValidationOutcome::BadNumbering;
      return sameSize() ? ValidationOutcome::Ok : ValidationOutcome::SizeWarning;
    }
    // Cropping accepts any count from one and is never checked for a mix.
    case kTypeCropping: return count >= 1 ? ValidationOutcome::Ok : ValidationOutcome::BadCount;
    case kType360Wrapping: return count == 1 ? ValidationOutcome::Ok : ValidationOutcome::BadCount;
    default: return ValidationOutcome::BadCount;
  }
}

bool ValidateProjectForRun(const CProject& project, bool verbose, const SourceImageProbe& probe) {
  const ValidationOutcome outcome = ClassifyProjectForRun(project, probe);
  // Without `verbose`, differing sizes are accepted without asking.
  if (!verbose) return outcome == ValidationOutcome::Ok || outcome == ValidationOutcome::SizeWarning;
  Notifier& n = GetNotifier();
  switch (outcome) {
    case ValidationOutcome::Ok: return true;
    case ValidationOutcome::BadCount:
      n.ShowMessage("The execution will not start due to an invalid number of source images.",
                    Notifier::Icon::Exclamation);
      return false;
    case ValidationOutcome::Mix:
      n.ShowMessage(
          "The execution will not start. A project cannot contain a mix of color and grayscale source images "
          "(except for Cropping Project).",
          Notifier::Icon::Exclamation);
      return false;
    case ValidationOutcome::BadNumbering:
      n.ShowMessage(project.m_type == kTypeImageStitching
                        ? "The execution will not start due to an invalid image numbering."
                        : "The execution will not start due to invalid image numbering. Images must have "
                          "consecutive numbers starting from number one.",
                    Notifier::Icon::Exclamation);
      return false;
    case ValidationOutcome::SizeWarning:
      // Differing sizes do not refuse the run; the user's answer decides.
      return n.AskYesNo(
          "Warning. For best results, use only photos of the same size in a Photo Stitching Project (you can use "
          "a Cropping Project to do this).\nDo you wish to continue anyway?");
  }
  return false;
}

unsigned RunFromCommandLine(bool verbose, RunSink* sink, const SourceImageProbe& probe) {
  // Fails with status 32 before any validation when no project type is set or when g_stopRequested
  // or g_stopAcknowledged reads zero.
  if (g_project.m_type == kTypeNone || g_stopRequested.load() == 0 || g_stopAcknowledged.load() == 0)
    return static_cast<unsigned>(g_errorStatus.Fail(32));
  // A refused project returns the status marked silent; a verbose run has already shown its
  // message.
  if (!ValidateProjectForRun(g_project, verbose, probe)) return static_cast<unsigned>(g_errorStatus.MarkSilent());
  RunController controller;
  return controller.RunSync(sink);
}

}  // namespace rovane
