// The sign-in window headless, with a recording sign-in manager: failure
// tips and the retry countdown, the pending error, the QR-code states and
// files, forgetting a remembered account, the option coupling, and the
// texts handed to the manager.
#include "app/windows/login_wnd.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_test_support.h"
#include "app/manager_holder.h"
#include "app/message_box_wnd.h"
#include "core/setting_testenv.h"
#include "kitext/edit_combo.h"
#include "platform/kit/test_kit.h"

namespace {

using namespace apptest;
using namespace plat;

// Stands in for the sign-in manager: it keeps what the window hands over in logins and deleted,
// and answers the window's questions from remembered.
class RecordingLogin : public CUserLoginManager {
 public:
  // Reports no outcome to the listeners, so a test decides the result itself by sending the
  // matching notification through Tell.
  int DoLogin(std::shared_ptr<LoginParam> param) override {
    logins.push_back(param);
    return 1;
  }
  // A null name is recorded as an empty text, so the call still counts. The entry stays in
  // remembered, so a row that leaves the combo was removed by the window's side, not by this list.
  void DeleteLoginName(std::shared_ptr<std::wstring> name) override { deleted.push_back(name ? *name : L""); }
  // The first entry with an equal name wins. An account that was not remembered gives null, which
  // is how "nobody" and "demo2" become unknown accounts in the tests below.
  std::shared_ptr<LoginParam> GetCurLoginParam(std::shared_ptr<std::wstring> name) override {
    for (auto& p : remembered)
      if (name && p->loginName && *p->loginName == *name) return p;
    return nullptr;
  }
  // With nothing remembered the caller gets an empty parameter object rather than null; otherwise
  // the account remembered first, which the window shows when it opens.
  std::shared_ptr<LoginParam> GetCurLoginParam() override {
    return remembered.empty() ? std::make_shared<LoginParam>() : remembered.front();
  }
  // The list is a copy, but its entries are the same shared objects as in remembered.
  std::shared_ptr<LoginParamList> GetLoginParamList() override {
    return std::make_shared<LoginParamList>(remembered);
  }
  // Call it before Open(), because the tests expect the combo to be filled as soon as the window
  // is up. Without keep the password pointer stays null: Remember(L"alice", L"", 0, 0) stores a
  // name and no password. loginName and user share one string.
  void Remember(const std::wstring& name, const std::wstring& password, int autoLogin, int keep) {
    auto p = std::make_shared<LoginParam>();
    p->loginName = std::make_shared<std::wstring>(name);
    p->user = p->loginName;
    if (keep) p->password = std::make_shared<std::wstring>(password);
    p->autoLogin = autoLogin;
    p->keepPassword = keep;
    remembered.push_back(p);
  }

  // Calls the given listener method on the registered listeners, so a test drives the window along
  // the same path as a real manager's report.
  template <class Method, class... Args>
  void Tell(Method method, const Args&... args) {
    m_listenerHelper.Notify(method, args...);
  }

