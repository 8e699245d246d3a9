/*
 * Drives the settings window through its controls and keys, and checks both what it shows and what
 * reaches the setting manager. A typical test puts a known proxy in the store, opens the window
 * with a lambda that acts on it, and looks at the store once the window has closed. The fixture
 * puts its own manager in CManagerHolder before a window opens, and the window's constructor takes
 * it from there, so both sides work on one store. The last test goes further and sends a request
 * through a small loopback proxy to see that the saved values are used.
 */
#include "app/setting_wnd.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "app/app_test_support.h"
#include "app/manager_holder.h"
#include "core/autostart.h"
#include "core/setting_testenv.h"
#include "net/http_request.h"
#include "net/http_request_handle.h"
#include "net/http_scheduler.h"
#include "platform/kit/test_kit.h"

namespace {

using namespace apptest;
using namespace plat;

// The names of the buttons a window's manager reports clicked, in order.
struct Clicks : DuiLib::INotifyUI {
  void Notify(DuiLib::TNotifyUI& msg) override {
    // The name is copied, so the list can still be read after the window and its controls are
    // gone.
    if (msg.sType == L"click" && msg.pSender) names.push_back(msg.pSender->GetName().str());
  }
  std::vector<std::wstring> names;
};

// Gives each test a new setting manager and a known system proxy, and holds the helpers that store
// a proxy, open the window and read its controls.
class SettingWindow : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    settings = std::make_shared<CSettingManager>();
    // The getter returns a reference, so this replaces the holder's own pointer. It must come
    // before a window opens, because the window copies the pointer in its constructor.
    CManagerHolder::GetInstance().GetSettingManager() = settings;
  }
  void TearDown() override {
    // The transport of every later test in the process reads the stored
    // proxy: none is left behind.
    StoreProxy(0, L"", -1, L"", L"");
    CManagerHolder::GetInstance().GetSettingManager().reset();
    ShellTest::TearDown();
  }
  // Builds a complete item, as Save does in the window. The tests use type 0 with port -1 for "no
  // proxy".
  void StoreProxy(int type, const std::wstring& host, int port, const std::wstring& user, const std::wstring& pwd) {
    auto p = std::make_shared<ProxySetItem>();
    p->proxyType = type;
    p->host = std::make_shared<std::wstring>(host);
    p->port = port;
    p->user = std::make_shared<std::wstring>(user);
    p->password = std::make_shared<std::wstring>(pwd);
    settings->SaveProxySet(p);
  }
  // Opens the window on a page, lets it lay out, runs fn, and closes it.
  void WithWindow(int page, const std::function<void(HWND)>& fn) {
    // Queued before the window is shown, because the modal ShowSettingWnd below returns only after
    // the window has closed. That also keeps the references captured here valid while the callback
    // runs.
    WhenLooping([&] {
      HWND h = FindWindowW(L"SettingWnd", nullptr);
      ASSERT_NE(h, nullptr);
      // The first layout sends the message that leads to OnWindowInit, so the controls hold the
      // stored values before fn reads them.
      ManagerOf(h)->UpdateLayout();  // window-init
      fn(h);
      // fn may have closed the window already through OK or Escape. If not, or if an ASSERT left
      // fn early, this ends the modal loop; being posted, it is handled after the callback
      // returns.
      if (IsWindow(h)) PostMessageW(h, WM_CLOSE, 0, 0);
    });
    CWndManager::GetInstance().ShowSettingWnd(page);
  }
  int Selected(HWND h) { return dynamic_cast<DuiLib::CComboUI*>(ControlOf(h, L"Proxy_Set"))->GetCurSel(); }
  bool FieldsEnabled(HWND h) {
    // Both start true and each control rules one of them out. All eight on leaves only "all", all
    // eight off only "none", and a mixture leaves neither.
    bool all = true, none = true;
    for (const wchar_t* n : {L"ServerAdd", L"Proxy_Port", L"Proxy_UserName", L"Proxy_PWD", L"lbl_proxy_server",
                             L"lbl_proxy_port", L"lbl_proxy_username", L"lbl_proxy_pwd"}) {
      const bool on = ControlOf(h, n)->IsEnabled();
      all = all && on;
      none = none && !on;
    }
    // A mixture fails the test here, so a false result can be read as "all disabled".
    EXPECT_TRUE(all || none);
    return all;
  }

  // The members are built before SetUp runs, so the folders and the environment variable are in
  // place when the manager is created.
  ScopedUserFolders folders;
  // Choosing the system proxy in the combo is expected to put this host and port into the fields.
  ScopedEnv proxyEnv{"https_proxy", std::string("http://sysproxy.example:3128")};
  std::shared_ptr<CSettingManager> settings;
};

