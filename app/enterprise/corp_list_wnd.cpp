// The enterprise-space drop-down (see corp_list_wnd.h).
#include "app/enterprise/corp_list_wnd.h"

#include <algorithm>

#include "app/frame_wnd.h"
#include "app/wnd_manager.h"

using namespace DuiLib;
using namespace plat;

namespace {

// Caps the window height only; all the rows are still added to the list.
constexpr int kMaxShownRows = 3;

CCorpListWnd::CorpListSource& CorpSource() {
  // An empty source means the corp manager's list is used, so passing an empty function to the
  // setter restores it.
  static CCorpListWnd::CorpListSource source;
  return source;
}

std::shared_ptr<CorpUIList> CorpList() {
  if (CorpSource()) return CorpSource()();
  return CCorpManager::Get().GetCorpListInfo();
}

// Turns a missing string into an empty one. The pointer is borrowed and holds only while the
// shared string lives and is unchanged.
const wchar_t* TextOr(const std::shared_ptr<std::wstring>& text) { return text ? text->c_str() : L""; }

}  // namespace

void CCorpListWnd::SetCorpListSourceForTest(CorpListSource source) { CorpSource() = std::move(source); }

CCorpListWnd::CCorpListWnd(HWND owner, int x, int y) : m_owner(owner) {
  // The window starts hidden and with no size. WM_CREATE arrives during this call, and InitWindow
  // then fills the list and sets the real size.
  Create(owner, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE, x, y, 0, 0);
}

CCorpListWnd::~CCorpListWnd() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

// The label for the administrator comes with the company name: without a company name the tip is
// the bare manager name, and without a manager the label ends the tip.
std::wstring CCorpListWnd::RowTip(const CorpUIInfo& corp) {
  std::wstring tip;
  if (corp.corpName) tip = *corp.corpName + L"    超级管理员：";
  if (corp.managerName) tip += *corp.managerName;
  return tip;
}

void CCorpListWnd::InitWindow() {
  m_list = dynamic_cast<CListUI*>(m_pm.FindControl(L"corplist"));
  const std::shared_ptr<CorpUIList> corps = CorpList();
  if (m_list && corps) {
    for (const auto& corp : *corps) {
      if (!corp) continue;
      auto* row = new CListLabelElementUI;
      row->SetFixedHeight(kRowHeight);
      // The id travels in the row's user data, where Notify reads it back when the row is picked.
      row->SetUserData(TextOr(corp->corpId));
      row->SetText(TextOr(corp->corpName));
      row->SetToolTip(RowTip(*corp).c_str());
      if (!m_list->Add(row)) delete row;
    }
  }
  // Without the list control the window keeps its zero size.
  if (!m_list) return;
  const int rows = std::min(m_list->GetCount(), kMaxShownRows);
  // Two rows give 2 * kRowHeight + 3 and five rows are capped at 3 * kRowHeight + 3. An empty list
  // gets the three-row height as well, so the window does not collapse.
  const int height = rows > 0 ? rows * kRowHeight + 3 : kMaxShownRows * kRowHeight + 3;
  SetWindowPos(m_hWnd, nullptr, 0, 0, kWidth, height, SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
}

LRESULT CCorpListWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      if (!BuildFrameLayout(m_hWnd, m_pm, L"CorpListWnd.xml", this)) return -1;
      ShadowSpec spec;
      spec.size = 20;
      spec.sharpness = 20;
      spec.darkness = 20;
      spec.x = 5;
      spec.y = 5;
      CreateFrameShadow(m_hWnd, m_shadow, spec);
      // The layout must be built first, since this looks up "corplist" in it.
      InitWindow();
      return 1;
    }
    // A drop-down ends when the focus goes elsewhere.
    case WM_KILLFOCUS:
      Close();
      return 0;
    case WM_CLOSE:
      // The owner gets the focus while this window still exists; the base class then carries out
      // the close.
      if (m_owner && IsWindow(m_owner)) SetFocus(m_owner);
      break;
    case WM_HOTKEY:
      if (wParam == kHotKeyEnter || wParam == kHotKeyEscape) Close();
      break;
    default: break;
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CCorpListWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != L"itemselect") return;
  // The second test keeps a null sender from matching a list that was not found.
  if (msg.pSender == m_list && m_list) {
    const int selected = m_list->GetCurSel();
    if (CControlUI* row = selected >= 0 ? m_list->GetItemAt(selected) : nullptr) {
      const std::wstring id = row->GetUserData().str();
      IBrowserWnd* browser = CWndManager::GetInstance().GetMainWnd<IBrowserWnd>();
      // Picking the company already in use only closes the list. The browser may be missing or its
      // window destroyed, so both are tested before the call.
      if (id != *CCorpManager::Get().getCurCoprId() && browser && IsWindow(browser->GetHWND()))
        browser->OnCorpPicked(id, row->GetText().str());
    }
  }
  // An item selection closes the window whichever control sent it and whether or not the browser
  // was told.
  Close();
}

void CCorpListWnd::DoModalLoop() {
  // The kit's local loop: it disables the owner, gives it the focus back
  // before the window goes, and passes a WM_QUIT on to the enclosing loop.
  ShowModal();
}

void CCorpListWnd::OnFinalMessage(HWND hWnd) {
  // The layout is released while m_pm is still alive and before the base class does its own final
  // handling.
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}
