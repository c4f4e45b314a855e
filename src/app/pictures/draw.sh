#!/usr/bin/env bash
# Draws the window's pictures: three 20x20 button pictures and the 16x16 program icon.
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

# Program icon: a small archive box with a down arrow.
convert -size 16x16 xc:none -strokewidth 1 \
  -fill '#d9b46a' -stroke '#7a5a1e' -draw 'rectangle 1,6 14,14' -draw 'rectangle 1,4 14,6' \
  -fill '#2f6fd0' -stroke '#1a3f7a' -draw 'rectangle 6,0 9,6' -draw 'polygon 3,6 12,6 7.5,11' \
  PNG32:keepstow.png