// Checks the way from store to window. Type 4 must show as entry 3 and type 8 as entry 4, and a
// stored port of 0 as an empty field.
TEST_F(SettingWindow, StoredProxyKindsShowAsTheirComboEntries) {
  const struct {
    int type;
    int port;
    int index;
    bool enabled;
    const wchar_t* server;
    const wchar_t* portText;
  } cases[] = {
      {0, 8080, 0, false, L"", L""},
      {8, 8080, 4, false, L"", L""},  // the system proxy is not filled in at opening
      {4, 1080, 3, true, L"proxy.example", L"1080"},
      {1, 0, 1, true, L"proxy.example", L""},
      {2, 1081, 2, true, L"proxy.example", L"1081"},
  };
  for (const auto& c : cases) {
    // A host and user are passed in for types 0 and 8 too, and the window is still expected to
    // leave its server and port fields blank.
    StoreProxy(c.type, L"proxy.example", c.port, L"user", L"pwd");
    WithWindow(1, [&](HWND h) {
      EXPECT_EQ(Selected(h), c.index) << c.type;
      EXPECT_EQ(FieldsEnabled(h), c.enabled) << c.type;
      EXPECT_EQ(TextOf(h, L"ServerAdd"), c.server) << c.type;
      EXPECT_EQ(TextOf(h, L"Proxy_Port"), c.portText) << c.type;
      if (c.type == 4) SaveScreen(h, "settings_network");
    });
  }
}

// Opened on the general page (as the icon's menu opens it), the network
// page shows the stored proxy kind all the same, and OK keeps it.
TEST_F(SettingWindow, OpenedOnTheGeneralPageTheNetworkPageShowsTheStoredKind) {
  // Type 1 equals its combo index and type 4 does not (it is entry 3), so a mix-up of index and
  // type would show.
  for (const int type : {1, 4}) {
    SCOPED_TRACE(type);
    StoreProxy(type, L"proxy.example", 1080, L"u", L"p");
    WithWindow(0, [&](HWND h) {
      ClickControl(h, L"Net_Setting");
      EXPECT_EQ(Selected(h), CSettingWnd::IndexOfProxyType(type));
      EXPECT_TRUE(FieldsEnabled(h));
      ClickControl(h, L"BTN_OK");
    });
    EXPECT_EQ(settings->GetPorxySetItem()->proxyType, type);
    EXPECT_EQ(*settings->GetPorxySetItem()->host, L"proxy.example");
  }
}

TEST_F(SettingWindow, SavingMapsTheEntryBackToTheStoredKind) {
  // Checks the way from window to store. "12ab" is read up to the first letter and stored as 12,
  // and an empty port as 0. With entry 0 the 99 in the field is not kept: the port reads back as
  // -1.
  const struct {
    int index;
    int storedType;
    const wchar_t* port;
    int storedPort;
  } cases[] = {{3, 4, L"1080", 1080}, {1, 1, L"", 0}, {2, 2, L"12ab", 12}, {0, 0, L"99", -1}};
  for (const auto& c : cases) {
    // Reset for each case, so that values saved by the one before cannot satisfy the checks.
    StoreProxy(0, L"", -1, L"", L"");
    WithWindow(1, [&](HWND h) {
      dynamic_cast<DuiLib::CComboUI*>(ControlOf(h, L"Proxy_Set"))->SelectItem(c.index);
      ControlOf(h, L"ServerAdd")->SetText(L"proxy.example");
      ControlOf(h, L"Proxy_Port")->SetText(c.port);
      ControlOf(h, L"Proxy_UserName")->SetText(L"u");
      ControlOf(h, L"Proxy_PWD")->SetText(L"p");
      // Sent and not posted, so the save has run by the time the lambda returns.
      SendMessageW(h, WM_HOTKEY, DuiLib::kHotKeyEnter, 0);  // Enter saves
    });
    auto stored = settings->GetPorxySetItem();
    EXPECT_EQ(stored->proxyType, c.storedType) << c.index;
    EXPECT_EQ(stored->port, c.storedPort) << c.index;
    if (c.storedType != 0) {
      EXPECT_EQ(*stored->host, L"proxy.example");
    }
  }
}

