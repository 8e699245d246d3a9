// The folder controller's list interaction on the test host over a scripted
// model: rename and new folder, selection operations, notifications and
// menus, hot keys, drag and drop, and opening items.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_support.h"
#include "app/enterprise/main_wnd_frame.h"
#include "app/shared/drag_file_list.h"
#include "app/shared/file_menus.h"
#include "kitext/kit_driver.h"
#include "app/manager_holder.h"
#include "app/shared/deferred_message_box.h"
#include "app/shared/folder_host_test_support.h"
#include "app/shared/folder_list_rows.h"
#include "app/shared/folder_preview_requests.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/scripted_folder_model_test_support.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/other_user_test_util.h"
#include "core/setting_testenv.h"
#include "core/test_tempdir.h"
#include "platform/com/ole.h"
#include "platform/win/test_xserver.h"

namespace {

using namespace DuiLib;
using listtest::MakeItem;
using listtest::ScriptedFolderModel;
namespace fs = std::filesystem;

// Bits of the masks in itemActions. The model logs an action in decimal, so 0x80 shows up as 128
// and 0x2000 as 8192 in the expected DoAction strings further down.
constexpr uint64_t kOpen = 0x80, kPicture = 0x2000, kDocument = 0x20000000, kDownload = 0x40;

// A model whose PrePareCreateFolder puts a placeholder folder at the head
// of the list and CancelCreateFolder takes it away again, as the real ones.
class PlaceholderModel : public ScriptedFolderModel {
 public:
  using ScriptedFolderModel::ScriptedFolderModel;
  // The base call comes first so that the call is logged. The insert moves every real row down by
  // one index, and onCountChanged runs after it because its handler reads the list size again.
  int PrePareCreateFolder() override {
    ScriptedFolderModel::PrePareCreateFolder();
    auto item = MakeItem(L"新建文件夹", L"", true);
    item->isNewItem = true;
    items.insert(items.begin(), item);
    if (onCountChanged) onCountChanged();
    return 1;
  }
  // The call is logged even when there is nothing to take away. Only a head item marked isNewItem
  // is erased, so a cancel without a placeholder returns 0 and leaves the real rows alone; the
  // empty check must stand first because front() on an empty vector is undefined.
  int CancelCreateFolder() override {
    ScriptedFolderModel::CancelCreateFolder();
    if (items.empty() || !items.front()->isNewItem) return 0;
    items.erase(items.begin());
    if (onCountChanged) onCountChanged();
    return 1;
  }
  // Sorting, filtering and searching reload the list; it arrives when the
  // test delivers it.
  void SetSortType(SortType type) override {
    // The base keeps the sort values and the call log; here only a flag is raised. The rows stay
    // as they were until DeliverReload runs, which gives the tests a gap between request and
    // answer.
    ScriptedFolderModel::SetSortType(type);
    reloading = true;
  }
  void FiliterFile(FILE_MEDIA_TYPE type) override {
    ScriptedFolderModel::FiliterFile(type);
    reloading = true;
  }
  int DoSearchFile(std::shared_ptr<std::wstring> text, SearchFileType type, bool flag) override {
    ScriptedFolderModel::DoSearchFile(text, type, flag);
    reloading = true;
    return 1;
  }
  // No item is added for the new name. After a confirmed folder the list is back at its former
  // size, and the later reload only raises the list change.
  int DoCreateFolder(std::shared_ptr<std::wstring> name) override {
    ScriptedFolderModel::DoCreateFolder(name);
    reloading = true;
    return 1;
  }
  // Opening a folder hands the model of that folder over later.
  int DoAction(std::shared_ptr<IndexList> selection, FileAction action, std::shared_ptr<FoldItem> target) override {
    // Logged before the decision, so delete, copy and the other actions appear in the call log
    // too. Only the open action with a model in `opens` returns 1 and schedules the handover;
    // everything else returns 0.
    ScriptedFolderModel::DoAction(selection, action, target);
    if (action != 0x80 || !opens) return 0;
    opening = true;
    return 1;
  }
  // Plays the answer that a real model would send later. Each flag is cleared before its listeners
  // run, so a request made from inside a listener raises the flag again and is kept for the next
  // call. With neither flag set nothing happens, which lets Walk call this after every message it
  // dispatches.
  void DeliverReload() {
    if (opening) {
      opening = false;
      // The folder's model is announced before its own list change is raised, so a listener has
      // the chance to take the new model over first.
      Raise(&IFolderManagerListener::OnNewFolderManager, std::shared_ptr<IFolderManager>(opens));
      opens->RaiseListChanged();
    }
    if (!reloading) return;
    reloading = false;
    RaiseListChanged();
  }
  std::shared_ptr<ScriptedFolderModel> opens;
  bool opening = false;
  // Run after the placeholder comes or goes. Show installs a handler that passes the new row count
  // to both list sources; while it is empty the model changes without telling them.
  std::function<void()> onCountChanged;
  bool reloading = false;
};

// One message box the code under test asked for. The answerer set in SetUp stores it instead of
// showing a window, and `kind` is the request's buttonKind.
struct AskedBox {
  std::wstring title, text;
  int kind;
};

// Fixture with a host window, a controller and a scripted model wired together. Input goes in
// through controller calls, notifications, injected clicks or window messages; results are read
// from the model's call log, the captured boxes, the fired timers and the controls. The answerers
// read `role` and `boxAnswer` when they are called, so a test may change both between cases.
class FolderOps : public apptest::ShellTest {
 protected:
  void SetUp() override {
    apptest::ShellTest::SetUp();
    // Text gets fixed sizes, so the layout and the positions that clicks are computed from don't
    // depend on the fonts of the machine. FolderWalk turns to real text afterwards.
    plat::UseFixedTextMetrics();
    CListViewController::GetInstance().Reset();
    // This and the two hooks below capture the fixture and are installed globally. TearDown has to
    // replace them with empty ones, or a later test would call into a destroyed object.
    SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
      boxes.push_back({r.title, r.text, r.buttonKind});
      return boxAnswer;
    });
    CFileListSourceBase::SetUserRoleReader([this] { return role; });
    SetPicturePreviewRecorder([this](const std::shared_ptr<PicturePreviewRequest>& r) { previews.push_back(r); });
    // The holder hands out its pointer by reference, so the assignment below swaps the settings
    // for the whole process. The former manager is kept here and put back in TearDown; tests can
    // set a download path without touching it.
    oldSettings = CManagerHolder::GetInstance().GetSettingManager();
    CManagerHolder::GetInstance().GetSettingManager() = std::make_shared<CSettingManager>();
    OpenHost();
    model = Folder();
    Show(model);
  }
  // The host window with the controller bound, as the browser window binds it.
  void OpenHost() {
    host = std::make_unique<listtest::FolderHostWindow>();
    ASSERT_TRUE(host->Open());
    ownCtl = std::make_unique<CJsFolderController>();
    ctl = ownCtl.get();
    // The handlers read `ctl` from the fixture at each call rather than keeping a copy of the
    // pointer. The controller therefore has to be set before the window delivers anything to them.
    host->onNotify = [this](TNotifyUI& msg) { ctl->OnListNotify(msg); };
    host->onMessage = [this](plat::UINT msg, plat::WPARAM w, plat::LPARAM l, plat::LRESULT* r) {
      if (msg == plat::WM_TIMER) {
        // Noted before anyone handles it, so TimerCount counts every firing that reaches the host,
        // whether the controller or the branch below consumes it.
        timers.push_back(static_cast<int>(w));
        if (ctl->OnTimer(w)) return true;
        // The controller leaves this timer to its window. Killing it before the selection makes it
        // fire once per opened edit; without the kill it would repeat and keep selecting the text
        // while the user types.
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
  }
  // Takes down whichever host is open. `ctl` only borrows, so it is cleared first; the owned
  // controller holds the host's paint manager and goes before the host. The view stack is reset
  // while the test host still exists, and the pump at the end works off messages still queued.
  // Resetting an empty pointer does nothing, so a second call, as from TearDown after the X server
  // test, does no harm.
  void CloseHost() {
    ctl = nullptr;
    ownCtl.reset();
    browser.reset();
    CListViewController::GetInstance().Reset();
    host.reset();
    plat::testing::Pump();
  }
  void TearDown() override {
    // The windows close first, while the hooks, the drag state and the test's settings are still
    // in place for anything that runs during closing.
    CloseHost();
    SetMessageBoxAnswerer({});
    CFileListSourceBase::SetUserRoleReader({});
    SetPicturePreviewRecorder({});
    CDragFileListManager::GetInstance().Clear();
    CManagerHolder::GetInstance().GetSettingManager() = oldSettings;
    apptest::ShellTest::TearDown();
  }

  // Two folders and five files, the last with no thumbnail.
  static std::shared_ptr<PlaceholderModel> Folder() {
    // Builds a fresh model for each test, so changes to items or masks don't carry over. The id is
    // root, and the name is the one shown for the top folder.
    auto m = std::make_shared<PlaceholderModel>(L"root", L"全部文件");
    const std::wstring skin = apptest::ProgramSkin();
    auto item = [&](const std::wstring& name, const std::wstring& id, bool folder, const std::wstring& icon,
                    const std::wstring& tile) {
      // Folders get size 0 and files 2048, all with the same fixed time, so nothing in the list
      // depends on the clock. Empty icon or tile names leave the path pointers unset, which is how
      // the last row comes to have no thumbnail.
      auto i = MakeItem(name, id, folder, folder ? 0 : 2048, 1700000000);
      if (!icon.empty()) i->iconPath = std::make_shared<std::wstring>(skin + L"/" + icon);
      if (!tile.empty()) i->previewPath = std::make_shared<std::wstring>(skin + L"/" + tile);
      return i;
    };
    // The tests address these rows by index, so the order is part of the fixture. Rows 0 and 1 are
    // folders, the second with a dot in its name that must not count as an extension; 2 has an
    // extension, 5 has none, and 6 has no pictures.
    m->items = {
        item(L"照片", L"101", true, L"common/folder.png", L"controls/tile_folder.png"),
        item(L"x.y", L"102", true, L"common/folder.png", L"controls/tile_folder.png"),
        item(L"a.txt", L"103", false, L"common/file.png", L"controls/tile_doc.png"),
        item(L"海边.jpg", L"104", false, L"common/file_pic.png", L"controls/tile_photo.png"),
        item(L"报告.docx", L"105", false, L"common/file_doc.png", L"controls/tile_doc.png"),
        item(L"README", L"106", false, L"common/file.png", L"controls/tile_doc.png"),
        item(L"bare", L"107", false, L"", L""),
    };
    // Row 6 has no entry on purpose: it is the item for which nothing is allowed. Rows 2 and 5 can
    // only be downloaded, which makes them the plain files of the opening test.
    m->itemActions = {{0, kOpen | kDownload}, {1, kOpen | kDownload}, {2, kDownload},
                      {3, kPicture | kDownload}, {4, kDocument | kDownload}, {5, kDownload}};
    return m;
  }

  // The view stack and the controller both get the model, because going back reads it from the
  // stack while operations use the controller's. Binding comes last, when both agree.
  void Show(const std::shared_ptr<PlaceholderModel>& m) {
    CListViewController::GetInstance().SetFolderManager(m);
    ctl->SetFolderManager(m);
    PlaceholderModel* raw = m.get();  // the model keeps the function
    // Both sources are updated whichever view is showing, so a switch of view doesn't meet a stale
    // count. The raw pointer avoids a cycle: a shared one stored inside the model would keep the
    // model alive for good.
    m->onCountChanged = [this, raw] {
      ctl->GetDetailSource().SetItemCount(raw->GetItemListSize());
      ctl->GetIconSource().SetItemCount(raw->GetItemListSize());
    };
    Rebind();
  }
  void Rebind() {
    ctl->BindListDataSources();
    Layout();
  }
  void Layout() {
    (browser ? browser->GetPaintManager() : host->GetPaintManager()).UpdateLayout();
    plat::testing::Pump();
  }
  CListUIEx* Detail() { return ctl->GetDetailList(); }
  CIConListUIEx* Icons() { return ctl->GetIconList(); }
  // Selects data indices of the visible list; the first is the focused one.
  void Select(const std::vector<int>& indices) {
    // Works on the visible list only. The old selection is dropped first, and the rows are added
    // in the order given, which the model's call log keeps: {3, 1} arrives as "3,1". An empty
    // vector simply clears the selection.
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
  // The button shows the three pictures of a look from the shipped
  // button-image file, and each of them loads.
  void ExpectButtonPictures(const wchar_t* name, const std::wstring& look) {
    auto* button = static_cast<CButtonUI*>(host->Find(name));
    ASSERT_NE(button, nullptr);
    const std::pair<std::wstring, const wchar_t*> states[] = {
        {button->GetNormalImage(), L"normal"}, {button->GetHotImage(), L"hover"}, {button->GetPushedImage(), L"click"}};
    for (const auto& [image, state] : states) {
      // The button stores a whole image attribute, while the paint manager looks pictures up by
      // bare path. For the look screen_image and the state hover the path is
      // MainButton/screen_image_hover.png, and the button must hold
      // file='MainButton/screen_image_hover.png'.
      const std::wstring picture = L"MainButton/" + look + L"_" + state + L".png";
      EXPECT_EQ(image, L"file='" + picture + L"'") << WideToUtf8(name);
      EXPECT_NE(host->GetPaintManager().GetImageEx(picture.c_str()), nullptr) << WideToUtf8(picture);
    }
  }
  void SwitchTo(int mode) {
    // The button toggles, so it is clicked only when the wanted view isn't shown already.
    // Rebinding happens in either case, which also gives a test fresh rows after it changed the
    // items.
    if (ctl->GetViewMode() != mode) apptest::ClickControl(host->GetHWND(), L"viewmode");
    Rebind();
  }
  // The model calls named so, with their arguments joined by "|".
  std::vector<std::string> Calls(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : model->calls) {
      if (c.name != name) continue;
      std::string line;
      // The bar is put before an argument once the line has text. Arguments 2, 4 and an empty
      // target become "2", "2|4" and then "2|4|", which is why most expected DoAction strings end
      // in a bar.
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
    // The two views tell it differently. A detail row knows whether its edit is visible; a tile
    // keeps the edit in a panel, its child at index 2, whose visibility is the answer. A row that
    // doesn't exist counts as not shown.
    if (ctl->GetViewMode() == 0) {
      auto* row = folderrows::RowAt(Detail(), index);
      return row && row->IsVisibleEdit();
    }
    CControlUI* panel = folderrows::ChildAt(folderrows::TileAt(Icons(), index), 2);
    return panel && panel->IsVisible();
  }
  // A left click in the middle of a control.
  void Click(CControlUI* c) {
    // Without a control the assertion fails the test and returns from this helper only, so the
    // caller goes on.
    ASSERT_NE(c, nullptr);
    const plat::RECT rc = c->GetPos();
    // GetPos is relative to the window and the injected input is in screen coordinates, hence the
    // conversion. The move comes before the press so that the control is under the mouse when the
    // button goes down, and the pump delivers all three events before the caller checks anything.
    plat::POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    plat::ClientToScreen(host->GetHWND(), &pt);
    plat::InjectMouseMove(pt.x, pt.y);
    plat::InjectMouseButton(plat::VK_LBUTTON, true, pt.x, pt.y);
    plat::InjectMouseButton(plat::VK_LBUTTON, false, pt.x, pt.y);
    plat::testing::Pump();
  }
  // A button of the name edit of a shown row.
  CControlUI* EditButton(int index, const wchar_t* name) {
    // The same button names repeat in every row, so the search is limited to the given row's
    // subtree. A missing row or button gives null, which Click reports as a failure.
    CControlUI* row = ctl->GetViewMode() == 0 ? static_cast<CControlUI*>(folderrows::RowAt(Detail(), index))
                                              : static_cast<CControlUI*>(folderrows::TileAt(Icons(), index));
    return row ? host->GetPaintManager().FindSubControlByName(row, name) : nullptr;
  }
  // Runs inside the next menu (or box) loop: notes which of `names` the
  // menu shows, then picks `pick` (null: Escape).
  void InMenu(const wchar_t* pick, std::vector<std::wstring> names = {}) {
    // Emptied here, not in the callback, so that names left from an earlier menu can't pass for
    // this one's if no menu opens.
    shownItems.clear();
    // Has to be arranged before the action that opens the menu, because that action doesn't return
    // until the menu closes. `pick` and `names` are captured by value since this function has long
    // returned when the callback runs; `pick` is only a pointer and must outlive it, as string
    // literals do.
    apptest::WhenLooping([this, pick, names] {
      plat::HWND menu = apptest::FindByClass(L"MenuWnd");
      ASSERT_NE(menu, nullptr);
      CPaintManagerUI* pm = apptest::ManagerOf(menu);
      ASSERT_NE(pm, nullptr);
      pm->UpdateLayout();
      for (const auto& n : names)
        if (CControlUI* item = pm->FindControl(n.c_str()); item && item->IsVisible()) shownItems.push_back(n);
      // Escape is posted instead of sent, so the menu's own loop handles it after this callback
      // has finished.
      if (pick) apptest::ClickControl(menu, pick);
      else plat::PostMessageW(menu, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    });
  }
  int TimerCount(int id) { return static_cast<int>(std::count(timers.begin(), timers.end(), id)); }
  // Hands a notification straight to the controller, without the window and its handlers in
  // between. Whatever the host does itself for a notification does not happen on this path.
  void Notify(int code, const wchar_t* type, CControlUI* sender) {
    TNotifyUI msg;
    msg.nCode = code;
    msg.sType = type;
    msg.pSender = sender;
    ctl->OnListNotify(msg);
  }

  std::shared_ptr<CSettingManager> oldSettings;
  std::unique_ptr<listtest::FolderHostWindow> host;
  // The controller bound: the test's own on the test host, or the browser
  // window's when the browser is the host.
  std::unique_ptr<CJsFolderController> ownCtl;
  // Borrowed: points into `ownCtl` or to the controller inside `browser`, and is null after
  // CloseHost.
  CJsFolderController* ctl = nullptr;
  std::unique_ptr<CMainWndFrame> browser;
  std::shared_ptr<PlaceholderModel> model;
  std::vector<AskedBox> boxes;
  int boxAnswer = 1;
  int role = 1;
  std::vector<int> timers;
  std::vector<std::shared_ptr<PicturePreviewRequest>> previews;
  std::vector<std::wstring> shownItems;
};

TEST_F(FolderOps, TheHostShowsTheModelInBothModes) {
  ASSERT_NE(Detail(), nullptr);
  EXPECT_EQ(Detail()->GetItemCount(), 7);
  EXPECT_TRUE(apptest::SaveScreenWithRealText(host->GetHWND(), "folder-ops-detail"));
  SwitchTo(1);
  EXPECT_EQ(ctl->GetViewMode(), 1);
  EXPECT_TRUE(Icons()->IsVisible());
  EXPECT_TRUE(apptest::SaveScreenWithRealText(host->GetHWND(), "folder-ops-icons"));
}

// ---- Rename and new folder.

const std::wstring kSpacesMsg = L"名不能以空格开始或者结束，请重新输入！";
// The tests put the word for file or folder in front of these texts, because the box names the
// kind of item being renamed.
const std::wstring kEmptyOrLongMsg = L"名为空或超出限制，请重新输入！";
const std::wstring kBadCharMsg = L"名不能包含以下字符：\\ / ? | : * < > \" ";

TEST_F(FolderOps, ConfirmedNamesReachTheModelWithTheKeptExtension) {
  // The limit counts the kept extension: 246 characters plus the four of ".txt" make 250 and pass,
  // while 247 make 251 and are refused, although the typed text alone is shorter than the limit.
  const std::wstring fill246(246, L'n'), fill247(247, L'n');
  struct Case {
    const char* what;
    int mode, row;
    std::wstring shown;  // the edit's text when it opens
    std::wstring text;
    std::string rename;  // DoRename's arguments, "" for none
    std::wstring box;    // "" for none
  };
  // A file's edit opens without the extension, and the extension is added again on confirming: "a"
  // is shown for a.txt, and "b" becomes "b.txt". Folders are shown and renamed whole, so x.y keeps
  // its dot. An unchanged name reaches neither the model nor a box.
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
    // The edit closes on every outcome, also when the name is refused; the user isn't left in an
    // open edit behind the box.
    EXPECT_FALSE(EditShown(c.row));
    EXPECT_EQ(ctl->GetEditedRow(), -1);
    EXPECT_EQ(Calls("DoRename"), c.rename.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.rename});
    ASSERT_EQ(boxes.size(), c.box.empty() ? 0u : 1u);
    if (!c.box.empty()) {
      EXPECT_EQ(boxes[0].title, L"提示");
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].kind, 8);
    }
    // Moves the clock past the half second of the rename timer, so that one started in this case
    // can't fire into the next case's edit.
    Advance(600);
  }
}

