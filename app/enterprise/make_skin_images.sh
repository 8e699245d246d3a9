#!/bin/sh
# Draws the browser window's pictures with ImageMagick: its badges, panel
# icons and path separator into skin/MainWnd_4, the file lists' menu icons
# into skin/common and their filter and view-mode buttons into
# skin/MainButton. The results are committed; run again only to change them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../skin/MainWnd_4}
mkdir -p "$out"
cd "$out"
red='#F5533D'
# One to nine items: a round badge; ten and more: a wider pill for "99+".
convert -size 22x22 xc:none -fill "$red" -stroke '#FFFFFF' -strokewidth 1.5 -draw 'circle 10.5,10.5 10.5,1.2' drag_bk.png
convert -size 34x22 xc:none -fill "$red" -stroke '#FFFFFF' -strokewidth 1.5 -draw 'roundrectangle 1,1 32,20 9.5,9.5' drags_bk.png

# The transfer count badge: a pill the window stretches with corner 9, and
# its pop-in animation (played once before the count shows).
convert -size 41x22 xc:none -fill "$red" -draw 'roundrectangle 0,1 40,20 9.5,9.5' trans_num_bk.png
frames=""
for r in 2 4 6 8 10 11 10; do
  convert -size 41x22 xc:none -fill "$red" -draw "circle 30,11 30,$((11 - r))" "pop_$r.png"
  frames="$frames pop_$r.png"
done
convert -delay 6 -loop 1 -dispose previous $frames trans_num_9.gif
rm -f pop_*.png
# Left panel icons, 18 x 18 line drawings in the panel's grey.
nav() {  # name draw
  convert -size 18x18 xc:none -fill none -stroke '#5F6672' -strokewidth 1.4 -draw "$2" "$1"
}
nav nav_files.png 'polyline 2,4 7,4 9,6 16,6 16,15 2,15 2,4'
nav nav_share.png 'circle 6,7 6,4 circle 13,6 13,3.5 path "M 1.5,15.5 C 2,11 10,11 10.5,15.5" path "M 10,11.5 C 12,10 16.5,10.5 17,14"'
nav nav_trans.png 'line 6,2.5 6,15 line 3,12 6,15 line 9,12 6,15 line 12,15.5 12,3 line 9,6 12,3 line 15,6 12,3'
# The path bar's separator between two levels: a small chevron.
convert -size 8x12 xc:none -fill none -stroke '#9AA3AF' -strokewidth 1.4 -draw 'polyline 2,1.5 6,6 2,10.5' path_arrow.png
# The package-expired picture: a calendar with a clock.
convert -size 120x100 xc:none -fill '#EEF3FB' -stroke '#9DB5DA' -strokewidth 2 -draw 'roundrectangle 14,18 86,86 6,6' \
  -fill '#9DB5DA' -stroke none -draw 'rectangle 14,18 86,34' -fill '#FFFFFF' -draw 'circle 32,26 32,23 circle 68,26 68,23' \
  -fill '#FFFFFF' -stroke '#F5533D' -strokewidth 3 -draw 'circle 84,70 84,48' \
  -stroke '#F5533D' -strokewidth 3 -draw 'line 84,70 84,57 line 84,70 93,74' expired.png

