#!/bin/sh
# Draws the program's logo (384 x 49, transparent) with ImageMagick and the Liberation fonts.
# Run it in this folder to remake logo.png.
set -e
convert -size 384x49 xc:none \
  -fill '#1f4e8c' -draw "roundrectangle 2,2 46,46 8,8" \
  -fill '#ffb000' -draw "polygon 28,6 12,27 23,27 17,43 36,19 25,19 31,6" \
  -font Liberation-Sans-Bold -pointsize 34 -fill '#1f4e8c' -annotate +56+37 'Flash' \
  -fill '#e08a00' -annotate +147+37 'wright' \
  -font Liberation-Sans -pointsize 11 -fill '#5a6a80' -annotate +266+37 'sensor service tool' \
  -depth 8 -strip PNG32:logo.png
