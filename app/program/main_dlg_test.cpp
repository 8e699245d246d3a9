// The hidden main dialog against the service emulator: start-up, automatic
// sign-in, the family choice, sign-out by the service, the tray and its
// menu, balloons, transfer notifications, uploads from the file manager,
// and exit.
#include "app/program/main_dlg.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "account/account_test_fixture.h"
#include "account/family_manager.h"
#include "app/app_test_support.h"
#include "app/upload_log_test_support.h"
#include "app/program/cmd_dlg.h"
#include "app/delegate_standin.h"
#include "app/manager_holder.h"
#include "app/small_windows.h"
#include "app/system_tray.h"
#include "app/tray_popup.h"
#include "app/windows/login_wnd.h"
#include "app/windows/select_family_wnd.h"
#include "app/windows/family_main_wnd.h"
#include "app/tray_popups.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "platform/win/test_child_process.h"
#include "platform/win/xproc.h"

// fontconfig keeps the patterns of the font sets that pango's per-thread font
// maps load (windows on threads of their own) until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// fontconfig's shared caches are guarded by its own atomics, which the
// thread sanitizer does not see in an uninstrumented library.
extern "C" const char* __tsan_default_suppressions() { return "race:libfontconfig.so\n"; }

namespace {

using namespace apptest;
using namespace plat;
using accounttest::PumpUntil;
using namespace std::chrono_literals;

class MainDialog : public accounttest::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    if (HasFatalFailure()) return;
    UseHeadlessBackend();
    SetDisplayModel(DefaultDisplayModel());
    BYTE keys[256] = {};
    SetKeyboardState(keys);
    m_oldSkin = DuiLib::CPaintManagerUI::GetResourcePath().str();
    DuiLib::CPaintManagerUI::SetResourcePath(ProgramSkin().c_str());
    ClearTrayBalloonLog();
    CTransUIManager::GetTransUIManager()->Reset();
    delegate_standin::Reset();
  }
  void TearDown() override {
    if (dlg.m_hWnd && IsWindow(dlg.m_hWnd)) dlg.ExitApp();
    Pump();
    dlg.ResetForTest();
    UninstallTrayPresenter();
    CWndManager::GetInstance().ResetForTest();
    CManagerHolder::GetInstance().ResetForTest();
    CTrayStatus::GetInstance().Reset();
    CTransUIManager::GetTransUIManager()->Reset();
    CLumoraManager::Get().setCurFamilyListInfo(nullptr);
    Pump();
    DuiLib::CPaintManagerUI::SetResourcePath(m_oldSkin.c_str());
    AccountFixture::TearDown();
  }
  void Start() {
    ASSERT_NE(dlg.Create(nullptr, 0), nullptr);
    Pump();
  }
  static void Advance(unsigned ms) {
    accounttest::AdvanceTicks(ms);
    Pump();
  }
  bool LoginWindowShown() {
    CLoginWndFrame* w = dlg.GetLoginWnd();
    return w && IsWindow(w->GetHWND()) && IsWindowVisible(w->GetHWND());
  }
  TrayIconState Icon() {
    auto icons = GetTrayIcons();
    return icons.empty() ? TrayIconState() : icons[0];
  }
  // Remembers demo with its password and automatic sign-in, then signs out.
  // The family list this sign-in asks for after LoginComplete is waited for:
  // its answer goes to every sign-in manager, and arriving late it would
  // start a second family entry in the dialog's own manager.
  void RememberDemo() {
    {
      accounttest::LoginClient client;
      client.manager->DoLogin(accounttest::MakeParam(L"demo", L"demo123", 1, 1));
      ASSERT_TRUE(PumpUntil([&] {
        return client.log().Count("LoginComplete") == 1 && client.log().Count("ShowFamilyList") == 1;
      }));
    }
    eRestAPI::SessionManager::Get()->ClearSession();
    CUserManager::Get().SetLoginState(UserState_LoggedOut);
    emu_->ResetRequests();
  }
  // Remembers demo, then starts offline: every sign-in request is cut, the
  // check address does not answer, and the result says whether the machine
  // is connected. Shared with the probe: the watcher's runner may still ask
  // it after the test body.
  std::shared_ptr<std::atomic<bool>> StartOfflineWithARememberedAccount() {
    auto online = std::make_shared<std::atomic<bool>>(false);
    RememberDemo();
    if (HasFatalFailure()) return online;
    emu::FaultRule cut;
    cut.path = "/userLogin.action";
    cut.count = -1;
    cut.close_after_bytes = 0;
    emu_->AddFault(cut);
    plat::SetNetworkProbeForTest({[online] { return online->load(); }, [](const std::string&) { return ECONNREFUSED; }});
    Start();
    return online;
  }
  std::shared_ptr<FamilyUIInfo> Family(const std::wstring& id, const std::wstring& name, const std::wstring& expiry,
                                       int64_t useFlag) {
    auto f = std::make_shared<FamilyUIInfo>();
    f->familyId = std::make_shared<std::wstring>(id);
    f->remarkName = std::make_shared<std::wstring>(name);
    f->expireTime = std::make_shared<std::wstring>(expiry);
    f->useFlag = useFlag;
    return f;
  }

  CMainDlg& dlg = CMainDlg::GetInstance();
  CWndManager& wm = CWndManager::GetInstance();
  LaunchRecorder launches;
  std::wstring m_oldSkin;
};

