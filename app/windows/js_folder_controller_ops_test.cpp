// The folder controller's list interaction on the test host over a scripted
// model: rename and new folder, selection operations, notifications and
// menus, hot keys, drag and drop, and opening items.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/enterprise/browser_standin.h"
#include "app/enterprise/drag_file_list.h"
#include "app/windows/deferred_message_box.h"
#include "app/windows/folder_host_test_support.h"
#include "app/windows/folder_list_rows.h"
#include "app/windows/folder_preview_requests.h"
#include "app/windows/js_folder_controller.h"
#include "app/windows/scripted_folder_model_test_support.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "platform/com/ole.h"

namespace {

using namespace DuiLib;
using listtest::MakeItem;
using listtest::ScriptedFolderModel;
namespace fs = std::filesystem;

constexpr uint64_t kOpen = 0x80, kPicture = 0x2000, kDocument = 0x20000000, kDownload = 0x40;

// A model whose PrePareCreateFolder puts a placeholder folder at the head
// of the list and CancelCreateFolder takes it away again, as the real ones.
class PlaceholderModel : public ScriptedFolderModel {
 public:
  using ScriptedFolderModel::ScriptedFolderModel;
  int PrePareCreateFolder() override {
    ScriptedFolderModel::PrePareCreateFolder();
    auto item = MakeItem(L"新建文件夹", L"", true);
    item->isNewItem = true;
    items.insert(items.begin(), item);
    if (onCountChanged) onCountChanged();
    return 1;
  }
  int CancelCreateFolder() override {
    ScriptedFolderModel::CancelCreateFolder();
    if (items.empty() || !items.front()->isNewItem) return 0;
    items.erase(items.begin());
    if (onCountChanged) onCountChanged();
    return 1;
  }
  std::function<void()> onCountChanged;
};

struct Box {
  std::wstring title, text;
  int kind;
};

class FolderOps : public apptest::ShellTest {
 protected:
  void SetUp() override {
    apptest::ShellTest::SetUp();
    plat::UseFixedTextMetrics();
    CListViewController::GetInstance().Reset();
    SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
      boxes.push_back({r.title, r.text, r.buttonKind});
      return boxAnswer;
    });
    CFileListSourceBase::SetUserRoleReader([this] { return role; });
    SetPicturePreviewRecorder([this](const std::shared_ptr<PicturePreviewRequest>& r) { previews.push_back(r); });
    host = std::make_unique<listtest::FolderHostWindow>();
    ASSERT_TRUE(host->Open());
    ctl = std::make_unique<CJsFolderController>();
    host->onNotify = [this](TNotifyUI& msg) { ctl->OnListNotify(msg); };
    host->onMessage = [this](plat::UINT msg, plat::WPARAM w, plat::LPARAM l, plat::LRESULT* r) {
      if (msg == plat::WM_TIMER) {
        timers.push_back(static_cast<int>(w));
        if (ctl->OnTimer(w)) return true;
        if (w == CJsFolderController::kRenameEditTimer) {
          plat::KillTimer(host->GetHWND(), w);
          ctl->SelectRenameEditText();
          return true;
        }
        return false;
      }
      if (msg == plat::WM_HOTKEY) {
        *r = ctl->OnHotKey(static_cast<int>(w), l);
        return true;
      }
      return false;
    };
    ctl->SetPaintManager(&host->GetPaintManager());
    model = Folder();
    Show(model);
  }
  void TearDown() override {
    ctl.reset();
    CListViewController::GetInstance().Reset();
    host.reset();
    SetMessageBoxAnswerer({});
    CFileListSourceBase::SetUserRoleReader({});
    SetPicturePreviewRecorder({});
    CDragFileListManager::GetInstance().Clear();
    apptest::ShellTest::TearDown();
  }

  // Two folders and five files, the last with no thumbnail.
  static std::shared_ptr<PlaceholderModel> Folder() {
    auto m = std::make_shared<PlaceholderModel>(L"root", L"全部文件");
    const std::wstring skin = apptest::ProgramSkin();
    auto item = [&](const std::wstring& name, const std::wstring& id, bool folder, const std::wstring& icon,
                    const std::wstring& tile) {
      auto i = MakeItem(name, id, folder, folder ? 0 : 2048, 1700000000);
      if (!icon.empty()) i->iconPath = std::make_shared<std::wstring>(skin + L"/" + icon);
      if (!tile.empty()) i->previewPath = std::make_shared<std::wstring>(skin + L"/" + tile);
      return i;
    };
    m->items = {
        item(L"照片", L"101", true, L"common/folder.png", L"controls/tile_folder.png"),
        item(L"x.y", L"102", true, L"common/folder.png", L"controls/tile_folder.png"),
        item(L"a.txt", L"103", false, L"common/file.png", L"controls/tile_doc.png"),
        item(L"海边.jpg", L"104", false, L"common/file_pic.png", L"controls/tile_photo.png"),
        item(L"报告.docx", L"105", false, L"common/file_doc.png", L"controls/tile_doc.png"),
        item(L"README", L"106", false, L"common/file.png", L"controls/tile_doc.png"),
        item(L"bare", L"107", false, L"", L""),
    };
    m->itemActions = {{0, kOpen | kDownload}, {1, kOpen | kDownload}, {2, kDownload},
                      {3, kPicture | kDownload}, {4, kDocument | kDownload}, {5, kDownload}};
    return m;
  }

  void Show(const std::shared_ptr<PlaceholderModel>& m) {
    ctl->SetFolderManager(m);
    m->onCountChanged = [this, m] {
      ctl->GetDetailSource().SetItemCount(m->GetItemListSize());
      ctl->GetIconSource().SetItemCount(m->GetItemListSize());
    };
    Rebind();
  }
  void Rebind() {
    ctl->BindListDataSources();
    Layout();
  }
  void Layout() {
    host->GetPaintManager().UpdateLayout();
    plat::testing::Pump();
  }
  CListUIEx* Detail() { return ctl->GetDetailList(); }
  CIConListUIEx* Icons() { return ctl->GetIconList(); }
  // Selects data indices of the visible list; the first is the focused one.
  void Select(const std::vector<int>& indices) {
    if (ctl->GetViewMode() == 0) {
      Detail()->UnSelectAllItems(false);
      for (int i : indices) Detail()->AddSelItem(i);
    } else {
      Icons()->UnSelectAllItems(false);
      for (int i : indices) Icons()->AddSelItem(i);
    }
  }
  std::vector<int> Selected() {
    return folderrows::IndicesOf(ctl->GetViewMode() == 0 ? Detail()->GetSelArray() : Icons()->GetSelArray());
  }
  void SwitchTo(int mode) {
    if (ctl->GetViewMode() != mode) apptest::ClickControl(host->GetHWND(), L"viewmode");
    Rebind();
  }
  // The model calls named so, with their arguments joined by "|".
  std::vector<std::string> Calls(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : model->calls) {
      if (c.name != name) continue;
      std::string line;
      for (const auto& a : c.args) line += (line.empty() ? "" : "|") + a;
      out.push_back(line);
    }
    return out;
  }
  CEditUIEx* EditOfRow(int index) {
    return ctl->GetViewMode() == 0 ? folderrows::RowEdit(folderrows::RowAt(Detail(), index))
                                   : folderrows::TileEdit(folderrows::TileAt(Icons(), index));
  }
  bool EditShown(int index) {
    if (ctl->GetViewMode() == 0) {
      auto* row = folderrows::RowAt(Detail(), index);
      return row && row->IsVisibleEdit();
    }
    CControlUI* panel = folderrows::ChildAt(folderrows::TileAt(Icons(), index), 2);
    return panel && panel->IsVisible();
  }
  int TimerCount(int id) { return static_cast<int>(std::count(timers.begin(), timers.end(), id)); }
  void Notify(int code, const wchar_t* type, CControlUI* sender) {
    TNotifyUI msg;
    msg.nCode = code;
    msg.sType = type;
    msg.pSender = sender;
    ctl->OnListNotify(msg);
  }

  std::unique_ptr<listtest::FolderHostWindow> host;
  std::unique_ptr<CJsFolderController> ctl;
  std::shared_ptr<PlaceholderModel> model;
  std::vector<Box> boxes;
  int boxAnswer = 1;
  int role = 1;
  std::vector<int> timers;
  std::vector<std::shared_ptr<PicturePreviewRequest>> previews;
};

TEST_F(FolderOps, TheHostShowsTheModelInBothModes) {
  ASSERT_NE(Detail(), nullptr);
  EXPECT_EQ(Detail()->GetItemCount(), 7);
  EXPECT_TRUE(apptest::SaveScreen(host->GetHWND(), "folder-ops-detail"));
  SwitchTo(1);
  EXPECT_EQ(ctl->GetViewMode(), 1);
  EXPECT_TRUE(Icons()->IsVisible());
  EXPECT_TRUE(apptest::SaveScreen(host->GetHWND(), "folder-ops-icons"));
}

}  // namespace
