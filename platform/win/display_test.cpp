/*
 * Tests the display model and its effect on windows, then message boxes and the clipboard, through
 * the calls an application would use. The display tests build a DisplayModel, install it with
 * SetDisplayModel and read the result back through metrics, monitor queries and window lookups.
 * Steps within a test build on each other: a model is changed and installed again, an answer is
 * queued just before the box that takes it, and the clipboard is opened before it is filled or
 * read.
 */
#include <gtest/gtest.h>

#include "platform/win/test_support.h"

using namespace plat;
using plat::testing::LogClass;
using plat::testing::Pump;
using plat::testing::WindowTest;

namespace {
RECT R(int l, int t, int r, int b) { return RECT{l, t, r, b}; }
bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }
}  // namespace

TEST_F(WindowTest, DisplayModelMonitorsAndWorkArea) {
  DisplayModel m;
  MonitorModel left;
  left.monitor = R(0, 0, 1920, 1080);
  left.work = R(0, 0, 1920, 1040);
  left.primary = true;
  MonitorModel right;
  // Shorter than the left monitor, so the rows from 1024 to 1079 beneath it belong to no monitor;
  // the "below right" cases use that gap.
  right.monitor = R(1920, 0, 3200, 1024);
  right.work = R(1920, 30, 3200, 1024);
  right.device = L"\\\\.\\DISPLAY2";
  m.monitors = {left, right};
  SetDisplayModel(m);

  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_TRUE(Same(work, left.work));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);

  struct Case {
    const char* name;
    POINT pt;
    DWORD flags;
    int monitor;  // 0 left, 1 right, -1 none
  };
  // The three cases at (3000, 1050) differ only in their flag. The point is 27 rows from the right
  // monitor's last row and 1081 columns from the left one's last column, so nearest gives the
  // right monitor although the left is primary.
  const Case cases[] = {
      {"inside left", {10, 10}, MONITOR_DEFAULTTONULL, 0},
      {"inside right", {2000, 500}, MONITOR_DEFAULTTONULL, 1},
      {"below right, nearest", {3000, 1050}, MONITOR_DEFAULTTONEAREST, 1},
      {"below right, primary", {3000, 1050}, MONITOR_DEFAULTTOPRIMARY, 0},
      {"below right, none", {3000, 1050}, MONITOR_DEFAULTTONULL, -1},
  };
  for (const Case& c : cases) {
    HMONITOR mon = MonitorFromPoint(c.pt, c.flags);
    if (c.monitor < 0) {
      EXPECT_EQ(mon, nullptr) << c.name;
      continue;
    }
    MONITORINFOEXW info;
    ASSERT_TRUE(GetMonitorInfoW(mon, &info)) << c.name;
    EXPECT_TRUE(Same(info.rcWork, c.monitor == 0 ? left.work : right.work)) << c.name;
    EXPECT_EQ(info.dwFlags, c.monitor == 0 ? MONITORINFOF_PRIMARY : 0u) << c.name;
    EXPECT_EQ(std::wstring(info.szDevice), c.monitor == 0 ? left.device : right.device) << c.name;
  }
  LogClass cls(L"MonTest");
  // Spans x from 1900 to 2200: 20 columns on the left monitor and 280 on the right, or areas of
  // 2000 and 28000.
  HWND w = CreateWindowExW(0, cls.Name(), nullptr, WS_POPUP, 1900, 100, 300, 100, nullptr, nullptr, nullptr, nullptr);
  MONITORINFO info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &info));
  EXPECT_TRUE(Same(info.rcMonitor, right.monitor));  // most of it lies on the right
  // Maximising fills the work area of the window's monitor.
  ShowWindow(w, SW_MAXIMIZE);
  RECT wr;
  GetWindowRect(w, &wr);
  EXPECT_TRUE(Same(wr, right.work));
  EXPECT_TRUE(IsZoomed(w));
  ShowWindow(w, SW_RESTORE);
  GetWindowRect(w, &wr);
  // The rectangle from creation must survive maximising: 1900 + 300 and 100 + 100 give the far
  // corner.
  EXPECT_TRUE(Same(wr, R(1900, 100, 2200, 200)));
  DestroyWindow(w);
}

