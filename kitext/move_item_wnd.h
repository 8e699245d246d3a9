#pragma once
// The drag ghost: a borderless, half-transparent window over the client area
// of a list's host window that shows the list's selected tiles or rows where
// they are and follows the pointer while they are dragged. The lists never
// make one themselves: whoever shows a ghost for a drag creates it, calls
// Init (list) and hands it to the list (SetMoveWindow of either list).
// White is the window's colour key, so only the items are seen.
// Return or Escape closes it; when it goes it clears the list's pointer and
// drag state and deletes itself.
#include "platform/kit/UIlib.h"

namespace DuiLib {

// The ghost's root: the kit container's painting, then the source list's
// selected items, then a hole of 20 x 20 pixels at the point.
class UILIB_API CMoveVerticalLayoutUI : public CVerticalLayoutUI {
 public:
  CMoveVerticalLayoutUI(CControlUI* source, POINT point);
  ~CMoveVerticalLayoutUI() override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void SetPoint(POINT point) { m_ptPoint = point; }
  POINT GetPoint() const { return m_ptPoint; }
  void SetSource(CControlUI* source) { m_pSource = source; }

 private:
  POINT m_ptPoint{};
  CControlUI* m_pSource = nullptr;
};

class UILIB_API CMoveItemWnd : public CWindowWnd {
 public:
  CMoveItemWnd();
  ~CMoveItemWnd() override;

  // Makes the ghost for list over its host's client area and shows it.
  void Init(CControlUI* list);
  // Moves the window by pt minus the last point.
  void MoveWindowFollowPoint(POINT pt);
  // The list is going away: the ghost forgets it before it closes.
  void DetachSource();
  CControlUI* GetSource() const { return m_pSource; }
  POINT GetLastPoint() const { return m_ptLast; }
  CMoveVerticalLayoutUI* GetRoot() const { return m_pRoot; }
  CPaintManagerUI& GetPaintManager() { return m_pm; }

  LPCTSTR GetWindowClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

  static constexpr BYTE kAlpha = 125;

 private:
  // Leaves the host's list as the drag found it: laid out and focused.
  void RestoreSource();

  CPaintManagerUI m_pm;
  CControlUI* m_pSource = nullptr;
  CMoveVerticalLayoutUI* m_pRoot = nullptr;
  POINT m_ptLast{};
};

}  // namespace DuiLib
