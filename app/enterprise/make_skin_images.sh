#!/bin/sh
# Draws the browser window's drag badges into skin/MainWnd_4 with
# ImageMagick. The results are committed; run again only to change them.
set -eu
out=${1:-$(dirname "$0")/../../skin/MainWnd_4}
mkdir -p "$out"
cd "$out"
red='#F5533D'
# One to nine items: a round badge; ten and more: a wider pill for "99+".
convert -size 22x22 xc:none -fill "$red" -stroke '#FFFFFF' -strokewidth 1.5 -draw 'circle 10.5,10.5 10.5,1.2' drag_bk.png
convert -size 34x22 xc:none -fill "$red" -stroke '#FFFFFF' -strokewidth 1.5 -draw 'roundrectangle 1,1 32,20 9.5,9.5' drags_bk.png