TEST_F(FolderOps, APlaceholderRowIsCreatedConfirmedOrCancelled) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SwitchTo(mode);
    model->calls.clear();
    boxes.clear();
    // A row is selected beforehand so that the empty selection checked below shows that starting a
    // new folder clears it.
    Select({3});
    ctl->StartNewFolder();
    Layout();
    ASSERT_EQ(model->items.size(), 8u);
    EXPECT_TRUE(Selected().empty());
    EXPECT_TRUE(EditShown(0));
    EXPECT_EQ(ctl->GetEditedRow(), 0);
    // One new folder at a time.
    ctl->StartNewFolder();
    // The second StartNewFolder came while the placeholder's edit was open and must not reach the
    // model, or two placeholders would stand at the head of the list.
    EXPECT_EQ(model->CountOf("PrePareCreateFolder"), 1);
    // Cancelled: the placeholder goes again.
    Layout();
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
    std::vector<std::string> order;
    for (const auto& call : model->calls)
      if (call.name == "CancelCreateFolder" || call.name == "DoCreateFolder") order.push_back(call.name);
    // The first cancel belongs to the click on the cancel button above. The second one and the
    // creation come from the confirm, in this order: the placeholder leaves the list before the
    // real folder is asked for.
    EXPECT_EQ(order, (std::vector<std::string>{"CancelCreateFolder", "CancelCreateFolder", "DoCreateFolder"}));
    EXPECT_EQ(Calls("DoCreateFolder"), std::vector<std::string>{"新的"});
    EXPECT_TRUE(boxes.empty());
    // An empty name makes no folder and says so as for a folder.
    Layout();
    ctl->StartNewFolder();
    Layout();
    EditOfRow(0)->SetText(L"");
    ctl->ConfirmRename();
    // Still the one call from the confirmed name above; the empty name adds none.
    EXPECT_EQ(model->CountOf("DoCreateFolder"), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"文件夹" + kEmptyOrLongMsg);
    Layout();
    Advance(600);
  }
}

