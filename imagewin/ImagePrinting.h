// Printing the visible part of an image window over a chosen number of pages.
#pragma once

#include <functional>

#include "imagewin/PrintLayout.h"

class QPrinter;

namespace rovane {

class CImageView;
class CRasterImage;

// The printer's page and the view's visible part; false (the message shown)
// when the printer's metrics are unusable or nothing is visible.
bool LayoutForPrinter(const CImageView& view, const QPrinter& printer, PrintLayout& layout);

// Prints the layout's pages of `bitmap`, each slice drawn unsmoothed from the
// bitmap's own rows. False (code 25 reported) when the printer could not start.
bool PrintPages(const CRasterImage& bitmap, QPrinter& printer, const PrintLayout& layout);

}  // namespace rovane

namespace rovane {

// The print commands of an image view on the program's one printer: with the
// print dialog (no page range), straight to the printer without it, or as a
// preview. Each asks for the pages in the Print Size dialog first. Without
// the dialog the job goes to the printer as it is set when that is one of the
// system's printers, else where the direct-printer chooser points it; with
// nowhere to go, code 25 is reported before anything is asked.
void PrintImage(CImageView& view, QPrinter& printer, bool askPrinter);
void PreviewImage(CImageView& view, QPrinter& printer);

// Points the printer at the system's default printer; false when the system
// has none. The chooser of printing without the dialog unless one is set.
bool UseDefaultPrinter(QPrinter& printer);
// Sets where printing without the dialog goes when the program's printer is
// a file or nothing (an empty chooser: the default printer). A print to a
// file is never repeated without the dialog: it would replace that file.
using DirectPrinterChooser = std::function<bool(QPrinter&)>;
void SetDirectPrinterChooser(DirectPrinterChooser chooser);

}  // namespace rovane
