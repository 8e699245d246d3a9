#pragma once
// Every notification the kit and its extensions send, with its numeric code.
//
// A code belongs to the sending control, so one name can carry different
// codes ("itemselect" is 32 from combos and the path bar, 192 from lists).
// Codes the kit assigns itself (the stock notifications nobody numbered)
// stay below 32, clear of every numbered one.
#include <vector>

#include "platform/kit/kit_api.h"

namespace DuiLib {

enum UINOTIFY : int {
  // Stock notifications, numbered by the kit.
  UINOTIFY_WINDOWINIT = 1,   // paint manager: the root was laid out for the first time
  UINOTIFY_SETFOCUS = 2,     // paint manager: a control took the kit focus
  UINOTIFY_KILLFOCUS = 3,    // paint manager, stock edit: the kit focus left a control
  UINOTIFY_TIMER = 4,        // any control: a per-control timer fired (wParam = its id)
  UINOTIFY_TABSELECT = 5,    // tab layout: page changed (wParam = new, lParam = old)
  UINOTIFY_VALUECHANGED = 6, // slider: value changed by the user
  UINOTIFY_SCROLL = 7,       // scroll bar: position changed by the user
  UINOTIFY_MENUCLICK = 8,    // menu window: item chosen (wParam = item name)
  UINOTIFY_LINK = 196,       // label/text with HTML links: link clicked (wParam = link index)
  // Numbered by the controls that send them.
  UINOTIFY_EDIT_CHANGED = 0,       // edit with tip: "textchanged", "killfocus"
  UINOTIFY_ITEMSELECT_COMBO = 32,  // combos, path bar
  UINOTIFY_DROPDOWN = 33,          // combos, path bar
  UINOTIFY_ITEMDELETE = 34,        // icon combo, editable combo
  UINOTIFY_MENU = 48,              // context menu on a control
  UINOTIFY_CLICK = 64,             // buttons, options
  UINOTIFY_SELECTCHANGED = 80,     // options
  UINOTIFY_SLIDESWITCH = 113,      // slide switch
  UINOTIFY_RETURN = 128,           // edits: Enter
  UINOTIFY_TEXTCHANGED = 129,      // stock edit, editable combo
  UINOTIFY_ITEMSELECT = 192,       // lists
  UINOTIFY_ITEMACTIVATE = 193,
  UINOTIFY_ITEMCLICK = 194,
  UINOTIFY_HEADERCLICK = 195,
  UINOTIFY_ITEMMOVE = 197,
  UINOTIFY_STARTMOVEITEM = 198,
  UINOTIFY_ITEMRBUTTONCLICK = 199,
  UINOTIFY_ITEMDBCLICK = 200,
  UINOTIFY_VERTICALLAYOUTCLICK = 201,
  UINOTIFY_ITEM_MOUSEENTER = 202,  // list rows, menu items (menu: wParam = item name)
  UINOTIFY_ITEM_MOUSELEAVE = 203,
  UINOTIFY_ITEMUNSELECT = 204,
  UINOTIFY_GIF = 208,              // GIF player: "gifstep", "gifstop"
};

struct NotifyCodeEntry {
  const wchar_t* name;
  int code;
  const wchar_t* sender;
};

// The whole table, one row per (name, code, sender kind).
UILIB_API const std::vector<NotifyCodeEntry>& NotifyCodeTable();

}  // namespace DuiLib