TEST_F(MainDialog, WithoutARememberedAccountTheSignInWindowOpensAndAQrCodeIsAsked) {
  Start();
  EXPECT_EQ(GetWindowTextString(dlg.m_hWnd), L"Lumoramain");
  EXPECT_FALSE(IsWindowVisible(dlg.m_hWnd));
  EXPECT_TRUE(LoginWindowShown());
  EXPECT_EQ(dlg.AutoLoginStarted(), 0);
  // The icon is there, with the normal picture.
  ASSERT_EQ(GetTrayIcons().size(), 1u);
  EXPECT_EQ(Icon().id, kTrayIconId);
  EXPECT_EQ(CTrayStatus::GetInstance().CurrentIconId(), 134);
  // The updater is started, the command window runs.
  ASSERT_EQ(launches.CallsOf("LumoraUpgrade.exe").size(), 1u);
  EXPECT_EQ(launches.CallsOf("LumoraUpgrade.exe")[0][1], "start#Lumoramain");
  EXPECT_NE(FindWindowW(nullptr, L"ovorvanecmd"), nullptr);
  // The QR code was asked for at once and reaches the sign-in window.
  ASSERT_TRUE(PumpUntil([&] { return !dlg.GetLoginWnd()->QrImagePath().empty(); }));
  EXPECT_GE(emu_->RequestCount("/account/getQrCodeUUID.do"), 1);
  // The poll tells the tray.
  Advance(500);
  EXPECT_EQ(Icon().tip, L"未登录");
  SaveScreen(dlg.GetLoginWnd()->GetHWND(), "login_with_qr");
}

TEST_F(MainDialog, AutomaticSignInOpensNoSignInWindowAndEntersTheFamily) {
  RememberDemo();
  Start();
  // The remembered account signs in by itself (on a fast machine it may be
  // through already, which clears the started flag).
  ASSERT_TRUE(PumpUntil([&] { return emu_->RequestCount("/userLogin.action") == 1; }));
  EXPECT_FALSE(LoginWindowShown());
  Advance(500);
  EXPECT_TRUE(Icon().tip == L"正在登录及初始化用户信息" || Icon().tip == L"登录成功") << WideToUtf8(Icon().tip);
  // Signed in, the only family is entered and the chooser welcomes the user.
  ASSERT_TRUE(PumpUntil([&] { return dlg.IsFamilyReady(); }));
  ASSERT_NE(wm.GetSelectFamilyWnd(), nullptr);
  EXPECT_EQ(wm.GetSelectFamilyWnd()->Mode(), 3);
  EXPECT_EQ(delegate_standin::Logins(), 1);
  EXPECT_EQ(dlg.AutoLoginStarted(), 0);
  EXPECT_NE(wm.GetTransferTipWnd(), nullptr);
  EXPECT_EQ(CTransUIManager::GetTransUIManager()->TransUIListenerCount(), 1u);
  Advance(500);
  EXPECT_EQ(Icon().tip, L"登录成功");
  EXPECT_EQ(CTrayStatus::GetInstance().CurrentIconId(), 135);
  EXPECT_FALSE(LoginWindowShown());
}

