// The kit's file dialogs, driven through their test script: the common
// dialog's protocol to a hook and a subclassing program, and the answers of
// the dialogs on their own.
#include "platform/kit/file_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "platform/kit/kit_message_box.h"
#include "platform/kit/native_edit.h"
#include "platform/kit/test_kit.h"

using namespace plat;

namespace {

// What a hook sees: the notifications and the dialog's answers at each.
struct HookView {
  std::vector<std::wstring> log;  // "init", "done", "folder:<path>", "sel:<spec>|<listed selection>"
  HWND hookParent = nullptr;
};
// The hook is a plain function pointer and carries no context of its own, so it finds its record
// through this global. A test points it at a HookView on its own stack. While it is null, the hook
// records nothing.
HookView* g_view = nullptr;

// Asks twice: the first call passes no buffer and only learns the size, terminating zero included;
// the second fills a buffer of just that size. A folder "/" needs 2. If the dialog answers zero or
// less, the one zeroed element makes the result an empty string.
std::wstring FdText(HWND dialog, UINT msg) {
  const LRESULT need = SendMessageW(dialog, msg, 0, 0);
  std::vector<wchar_t> buf(static_cast<size_t>(need > 0 ? need : 1), 0);
  SendMessageW(dialog, msg, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  return buf.data();
}

// Walks the selection through list view messages as a hooking program would, without touching the
// driver. With a.txt and b.txt selected the result is "2=a.txt,3=b.txt"; with nothing selected the
// loop does not run and the result is empty.
std::wstring ListedSelection(HWND dialog) {
  HWND list = GetDlgItem(GetDlgItem(dialog, lst2), 1);
  std::wstring out;
  const LRESULT count = SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0);
  // Starting at -1 puts the search before the first row. Each row found becomes the start of the
  // next search, which looks only past it, so no row is reported twice.
  int item = -1;
  for (LRESULT n = 0; n < count; ++n) {
    item = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(item), LVNI_SELECTED));
    wchar_t text[64] = {};
    LVITEMW lv;
    lv.pszText = text;
    lv.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
    out += (out.empty() ? L"" : L",") + std::to_wstring(item) + L"=" + text;
  }
  return out;
}

// GetParent is needed because the hook is handed its own child window, not the dialog. The dialog
// is queried while the notification is still being handled, so each log line holds the state a
// real hook would see at that moment.
UINT_PTR RecordingHook(HWND hook, UINT msg, WPARAM, LPARAM lParam) {
  if (!g_view) return 0;
  HWND dialog = GetParent(hook);
  g_view->hookParent = dialog;
  if (msg == WM_INITDIALOG) g_view->log.push_back(L"init");
  // lParam points to an OFNOTIFYW only for WM_NOTIFY, so other messages must leave before the
  // cast.
  if (msg != WM_NOTIFY) return 0;
  const auto* n = reinterpret_cast<const OFNOTIFYW*>(lParam);
  if (n->hdr.code == CDN_INITDONE) g_view->log.push_back(L"done");
  if (n->hdr.code == CDN_FOLDERCHANGE) g_view->log.push_back(L"folder:" + FdText(dialog, CDM_GETFOLDERPATH));
  // The part before the bar comes from the file-name edit, the part after it from the list. One
  // entry therefore shows that both were up to date when the notification went out.
  if (n->hdr.code == CDN_SELCHANGE)
    g_view->log.push_back(L"sel:" + FdText(dialog, CDM_GETSPEC) + L"|" + ListedSelection(dialog));
  return 0;
}

