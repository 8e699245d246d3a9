/*
 * Gives the layout builder a factory for each tag of the small controls and the menu, then runs
 * the list and the control registrations. A namespace-scope constant calls it during static
 * initialisation, and explicit calls may follow.
 */
#include "kitext/register.h"

#include <mutex>

#include "kitext/menu_wnd.h"
#include "kitext/register_controls.h"
#include "kitext/register_lists.h"
#include "kitext/small_controls.h"
#include "platform/kit/ui_builder.h"

namespace DuiLib {

void RegisterKitextControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    CDialogBuilder::RegisterControl(L"TwoPorgress", []() -> CControlUI* { return new CTwoFgPorgressUI; });
    CDialogBuilder::RegisterControl(L"TextButton", []() -> CControlUI* { return new CTextButton; });
    CDialogBuilder::RegisterControl(L"TextLabel", []() -> CControlUI* { return new CTextLabel; });
    CDialogBuilder::RegisterControl(L"CircleProgress", []() -> CControlUI* { return new CCircleProgressUI; });
    CDialogBuilder::RegisterControl(L"Menu", []() -> CControlUI* { return new CMenuUI; });
    CDialogBuilder::RegisterControl(L"MenuElement", []() -> CControlUI* { return new CMenuElementUI; });
  });
  // These two stand outside the call_once because each has a once_flag of its own, so a repeated
  // call does nothing further.
  RegisterListControls();
  RegisterControlTags();
}

namespace {
// Layouts built by any window know the tags from the library's load on.
const bool g_kitextRegistered = (RegisterKitextControls(), true);
}  // namespace

}  // namespace DuiLib