TEST_F(MainDialog, TwoNetworkFailuresOfTheAutomaticSignInShowOneBalloon) {
  auto online = StartOfflineWithARememberedAccount();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([&] { return !GetTrayBalloonLog().empty(); }))
      << "sign-in window shown: " << LoginWindowShown() << ", requests: " << emu_->RequestCount("/userLogin.action");
  EXPECT_FALSE(LoginWindowShown());
  auto& net = CManagerHolder::GetInstance().GetUserLoginNet();
  ASSERT_TRUE(PumpUntil([&] { return net->IsWatching(); }));
  Advance(3000);
  EXPECT_EQ(emu_->RequestCount("/userLogin.action"), 1) << "no retry while offline";
  // The network comes back, the retry fails again: no second balloon. Online,
  // the renewed watch retries at its next check, so the count only grows;
  // offline again, the watch that follows the second failure stays.
  *online = true;
  ASSERT_TRUE(PumpUntil([&] {
    Advance(1000);
    return emu_->RequestCount("/userLogin.action") >= 2;
  }));
  *online = false;
  ASSERT_TRUE(PumpUntil([&] { return net->IsWatching(); }));
  const auto balloons = GetTrayBalloonLog();
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(balloons[0].title, L"登录出错");
  EXPECT_EQ(balloons[0].text, L"网络连接异常，请检查网络设置！");
  EXPECT_EQ(balloons[0].flags, NIIF_WARNING);
  EXPECT_FALSE(LoginWindowShown());
  emu_->ClearFaults();
}

// The watch sees the network back and stops; its word reaches the main thread
// only after the machine went offline again. No sign-in is tried then, and a
// new watch takes over, so the account is not left signed out for good.
TEST_F(MainDialog, ANetworkGoneAgainBeforeTheRetryIsHeardIsWatchedAgain) {
  auto online = StartOfflineWithARememberedAccount();
  if (HasFatalFailure()) return;
  auto& net = CManagerHolder::GetInstance().GetUserLoginNet();
  ASSERT_TRUE(PumpUntil([&] { return net->IsWatching(); }))
      << "sign-in window shown: " << LoginWindowShown() << ", auto sign-in started: " << dlg.AutoLoginStarted()
      << ", requests: " << emu_->RequestCount("/userLogin.action") << ", balloons: " << GetTrayBalloonLog().size();
  ASSERT_EQ(emu_->RequestCount("/userLogin.action"), 1);
  // Online for the watch's next check, which runs while the main thread
  // takes no message (the watch may not have planned its first check yet).
  *online = true;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (net->IsWatching() && std::chrono::steady_clock::now() < deadline) {
    accounttest::AdvanceTicks(CRetryLoginTask::kCheckDelayMs);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(net->IsWatching());
  *online = false;
  ASSERT_TRUE(PumpUntil([&] { return net->IsWatching(); }));
  EXPECT_EQ(emu_->RequestCount("/userLogin.action"), 1) << "no sign-in while offline";
  // Online once more: the new watch signs in again.
  *online = true;
  ASSERT_TRUE(PumpUntil([&] {
    Advance(1000);
    return emu_->RequestCount("/userLogin.action") >= 2;
  }));
  EXPECT_FALSE(LoginWindowShown());
  emu_->ClearFaults();
}

// The automatic sign-in may fail before the call that starts it returns (a
// missing address fails at once; on a busy machine a cut connection can be
// as quick): the failure is heard all the same, not left with nothing shown
// and nothing watched.
TEST_F(MainDialog, AnAutomaticSignInThatFailsAtOnceIsHeard) {
  RememberDemo();
  if (HasFatalFailure()) return;
  {
    const std::filesystem::path file = ToFsPath(GetConfigDirectory(false)) / "pageservcfg.xml";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file.c_str()));
    pugi::xml_node host =
        doc.find_node([](pugi::xml_node n) { return std::string(n.attribute("id").value()) == "orvane_api_ssl_host"; });
    ASSERT_TRUE(host);
    host.parent().remove_child(host);
    ASSERT_TRUE(doc.save_file(file.c_str()));
    ResetServiceHostCache();
  }
  plat::SetNetworkProbeForTest({[] { return false; }, [](const std::string&) { return ECONNREFUSED; }});
  Start();
  auto& net = CManagerHolder::GetInstance().GetUserLoginNet();
  EXPECT_TRUE(net->IsWatching());
  ASSERT_EQ(GetTrayBalloonLog().size(), 1u);
  EXPECT_EQ(GetTrayBalloonLog()[0].text, L"网络连接异常，请检查网络设置！");
  EXPECT_FALSE(LoginWindowShown());
  EXPECT_EQ(emu_->RequestCount("/userLogin.action"), 0);
}

// The system's network state and the check address disagree. The watch
// takes either for online; the retry must too, or it starts watch after watch
// (one probe every two seconds, for good) and never signs in.
struct Disagreement {
  const char* name;
  bool systemOnline;
  bool checkAddressAnswers;
};
void PrintTo(const Disagreement& c, std::ostream* out) { *out << c.name; }

