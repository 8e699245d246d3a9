#!/bin/sh
# Draws the picture viewers' buttons and frames into skin/PicturePreview
# with ImageMagick. The results are committed; run again only to change them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../skin/PicturePreview}
mkdir -p "$out"
cd "$out"
white='#F2F4F7'
icon() {  # name draw [colour]
  convert -size 24x24 xc:none -fill none -stroke "${3:-$white}" -strokewidth 1.6 -draw "$2" "$1"
}
# Toolbar, 24 x 24 light line drawings.
icon rotate_left.png 'arc 5,5 19,19 180,450 polyline 5,7 5,12 10,12'
icon rotate_right.png 'arc 5,5 19,19 90,360 polyline 19,7 19,12 14,12'
icon original.png 'rectangle 3.5,3.5 20.5,20.5 polyline 7,17 11,12 14,15 17,11 line 8,8.5 10,8.5'
icon share.png 'circle 17.5,6 17.5,8.5 circle 6.5,12 6.5,14.5 circle 17.5,18 17.5,20.5 line 8.7,10.8 15.3,7.2 line 8.7,13.2 15.3,16.8'
icon download.png 'line 12,3 12,15.5 polyline 7,10.5 12,15.5 17,10.5 line 4,20.5 20,20.5'
icon delete.png 'line 3.5,6 20.5,6 polyline 9,6 9,3.5 15,3.5 15,6 polyline 5.5,6 6.5,20.5 17.5,20.5 18.5,6 line 10,10 10,17 line 14,10 14,17'
icon close.png 'line 6,6 18,18 line 18,6 6,18'
icon restore.png 'rectangle 4.5,8.5 15.5,19.5 polyline 8.5,8.5 8.5,4.5 19.5,4.5 19.5,15.5 15.5,15.5'
icon maximize.png 'rectangle 4.5,4.5 19.5,19.5 line 4.5,8 19.5,8'
# A round hot and pushed backdrop for the toolbar and caption buttons.
convert -size 40x40 xc:none -fill 'rgba(255,255,255,0.20)' -draw 'circle 19.5,19.5 19.5,1' btn_hot.png
convert -size 40x40 xc:none -fill 'rgba(255,255,255,0.33)' -draw 'circle 19.5,19.5 19.5,1' btn_pushed.png
# Previous and next picture: chevrons on dark discs.
for state in normal hot; do
  fill='rgba(0,0,0,0.40)'; [ $state = hot ] && fill='rgba(0,0,0,0.60)'
  convert -size 56x56 xc:none -fill "$fill" -draw 'circle 27.5,27.5 27.5,1' \
    -fill none -stroke "$white" -strokewidth 2.5 -draw 'polyline 31,17 21,27.5 31,38' arrow_left_$state.png
  convert -size 56x56 xc:none -fill "$fill" -draw 'circle 27.5,27.5 27.5,1' \
    -fill none -stroke "$white" -strokewidth 2.5 -draw 'polyline 24,17 34,27.5 24,38' arrow_right_$state.png
done
# Strip pages: slim chevrons.
convert -size 20x44 xc:none -fill none -stroke "$white" -strokewidth 2 -draw 'polyline 13,14 7,22 13,30' page_prev.png
convert -size 20x44 xc:none -fill none -stroke "$white" -strokewidth 2 -draw 'polyline 7,14 13,22 7,30' page_next.png
convert -size 20x44 xc:none -fill 'rgba(255,255,255,0.13)' -draw 'roundrectangle 0,0 19,43 4,4' page_hot.png
# Strip cells: a frame for the picked picture and a faint one under the mouse.
convert -size 44x44 xc:none -fill none -stroke '#2F80ED' -strokewidth 2 -draw 'rectangle 1,1 42,42' cell_selected.png
convert -size 44x44 xc:none -fill none -stroke 'rgba(255,255,255,0.60)' -strokewidth 1 -draw 'rectangle 0.5,0.5 43.5,43.5' cell_hot.png
convert -size 44x44 xc:'rgba(42,44,49,1.00)' cell_empty.png
# Passing notices: a rounded dark plate.
convert -size 40x36 xc:none -fill 'rgba(0,0,0,0.80)' -draw 'roundrectangle 0,0 39,35 6,6' notice_bk.png
# A picture that could not be shown.
convert -size 64x64 xc:none -fill none -stroke '#8A93A0' -strokewidth 2.5 \
  -draw 'rectangle 8,12 56,52 polyline 12,46 24,32 33,41 40,34 52,46 line 16,6 48,58' fail.png