TEST_F(SettingWindow, ChoosingTheSystemProxyShowsItReadOnly) {
  // Starts from a different proxy with a user name, so the checks show that the stored text is
  // replaced and the user name blanked.
  StoreProxy(1, L"proxy.example", 8080, L"u", L"p");
  WithWindow(1, [&](HWND h) {
    // The selection reaches OnProxyKindSelected with index 4, which clears the fields, asks for
    // the system proxy and locks them.
    dynamic_cast<DuiLib::CComboUI*>(ControlOf(h, L"Proxy_Set"))->SelectItem(4);
    EXPECT_FALSE(FieldsEnabled(h));
    EXPECT_EQ(TextOf(h, L"ServerAdd"), L"sysproxy.example");
    EXPECT_EQ(TextOf(h, L"Proxy_Port"), L"3128");
    EXPECT_EQ(TextOf(h, L"Proxy_UserName"), L"");
    SaveScreen(h, "settings_system_proxy");
    dynamic_cast<DuiLib::CComboUI*>(ControlOf(h, L"Proxy_Set"))->SelectItem(2);
    EXPECT_TRUE(FieldsEnabled(h));
    // Escape discards.
    SendMessageW(h, WM_HOTKEY, DuiLib::kHotKeyEscape, 0);
  });
  // Neither of the two selections made in the window was stored.
  EXPECT_EQ(settings->GetPorxySetItem()->proxyType, 1);
}

// The keyboard in any field of the network page, as a person puts it there
// (a click, Ctrl+A, a key typed over the text): Enter saves what was typed
// and closes, Escape closes and stores nothing; each presses its button
// once.
TEST_F(SettingWindow, EnterAndEscapeInAFieldActOnTheWindowOnce) {
  // What the store holds in the field's place.
  auto stored = [&](const std::wstring& field) {
    // Fetched anew at each call, because Save hands the manager a new item.
    auto p = settings->GetPorxySetItem();
    if (field == L"ServerAdd") return *p->host;
    // The port is turned into text so that all four fields can be compared in the same way.
    if (field == L"Proxy_Port") return std::to_wstring(p->port);
    if (field == L"Proxy_UserName") return *p->user;
    return *p->password;
  };
  // These must match the StoreProxy call in the loop, since they are what Escape is expected to
  // leave behind.
  const std::map<std::wstring, std::wstring> before{
      {L"ServerAdd", L"old.example"}, {L"Proxy_Port", L"8080"}, {L"Proxy_UserName", L"u"}, {L"Proxy_PWD", L"p"}};
  for (const auto& [field, old] : before) {
    for (const int vk : {VK_RETURN, VK_ESCAPE}) {
      SCOPED_TRACE(WideToUtf8(field) + (vk == VK_RETURN ? " Enter" : " Escape"));
      StoreProxy(1, L"old.example", 8080, L"u", L"p");
      Clicks clicks;
      bool closed = false;
      // A structured binding cannot be captured directly in C++17, so the lambda gets its own copy
      // of the name.
      WithWindow(1, [&, field = field](HWND h) {
        ManagerOf(h)->AddNotifier(&clicks);
        ClickControl(h, field.c_str());
        auto* edit = dynamic_cast<DuiLib::CEditUI*>(ControlOf(h, field.c_str()));
        ASSERT_NE(edit, nullptr);
        // The keys pressed below go to whatever has the focus, so the click must first have opened
        // the edit's native window and focused it.
        ASSERT_NE(edit->GetNativeWindow(), nullptr);
        ASSERT_EQ(GetFocus(), edit->GetNativeWindow());
        // Selects the old text so that the next key replaces it: 8080 becomes 7 and not 80807.
        kittest::PressKey('A', VK_CONTROL);
        kittest::PressKey('7');
        EXPECT_EQ(TextOf(h, field.c_str()), L"7");
        kittest::PressKey(vk);
        // Taken before WithWindow posts its own WM_CLOSE, so true means that the key closed the
        // window.
        closed = !IsWindow(h);
      });
      EXPECT_TRUE(closed);
      // Comparing the whole list also catches a second press of the same button.
      EXPECT_EQ(clicks.names, std::vector<std::wstring>{vk == VK_RETURN ? L"BTN_OK" : L"BTN_CANCEL"});
      EXPECT_EQ(stored(field), vk == VK_RETURN ? L"7" : old);
      EXPECT_EQ(settings->GetPorxySetItem()->proxyType, 1);
    }
  }
}

