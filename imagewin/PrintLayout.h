// How the visible part of an image is spread over printed pages. Free of the
// GUI toolkit; the printing code and the Print Size dialog use it.
#pragma once

#include <string>

namespace rovane {

struct PrintRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const PrintRect&) const = default;
};

enum class PrintUnit { Centimetres = 0, Inches = 1, Dots = 2 };

class PrintLayout {
 public:
  // The printed part in image pixels from the view's visible rectangle in
  // zoomed pixels: at a zoom above 1 snapped outwards to whole image pixels,
  // then divided by the zoom, rounded and clipped to the image. A visible
  // part that reaches the end of the zoomed image reaches the image's end.
  static PrintRect PartFromView(const PrintRect& visible, double zoom, int imageWidth, int imageHeight);

  // Page size in dots and the printer's dots per inch. False when unusable.
  bool SetPage(double pageWidthDots, double pageHeightDots, int dpiX, int dpiY);
  void SetPart(const PrintRect& part);

  bool Wider() const { return m_wider; }
  double MaximumPages() const { return m_maximum; }
  double Pages() const { return m_pages; }
  void SetPages(double pages) { m_pages = pages; }
  int PageCount() const;
  // Pixels per inch at the chosen pages.
  double Resolution() const;
  // Print size in inches.
  double PrintWidth() const { return m_part.Width() / Resolution(); }
  double PrintHeight() const { return m_part.Height() / Resolution(); }
  int DpiX() const { return m_dpiX; }
  int DpiY() const { return m_dpiY; }
  double PageWidthInches() const { return m_pageWidth / m_dpiX; }
  double PageHeightInches() const { return m_pageHeight / m_dpiY; }
  // A length in inches in `unit`, as the dialog shows it.
  std::string InUnit(double inches, PrintUnit unit, bool horizontal) const;

  // The pages a left edit holds: 0 gives 1.0 (`invalid` set); below 0.1 or
  // above the maximum the nearest bound (`outOfRange` set).
  double CheckPages(double pages, bool& invalid, bool& outOfRange) const;

  // The slice of the part printed on page `n` (1-based) and where it goes on
  // the page, in device dots.
  PrintRect Slice(int n) const;
  PrintRect Destination(int n) const;

  const PrintRect& Part() const { return m_part; }

 private:
  double m_pageWidth = 0, m_pageHeight = 0;
  int m_dpiX = 0, m_dpiY = 0;
  PrintRect m_part;
  bool m_wider = false;
  double m_maximum = 1.0;
  double m_pages = 1.0;
};

}  // namespace rovane
