// The family windows' main menu (see top_menu.h).
#include "app/top_menu.h"

#include "app/frame_wnd.h"

using namespace DuiLib;

CTopMenu::CTopMenu(void* owner, plat::HWND parent) : CMenuWnd(parent), m_owner(owner) {}

CTopMenu::~CTopMenu() {
  if (GetHWND() && plat::IsWindow(GetHWND())) plat::DestroyWindow(GetHWND());
}

CStdString CTopMenu::Init(CMenuElementUI* anchor, int x, int y) {
  CMenuWnd::Init(anchor, m_path.c_str(), L"xml", plat::POINT{x, y});
  ResizeMenu();
  if (GetHWND()) CreateFrameShadow(GetHWND(), m_shadow);
  return CStdString();
}

CStdString CTopMenu::DoModal() { return CMenuWnd::DoModal(); }

CStdString CTopMenu::Popup(CMenuElementUI* anchor, int x, int y) {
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
  for (const auto& c : kCodes)
    if (item == c.name) return c.code;
  return 0;
}