# Menu icons of the file lists, 16 x 16 grey line drawings like the others.
menu=$here/../../skin/common
[ $# -ge 2 ] && menu=$2
cd "$menu"
grey='#5F6672'
icon() {  # name draw
  convert -size 16x16 xc:none -fill none -stroke "$grey" -strokewidth 1.3 -draw "$2" "$1"
}
# Drawings the menus and the toolbar buttons share.
grid='rectangle 2.5,2.5 6.5,6.5 rectangle 9.5,2.5 13.5,6.5 rectangle 2.5,9.5 6.5,13.5 rectangle 9.5,9.5 13.5,13.5'
picture='rectangle 1.5,2.5 14.5,13.5 polyline 1.5,12 6,7.5 9,10.5 11,8.5 14.5,12 circle 11,5.5 11,6.5'
music='line 6,12 6,3 line 6,3 13,1.8 line 13,1.8 13,10.5 ellipse 4.2,12 1.8,1.5 0,360 ellipse 11.2,10.5 1.8,1.5 0,360'
video='rectangle 1.5,3 14.5,13 polygon 6.5,5.5 6.5,10.5 10.5,8'
document='polyline 3,1.5 10,1.5 13,4.5 13,14.5 3,14.5 3,1.5 line 5.5,7.5 10.5,7.5 line 5.5,10.5 10.5,10.5'
icon menu_download.png 'line 8,2 8,11 line 4.5,7.5 8,11 line 11.5,7.5 8,11 line 2.5,13.5 13.5,13.5'
icon menu_delete.png 'line 2,4 14,4 line 6,4 6,2 line 6,2 10,2 line 10,2 10,4 polyline 3.5,4 4.5,14 11.5,14 12.5,4 line 6.5,7 6.5,11.5 line 9.5,7 9.5,11.5'
icon menu_rename.png 'polyline 3,13 3.5,10 11,2.5 13.5,5 6,12.5 3,13 line 9.5,4 12,6.5 line 8,13.5 14,13.5'
icon menu_refresh.png 'arc 2.5,2.5 13.5,13.5 200,500 polyline 13,2.5 13,6 9.5,6'
icon menu_restore.png 'arc 2.5,2.5 13.5,13.5 40,340 polyline 3,2.5 3,6 6.5,6'
icon menu_destroy.png 'line 2,4 14,4 line 6,4 6,2 line 6,2 10,2 line 10,2 10,4 polyline 3.5,4 4.5,14 11.5,14 12.5,4 line 6,7.5 10,11.5 line 10,7.5 6,11.5'
icon menu_save.png 'bezier 4.5,12.5 1,12.5 1,7.5 4.5,7.5 bezier 4.5,7.5 5,3 11,3 11.5,7 bezier 11.5,7 15,7 15,12.5 11.5,12.5 line 8,13.5 8,8 line 6,10 8,8 line 10,10 8,8'
icon menu_preview.png 'ellipse 8,8 6.5,4 0,360 circle 8,8 8,10'
icon menu_sort.png 'line 5,2.5 5,13.5 line 2.5,11 5,13.5 line 7.5,11 5,13.5 line 11,13.5 11,2.5 line 8.5,5 11,2.5 line 13.5,5 11,2.5'
icon menu_filter_all.png "$grid"
icon menu_filter_image.png "$picture"
icon menu_filter_music.png "$music"
icon menu_filter_video.png "$video"
icon menu_filter_document.png "$document"

# The file lists' filter and view-mode buttons: one whole 62 x 30 picture per
# state (the controller swaps all three with the look), the icon at the left
# and the text beside it; hover and click on a box, click with a blue icon.
buttons=$here/../../skin/MainButton
[ $# -ge 3 ] && buttons=$3
mkdir -p "$buttons"
cd "$buttons"
button() {  # name draw
  for state in normal hover click; do
    case $state in
      normal) box='' colour=$grey ;;
      hover) box='#EEF2F7' colour=$grey ;;
      click) box='#DCE6F5' colour='#2F80ED' ;;
    esac
    convert -size 62x30 xc:none ${box:+-fill "$box" -draw 'roundrectangle 0,0 61,29 5,5'} \
      \( -size 16x16 xc:none -fill none -stroke "$colour" -strokewidth 1.3 -draw "$2" \) -geometry +8+7 -composite \
      "${1}_$state.png"
  done
}
button mode_icon "$grid"
button mode_list 'line 5.5,3.5 14,3.5 line 5.5,8 14,8 line 5.5,12.5 14,12.5 line 2,3.5 3,3.5 line 2,8 3,8 line 2,12.5 3,12.5'
button screen_all 'polygon 1.5,2.5 14.5,2.5 9.5,8.5 9.5,13.5 6.5,14.5 6.5,8.5'
button screen_image "$picture"
button screen_music "$music"
button screen_video "$video"
button screen_document "$document"