class MainDialogDisagreement : public MainDialog, public ::testing::WithParamInterface<Disagreement> {};

TEST_P(MainDialogDisagreement, TheRetrySignsInAndTheWatchEnds) {
  StartOfflineWithARememberedAccount();
  if (HasFatalFailure()) return;
  auto& net = CManagerHolder::GetInstance().GetUserLoginNet();
  ASSERT_TRUE(PumpUntil([&] { return net->IsWatching(); }));
  emu_->ClearFaults();
  auto probes = std::make_shared<std::atomic<int>>(0);
  const Disagreement c = GetParam();
  plat::SetNetworkProbeForTest({[c] { return c.systemOnline; },
                                [c, probes](const std::string&) {
                                  ++*probes;
                                  return c.checkAddressAnswers ? 0 : ECONNREFUSED;
                                }});
  ASSERT_TRUE(PumpUntil([&] {
    Advance(CRetryLoginTask::kCheckDelayMs);
    return dlg.IsFamilyReady();
  })) << "watching: " << net->IsWatching() << ", probes: " << probes->load();
  EXPECT_EQ(emu_->RequestCount("/userLogin.action"), 2);
  // Signed in, no watch starts again (the transfer engine's own network
  // check may still probe the address).
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(net->IsWatching());
    Advance(CRetryLoginTask::kCheckDelayMs);
  }
  EXPECT_EQ(emu_->RequestCount("/userLogin.action"), 2);
  EXPECT_FALSE(LoginWindowShown());
}

INSTANTIATE_TEST_SUITE_P(BothWays, MainDialogDisagreement,
                         ::testing::Values(Disagreement{"SystemOfflineCheckAddressAnswers", false, true},
                                           Disagreement{"SystemOnlineCheckAddressSilent", true, false}),
                         [](const ::testing::TestParamInfo<Disagreement>& info) { return info.param.name; });

TEST_F(MainDialog, FamilyChoice) {
  Start();
  auto& families = CLumoraManager::Get();
  // One family whose expiry lies in the past: mode 0, none made current.
  auto expired = Family(L"7", L"旧家庭", L"2001-01-01 00:00:00", 0);
  families.setCurFamilyListInfo(std::make_shared<FamilyUIList>(FamilyUIList{expired}));
  dlg.ShowFamilyList(nullptr);
  ASSERT_NE(wm.GetSelectFamilyWnd(), nullptr);
  EXPECT_EQ(wm.GetSelectFamilyWnd()->Mode(), 0);
  EXPECT_NE(families.getCurFamilyUIInfo(), expired);
  SaveScreen(wm.GetSelectFamilyWnd()->GetHWND(), "standin_select_family");
  // Two families, the first left before: the second is entered.
  auto first = Family(L"8", L"爸妈家", L"", 1);
  auto second = Family(L"9", L"我们家", L"2099-01-01 00:00:00", 0);
  families.setCurFamilyListInfo(std::make_shared<FamilyUIList>(FamilyUIList{first, second}));
  dlg.ShowFamilyList(nullptr);
  EXPECT_EQ(wm.GetSelectFamilyWnd()->Mode(), 2);
  EXPECT_EQ(families.getCurFamilyUIInfo(), second);
  // Both left: the user chooses.
  second->useFlag = 1;
  dlg.ShowFamilyList(nullptr);
  EXPECT_EQ(wm.GetSelectFamilyWnd()->Mode(), 1);
  // No family at all.
  families.setCurFamilyListInfo(std::make_shared<FamilyUIList>());
  dlg.ShowFamilyList(nullptr);
  EXPECT_EQ(wm.GetSelectFamilyWnd()->Mode(), 0);
}