// The model drops the placeholder at once but reloads later: meanwhile the
// rows must be the model's, each row standing for the item it shows.
TEST_F(FolderOps, AConfirmedNewFolderLeavesNoPlaceholderRowUntilTheReload) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SwitchTo(mode);
    ctl->StartNewFolder();
    Layout();
    EditOfRow(0)->SetText(L"新的");
    Click(EditButton(0, L"confirmrename"));
    Layout();
    // The new folder has been asked for but DeliverReload hasn't run, so these are the seven
    // original items.
    ASSERT_EQ(model->items.size(), 7u);
    EXPECT_EQ(mode == 0 ? Detail()->GetItemCount() : Icons()->GetItemCount(), 7);
    // If the placeholder's row were left over, row 0 would show it and every real item would sit
    // one row too low. Comparing the name and then clicking it checks both the text and the index
    // behind the row.
    for (int index : {0, 1}) {
      CControlUI* row = mode == 0 ? static_cast<CControlUI*>(folderrows::RowAt(Detail(), index))
                                  : static_cast<CControlUI*>(folderrows::TileAt(Icons(), index));
      ASSERT_NE(row, nullptr);
      CControlUI* name = host->GetPaintManager().FindSubControlByName(row, mode == 0 ? L"itemname" : L"tilename");
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(std::wstring(name->GetText().GetData()), *model->items[index]->name);
      Click(name);
      EXPECT_EQ(Selected(), std::vector<int>{index});
    }
    model->DeliverReload();
    Layout();
    // Row 1 was the last one clicked, and the selection has to survive the reload.
    EXPECT_EQ(Selected(), std::vector<int>{1});
  }
}

TEST_F(FolderOps, TheRenameEditIsSelectedOnceHalfASecondAfterItOpens) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SwitchTo(mode);
    timers.clear();
    Select({2});
    ctl->BeginRename();
    CEditUIEx* edit = EditOfRow(2);
    ASSERT_NE(edit, nullptr);
    // The two steps pin the delay at exactly 500 ms: nothing at 499, one firing and the focus on
    // the edit a millisecond later.
    Advance(499);
    EXPECT_EQ(TimerCount(CJsFolderController::kRenameEditTimer), 0);
    EXPECT_FALSE(edit->IsFocused());
    Advance(1);
    EXPECT_EQ(TimerCount(CJsFolderController::kRenameEditTimer), 1);
    EXPECT_TRUE(edit->IsFocused());
    // Six more periods pass without another firing, since the host kills the timer when it handles
    // it.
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
    bool deleted, cleared;
  };
  std::vector<int> sixty, sixtyOne;
  // The first push fills `sixty` with 0 to 59 and, at 60, goes to `sixtyOne`; the second also
  // gives 0 to 59 to `sixtyOne`. The results have 60 and 61 indices, on either side of the limit
  // for one operation.
  for (int i = 0; i < 61; ++i) (i < 60 ? sixty : sixtyOne).push_back(i), i < 60 ? sixtyOne.push_back(i) : void();
  // One item is asked for by kind, several by count whatever their kinds. Past 60 the box only
  // informs: the answer 1 clears the selection without deleting, and 2 leaves it as it was. The
  // cases with 80 rows must stay last, because the replaced list isn't put back.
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
    if (c.items) {
      model->items = listtest::MakeItems(c.items);
      Rebind();
    }
    model->calls.clear();
    boxes.clear();
    boxAnswer = c.answer;
    Select(c.selection);
    Notify(0, L"click", host->Find(L"deletebtn"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, L"删除");
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].kind, c.kind);
    EXPECT_EQ(Selected(), c.cleared ? std::vector<int>{} : c.selection);
    // The expected string keeps the order of selection, so {2, 0} is deleted as "2,0|4|", where 4
    // is the delete action and the target is empty.
    EXPECT_EQ(Calls("DoAction"), c.deleted ? std::vector<std::string>{ScriptedFolderModel::Indices(
                                                 std::make_shared<IndexList>(c.selection)) + "|4|"}
                                           : std::vector<std::string>{});
  }
}

