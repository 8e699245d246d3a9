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
#include "app/manager_holder.h"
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

// Bits of the action masks that Folder() gives its rows. They don't overlap, so they can be joined
// with |: kOpen | kDownload is 0xC0.
constexpr uint64_t kOpen = 0x80, kPicture = 0x2000, kDocument = 0x20000000, kDownload = 0x40;

// A model whose PrePareCreateFolder puts a placeholder folder at the head
// of the list and CancelCreateFolder takes it away again, as the real ones.
class PlaceholderModel : public ScriptedFolderModel {
 public:
  using ScriptedFolderModel::ScriptedFolderModel;
  // Puts the placeholder at index 0, which moves every other row down by one: the item at row 3 is
  // at row 4 until the placeholder goes. The base is called first so that the call is recorded and
  // CountOf can see it.
  int PrePareCreateFolder() override {
    ScriptedFolderModel::PrePareCreateFolder();
    auto item = MakeItem(L"新建文件夹", L"", true);
    // The mark by which CancelCreateFolder tells the placeholder from a real folder of the same
    // name.
    item->isNewItem = true;
    items.insert(items.begin(), item);
    // Called only after the insertion, because the callback set in Show() reads the list size
    // again: 8 for the fixture's 7 items.
    if (onCountChanged) onCountChanged();
    return 1;
  }
  int CancelCreateFolder() override {
    ScriptedFolderModel::CancelCreateFolder();
    // Without a placeholder at the head nothing is erased and no count change is raised, so a
    // stray cancel can't remove a real item. The call has still been recorded by then.
    if (items.empty() || !items.front()->isNewItem) return 0;
    items.erase(items.begin());
    if (onCountChanged) onCountChanged();
    return 1;
  }
  // May be empty, as it is until Show() sets it; both users test it before the call.
  std::function<void()> onCountChanged;
};

// One message box the code under test asked for, copied from the request so that a test can check
// it after the box has been answered.
struct Box {
  std::wstring title, text;
  int kind;
};

