// The upload picker over the kit's open dialog, driven as a user would:
// folders, selections, typed names, OK and Cancel.
#include "app/shared/upload_file_picker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/app_test_support.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "platform/kit/kit_message_box.h"
#include "platform/win/test_xserver.h"

// Xlib's macros come after the test framework's names.
#include <X11/keysym.h>

using namespace plat;

namespace {

// Runs the picker against a scripted file dialog and checks what comes back. A test hands its
// steps to a script that is only stored, and played once the picker opens its dialog. Meanwhile
// the fixture notes the file-name text and whether the dialog is still open, and the test compares
// these with the returned paths and the recorded message boxes. Other tests cover the root folder,
// the placement over an owner, and real mouse and keyboard input on an X server.
const std::wstring kRestricted = L"受到系统限制，无法上传该文件或文件夹。";
const std::wstring kChoose = L"请选择需要上传的文件或文件夹。";

struct PickStep {
  enum Kind { GoTo, Select, Type, Ok, Cancel, Open } kind;
  std::vector<std::wstring> args;
};

PickStep Go(std::wstring folder) { return {PickStep::GoTo, {std::move(folder)}}; }
PickStep Sel(std::vector<std::wstring> names) { return {PickStep::Select, std::move(names)}; }
PickStep Typed(std::wstring text) { return {PickStep::Type, {std::move(text)}}; }
PickStep Press() { return {PickStep::Ok, {}}; }

class UploadFilePicker : public apptest::ShellTest {
 protected:
  void SetUp() override {
    apptest::ShellTest::SetUp();
    // The nested names create the folders as well. rep beside rep.txt is the pair for the stem
    // case; the dot and percent names are ones the picker must refuse.
    for (const char* f : {"a.txt", "b.txt", ".dot.txt", "rep.txt", "d1/in.txt", "d2/in.txt", "50%/in.txt",
                          "rep/in.txt", ".hid/in.txt"})
      dir.Write(f, "x");
    root = Utf8ToWide(dir.path().string());
    ClearMessageBoxRecords();
    // Copied into a string because the pointer from getenv may not survive the unsetenv below. An
    // empty optional records that the variable was not set, so TearDown can tell that from an
    // empty value.
    if (const char* w = std::getenv("WINDIR")) oldWindir = w;
    unsetenv("WINDIR");
  }
  void TearDown() override {
    // The stored script captures this fixture, so it must be gone before the fixture is.
    SetFileDialogScript({});
    if (oldWindir) setenv("WINDIR", oldWindir->c_str(), 1);
    else unsetenv("WINDIR");
    apptest::ShellTest::TearDown();
  }
  std::wstring P(const std::wstring& name) const { return root + L"/" + name; }

  // Runs the steps (names relative to the temporary folder, which the
  // dialog shows first); then Cancel when the dialog is still open.
  void Script(const std::vector<PickStep>& steps, std::function<void(FileDialogDriver&)> after = {}) {
    // Steps and follow-up are captured by value: some callers pass temporaries that are gone by
    // the time the dialog opens.
    SetFileDialogScript([this, steps, after](FileDialogDriver& d) {
      d.GoTo(root);
      for (const auto& s : steps) {
        switch (s.kind) {
          case PickStep::GoTo: EXPECT_TRUE(d.GoTo(s.args[0])); break;
          case PickStep::Select: EXPECT_TRUE(d.Select(s.args)); break;
          case PickStep::Type: d.Type(s.args[0]); break;
          case PickStep::Ok: d.Ok(); break;
          case PickStep::Cancel: d.Cancel(); break;
          case PickStep::Open: EXPECT_TRUE(d.Open(s.args[0])); break;
        }
        // Leaves the step loop, not just the switch. Reading the edit only while the dialog is
        // open means echo keeps the text from before the OK or Cancel that closed it.
        if (!d.IsOpen()) break;
        echo = d.FileNameText();
      }
      stayedOpen = d.IsOpen();
      if (after) after(d);
    });
  }
  std::vector<std::wstring> Texts() const {
    std::vector<std::wstring> out;
    for (const auto& r : MessageBoxRecords()) out.push_back(r.caption + L":" + r.text);
    return out;
  }

  TestTempDir dir;
  std::wstring root;
  std::wstring echo;
  bool stayedOpen = false;
  std::optional<std::string> oldWindir;
};

}  // namespace

