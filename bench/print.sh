#!/usr/bin/env bash
# Printing a 20000 x 15000 colour image seen whole (zoom 1/16) to a PDF file
# and rendering its print preview, over 1 and 3 pages, each in a process of
# its own: wall seconds, peak memory and PDF size, beside a plain QPainter on
# a QPrinter drawing the same slices from a QImage of its own (what Qt's PDF
# and preview engines cost by themselves), libtiff's tiff2pdf writing the same picture as a
# one-page PDF, and poppler's pdftoppm drawing our one-page PDF at screen
# resolution (beside the preview). The "window" row makes the picture and
# shows it (subtract it from ours), the "picture" row only makes it
# (subtract it from qtpdf's). ImageMagick only turns the picture into the
# TIFF tiff2pdf reads: Debian's policy forbids it to write PDF.
# Usage: bench/print.sh [BUILD-DIR] [WIDTH HEIGHT]   (builds with -DROVANE_BENCH=ON first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-release}
W=${2:-20000} H=${3:-15000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. bench/bench_common.sh
need_peer imagemagick test -x /usr/bin/convert
need_peer libtiff-tools command -v tiff2pdf
need_peer poppler-utils command -v pdftoppm
install_peers
build_bench "$build" bench_print
export OMP_WAIT_POLICY=passive

magick_room

bench="$build/bench/bench_print"
row() {  # NAME PDF-OR-DASH COMMAND...
  local name=$1 pdf=$2; shift 2
  rm -f "$pdf"
  if timed "$@"; then
    local size="-"
    [ "$pdf" != "-" ] && [ -f "$pdf" ] && size=$(awk -v b="$(stat -c %s "$pdf")" 'BEGIN { printf "%.1f", b / 1048576 }')
    printf '%-26s %8.2f %10.0f %10s\n' "$name" "$t_s" "$(echo "$t_kb / 1024" | bc)" "$size"
  else
    printf '%-26s failed\n' "$name"
  fi
}

echo "picture ${W} x ${H}: $(echo "$W * $H * 3 / 1048576" | bc) MiB of pixels; whole processes"
printf '%-26s %8s %10s %10s\n' run seconds peak_MiB pdf_MiB
row "picture" - "$bench" none 1 - "$W" "$H"
row "ours: picture and window" - "$bench" view 1 - "$W" "$H"
for pages in 1 3; do
  row "ours: print, $pages page(s)" "$work/ours$pages.pdf" "$bench" pdf "$pages" "$work/ours$pages.pdf" "$W" "$H"
  row "qtpdf: print, $pages page(s)" "$work/qt$pages.pdf" "$bench" qtpdf "$pages" "$work/qt$pages.pdf" "$W" "$H"
  row "ours: preview, $pages page(s)" - "$bench" preview "$pages" - "$W" "$H"
  row "qtpreview: $pages page(s)" - "$bench" qtpreview "$pages" - "$W" "$H"
done
# The outside peers read the same picture from a file.
"$bench" ppm 1 "$work/src.ppm" "$W" "$H"
/usr/bin/convert "$work/src.ppm" -compress none "$work/src.tif"
row "tiff2pdf (jpeg)" "$work/t2p.pdf" tiff2pdf -m 0 -j -q 94 -o "$work/t2p.pdf" "$work/src.tif"
row "pdftoppm our pdf, 96 dpi" - pdftoppm -r 96 -singlefile "$work/ours1.pdf" "$work/shown"
echo "pages of our PDFs: $(pdfinfo "$work/ours1.pdf" | awk '/^Pages/ {print $2}') and $(pdfinfo "$work/ours3.pdf" | awk '/^Pages/ {print $2}')"
