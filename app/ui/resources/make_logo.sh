#!/bin/sh
# Draws the program's logo (384 x 49, transparent) with ImageMagick and the Liberation fonts:
# a blue badge with an amber flash and the word mark. Run it in this folder to remake logo.png.
set -e
convert -size 384x49 xc:none \
  -fill '#1f4e8c' -draw "roundrectangle 2,2 46,46 8,8" \
  -fill '#ffb000' -draw "polygon 28,6 12,27 23,27 17,43 36,19 25,19 31,6" \
  -font Liberation-Sans-Bold -pointsize 43 -fill '#1f4e8c' -annotate +58+40 'Flash' \
  -fill '#e08a00' -annotate +171+40 'wright' \
  -depth 8 -strip PNG32:logo.png
