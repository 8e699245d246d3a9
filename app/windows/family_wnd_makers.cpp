// The family windows the shell's window manager makes, registered when the
// program is loaded.
#include "app/windows/family_main_wnd.h"
#include "app/windows/select_family_wnd.h"
#include "app/wnd_interfaces.h"

namespace {

struct FamilyWndRegistrar {
  FamilyWndRegistrar() {
    FamilyWndMakers makers;
    makers.selectFamily = []() -> ISelectFamilyWnd* { return new CSelecteFamilyWndFrame(); };
    makers.familyMain = []() -> IFamilyMainWnd* { return new CFMMainWndFrame(); };
    SetFamilyWndMakers(makers);
  }
};
FamilyWndRegistrar g_familyWndRegistrar;

}  // namespace
