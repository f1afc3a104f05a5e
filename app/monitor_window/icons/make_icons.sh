#!/bin/sh
# Draws the monitor's icon (a settling curve on a dark plot) and writes it at the three
# sizes the window ships. Needs ImageMagick; run it from this directory.
set -eu
CONVERT=${CONVERT:-convert}
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

"$CONVERT" -size 256x256 xc:none \
    -fill '#1d2b3a' -draw 'roundrectangle 12,12 243,243 40,40' \
    -stroke '#3d5a78' -strokewidth 4 \
    -draw 'line 40,200 216,200' -draw 'line 40,60 40,200' \
    -fill none -stroke '#e4572e' -strokewidth 14 \
    -draw 'path "M 44,190 C 80,40 110,40 130,120 S 170,100 212,104"' \
    -stroke '#4fc3f7' -strokewidth 6 -draw 'line 40,104 216,104' \
    "$master"

for size in 16 32 48; do
    "$CONVERT" "$master" -filter Lanczos -resize ${size}x${size} -strip \
        PNG32:k410-monitor-$size.png
done