TEST_F(FolderOps, ADownloadMakesItsMissingFolderOnce) {
  TestTempDir dir;
  const fs::path folder = dir.path() / "下载";
  CManagerHolder::GetInstance().GetSettingManager()->SetDownloadPath(FromFsPath(folder));
  Select({2, 3});
  ctl->DownloadItems();
  ASSERT_TRUE(fs::is_directory(folder));
  // A marker in the folder made by the first download. If the second one emptied or made the
  // folder anew, the file would be gone.
  std::ofstream(folder / "kept.txt") << "x";
  ctl->DownloadSelection();
  EXPECT_TRUE(fs::exists(folder / "kept.txt"));
  const std::string expected = "2,3|" + folder.string();
  EXPECT_EQ(Calls("DoDownload"), (std::vector<std::string>{expected, expected}));
  // Nothing selected: the model still gets the empty selection; no list: nothing.
  Select({});
  ctl->DownloadItems();
  // Two downloads above and this one make three: an empty selection is not stopped by the
  // controller.
  EXPECT_EQ(model->CountOf("DoDownload"), 3);
}

// Walks CanOperateOnSelection through its conditions: something must be selected, no folder or
// search may be loading, and a model with the root attribute 2 is refused even with a selection.
TEST_F(FolderOps, OperationsWaitWhileAFolderOrASearchLoads) {
  EXPECT_FALSE(ctl->CanOperateOnSelection());  // nothing selected
  Select({2});
  EXPECT_TRUE(ctl->CanOperateOnSelection());
  // A folder opened inside search results loads in the same model.
  model->searchManager = 1;
  // Among search results the folder is opened by its id, "101", in the current model. The loading
  // state lasts until the model raises its list change, and the selection is made again after it.
  Select({0});
  ctl->DoOpenFocusedItem();
  EXPECT_EQ(Calls("DoOpenFolder"), std::vector<std::string>{"101"});
  EXPECT_TRUE(ctl->IsSearching());
  EXPECT_FALSE(ctl->CanOperateOnSelection());
  model->RaiseListChanged();
  EXPECT_FALSE(ctl->IsSearching());
  Select({2});
  EXPECT_TRUE(ctl->CanOperateOnSelection());
  model->rootAttribute = 2;
  EXPECT_FALSE(ctl->CanOperateOnSelection());
}

TEST_F(FolderOps, CopyCutAndPasteHandTheSelectionOn) {
  // Picked out of order to show that the order of selection is handed on. The three operations
  // differ only in the action code: 1 for copy, 2 for cut and 8 for paste.
  Select({3, 1});
  ctl->CopySelection();
  ctl->CutSelection();
  ctl->PasteSelection();
  EXPECT_EQ(Calls("DoAction"), (std::vector<std::string>{"3,1|1|", "3,1|2|", "3,1|8|"}));
}

TEST_F(FolderOps, SavingIntoTheOwnCloudAsksFirst) {
  struct Case {
    const wchar_t* button;
    int saves;
  };
  const Case cases[] = {{L"cancelbtn", 0}, {L"okbtn", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.button));
    model->calls.clear();
    Select({2, 4});
    // Prepared before the notification, because the click on the save button runs the tip window's
    // loop and returns only when that window is answered. The model is asked afterwards, so after
    // a cancel its log stays empty.
    apptest::WhenLooping([&] {
      plat::HWND tip = apptest::FindByClass(L"SaveFileTipWnd");
      ASSERT_NE(tip, nullptr);
      EXPECT_EQ(plat::GetWindow(tip, plat::GW_OWNER), host->GetHWND());
      apptest::ClickControl(tip, c.button);
    });
    Notify(0, L"click", host->Find(L"savebtn"));
    EXPECT_EQ(Calls("DoSavetoOrvane"), c.saves ? std::vector<std::string>{"2,4"} : std::vector<std::string>{});
  }
}

// ---- Notifications and menus.

TEST_F(FolderOps, HeaderClicksSortAndReverseTheOrder) {
  struct Step {
    const wchar_t* header;
    int type, order;
  };
  // Clicking the sorted column flips the order, and clicking another column keeps it. From type 1,
  // order 0: the name gives 1,1; the size gives 2,1 and then 2,0; the date gives 3,0 and then 3,1.
  // Each step starts from the result of the one before, so the rows can't be moved around.
  const Step steps[] = {
      {L"list_file_name", 1, 1},  // the column already sorted: reversed
      {L"list_file_size", 2, 1},
      {L"list_file_size", 2, 0},
      {L"list_file_data", 3, 0},
      {L"list_file_data", 3, 1},
  };
  CListViewController& views = CListViewController::GetInstance();
  for (const Step& s : steps) {
    SCOPED_TRACE(WideToUtf8(s.header));
    // Filter and search text are filled in before every click, because sorting has to reset both:
    // the button goes back to the text for all files and the edit is emptied.
    host->Find(L"filterbtn")->SetText(L"图片");
    host->Find(L"searchedit")->SetText(L"abc");
    Click(host->GetPaintManager().FindSubControlByName(Detail(), s.header));
    EXPECT_EQ(model->sortType, s.type);
    EXPECT_EQ(model->sortOrder, s.order);
    EXPECT_EQ(views.GetSortType(), s.type);
    EXPECT_EQ(views.GetSortOrder(), s.order);
    EXPECT_EQ(std::wstring(host->Find(L"filterbtn")->GetText().GetData()), L"全部");
    EXPECT_EQ(std::wstring(host->Find(L"searchedit")->GetText().GetData()), L"");
  }
  // Any other sender of a header click does nothing.
  model->calls.clear();
  Notify(195, L"headerclick", host->Find(L"searchbtn"));
  EXPECT_EQ(model->CountOf("SetSortType"), 0);
}