TEST_F(UploadFilePicker, PicksFoldersAndNamedFilesOfOneFolder) {
  struct Case {
    const char* what;
    std::vector<PickStep> steps;
    std::vector<std::wstring> picked;  // empty: cancelled, nothing picked
    std::wstring echo;                 // the file-name edit after the last step
    std::vector<std::wstring> boxes;
    const char* windir = nullptr;
  };
  // In the first case d2 and d1 are selected in that order yet come out as d1, d2, since folders
  // follow the view; the names typed earlier survive the selection and come after the folders. In
  // the third case nothing is selected after typing, so echo is still the raw text with a space,
  // not the picker's own form with semicolons.
  const Case cases[] = {
      {"folders in view order, then the quoted names",
       {Sel({L"d1"}), Typed(L"\"a.txt\" \"b.txt\""), Sel({L"d2", L"d1"}), Press()},
       {P(L"d1"), P(L"d2"), P(L"a.txt"), P(L"b.txt")},
       L"\"d1\";\"d2\";\"a.txt\";\"b.txt\";",
       {}},
      {"selected files come through the edit",
       {Sel({L"a.txt", L"d1", L"b.txt"}), Press()},
       {P(L"d1"), P(L"a.txt"), P(L"b.txt")},
       L"\"d1\";\"a.txt\";\"b.txt\";",
       {}},
      {"names typed after a selection count at OK",
       {Sel({L"d1"}), Typed(L"\"a.txt\" \"b.txt\""), Press()},
       {P(L"d1"), P(L"a.txt"), P(L"b.txt")},
       L"\"a.txt\" \"b.txt\"",
       {}},
      {"a name typed alone counts at OK", {Typed(L"b.txt"), Press()}, {P(L"b.txt")}, L"b.txt", {}},
      {"a typed name that is not there: the message, and the dialog stays",
       {Typed(L"gone.txt"), Press()},
       {},
       L"gone.txt",
       {L"提示:" + kChoose}},
      {"a folder change empties the pick and the edit",
       {Sel({L"d1", L"a.txt"}), Go(P(L"d1")), Press()},
       {},
       L"",
       {L"提示:" + kChoose}},
      {"restricted items alone: the message, and the dialog stays",
       {Sel({L"50%"}), Press()},
       {},
       L"",
       {L"提示:" + kRestricted}},
      {"hidden and \"%\" names are never picked",
       {Typed(L"\".dot.txt\" \"50%\" \".hid\""), Sel({L"50%"}), Press(), Typed(L"\".dot.txt\" \"..\""),
        Sel({L"a.txt"}), Press()},
       {P(L"a.txt")},
       L"\"a.txt\";",
       {L"提示:" + kRestricted}},
      {"missing names are never picked",
       {Typed(L"\"gone.txt\""), Sel({L"b.txt"}), Press()},
       {P(L"b.txt")},
       L"\"b.txt\";",
       {}},
      {"a named file stands for its stem",
       {Sel({L"rep"}), Typed(L"\"rep.txt\""), Sel({L"rep"}), Press()},
       {P(L"rep.txt")},
       L"\"rep.txt\";",
       {}},
      {"empty OK", {Press()}, {}, L"", {L"提示:" + kChoose}},
      {"the WINDIR folder is never picked", {Sel({L"d2"}), Press()}, {}, L"", {L"提示:" + kRestricted}, "d2"},
      {"Cancel", {Sel({L"d1"}), {PickStep::Cancel, {}}}, {}, L"\"d1\";", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearMessageBoxRecords();
    // The variable is process-wide, so each case sets or clears it. Only the d2 case sets it, to
    // the full path of that folder.
    if (c.windir) setenv("WINDIR", WideToUtf8(P(Utf8ToWide(c.windir))).c_str(), 1);
    else unsetenv("WINDIR");
    echo.clear();
    Script(c.steps);
    const auto picked = RunUploadPicker(nullptr);
    std::vector<std::wstring> got;
    if (picked)
      for (const auto& p : *picked) got.push_back(*p);
    EXPECT_EQ(got, c.picked);
    EXPECT_EQ(echo, c.echo);
    EXPECT_EQ(Texts(), c.boxes);
    // A refused OK leaves the dialog open (the script then cancels it).
    EXPECT_EQ(stayedOpen, !c.boxes.empty() && c.picked.empty());
  }
}

TEST_F(UploadFilePicker, AtTheRootTheFolderStaysTheRoot) {
  // Script goes to the temporary folder first, so this step really changes the folder. Joining the
  // root with the name must give /tmp, not //tmp.
  Script({Go(L"/"), Sel({L"tmp"}), Press()});
  CUploadFilePicker picker(nullptr, L"打开", L"上传到Lumora", false);
  picker.SetFolderMode();
  EXPECT_EQ(picker.DoModal(L"", 0x880B25), TRUE);
  EXPECT_EQ(picker.GetSelectedPaths(), (std::list<std::wstring>{L"/tmp"}));
  EXPECT_EQ(echo, L"\"tmp\";");
  EXPECT_TRUE(MessageBoxRecords().empty());
}

namespace {

HWND MakeOwner(int x, int y, int w, int h) {
  // The static initialiser runs once per process, as a second registration of the same class name
  // would fail.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"PickerOwnerTest";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, L"PickerOwnerTest", L"owner", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                         nullptr, nullptr);
}

}  // namespace

TEST_F(UploadFilePicker, ShowsItsTitleAndOkTextCentredOverTheOwner) {
  HWND owner = MakeOwner(100, 80, 900, 600);
  ASSERT_TRUE(owner);
  std::wstring title, okText;
  RECT rc{};
  // Starts as true so that the later EXPECT_FALSE also proves the script ran and read the state
  // while the dialog was up.
  bool ownerEnabled = true;
  Script({Sel({L"d1", L"a.txt"}), Typed(L"\"a.txt\" \"b.txt\"")}, [&](FileDialogDriver& d) {
    title = GetWindowTextString(d.Dialog());
    okText = d.OkText();
    GetWindowRect(d.Dialog(), &rc);
    ownerEnabled = IsWindowEnabled(owner);
    EXPECT_TRUE(apptest::SaveScreen(d.Dialog(), "upload_picker"));
  });
  // The steps end without an OK, so the dialog is cancelled and the result is null although names
  // were chosen.
  EXPECT_EQ(RunUploadPicker(owner), nullptr);
  EXPECT_EQ(title, L"请选择文件/文件夹");
  EXPECT_EQ(okText, L"上传到Lumora");
  EXPECT_EQ(rc.left, 100 + (900 - (rc.right - rc.left)) / 2);
  EXPECT_EQ(rc.top, 80 + (600 - (rc.bottom - rc.top)) / 2);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(owner));

  DuiLib::CKitMessageBox box(kRestricted, L"提示", MB_OK);
  ASSERT_TRUE(box.Open(owner));
  EXPECT_TRUE(apptest::SaveScreen(box.GetHWND(), "upload_picker_box"));
  DestroyWindow(owner);
}