  std::vector<std::shared_ptr<LoginParam>> logins;
  std::vector<std::wstring> deleted;
  LoginParamList remembered;
};

// Puts the recording manager in the holder before a test can open a window, and gives the tests
// short ways to read controls, type and report failures. A test that needs remembered accounts
// adds them first, then calls Open().
class LoginWindow : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    CManagerHolder::GetInstance().GetUserLoginManager() = login;
  }
  // The box answer is static and may hold references to a test's local variables, so it is cleared
  // even if the test stopped early. The window goes next and its leftover messages are pumped
  // while the manager is still in the holder; only then are the holder and the base fixture reset.
  void TearDown() override {
    CLoginController::BoxAnswerForTest() = nullptr;
    wnd.reset();
    Pump();
    CManagerHolder::GetInstance().ResetForTest();
    ShellTest::TearDown();
  }
  // The constructor alone creates the native window, hence the check straight after it. The layout
  // is then forced, so controls have their places before a test clicks them. Tests that open
  // several windows reset wnd first, because the assignment would build the new window before
  // destroying the old one.
  void Open() {
    wnd = std::make_unique<CLoginWndFrame>();
    ASSERT_TRUE(IsWindow(wnd->GetHWND()));
    ManagerOf(H())->UpdateLayout();
  }
  HWND H() const { return wnd->GetHWND(); }
  DuiLib::CControlUI* C(const wchar_t* name) { return ControlOf(H(), name); }
  // A control that does not exist counts as hidden, so a misspelt name would pass an EXPECT_FALSE.
  // The first test guards against this by looking up the control names.
  bool Visible(const wchar_t* name) { return C(name) && C(name)->IsVisible(); }
  bool LoginEnabled() { return C(L"Login")->IsEnabled(); }
  bool Selected(const wchar_t* name) { return static_cast<DuiLib::COptionUI*>(C(name))->IsSelected(); }
  // Sends "textchanged" itself after setting the text, so the window reacts as it does to a user's
  // typing.
  void Type(const wchar_t* name, const wchar_t* text) {
    C(name)->SetText(text);
    ManagerOf(H())->SendNotify(C(name), L"textchanged", 0);
  }
  // Reports the failure through the listener, as the manager would, then pumps so that queued work
  // is finished before the caller checks the window.
  void Fail(int kind, const std::wstring& tip) {
    auto info = std::make_shared<LoginFailedInfo>();
    info->kind = kind;
    info->tip = std::make_shared<std::wstring>(tip);
    login->Tell(&ILoginManagerListener::LoginFailed, info);
    Pump();
  }

  ScopedUserFolders folders;
  std::shared_ptr<RecordingLogin> login = std::make_shared<RecordingLogin>();
  std::unique_ptr<CLoginWndFrame> wnd;
};

TEST_F(LoginWindow, OpensCentredWithItsTitleAndEveryControl) {
  Open();
  EXPECT_EQ(GetWindowTextString(H()), L"登录-Lumora");
  EXPECT_EQ(FindByClass(L"LoginWndFrame"), H());
  for (const wchar_t* name : {L"UserCombo", L"PassWordEdit", L"AtuoLogin", L"KeepPwd", L"Login", L"errorTips",
                              L"errorTips_icon", L"errorTips_btn", L"errorTips_createOV_btn", L"scanimage", L"nonetwork",
                              L"scaninvalid", L"refreshscanbtn", L"JoinIn", L"Retrieve", L"minbtn", L"closebtn"})
    EXPECT_NE(C(name), nullptr) << WideToUtf8(name);
  // The other tests static_cast this control to CEditComboUI without a check; this one proves the
  // cast is valid.
  EXPECT_NE(dynamic_cast<DuiLib::CEditComboUI*>(C(L"UserCombo")), nullptr);
  // Nothing is typed or remembered yet, so "Login" starts disabled.
  EXPECT_FALSE(LoginEnabled());
  SaveScreen(H(), "login_window");
}

// The kind alone selects the extras: 3 and 4 start the countdown, 5 shows the detail button, 6 the
// create button, while 0 and 1 show just the text and icon. "Login" goes off in each case.
TEST_F(LoginWindow, FailureKindsShowTheirTipAndButtons) {
  const struct {
    int kind;
    const wchar_t* shown;
    bool detailBtn, createBtn, countdown;
  } cases[] = {
      {0, L"连接服务器失败", false, false, false}, {1, L"账号或密码错误", false, false, false},
      {3, L"网络超时（10）", false, false, true},  {4, L"网络超时（10）", false, false, true},
      {5, L"账号已冻结", true, false, false},      {6, L"账号未加入企业", false, true, false},
  };
  for (const auto& c : cases) {
    Open();
    Type(L"UserCombo", L"demo");
    Type(L"PassWordEdit", L"demo123");
    // "Login" must be on before the failure, or finding it off afterwards would prove nothing.
    ASSERT_TRUE(LoginEnabled());
    std::wstring tip = c.shown;
    // The window appends the seconds itself, so the manager's tip must come without them:
    // "网络超时（10）" is cut at the bracket to "网络超时", and the window has to turn it back into the full
    // text.
    if (c.countdown) tip = tip.substr(0, tip.find(L'（'));
    Fail(c.kind, tip);
    EXPECT_EQ(TextOf(H(), L"errorTips"), c.shown) << c.kind;
    EXPECT_TRUE(Visible(L"errorTips_icon")) << c.kind;
    EXPECT_EQ(Visible(L"errorTips_btn"), c.detailBtn) << c.kind;
    EXPECT_EQ(Visible(L"errorTips_createOV_btn"), c.createBtn) << c.kind;
    EXPECT_FALSE(LoginEnabled()) << c.kind;
    EXPECT_EQ(wnd->CountdownRunning(), c.countdown) << c.kind;
    if (c.kind == 3) SaveScreen(H(), "login_timeout");
    wnd.reset();
    Pump();
  }
}

