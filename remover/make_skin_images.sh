#!/bin/sh
# Draws the uninstaller's pictures into skin/remover with ImageMagick. The
# results are committed; run again only to change them.
set -eu
out=${1:-$(dirname "$0")/../skin/remover}
mkdir -p "$out"
cd "$out"
blue='#1E6FD9'
blue_hot='#3C86E8'
blue_down='#175BB5'
font=Noto-Sans-CJK-SC
fontb=Noto-Sans-CJK-SC-Bold

# Window edge: a 1-pixel grey border around white (corner 3,3,3,3).
convert -size 8x8 xc:'#FFFFFF' -fill none -stroke '#C9D0DA' -draw 'rectangle 0,0 7,7' WndEdge_r2.png

# Caption buttons, 28 x 28.
cap() {  # name background glyph-colour draw
  convert -size 28x28 xc:"$2" -fill none -stroke "$3" -strokewidth 1.5 -draw "$4" "$1"
}
cap minimize_normal.png none '#666666' 'line 9,14 19,14'
cap minimize_hover.png '#E6E9EE' '#333333' 'line 9,14 19,14'
cap minimize_click.png '#D5DAE1' '#333333' 'line 9,14 19,14'
cap close_normal.png none '#666666' 'line 9,9 19,19 line 19,9 9,19'
cap close_hover.png '#E81123' '#FFFFFF' 'line 9,9 19,19 line 19,9 9,19'
cap close_click.png '#C50F1F' '#FFFFFF' 'line 9,9 19,19 line 19,9 9,19'

# Buttons, 66 x 28 (stretched by the layout's corners).
btn() {  # name fill border
  convert -size 66x28 xc:none -fill "$2" -stroke "$3" -draw 'roundrectangle 0,0 65,27 4,4' "$1"
}
btn generalbtn_normal.png '#FFFFFF' '#C9D0DA'
btn generalbtn_hover.png '#F2F7FE' "$blue"
btn generalbtn_click.png '#E3EDFB' "$blue_down"
btn majorbtn_normal.png "$blue" "$blue"
btn majorbtn_hover.png "$blue_hot" "$blue_hot"
btn majorbtn_click.png "$blue_down" "$blue_down"
btn install-disable.png '#C9D0DA' '#C9D0DA'

# Check box, 16 x 16.
convert -size 16x16 xc:none -fill '#FFFFFF' -stroke '#A8B1BD' -draw 'roundrectangle 1,1 14,14 2,2' checkbox_normal.png
convert -size 16x16 xc:none -fill '#FFFFFF' -stroke "$blue" -draw 'roundrectangle 1,1 14,14 2,2' checkbox_hover.png
convert -size 16x16 xc:none -fill "$blue" -stroke "$blue" -draw 'roundrectangle 1,1 14,14 2,2' \
  -fill none -stroke '#FFFFFF' -strokewidth 2 -draw 'polyline 4,8 7,11 12,5' checkbox_select.png

# Progress bar track and fill (stretched).
convert -size 20x8 xc:none -fill '#E1E5EB' -draw 'roundrectangle 0,0 19,7 3,3' progress-bg.png
convert -size 20x8 xc:none -fill "$blue" -draw 'roundrectangle 0,0 19,7 3,3' progress.png

# Information icon, 14 x 14.
convert -size 14x14 xc:none -fill "$blue" -draw 'circle 7,7 7,0' \
  -fill '#FFFFFF' -draw 'rectangle 6,6 7,11' -draw 'rectangle 6,3 7,4' tooltips.png

# Small logo, 64 x 64: a cloud on a rounded blue square.
convert -size 64x64 xc:none -fill "$blue" -draw 'roundrectangle 0,0 63,63 14,14' \
  -fill '#FFFFFF' -draw 'circle 24,36 24,26' -draw 'circle 38,31 38,18' -draw 'circle 46,39 46,31' \
  -draw 'rectangle 24,36 46,46' installsmalllogo.png

# The preparing animation: a block running along a track, 20 frames.
frames=""
i=0
while [ $i -lt 20 ]; do
  x=$((i * 12 - 40))
  convert -size 200x6 xc:'#E1E5EB' -fill "$blue" -draw "roundrectangle $x,0 $((x + 60)),5 3,3" "frame$i.png"
  frames="$frames frame$i.png"
  i=$((i + 1))
done
convert -delay 5 -loop 0 $frames -layers Optimize prepareing.gif
rm -f frame*.png

# Page backgrounds, 528 x 368 inside the 1-pixel edge: a banner under the
# title bar with the page's heading, then the light page area.
bk() {  # name heading subheading
  convert -size 528x368 xc:'#F0F0F0' \
    \( -size 528x150 gradient:"$blue"-'#5A9BEF' \) -geometry +0+0 -composite \
    -fill '#FFFFFF' -draw 'rectangle 0,0 527,35' \
    -fill '#FFFFFF' -stroke none \
    -draw 'circle 430,95 430,75' -draw 'circle 458,85 458,58' -draw 'circle 482,100 482,82' \
    -draw 'rectangle 430,95 482,118' \
    -font "$fontb" -pointsize 22 -fill '#FFFFFF' -annotate +36+88 "$2" \
    -font "$font" -pointsize 13 -fill '#E3EDFB' -annotate +36+116 "$3" \
    "$1"
}
bk UnInstallBk1.png '卸载 Lumora' '将从此计算机中移除 Lumora 客户端'
bk UnInstallBk2.png '正在卸载 Lumora' '请稍候，正在移除程序文件'
bk UnInstallBk3.png '卸载完成' 'Lumora 已从此计算机中移除，感谢您的使用'
