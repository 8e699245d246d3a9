// Feeds arbitrary bytes to the layout builder; what it accepts is laid out
// and painted.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/kit/UIlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    plat::UseFixedTextMetrics();
    return true;
  }();
  (void)ready;
  DuiLib::CPaintManagerUI pm;
  DuiLib::CDialogBuilder builder;
  DuiLib::CControlUI* root = builder.CreateFromBytes(data, size, nullptr, &pm);
  if (!root) return 0;
  pm.AttachDialog(root);
  plat::HDC dc = plat::CreateImageDC(320, 240);
  plat::RECT rc{0, 0, 320, 240};
  pm.PaintTo(dc, rc, rc);
  plat::DeleteDC(dc);
  return 0;
}
