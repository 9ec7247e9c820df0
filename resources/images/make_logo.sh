#!/bin/sh
# Renders logo.svg to the embedded logo: a baseline (not progressive) JPEG,
# 400 x 100, three colour components, no metadata. Needs ImageMagick.
set -e
cd "$(dirname "$0")"
convert -density 96 logo.svg -background white -flatten -resize '400x100!' \
  -colorspace sRGB -type TrueColor -strip -interlace none -quality 90 logo.jpg