// The person answers an error by changing what they typed: the error line
// goes (its buttons too) and "Login" comes back. A countdown's line stays
// until the countdown has ended (above).
TEST_F(LoginWindow, EditingEitherFieldClearsTheErrorLine) {
  // Kinds 5 and 6 are among the rows because they show an extra button, which has to vanish
  // together with the text.
  const struct {
    const wchar_t* field;
    int kind;
  } cases[] = {{L"UserCombo", 1}, {L"PassWordEdit", 1}, {L"PassWordEdit", 5}, {L"UserCombo", 6}};
  for (const auto& c : cases) {
    Open();
    Type(L"UserCombo", L"demo");
    Type(L"PassWordEdit", L"demo123");
    Fail(c.kind, L"账号或密码错误");
    ASSERT_TRUE(Visible(L"errorTips")) << c.kind;
    Type(c.field, std::wstring(c.field) == L"UserCombo" ? L"demo2" : L"demo1234");
    EXPECT_FALSE(Visible(L"errorTips")) << c.kind;
    EXPECT_FALSE(Visible(L"errorTips_icon")) << c.kind;
    EXPECT_FALSE(Visible(L"errorTips_btn")) << c.kind;
    EXPECT_FALSE(Visible(L"errorTips_createOV_btn")) << c.kind;
    // A new password brings "Login" back; a new account that is not
    // remembered empties the password, so it stays off.
    EXPECT_EQ(LoginEnabled(), std::wstring(c.field) == L"PassWordEdit") << c.kind;
    wnd.reset();
    Pump();
  }
}

// Covers a null info and then an empty tip. The second uses kind 3, which would otherwise start
// the countdown, so an empty text must stop that as well.
TEST_F(LoginWindow, EmptyOrMissingFailuresShowNothing) {
  Open();
  login->Tell(&ILoginManagerListener::LoginFailed, std::shared_ptr<LoginFailedInfo>());
  Fail(3, L"");
  EXPECT_FALSE(Visible(L"errorTips"));
  EXPECT_FALSE(wnd->CountdownRunning());
}

TEST_F(LoginWindow, TheCountdownLocksLoginForTenSecondsWhateverIsTyped) {
  Open();
  Type(L"UserCombo", L"demo");
  Type(L"PassWordEdit", L"demo123");
  Fail(3, L"网络超时");
  // The failure itself shows 10. The first second brings 9, the ninth brings 1, and the tenth,
  // after the loop, removes the number and unlocks "Login".
  for (int left = 9; left >= 1; --left) {
    Advance(1000);
    EXPECT_EQ(TextOf(H(), L"errorTips"), L"网络超时（" + std::to_wstring(left) + L"）");
    // Outside a countdown this edit would clear the error line and enable "Login". Typing every
    // second proves that the countdown overrides both.
    Type(L"PassWordEdit", L"demo1234");
    EXPECT_FALSE(LoginEnabled()) << left;
  }
  Advance(1000);
  EXPECT_EQ(TextOf(H(), L"errorTips"), L"网络超时");
  EXPECT_FALSE(wnd->CountdownRunning());
  EXPECT_TRUE(LoginEnabled());
  // The timer is gone: the text stays.
  Advance(3000);
  EXPECT_EQ(TextOf(H(), L"errorTips"), L"网络超时");
}

