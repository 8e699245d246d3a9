/*
 * Shows a see-through copy of a list's selected items that is moved along during a drag. Init
 * records the list and the pointer position, then creates the window, whose WM_CREATE builds the
 * root from those two values, so they must be set first. Each move shifts the window and repaints
 * the root with the new point. The window and its root both hold the list's pointer, so both must
 * drop it before the list dies. When the window is gone it tells the list and deletes itself, so
 * it must be allocated with new.
 */
#include "kitext/move_item_wnd.h"

#include <functional>

#include "kitext/icon_list.h"
#include "kitext/list_ex.h"
#include "kitext/list_util.h"

namespace DuiLib {

namespace {

// Null for a null control or one of another kind, so callers try the icon list first and then the
// detail list.
CIConListUIEx* IconListOf(CControlUI* c) {
  return c ? static_cast<CIConListUIEx*>(c->GetInterface(L"IconListEx")) : nullptr;
}
CListUIEx* DetailListOf(CControlUI* c) { return c ? static_cast<CListUIEx*>(c->GetInterface(L"ListEx")) : nullptr; }

// Calls visit for every selected item of a list, at its place in the list.
void ForSelected(CControlUI* source, const std::function<void(CControlUI*)>& visit) {
  CContainerUI* items = nullptr;
  if (CIConListUIEx* icons = IconListOf(source)) items = icons->GetBody();
  else if (CListUIEx* rows = DetailListOf(source)) items = rows->GetList();
  if (!items) return;
  for (int i = 0; i < items->GetCount(); ++i) {
    CControlUI* c = items->GetItemAt(i);
    auto* item = static_cast<IListItemUI*>(c->GetInterface(L"ListItem"));
    // A selected item that is hidden is left out, as is a child that is no list item.
    if (item && item->IsSelected() && c->IsVisible()) visit(c);
  }
}

}  // namespace

// ---------------------------------------------------------------- root

CMoveVerticalLayoutUI::CMoveVerticalLayoutUI(CControlUI* source, POINT point) : m_ptPoint(point), m_pSource(source) {}

CMoveVerticalLayoutUI::~CMoveVerticalLayoutUI() = default;

void CMoveVerticalLayoutUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  CVerticalLayoutUI::DoPaint(hDC, rcPaint);
  // Items are drawn at their positions in the host window. That fits because the root is laid over
  // the host's client area at the same size.
  if (CIConListUIEx* icons = IconListOf(m_pSource)) icons->PaintSelectItem(hDC);
  else if (DetailListOf(m_pSource)) ForSelected(m_pSource, [&](CControlUI* row) { row->DoPaint(hDC, row->GetPos()); });
  else return;
  // The key colour: the pointer sees through the ghost here.
  CRenderEngine::DrawColor(hDC, RECT{m_ptPoint.x - 10, m_ptPoint.y - 10, m_ptPoint.x + 10, m_ptPoint.y + 10},
                           0xFFFFFFFF);
}

// ---------------------------------------------------------------- window

CMoveItemWnd::CMoveItemWnd() = default;
CMoveItemWnd::~CMoveItemWnd() = default;

LPCTSTR CMoveItemWnd::GetWindowClassName() const { return L"MoveItemWnd"; }

// After this, RestoreSource and OnFinalMessage find no list and leave it alone.
void CMoveItemWnd::DetachSource() {
  m_pSource = nullptr;
  if (m_pRoot) m_pRoot->SetSource(nullptr);
}

void CMoveItemWnd::Init(CControlUI* list) {
  m_pSource = list;
  m_pRoot = nullptr;
  CPaintManagerUI* hostPm = list ? list->GetManager() : nullptr;
  if (!hostPm) return;
  m_ptLast = hostPm->GetMousePos();
  HWND host = hostPm->GetPaintWindow();
  RECT rc{};
  GetClientRect(host, &rc);
  // A null target window means the screen, and the rectangle is converted as its two corner
  // points.
  MapWindowPoints(host, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  // Top-most from the start: on X11 it becomes a window no manager decorates.
  Create(nullptr, nullptr, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, rc);
  if (!m_hWnd) return;
  // Finds where the host's client corner falls inside the new window. It is 0, 0 when the window
  // sits exactly as asked, and otherwise the offset keeps the items over their originals.
  POINT corner{rc.left, rc.top};
  ScreenToClient(m_hWnd, &corner);
  if (m_pRoot) m_pRoot->SetPos(RECT{corner.x, corner.y, corner.x + rc.right - rc.left, corner.y + rc.bottom - rc.top});
  SetWindowPos(m_hWnd, HWND_TOPMOST, rc.left, rc.top, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOACTIVATE);
}

// With the last point at 100, 100 and pt at 108, 95, a window at 300, 200 goes to 308, 195. The
// last point is updated even without a window, so the next step is measured from here.
void CMoveItemWnd::MoveWindowFollowPoint(POINT pt) {
  if (m_hWnd) {
    RECT wr{};
    GetWindowRect(m_hWnd, &wr);
    // A move that fails leaves the ghost where it is.
    SetWindowPos(m_hWnd, nullptr, wr.left + pt.x - m_ptLast.x, wr.top + pt.y - m_ptLast.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  m_ptLast = pt;
  if (m_pRoot) {
    m_pRoot->SetPoint(pt);
    m_pRoot->Invalidate();
  }
}

void CMoveItemWnd::RestoreSource() {
  if (!m_pSource || !m_pSource->GetManager()) return;
  // Setting the position it already has makes the list lay itself out again.
  m_pSource->SetPos(m_pSource->GetPos());
  m_pSource->SetFocus();
}

LRESULT CMoveItemWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      m_pm.Init(m_hWnd);
      m_pRoot = new CMoveVerticalLayoutUI(m_pSource, m_ptLast);
      m_pm.UseParentResource(m_pSource ? m_pSource->GetManager() : nullptr);
      // White is the key: only the painted items are seen.
      m_pRoot->SetBkColor(0xFFFFFFFF);
      m_pm.AttachDialog(m_pRoot);
      m_pm.SetTransparentAndColor(kAlpha, 0xFFFFFFFF);
      return 0;
    }
    // Destroying the window directly sends no WM_CLOSE, so both messages restore the list. An
    // ordinary close passes through both.
    case WM_CLOSE:
    case WM_DESTROY:
      RestoreSource();
      break;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
        PostMessage(WM_CLOSE);
        break;
      }
      // Other keys are handed to the list, which still reacts to them while the ghost has the
      // keyboard, and they go no further here.
      if (m_pSource) {
        TEventUI event;
        event.Type = UIEVENT_KEYDOWN;
        event.pSender = m_pSource;
        event.chKey = static_cast<TCHAR>(wParam);
        event.wParam = wParam;
        event.lParam = lParam;
        event.dwTimestamp = GetTickCount();
        m_pSource->DoEvent(event);
      }
      return 0;
    default:
      break;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// The list is told while this object still exists, and nothing may touch the object after the
// delete.
void CMoveItemWnd::OnFinalMessage(HWND) {
  if (CIConListUIEx* icons = IconListOf(m_pSource)) icons->OnMoveWindowGone(this);
  else if (CListUIEx* rows = DetailListOf(m_pSource)) rows->OnMoveWindowGone(this);
  delete this;
}

}  // namespace DuiLib
