#!/bin/sh
# Draws the program icon of the launcher in the sizes of the hicolor theme
# from lumora.svg with libvips. The results are committed; run again only
# to change them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$here/icons/${size}x${size}"
  vips thumbnail "$here/lumora.svg" "$here/icons/${size}x${size}/lumora.png[strip]" "$size" --height "$size"
done