// Tab from the last field to a button, then Enter: that button is pressed,
// and it alone (Enter on "取消" saves nothing).
TEST_F(SettingWindow, EnterOnAButtonReachedByTabPressesThatButtonAlone) {
  // One Tab from the password field reaches OK and two reach Cancel. The second case is the
  // telling one: if Enter always acted as OK, "7" would be stored in place of "p".
  const struct {
    int tabs;
    const wchar_t* button;
    const wchar_t* stored;
  } cases[] = {{1, L"BTN_OK", L"7"}, {2, L"BTN_CANCEL", L"p"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.button));
    StoreProxy(1, L"old.example", 8080, L"u", L"p");
    Clicks clicks;
    WithWindow(1, [&](HWND h) {
      ManagerOf(h)->AddNotifier(&clicks);
      ClickControl(h, L"Proxy_PWD");
      ControlOf(h, L"Proxy_PWD")->SetText(L"7");
      for (int i = 0; i < c.tabs; ++i) {
        // Tab as the window's loop takes it: the kit's first.
        MSG tab{};
        // Asked again on each round, because the previous Tab has moved the focus.
        tab.hwnd = GetFocus();
        tab.message = WM_KEYDOWN;
        tab.wParam = VK_TAB;
        ASSERT_TRUE(DuiLib::CPaintManagerUI::TranslateMessage(&tab));
        Pump();
      }
      // Makes sure the right button was reached, so that a change in the tab order fails here and
      // not in the checks after Enter.
      ASSERT_EQ(ManagerOf(h)->GetFocus(), ControlOf(h, c.button));
      kittest::PressKey(VK_RETURN);
      EXPECT_FALSE(IsWindow(h));
    });
    EXPECT_EQ(clicks.names, std::vector<std::wstring>{c.button});
    EXPECT_EQ(*settings->GetPorxySetItem()->password, c.stored);
  }
}