TEST_F(MainDialog, QrCodeSignInThroughExpiryAndRefresh) {
  Start();
  ASSERT_TRUE(LoginWindowShown());
  CLoginWndFrame* w = dlg.GetLoginWnd();
  HWND h = w->GetHWND();
  ASSERT_TRUE(PumpUntil([&] { return !w->QrImagePath().empty(); }));
  const std::wstring first = w->QrImagePath();
  // The code expires: the expired look, then the user asks for a new one.
  ASSERT_TRUE(emu_->ExpireQr(""));
  // The answers are asked for on the driven clock.
  ASSERT_TRUE(PumpUntil([&] {
    Advance(500);
    return ControlOf(h, L"scaninvalid")->IsVisible();
  }));
  EXPECT_FALSE(ControlOf(h, L"nonetwork")->IsVisible());
  SaveScreen(h, "journey_qr_expired");
  ClickControl(h, L"refreshscanbtn");
  ASSERT_TRUE(PumpUntil([&] { return !w->QrImagePath().empty() && w->QrImagePath() != first; }));
  EXPECT_FALSE(ControlOf(h, L"scaninvalid")->IsVisible());
  SaveScreen(h, "journey_qr_new_code");
  // Scanned and confirmed on the phone: signed in, the window goes and the family choice comes.
  ASSERT_TRUE(emu_->ConfirmQr(""));
  ASSERT_TRUE(PumpUntil([&] {
    Advance(500);
    return dlg.IsFamilyReady();
  }));
  EXPECT_FALSE(IsWindow(h) && IsWindowVisible(h));
  ASSERT_NE(wm.GetSelectFamilyWnd(), nullptr);
  EXPECT_EQ(wm.GetSelectFamilyWnd()->Mode(), 3);
}

TEST_F(MainDialog, PasswordSignInThroughTheWindowReachesTheFamilyChoice) {
  Start();
  ASSERT_TRUE(LoginWindowShown());
  HWND h = dlg.GetLoginWnd()->GetHWND();
  // A wrong password shows its tip and keeps the window.
  ControlOf(h, L"UserCombo")->SetText(L"demo");
  ControlOf(h, L"PassWordEdit")->SetText(L"wrong");
  SendMessageW(h, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(PumpUntil([&] { return ControlOf(h, L"errorTips")->IsVisible(); }));
  EXPECT_FALSE(TextOf(h, L"errorTips").empty());
  SaveScreen(h, "journey_login_wrong_password");
  ControlOf(h, L"PassWordEdit")->SetText(L"demo123");
  SendMessageW(h, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(PumpUntil([&] { return dlg.IsFamilyReady() && wm.GetSelectFamilyWnd(); }));
  EXPECT_FALSE(IsWindow(h) && IsWindowVisible(h));
  EXPECT_EQ(wm.GetSelectFamilyWnd()->Mode(), 3);
  SaveScreen(wm.GetSelectFamilyWnd()->GetHWND(), "journey_family_ready");
}

TEST_F(MainDialog, SignOutByTheServiceReopensSignInButNotWhileExiting) {
  Start();
  dlg.LoginComplete(nullptr);
  dlg.GetLoginWnd()->Close();
  Pump();
  EXPECT_FALSE(LoginWindowShown());
  dlg.Logout(nullptr);
  EXPECT_TRUE(dlg.LogoutPending());
  EXPECT_EQ(delegate_standin::Logouts(), 1);
  Advance(500);
  EXPECT_TRUE(LoginWindowShown());
  EXPECT_FALSE(dlg.LogoutPending());

  dlg.GetLoginWnd()->Close();
  Pump();
  dlg.ExitApp();
  dlg.Logout(nullptr);
  EXPECT_FALSE(dlg.LogoutPending());
  Advance(500);
  EXPECT_FALSE(LoginWindowShown());
}

TEST_F(MainDialog, ExitClosesEverythingInOrder) {
  Start();
  InstallRecordingUploadLogManager();
  wm.ShowUploadLogWnd();
  HWND log = wm.GetUploadLogWnd()->GetHWND();
  HWND dialog = dlg.m_hWnd;
  ASSERT_NE(FindWindowW(nullptr, L"ovorvanecmd"), nullptr);
  dlg.ExitApp();
  Pump();
  EXPECT_TRUE(dlg.IsExiting());
  EXPECT_TRUE(GetTrayIcons().empty());
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(LoginWindowShown());
  EXPECT_EQ(FindWindowW(nullptr, L"ovorvanecmd"), nullptr);  // its thread ended with the dialog
  EXPECT_EQ(wm.GetMainDlgHwnd(), nullptr);
  EXPECT_TRUE(IsWindow(log));  // the log upload is not one of the closed windows
}

TEST_F(MainDialog, TrayClicksAndTheMenuByItsItemClicksOnly) {
  Start();
  dlg.GetLoginWnd()->Close();
  Pump();
  // A left click while signed out opens the sign-in window.
  ReportTrayMouse(Icon().hwnd, kTrayIconId, WM_LBUTTONUP);
  Pump();
  EXPECT_TRUE(LoginWindowShown());
  // A right click shows the start menu.
  ReportTrayMouse(Icon().hwnd, kTrayIconId, WM_RBUTTONUP);
  Pump();
  ASSERT_NE(dlg.GetTrayMenu(), nullptr);
  HWND menu = dlg.GetTrayMenu()->GetHWND();
  ASSERT_TRUE(IsWindow(menu));
  EXPECT_NE(ControlOf(menu, L"menu_login"), nullptr);
  SaveScreen(menu, "tray_menu_signed_out");
  // Hovering an item does nothing; choosing one runs its command.
  DuiLib::TNotifyUI hover;
  hover.sType = L"item_mouseenter";
  hover.wParam = reinterpret_cast<WPARAM>(L"menu_about");
  dlg.Notify(hover);
  Pump();
  EXPECT_EQ(FindWindowW(L"AboutWnd", nullptr), nullptr);
  DuiLib::TNotifyUI click;
  click.sType = L"menuclick";
  click.wParam = reinterpret_cast<WPARAM>(L"menu_about");
  dlg.Notify(click);
  // The click posts the item's code; its About window is modal.
  MSG posted{};
  ASSERT_TRUE(PeekMessageW(&posted, dlg.m_hWnd, kMsgMenuCommand, kMsgMenuCommand, PM_REMOVE));
  EXPECT_EQ(posted.wParam, 4u);
  bool opened = false;
  WhenLooping([&] {
    opened = FindWindowW(L"AboutWnd", nullptr) != nullptr;
    PostMessageW(FindWindowW(L"AboutWnd", nullptr), WM_CLOSE, 0, 0);
  });
  DispatchMessageW(&posted);
  Pump();
  EXPECT_TRUE(opened);
  // The tray menu's codes.
  const struct {
    const wchar_t* item;
    int code;
  } codes[] = {{L"menu_login", 2},  {L"menu_setting", 3},     {L"menu_exit", 5},
               {L"menu_logout", 13}, {L"menu_help_ov", 19},   {L"menu_advicefeedback_ov", 11},
               {L"menu_upgrade", 17}, {L"menu_safe_logout", 21}, {L"usernickname", 0}};
  for (const auto& c : codes) EXPECT_EQ(CMainDlg::MenuCodeOf(c.item), c.code) << WideToUtf8(c.item);
  // The updater on request, the help link (the emulator's config holds only its hosts).
  {
    const std::filesystem::path file = ToFsPath(GetConfigDirectory(false)) / "pageservcfg.xml";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file.c_str()));
    pugi::xml_node link = doc.document_element().append_child("link");
    link.append_attribute("id") = "help";
    link.append_attribute("link") = "https://127.0.0.1:1/help";
    ASSERT_TRUE(doc.save_file(file.c_str()));
  }
  launches.Clear();
  SendMessageW(dlg.m_hWnd, kMsgMenuCommand, 17, 0);
  SendMessageW(dlg.m_hWnd, kMsgMenuCommand, 19, 0);
  ASSERT_EQ(launches.CallsOf("LumoraUpgrade.exe").size(), 1u);
  EXPECT_EQ(launches.CallsOf("LumoraUpgrade.exe")[0][1], "notauto_start#Lumoramain");
  ASSERT_EQ(launches.CallsOf("xdg-open").size(), 1u);
  EXPECT_NE(launches.CallsOf("xdg-open")[0][1].find("help"), std::string::npos);
}

