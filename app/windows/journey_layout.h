// Places inside the sign-in window, the family chooser, the family window,
// the file picker, the icon's menu and the settings window, from their
// layouts, for the journeys that drive them by pointer.
#pragma once

#include "platform/win/types.h"

namespace journeylayout {

namespace login {
constexpr plat::POINT kUser{405, 141}, kPassword{405, 191}, kDropArrow{543, 141};
// The heading over the fields.
constexpr plat::RECT kHeading{305, 83, 393, 105};
// A blank place of the caption and one of the QR side, with its tint.
constexpr plat::POINT kBlank{300, 22}, kQrSide{20, 300};
constexpr unsigned long kQrSideColour = 0xF5F8FC;
// The error line under the options.
constexpr plat::RECT kErrorLine{305, 256, 556, 276};
// The drop-down's rows, inside its own window; a hovered row's delete mark
// stands this far from the drop-down's right edge.
constexpr int kRowX = 40, kFirstRowY = 17, kRowHeight = 30, kDeleteMarkFromRight = 19;
// The account field's text.
constexpr plat::RECT kAccountText{310, 132, 520, 150};
}  // namespace login

namespace chooser {
constexpr plat::POINT kFirstFamily{300, 138}, kFamilyIcon{60, 130}, kUpload{300, 315};
}

namespace family {
// The page tabs, the upload page's button, and the caption's menu and close
// buttons; a place of the tab bar beside the tabs.
constexpr plat::POINT kUploadTab{54, 64}, kTransferTab{146, 64}, kUploadButton{213, 373};
constexpr plat::POINT kMenuButton{100, 22}, kCloseButton{409, 22};
constexpr plat::POINT kElsewhere{350, 64};
// The transfer page's task list: row n spans kFirstRowTop + n * kRowHeight
// and the next kRowHeight pixels across the window's width (kWidth), and is
// centred at kFirstRowY + n * kRowHeight; the list shows kShownRows rows. A
// row's picture takes its first kPictureWidth pixels, its icon ends at
// kIconRight and its progress marks stand in the last kMarkColumn pixels;
// at kRowBlankX a row shows nothing but its background (between the texts
// and the hover buttons). What else a row shows (its hover buttons, its
// marks, the arrow of a folder) is found where the row draws it, which
// depends on the row's state and on whether the list has a scrollbar.
constexpr int kFirstRowTop = 159, kRowHeight = 60, kFirstRowY = kFirstRowTop + kRowHeight / 2, kShownRows = 6;
constexpr int kWidth = 429, kRowX = 150, kPictureWidth = 56, kIconRight = 50, kMarkColumn = 48, kRowBlankX = 230;
// The buttons under the list for all tasks.
constexpr plat::POINT kAllStart{51, 587}, kAllPause{135, 587}, kAllDelete{376, 587};
// A folder's page: its header's background, its return button, its title
// line, and its first file row (top and centre; the file rows sit a little
// lower than the list's).
constexpr plat::POINT kHeaderProbe{300, 140}, kReturn{34, 145};
constexpr plat::RECT kTitleLine{62, 136, 300, 154};
constexpr int kFirstFileRowTop = 165, kFirstFileY = kFirstFileRowTop + kRowHeight / 2;
constexpr unsigned long kHeaderColour = 0xF7F9FC, kPageColour = 0xFFFFFF, kSelectedRow = 0xE2EDFC;
}  // namespace family

namespace picker {
constexpr int kRowX = 200, kFirstRowY = 137, kRowHeight = 30;
// The list's inside, and the column of the rows' check boxes at their left.
constexpr int kListTop = 122, kListBottom = 353, kCheckX = 37;
constexpr unsigned long kUntickedBorder = 0x9AA4B2;
constexpr plat::POINT kOk{508, 428}, kFileName{370, 383};
// The list's scroll bar thumb, when the list is scrolled to its end.
constexpr int kThumbX = 657, kThumbY = 300;
// The column header above the list.
constexpr plat::RECT kHeader{30, 95, 650, 120};
constexpr unsigned long kHeaderColour = 0xF5F7FA;
}  // namespace picker

namespace trayicon {
// The icon's menu before sign-in: "设置", under "登录" and a separator line.
constexpr int kSettingsItemY = 63;
// Signed in: "打开 Veyra云盘" under the user's name and a line, then
// "打开下载目录" and "设置"; "关于" under a line and four more items.
constexpr int kSignedInOpenMainItemY = 67, kSignedInSettingsItemY = 131, kSignedInAboutItemY = 300;
}  // namespace trayicon

namespace settings {
// The network page's option, the proxy kind, the server and port fields
// and the OK button; the text of the proxy kind, of the two fields and of
// the server's caption.
constexpr plat::POINT kNetworkTab{118, 66}, kProxyKind{222, 118}, kServer{222, 158}, kPort{146, 198}, kOk{224, 361};
constexpr plat::RECT kKindText{104, 110, 320, 126}, kServerText{104, 150, 340, 166}, kPortText{104, 190, 188, 206};
constexpr plat::RECT kServerCaption{24, 150, 88, 166};
// "开机时自动启动"'s box, and a place inside its edge that is blue while it
// is ticked and white while it is not.
constexpr plat::POINT kAutoStart{32, 144};
constexpr plat::RECT kAutoStartFill{26, 138, 30, 142};
// A point of the ring inside the edge of "确定" and of "取消" that shows the
// keyboard is there (drawn in the button's text colour: white, dark).
constexpr plat::POINT kOkRing{187, 361}, kCancelRing{277, 361};
// The rows of the proxy kind's drop-down list, inside its own window.
constexpr int kKindRowX = 60, kKindRowHeight = 28;
}  // namespace settings

}  // namespace journeylayout