// Runs a real controller in a host window over a scripted model. The window passes its
// notifications and messages to the controller, the controller calls the model, and the tests read
// what came out: the model's recorded calls, the boxes, the timer ticks and the state of the rows.
class FolderOps : public apptest::ShellTest {
 protected:
  // The order matters: the hooks and the fresh settings are in place before the controller is
  // made, and the controller has its paint manager before Show() binds the lists.
  void SetUp() override {
    apptest::ShellTest::SetUp();
    plat::UseFixedTextMetrics();
    CListViewController::GetInstance().Reset();
    // Answers at once, so no box waits for a person. boxAnswer is read when the box is asked for,
    // so a test can change it from case to case.
    SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
      boxes.push_back({r.title, r.text, r.buttonKind});
      return boxAnswer;
    });
    CFileListSourceBase::SetUserRoleReader([this] { return role; });
    SetPicturePreviewRecorder([this](const std::shared_ptr<PicturePreviewRequest>& r) { previews.push_back(r); });
    // GetSettingManager() gives a reference, so the manager itself is swapped. The old one is kept
    // for TearDown, and a download path set by a test doesn't outlive it.
    oldSettings = CManagerHolder::GetInstance().GetSettingManager();
    CManagerHolder::GetInstance().GetSettingManager() = std::make_shared<CSettingManager>();
    host = std::make_unique<listtest::FolderHostWindow>();
    ASSERT_TRUE(host->Open());
    ctl = std::make_unique<CJsFolderController>();
    host->onNotify = [this](TNotifyUI& msg) { ctl->OnListNotify(msg); };
    host->onMessage = [this](plat::UINT msg, plat::WPARAM w, plat::LPARAM l, plat::LRESULT* r) {
      if (msg == plat::WM_TIMER) {
        // Noted before the controller sees the message, so TimerCount counts ticks whether or not
        // the controller handles them.
        timers.push_back(static_cast<int>(w));
        if (ctl->OnTimer(w)) return true;
        // The host's share of the rename timer. It is killed on its first tick, which makes it
        // fire once; a Windows timer would otherwise go on repeating and select the text again
        // while a name is typed.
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
    // The controller goes before the host, because it works with the host's paint manager and
    // lists.
    ctl.reset();
    CListViewController::GetInstance().Reset();
    host.reset();
    // These hooks hold the fixture's this pointer, so they must be emptied before the fixture is
    // gone.
    SetMessageBoxAnswerer({});
    CFileListSourceBase::SetUserRoleReader({});
    SetPicturePreviewRecorder({});
    CDragFileListManager::GetInstance().Clear();
    CManagerHolder::GetInstance().GetSettingManager() = oldSettings;
    apptest::ShellTest::TearDown();
  }

  // Two folders and five files, the last with no thumbnail.
  static std::shared_ptr<PlaceholderModel> Folder() {
    // The tests address these items by index: 0 and 1 are folders, 2 is a.txt, 3 the picture, 4
    // the document, 5 a file without extension. Changing the order changes what the tests mean.
    auto m = std::make_shared<PlaceholderModel>(L"root", L"全部文件");
    const std::wstring skin = apptest::ProgramSkin();
    auto item = [&](const std::wstring& name, const std::wstring& id, bool folder, const std::wstring& icon,
                    const std::wstring& tile) {
      auto i = MakeItem(name, id, folder, folder ? 0 : 2048, 1700000000);
      // An empty name leaves the path pointer as MakeItem made it; the last row uses this for both
      // pictures.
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
    // Keyed by row index. Row 6 has no entry, and only rows 0 and 1 carry kOpen.
    m->itemActions = {{0, kOpen | kDownload}, {1, kOpen | kDownload}, {2, kDownload},
                      {3, kPicture | kDownload}, {4, kDocument | kDownload}, {5, kDownload}};
    return m;
  }

  // Sets the model, then the count callback, then binds. The callback updates the sources of both
  // views, so the hidden one also has the right count when a test switches to it.
  void Show(const std::shared_ptr<PlaceholderModel>& m) {
    ctl->SetFolderManager(m);
    m->onCountChanged = [this, m] {
      ctl->GetDetailSource().SetItemCount(m->GetItemListSize());
      ctl->GetIconSource().SetItemCount(m->GetItemListSize());
    };
    Rebind();
  }
  // Needed after a test replaces model->items directly, since such an assignment raises no count
  // change.
  void Rebind() {
    ctl->BindListDataSources();
    Layout();
  }
  // The layout comes first and the pump second, so messages posted during the layout are handled
  // before the test looks at the rows.
  void Layout() {
    host->GetPaintManager().UpdateLayout();
    plat::testing::Pump();
  }
  CListUIEx* Detail() { return ctl->GetDetailList(); }
  CIConListUIEx* Icons() { return ctl->GetIconList(); }
  // Selects data indices of the visible list; the first is the focused one.
  void Select(const std::vector<int>& indices) {
    // Works on the shown view only. The old selection is cleared first and the indices are added
    // in the given order, which the operations keep: {3, 1} reaches the model as "3,1".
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
    // The button toggles the view, so it is clicked only when the mode differs. The rebinding
    // happens either way and gives each case freshly bound rows.
    if (ctl->GetViewMode() != mode) apptest::ClickControl(host->GetHWND(), L"viewmode");
    Rebind();
  }
  // The model calls named so, with their arguments joined by "|".
  std::vector<std::string> Calls(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : model->calls) {
      if (c.name != name) continue;
      std::string line;
      // The separator depends on the line so far: "2" and "b.txt" give "2|b.txt", and an empty
      // last argument leaves a bar at the end, as in "3,1|1|". An empty first argument leaves no
      // bar at all.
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
    // The two views show their edit differently: a list row is asked directly, while for a tile
    // the visibility of its child at index 2 decides.
    if (ctl->GetViewMode() == 0) {
      auto* row = folderrows::RowAt(Detail(), index);
      return row && row->IsVisibleEdit();
    }
    CControlUI* panel = folderrows::ChildAt(folderrows::TileAt(Icons(), index), 2);
    return panel && panel->IsVisible();
  }
  // A left click in the middle of a control.
  void Click(CControlUI* c) {
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
    // recorded.
    ASSERT_NE(c, nullptr);
    const plat::RECT rc = c->GetPos();
    plat::POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    // The position is in client coordinates, whereas the injected mouse input takes screen
    // coordinates.
    plat::ClientToScreen(host->GetHWND(), &pt);
    plat::InjectMouseMove(pt.x, pt.y);
    plat::InjectMouseButton(plat::VK_LBUTTON, true, pt.x, pt.y);
    plat::InjectMouseButton(plat::VK_LBUTTON, false, pt.x, pt.y);
    plat::testing::Pump();
  }
  // A button of the name edit of a shown row.
  CControlUI* EditButton(int index, const wchar_t* name) {
    // The search starts at the row and not at the window, so an equally named button of another
    // row isn't found.
    CControlUI* row = ctl->GetViewMode() == 0 ? static_cast<CControlUI*>(folderrows::RowAt(Detail(), index))
                                              : static_cast<CControlUI*>(folderrows::TileAt(Icons(), index));
    return row ? host->GetPaintManager().FindSubControlByName(row, name) : nullptr;
  }
  int TimerCount(int id) { return static_cast<int>(std::count(timers.begin(), timers.end(), id)); }
  void Notify(int code, const wchar_t* type, CControlUI* sender) {
    TNotifyUI msg;
    msg.nCode = code;
    msg.sType = type;
    msg.pSender = sender;
    ctl->OnListNotify(msg);
  }

  std::shared_ptr<CSettingManager> oldSettings;
  std::unique_ptr<listtest::FolderHostWindow> host;
  std::unique_ptr<CJsFolderController> ctl;
  std::shared_ptr<PlaceholderModel> model;
  std::vector<Box> boxes;
  // In the delete cases 1 confirms the question and 2 turns it down.
  int boxAnswer = 1;
  int role = 1;
  // The ids of the WM_TIMER messages that reached the host, in order of arrival.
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

// ---- Rename and new folder.

const std::wstring kSpacesMsg = L"名不能以空格开始或者结束，请重新输入！";
// Like the other two texts it starts without its subject; the cases put 文件 or 文件夹 in front,
// depending on what is renamed.
const std::wstring kEmptyOrLongMsg = L"名为空或超出限制，请重新输入！";
const std::wstring kBadCharMsg = L"名不能包含以下字符：\\ / ? | : * < > \" ";

// Each case opens the edit, types a name and confirms it. The edit must close and the edited row
// go back to -1 whatever becomes of the name; a name that is refused gives one box and no
// DoRename, an unchanged one gives neither.
TEST_F(FolderOps, ConfirmedNamesReachTheModelWithTheKeptExtension) {
  // The limit covers the whole name. With the 4 characters of ".txt", 246 make 250, which is
  // accepted, and 247 make 251, which is refused.
  const std::wstring fill246(246, L'n'), fill247(247, L'n');
  struct Case {
    const char* what;
    int mode, row;
    std::wstring shown;  // the edit's text when it opens
    std::wstring text;
    std::string rename;  // DoRename's arguments, "" for none
    std::wstring box;    // "" for none
  };
  // A file's extension is hidden in the edit and added again: a.txt shows "a", and "b" arrives as
  // "b.txt". For folders the dot means nothing, so x.y is shown and sent whole.
  const Case cases[] = {
      {"the extension is kept", 0, 2, L"a", L"b", "2|b.txt", L""},
      {"a folder with a dot stays whole", 0, 1, L"x.y", L"x.z", "1|x.z", L""},
      {"an unchanged folder name", 0, 1, L"x.y", L"x.y", "", L""},
      {"an unchanged name without extension", 0, 5, L"README", L"README", "", L""},
      {"250 characters with the extension", 0, 2, L"a", fill246, "2|" + WideToUtf8(fill246) + ".txt", L""},
      {"251 characters", 0, 2, L"a", fill247, "", L"文件" + kEmptyOrLongMsg},
      {"an empty name", 0, 2, L"a", L"", "", L"文件" + kEmptyOrLongMsg},
      {"a leading space", 0, 2, L"a", L" b", "", L"文件" + kSpacesMsg},
      {"a trailing space on a folder", 0, 0, L"照片", L"相册 ", "", L"文件夹" + kSpacesMsg},
      {"a bad character", 0, 5, L"README", L"READ:ME", "", L"文件" + kBadCharMsg},
      {"the icon view keeps the extension too", 1, 2, L"a", L"c", "2|c.txt", L""},
      {"a bad character in the icon view", 1, 0, L"照片", L"a|b", "", L"文件夹" + kBadCharMsg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwitchTo(c.mode);
    // The cases share one model, which records DoRename without renaming the item; that is why row
    // 2 still opens as "a" in later cases.
    model->calls.clear();
    boxes.clear();
    Select({c.row});
    ctl->BeginRename();
    ASSERT_TRUE(EditShown(c.row));
    EXPECT_EQ(ctl->GetEditedRow(), c.row);
    CEditUIEx* edit = EditOfRow(c.row);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(std::wstring(edit->GetText().GetData()), c.shown);
    edit->SetText(c.text.c_str());
    ctl->ConfirmRename();
    EXPECT_FALSE(EditShown(c.row));
    EXPECT_EQ(ctl->GetEditedRow(), -1);
    EXPECT_EQ(Calls("DoRename"), c.rename.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.rename});
    ASSERT_EQ(boxes.size(), c.box.empty() ? 0u : 1u);
    if (!c.box.empty()) {
      EXPECT_EQ(boxes[0].title, L"提示");
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].kind, 8);
    }
    // Runs past the half second of the rename timer, so that a tick left from this case can't fall
    // into the next one.
    Advance(600);
  }
}

