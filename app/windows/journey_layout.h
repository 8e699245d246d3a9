// Places inside the sign-in window, the family chooser, the family window and
// the file picker, from their layouts, for the journeys that drive them by
// pointer.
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
// The drop-down's rows, inside its own window.
constexpr int kRowX = 40, kFirstRowY = 17, kRowHeight = 30;
}  // namespace login

namespace chooser {
constexpr plat::POINT kFirstFamily{300, 138}, kFamilyIcon{60, 130}, kUpload{300, 315};
}

namespace family {
// The page tabs, the upload page's button, and the caption's menu and close
// buttons.
constexpr plat::POINT kUploadTab{54, 64}, kTransferTab{146, 64}, kUploadButton{213, 373};
constexpr plat::POINT kMenuButton{100, 22}, kCloseButton{409, 22};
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

}  // namespace journeylayout
