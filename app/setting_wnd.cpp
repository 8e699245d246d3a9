// The settings window (see setting_wnd.h).
#include "app/setting_wnd.h"

#include <climits>
#include <cwctype>

#include "app/manager_holder.h"
#include "core/strutil.h"

using namespace DuiLib;
using namespace plat;

namespace {
// The position is the combo index and the value is the stored type: index 3 gives 4 and index 4
// gives 8. IndexOfProxyType spells out the way back by hand, so the two must change together.
constexpr int kProxyTypes[] = {0, 1, 2, 4, 8};
}

CSettingWnd::CSettingWnd(int page, HWND /*owner*/)
    : m_settings(CManagerHolder::GetInstance().GetSettingManager()), m_page(page) {
  // The controller keeps a bare pointer to this window, which is why the destructor takes the
  // controllers off again.
  AddController(std::make_shared<CSettingContoller>(this), &kSettingKey);
  Initialize();
}

CSettingWnd::~CSettingWnd() {
  RemoveAllControllers();
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}

int CSettingWnd::ProxyTypeOfIndex(int index) {
  // An index outside 0 to 4, such as the -1 of a combo with no selection, counts as type 0.
  return index >= 0 && index < 5 ? kProxyTypes[index] : 0;
}

// Negative types count as 0, as in OnWindowInit. Types 0, 1 and 2 are their own index, so only 4
// and 8 need a case.
int CSettingWnd::IndexOfProxyType(int type) {
  if (type < 0) type = 0;
  if (type == 8) return 4;
  if (type == 4) return 3;
  return type;
}

int CSettingWnd::ParsePort(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // Clamping inside the loop bounds the next multiplication, so any number of digits stays
    // within long long, and the result fits an int with either sign.
    if (value > INT_MAX) value = INT_MAX;
  }
  return static_cast<int>(negative ? -value : value);
}

void CSettingWnd::CreateWnd() {
  const CPoint pt = CenterWindowPoint(370, 390);
  Create(nullptr, L"设置", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST, pt.x, pt.y, 370, 390);
  if (GetHWND()) SetIcon(101);
}

LRESULT CSettingWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    // Returning -1 from WM_CREATE makes the creation fail, so CreateWnd checks the handle before
    // it sets the icon.
    if (!BuildFrameLayout(m_hWnd, m_pm, L"Setting.xml", this)) return -1;
    CreateFrameShadow(m_hWnd, m_shadow);
    return 0;
  }
  if (uMsg == WM_HOTKEY) {
    // The keys press the buttons instead of calling Save or Close, so they take the same path
    // through Notify as a pointer click.
    if (wParam == kHotKeyEnter) Activate(L"BTN_OK");
    else if (wParam == kHotKeyEscape) Activate(L"BTN_CANCEL");
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CSettingWnd::OnFinalMessage(HWND hWnd) {
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}

void CSettingWnd::Activate(const wchar_t* name) {
  // A missing control, or one that is not a button, comes out of the cast as null and the key does
  // nothing.
  if (auto* button = dynamic_cast<CButtonUI*>(m_pm.FindControl(name))) button->Activate();
}

void CSettingWnd::SelectPage(int page) {
  // Until OnWindowInit has looked up the two options this returns at once. Page 2 is accepted but
  // has no option here: only the tab layout moves.
  if (!m_normalTab || !m_netTab || page < 0 || page > 2) return;
  if (page == 0) {
    m_normalTab->Selected(true, false);
    m_netTab->Selected(false, false);
  } else if (page == 1) {
    m_normalTab->Selected(false, false);
    m_netTab->Selected(true, false);
  }
  if (m_switch) m_switch->SelectItem(page, false);
}

void CSettingWnd::EnableProxyFields(bool enable) {
  for (CControlUI* c : {m_server, m_port, m_user, m_password})
    if (c) c->SetEnabled(enable);
  for (CControlUI* c : m_labels)
    if (c) c->SetEnabled(enable);
}

void CSettingWnd::OnWindowInit() {
  m_normalTab = dynamic_cast<COptionUI*>(m_pm.FindControl(L"Normal_Setting"));
  m_netTab = dynamic_cast<COptionUI*>(m_pm.FindControl(L"Net_Setting"));
  m_switch = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"switch"));
  m_autoStart = dynamic_cast<COptionUI*>(m_pm.FindControl(L"opt_auto_start"));
  m_proxyKind = dynamic_cast<CComboUI*>(m_pm.FindControl(L"Proxy_Set"));
  m_server = m_pm.FindControl(L"ServerAdd");
  m_port = m_pm.FindControl(L"Proxy_Port");
  m_user = m_pm.FindControl(L"Proxy_UserName");
  m_password = m_pm.FindControl(L"Proxy_PWD");
  const wchar_t* labels[] = {L"lbl_proxy_server", L"lbl_proxy_port", L"lbl_proxy_username", L"lbl_proxy_pwd"};
  for (int i = 0; i < 4; ++i) m_labels[i] = m_pm.FindControl(labels[i]);
  const wchar_t* transfer[] = {L"No_Limit", L"Limit", L"DownloadSpeed", L"UploadSpeed", L"upload_num",
                               L"download_num"};
  for (int i = 0; i < 6; ++i) m_transfer[i] = m_pm.FindControl(transfer[i]);

  // The page is chosen before the settings are looked at, so it is right even when there is no
  // setting manager.
  SelectPage(m_page);
  if (!m_settings) return;
  if (auto normal = m_settings->GetNormalSetItem(); normal && m_autoStart)
    m_autoStart->Selected(normal->autoStart, true, true);
  if (!m_proxyKind) return;
  auto proxy = m_settings->GetPorxySetItem();
  if (!proxy || !HaveProxyFields()) return;
  // The fields start blank and disabled, so types 0 and 8 can return below with nothing to undo. A
  // stored type 8 with port 8080 shows no port.
  for (CControlUI* c : {m_server, m_port, m_user, m_password}) c->SetText(L"");
  EnableProxyFields(false);
  const int type = proxy->proxyType < 0 ? 0 : proxy->proxyType;
  // The selection made here is not the user's choice: no system proxy is filled in.
  m_initializing = true;
  m_proxyKind->SelectItem(IndexOfProxyType(type), false);
  // Cleared at once, or Notify would go on ignoring the user's own choices.
  m_initializing = false;
  if (type == 0 || type == 8) return;
  EnableProxyFields(true);
  if (proxy->host) m_server->SetText(proxy->host->c_str());
  // Port 0 is shown as an empty field, and ParsePort reads an empty field back as 0.
  m_port->SetText(proxy->port == 0 ? L"" : std::to_wstring(proxy->port).c_str());
  if (proxy->user) m_user->SetText(proxy->user->c_str());
  if (proxy->password) m_password->SetText(proxy->password->c_str());
}

