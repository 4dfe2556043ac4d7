// Printing the visible part of an image window over a chosen number of pages.
#pragma once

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
// print dialog (no page range), straight to the printer as it is set, or as
// a preview. Each asks for the pages in the Print Size dialog first.
void PrintImage(CImageView& view, QPrinter& printer, bool askPrinter);
void PreviewImage(CImageView& view, QPrinter& printer);

}  // namespace rovane