TEST_F(WindowTest, TaskbarWindowsFollowTheModel) {
  // The default model has a bottom taskbar with its notification area.
  HWND bar = FindWindowW(L"Shell_TrayWnd", nullptr);
  ASSERT_TRUE(bar);
  HWND notify = FindWindowExW(bar, nullptr, L"TrayNotifyWnd", nullptr);
  ASSERT_TRUE(notify);
  RECT r;
  GetWindowRect(notify, &r);
  // The window stores its rectangle relative to the taskbar, as {1720, 0, 1920, 40}, so this also
  // checks the way back to screen coordinates.
  EXPECT_TRUE(Same(r, R(1720, 1040, 1920, 1080)));
  EXPECT_EQ(FindWindowW(L"NotifyIconOverflowWindow", nullptr), nullptr);
  // Nothing reads their queues: messages to them are dropped at once.
  EXPECT_EQ(SendMessageW(bar, WM_USER, 0, 0), 0);
  // Posting reports success even though no thread will handle the message.
  EXPECT_TRUE(PostMessageW(bar, WM_USER, 0, 0));

  DisplayModel m = DefaultDisplayModel();
  TaskbarModel left;
  left.taskbar = R(0, 0, 60, 1080);
  left.notifyArea = R(0, 900, 60, 1080);
  left.overflow = R(0, 700, 200, 880);
  left.overflowVisible = true;
  // The work area has to be set along with the taskbar, because the model does not derive it: the
  // 60 columns on the left are left out here.
  m.monitors[0].work = R(60, 0, 1920, 1080);
  m.taskbar = left;
  SetDisplayModel(m);
  bar = FindWindowW(L"Shell_TrayWnd", nullptr);
  notify = FindWindowExW(bar, nullptr, L"TrayNotifyWnd", nullptr);
  HWND overflow = FindWindowW(L"NotifyIconOverflowWindow", nullptr);
  ASSERT_TRUE(bar && notify && overflow);
  GetWindowRect(bar, &r);
  EXPECT_TRUE(Same(r, left.taskbar));
  GetWindowRect(notify, &r);
  EXPECT_TRUE(Same(r, left.notifyArea));
  EXPECT_TRUE(IsWindowVisible(overflow));
  // The overflow window stays in the model and only its visibility changes, so the handle found
  // above remains the right one to check.
  m.taskbar->overflowVisible = false;
  SetDisplayModel(m);
  EXPECT_FALSE(IsWindowVisible(overflow));

  m.taskbar.reset();
  SetDisplayModel(m);
  EXPECT_EQ(FindWindowW(L"Shell_TrayWnd", nullptr), nullptr);
  EXPECT_EQ(FindWindowW(L"NotifyIconOverflowWindow", nullptr), nullptr);
  // Looks at the old handle itself, since a failed search by class would not show that the handle
  // is dead.
  EXPECT_FALSE(IsWindow(bar));

  // Without a desktop there is no desktop window and no screen DC.
  EXPECT_TRUE(GetDesktopWindow());
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(screen);
  ReleaseDC(nullptr, screen);
  m.hasDesktop = false;
  SetDisplayModel(m);
  EXPECT_EQ(GetDesktopWindow(), nullptr);
  EXPECT_EQ(GetDC(nullptr), nullptr);
}

TEST_F(WindowTest, MessageBoxesAreRecordedAndAnswered) {
  // No answer is queued and no handler is set, so the default button answers; MB_DEFBUTTON2 makes
  // that the second one, No.
  EXPECT_EQ(MessageBoxW(nullptr, L"Sure?", L"Lumora", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, L"Done", nullptr, MB_OK | MB_ICONINFORMATION), IDOK);
  QueueMessageBoxAnswer(IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, L"Again?", L"Lumora", MB_YESNO), IDYES);
  // This handler answers by the text, so getting IDRETRY below shows that the box's text reached
  // it.
  SetMessageBoxHandler([](HWND, const std::wstring& text, const std::wstring&, UINT) {
    return text == L"retry" ? IDRETRY : IDCANCEL;
  });
  EXPECT_EQ(MessageBoxW(nullptr, L"retry", L"x", MB_RETRYCANCEL), IDRETRY);
  SetMessageBoxHandler(nullptr);
  const auto records = MessageBoxRecords();
  // The box answered by the handler is recorded too, which makes four.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].text, L"Sure?");
  EXPECT_EQ(records[0].caption, L"Lumora");
  EXPECT_EQ(records[0].type, MB_YESNO | MB_DEFBUTTON2);
  EXPECT_EQ(records[0].answer, IDNO);
  EXPECT_EQ(records[1].caption, L"Error");  // no caption given
  EXPECT_EQ(records[2].answer, IDYES);
}

TEST_F(WindowTest, ClipboardTextRoundTrip) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  const std::wstring text = L"copy \u4e2d\u6587";
  // The size is in bytes and includes one more character for the terminator written below.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  auto* p = static_cast<wchar_t*>(GlobalLock(mem));
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  GlobalUnlock(mem);
  // After success the clipboard owns the block, so the test does not free it.
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, mem), mem);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);  // only while open

  // Another thread cannot open it while this one has it open.
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Starts as true so that the check fails unless the thread really stores a refusal. The join
  // comes before the read, so the two threads do not race on it.
  bool otherOpened = true;
  std::thread([&] { otherOpened = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(otherOpened);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  HANDLE got = GetClipboardData(CF_UNICODETEXT);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(got))), text);
  GlobalUnlock(got);
  HANDLE narrow = GetClipboardData(CF_TEXT);  // made from the wide text, UTF-8
  ASSERT_TRUE(narrow);
  // The five ASCII characters take one byte each and the two others three bytes each, 11 in all.
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(narrow))), "copy \xe4\xb8\xad\xe6\x96\x87");
  GlobalUnlock(narrow);
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  // The clipboard is still open at this point, so the refusal comes from the handle, which
  // GlobalAlloc did not make.
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, reinterpret_cast<HANDLE>(0x1234)), nullptr);  // not a block
  CloseClipboard();
}
