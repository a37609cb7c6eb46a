#!/usr/bin/env bash
# Draws the brand mark and writes the icon files of public/. Run by hand when the mark changes;
# the results are committed, so the site build needs no image tools.
set -euo pipefail
cd "$(dirname "$0")/.."
out=public
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The mark, drawn at 1024 px: a rounded teal square with a white "M" made of strokes.
convert -size 1024x1024 gradient:'#2f7a63-#1b5948' \
  \( -size 1024x1024 xc:black -fill white -draw "roundrectangle 32,32 991,991 220,220" \) \
  -alpha off -compose CopyOpacity -composite "$tmp/square.png"
convert "$tmp/square.png" -fill none -stroke '#d6fff5' -strokewidth 112 \
  -draw "stroke-linejoin round stroke-linecap round polyline 280,740 280,300 512,560 744,300 744,740" "$tmp/mark.png"

for size in 16 24 32 48 64 192 256 512; do
  convert "$tmp/mark.png" -resize ${size}x${size} -strip -define png:color-type=6 -define png:bit-depth=8 "PNG32:$tmp/$size.png"
done
cp "$tmp/256.png" "$out/marvento-logo.png"
cp "$tmp/256.png" "$out/apple-touch-icon.png"
cp "$tmp/192.png" "$out/icon-192.png"
cp "$tmp/512.png" "$out/icon-512.png"
node scripts/write-ico.mjs "$out/favicon.ico" "$tmp/32.png" "$tmp/16.png" "$tmp/24.png" "$tmp/48.png" "$tmp/64.png" "$tmp/256.png"