// On a real X server the picker is a window a user works in, and its
// messages come as kit boxes the user answers.
TEST_F(UploadFilePicker, UnderXvfbTheMessageIsAKitBoxAndThePickGoesThrough) {
  plat::testing::XvfbServer xvfb;
  if (!xvfb.Start(1024, 768)) GTEST_SKIP() << "no Xvfb";
  UseRealTicks();
  ASSERT_TRUE(UseX11Backend(xvfb.DisplayName().c_str()));
  {
    std::wstring boxText;
    // Nobody is there to answer the box, so this hook reads its text and presses OK itself. It
    // captures boxText by reference and has to be cleared before that variable goes out of scope.
    DuiLib::CKitMessageBox::OnShownForTest() = [&](DuiLib::CKitMessageBox& box) {
      boxText = box.GetPaintManager().FindControl(L"mb_text")->GetText().str();
      EXPECT_TRUE(apptest::SaveScreen(box.GetHWND(), "upload_picker_box_x11"));
      box.Press(IDOK);
    };
    bool boxAnswered = false;
    SetFileDialogScript([&](FileDialogDriver& d) {
      ASSERT_TRUE(d.GoTo(root));
      d.Ok();  // nothing chosen: the box, and the dialog stays
      boxAnswered = !boxText.empty() && d.IsOpen();
      ASSERT_TRUE(d.Select({L"d1", L"a.txt"}));
      // The user clicks into the file-name edit and types one more name
      // behind the picker's text.
      RECT rc{};
      GetWindowRect(d.Dialog(), &rc);
      plat::testing::XTestInput input(xvfb.DisplayName());
      ASSERT_TRUE(input.Ok());
      SetForegroundWindow(d.Dialog());
      plat::SyncBackend();
      // The click position is an offset from the dialog's left and bottom edges, so a changed
      // dialog layout can make it miss the edit.
      input.Click(rc.left + 400, rc.bottom - 81);
      input.TapKey(XK_End);
      for (unsigned long key : {XK_space, XK_quotedbl, XK_b, XK_period, XK_t, XK_x, XK_t, XK_quotedbl})
        key == XK_quotedbl ? input.TapKey(XK_apostrophe, {XK_Shift_L}) : input.TapKey(key);
      // The keys travel through the X server, so the text arrives only as events are pumped.
      EXPECT_TRUE(plat::PumpUntil([&] { return d.FileNameText() == L"\"d1\";\"a.txt\"; \"b.txt\""; }, 10000))
          << WideToUtf8(d.FileNameText());
      // Adding d2 makes the picker take up a new selection; the b.txt typed by hand must survive
      // that and end up last.
      ASSERT_TRUE(d.Select({L"d1", L"a.txt", L"d2"}));
      EXPECT_TRUE(apptest::SaveScreen(d.Dialog(), "upload_picker_x11"));
      d.Ok();
    });
    const auto picked = RunUploadPicker(nullptr);
    DuiLib::CKitMessageBox::OnShownForTest() = nullptr;
    EXPECT_TRUE(boxAnswered);
    EXPECT_EQ(boxText, kChoose);
    ASSERT_TRUE(picked);
    std::vector<std::wstring> got;
    for (const auto& p : *picked) got.push_back(*p);
    EXPECT_EQ(got, (std::vector<std::wstring>{P(L"d1"), P(L"d2"), P(L"a.txt"), P(L"b.txt")}));
  }
  plat::testing::Pump();
  UseHeadlessBackend();
}
