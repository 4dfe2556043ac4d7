/*
 * Works out which image pixels to print from the part of the image a view shows, and how to spread
 * them over pages. PartFromView maps view pixels back to image pixels. SetPage and SetPart store
 * the page size in dots and the part, and derive the direction the part is cut along and the
 * largest page count allowed. For page n, counted from 1, Slice gives the image strip and
 * Destination gives the rectangle it fills on the page.
 */
#include "imagewin/PrintLayout.h"

#include <algorithm>
#include <cmath>

#include "core/Numbers.h"

namespace rovane {

namespace {
// Rounds half up: 2.5 gives 3 and -0.5 gives 0.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }
}  // namespace

PrintRect PrintLayout::PartFromView(const PrintRect& visible, double zoom, int imageWidth, int imageHeight) {
  double left = visible.left, top = visible.top, right = visible.right, bottom = visible.bottom;
  // Above zoom 1, each image pixel covers z screen pixels, with z being the truncated zoom. The
  // edges are widened to whole image pixels: with z = 3, left 7 becomes 6 and right 10 becomes 12,
  // capped at the zoomed size.
  if (zoom > 1.0) {
    const int z = static_cast<int>(zoom);
    const double zoomedWidth = std::floor(imageWidth * zoom), zoomedHeight = std::floor(imageHeight * zoom);
    left = std::floor(left / z) * z;
    top = std::floor(top / z) * z;
    right = std::min(std::ceil(right / z) * z, zoomedWidth);
    bottom = std::min(std::ceil(bottom / z) * z, zoomedHeight);
  }
  PrintRect part{Round(left / zoom), Round(top / zoom), Round(right / zoom), Round(bottom / zoom)};
  // The view shows the image over its zoomed size truncated to whole screen
  // pixels, yet that last screen row or column shows the image's last rows or
  // columns: a visible part reaching it reaches the image's edge. Divided
  // back by the zoom it would fall short by up to one screen pixel's worth of
  // image (three rows of 671 at a zoom of 0.25).
  if (visible.right >= static_cast<int>(imageWidth * zoom)) part.right = imageWidth;
  if (visible.bottom >= static_cast<int>(imageHeight * zoom)) part.bottom = imageHeight;
  part.left = std::clamp(part.left, 0, imageWidth);
  part.right = std::clamp(part.right, 0, imageWidth);
  part.top = std::clamp(part.top, 0, imageHeight);
  part.bottom = std::clamp(part.bottom, 0, imageHeight);
  return part;
}

bool PrintLayout::SetPage(double pageWidthDots, double pageHeightDots, int dpiX, int dpiY) {
  // Written as !(x >= 1) so a NaN page size is refused too. A refused page keeps the previous
  // settings.
  if (!(pageWidthDots >= 1) || !(pageHeightDots >= 1) || dpiX <= 0 || dpiY <= 0) return false;
  m_pageWidth = pageWidthDots;
  m_pageHeight = pageHeightDots;
  m_dpiX = dpiX;
  m_dpiY = dpiY;
  // Reapplies the part so the direction and the maximum follow the new page shape.
  SetPart(m_part);
  return true;
}

void PrintLayout::SetPart(const PrintRect& part) {
  m_part = part;
  // An empty part, or no page yet, keeps the previous direction and maximum.
  if (part.Empty() || m_dpiX <= 0) return;
  // Compares the part's shape with the page's. For a 3000 x 1000 part on an 8 x 10 inch page, a =
  // 30000 and b = 8000, so the part is cut across its width. The maximum is 3.75 pages, where each
  // 800 x 1000 strip fits the page both ways.
  const double a = part.Width() * PageHeightInches();
  const double b = part.Height() * PageWidthInches();
  m_wider = a >= b;
  m_maximum = std::max(1.0, m_wider ? a / b : b / a);
}

int PrintLayout::PageCount() const { return std::max(1, static_cast<int>(std::ceil(m_pages - 1e-9))); }

double PrintLayout::Resolution() const {
  // Pixels per inch along the cut direction: 3000 / (3.75 x 8) = 100.
  return m_wider ? m_part.Width() / (m_pages * PageWidthInches()) : m_part.Height() / (m_pages * PageHeightInches());
}

std::string PrintLayout::InUnit(double inches, PrintUnit unit, bool horizontal) const {
  switch (unit) {
    case PrintUnit::Centimetres: return FormatFixed(inches * 2.54, 2);
    case PrintUnit::Inches: return FormatFixed(inches, 2);
    case PrintUnit::Dots:
      return FormatInteger(Round(horizontal ? inches * m_dpiX : inches * m_dpiY));
  }
  return {};
}

double PrintLayout::CheckPages(double pages, bool& invalid, bool& outOfRange) const {
  invalid = outOfRange = false;
  // Zero is invalid and gives 1 page. Below 0.1 and above the maximum, the count is clamped and
  // flagged out of range.
  if (pages == 0.0) {
    invalid = true;
    return 1.0;
  }
  if (pages < 0.1) {
    outOfRange = true;
    return 0.1;
  }
  if (pages > m_maximum) {
    outOfRange = true;
    return m_maximum;
  }
  return pages;
}

PrintRect PrintLayout::Slice(int n) const {
  PrintRect slice = m_part;
  if (m_pages <= 1.0) return slice;
  const int start = m_wider ? m_part.left : m_part.top;
  const double length = m_wider ? m_part.Width() : m_part.Height();
  const int end = m_wider ? m_part.right : m_part.bottom;
  // Page n covers the share (n - 1) / pages to n / pages of the length. For a length of 3000 at
  // 2.5 pages, page 3 runs from 2400 to 3600, clamped to 3000.
  const int from = std::clamp(start + Round((n - 1) / m_pages * length), start, end);
  const int to = std::clamp(start + Round(n / m_pages * length), start, end);
  if (m_wider) {
    slice.left = from;
    slice.right = to;
  } else {
    slice.top = from;
    slice.bottom = to;
  }
  return slice;
}

PrintRect PrintLayout::Destination(int n) const {
  const PrintRect slice = Slice(n);
  // Only the last page of a fractional count is shortened: at 2.5 pages, page 3 fills half the
  // page.
  const double fraction = n == PageCount() && m_pages > 1.0 ? m_pages - (n - 1) : 1.0;
  PrintRect dest;
  if (m_wider) {
    const double width = std::min(std::min(fraction, 1.0) * m_pageWidth, m_pageWidth);
    // The other side follows the slice's shape, capped by the page. max(1, ...) keeps an empty
    // slice from dividing by zero.
    const double height = std::min(width * slice.Height() / std::max(1, slice.Width()), m_pageHeight);
    const int h = Round(height);
    dest.left = 0;
    dest.right = Round(width);
    // Centred across the page, with an odd leftover dot going above: a page of 100 and a height of
    // 97 give a top of 2.
    dest.top = (static_cast<int>(m_pageHeight) - h + 1) / 2;
    dest.bottom = dest.top + h;
  } else {
    const double height = std::min(std::min(fraction, 1.0) * m_pageHeight, m_pageHeight);
    const double width = std::min(height * slice.Width() / std::max(1, slice.Height()), m_pageWidth);
    const int w = Round(width);
    dest.top = 0;
    dest.bottom = Round(height);
    dest.left = (static_cast<int>(m_pageWidth) - w + 1) / 2;
    dest.right = dest.left + w;
  }
  return dest;
}

}  // namespace rovane