TEST_F(FolderOps, OrdinaryMembersAreNotOfferedChangesInTheContextMenu) {
  const std::vector<std::wstring> names = {L"menu_open", L"menu_download", L"menu_rename", L"menu_delete",
                                           L"menu_create"};
  // The item itself allows all five entries, so what is missing from the menu in the third case is
  // due to the role alone.
  model->itemActions[2] = kFileMenuOpen | kFileMenuDownload | kFileMenuRename | kFileMenuDelete | kFileMenuCreate;
  struct Case {
    int role;
    std::vector<std::wstring> shown;
  };
  const Case cases[] = {
      {1, names},
      {2, names},
      {3, {L"menu_open", L"menu_download"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    role = c.role;
    Select({2});
    InMenu(nullptr, names);
    Notify(199, L"itemrclick", Detail());
    EXPECT_EQ(shownItems, c.shown);
    // The log isn't cleared between the cases, hence the look at the last entry.
    EXPECT_EQ(Calls("GetActions").back(), "2|0");
  }
  // A pick runs its command on the selection.
  InMenu(L"menu_download");
  Notify(199, L"itemrclick", Detail());
  EXPECT_EQ(model->CountOf("DoDownload"), 1);
}

TEST_F(FolderOps, SortCommandsOfTheContextMenu) {
  // The mask decides which entries the menu offers for this row; the entries for type and order
  // picked below have to be in it.
  model->itemActions[2] = kFileMenuSort | kFileMenuSortName | kFileMenuAscending;
  struct Case {
    const char* what;
    int type, order;  // the model's before
    const wchar_t* pick;
    int setSortCalls;
    int type2, order2;  // after, in the model and the header
  };
  // Picking a type behaves like a click on its column: the same type flips the order and another
  // keeps it, so 3,1 by name becomes 1,1. Picking a direction changes only the order, and not even
  // a call is made when that direction is already set.
  const Case cases[] = {
      {"by size", 1, 0, L"menu_sorttype_size", 1, 2, 0},
      {"by the type already set reverses", 2, 0, L"menu_sorttype_size", 1, 2, 1},
      {"by name", 3, 1, L"menu_sorttype_name", 1, 1, 1},
      {"ascending from descending", 3, 1, L"menu_asc", 1, 3, 0},
      {"ascending when ascending", 3, 0, L"menu_asc", 0, 3, 0},
      {"descending from ascending", 1, 0, L"menu_desc", 1, 1, 1},
      {"descending when descending", 1, 1, L"menu_desc", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model->sortType = c.type;
    model->sortOrder = c.order;
    // The header keeps its own copy of type and order, so it is set to the model's values before
    // each case.
    CListViewController::GetInstance().SetSortIcon(c.type, c.order);
    model->calls.clear();
    host->Find(L"filterbtn")->SetText(L"音乐");
    Select({2});
    InMenu(c.pick);
    Notify(199, L"itemrclick", Detail());
    EXPECT_EQ(model->CountOf("SetSortType"), c.setSortCalls);
    EXPECT_EQ(model->sortType, c.type2);
    EXPECT_EQ(model->sortOrder, c.order2);
    EXPECT_EQ(CListViewController::GetInstance().GetSortOrder(), c.order2);
    // The filter text is reset in every case, also in the two where the sort command changes
    // nothing.
    EXPECT_EQ(std::wstring(host->Find(L"filterbtn")->GetText().GetData()), L"全部");
  }
}

TEST_F(FolderOps, TheFilterMenuNeverOffersTheActiveFilter) {
  const std::vector<std::wstring> names = {L"menu_screen_all", L"menu_screen_image", L"menu_screen_music",
                                           L"menu_screen_video", L"menu_screen_document"};
  struct Case {
    const wchar_t* shown;  // the button's text before
    const wchar_t* hidden;
    const wchar_t* pick;
    const wchar_t* text;  // after
    std::string filter;
    const wchar_t* picture;  // of the shipped button-image file, after
  };
  // Each case starts from the text the one before left behind, going once round all five filters.
  // The last one presses Escape: no call to the model, and text and pictures stay.
  const Case cases[] = {
      {L"全部", L"menu_screen_all", L"menu_screen_image", L"图片", "1", L"screen_image"},
      {L"图片", L"menu_screen_image", L"menu_screen_video", L"视频", "3", L"screen_video"},
      {L"视频", L"menu_screen_video", L"menu_screen_document", L"文档", "4", L"screen_document"},
      {L"文档", L"menu_screen_document", L"menu_screen_music", L"音乐", "2", L"screen_music"},
      {L"音乐", L"menu_screen_music", L"menu_screen_all", L"全部", "0", L"screen_all"},
      {L"全部", L"menu_screen_all", nullptr, L"全部", "", L"screen_all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.shown));
    model->calls.clear();
    host->Find(L"filterbtn")->SetText(c.shown);
    InMenu(c.pick, names);
    Notify(0, L"click", host->Find(L"filterbtn"));
    // Five entries exist and the active one is hidden; the next check makes sure the right one is
    // missing.
    EXPECT_EQ(shownItems.size(), 4u);
    EXPECT_EQ(std::find(shownItems.begin(), shownItems.end(), c.hidden), shownItems.end());
    EXPECT_EQ(std::wstring(host->Find(L"filterbtn")->GetText().GetData()), c.text);
    EXPECT_EQ(Calls("FiliterFile"), c.filter.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.filter});
    ExpectButtonPictures(L"filterbtn", c.picture);
  }
}

TEST_F(FolderOps, TheViewSwitchShowsTheOtherListAndNamesTheNextView) {
  // An open edit is set up first, because the switch must close it; its row belongs to the list
  // that is about to be hidden.
  Select({1});
  ctl->BeginRename();
  apptest::ClickControl(host->GetHWND(), L"viewmode");
  Rebind();
  EXPECT_EQ(ctl->GetViewMode(), 1);
  EXPECT_EQ(ctl->GetEditedRow(), -1);  // the edit closes
  // The button names the view a click would lead to, not the one shown: it offers the list while
  // the icons are visible, and the icons while the list is.
  EXPECT_EQ(std::wstring(host->Find(L"viewmode")->GetText().GetData()), L"列表");
  ExpectButtonPictures(L"viewmode", L"mode_list");
  EXPECT_TRUE(Icons()->IsVisible());
  EXPECT_FALSE(Detail()->IsVisible());
  apptest::ClickControl(host->GetHWND(), L"viewmode");
  Rebind();
  EXPECT_EQ(ctl->GetViewMode(), 0);
  EXPECT_EQ(std::wstring(host->Find(L"viewmode")->GetText().GetData()), L"图标");
  ExpectButtonPictures(L"viewmode", L"mode_icon");
  EXPECT_TRUE(Detail()->IsVisible());
}

TEST_F(FolderOps, BackAtAViewWithoutModelKeepsTheModel) {
  CListViewController& views = CListViewController::GetInstance();
  // A folder opened and shown, then back: the parent's model returns.
  Select({0});
  ctl->DoOpenFocusedItem();
  // The view is pushed as soon as the folder is opened. Its model comes later, which Show plays
  // below.
  ASSERT_EQ(views.GetViewCount(), 2);
  auto child = std::make_shared<PlaceholderModel>(L"101", L"照片");
  child->items = listtest::MakeItems(3);
  Show(child);
  Notify(0, L"click", host->Find(L"backbtn"));
  EXPECT_EQ(views.GetViewCount(), 1);
  EXPECT_EQ(child->CountOf("DoNavigationGoBack"), 1);
  // The model being left gets the call, with 0 when a parent's model takes over. The controller
  // must then also point at the parent's list, or later operations would work on the list of the
  // closed view.
  EXPECT_EQ(child->Last("DoNavigationGoBack")->args[0], "0");
  EXPECT_EQ(ctl->GetFolderManager(), model);
  EXPECT_EQ(ctl->GetDetailList(), views.GetCurDetailList());
  // A view whose model is empty: the current model is told 1 and stays.
  views.PushView("555", nullptr);
  views.PushView("556", nullptr);
  // The views were pushed behind the controller's back, so it has to look up the current lists
  // again before the back button is used.
  ctl->UpdateListControls();
  model->calls.clear();
  Notify(0, L"click", host->Find(L"backbtn"));
  EXPECT_EQ(Calls("DoNavigationGoBack"), std::vector<std::string>{"1"});
  EXPECT_EQ(ctl->GetFolderManager(), model);
}

// ---- Hot keys.

TEST_F(FolderOps, DeleteByKeyFollowsTheRoleAndTheReason) {
  TestTempDir config;
  // The third tip has an id but no value; the last case below relies on that.
  config.Write("acceleratortips.xml",
               "<acceleratortips><tip id=\"accelerator_systemfolder\" value=\"system\"/>"
               "<tip id=\"accelerator_foldercopy\" value=\"copying\"/><tip id=\"accelerator_syncing\"/>"
               "</acceleratortips>");
  SetConfigDirectoryOverride(config.wpath());
  struct Case {
    const char* what;
    int role;
    std::vector<int> selection, refused;
    int reason, answer;
    std::wstring text;  // of the one box, "" for none
    int kind;
    std::string deleted;  // DoAction's arguments, "" for none
  };
  // Refused rows split the outcome. If all are refused, the box only informs (kind 4); if some
  // are, it asks (kind 8), and a yes deletes the rest: {0, 2, 3} without the refused 0 becomes
  // "2,3|4|". With no tip text for the reason there is no box and nothing is deleted, even if some
  // rows could go. Roles 0 and 3 get no reaction at all.
  const Case cases[] = {
      {"all may go: the question", 1, {2, 3}, {}, 0, 1, L"是否删除选中的 2 项？", 8, "2,3|4|"},
      {"a managing role", 2, {2}, {}, 0, 1, L"是否删除选中文件?", 8, "2|4|"},
      {"an ordinary member", 3, {2}, {}, 0, 1, L"", 0, ""},
      {"no role", 0, {2}, {}, 0, 1, L"", 0, ""},
      {"nothing selected", 1, {}, {}, 0, 1, L"", 0, ""},
      {"system folders only", 1, {0, 1}, {0, 1}, 4, 1, L"system", 4, ""},
      {"refused without a reason", 1, {0}, {0}, 16, 1, L"", 0, ""},
      {"some system folders", 1, {0, 2, 3}, {0}, 4, 1, L"system", 8, "2,3|4|"},
      {"some system folders, cancelled", 1, {0, 2}, {0}, 4, 2, L"system", 8, ""},
      {"some being copied", 2, {1, 2}, {1}, 2, 1, L"copying", 8, "2|4|"},
      {"a reason whose tip is empty", 1, {1, 2}, {1}, 8, 1, L"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    role = c.role;
    // Keyed by the action code; 4 is the one that delete passes to DoAction.
    model->refused[4] = c.refused;
    model->refuseReason = c.reason;
    boxAnswer = c.answer;
    model->calls.clear();
    boxes.clear();
    Select(c.selection);
    // The key counts as handled in every case, also when the role or the reason keeps it from
    // doing anything.
    EXPECT_EQ(plat::SendMessageW(host->GetHWND(), plat::WM_HOTKEY, kHotKeyDelete, 0), 1);
    ASSERT_EQ(boxes.size(), c.text.empty() ? 0u : 1u);
    if (!c.text.empty()) {
      EXPECT_EQ(boxes[0].title, L"删除");
      EXPECT_EQ(boxes[0].text, c.text);
      EXPECT_EQ(boxes[0].kind, c.kind);
    }
    EXPECT_EQ(Calls("DoAction"), c.deleted.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.deleted});
  }
  SetConfigDirectoryOverride(L"");
}

TEST_F(FolderOps, RefreshAndBackspaceKeys) {
  // F5 closes the edit, empties the search text and reloads.
  host->Find(L"searchedit")->SetText(L"abc");
  Select({2});
  ctl->BeginRename();
  plat::SendMessageW(host->GetHWND(), plat::WM_HOTKEY, kHotKeyRefresh, 0);
  EXPECT_EQ(ctl->GetEditedRow(), -1);
  EXPECT_EQ(std::wstring(host->Find(L"searchedit")->GetText().GetData()), L"");
  EXPECT_EQ(Calls("UpdateFileList"), std::vector<std::string>{"1"});
  model->RaiseListChanged();  // the reloaded list arrives

  // Backspace in the search edit: the last character brings the list back.
  CListViewController& views = CListViewController::GetInstance();
  // A second view gives Backspace somewhere to go back to. It has no model, so the controller
  // keeps the current one.
  views.PushView("555", nullptr);
  ctl->UpdateListControls();
  struct Case {
    const wchar_t* text;
    bool focused;
    int reloads, views;
  };
  // While the search edit has the focus the key belongs to the text: with one character left the
  // full list is loaded again, with two nothing happens. Only without the focus does it go back,
  // which takes the views from 2 to 1.
  const Case cases[] = {
      {L"a", true, 1, 2},
      {L"ab", true, 0, 2},
      {L"ab", false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text) + (c.focused ? " focused" : ""));
    model->calls.clear();
    host->Find(L"searchedit")->SetText(c.text);
    if (c.focused) host->Find(L"searchedit")->SetFocus();
    else Detail()->SetFocus();
    plat::SendMessageW(host->GetHWND(), plat::WM_HOTKEY, kHotKeyBack, 0);
    EXPECT_EQ(model->CountOf("UpdateFileList"), c.reloads);
    EXPECT_EQ(views.GetViewCount(), c.views);
  }
  // The root view has a model now: it becomes the current one, flag 0.
  EXPECT_EQ(Calls("DoNavigationGoBack"), std::vector<std::string>{"0"});
  EXPECT_EQ(ctl->GetFolderManager(), model);
  // At the top with an empty model: flag 1.
  views.SetFolderManager(nullptr);
  model->calls.clear();
  plat::SendMessageW(host->GetHWND(), plat::WM_HOTKEY, kHotKeyBack, 0);
  EXPECT_EQ(Calls("DoNavigationGoBack"), std::vector<std::string>{"1"});
}

TEST_F(FolderOps, KeysDoNothingWithoutAVisibleListOrForOtherIds) {
  Select({2});
  // These ids are answered with 1 like the working keys, yet none of them may touch the model. A
  // selection exists, so it isn't a missing one that keeps them idle.
  for (int id : {kHotKeyCopy, kHotKeyCut, kHotKeyPaste, kHotKeySelectAll, kHotKeyEnter, kHotKeyEscape, kHotKeyUp}) {
    EXPECT_EQ(plat::SendMessageW(host->GetHWND(), plat::WM_HOTKEY, id, 0), 1) << id;
  }
  // Adds up the model calls that a working key could cause; a zero covers all of them in one
  // check.
  const auto acted = [this] {
    int n = 0;
    for (const char* name : {"GetActionsList", "DoAction", "UpdateFileList", "DoNavigationGoBack", "DoDownload"})
      n += model->CountOf(name);
    return n;
  };
  EXPECT_EQ(acted(), 0);
  Detail()->SetVisible(false);
  for (int id : {kHotKeyDelete, kHotKeyRefresh, kHotKeyBack})
    EXPECT_EQ(plat::SendMessageW(host->GetHWND(), plat::WM_HOTKEY, id, 0), 1) << id;
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(acted(), 0);
}

// ---- Drag and drop.

class FolderDrag : public FolderOps {
 protected:
  void SetUp() override {
    FolderOps::SetUp();
    CWndManager::GetInstance().SetMainWndForTest(new CMainWndFrame);
    // The record of drag image calls is global, so calls from an earlier test would otherwise be
    // counted here.
    plat::ResetDragHelperCalls();
  }
  plat::POINT ListPoint(int dx, int dy, bool fromRight = false) {
    // Gives screen coordinates measured from the visible list's top left corner, or from its top
    // right one with `fromRight`. A negative dx lies outside: (-30, 40) is thirty pixels left of
    // the list.
    CControlUI* list = ctl->GetViewMode() == 0 ? static_cast<CControlUI*>(Detail()) : Icons();
    const plat::RECT rc = list->GetPos();
    plat::POINT pt{(fromRight ? rc.right : rc.left) + dx, rc.top + dy};
    plat::ClientToScreen(host->GetHWND(), &pt);
    return pt;
  }
};

TEST_F(FolderDrag, RowsWithoutTheDownloadBitAreNotDragged) {
  // Replaces the mask instead of adding to it, which takes away the download bit that dragging
  // needs. The drag must end before a selection is stored or a drag image is made.
  model->itemActions[2] = kOpen;
  ctl->BeginDragSelection({2}, ListPoint(50, 50));
  EXPECT_FALSE(CDragFileListManager::GetInstance().HasDragSelection());
  EXPECT_TRUE(plat::DragHelperCalls().calls.empty());
  EXPECT_EQ(model->CountOf("DoDownload"), 0);
  EXPECT_FALSE(ctl->IsDragging());
}

TEST_F(FolderDrag, RowsDroppedOnAFolderDownloadThereAndBackOnTheListDoNothing) {
  TestTempDir dir;
  const fs::path folder = dir.path() / "target";
  fs::create_directories(folder);
  // Plays the folder window of a file manager. The drop only notes the folder's path in the drag
  // list manager; the download into it is the controller's work. The target is counted by
  // reference and released at the end of the test.
  plat::IDropTarget* target =
      plat::CreateFolderDropTarget(FromFsPath(folder), [](const std::wstring& f, plat::IDataObject*) {
        CDragFileListManager::GetInstance().SetDropPath(f);
      });
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SwitchTo(mode);
    model->calls.clear();
    // Over the list itself while its rows are dragged: kind 2; then Escape.
    DropFolderInfo during;
    bool dragging = false;
    // BeginDragSelection returns only when the scripted drag is over. The state during the drag
    // has to be read by a step of the script, and capturing the locals by reference works for the
    // same reason.
    plat::SetDragScript({plat::DragStep::Run([&] {
                           dragging = ctl->IsDragging();
                           during = ctl->GetDropTargetAt(ListPoint(60, 60));
                         }),
                         plat::DragStep::Escape()});
    ctl->BeginDragSelection({2, 3}, ListPoint(50, 50));
    EXPECT_TRUE(dragging);
    EXPECT_EQ(during.kind, 2);
    EXPECT_EQ(during.text, L"");
    EXPECT_EQ(model->CountOf("DoDownload"), 0);
    EXPECT_FALSE(ctl->IsDragging());
    // Dropped on a file manager's folder: downloaded into it.
    plat::SetDragScript({plat::DragStep::MoveOver(target, 5, 5), plat::DragStep::Release()});
    ctl->BeginDragSelection({2, 3}, ListPoint(50, 50));
    EXPECT_EQ(Calls("DoDownload"), std::vector<std::string>{"2,3|" + folder.string()});
    // The selection that was dragged is still stored after the drop, although the controller no
    // longer counts as dragging.
    EXPECT_EQ(CDragFileListManager::GetInstance().GetDragSelection(), (std::vector<int>{2, 3}));
    EXPECT_FALSE(ctl->IsDragging());
  }
  target->Release();
}

// The drag image is the last selected row's thumbnail of the view shown:
// the small one in the detail view, the large one in the icon view, none
// for a row without one.
TEST_F(FolderDrag, TheDragImageFollowsTheView) {
  // Starts a drag, ends it at once and returns the last drag helper call as text. Comparing these
  // texts tells the images apart. The last row of the vector decides, so {3, 2} uses row 2 and {2,
  // 6} uses the row without a thumbnail.
  auto imageOf = [this](std::vector<int> rows) {
    plat::ResetDragHelperCalls();
    plat::SetDragScript({plat::DragStep::Escape()});
    ctl->BeginDragSelection(rows, ListPoint(50, 50));
    const auto calls = plat::DragHelperCalls().calls;
    return calls.empty() ? std::string() : calls.back();
  };
  const std::string detail = imageOf({3, 2});
  const std::string bare = imageOf({2, 6});
  SwitchTo(1);
  const std::string icon = imageOf({3, 2});
  EXPECT_NE(detail, icon);
  EXPECT_NE(detail, bare);
  EXPECT_NE(icon, bare);
  // rfind with position 0 tests for a prefix: the image was set up from a bitmap.
  EXPECT_EQ(detail.rfind("InitializeFromBitmap", 0), 0u) << detail;
}

TEST_F(FolderDrag, TheDropTargetQuestion) {
  // The path label is brought up to date before the name is read, since that name is the text
  // expected for a point inside the list.
  ctl->RefreshPathLabel();
  const std::wstring name = ctl->GetCurrentFolderName();
  struct Case {
    const char* what;
    int role, search;
    plat::POINT pt;
    int kind;
    std::wstring text;
  };
  // Role and search are judged before the position: an ordinary member gets the explanation even
  // outside the list. The outermost pixels on the left and right don't count as inside.
  const Case cases[] = {
      {"inside", 1, 0, ListPoint(40, 40), 1, name},
      {"on the left border", 1, 0, ListPoint(0, 40), 0, L""},
      {"on the right border", 1, 0, ListPoint(0, 40, true), 0, L""},
      {"outside", 2, 0, ListPoint(-30, 40), 0, L""},
      {"an ordinary member", 3, 0, ListPoint(40, 40), 0, L"普通成员无法上传"},
      {"an ordinary member outside", 3, 0, ListPoint(-30, 40), 0, L"普通成员无法上传"},
      {"search results", 1, 1, ListPoint(40, 40), 0, L"搜索界面无法上传"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    role = c.role;
    model->searchManager = c.search;
    const DropFolderInfo info = ctl->GetDropTargetAt(c.pt);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.text, c.text);
  }
  // Leaving the list clears the move highlight.
  role = 1;
  model->searchManager = 0;
  Select({});
  // Lights a row the way a drag over it does. With nothing selected, IsSelected shows this
  // highlight alone, and a question for a point outside must put it out.
  Detail()->SelectMoveTemp(2);
  ASSERT_TRUE(folderrows::RowAt(Detail(), 2)->IsSelected());
  ctl->GetDropTargetAt(ListPoint(-30, 40));
  EXPECT_FALSE(folderrows::RowAt(Detail(), 2)->IsSelected());
  // Neither list shown.
  Detail()->SetVisible(false);
  EXPECT_EQ(ctl->GetDropTargetAt(ListPoint(40, 40)).kind, 0);
}

TEST_F(FolderDrag, DroppedFilesUploadOnlyIntoAPersonalSpace) {
  const std::vector<std::wstring> paths = {L"/tmp/a.txt", L"/tmp/相册"};
  ctl->OnFilesDropped(&paths);
  EXPECT_EQ(Calls("DoUpload"), std::vector<std::string>{"/tmp/a.txt|/tmp/相册"});
  ctl->OnFilesDropped(nullptr);
  model->rootAttribute = 2;
  ctl->OnFilesDropped(&paths);
  // One call from the first drop. The null list and the drop with root attribute 2 must add none.
  EXPECT_EQ(model->CountOf("DoUpload"), 1);
}

// ---- Opening items.

TEST_F(FolderOps, OpeningFollowsTheActionMask) {
  // The spelling has to match the folder names the controller uses, and the slash at the end is
  // part of the argument the model gets.
  const std::string cache = WideToUtf8(GetTempDirectory(false)) + "/LumoraTemp/DocmentPreview/";
  struct Case {
    const char* what;
    std::vector<int> selection;  // the first is focused
    std::string call, args;
    bool preview;
  };
  // The focused row's mask picks the way: 0x2000 sends the whole selection to the picture preview
  // and logs it as 8192, the document bit goes through the cache folder, and a row with only the
  // download bit is downloaded. The download's arguments depend on the settings, so they aren't
  // compared.
  const Case cases[] = {
      {"a picture previews the selection", {3, 2}, "DoAction", "3,2|8192|", true},
      {"a document goes through the cache", {4}, "DoPreviewOfficeDocment", "4|" + cache, false},
      {"another file downloads", {2, 5}, "DoDownload", "", false},
      {"nothing allowed", {6}, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model->calls.clear();
    previews.clear();
    Select(c.selection);
    ctl->OpenFocusedItem();
    EXPECT_EQ(previews.size(), c.preview ? 1u : 0u);
    if (c.preview) {
      ASSERT_TRUE(previews[0] && previews[0]->requestedItems);
      EXPECT_EQ(*previews[0]->requestedItems, c.selection);
    }
    // Demands exactly one call of the expected kind and none of the other three, so an item opened
    // in two ways at once fails the case.
    for (const char* name : {"DoAction", "DoPreviewOfficeDocment", "DoDownload", "DoOpenFolder"}) {
      if (c.call == name) {
        ASSERT_EQ(model->CountOf(name), 1) << name;
        if (!c.args.empty()) {
          EXPECT_EQ(Calls(name)[0], c.args);
        }
      } else {
        EXPECT_EQ(model->CountOf(name), 0) << name;
      }
    }
  }
  EXPECT_TRUE(fs::is_directory(ToFsPath(Utf8ToWide(cache))));
  EXPECT_EQ(CListViewController::GetInstance().GetViewCount(), 1);
}

// Another user made the document cache first, open to all: the document
// goes to a private folder of ours, never into theirs.
TEST_F(FolderOps, ADocumentNeverGoesIntoAnotherUsersFolder) {
  if (!othertest::CanActAsOtherUser()) GTEST_SKIP() << "acting as another user needs root";
  othertest::SharedTempDir shared;
  TestTempDir cacheRoot;
  // Both places are redirected for this test: the shared temporary folder, where the other user
  // was first, and the cache folder, where our own one is expected.
  ScopedEnv tmpdir("TMPDIR", shared.path().string());
  ScopedEnv cacheEnv("XDG_CACHE_HOME", cacheRoot.path().string());
  const fs::path theirs = shared.path() / "LumoraTemp";
  ASSERT_TRUE(othertest::MakeFoldersAsOtherUser({theirs, theirs / "DocmentPreview"}));
  Select({4});
  ctl->OpenFocusedItem();
  const fs::path ours = cacheRoot.path() / "LumoraTemp" / "DocmentPreview";
  EXPECT_EQ(Calls("DoPreviewOfficeDocment"), std::vector<std::string>{"4|" + ours.string() + "/"});
  // lstat doesn't follow a symbolic link, so the owner and the mode checked below are those of the
  // path itself. Only its owner may have access, mode 0700.
  struct stat st {};
  ASSERT_EQ(::lstat(ours.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(theirs / "DocmentPreview"));
}

TEST_F(FolderOps, AFolderOpensInANewView) {
  CListViewController& views = CListViewController::GetInstance();
  // Kept before the opening, because Detail() returns the new view's list afterwards; the two
  // pointers have to differ.
  CListUIEx* parentList = Detail();
  Select({0});
  ctl->OpenFocusedItem();
  EXPECT_EQ(views.GetViewCount(), 2);
  EXPECT_EQ(views.GetKeys().back(), "101");
  EXPECT_NE(Detail(), parentList);
  EXPECT_EQ(Detail(), views.GetCurDetailList());
  EXPECT_EQ(Calls("DoAction"), std::vector<std::string>{"0|128|"});
  // The new view exists, but its model hasn't arrived, so the controller still counts as loading.
  // Outside search results the model is asked through DoAction and not through DoOpenFolder.
  EXPECT_TRUE(ctl->IsSearching());
  EXPECT_EQ(model->CountOf("DoOpenFolder"), 0);
}

TEST_F(FolderOps, ADocumentPreviewThatFailsSaysSo) {
  Select({4});
  ctl->DoOpenFocusedItem();
  // The model refuses at once: the tip shows for six seconds.
  CControlUI* tips = host->Find(L"tooltips");
  EXPECT_TRUE(tips->IsVisible());
  EXPECT_EQ(std::wstring(tips->GetText().GetData()), L"缓存文件失败");
  // Pins the tip's time at exactly six seconds, and the wait further down shows that its timer
  // doesn't fire again.
  Advance(5999);
  EXPECT_EQ(TimerCount(CJsFolderController::kSearchFailTimer), 0);
  Advance(1);
  EXPECT_EQ(TimerCount(CJsFolderController::kSearchFailTimer), 1);
  Advance(6000);
  EXPECT_EQ(TimerCount(CJsFolderController::kSearchFailTimer), 1);
  // A later result: the waiting text goes, a failure asks a box after the call.
  CControlUI* waiting = host->Find(L"downdocmenttips");
  waiting->SetVisible(true);
  // Zero is success: the waiting text is hidden and no box follows.
  ctl->DocumentPreviewReady(std::make_shared<unsigned long>(0));
  EXPECT_FALSE(waiting->IsVisible());
  waiting->SetVisible(true);
  // Any failure hides the waiting text at once, but the box is deferred: the list of boxes is
  // still empty when the call returns and has one entry after the pump. A box loop inside the call
  // would hold up the caller.
  ctl->DocumentPreviewReady(std::make_shared<unsigned long>(7));
  EXPECT_FALSE(waiting->IsVisible());
  EXPECT_TRUE(boxes.empty());
  plat::testing::Pump();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, L"提示");
  EXPECT_EQ(boxes[0].text, L"缓存文件失败");
  EXPECT_EQ(boxes[0].kind, 2);
  // A missing result has to be tolerated; there is nothing to check beyond getting through the
  // call.
  ctl->DocumentPreviewReady(nullptr);
}

// ---- A user's walk through the host, driven by the kit driver.

// The walks run on the test host and on the browser window.
class FolderWalk : public FolderOps, public ::testing::WithParamInterface<bool> {
 protected:
  bool OnBrowser() const { return GetParam(); }
  // The base class has already opened the test host; for the browser run OpenBrowser closes it
  // again and shows the same model in the other window. From here on text, clock and message boxes
  // are the real ones.
  void SetUp() override {
    FolderOps::SetUp();
    if (OnBrowser()) OpenBrowser();
    // The walk finds controls by name: its screens show real text.
    plat::UsePangoText();
    SetMessageBoxAnswerer({});  // the real boxes, answered by the walk
    plat::UseRealTicks();
    WireBrowserButtons();
    const uint64_t all = 0x4 | 0x10 | 0x40 | 0x1000000;
    // The bits are added, so opening folders and previews keeps working, and row 6, without a mask
    // so far, gets one too.
    for (int i = 0; i < 7; ++i) model->itemActions[i] |= all;
    CManagerHolder::GetInstance().GetSettingManager()->SetDownloadPath(FromFsPath(dir.path() / "downloads"));
  }
  void TearDown() override {
    // The driver stops before the windows it works on are closed. The user manager goes back last,
    // when the browser window that may use the replacement no longer exists.
    StopKitDriver();
    FolderOps::TearDown();
    if (OnBrowser()) CManagerHolder::GetInstance().GetUserInfoManager() = keptUser;
  }
  std::shared_ptr<CUserInfoManager> keptUser;
  // The browser window as the host: its own folder controller, its file
  // page's view stack on "filelisttab", the model shown.
  void OpenBrowser() {
    // Closing the test host also empties the view stack. Init below puts the first view on the
    // browser's own tab, and the count is checked to be 0 before that.
    CloseHost();
    keptUser = CManagerHolder::GetInstance().GetUserInfoManager();
    CManagerHolder::GetInstance().GetUserInfoManager() = std::make_shared<CUserInfoManager>();
    SetCurCorpId(L"");  // no space: the window starts no view of its own
    browser = std::make_unique<CMainWndFrame>(CMainWndFrame::ForTest{});
    ASSERT_TRUE(plat::IsWindow(browser->GetHWND()));
    auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(browser->Find(L"filelisttab"));
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(CListViewController::GetInstance().GetViewCount(), 0);
    CListViewController::GetInstance().Init(tab, "root");
    ctl = browser->FolderController();
    ctl->SetPaintManager(&browser->GetPaintManager());
    Show(model);
    browser->RefreshListPointers();
  }
  // The class the walk finds its window by.
  std::string WalkWindow() const { return OnBrowser() ? "class=MainWndForm " : "class=LumoraFolderHostWnd "; }
  std::string Shots(const std::string& name) const { return OnBrowser() ? "browser-" + name : name; }
  // What the browser window does with its own buttons.
  void WireBrowserButtons() {
    if (OnBrowser()) return;
    // Replaces the handler from OpenHost, so it must still pass everything to the controller
    // first. Whoever opens a new test host has to call this again.
    host->onNotify = [this](TNotifyUI& msg) {
      ctl->OnListNotify(msg);
      if (msg.sType == L"itemdbclick") ctl->OpenFocusedItem();
      if (msg.sType != L"click" || !msg.pSender) return;
      if (msg.pSender->GetName() == L"createfolderbtn") ctl->StartNewFolder();
      else if (msg.pSender->GetName() == L"searchbtn") ctl->StartSearch(2);
    };
  }
  // Runs a script of driver steps and returns whether all passed; `log` receives the driver's log,
  // or the parse error if the script can't be read. The steps move on by timers and messages, so
  // this loop has to keep pumping until the driver reports its end.
  bool Walk(const std::string& text, std::string* log) {
    std::vector<KitDriverStep> steps;
    std::string error;
    if (!ParseKitDriverSteps(text, &steps, &error)) {
      *log = error;
      return false;
    }
    const std::string logFile = (dir.path() / "walk.log").string();
    StartKitDriver(steps, apptest::ScreenPath("x").substr(0, apptest::ScreenPath("x").size() - 6), logFile);
    bool passed = false;
    // Real time: the menus and boxes run loops of their own, where only
    // the clock moves the walk on. Every step ends within its own limit;
    // the deadline only stops a driver that no longer ticks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!KitDriverFinished(&passed) && std::chrono::steady_clock::now() < deadline) {
      // A reload the model was asked for comes next, as a posted answer
      // would: never after a later step of the walk, however slow the machine.
      plat::MSG msg;
      while (plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
        plat::TranslateMessage(&msg);
        plat::DispatchMessageW(&msg);
        // Delivered after each single message and not once per round, so a reload asked for by one
        // step arrives before the next message can carry out another.
        model->DeliverReload();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(logFile);
    log->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return passed;
  }
  void SortFilterSearchRenameMakeDeleteAndDownload(const std::string& shots);
  TestTempDir dir;
};

void FolderWalk::SortFilterSearchRenameMakeDeleteAndDownload(const std::string& shots) {
  const std::string w = WalkWindow();
  std::string log;
  // Steps that start with wait, until or gone tie the walk to the state of the window instead of a
  // fixed delay. The menu and the box must be gone before the next click on the main window. The
  // text passed in keeps the screenshots of the different hosts and backends apart.
  const bool passed = Walk(
      "wait " + w + "\n"
      "shot " + w + shots + "-detail.png\n"
      "click " + w + "list_file_size\n"
      "click " + w + "filterbtn\n"
      "wait class=MenuWnd\n"
      "click class=MenuWnd menu_screen_image\n"
      "gone class=MenuWnd\n"
      // rename the first row
      "click " + w + "itemname\n"
      "click " + w + "renamebtn\n"
      "type " + w + "renameedit 相册\n"
      "click " + w + "confirmrename\n"
      // a new folder
      "click " + w + "createfolderbtn\n"
      "type " + w + "renameedit 新建\n"
      "click " + w + "confirmrename\n"
      // delete the first row, asked first
      "click " + w + "itemname\n"
      "click " + w + "deletebtn\n"
      "wait class=MessageBoxWnd\n"
      "shot class=MessageBoxWnd " + shots + "-delete.png\n"
      "click class=MessageBoxWnd okbtn\n"
      "gone class=MessageBoxWnd\n"
      // download it
      "click " + w + "itemname\n"
      "click " + w + "downloadbtn\n"
      "type " + w + "searchedit 海边\n"
      "click " + w + "searchbtn\n"
      "until " + w + "filemanagerlistui usable\n"  // the search's answer came
      "click " + w + "viewmode\n"
      "until " + w + "filemanagerconlistui usable\n"
      "shot " + w + shots + "-icons.png\n",
      &log);
  EXPECT_TRUE(passed) << log;
  // The model's log has to show each action once and with the right row. Row 0 is a folder, so its
  // new name has no extension. The scripted delete removes nothing, so the download after it finds
  // row 0 again.
  EXPECT_EQ(model->sortType, 2);
  EXPECT_EQ(Calls("FiliterFile"), std::vector<std::string>{"1"});
  EXPECT_EQ(Calls("DoSearchFile").size(), 1u);
  EXPECT_EQ(Calls("DoRename"), std::vector<std::string>{"0|相册"});
  EXPECT_EQ(Calls("DoCreateFolder"), std::vector<std::string>{"新建"});
  EXPECT_EQ(Calls("DoAction"), std::vector<std::string>{"0|4|"});
  EXPECT_EQ(Calls("DoDownload"), std::vector<std::string>{"0|" + (dir.path() / "downloads").string()});
  EXPECT_EQ(ctl->GetViewMode(), 1);
}

TEST_P(FolderWalk, SortFilterSearchRenameMakeDeleteAndDownload) {
  SortFilterSearchRenameMakeDeleteAndDownload(Shots("folder-walk"));
}

TEST_P(FolderWalk, OpensAFolderAndGoesBack) {
  auto child = std::make_shared<ScriptedFolderModel>(L"101", L"照片");
  child->items = listtest::MakeItems(3, L"photo");
  child->SetBreadcrumb({L"全部文件", L"照片"});
  model->SetBreadcrumb({L"全部文件"});
  // With this set the open action returns 1, and the next DeliverReload hands the child over to
  // the controller. The walk sees that by the back button becoming usable.
  model->opens = child;
  const std::string w = WalkWindow();
  std::string log;
  const bool passed = Walk("wait " + w + "\n"
                           "dclick " + w + "itemname\n"
                           "until " + w + "backbtn usable\n"  // the folder opened
                           "shot " + w + Shots("folder-walk-opened.png") + "\n"
                           "click " + w + "backbtn\n"
                           "until " + w + "backbtn unusable\n"
                           "shot " + w + Shots("folder-walk-back.png") + "\n",
                           &log);
  EXPECT_TRUE(passed) << log;
  CListViewController& views = CListViewController::GetInstance();
  EXPECT_EQ(Calls("DoAction"), std::vector<std::string>{"0|128|"});
  // Going back is told to the child, the model being left, and the seven rows of the parent are
  // shown again.
  EXPECT_EQ(child->CountOf("DoNavigationGoBack"), 1);
  EXPECT_EQ(views.GetViewCount(), 1);
  EXPECT_EQ(ctl->GetFolderManager(), model);
  EXPECT_EQ(Detail()->GetItemCount(), 7);
}

// The same walk on a real X server.
TEST_P(FolderWalk, UnderXvfb) {
  // The window from SetUp belongs to the headless backend and must be closed before the backend
  // changes. If no server starts the test is skipped with no window open, which TearDown copes
  // with.
  CloseHost();
  plat::testing::XvfbServer xvfb;
  if (!xvfb.Start(1000, 700)) GTEST_SKIP() << "no Xvfb";
  ASSERT_TRUE(plat::UseX11Backend(xvfb.DisplayName().c_str()));
  if (OnBrowser()) {
    OpenBrowser();
  } else {
    OpenHost();
    // OpenHost has just installed its plain handler again, without the buttons for a new folder
    // and the search that the walk clicks.
    WireBrowserButtons();
    Show(model);
  }
  SortFilterSearchRenameMakeDeleteAndDownload(Shots("folder-walk-x11"));
  // Closed before the switch back, for no window may outlive its backend. The null display shows
  // that the X connection is gone before the next test runs.
  CloseHost();
  plat::UseHeadlessBackend();
  EXPECT_EQ(plat::GetX11Display(), nullptr);
}

// Runs each walk twice, with false on the test host and with true on the browser window; the names
// replace the bare parameter in the test output.
INSTANTIATE_TEST_SUITE_P(Hosts, FolderWalk, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Browser" : "TestHost"; });

}  // namespace
