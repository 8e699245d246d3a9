// MessageBoxW as a kit window (see kit_message_box.h).
#include "platform/kit/kit_message_box.h"

#include <algorithm>
#include <cwchar>

#include "platform/kit/UIlib.h"

namespace DuiLib {
namespace {

// Posted by DoModal just before its modal loop starts, so that loop delivers it and the hook runs
// with the box already up. WM_APP upwards is the range Windows leaves to applications.
constexpr UINT kMbShown = WM_APP + 0x2F2;
constexpr int kMbWidth = 380;

// The name ties three steps together: Layout writes it on the control, a click reports it, and
// Notify turns it back into the id the box answers with.
struct MbButton {
  int id;
  const wchar_t* name;
  const wchar_t* text;
};

// Retry and Try Again show the same caption, so only their names keep IDRETRY and IDTRYAGAIN
// apart.
const MbButton kMbButtons[] = {
    {IDOK, L"mb_ok", L"确定"},        {IDCANCEL, L"mb_cancel", L"取消"}, {IDABORT, L"mb_abort", L"中止"},
    {IDRETRY, L"mb_retry", L"重试"},  {IDIGNORE, L"mb_ignore", L"忽略"}, {IDYES, L"mb_yes", L"是"},
    {IDNO, L"mb_no", L"否"},          {IDTRYAGAIN, L"mb_tryagain", L"重试"},
    {IDCONTINUE, L"mb_continue", L"继续"}};

const MbButton* MbFind(int id) {
  for (const auto& b : kMbButtons)
    if (b.id == id) return &b;
  return nullptr;
}

// The order counts twice: it is the left-to-right order on screen and the index DefaultButton
// picks by. An unknown kind falls to OK, so the list is never empty, which DefaultButton and
// CancelAnswer rely on.
std::vector<int> MbButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
  }
}

// The text goes inside a quoted attribute of the markup Layout builds, where a bare quote would
// end the value early. A line break becomes a character reference because XML reads a raw one in
// an attribute as a space; carriage returns are dropped, so CRLF gives one break.
std::wstring MbEscape(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\n': out += L"&#10;"; break;
      case L'\r': break;
      default: out += c;
    }
  }
  return out;
}

// Lines the text takes at the box's width (a CJK glyph counts two).
int MbLines(const std::wstring& text) {
  int lines = 1, units = 0;
  for (wchar_t c : text) {
    if (c == L'\n') {
      ++lines;
      units = 0;
      continue;
    }
    units += c >= 0x2E80 ? 2 : 1;
    // 40 units fill a line: 20 CJK glyphs fit, and the 21st would make 42, so it opens the next
    // line with 2 units.
    if (units > 40) {
      ++lines;
      units = c >= 0x2E80 ? 2 : 1;
    }
  }
  // At 22 pixels a line, the cap keeps the text's share of the height to 264 pixels.
  return std::min(lines, 12);
}

}  // namespace

// The caption rectangle holds left and right as margins from the client edges, but top and bottom
// as plain y bounds: 0,0,0,42 on a box 380 wide covers x 0 to 379 and y 0 to 41.
LRESULT CaptionHitTest(HWND hwnd, CPaintManagerUI& pm, LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(hwnd, &pt);
  RECT client{};
  GetClientRect(hwnd, &client);
  const RECT caption = pm.GetCaptionRect();
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
      pt.y < caption.bottom) {
    CControlUI* control = pm.FindControl(pt);
    // A button in the strip has to report HTCLIENT to get its clicks; HTCAPTION would turn the
    // press into a window drag.
    if (control && std::wcscmp(control->GetClass(), L"ButtonUI") != 0) return HTCAPTION;
  }
  return HTCLIENT;
}

CKitMessageBox::CKitMessageBox(std::wstring text, std::wstring caption, UINT type)
    : m_text(std::move(text)), m_caption(std::move(caption)), m_type(type), m_buttons(MbButtonsOf(type)) {}

