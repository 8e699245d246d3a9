/*
 * Fills the layout builder's registry from a table of tags and factories, then installs the bitmap
 * rotator. Both steps sit in one call_once, so whichever caller comes first does the work and
 * concurrent callers wait until it is finished. A namespace-scope constant makes that first call
 * during static initialisation unless other code got there earlier.
 */
#include "kitext/register_controls.h"

#include <mutex>

#include "kitext/animated_controls.h"
#include "kitext/element_controls.h"
#include "kitext/file_list.h"
#include "kitext/gif_player.h"
#include "kitext/icon_list.h"
#include "kitext/rotate_bitmap.h"
#include "kitext/switch_controls.h"
#include "kitext/tree_view.h"
#include "platform/kit/ui_builder.h"

namespace DuiLib {

namespace {
// Each instantiation is a plain function, so its address fits the factory type in the table. The
// control is default-constructed and handed over as a raw pointer.
template <class T>
CControlUI* Make() {
  return new T;
}
}  // namespace

void RegisterControlTags() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The table lives only during this call. The tags are string literals, so their pointers stay
    // valid afterwards.
    const struct {
      LPCTSTR tag;
      LPCONTROLFACTORY factory;
    } tags[] = {
        {L"IconListEx", &Make<CIConListUIEx>},
        {L"IconListContainerElementEx", &Make<CIConListContainerElementUIEx>},
        {L"IConPhotoBackupList", &Make<CIConPhotoBackupListUI>},
        {L"IConPhotoBackupListContainerElement", &Make<CIConPhotoBackupListContainerElementUI>},
        {L"GIF", &Make<CGIFUI>},
        {L"GIFEX", &Make<CGIFUIEX>},
        {L"ButtonElementUI", &Make<CButtonElement>},
        {L"OptionDelay", &Make<COptionDelayUI>},
        {L"VerticalLayoutEx", &Make<CVerticalLayoutExUI>},
        {L"ChildHorizontalLayout", &Make<CChildHorizontalLayout>},
        {L"OptionElementUI", &Make<COptionElementUI>},
        {L"ButtonElementEx", &Make<CButtonElementEx>},
        {L"LabelElementUI", &Make<CLabelElement>},
        {L"AnimationCtrl", &Make<CAnimationCtrl>},
        {L"BackgroundAnimationControl", &Make<CBackgroundAnimationControlUI>},
        {L"FileListUI", &Make<CFileListUI>},
        {L"TreeView", &Make<CTreeViewUI>},
        {L"TreeNode", &Make<CTreeNodeUI>},
        {L"SlideSwitch", &Make<CSlideSwitchUI>},
        {L"Segmetation", &Make<CSegmetationUI>},
        {L"SegmetationItem", &Make<CSegmetationItemUI>},
        {L"CustomizationOption", &Make<CCustomizationOptionUI>},
    };
    for (const auto& t : tags) CDialogBuilder::RegisterControl(t.tag, t.factory);
    // Being inside the call_once, this runs a single time, and a later call of this function does
    // not replace a rotator set in the meantime.
    InstallBitmapRotator();
  });
}

namespace {
// Layouts loaded through the shared library know the tags from the start.
const bool g_controlTagsRegistered = (RegisterControlTags(), true);
}  // namespace

}  // namespace DuiLib
