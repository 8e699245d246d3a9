/*
 * Checks the bit mask of context menu entries by calling the static computation directly on
 * hand-built views, so no runner, list model or main thread takes part. Each table row pairs a
 * selection and a few list-wide facts with one exact mask, and a last check covers a computation
 * that is called off. Real files in a temporary folder back the rows, because the mask also
 * depends on what exists on disk.
 */
#include "transfer/uimodel/trans_show_menu.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/test_tempdir.h"
#include "transfer/uimodel/trans_ui_test_support.h"
#include "transfer/uimodel/trans_ui_types.h"

namespace {

using uimodeltest::Task;

TEST(TransferMenu, MaskOfTheSelection) {
  TestTempDir dir;
  const std::wstring existing = dir.Write("kept.bin", "x").wstring();
  auto task = [&](int32_t state, bool upload, const std::wstring& path) {
    auto t = Task("t", state, upload);
    t->SetLocalPath(path);
    return t;
  };
  auto folder = std::make_shared<CTransFolderDownloadTaskContext>(TRANS_TASK_FOLDER_DOWNLOAD);
  folder->SetState(TRANS_STATUS_COMPLETE);
  folder->SetLocalPath(dir.wpath());
  const auto pausedUpload = task(TRANS_STATUS_PAUSED, true, existing);
  const auto running = task(TRANS_STATUS_TRANSFERRING, false, existing);
  // Complete like the folder above, but its path does not exist, so its expected mask lacks the
  // 0x100 the folder gets.
  const auto gone = task(TRANS_STATUS_COMPLETE, false, L"/nonexistent/gone.bin");

  struct Case {
    const char* what;
    std::vector<std::shared_ptr<TransTaskContext>> rows;
    int32_t active;
    bool errors, transferring;
    int32_t paused;
    bool allSelected;
    // Whole masks are compared, so an entry too many fails as surely as a missing one. Selecting a
    // second paused upload turns 0xDCD into 0xC4C: bits 0x1, 0x80 and 0x100 are lost.
    unsigned long mask;
  } cases[] = {
      {"one paused upload whose file exists", {pausedUpload}, 1, false, false, 0, false, 0xDCD},
      {"two of them", {pausedUpload, pausedUpload}, 2, false, false, 0, false, 0xC4C},
      {"nothing selected", {}, 0, false, false, 0, false, 0x841},
      {"a running download while some are paused", {running}, 3, true, true, 1, false, 0x841 | 0x200 | 0x400 | 0x2 | 0x8},
      {"every active task paused", {running}, 2, false, true, 2, true, 0x841 | 0x400 | 0x2 | 0x8},
      {"a completed folder", {folder}, 0, false, false, 0, false, 0x841 | 0x100 | 0x8},
      {"a completed file no longer on disk", {gone}, 0, false, false, 0, false, 0x841 | 0x8},
      {"a summary row", {nullptr}, 600, false, true, 0, false, 0x841 | 0x200 | 0x8},
  };
  for (const Case& c : cases) {
    TransMenuView view;
    view.selected = c.rows;
    view.activeSize = c.active;
    view.errorExists = c.errors;
    view.transferring = c.transferring;
    view.pausedCount = c.paused;
    EXPECT_EQ(CActionShowTransmeu::ComputeMask(view, c.allSelected, nullptr), c.mask) << c.what;
  }
  // A computation that is called off shows nothing.
  TransMenuView view;
  view.selected = {pausedUpload};
  // Even an empty selection gives 0x841 in the table, so a zero here can come from the callback
  // alone.
  EXPECT_EQ(CActionShowTransmeu::ComputeMask(view, false, [] { return true; }), 0u);
}

}  // namespace