// Takes the placeholder through three endings in each view: cancelled by its button, confirmed
// with a name, and confirmed with an empty name.
TEST_F(FolderOps, APlaceholderRowIsCreatedConfirmedOrCancelled) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SwitchTo(mode);
    model->calls.clear();
    boxes.clear();
    // Something has to be selected beforehand, or the empty selection expected below would prove
    // nothing.
    Select({3});
    ctl->StartNewFolder();
    Layout();
    ASSERT_EQ(model->items.size(), 8u);
    EXPECT_TRUE(Selected().empty());
    EXPECT_TRUE(EditShown(0));
    EXPECT_EQ(ctl->GetEditedRow(), 0);
    // One new folder at a time.
    ctl->StartNewFolder();
    EXPECT_EQ(model->CountOf("PrePareCreateFolder"), 1);
    // Cancelled: the placeholder goes again.
    Layout();
    // A real click on the row's button, so the way from the button through the window to the
    // controller is tested too.
    Click(EditButton(0, L"cancelrename"));
    Layout();
    EXPECT_EQ(model->CountOf("CancelCreateFolder"), 1);
    EXPECT_EQ(model->items.size(), 7u);
    EXPECT_EQ(ctl->GetEditedRow(), -1);
    // Confirmed: the placeholder goes first, then the folder is asked for.
    ctl->StartNewFolder();
    Layout();
    EditOfRow(0)->SetText(L"新的");
    Click(EditButton(0, L"confirmrename"));
    ASSERT_GE(model->calls.size(), 2u);
    // The call just before the last must be the cancel. The model is thus back to its 7 real items
    // when it is asked for the new folder.
    EXPECT_EQ(model->calls[model->calls.size() - 2].name, "CancelCreateFolder");
    EXPECT_EQ(Calls("DoCreateFolder"), std::vector<std::string>{"新的"});
    EXPECT_TRUE(boxes.empty());
    // An empty name makes no folder and says so as for a folder.
    Layout();
    ctl->StartNewFolder();
    Layout();
    EditOfRow(0)->SetText(L"");
    ctl->ConfirmRename();
    // Still 1, and not 0: the calls weren't cleared since the confirmed folder above, so this is
    // the earlier call and the empty name added none.
    EXPECT_EQ(model->CountOf("DoCreateFolder"), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"文件夹" + kEmptyOrLongMsg);
    Layout();
    Advance(600);
  }
}

