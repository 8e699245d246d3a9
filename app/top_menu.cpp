// The family windows' main menu (see top_menu.h).
#include "app/top_menu.h"

#include "app/frame_wnd.h"

using namespace DuiLib;

namespace {

// What only the family windows act on, and what only the browser window does.
constexpr const wchar_t* kFamilyOnlyItems[] = {
    L"usernickname",   L"familyname",          L"line0",         L"menu_feedback",
    L"menu_advicefeedback", L"menu_question",  L"menu_update",   L"menu_switchlumora",
    L"menu_switchlumora_off", L"menu_exit",
};
// Init shows these only after UseBrowserItems; otherwise it leaves the visibility of both lists as
// the layout has it.
constexpr const wchar_t* kBrowserOnlyItems[] = {
    L"menu_open_ov_web", L"menu_open_downloadpath", L"line_browser",
    L"menu_advicefeedback_ov", L"menu_help_ov", L"menu_upgrade",
};

}  // namespace

// The first argument is ignored; only parent reaches the base menu.
CTopMenu::CTopMenu(void* /*owner*/, plat::HWND parent) : CMenuWnd(parent) {}

CTopMenu::~CTopMenu() {
  // Takes down a window that is still there; one that is already gone is left alone.
  if (GetHWND() && plat::IsWindow(GetHWND())) plat::DestroyWindow(GetHWND());
}

CStdString CTopMenu::Init(CMenuElementUI* anchor, int x, int y) {
  CMenuWnd::Init(anchor, m_path.c_str(), L"xml", plat::POINT{x, y});
  // The items exist only once the base Init has built the layout, and they must be switched before
  // ResizeMenu measures the menu.
  if (m_browserItems) {
    for (const wchar_t* item : kFamilyOnlyItems) SetItemVisible(item, false);
    for (const wchar_t* item : kBrowserOnlyItems) SetItemVisible(item, true);
  }
  ResizeMenu();
  if (GetHWND()) CreateFrameShadow(GetHWND(), m_shadow);
  // Always empty: the chosen item's name comes from DoModal, not from here.
  return CStdString();
}

CStdString CTopMenu::DoModal() { return CMenuWnd::DoModal(); }

CStdString CTopMenu::Popup(CMenuElementUI* anchor, int x, int y) {
  // The menu must be built before the modal loop runs on it.
  Init(anchor, x, y);
  return DoModal();
}

int CTopMenu::CommandCodeOf(const std::wstring& item) {
  static const struct {
    const wchar_t* name;
    int code;
  } kCodes[] = {
      {L"menu_setting", 3},       {L"menu_about", 4},         {L"menu_exit", 5},
      {L"menu_feedback", 11},     {L"menu_uploadlogs", 12},   {L"menu_advicefeedback", 14},
      {L"menu_update", 17},       {L"menu_question", 19},     {L"menu_safe_logout", 21},
      {L"menu_switchlumora", 22},
  };
  // Needs the exact name. No entry uses 0, so that result always means there is no command.
  for (const auto& c : kCodes)
    if (item == c.name) return c.code;
  return 0;
}