// Gives each test a folder whose view order is apps (0), Docs (1), a.txt (2), b.txt (3). The row
// numbers in the expected log strings depend on this, so adding a file or folder here shifts them.
class FileDialogTest : public kittest::KitTest {
 protected:
  void SetUp() override {
    kittest::KitTest::SetUp();
    dir.Write("b.txt", "b");
    dir.Write("a.txt", "a");
    dir.Write(".secret", "s");
    dir.Write("Docs/inner.txt", "i");
    dir.Write("apps/x", "x");
    root = Utf8ToWide(dir.path().string());
    // The records are kept outside the fixture, so boxes shown by an earlier test would otherwise
    // be counted in this one.
    ClearMessageBoxRecords();
  }
  void TearDown() override {
    SetFileDialogScript({});
    g_view = nullptr;
    kittest::KitTest::TearDown();
  }
  // Blocks until the dialog has ended, and the script runs inside that call, so scripts may
  // capture a test's locals by reference. Buffer, start folder and flags are overwritten in a
  // structure passed in; other fields, such as the hook, are kept.
  BOOL RunOpen(DWORD flags, FileDialogScript script, OPENFILENAMEW* ofn = nullptr) {
    SetFileDialogScript(std::move(script));
    // Refilled with zeros before its address is taken, so no answer from an earlier run lingers
    // and the pointer stays good for the whole call.
    file.assign(260, 0);
    OPENFILENAMEW local;
    if (!ofn) ofn = &local;
    ofn->lpstrFile = file.data();
    ofn->nMaxFile = static_cast<DWORD>(file.size());
    ofn->lpstrInitialDir = root.c_str();
    ofn->Flags = flags;
    return GetOpenFileNameW(ofn);
  }
  // The result of a multi-select answer: folder, then names.
  std::vector<std::wstring> ResultList() const {
    // Stops at the first empty string, which is the extra zero ending the list. "/t", "a.txt",
    // "b.txt" and that zero give three items; a single path gives one, because the rest of the
    // buffer is still zero.
    std::vector<std::wstring> out;
    const wchar_t* p = file.data();
    while (*p) {
      out.emplace_back(p);
      p += out.back().size() + 1;
    }
    return out;
  }

  TestTempDir dir;
  std::wstring root;
  std::vector<wchar_t> file;
};

}  // namespace

TEST_F(FileDialogTest, HookSeesTheProtocolInOrder) {
  HookView view;
  g_view = &view;
  std::vector<std::wstring> entries;
  OPENFILENAMEW ofn;
  ofn.lpfnHook = &RecordingHook;
  const BOOL ok = RunOpen(OFN_ENABLEHOOK | OFN_ALLOWMULTISELECT | OFN_EXPLORER, [&](FileDialogDriver& d) {
    entries = d.Entries();
    // The driver clicks b.txt and then Ctrl+clicks Docs, so this one call accounts for two "sel:"
    // entries in the expected log.
    ASSERT_TRUE(d.Select({L"b.txt", L"Docs"}));
    d.Type(L"\"typed 1.txt\" \"typed2\"");
    // The plain click on a.txt drops the old selection, and b.txt leaves the edit with it. The two
    // typed names were never selected files, so they stay behind whatever is selected next.
    ASSERT_TRUE(d.Select({L"a.txt", L"b.txt"}));
    // Clearing the selection is a change too: it is notified once, with an empty list part and
    // only the typed names left in the edit.
    ASSERT_TRUE(d.Select({}));
    ASSERT_TRUE(d.Open(L"Docs"));
    d.Up();
    ASSERT_TRUE(d.GoTo(L"/"));
    d.Cancel();
  }, &ofn);
  EXPECT_FALSE(ok);
  // Folders first, hidden names left out.
  EXPECT_EQ(entries, (std::vector<std::wstring>{L"apps", L"Docs", L"a.txt", L"b.txt"}));
  const std::vector<std::wstring> expected = {
      L"init",
      L"done",
      L"folder:" + root,
      L"sel:b.txt|3=b.txt",
      L"sel:b.txt|1=Docs,3=b.txt",  // the Ctrl+click on the folder: folders are not written
      // Typed names stay behind the selected files until the text is edited again.
      L"sel:\"a.txt\" \"typed 1.txt\" \"typed2\"|2=a.txt",
      L"sel:\"a.txt\" \"b.txt\" \"typed 1.txt\" \"typed2\"|2=a.txt,3=b.txt",
      L"sel:\"typed 1.txt\" \"typed2\"|",
      L"folder:" + root + L"/Docs",
      L"folder:" + root,
      L"folder:/",
  };
  // The whole log is compared, so an extra or repeated notification fails the test just as a
  // missing one does.
  EXPECT_EQ(view.log, expected);
}