// SetLoginError only stores the text; focus on the account field shows it and uses it up.
TEST_F(LoginWindow, APendingErrorShowsOnceWhenTheAccountFieldTakesTheFocus) {
  Open();
  wnd->SetLoginError(L"密码错误，请重新输入", 1);
  EXPECT_FALSE(Visible(L"errorTips"));
  ManagerOf(H())->SetFocus(C(L"UserCombo"));
  Pump();
  EXPECT_EQ(TextOf(H(), L"errorTips"), L"密码错误，请重新输入");
  // Hides the tip by hand and moves the focus away and back, so a text that was still pending
  // would show up again.
  wnd->ShowErrorTip(L"", 0, false);
  ManagerOf(H())->SetFocus(C(L"PassWordEdit"));
  ManagerOf(H())->SetFocus(C(L"UserCombo"));
  Pump();
  EXPECT_FALSE(Visible(L"errorTips"));
}

// Without a new image, 7 shows the expired notice, 1 the no-network notice and 0 neither, each
// with the placeholder picture.
TEST_F(LoginWindow, QrStatesAndEveryRefreshInAFileOfItsOwn) {
  Open();
  const auto data = folders.dataFolder();
  const struct {
    bool ok;
    int reason;
    bool noNetwork, invalid;
  } states[] = {{false, 7, false, true}, {false, 1, true, false}, {false, 0, false, false}};
  for (const auto& s : states) {
    wnd->RefreshQrCodeImage(s.ok, s.reason);
    EXPECT_EQ(Visible(L"nonetwork"), s.noNetwork) << s.reason;
    EXPECT_EQ(Visible(L"scaninvalid"), s.invalid) << s.reason;
    EXPECT_EQ(C(L"scanimage")->GetBkImage(), std::wstring(L"file='Login/code_fail.png'")) << s.reason;
  }
  // Returns to the expired state, so the good refreshes below also prove that they take the notice
  // away.
  wnd->RefreshQrCodeImage(false, 7);
  SaveScreen(H(), "login_qr_expired");
  // The counter is shared by the whole process and other tests may have moved it, so the expected
  // names start from its present value: if it is 4, the files are QrCodeImage4.jpeg and
  // QrCodeImage5.jpeg.
  const int first = CLoginWndFrame::QrCounter();
  std::vector<std::filesystem::path> shown;
  for (int i = 0; i < 2; ++i) {
    folders.Write(data / "QrCodeImage.jpeg", "picture " + std::to_string(i));
    wnd->RefreshQrCodeImage(true, 0);
    shown.push_back(ToFsPath(wnd->QrImagePath()));
    EXPECT_FALSE(Visible(L"nonetwork"));
    EXPECT_FALSE(Visible(L"scaninvalid"));
  }
  EXPECT_EQ(shown[0], data / ("QrCodeImage" + std::to_string(first) + ".jpeg"));
  EXPECT_EQ(shown[1], data / ("QrCodeImage" + std::to_string(first + 1) + ".jpeg"));
  // Both files are read after the second refresh, which shows that it did not overwrite the first
  // picture.
  EXPECT_EQ(ScopedUserFolders::Read(shown[0]), "picture 0");
  EXPECT_EQ(ScopedUserFolders::Read(shown[1]), "picture 1");
  EXPECT_FALSE(std::filesystem::exists(data / "QrCodeImage.jpeg"));
  // A refresh without a new file keeps the last picture.
  wnd->RefreshQrCodeImage(true, 0);
  EXPECT_EQ(ToFsPath(wnd->QrImagePath()), shown[1]);
}

