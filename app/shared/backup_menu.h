#pragma once
// The context menu of the backup transfer list: the caller passes the items
// that apply as bits and acts on the name of the picked one.

#include "kitext/menu_wnd.h"
#include "platform/kit/wnd_shadow.h"

class CBackupMenuWnd : public DuiLib::CMenuWnd {
 public:
  explicit CBackupMenuWnd(plat::HWND owner);
  ~CBackupMenuWnd() override;

  // The name of the picked item; empty when none was picked, and at once
  // (nothing shown) for an empty item set.
  DuiLib::CStdString Popup(DuiLib::CMenuElementUI* parent, int x, int y, unsigned items);
  // Everything Popup does before the menu runs: shown, items hidden by
  // their clear bits, fitted, shadowed.
  void Prepare(DuiLib::CMenuElementUI* parent, int x, int y, unsigned items);

 private:
  DuiLib::CStdString m_path = L"Menu/TransMenu/BackupMenu.xml";
  DuiLib::CWndShadow m_shadow;
};
