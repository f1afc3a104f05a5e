#!/bin/sh
# Draws the application icon (a thermometer on a hot-to-cold plate) and writes it at
# the three sizes the tool ships. Needs ImageMagick; run it from this directory.
set -eu
CONVERT=${CONVERT:-convert}
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

"$CONVERT" -size 256x256 xc:none \
    \( -size 232x232 gradient:'#e4572e-#2c6bd6' \
       \( -size 232x232 xc:black -fill white -draw 'roundrectangle 0,0 231,231 40,40' \) \
       -alpha off -compose CopyOpacity -composite \) \
    -geometry +12+12 -compose Over -composite \
    -fill white -stroke '#1d2b3a' -strokewidth 8 \
    -draw 'roundrectangle 100,30 156,190 28,28' \
    -draw 'circle 128,188 128,234' \
    -stroke none -draw 'roundrectangle 104,34 152,186 24,24' \
    -fill '#c62828' -draw 'circle 128,188 128,220' -draw 'rectangle 118,96 138,190' \
    -fill '#1d2b3a' -draw 'rectangle 162,56 184,64' -draw 'rectangle 162,86 176,94' \
    -draw 'rectangle 162,116 184,124' -draw 'rectangle 162,146 176,154' \
    "$master"

for size in 16 32 48; do
    "$CONVERT" "$master" -filter Lanczos -resize ${size}x${size} -strip \
        PNG32:molvex-settings-update-$size.png
done
# The Windows build makes its icon 128 from these three (app/windows/CMakeLists.txt).