TEST_F(MainDialog, SigningInHidesTheSignInAndSettingsItems) {
  Start();
  CUserManager::Get().SetLoginState(UserState_LoggingIn);
  ReportTrayMouse(Icon().hwnd, kTrayIconId, WM_RBUTTONUP);
  Pump();
  // No automatic sign-in runs and the state is "signing in": no menu.
  EXPECT_EQ(dlg.GetTrayMenu(), nullptr);
  // The menu of a signing-in user, as the tray menu builds it.
  CTrayMenu menu(CManagerHolder::GetInstance().GetUserInfoManager().get(), dlg.m_hWnd);
  menu.Init(nullptr, 1700, 1000);
  for (const wchar_t* hidden : {L"menu_login", L"line1", L"menu_setting", L"line2"})
    EXPECT_FALSE(menu.GetManager().FindControl(hidden)->IsVisible()) << WideToUtf8(hidden);
  EXPECT_TRUE(menu.GetManager().FindControl(L"menu_exit")->IsVisible());
  CUserManager::Get().SetLoginState(UserState_LoggedOut);
}

// The tray menu, signed in or not, has the common shadow of the program's
// menus: its rectangle grown by 7 and moved down by 5.
TEST_F(MainDialog, TheTrayMenuHasTheCommonShadow) {
  Start();
  for (const auto state : {UserState_LoggedOut, UserState_LoggedIn}) {
    CUserManager::Get().SetLoginState(state);
    CTrayMenu menu(CManagerHolder::GetInstance().GetUserInfoManager().get(), dlg.m_hWnd);
    menu.Init(nullptr, 1700, 1000);
    Pump();
    RECT r{};
    ASSERT_TRUE(GetWindowRect(menu.GetHWND(), &r));
    struct Seek {
      RECT want;
      bool found;
    } seek{RECT{r.left - 7, r.top - 2, r.right + 7, r.bottom + 12}, false};
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Seek*>(p);
          wchar_t cls[64] = {};
          GetClassNameW(h, cls, 64);
          RECT at{};
          GetWindowRect(h, &at);
          if (std::wstring(cls) == L"KitShadowWnd" && IsWindowVisible(h) && EqualRect(&at, &s->want)) s->found = true;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&seek));
    EXPECT_TRUE(seek.found) << "no shadow under the menu, state " << static_cast<int>(state);
  }
  CUserManager::Get().SetLoginState(UserState_LoggedOut);
}

