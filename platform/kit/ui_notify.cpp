/*
 * Supplies a fixed lookup table that pairs notification names with their numeric codes and a short
 * note on who sends them. The table is built on the first call and later calls return the same
 * object, so callers share one read-only copy. Neither names nor codes are unique: "killfocus"
 * appears with code 3 and with code 0, and code 0 is also carried by "textchanged" and
 * "itemdbclick". A search by name alone therefore stops at the first matching row, and telling the
 * rows apart takes name and code together.
 */
#include "platform/kit/ui_notify.h"

namespace DuiLib {

const std::vector<NotifyCodeEntry>& NotifyCodeTable() {
  // A function-local static is initialised once, even when several threads make the first call
  // together. The rows hold pointers to string literals, so nothing needs freeing, and references
  // to the table stay valid until static objects are destroyed at exit.
  static const std::vector<NotifyCodeEntry> table = {
      {L"windowinit", UINOTIFY_WINDOWINIT, L"paint manager"},
      {L"setfocus", UINOTIFY_SETFOCUS, L"paint manager"},
      {L"killfocus", UINOTIFY_KILLFOCUS, L"paint manager, edit"},
      {L"timer", UINOTIFY_TIMER, L"any control"},
      {L"tabselect", UINOTIFY_TABSELECT, L"tab layout"},
      {L"valuechanged", UINOTIFY_VALUECHANGED, L"slider"},
      {L"scroll", UINOTIFY_SCROLL, L"scroll bar"},
      {L"menuclick", UINOTIFY_MENUCLICK, L"menu window"},
      {L"link", UINOTIFY_LINK, L"label, text"},
      {L"textchanged", UINOTIFY_EDIT_CHANGED, L"edit with tip text"},
      {L"killfocus", UINOTIFY_EDIT_CHANGED, L"edit with tip text"},
      {L"itemselect", UINOTIFY_ITEMSELECT_COMBO, L"combo, icon combo, editable combo, path bar"},
      {L"dropdown", UINOTIFY_DROPDOWN, L"combo, path bar"},
      {L"itemdelete", UINOTIFY_ITEMDELETE, L"icon combo, editable combo"},
      {L"menu", UINOTIFY_MENU, L"button, element controls"},
      {L"click", UINOTIFY_CLICK, L"button, option, check box, element controls"},
      {L"selectchanged", UINOTIFY_SELECTCHANGED, L"option, check box, option variants"},
      {L"slideswitch", UINOTIFY_SLIDESWITCH, L"slide switch"},
      {L"return", UINOTIFY_RETURN, L"edit, editable combo"},
      {L"textchanged", UINOTIFY_TEXTCHANGED, L"edit, editable combo"},
      {L"itemselect", UINOTIFY_ITEMSELECT, L"list, virtual lists"},
      {L"itemactivate", UINOTIFY_ITEMACTIVATE, L"list elements, combo items, path bar elements"},
      {L"itemclick", UINOTIFY_ITEMCLICK, L"list elements, virtual lists, tree file list"},
      {L"headerclick", UINOTIFY_HEADERCLICK, L"list header item"},
      {L"itemmove", UINOTIFY_ITEMMOVE, L"virtual lists"},
      {L"startmoveitem", UINOTIFY_STARTMOVEITEM, L"virtual lists"},
      {L"itemrbuttonclick", UINOTIFY_ITEMRBUTTONCLICK, L"virtual lists, tree view"},
      {L"itemdbclick", UINOTIFY_ITEMDBCLICK, L"list elements, virtual lists, tree file list"},
      {L"itemdbclick", UINOTIFY_EDIT_CHANGED, L"tree view node"},
      {L"verticallayoutclick", UINOTIFY_VERTICALLAYOUTCLICK, L"vertical layout with click"},
      {L"item_mouseenter", UINOTIFY_ITEM_MOUSEENTER, L"virtual list rows, menu window"},
      {L"item_mouseleave", UINOTIFY_ITEM_MOUSELEAVE, L"virtual list rows"},
      {L"itemunselect", UINOTIFY_ITEMUNSELECT, L"virtual lists"},
      {L"gifstep", UINOTIFY_GIF, L"GIF player"},
      {L"gifstop", UINOTIFY_GIF, L"GIF player"},
  };
  return table;
}

}  // namespace DuiLib
