#pragma once
// The tip area of a window with a cloud file list: a tab layout whose pages
// show an action's progress or success text (0), the selection count (1), a
// page of the layout's own for loading (2) and a failure text (3). Failure
// tips stay 3 s (timer 6144), one-shot tips 3 s (timer 6404); when either
// expires the host asks for the selection count and the next queued tip.

#include <string>

#include "core/action_tips.h"
#include "platform/win/types.h"

namespace DuiLib {
class CControlUI;
class CPaintManagerUI;
class CTabLayoutUI;
class CListUIEx;
class CIConListUIEx;
}  // namespace DuiLib

class CActionTipArea {
 public:
  static constexpr plat::UINT_PTR kErrorTipTimer = 6144;
  static constexpr plat::UINT_PTR kOneShotTipTimer = 6404;
  static constexpr unsigned kTipTimerMs = 3000;

  enum Page { kPageNormal = 0, kPageSelection = 1, kPageLoading = 2, kPageFailed = 3 };

  // Finds the area's controls in the window of pm (null pm unbinds).
  void Bind(DuiLib::CPaintManagerUI* pm);

  // What the action-tips manager sends. hasModel: a folder model is current;
  // the lists give the selection count when no tip is left to show.
  void ShowActionTips(const TipsTypeInfo& info, bool hasModel, DuiLib::CListUIEx* detail,
                      DuiLib::CIConListUIEx* icon);
  void StopErrorTips();

  // The selected rows of the visible list (detail list first).
  void UpdateSelectedCount(DuiLib::CListUIEx* detail, DuiLib::CIConListUIEx* icon);
  void ShowSelectedCount(int count);
  void HideSelectedCount();
  // Timer 6144 or 6404 expired on the host: true when it was one of them.
  bool OnTimer(plat::UINT_PTR id, DuiLib::CListUIEx* detail, DuiLib::CIConListUIEx* icon, IActionToolTips* tips);

  int TipType() const { return m_tipType; }
  bool TipIsError() const { return m_tipIsError; }
  int SelectionCountShown() const { return m_selectionCountShown; }

  // The text of a tip; hasModel decides whether type 11 counts items.
  static std::wstring TipText(int type, bool isError, bool hasMore, int count, bool hasModel);
  static bool IsOneShot(int type, bool hasModel);

 private:
  void SelectPage(int page, bool focus);
  void KillTimers();
  void SetTimer(plat::UINT_PTR id);
  void KillTimer(plat::UINT_PTR id);
  void HideListLoading();

  DuiLib::CPaintManagerUI* m_pm = nullptr;
  plat::HWND m_host = nullptr;
  DuiLib::CTabLayoutUI* m_page = nullptr;
  DuiLib::CControlUI* m_normal = nullptr;
  DuiLib::CControlUI* m_failed = nullptr;
  DuiLib::CControlUI* m_select = nullptr;
  DuiLib::CControlUI* m_shareSpace = nullptr;
  DuiLib::CControlUI* m_listLoading = nullptr;
  DuiLib::CControlUI* m_listLoadingGif = nullptr;
  int m_tipType = 0;
  bool m_tipIsError = false;
  int m_selectionCountShown = 0;
};