TEST_F(MainDialog, BalloonsAreCountedUntilEachEnds) {
  Start();
  InstallTrayPresenter();
  // Two transfer balloons: the second waits for the first.
  SendMessageW(dlg.m_hWnd, kMsgTransferBalloon, 0, 0);
  SendMessageW(dlg.m_hWnd, kMsgTransferBalloon, 1, 0);
  EXPECT_EQ(dlg.OpenBalloons(), 2);
  TrayBalloon shown;
  ASSERT_TRUE(GetShownTrayBalloon(&shown));
  EXPECT_EQ(shown.title, L"Veyra云盘");
  EXPECT_EQ(shown.text, L"Veyra云盘正在为您上传文件,点我查看！");
  // The first times out: no window yet.
  Advance(4000);
  EXPECT_EQ(dlg.OpenBalloons(), 1);
  EXPECT_EQ(wm.GetFamilyMainWnd(), nullptr);
  ASSERT_TRUE(GetShownTrayBalloon(&shown));
  EXPECT_EQ(shown.text, L"Veyra云盘正在为您下载文件,点我查看！");
  // The second is clicked: the count reaches 0 and the family main window opens.
  ClickTrayBalloon();
  Pump();
  EXPECT_EQ(dlg.OpenBalloons(), 0);
  ASSERT_NE(wm.GetFamilyMainWnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(wm.GetFamilyMainWnd()->GetHWND()));
  EXPECT_FALSE(dlg.TransferBalloonShown());
}

TEST_F(MainDialog, TransferNotificationsDriveTheTrayAndTheTips) {
  Start();
  dlg.LoginComplete(nullptr);
  CUserManager::Get().SetLoginState(UserState_LoggedIn);
  dlg.LoginFamilyComplete(nullptr);
  Advance(500);
  auto model = CTransUIManager::GetTransUIManager();
  // Transfers start: the animation runs every 500 ms.
  model->SetFlags(true, false, false);
  auto running = std::make_shared<TransState>();
  running->transferring = true;
  dlg.TransStateChanged(running);
  const int first = CTrayStatus::GetInstance().CurrentIconId();
  EXPECT_TRUE(first >= 136 && first <= 139);
  EXPECT_EQ(Icon().tip, L"正在传输");
  Advance(500);
  EXPECT_NE(CTrayStatus::GetInstance().CurrentIconId(), first);
  // Speeds reach the window manager.
  model->SetSpeeds(51200, 1025000);
  dlg.SpeedChanged();
  EXPECT_EQ(wm.GetUploadSpeedText(), L"50.00KB/s");
  EXPECT_EQ(wm.GetDownloadSpeedText(), L"0.98MB/s");
  // The connection is lost: the icon stays, the tip says so.
  dlg.NetConnectStateChanged(std::make_shared<unsigned long>(0));
  EXPECT_EQ(Icon().tip, L"与服务器连接失败");
  EXPECT_EQ(wm.GetTransferTipWnd()->Page(), 0);
  const int frozen = CTrayStatus::GetInstance().CurrentIconId();
  Advance(1500);
  EXPECT_EQ(CTrayStatus::GetInstance().CurrentIconId(), frozen);
  // Each message hides after two seconds, so the next event shows its own page.
  Advance(600);
  dlg.NetConnectStateChanged(std::make_shared<unsigned long>(1));
  EXPECT_EQ(wm.GetTransferTipWnd()->Page(), 2);
  // All done.
  Advance(2100);
  model->SetFlags(false, false, true);
  auto stopped = std::make_shared<TransState>();
  stopped->completed = 3;
  dlg.TransStateChanged(stopped);
  EXPECT_EQ(wm.GetTransferTipWnd()->Page(), 3);
  EXPECT_EQ(CTrayStatus::GetInstance().CurrentIconId(), 135);
  SaveScreen(wm.GetTransferTipWnd()->GetHWND(), "transfer_tip_done");
  // Errors.
  Advance(2100);
  model->SetFlags(false, true, false);
  dlg.ErrorChanged(std::make_shared<unsigned long>(2));
  EXPECT_EQ(CTrayStatus::GetInstance().CurrentIconId(), 133);
  EXPECT_EQ(Icon().tip, L"传输出错");
  EXPECT_EQ(wm.GetTransferTipWnd()->Page(), 1);
  dlg.TaskCountChanged(std::make_shared<unsigned long>(4));
  EXPECT_EQ(dlg.TaskCount(), 4);
  // A transfer start tip asks for a balloon.
  auto tip = std::make_shared<TransToolTipsInfo>();
  tip->kind = 0;
  tip->upload = true;
  dlg.ShowTransToolTips(tip);
  ASSERT_FALSE(GetTrayBalloonLog().empty());
  EXPECT_EQ(GetTrayBalloonLog().back().text, L"Veyra云盘正在为您上传文件,点我查看！");
}