// Entries 1 to 3 open the fields and keep their text. Entry 0 locks them, also keeping the text.
// Entry 4 locks them and replaces the text with the system proxy, which stays there to edit if the
// user then moves to entry 2.
void CSettingWnd::OnProxyKindSelected(int index) {
  if (!HaveProxyFields()) return;
  if (index != 0 && index != 4) {
    EnableProxyFields(true);
    return;
  }
  EnableProxyFields(false);
  if (index != 4) return;
  for (CControlUI* c : {m_server, m_port, m_user, m_password}) c->SetText(L"");
  std::wstring host;
  int port = 0;
  GetIEProxy(host, port);
  m_server->SetText(host.c_str());
  m_port->SetText(port != 0 ? std::to_wstring(port).c_str() : L"");
}

// If a needed control or the manager is missing, nothing is stored, yet the window still closes
// with IDOK. A missing port field alone only makes the port 0.
void CSettingWnd::Save() {
  const bool autoStart = m_autoStart && m_autoStart->IsSelected();
  if (m_settings && m_proxyKind && m_server && m_user && m_password) {
    // Only the start-at-login flag changes; the other general settings stay as stored.
    auto normal = m_settings->GetNormalSetItem();
    if (!normal) normal = std::make_shared<NormalSetItem>();
    normal->autoStart = autoStart;
    // A new item is filled from the window instead of changing the manager's. The field texts are
    // handed over for types 0 and 8 too.
    auto proxy = std::make_shared<ProxySetItem>();
    proxy->proxyType = ProxyTypeOfIndex(m_proxyKind->GetCurSel());
    proxy->host = std::make_shared<std::wstring>(m_server->GetText().str());
    proxy->port = ParsePort(m_port ? m_port->GetText().str() : std::wstring());
    proxy->user = std::make_shared<std::wstring>(m_user->GetText().str());
    proxy->password = std::make_shared<std::wstring>(m_password->GetText().str());
    m_settings->SaveNormalSetForSetting(normal);
    m_settings->SaveProxySet(proxy);
  }
  Close(IDOK);
}

void CSettingWnd::Notify(TNotifyUI& msg) {
  // The sender can be null, so its name is read only after a check.
  const CStdString name = msg.pSender ? msg.pSender->GetName() : CStdString();
  if (msg.sType == L"windowinit") {
    OnWindowInit();
  } else if (msg.sType == L"selectchanged") {
    if (name == L"Normal_Setting") SelectPage(0);
    else if (name == L"Net_Setting") SelectPage(1);
  } else if (msg.sType == L"itemselect" && name == L"Proxy_Set") {
    if (!m_initializing) OnProxyKindSelected(static_cast<int>(msg.wParam));
  } else if (msg.sType == L"click") {
    if (name == L"BTN_CANCEL" || name == L"closebtn") {
      Close(IDCANCEL);
    } else if (name == L"opt_auto_start") {
      // This changes only the tick. Nothing is stored until Save reads it, so Cancel drops it.
      if (m_autoStart) m_autoStart->Selected(!m_autoStart->IsSelected(), false, false);
    } else if (name == L"BTN_OK") {
      Save();
    }
  }
}