TEST_F(FolderOps, TheRenameEditIsSelectedOnceHalfASecondAfterItOpens) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SwitchTo(mode);
    // The counts below are per view, so the ticks of the previous round have to go.
    timers.clear();
    Select({2});
    ctl->BeginRename();
    CEditUIEx* edit = EditOfRow(2);
    ASSERT_NE(edit, nullptr);
    // One millisecond short of the delay nothing may have happened; the next one completes the
    // 500.
    Advance(499);
    EXPECT_EQ(TimerCount(CJsFolderController::kRenameEditTimer), 0);
    EXPECT_FALSE(edit->IsFocused());
    Advance(1);
    EXPECT_EQ(TimerCount(CJsFolderController::kRenameEditTimer), 1);
    EXPECT_TRUE(edit->IsFocused());
    // Six more periods of 500 ms. The count staying at 1 shows that the timer was killed and
    // doesn't take the focus again.
    Advance(3000);
    EXPECT_EQ(TimerCount(CJsFolderController::kRenameEditTimer), 1);
    ctl->EndItemEdit();
    EXPECT_EQ(ctl->GetEditedRow(), -1);
  }
}

// ---- Selection operations.

TEST_F(FolderOps, TheDeleteQuestionFollowsTheFocusedItemAndTheCount) {
  struct Case {
    const char* what;
    int items;  // rows of the folder; 0 keeps the fixture's
    std::vector<int> selection;
    int answer;
    std::wstring text;
    int kind;
    // Kept apart because they can differ: confirming the box about too many items clears the
    // selection but deletes nothing.
    bool deleted, cleared;
  };
  std::vector<int> sixty, sixtyOne;
  // Indices below 60 go into both lists and 60 into sixtyOne alone, so sixty holds 0 to 59 and
  // sixtyOne 0 to 60.
  for (int i = 0; i < 61; ++i) (i < 60 ? sixty : sixtyOne).push_back(i), i < 60 ? sixtyOne.push_back(i) : void();
  // A single item is named by its type, several by their count. Sixty is the largest selection
  // that still gets the question; with 61 another text and another button kind appear.
  const Case cases[] = {
      {"one file", 0, {2}, 1, L"是否删除选中文件?", 8, true, true},
      {"one folder", 0, {0}, 1, L"是否删除选中文件夹?", 8, true, true},
      {"two items", 0, {2, 0}, 1, L"是否删除选中的 2 项？", 8, true, true},
      {"cancelled", 0, {2, 3}, 2, L"是否删除选中的 2 项？", 8, false, false},
      {"sixty items", 80, sixty, 1, L"是否删除选中的 60 项？", 8, true, true},
      {"sixty-one items", 80, sixtyOne, 1, L"您操作的文件太多，请分多次处理。", 2, false, true},
      {"sixty-one items, closed", 80, sixtyOne, 2, L"您操作的文件太多，请分多次处理。", 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 80 rows stay for the cases that follow, so cases that rely on the fixture's items must
    // stand before them.
    if (c.items) {
      model->items = listtest::MakeItems(c.items);
      Rebind();
    }
    model->calls.clear();
    boxes.clear();
    // Set before the click, because the box is asked for and answered while the click is being
    // handled.
    boxAnswer = c.answer;
    Select(c.selection);
    apptest::ClickControl(host->GetHWND(), L"deletebtn");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, L"删除");
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].kind, c.kind);
    EXPECT_EQ(Selected(), c.cleared ? std::vector<int>{} : c.selection);
    // For the selection {2, 0} the call is "2,0|4|": the indices in the order of selection, the
    // action's number and an empty last argument.
    EXPECT_EQ(Calls("DoAction"), c.deleted ? std::vector<std::string>{ScriptedFolderModel::Indices(
                                                 std::make_shared<IndexList>(c.selection)) + "|4|"}
                                           : std::vector<std::string>{});
  }
}

