/*
 * Tests the command window in layers. The CommandUrls tests call the parsing and path functions
 * directly. The CommandWindow tests first feed OnCopyData by hand, with no thread involved, and
 * then let a child process send to a command window running on its own thread. The batch queue and
 * the drop-folder manager are shared by the whole process, so the fixture clears them around its
 * tests.
 */
#include "app/program/cmd_dlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/app_test_support.h"
#include "app/shared/drag_file_list.h"
#include "app/manager_holder.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/setting_testenv.h"
#include "platform/win/test_child_process.h"
#include "platform/win/xproc.h"

namespace {

using namespace apptest;
using namespace plat;
using plat::testing::Child;

TEST(CommandUrls, ParseUrlSplitsSchemeHostPathAndQuery) {
  UrlParts p;
  // The query falls into a=1, an empty piece, b, a=2 and c=x=y. The empty piece vanishes, the
  // second a wins, and only the first "=" of the last piece splits it.
  ASSERT_TRUE(ParseUrl(L"tessel://shell:8080/batchupload?a=1&&b&a=2&c=x=y", p));
  EXPECT_EQ(p.scheme, L"tessel");
  EXPECT_EQ(p.host, L"shell");
  EXPECT_EQ(p.path, L"batchupload");
  EXPECT_EQ(p.query, (std::map<std::wstring, std::wstring>{{L"a", L"2"}, {L"b", L""}, {L"c", L"x=y"}}));
  // Reuses p on purpose: the query left by the first URL has to be gone after the second.
  ASSERT_TRUE(ParseUrl(L"x://h/p", p));
  EXPECT_EQ(p.path, L"p");
  EXPECT_TRUE(p.query.empty());
  // The first text has no "://", the second no slash after the host.
  EXPECT_FALSE(ParseUrl(L"tessel:/shell/x", p));
  EXPECT_FALSE(ParseUrl(L"tessel://shell", p));
}

TEST(CommandUrls, ParseCommandUrlTable) {
  const struct {
    const wchar_t* url;
    bool ok;
    int host, command;
  } cases[] = {
      {L"tessel://shell/batchupload?paths=%2Fa", true, 0, 5},
      {L"tessel://SHELL/BatchUpload?paths=x", true, 0, 5},  // host and command without regard to case
      {L"TESSEL://shell/batchupload", false, -1, -1},        // the scheme exactly
      {L" tessel://shell/batchupload", false, -1, -1},       // and at the start
      {L"http://shell/batchupload", false, -1, -1},
      {L"tessel://other/batchupload", false, -1, -1},
      {L"tessel://shell", false, -1, -1},
      {L"tessel://shell/nosuch", true, 0, -1},
      {L"tessel://wizard/newAccount", true, 1, 5},
      {L"tessel://shell/checkloginstate?state=1", true, 0, 11},
      {L"tessel://shell/senddroppath?paths=%2Ftmp", true, 0, 6},
      {L"", false, -1, -1},
  };
  for (const auto& c : cases) {
    // Starting at 7 shows that a refused URL really writes -1 and does not just leave the caller's
    // numbers alone.
    int host = 7, command = 7;
    std::map<std::wstring, std::wstring> values;
    EXPECT_EQ(ParseCommandUrl(c.url, host, command, values), c.ok) << WideToUtf8(c.url);
    EXPECT_EQ(host, c.host) << WideToUtf8(c.url);
    EXPECT_EQ(command, c.command) << WideToUtf8(c.url);
  }
}

TEST(CommandUrls, ValuesArePercentDecodedUtf8) {
  const struct {
    const char* encoded;
    const wchar_t* decoded;
  } cases[] = {
      {"a+b", L"a b"},
      {"%E4%B8%AD", L"\x4E2D"},
      {"%e4%b8%ad", L"\x4E2D"},
      {"%2Fhome%2Fu%7C%2Ftmp", L"/home/u|/tmp"},
      {"100%", L"100%"},       // a "%" without two digits stays
      {"%4", L"%4"},
      {"%zz%41", L"%zzA"},
      {"%%41", L"%A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToWide(PercentDecode(c.encoded)), c.decoded) << c.encoded;
    int host, command;
    std::map<std::wstring, std::wstring> values;
    // The same text goes through a whole URL as well, which shows that the value is decoded
    // exactly once on that way.
    ASSERT_TRUE(ParseCommandUrl(L"tessel://shell/batchupload?paths=" + Utf8ToWide(c.encoded), host, command, values));
    EXPECT_EQ(values[L"paths"], c.decoded) << c.encoded;
  }
}

TEST(CommandUrls, OnlySafeExistingPathsAreUploaded) {
  TestTempDir dir;
  const auto good = dir.Write("photo.jpg", "x");
  const auto other = dir.Write("中文 文件.txt", "y");
  const auto hidden = dir.Write(".secret", "z");
  // The file's own name is not hidden but its folder is, so this covers the check of the parts
  // before the last.
  const auto inHidden = dir.Write(".cache/file", "z");
  std::filesystem::create_directories(dir.path() / "folder");
  const auto folder = dir.path() / "folder";
  // WINDIR names a folder that exists and has no hidden part, so only the WINDIR rule can refuse
  // it. The list holds it with and without a trailing slash.
  ScopedEnv windir("WINDIR", folder.string());
  // The entry with "/../" leads back to the existing photo.jpg, so it is refused for its ".." part
  // and not for being absent.
  const std::vector<std::wstring> in = {
      FromFsPath(good),
      FromFsPath(other),
      L"relative/photo.jpg",
      FromFsPath(dir.path() / "missing.jpg"),
      FromFsPath(hidden),
      FromFsPath(inHidden),
      dir.wpath() + L"/../" + dir.path().filename().wstring() + L"/photo.jpg",
      dir.wpath() + L"/100%.jpg",
      dir.wpath() + L"/a\x0001b",
      FromFsPath(folder),
      FromFsPath(folder) + L"/",
  };
  // The accepted paths keep the order in which they came.
  EXPECT_EQ(AcceptedUploadPaths(in), (std::vector<std::wstring>{FromFsPath(good), FromFsPath(other)}));
}

// A command window with its thread, and a window standing in for the main
// dialog that notes the batch messages.
class CommandWindow : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    mainDialog.Watch({kMsgBatchUpload});
    dialogHwnd = CreateWindowExW(0, mainDialog.Name(), L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // Called for its side effect: batches left by an earlier test are thrown away.
    TakeBatchUploads();
    CDragFileListManager::GetInstance().Clear();
  }
  void TearDown() override {
    DestroyWindow(dialogHwnd);
    TakeBatchUploads();
    CManagerHolder::GetInstance().GetUserInfoManager().reset();
    ShellTest::TearDown();
  }
  // The byte count is separate from the text so that a case can cut off the terminator or split a
  // unit. The handler is called directly, on the test's own thread.
  LRESULT Send(const std::u16string& text, DWORD bytes) {
    COPYDATASTRUCT cds;
    cds.cbData = bytes;
    cds.lpData = const_cast<char16_t*>(text.data());
    return cmd.OnCopyData(&cds);
  }
  LRESULT Send(const std::u16string& text) {
    // The extra unit is the terminating 0, which a std::u16string always keeps behind its last
    // character.
    return Send(text, static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  }

  // Takes messages until the batch message arrived (it comes from the command thread).
  bool PumpUntilMessage() {
    // The deadline turns a message that never comes into a failed test instead of a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      Pump();
      if (!mainDialog.Take().empty()) return true;
      WaitMessageTimeout(10);
    }
    return false;
  }

  TestTempDir m_dir;
  LogClass mainDialog{L"CmdMainDialog"};
  HWND dialogHwnd = nullptr;
  // Has no main dialog, so its uploads end at the IsWindow check in UploadPaths.
  CCmdDlg cmd{nullptr};
};

TEST_F(CommandWindow, HostilePayloadsAndResults) {
  TestTempDir dir;
  const auto file = dir.Write("a.txt", "x");
  // The file exists and its path is acceptable, so the 0 expected for this upload further down
  // comes from the lack of a main dialog, not from the path filter.
  const std::u16string upload = u"tessel://shell/batchupload?paths=" + std::u16string(file.u16string());
  const std::u16string unterminated = u"tessel://shell/version";
  const struct {
    const char* what;
    std::u16string text;
    DWORD bytes;  // 0: the whole text with its terminator
    LRESULT result;
  } cases[] = {
      {"unknown command", u"tessel://shell/version", 0, 0},
      {"wizard", u"tessel://wizard/login", 0, 0},
      {"other scheme", u"https://shell/batchupload", 0, -1},
      {"unknown host", u"tessel://nosuch/version", 0, -1},
      {"not a url", u"\xFFFF\xD800garbage", 0, -1},
      {"unterminated", unterminated, static_cast<DWORD>(unterminated.size() * 2), -1},
      {"odd byte count", u"tessel://shell/version", 3, -1},
      {"empty", u"", 0, -1},
      {"no paths", u"tessel://shell/batchupload", 0, 0},
      {"signed out", u"tessel://shell/checkloginstate?state=0", 0, kCmdNotSignedIn},
  };
  for (const auto& c : cases) {
    // With 3 bytes the handler sees a single unit, "t", and no 0. The unterminated case passes 2
    // bytes for each character and leaves the 0 outside the count.
    const DWORD bytes = c.bytes ? c.bytes : static_cast<DWORD>((c.text.size() + 1) * sizeof(char16_t));
    EXPECT_EQ(Send(c.text, bytes), c.result) << c.what;
  }
  // A null structure answers 0, while a structure without usable text answers -1.
  EXPECT_EQ(cmd.OnCopyData(nullptr), 0);
  COPYDATASTRUCT none;
  none.cbData = 100;
  EXPECT_EQ(cmd.OnCopyData(&none), -1);
  // Longer than any command.
  std::u16string huge = u"tessel://shell/batchupload?paths=" + std::u16string(kMaxCommandUnits, u'a');
  // The prefix has 33 units, so with the terminator this makes 262178 against a limit of 262144,
  // and the length check refuses it before any conversion.
  EXPECT_EQ(Send(huge), -1);
  // A sender's buffer at an odd address.
  const std::u16string check = u"tessel://shell/checkloginstate";
  // One spare byte in front moves the text to an odd address, where reading it directly as
  // char16_t would be undefined behaviour.
  std::vector<char> odd(1 + (check.size() + 1) * sizeof(char16_t));
  std::memcpy(odd.data() + 1, check.c_str(), odd.size() - 1);
  COPYDATASTRUCT unaligned;
  unaligned.cbData = static_cast<DWORD>(odd.size() - 1);
  unaligned.lpData = odd.data() + 1;
  EXPECT_EQ(cmd.OnCopyData(&unaligned), kCmdNotSignedIn);
  // Without a main dialog an upload goes nowhere, and nothing is queued.
  EXPECT_EQ(Send(upload), 0);
  EXPECT_TRUE(TakeBatchUploads().empty());
}

TEST_F(CommandWindow, DropFoldersAreHandedOnAsTheyCame) {
  // Each folder in turn: the last one is kept, and the placeholder copy
  // there is removed.
  TestTempDir dir;
  const std::string name = "{E7E487E8-833C-465c-8979-D8B0EDB55DDF}.orvane";
  const auto copy = dir.Write("b/" + name, "");
  std::filesystem::create_directories(dir.path() / "a");
  // "%7C%7C" decodes to two bars with nothing between them, so this also shows that the empty
  // piece is skipped and not set as a drop folder.
  std::string url = "tessel://shell/senddroppath?paths=" + UrlEncode((dir.path() / "a").string()) + "%7C%7C" +
                    UrlEncode((dir.path() / "b").string());
  // Widening char by char is right only for ASCII, which holds because the paths are
  // percent-encoded.
  EXPECT_EQ(Send(std::u16string(url.begin(), url.end())), 0);
  EXPECT_EQ(CDragFileListManager::GetInstance().GetDropPath(), FromFsPath(dir.path() / "b"));
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// The file manager's side: another process finds the window by its
// property and sends within 2000 ms.
TEST_F(CommandWindow, AnotherProcessReachesTheRunningCommandWindow) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.path().string());
  ::chmod(m_dir.path().c_str(), 0700);
  ASSERT_TRUE(PublishWindows());
  CCmdDlg running(dialogHwnd);
  ASSERT_TRUE(running.Start());
  TestTempDir files;
  const auto a = files.Write("报告 1.txt", "one");
  const auto b = files.Write("b+c.txt", "two");
  // Four paths: two real files, "/etc/../shadow" refused for its ".." part, and "/not/there",
  // which does not exist. That leaves 2. The "+" in the second file name has to travel encoded,
  // since a bare one would decode to a blank.
  const std::string url = "tessel://shell/batchupload?paths=" + UrlEncode(a.string()) + "%7C" + UrlEncode(b.string()) +
                          "%7C%2Fetc%2F..%2Fshadow%7C%2Fnot%2Fthere";
  {
    // The answer: how many of the four paths were taken.
    Child sender({XPROC_CHILD, "command", url});
    EXPECT_EQ(sender.ReadLine(), "result 2");
  }
  // The command thread answered at once and handed the paths over.
  EXPECT_TRUE(PumpUntilMessage());
  const auto batches = TakeBatchUploads();
  // One command makes one batch, however many paths it carries.
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], (std::vector<std::wstring>{FromFsPath(a), FromFsPath(b)}));
  {
    Child sender({XPROC_CHILD, "command", "tessel://shell/checkloginstate?state=1"});
    // The cast settles which to_string overload is used, whatever integer type LRESULT is.
    EXPECT_EQ(sender.ReadLine(), "result " + std::to_string(static_cast<long long>(kCmdNotSignedIn)));
  }
  {
    Child sender({XPROC_CHILD, "command", "tessel://nohost/x"});
    EXPECT_EQ(sender.ReadLine(), "result -1");
  }
  running.Stop();
  {
    Child sender({XPROC_CHILD, "command", "tessel://shell/version"});
    // Once the window is stopped the child reports "none", which differs from a result code of 0
    // or -1.
    EXPECT_EQ(sender.ReadLine(), "none");
  }
  UnpublishWindows();
}

}  // namespace