CKitMessageBox::~CKitMessageBox() {
  // Done in the destructor body, while m_pm and this class's overrides still exist for the
  // messages that destroying the window sends.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

UINT CKitMessageBox::GetClassStyle() const { return CS_DBLCLKS; }

int CKitMessageBox::DefaultButton() const {
  // MB_DEFBUTTON2 is 0x100, so the shift gives index 1, which is IDNO for Yes/No. An index past
  // the last button, such as MB_DEFBUTTON3 on Yes/No, falls back to the first.
  const size_t def = (m_type & MB_DEFMASK) >> 8;
  return m_buttons[def < m_buttons.size() ? def : 0];
}

// Prefers Cancel, then No, then the last button, so OK alone gives IDOK and Abort/Retry/Ignore
// gives IDIGNORE.
int CKitMessageBox::CancelAnswer() const {
  if (std::find(m_buttons.begin(), m_buttons.end(), IDCANCEL) != m_buttons.end()) return IDCANCEL;
  if (std::find(m_buttons.begin(), m_buttons.end(), IDNO) != m_buttons.end()) return IDNO;
  return m_buttons.back();
}

std::wstring CKitMessageBox::Layout() const {
  const int textHeight = 22 * MbLines(m_text);
  // One line of text needs 22 pixels but the row keeps at least 32, giving 42 + 24 + 32 + 20 + 56
  // = 174; three lines need 66 and give 208.
  const int height = 42 + 24 + std::max(textHeight, 32) + 20 + 56;
  const wchar_t* glyph = L"i";
  const wchar_t* colour = L"#FF2F80ED";
  switch (m_type & MB_ICONMASK) {
    case MB_ICONERROR: glyph = L"×"; colour = L"#FFE5484D"; break;
    case MB_ICONQUESTION: glyph = L"?"; break;
    case MB_ICONWARNING: glyph = L"!"; colour = L"#FFF59E0B"; break;
    default: break;
  }
  std::wstring buttons;
  for (int id : m_buttons) {
    const MbButton* b = MbFind(id);
    if (!b) continue;
    const bool primary = id == DefaultButton();
    buttons += std::wstring(L"<Button name=\"") + b->name + L"\" text=\"" + b->text + L"\" width=\"84\"" +
               (primary ? L" textcolor=\"#FFFFFFFF\" bkcolor=\"#FF2F80ED\" hotbkcolor=\"#FF1F6FD8\""
                        : L" textcolor=\"#FF1F2329\" bkcolor=\"#FFFFFFFF\" hotbkcolor=\"#FFF2F4F7\" "
                          L"bordercolor=\"#FFC9D1DC\" bordersize=\"1\"") +
               L" borderround=\"4,4\"/>";
  }
  return L"<Window size=\"" + std::to_wstring(kMbWidth) + L"," + std::to_wstring(height) +
         L"\" caption=\"0,0,0,42\" defaultfontcolor=\"#FF1F2329\">"
         L"<Font name=\"Noto Sans CJK SC\" size=\"13\" default=\"true\"/>"
         L"<Font name=\"Noto Sans CJK SC\" size=\"14\" bold=\"true\"/>"
         L"<Font name=\"Noto Sans CJK SC\" size=\"16\" bold=\"true\"/>"
         L"<VerticalLayout bkcolor=\"#FFFFFFFF\" bordercolor=\"#FFC9D1DC\" bordersize=\"1\">"
         L"<HorizontalLayout height=\"42\" inset=\"18,0,4,0\" bkcolor=\"#FFF5F7FA\">"
         L"<Label name=\"mb_caption\" font=\"1\" endellipsis=\"true\" text=\"" + MbEscape(m_caption) + L"\"/>"
         L"<Button name=\"mb_close\" width=\"38\" height=\"42\" text=\"✕\" textcolor=\"#FF6B7785\" "
         L"hottextcolor=\"#FFFFFFFF\" hotbkcolor=\"#FFE5484D\"/>"
         L"</HorizontalLayout>"
         L"<Control height=\"1\" bkcolor=\"#FFE3E8EE\"/>"
         L"<HorizontalLayout inset=\"22,22,22,0\" childpadding=\"14\">"
         L"<Label name=\"mb_icon\" width=\"30\" height=\"30\" text=\"" + glyph + L"\" font=\"2\" align=\"center\" "
         L"textcolor=\"#FFFFFFFF\" bkcolor=\"" + colour + L"\" borderround=\"30,30\"/>"
         L"<Text name=\"mb_text\" align=\"left\" valign=\"top\" wordbreak=\"true\" padding=\"0,5,0,0\" text=\"" +
         MbEscape(m_text) + L"\"/>"
         L"</HorizontalLayout>"
         L"<HorizontalLayout height=\"58\" inset=\"18,12,18,16\" childpadding=\"10\"><Control/>" + buttons +
         L"</HorizontalLayout>"
         L"</VerticalLayout></Window>";
}

HWND CKitMessageBox::Open(HWND owner) {
  // The height of 200 is provisional: WM_CREATE resizes the window to the layout's size during
  // Create, so the rectangle is read back before centring.
  if (!Create(owner, m_caption.c_str(), WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOPMOST, 0, 0, kMbWidth, 200)) return nullptr;
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  RECT area{};
  if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &area);
  else SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  SetWindowPos(m_hWnd, nullptr, area.left + ((area.right - area.left) - w) / 2,
               area.top + ((area.bottom - area.top) - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::plat::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  SetForegroundWindow(m_hWnd);
  return m_hWnd;
}

int CKitMessageBox::DoModal(HWND owner) {
  if (!Open(owner)) return CancelAnswer();
  PostMessageW(m_hWnd, kMbShown, 0, 0);
  const UINT answer = ShowModal();
  // The flag decides, not the value, so Press(0) really returns 0, while a loop that ends with no
  // answer recorded gives the cancelling one.
  return m_answered ? static_cast<int>(answer) : CancelAnswer();
}

void CKitMessageBox::Press(int id) {
  if (m_answered || !m_hWnd) return;
  // Set before Close, so the WM_CLOSE branch in HandleMessage does not replace this id with the
  // cancelling answer. It also turns later presses into no-ops.
  m_answered = true;
  Close(static_cast<UINT>(id));
}

std::function<void(CKitMessageBox&)>& CKitMessageBox::OnShownForTest() {
  static std::function<void(CKitMessageBox&)> hook;
  return hook;
}

void CKitMessageBox::Notify(TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  const std::wstring name = msg.pSender->GetName().str();
  if (name == L"mb_close") {
    Press(CancelAnswer());
    return;
  }
  for (const auto& b : kMbButtons)
    if (name == b.name) Press(b.id);
}

LRESULT CKitMessageBox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    m_pm.Init(m_hWnd);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(Layout().c_str(), nullptr, nullptr, &m_pm);
    // Refusing WM_CREATE makes Create fail, so Open returns null and DoModal gives the cancelling
    // answer.
    if (!root) return -1;
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    const SIZE size = m_pm.GetInitSize();
    SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  if (uMsg == WM_NCHITTEST) return CaptionHitTest(m_hWnd, m_pm, lParam);
  if (uMsg == kMbShown) {
    if (auto& hook = OnShownForTest()) hook(*this);
    return 0;
  }
  // Enter on a push button with the keyboard is that button's (the kit presses
  // it below); elsewhere it is the default answer.
  if (uMsg == WM_KEYDOWN && (wParam == VK_ESCAPE || (wParam == VK_RETURN && !PushButtonHasKeyboard(m_pm)))) {
    Press(wParam == VK_RETURN ? DefaultButton() : CancelAnswer());
    return 0;
  }
  if (uMsg == WM_CLOSE && !m_answered) {
    // Closed from outside (the window manager): the cancelling answer.
    m_answered = true;
    // The message is not consumed here: the changed wParam goes on to the paint manager and then
    // the base class.
    wParam = static_cast<WPARAM>(CancelAnswer());
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CKitMessageBox::OnFinalMessage(HWND) { m_pm.RemoveNotifier(this); }

}  // namespace DuiLib

namespace {

// MessageBoxW asks through the kit's box on X11.
const bool g_kitMessageBoxInstalled = [] {
  // The box can live on this call's stack because DoModal returns only once its modal loop is
  // over.
  plat::SetWindowMessageBox([](plat::HWND owner, const std::wstring& text, const std::wstring& caption, plat::UINT type) {
    DuiLib::CKitMessageBox box(text, caption, type);
    return box.DoModal(owner);
  });
  // The value carries nothing; defining the constant is what runs the registration during static
  // initialisation.
  return true;
}();

}  // namespace
