#!/usr/bin/env bash
# Draws the window's pictures: three 20x20 button pictures, the 12x12 mark of a site whose
# backups need a look, and the program icon in the sizes desktops ask for (16x16 to 256x256).
# The PNGs are kept in the tree; run this again only to change a drawing.
set -euo pipefail
cd "$(dirname "$0")"

common=(-size 20x20 xc:none -strokewidth 1)

# Add: a green plus.
convert "${common[@]}" -fill '#2e9a2e' -stroke '#1b5e1b' \
  -draw 'rectangle 8,3 11,16' -draw 'rectangle 3,8 16,11' \
  -stroke none -fill '#4cc44c' -draw 'rectangle 9,4 10,15' -draw 'rectangle 4,9 15,10' \
  PNG32:add.png

# Delete: a red cross.
convert "${common[@]}" -stroke '#a01818' -strokewidth 4 -draw 'line 4,4 15,15' -draw 'line 15,4 4,15' \
  -stroke '#e04040' -strokewidth 2 -draw 'line 4,4 15,15' -draw 'line 15,4 4,15' \
  PNG32:delete.png

# Download: a blue arrow down into a tray.
convert "${common[@]}" -fill '#2f6fd0' -stroke '#1a3f7a' \
  -draw 'rectangle 8,2 11,9' -draw 'polygon 4,9 15,9 9.5,14' \
  -fill '#8a8a8a' -stroke '#4a4a4a' -draw 'polyline 2,13 2,17 17,17 17,13' \
  PNG32:download.png

# Attention: a yellow warning triangle with an exclamation mark, small enough for a list row.
convert -size 12x12 xc:none -strokewidth 1 -fill '#f5c400' -stroke '#8a6200' \
  -draw 'polygon 5.5,0.5 11,10.5 0,10.5' \
  -stroke none -fill '#202020' -draw 'rectangle 5,3.5 6,7' -draw 'rectangle 5,8.5 6,9' \
  PNG32:attention.png

# Program icon: an archive box with a blue arrow down into it. The 16x16 one is set pixel by
# pixel.
convert -size 16x16 xc:none -strokewidth 1 \
  -fill '#d9b46a' -stroke '#7a5a1e' -draw 'rectangle 1,6 14,14' -draw 'rectangle 1,4 14,6' \
  -fill '#2f6fd0' -stroke '#1a3f7a' -draw 'rectangle 6,0 9,6' -draw 'polygon 3,6 12,6 7.5,11' \
  PNG32:keepstow-16.png

# The larger ones draw the same picture afresh at their size rather than enlarge its pixels:
# it is laid out on the 16-unit grid of the small one (units are pixel edges, 0 to 16), edges
# land on whole pixels, and outlines grow slowly with the size so that they stay fine lines.
icon_drawing() {
  awk -v n="$1" '
    function px(unit) { return int(unit * n / 16 + 0.5) }
    # A box with edges at these units, as the centre line of its outline.
    function box(x0, y0, x1, y1) {
      printf "%s %.1f,%.1f %.1f,%.1f", (r > 0 ? "roundrectangle" : "rectangle"), px(x0) + w / 2 - 0.5, \
        px(y0) + w / 2 - 0.5, px(x1) - w / 2 - 0.5, px(y1) - w / 2 - 0.5
      if (r > 0) printf " %.1f,%.1f", r, r
      printf "\n"
    }
    # A point of an outline given by its outer edge, moved in by half the line.
    function at(x, y, dx, dy) { return sprintf("%.1f,%.1f", px(x) - 0.5 + dx * w / 2, px(y) - 0.5 + dy * w / 2) }
    BEGIN {
      w = int(n / 32 + 0.5); if (w < 1) w = 1
      r = n >= 48 ? n / 48 : 0
      printf "stroke-width %d\nstroke-linejoin round\n", w
      printf "fill #d9b46a stroke #7a5a1e\n"; box(1, 6, 15, 15)
      printf "fill #c9a055\n"; box(0.5, 4, 15.5, 7)
      if (n >= 48) {  # a shine along the lid
        printf "stroke #e8cf94\nline %.1f,%.1f %.1f,%.1f\n", px(0.5) + 1.5 * w, px(4) + 1.5 * w - 0.5, \
          px(15.5) - 1.5 * w - 1, px(4) + 1.5 * w - 0.5
      }
      # The arrow in one outline, so no line crosses where its shaft meets its head.
      printf "fill #2f6fd0 stroke #1a3f7a\npolygon %s %s %s %s %s %s %s\n", \
        at(6, 0, 1, 1), at(10, 0, -1, 1), at(10, 6.5, -1, 1), at(13, 6.5, -2, 1), \
        at(8, 12.2, 0, -2), at(3, 6.5, 2, 1), at(6, 6.5, 1, 1)
      if (n >= 48) {  # light from the upper left on the shaft
        printf "stroke #5b93e6\nline %.1f,%.1f %.1f,%.1f\n", px(6) + 1.5 * w - 0.5, px(0) + 2 * w, \
          px(6) + 1.5 * w - 0.5, px(6.5) + 0.5 * w
      }
    }'
}
for size in 24 32 48 64 128 256; do
  drawing=$(icon_drawing "$size")
  convert -size "${size}x$size" xc:none -draw "$drawing" "PNG32:keepstow-$size.png"
done