// "开机时自动启动" ticked with the pointer, then the network page's option
// clicked or not (each click gives its control the keyboard): Enter saves
// what the window shows (the tick is not taken away) and closes, pressing
// OK once.
TEST_F(SettingWindow, EnterOnACheckBoxOrPageOptionClickedSavesAndCloses) {
  // In the first case the check box has the keyboard, in the second the page option. The second
  // port differs from the stored 8080, so it also shows that a changed field is saved.
  const struct {
    const wchar_t* option;  // clicked after the tick; null: none
    int port;               // set in the port field first
  } cases[] = {{nullptr, 8080}, {L"Net_Setting", 3128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option ? WideToUtf8(c.option) : std::string("the check box"));
    StoreProxy(1, L"proxy.example", 8080, L"u", L"p");
    // The test relies on starting unticked: with the login entry present, one click would take the
    // tick away.
    ASSERT_FALSE(IsAutoStartSet(CSettingManager::GetProgramFileName()));
    Clicks clicks;
    bool closed = false;
    WithWindow(0, [&](HWND h) {
      ManagerOf(h)->AddNotifier(&clicks);
      // The port field belongs to the page that is not showing, but its control exists and Save
      // reads it all the same.
      ControlOf(h, L"Proxy_Port")->SetText(std::to_wstring(c.port).c_str());
      ClickControl(h, L"opt_auto_start");
      ASSERT_TRUE(dynamic_cast<DuiLib::COptionUI*>(ControlOf(h, L"opt_auto_start"))->IsSelected());
      if (c.option) ClickControl(h, c.option);
      ASSERT_EQ(ManagerOf(h)->GetFocus(), ControlOf(h, c.option ? c.option : L"opt_auto_start"));
      // The clicks made so far were recorded too. Only what Enter presses should count.
      clicks.names.clear();
      kittest::PressKey(VK_RETURN);
      closed = !IsWindow(h);
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(clicks.names, std::vector<std::wstring>{L"BTN_OK"});
    EXPECT_TRUE(settings->GetNormalSetItem()->autoStart);
    EXPECT_TRUE(IsAutoStartSet(CSettingManager::GetProgramFileName()));
    EXPECT_EQ(settings->GetPorxySetItem()->port, c.port);
    // Unticked again for the next case.
    WithWindow(0, [&](HWND h) {
      // The window opens with the tick just saved, so one click removes it.
      ClickControl(h, L"opt_auto_start");
      ClickControl(h, L"BTN_OK");
    });
    ASSERT_FALSE(IsAutoStartSet(CSettingManager::GetProgramFileName()));
  }
}

TEST_F(SettingWindow, StartAtLoginIsTheOnlyGeneralSettingOkChanges) {
  // Stored: a general setting the window does not show.
  auto normal = settings->GetNormalSetItem();
  // Save takes the stored item and changes only its login flag, so this value has to come through
  // unchanged.
  normal->popupCompletedTips = true;
  settings->SaveNormalSet(normal);
  ASSERT_FALSE(IsAutoStartSet(CSettingManager::GetProgramFileName()));
  WithWindow(0, [&](HWND h) {
    auto* page = dynamic_cast<DuiLib::CTabLayoutUI*>(ControlOf(h, L"switch"));
    EXPECT_EQ(page->GetCurSel(), 0);
    EXPECT_TRUE(dynamic_cast<DuiLib::COptionUI*>(ControlOf(h, L"Normal_Setting"))->IsSelected());
    auto* option = dynamic_cast<DuiLib::COptionUI*>(ControlOf(h, L"opt_auto_start"));
    EXPECT_FALSE(option->IsSelected());
    ClickControl(h, L"opt_auto_start");
    EXPECT_TRUE(option->IsSelected());  // one click, one flip
    SaveScreen(h, "settings_general");
    ClickControl(h, L"BTN_OK");
  });
  EXPECT_TRUE(settings->GetNormalSetItem()->autoStart);
  EXPECT_TRUE(settings->GetNormalSetItem()->popupCompletedTips);
  EXPECT_TRUE(IsAutoStartSet(CSettingManager::GetProgramFileName()));
  // The login entry is written below the fixture's own config folder.
  EXPECT_TRUE(std::filesystem::exists(folders.config() / "autostart"));

  // A second window shows the tick from the store, and saving it unticked must remove the login
  // entry again.
  WithWindow(0, [&](HWND h) {
    EXPECT_TRUE(dynamic_cast<DuiLib::COptionUI*>(ControlOf(h, L"opt_auto_start"))->IsSelected());
    ClickControl(h, L"opt_auto_start");
    ClickControl(h, L"BTN_OK");
  });
  EXPECT_FALSE(IsAutoStartSet(CSettingManager::GetProgramFileName()));
}

TEST_F(SettingWindow, PagesAndTheirOptions) {
  WithWindow(1, [&](HWND h) {
    EXPECT_EQ(dynamic_cast<DuiLib::CTabLayoutUI*>(ControlOf(h, L"switch"))->GetCurSel(), 1);
    EXPECT_TRUE(dynamic_cast<DuiLib::COptionUI*>(ControlOf(h, L"Net_Setting"))->IsSelected());
    EXPECT_FALSE(dynamic_cast<DuiLib::COptionUI*>(ControlOf(h, L"Normal_Setting"))->IsSelected());
    // The click comes back as a selectchanged message, and SelectPage then moves the tab layout to
    // page 0.
    ClickControl(h, L"Normal_Setting");
    EXPECT_EQ(dynamic_cast<DuiLib::CTabLayoutUI*>(ControlOf(h, L"switch"))->GetCurSel(), 0);
  });
  // Blanks and a sign are skipped and reading stops at the "x". Text with no digits gives 0, and a
  // number too large for an int stops at the largest one.
  EXPECT_EQ(CSettingWnd::ParsePort(L"  +443x"), 443);
  EXPECT_EQ(CSettingWnd::ParsePort(L"abc"), 0);
  EXPECT_EQ(CSettingWnd::ParsePort(L"99999999999"), 2147483647);
}

// A proxy that notes the first request line it gets and answers 502.
class NoteProxy {
 public:
  NoteProxy() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    // The port stays 0 from the initialiser, so the system picks a free one; getsockname below
    // reads it back for Port().
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    ::listen(m_fd, 4);
    // Started once the socket is listening. The thread serves a single connection and then ends.
    m_thread = std::thread([this] {
      const int c = ::accept(m_fd, nullptr, nullptr);
      if (c < 0) return;
      char buf[2048];
      // One byte is held back for the terminating zero written below. Only one read is made, so
      // the request line has to arrive in it.
      const ssize_t n = ::recv(c, buf, sizeof buf - 1, 0);
      if (n > 0) {
        buf[n] = 0;
        std::string text(buf);
        m_line = text.substr(0, text.find("\r\n"));
      }
      // The zero length and the close header tell the client that the answer is complete without a
      // body.
      const char reply[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
      ::close(c);
      m_done = true;
    });
  }
  ~NoteProxy() {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    // Line() may have joined the thread already. If no client ever came, the shutdown above wakes
    // the waiting accept, so the join can return.
    if (m_thread.joinable()) m_thread.join();
  }
  int Port() const { return m_port; }
  std::string Line() {
    // Waits until a request has been answered, which also makes m_line ready to read from this
    // thread. Call it once only: joining a second time throws.
    m_thread.join();
    return m_line;
  }

 private:
  int m_fd = -1;
  int m_port = 0;
  std::thread m_thread;
  std::string m_line;
  std::atomic<bool> m_done{false};
};

TEST_F(SettingWindow, TheTransportTakesTheSavedProxyForItsNextRequest) {
  NoteProxy proxy;
  // With no proxy stored at first, the request can reach NoteProxy only through what the window
  // saves.
  StoreProxy(0, L"", -1, L"", L"");
  WithWindow(1, [&](HWND h) {
    dynamic_cast<DuiLib::CComboUI*>(ControlOf(h, L"Proxy_Set"))->SelectItem(1);
    ControlOf(h, L"ServerAdd")->SetText(L"127.0.0.1");
    ControlOf(h, L"Proxy_Port")->SetText(std::to_wstring(proxy.Port()).c_str());
    ClickControl(h, L"BTN_OK");
  });
  SyncHttpScheduleManager scheduler;
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
  request->AssignUrl("http://service.invalid/next");
  auto handle = scheduler.CreateRequestHandle(request);
  handle->SetDelegate(std::make_shared<HttpRequestDelegate>());
  scheduler.Schedule(handle);
  // A client talking to a proxy puts the whole URL in the request line, not just the path. The
  // .invalid domain is reserved and never resolves, so the request cannot have gone to the host
  // directly.
  EXPECT_EQ(proxy.Line(), "GET http://service.invalid/next HTTP/1.1");
  StoreProxy(0, L"", -1, L"", L"");
}

}  // namespace