TEST_F(FileDialogTest, TypedNamesJoinTheSelectedFilesAtTheNextSelectionChange) {
  HookView view;
  g_view = &view;
  OPENFILENAMEW ofn;
  ofn.lpfnHook = &RecordingHook;
  RunOpen(OFN_ENABLEHOOK | OFN_ALLOWMULTISELECT, [&](FileDialogDriver& d) {
    ASSERT_TRUE(d.Select({L"a.txt"}));
    // a.txt is both selected and typed here. The next selection change must write it once, as a
    // selected file, and carry only "new one.txt" along as a typed name.
    d.Type(L"\"a.txt\" \"new one.txt\"");
    EXPECT_EQ(view.log.back(), L"sel:a.txt|2=a.txt");  // typing alone raises nothing
    ASSERT_TRUE(d.Select({L"a.txt", L"b.txt"}));
    // A program's text counts as written: the names not selected stay.
    SendMessageW(d.Dialog(), CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(L"\"a.txt\";\"kept\";"));
    // a.txt was still selected when the program wrote its text, so it counts as a selected file
    // and goes when the click moves to b.txt. Only "kept" was an extra name, which gives "b.txt"
    // "kept".
    ASSERT_TRUE(d.Select({L"b.txt"}));
    // A folder change keeps the text; with nothing selected all of it is written.
    ASSERT_TRUE(d.Open(L"Docs"));
    // The edit still reads "b.txt" "kept" from the folder above. Nothing is selected in Docs at
    // first, so both count as written names and follow inner.txt.
    ASSERT_TRUE(d.Select({L"inner.txt"}));
  }, &ofn);
  // The last four entries are the Ctrl+click on b.txt, the click that leaves b.txt alone, the
  // folder change and the click on inner.txt. Entering Docs adds no selection entry of its own.
  const std::vector<std::wstring> tail(view.log.end() - 4, view.log.end());
  EXPECT_EQ(tail, (std::vector<std::wstring>{L"sel:\"a.txt\" \"b.txt\" \"new one.txt\"|2=a.txt,3=b.txt",
                                             L"sel:\"b.txt\" \"kept\"|3=b.txt", L"folder:" + root + L"/Docs",
                                             L"sel:\"inner.txt\" \"b.txt\" \"kept\"|0=inner.txt"}));
}

TEST_F(FileDialogTest, TextAnswersGiveTheirSizeAndFillOnlyABufferThatFits) {
  RunOpen(0, [&](FileDialogDriver& d) {
    const LRESULT need = SendMessageW(d.Dialog(), CDM_GETFOLDERPATH, 0, 0);
    EXPECT_EQ(need, static_cast<LRESULT>(root.size() + 1));
    // Exactly one character short: the path would fit but its zero would not. The "#" left in
    // place shows that the dialog writes nothing at all instead of cutting the text.
    std::vector<wchar_t> small(root.size(), L'#');
    EXPECT_EQ(SendMessageW(d.Dialog(), CDM_GETFOLDERPATH, small.size(), reinterpret_cast<LPARAM>(small.data())), need);
    EXPECT_EQ(small[0], L'#');
    HWND list = GetDlgItem(GetDlgItem(d.Dialog(), lst2), 1);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
    wchar_t text[4] = {};
    LVITEMW lv;
    lv.pszText = text;
    lv.cchTextMax = 4;
    // Unlike the dialog's text messages, the list view cuts the text: four characters hold "b.t"
    // and a zero, and the answer is the 3 characters copied.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, 3, reinterpret_cast<LPARAM>(&lv)), 3);
    EXPECT_EQ(std::wstring(text), L"b.t");
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, 9, reinterpret_cast<LPARAM>(&lv)), 0);
  });
}