TEST(MainDialogText, SpeedTexts) {
  const struct {
    double bytes;
    const wchar_t* text;
  } cases[] = {{0, L"0KB/s"},          {512, L"512B/s"},          {51200, L"50.00KB/s"},
               {1048576, L"1.00MB/s"}, {1025000, L"0.98MB/s"},    {102400, L"100.00KB/s"},
               {1073741824, L"1.00G/s"}, {0.7, L"0KB/s"}};
  for (const auto& c : cases) EXPECT_EQ(CMainDlg::FormatSpeedText(c.bytes), c.text) << c.bytes;
}

TEST_F(MainDialog, LoginJsonOnlyFromInsideTheProcess) {
  Start();
  const wchar_t json[] = L"{\"loginName\":\"demo\",\"userName\":\"demo\"}";
  SendMessageW(dlg.m_hWnd, kMsgLoginJson, reinterpret_cast<WPARAM>(json), 0);
  EXPECT_EQ(wm.GetLoginJson(), json);
  // From another process the pointer means nothing and is refused.
  TestTempDir runtime;
  ::chmod(runtime.path().c_str(), 0700);
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  ASSERT_TRUE(PublishWindows());
  {
    plat::testing::Child other({XPROC_CHILD, "post", "Lumoramain", std::to_string(kMsgLoginJson), "4096"});
    other.WaitPumping();
  }
  Pump();
  EXPECT_EQ(wm.GetLoginJson(), json);
  UnpublishWindows();
}

TEST_F(MainDialog, UploadsFromTheFileManagerReachTheServiceAndShowTheFamilyWindow) {
  RememberDemo();
  Start();
  // The uploads need the user's name for the default folder, which is asked
  // for when the family is entered and may come later.
  auto user = CManagerHolder::GetInstance().GetUserInfoManager();
  ASSERT_TRUE(user);
  ASSERT_TRUE(PumpUntil([&] { return dlg.IsFamilyReady() && user->GetUserDisplayInfo() != nullptr; }));
  TestTempDir files;
  const auto a = files.Write("第一.txt", "first file");
  const auto b = files.Write("second.txt", "second file");
  CTransUIManager::GetTransUIManager()->ClearUploadCalls();
  // As the command window hands them over.
  PushBatchUpload({FromFsPath(a), FromFsPath(b)});
  PostMessageW(dlg.m_hWnd, kMsgBatchUpload, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !CTransUIManager::GetTransUIManager()->GetUploadCalls().empty(); }));
  const auto calls = CTransUIManager::GetTransUIManager()->GetUploadCalls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].paths->size(), 2u);
  EXPECT_EQ(*calls[0].paths->front(), FromFsPath(a));
  EXPECT_EQ(*calls[0].paths->back(), FromFsPath(b));
  EXPECT_FALSE(calls[0].folderId.empty());
  // The default upload folder was made in the family cloud.
  EXPECT_EQ(emu_->RequestCount("/family/file/createFolder.action"), 1);
  ASSERT_NE(wm.GetFamilyMainWnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(wm.GetFamilyMainWnd()->GetHWND()));
  SaveScreen(wm.GetFamilyMainWnd()->GetHWND(), "standin_family_main");
}

}  // namespace