// The first download has to create the folder. The file put there afterwards shows that the second
// one leaves the existing folder alone.
TEST_F(FolderOps, ADownloadMakesItsMissingFolderOnce) {
  TestTempDir dir;
  const fs::path folder = dir.path() / "下载";
  CManagerHolder::GetInstance().GetSettingManager()->SetDownloadPath(FromFsPath(folder));
  Select({2, 3});
  ctl->DownloadItems();
  ASSERT_TRUE(fs::is_directory(folder));
  std::ofstream(folder / "kept.txt") << "x";
  ctl->DownloadSelection();
  EXPECT_TRUE(fs::exists(folder / "kept.txt"));
  const std::string expected = "2,3|" + folder.string();
  EXPECT_EQ(Calls("DoDownload"), (std::vector<std::string>{expected, expected}));
  // Nothing selected: the model still gets the empty selection; no list: nothing.
  Select({});
  ctl->DownloadItems();
  // Two calls came from the downloads above, so the third is the one made with an empty selection.
  EXPECT_EQ(model->CountOf("DoDownload"), 3);
}

TEST_F(FolderOps, OperationsWaitWhileAFolderOrASearchLoads) {
  EXPECT_FALSE(ctl->CanOperateOnSelection());  // nothing selected
  Select({2});
  EXPECT_TRUE(ctl->CanOperateOnSelection());
  // A folder opened inside search results loads in the same model.
  model->searchManager = 1;
  // Row 0 is the folder with id 101, the id DoOpenFolder must receive.
  Select({0});
  ctl->DoOpenFocusedItem();
  EXPECT_EQ(Calls("DoOpenFolder"), std::vector<std::string>{"101"});
  EXPECT_TRUE(ctl->IsSearching());
  EXPECT_FALSE(ctl->CanOperateOnSelection());
  // The model's change notice ends the loading; until then the controller counts as searching and
  // refuses operations.
  model->RaiseListChanged();
  EXPECT_FALSE(ctl->IsSearching());
  Select({2});
  EXPECT_TRUE(ctl->CanOperateOnSelection());
  // The selection is unchanged from the check above, so the refusal comes from this attribute
  // alone.
  model->rootAttribute = 2;
  EXPECT_FALSE(ctl->CanOperateOnSelection());
}

// The three operations go through the same DoAction with different numbers, 1, 2 and 8, and each
// passes the indices in the order they were selected.
TEST_F(FolderOps, CopyCutAndPasteHandTheSelectionOn) {
  Select({3, 1});
  ctl->CopySelection();
  ctl->CutSelection();
  ctl->PasteSelection();
  EXPECT_EQ(Calls("DoAction"), (std::vector<std::string>{"3,1|1|", "3,1|2|", "3,1|8|"}));
}

}  // namespace