TEST_F(FileDialogTest, OpenAnswersOnItsOwn) {
  // In the rows with result FALSE, OK leaves the dialog open, on a new folder or after a message.
  // The script then returns and the dialog is cancelled, which is where the FALSE comes from.
  struct Case {
    const char* what;
    DWORD flags;
    std::vector<std::wstring> select;
    std::wstring typed;
    BOOL result;
    std::vector<std::wstring> answer;  // a single path, or folder then names
    std::wstring folderAfter;          // empty: the start folder
  };
  const Case cases[] = {
      {"one file", 0, {L"a.txt"}, L"", TRUE, {root + L"/a.txt"}, L""},
      {"several files", OFN_ALLOWMULTISELECT, {L"a.txt", L"b.txt"}, L"", TRUE, {root, L"a.txt", L"b.txt"}, L""},
      {"a typed folder is entered", 0, {}, L"Docs", FALSE, {}, root + L"/Docs"},
      {"a selected folder is entered", 0, {L"apps"}, L"", FALSE, {}, root + L"/apps"},
      {"nothing", 0, {}, L"", FALSE, {}, L""},
      {"a missing file must exist", OFN_FILEMUSTEXIST, {}, L"nope.txt", FALSE, {}, L""},
      {"an absolute path", 0, {}, root + L"/Docs/inner.txt", TRUE, {root + L"/Docs/inner.txt"}, L""},
  };
  for (const auto& c : cases) {
    ClearMessageBoxRecords();
    std::wstring folderAfter;
    const BOOL result = RunOpen(c.flags, [&](FileDialogDriver& d) {
      // Selecting an empty list would itself be a user action that clears the selection, so rows
      // without names skip the call.
      if (!c.select.empty()) {
        ASSERT_TRUE(d.Select(c.select));
      }
      if (!c.typed.empty()) d.Type(c.typed);
      d.Ok();
      // Read inside the script, straight after OK, because the driver belongs to the running
      // dialog and the folder tells an entered folder from a refused name.
      folderAfter = d.Folder();
    });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(folderAfter, c.folderAfter.empty() ? root : c.folderAfter) << c.what;
    if (c.result) {
      EXPECT_EQ(ResultList(), c.answer) << c.what;
    }
    // Only the row with OFN_FILEMUSTEXIST expects a message. The other rows, "nothing" included,
    // must stay silent.
    EXPECT_EQ(MessageBoxRecords().size(), c.flags & OFN_FILEMUSTEXIST ? 1u : 0u) << c.what;
  }
}

TEST_F(FileDialogTest, SaveProposesTheNameAndAsksBeforeReplacing) {
  struct Case {
    const char* what;
    std::wstring typed;
    std::vector<int> answers;
    BOOL result;
    std::wstring path;
  };
  const Case cases[] = {
      {"proposed name", L"", {}, TRUE, root + L"/new.txt"},
      {"replace confirmed", L"a.txt", {IDYES}, TRUE, root + L"/a.txt"},
      {"replace declined", L"a.txt", {IDNO}, FALSE, L""},
      {"missing folder", L"no/such.txt", {}, FALSE, L""},
  };
  for (const auto& c : cases) {
    ClearMessageBoxRecords();
    // Queued before the dialog starts, since the question is asked from within Ok(), while the
    // script is waiting for that call to return.
    for (int a : c.answers) QueueMessageBoxAnswer(a);
    std::wstring proposed, okText;
    SetFileDialogScript([&](FileDialogDriver& d) {
      proposed = d.FileNameText();
      if (!c.typed.empty()) d.Type(c.typed);
      d.Ok();
    });
    std::vector<wchar_t> buf(260, 0);
    const std::wstring name = L"new.txt";
    // The same buffer carries the proposal in and the chosen path out. The zeros it was filled
    // with end the copied name.
    std::copy(name.begin(), name.end(), buf.begin());
    OPENFILENAMEW ofn;
    ofn.lpstrFile = buf.data();
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = root.c_str();
    ofn.Flags = OFN_OVERWRITEPROMPT;
    EXPECT_EQ(GetSaveFileNameW(&ofn), c.result) << c.what;
    EXPECT_EQ(proposed, L"new.txt") << c.what;
    if (c.result) {
      EXPECT_EQ(std::wstring(buf.data()), c.path) << c.what;
    }
    const auto boxes = MessageBoxRecords();
    // A queued answer means one question. Without one, success expects no box ("proposed name")
    // and failure expects one message ("missing folder").
    ASSERT_EQ(boxes.size(), c.answers.empty() ? (c.result ? 0u : 1u) : 1u) << c.what;
    if (!c.answers.empty()) {
      EXPECT_EQ(boxes[0].text, L"a.txt 已存在。\n要替换它吗?") << c.what;
    }
  }
}

