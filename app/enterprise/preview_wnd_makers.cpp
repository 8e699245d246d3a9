// The picture viewers the shell's window manager makes, registered when the
// program is loaded.
#include "app/enterprise/picture_preview_wnd.h"
#include "app/wnd_interfaces.h"

namespace {

struct PreviewWndRegistrar {
  PreviewWndRegistrar() {
    PreviewWndMakers makers;
    makers.pictureFromState = [](const PicturePreviewState& state) -> DuiLib::CWndFram* {
      return new CPicturePreviewWndFrame(state);
    };
    makers.pictureFromRequest = [](const std::shared_ptr<PicturePreviewRequest>& request) -> DuiLib::CWndFram* {
      return new CPicturePreviewWndFrame(request);
    };
    makers.smallPicture = [](const PicturePreviewState& state) -> DuiLib::CWndFram* {
      return new CSmallPicPreviewWndFrame(state);
    };
    SetPreviewWndMakers(makers);
  }
};
PreviewWndRegistrar g_previewWndRegistrar;

}  // namespace
