/*
 * Registers the factories for the list, path bar, combo and edit tags with the layout builder. The
 * work is guarded by call_once, so the load-time call at the bottom and the call from
 * RegisterKitextControls can come in either order without registering twice. Each factory is a
 * captureless lambda that returns a new control as a CControlUI pointer.
 */
#include "kitext/register_lists.h"

#include <mutex>

#include "kitext/combo_ex.h"
#include "kitext/edit_combo.h"
#include "kitext/edit_ex.h"
#include "kitext/list_element_ex.h"
#include "kitext/list_ex.h"
#include "kitext/url_bar.h"
#include "platform/kit/ui_builder.h"

namespace DuiLib {

void RegisterListControls() {
  // The flag is constant-initialised, so it is ready even when the first call comes during static
  // initialisation of another source file.
  static std::once_flag once;
  std::call_once(once, [] {
    CDialogBuilder::RegisterControl(L"ListEx", []() -> CControlUI* { return new CListUIEx; });
    // The tag is the key that layouts use, and it need not equal the class name, so renaming a
    // class must leave this string alone.
    CDialogBuilder::RegisterControl(L"ListContainerElementEx",
                                    []() -> CControlUI* { return new CListContainerElementUIEx; });
    CDialogBuilder::RegisterControl(L"IgnoreListContainerElement",
                                    []() -> CControlUI* { return new CIgnoreListContainerElementUI; });
    CDialogBuilder::RegisterControl(L"ListElementEx", []() -> CControlUI* { return new CListElementEx; });
    CDialogBuilder::RegisterControl(L"URLBar", []() -> CControlUI* { return new CURLBar; });
    CDialogBuilder::RegisterControl(L"URLElement", []() -> CControlUI* { return new CURLElement; });
    CDialogBuilder::RegisterControl(L"ComboEx", []() -> CControlUI* { return new CComboUIEx; });
    CDialogBuilder::RegisterControl(L"ComboElement", []() -> CControlUI* { return new CComboElementUI; });
    CDialogBuilder::RegisterControl(L"EditComboUI", []() -> CControlUI* { return new CEditComboUI; });
    CDialogBuilder::RegisterControl(L"EditEx", []() -> CControlUI* { return new CEditUIEx; });
  });
}

namespace {
// Layouts loaded through the shared library know the tags from the start.
const bool g_registered = (RegisterListControls(), true);
}  // namespace

}  // namespace DuiLib