TEST_F(FileDialogTest, HeadlessWithoutAScriptAnswersAsCancelled) {
  HookView view;
  g_view = &view;
  OPENFILENAMEW ofn;
  ofn.lpfnHook = &RecordingHook;
  // An empty script leaves nobody to work the dialog. The call must still return, and the hook
  // must still have had its three start notifications.
  EXPECT_FALSE(RunOpen(OFN_ENABLEHOOK, {}, &ofn));
  EXPECT_EQ(view.log, (std::vector<std::wstring>{L"init", L"done", L"folder:" + root}));
  // Structures it cannot use.
  OPENFILENAMEW bad;
  EXPECT_FALSE(GetOpenFileNameW(&bad));  // no buffer
  EXPECT_FALSE(GetOpenFileNameW(nullptr));
}

TEST_F(FileDialogTest, KitMessageBoxAnswersByButtonAndKeys) {
  // Escape answers with Cancel where there is such a button. Otherwise OK alone gives IDOK and
  // Yes/No gives IDNO. Enter follows the default button, so MB_DEFBUTTON2 turns it from IDYES to
  // IDNO.
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int enter;
    int escape;
  };
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, IDNO},
      {MB_OKCANCEL | MB_ICONWARNING, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDYES, IDCANCEL},
  };
  for (const auto& c : cases) {
    DuiLib::CKitMessageBox box(L"删除后将无法恢复，确定要删除吗?", L"提示", c.type);
    EXPECT_EQ(box.Buttons(), c.buttons);
    EXPECT_EQ(box.DefaultButton(), c.enter);
    EXPECT_EQ(box.CancelAnswer(), c.escape);
    for (int key : {VK_RETURN, VK_ESCAPE}) {
      // The key is posted, not sent, so the box's modal loop takes it after this callback has
      // returned, by the path a real key press would follow.
      DuiLib::CKitMessageBox::OnShownForTest() = [&](DuiLib::CKitMessageBox& b) {
        PostMessageW(b.GetHWND(), WM_KEYDOWN, static_cast<WPARAM>(key), 0);
      };
      DuiLib::CKitMessageBox modal(L"text", L"提示", c.type);
      EXPECT_EQ(modal.DoModal(nullptr), key == VK_RETURN ? c.enter : c.escape) << c.type;
    }
  }
  // The callback is shared by all message boxes and holds references to this loop's variables, so
  // it must not outlive the test.
  DuiLib::CKitMessageBox::OnShownForTest() = nullptr;
}

TEST_F(FileDialogTest, ClicksKeysAndDoubleClicksWorkTheDialog) {
  HookView view;
  g_view = &view;
  OPENFILENAMEW ofn;
  ofn.lpfnHook = &RecordingHook;
  std::wstring afterOpen, afterUp;
  const BOOL ok = RunOpen(OFN_ENABLEHOOK | OFN_ALLOWMULTISELECT, [&](FileDialogDriver& d) {
    RECT rc{};
    GetWindowRect(d.Dialog(), &rc);
    // The list's first row starts below the caption, the folder line and the header.
    const auto row = [&](int i) { return POINT{rc.left + 200, rc.top + 122 + 30 * i + 15}; };
    // Takes screen coordinates. The messages are pumped after each click, so the dialog has
    // reacted before the next input or check.
    const auto click = [&](POINT pt) {
      InjectMouseMove(pt.x, pt.y);
      InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
      InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
      plat::testing::Pump();
    };
    // Row 2 is a.txt; its middle lies 122 + 60 + 15 = 197 pixels below the window's top edge. A
    // change to the dialog's layout breaks these numbers.
    click(row(2));
    // Pumped before the click, so that Ctrl already counts as held when the mouse button goes
    // down.
    InjectKey(VK_CONTROL, true);
    plat::testing::Pump();
    click(row(3));
    InjectKey(VK_CONTROL, false);
    plat::testing::Pump();
    // Without Ctrl this click replaces both files by the folder. Folders are not written to the
    // edit, hence the log entry "sel:|1=Docs".
    click(row(1));
    click(row(1));  // the second click of a double-click enters the folder
    afterOpen = d.Folder();
    click(POINT{rc.left + 59, rc.top + 69});  // "上一级"
    afterUp = d.Folder();
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
    plat::testing::Pump();
  }, &ofn);
  EXPECT_FALSE(ok);
  EXPECT_EQ(afterOpen, root + L"/Docs");
  EXPECT_EQ(afterUp, root);
  // Entries 0 to 2 are the start notifications, so the clicks begin at index 3. Stopping here on a
  // short log keeps the indexing below in range.
  ASSERT_GE(view.log.size(), 6u);
  EXPECT_EQ(view.log[3], L"sel:a.txt|2=a.txt");
  EXPECT_EQ(view.log[4], L"sel:\"a.txt\" \"b.txt\"|2=a.txt,3=b.txt");
  EXPECT_EQ(view.log[5], L"sel:|1=Docs");
}