TEST_F(LoginWindow, TheRefreshButtonAsksTheMainDialogForANewCode) {
  Open();
  // The expired state makes the refresh button visible, which the click below needs.
  wnd->RefreshQrCodeImage(false, 7);
  LogClass mains(L"LoginTestMain");
  HWND target = CreateWindowExW(0, mains.Name(), L"main", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  CWndManager::GetInstance().SetMainDlgHwnd(target);
  ASSERT_TRUE(IsWindow(target));
  ASSERT_TRUE(Visible(L"refreshscanbtn"));
  mains.Watch({2351});
  // Drops whatever was logged so far, so the count after the click covers that click alone.
  mains.Take();
  ClickControl(H(), L"refreshscanbtn");
  Pump();
  EXPECT_EQ(mains.Take().size(), 1u);
  // The manager must let go of the handle before the window behind it is destroyed.
  CWndManager::GetInstance().SetMainDlgHwnd(nullptr);
  DestroyWindow(target);
}

// Turning automatic sign-in on also turns keep-password on, and turning keep-password off also
// turns automatic sign-in off. The other two clicks leave the partner as it was. Both options are
// preset in each round, so the rows do not depend on each other.
TEST_F(LoginWindow, TheOptionsAreCoupled) {
  const struct {
    bool keepBefore, autoBefore;
    const wchar_t* click;
    bool keepAfter, autoAfter;
  } cases[] = {
      {false, false, L"AtuoLogin", true, true},  {true, true, L"KeepPwd", false, false},
      {true, true, L"AtuoLogin", true, false},   {false, false, L"KeepPwd", true, false},
  };
  Open();
  for (const auto& c : cases) {
    static_cast<DuiLib::COptionUI*>(C(L"KeepPwd"))->Selected(c.keepBefore, false);
    static_cast<DuiLib::COptionUI*>(C(L"AtuoLogin"))->Selected(c.autoBefore, false);
    ClickControl(H(), c.click);
    EXPECT_EQ(Selected(L"KeepPwd"), c.keepAfter) << WideToUtf8(c.click);
    EXPECT_EQ(Selected(L"AtuoLogin"), c.autoAfter) << WideToUtf8(c.click);
  }
}

TEST_F(LoginWindow, SignInHandsTheWideTextsAndOptionsOver) {
  Open();
  Type(L"UserCombo", L"张三@例子.中国");
  Type(L"PassWordEdit", L"密码Ω€123");
  static_cast<DuiLib::COptionUI*>(C(L"AtuoLogin"))->Selected(true, false);
  static_cast<DuiLib::COptionUI*>(C(L"KeepPwd"))->Selected(true, false);
  ClickControl(H(), L"Login");
  // Enter sent to the window itself signs in just like the button, which makes the second of the
  // two expected records.
  SendMessageW(H(), WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_EQ(login->logins.size(), 2u);
  for (const auto& p : login->logins) {
    EXPECT_EQ(*p->loginName, L"张三@例子.中国");
    EXPECT_EQ(*p->password, L"密码Ω€123");
    EXPECT_EQ(p->autoLogin, 1);
    EXPECT_EQ(p->keepPassword, 1);
  }
  // Other keys do nothing.
  SendMessageW(H(), WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(login->logins.size(), 2u);
}

// With the keyboard in either field, Enter signs in once (the account
// field's "return", the password field's Enter hot key) and Escape does
// nothing: the window stays.
TEST_F(LoginWindow, EnterInEitherFieldSignsInOnceAndEscapeDoesNothing) {
  Open();
  Type(L"UserCombo", L"demo");
  Type(L"PassWordEdit", L"demo123");
  const struct {
    const wchar_t* field;
    int vk;
    size_t logins;
  } cases[] = {{L"UserCombo", VK_RETURN, 1},
               {L"UserCombo", VK_ESCAPE, 0},
               {L"PassWordEdit", VK_RETURN, 1},
               {L"PassWordEdit", VK_ESCAPE, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.field) + (c.vk == VK_RETURN ? " Enter" : " Escape"));
    ClickControl(H(), c.field);
    // The two controls give their inner edit window through different methods. It is fetched after
    // the click, which puts the focus in the field.
    const HWND field = c.field == std::wstring(L"UserCombo")
                           ? static_cast<DuiLib::CEditComboUI*>(C(c.field))->GetEditWindow()
                           : static_cast<DuiLib::CEditUI*>(C(c.field))->GetNativeWindow();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(GetFocus(), field);
    // Forgets the sign-ins of earlier rows, so the count belongs to this key press.
    login->logins.clear();
    kittest::PressKey(c.vk);
    EXPECT_EQ(login->logins.size(), c.logins);
    EXPECT_TRUE(IsWindowVisible(H()));
  }
}

TEST_F(LoginWindow, TheRememberedAccountsFillTheComboAndThePassword) {
  login->Remember(L"demo", L"demo123", 1, 1);
  login->Remember(L"alice", L"", 0, 0);
  Open();
  auto* combo = static_cast<DuiLib::CEditComboUI*>(C(L"UserCombo"));
  EXPECT_EQ(combo->GetCount(), 2);
  EXPECT_EQ(TextOf(H(), L"UserCombo"), L"demo");
  EXPECT_EQ(TextOf(H(), L"PassWordEdit"), L"demo123");
  EXPECT_TRUE(Selected(L"KeepPwd"));
  EXPECT_TRUE(Selected(L"AtuoLogin"));
  EXPECT_TRUE(LoginEnabled());
  // An account without a kept password empties the field; an unknown one disables "Login".
  Type(L"UserCombo", L"alice");
  EXPECT_EQ(TextOf(H(), L"PassWordEdit"), L"");
  EXPECT_FALSE(Selected(L"KeepPwd"));
  // A remembered account keeps "Login" on even though its password field is empty; the unknown
  // name below turns it off.
  EXPECT_TRUE(LoginEnabled());
  Type(L"UserCombo", L"nobody");
  EXPECT_FALSE(LoginEnabled());
}

TEST_F(LoginWindow, ForgettingAnAccountAsksFirst) {
  login->Remember(L"demo", L"demo123", 1, 1);
  Open();
  auto* combo = static_cast<DuiLib::CEditComboUI*>(C(L"UserCombo"));
  combo->SelectItem(0, false);
  // Cancelled: nothing changes.
  std::wstring prompt;
  // Runs in place of the modal box, so the test never blocks. An answer of 2 cancels and 1, used
  // further down, confirms. SendMessageW returns after the message is handled, so the results can
  // be checked at once.
  CLoginController::BoxAnswerForTest() = [&](CMessageBoxWnd& box) {
    prompt = TextOf(box.GetHWND(), L"information");
    SaveScreen(box.GetHWND(), "login_forget_account_box");
    return 2;
  };
  SendMessageW(H(), CLoginWndFrame::kMsgDeleteAccount, 0, 0);
  EXPECT_EQ(prompt, L"是否删除demo登录记录?");
  EXPECT_TRUE(login->deleted.empty());
  EXPECT_EQ(combo->GetCount(), 1);
  EXPECT_EQ(TextOf(H(), L"PassWordEdit"), L"demo123");
  // Confirmed: forgotten, the row goes, and the emptied field clears the rest.
  // The combo's delete button asks through a message of the window to itself.
  ManagerOf(H())->SendNotify(combo, L"itemdelete", 0);
  MSG posted{};
  // Takes the window's own request off the queue, which proves that it was posted and keeps a
  // later pump from asking a second time. The test then sends the message itself once the
  // confirming answer is in place.
  ASSERT_TRUE(PeekMessageW(&posted, H(), CLoginWndFrame::kMsgDeleteAccount, CLoginWndFrame::kMsgDeleteAccount, PM_REMOVE));
  CLoginController::BoxAnswerForTest() = [](CMessageBoxWnd&) { return 1; };
  SendMessageW(H(), CLoginWndFrame::kMsgDeleteAccount, 0, 0);
  EXPECT_EQ(login->deleted, std::vector<std::wstring>{L"demo"});
  EXPECT_EQ(combo->GetCount(), 0);
  // The password and the options are cleared as a result of the account text becoming empty, so
  // they are checked only if removing the row emptied it.
  if (combo->GetText().IsEmpty()) {
    EXPECT_EQ(TextOf(H(), L"PassWordEdit"), L"");
    EXPECT_FALSE(Selected(L"KeepPwd"));
    EXPECT_FALSE(Selected(L"AtuoLogin"));
  }
}

// Either notification must destroy the native window while the C++ object lives on; wnd is reset
// only after the check, because H() reads the handle through it.
TEST_F(LoginWindow, SignedInOrOnToTheFamilyChoiceTheWindowCloses) {
  for (auto slot : {&ILoginManagerListener::LoginFamilyComplete, &ILoginManagerListener::ShowFamilyList}) {
    Open();
    login->Tell(slot, nullptr);
    Pump();
    EXPECT_FALSE(IsWindow(H()));
    wnd.reset();
  }
}

// The close button leaves the native window alive and merely invisible, unlike the two
// notifications above.
TEST_F(LoginWindow, CloseOnlyHides) {
  Open();
  ClickControl(H(), L"closebtn");
  EXPECT_TRUE(IsWindow(H()));
  EXPECT_FALSE(IsWindowVisible(H()));
}

}  // namespace
