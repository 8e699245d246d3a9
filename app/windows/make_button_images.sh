#!/bin/sh
# Draws the pictures of the file list's filter and view-mode buttons into
# skin/MainButton, and the path bar's separator into skin/MainWnd_4, with
# ImageMagick. The results are committed; run again only to change them.
# Each button state is one whole 62 x 30 picture (the controller swaps all
# three pictures with the state): its icon at the left, the text beside it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../skin/MainButton}
mkdir -p "$out"
cd "$out"
grey='#5F6672'
blue='#2F80ED'
# name draw: normal (no box), hover (light box), click (darker box, blue icon)
button() {
  convert -size 62x30 xc:none \
    \( -size 16x16 xc:none -fill none -stroke "$grey" -strokewidth 1.3 -draw "$2" \) -geometry +8+7 -composite \
    "${1}_normal.png"
  convert -size 62x30 xc:none -fill '#EEF2F7' -draw 'roundrectangle 0,0 61,29 5,5' \
    \( -size 16x16 xc:none -fill none -stroke "$grey" -strokewidth 1.3 -draw "$2" \) -geometry +8+7 -composite \
    "${1}_hover.png"
  convert -size 62x30 xc:none -fill '#DCE6F5' -draw 'roundrectangle 0,0 61,29 5,5' \
    \( -size 16x16 xc:none -fill none -stroke "$blue" -strokewidth 1.3 -draw "$2" \) -geometry +8+7 -composite \
    "${1}_click.png"
}
button mode_icon 'rectangle 2.5,2.5 6.5,6.5 rectangle 9.5,2.5 13.5,6.5 rectangle 2.5,9.5 6.5,13.5 rectangle 9.5,9.5 13.5,13.5'
button mode_list 'line 5.5,3.5 14,3.5 line 5.5,8 14,8 line 5.5,12.5 14,12.5 line 2,3.5 3,3.5 line 2,8 3,8 line 2,12.5 3,12.5'
button screen_all 'polygon 1.5,2.5 14.5,2.5 9.5,8.5 9.5,13.5 6.5,14.5 6.5,8.5'
button screen_image 'rectangle 1.5,2.5 14.5,13.5 polyline 1.5,12 6,7.5 9,10.5 11,8.5 14.5,12 circle 11,5.5 11,6.5'
button screen_music 'line 6,12 6,3 line 6,3 13,1.8 line 13,1.8 13,10.5 ellipse 4.2,12 1.8,1.5 0,360 ellipse 11.2,10.5 1.8,1.5 0,360'
button screen_video 'rectangle 1.5,3 14.5,13 polygon 6.5,5.5 6.5,10.5 10.5,8'
button screen_document 'polyline 3,1.5 10,1.5 13,4.5 13,14.5 3,14.5 3,1.5 line 5.5,7.5 10.5,7.5 line 5.5,10.5 10.5,10.5'

# The path bar's separator between two levels: a small chevron.
cd "$here/../../skin/MainWnd_4"
[ $# -ge 2 ] && cd "$2"
convert -size 8x12 xc:none -fill none -stroke '#9AA3AF' -strokewidth 1.4 -draw 'polyline 2,1.5 6,6 2,10.5' path_arrow.png
