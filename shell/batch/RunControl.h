// Whether a project may run, and the command-line run on the calling thread.
#pragma once

#include <functional>

#include "core/Project.h"
#include "core/RunState.h"

namespace rovane {

enum class ValidationOutcome { Ok, BadCount, Mix, BadNumbering, SizeWarning };

// The grey/colour kind and size of a source image, as the validation sees it.
struct SourceImageFacts {
  bool known = false;  // false when the file could not be read
  bool grey = false;
  int width = 0;
  int height = 0;
};
using SourceImageProbe = std::function<SourceImageFacts(const CImage&)>;

// Reads the kind and size from the image file's header through the imaging layer.
SourceImageFacts ProbeSourceImage(const CImage& image);

ValidationOutcome ClassifyProjectForRun(const CProject& project, const SourceImageProbe& probe);

// Classifies the project; with `verbose` tells the user through the Notifier
// why it cannot run (and asks about differing photo sizes). True when the run
// may start.
bool ValidateProjectForRun(const CProject& project, bool verbose, const SourceImageProbe& probe = ProbeSourceImage);

// Runs g_project synchronously on this thread: status 32 when no project is
// open or a run is active, the silent status 33 when validation fails;
// otherwise the run procedure's result.
unsigned RunFromCommandLine(bool verbose, RunSink* sink, const SourceImageProbe& probe = ProbeSourceImage);

}  // namespace rovane