// The dialog worked with keys alone, as its modal loop takes them (the
// kit's Tab first, then the dialog's own keys): Tab goes round the name,
// OK, Cancel, "上一级" and the list (not the caption's close button), and
// Enter presses the button that has the keyboard, or acts in the list;
// Escape cancels wherever the keyboard is.
TEST_F(FileDialogTest, KeysAloneWorkTheDialog) {
  ASSERT_TRUE(DuiLib::RegisterNativeEditClass());
  struct Case {
    const char* name;
    std::vector<int> keys;  // VK_SHIFT + key: the key with Shift held
    BOOL chosen;
    std::wstring file;    // the chosen path, when chosen
    std::wstring folder;  // the folder shown at the end
  };
  // Key codes fit in the low byte, so the Shift mark sits above them: 0x10 << 8 is 0x1000, with
  // Tab it becomes 0x1009, and masking with 0xFF gives back 0x09.
  const int kBack = VK_SHIFT << 8;
  const std::wstring parent = Utf8ToWide(dir.path().parent_path().string());
  const Case cases[] = {
      {"the typed name, Tab to OK, Enter", {'A', VK_OEM_PERIOD, 'T', 'X', 'T', VK_TAB, VK_RETURN}, TRUE,
       root + L"/a.txt", root},
      {"Tab twice to Cancel, Enter", {'A', VK_TAB, VK_TAB, VK_RETURN}, FALSE, L"", root},
      {"Tab three times to 上一级, Enter, Escape", {VK_TAB, VK_TAB, VK_TAB, VK_RETURN, VK_ESCAPE}, FALSE, L"",
       parent},
      {"Shift+Tab into the list, End, Enter", {kBack | VK_TAB, VK_END, VK_RETURN}, TRUE, root + L"/b.txt", root},
      {"round from the name to the name: what is typed goes there", {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB,
       'B', VK_OEM_PERIOD, 'T', 'X', 'T', VK_RETURN}, TRUE, root + L"/b.txt", root},
      {"Escape on OK", {VK_TAB, VK_ESCAPE}, FALSE, L"", root},
      {"Escape in the name", {'A', VK_ESCAPE}, FALSE, L"", root},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring folder;
    const BOOL chosen = RunOpen(0, [&](FileDialogDriver& d) {
      for (int key : c.keys) {
        if (key & kBack) InjectKey(VK_SHIFT, true);
        const int vk = key & 0xFF;
        std::wstring text;
        // Only letters and the full stop carry text. Tab, Enter, Escape and End go in as bare
        // keys, so they cannot leave characters in the edit.
        if (vk >= 'A' && vk <= 'Z') text.assign(1, static_cast<wchar_t>(vk - 'A' + 'a'));
        if (vk == VK_OEM_PERIOD) text = L".";
        InjectKey(vk, true, text);
        InjectKey(vk, false);
        if (key & kBack) InjectKey(VK_SHIFT, false);
      }
      // Taken as the dialog's loop takes them, until it ends.
      MSG msg;
      // The test takes the dialog's messages itself. It stops as soon as the dialog has ended, so
      // keys left in the queue are not handed to a closed dialog, and also when the queue is
      // empty.
      while (d.IsOpen() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The order matters: the kit sees each message first and uses up Tab, then the dialog
        // looks for its own keys, and only what neither took is translated and dispatched as
        // ordinary input.
        if (DuiLib::CPaintManagerUI::TranslateMessage(&msg)) continue;
        if (!IsDialogMessageW(d.Dialog(), &msg)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      }
      folder = d.Folder();
    });
    EXPECT_EQ(chosen, c.chosen);
    if (c.chosen) {
      EXPECT_EQ(std::wstring(file.data()), c.file);
    }
    EXPECT_EQ(folder, c.folder);
  }
}
