// The browser window's enterprise spaces against the service emulator with
// two corporations: the space button, the drop-down's picks, the switch to
// another space, the write buttons by role and the package-expired page
// with the way back; and the co-share page listing what the service holds.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "account/account_test_fixture.h"
#include "account/corp_manager.h"
#include "api/corp_space.h"
#include "app/app_test_support.h"
#include "app/enterprise/corp_list_wnd.h"
#include "app/enterprise/main_wnd_frame.h"
#include "app/enterprise/shared_detail_controller.h"
#include "app/enterprise/shared_list_controller.h"
#include "app/program/main_dlg.h"
#include "app/manager_holder.h"
#include "app/shared/deferred_message_box.h"
#include "app/shared/list_view_controller.h"
#include "core/env.h"
#include "core/skin.h"
#include "kitext/list_ex.h"

namespace {

using namespace plat;
using namespace std::chrono_literals;
using accounttest::PumpUntil;

// Runs the browser window against a service seeded with two spaces, so that one user meets
// different roles and package states. The user demo has role 1 in the first space and role 3 in
// the second, whose trial has expired; alice is a member of the first alone, with role 2. A window
// test signs in and loads the space list first, then opens the window, since the window fills its
// space button from that list. Clicks are fed straight to Notify, and the results are read from
// controls found by their skin names.
const char* TwoCorpSeed() {
  return R"JSON({
  "users": [
    {"login": "demo", "password": "demo123", "nickname": "Demo User"},
    {"login": "alice", "password": "alice123", "nickname": "Alice"}
  ],
  "families": [
    {"name": "Demo Family", "type": 1, "members": [{"login": "demo", "role": 1, "remarkName": "Me"}], "files": []}
  ],
  "corps": [
    {"name": "星河设计", "manager": "demo", "wqId": "WQ0101", "isPro": true, "isExpire": false,
     "members": [{"login": "demo", "role": 1, "creator": true}, {"login": "alice", "role": 2}],
     "files": [{"name": "方案", "files": [{"name": "草图.txt", "text": "sketch\n"}]}, {"name": "报价.txt", "text": "42\n"}],
     "coshares": [
       {"name": "品牌素材", "creator": "demo", "members": [{"login": "demo", "operRole": 1}],
        "files": [{"name": "logo.txt", "text": "logo\n"}]},
       {"name": "年度活动", "creator": "demo", "members": [{"login": "demo", "operRole": 1}], "files": []}
     ]},
    {"name": "北辰物流", "manager": "alice", "wqId": "WQ0102", "isPro": false, "isExpire": true,
     "members": [{"login": "demo", "role": 3}],
     "files": [{"name": "运单.txt", "text": "1\n"}]}
  ]
})JSON";
}

// The counter is atomic, so the waiting test can read it whichever thread delivers the callback.
class CorpListRecorder : public CCorpManagerListener {
 public:
  void OnCorpListLoaded(CMRESPAR_CORPLIST*) override { ++loads; }
  std::atomic<int> loads{0};
};

class BrowserSpaces : public accounttest::AccountFixture {
 protected:
  void SetUp() override {
    // The seed path is set and the file written before the base SetUp runs. The stream is a
    // temporary, so the file is flushed and closed by the end of its statement.
    seed_file_ = dir_.path() / "two-corps.json";
    std::ofstream(seed_file_) << TwoCorpSeed();
    AccountFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be checked here before going on.
    if (HasFatalFailure()) return;
    UseHeadlessBackend();
    SetDisplayModel(DefaultDisplayModel());
    // The resource path and the skin name are process-wide; both are kept so that TearDown can put
    // them back for other tests.
    m_oldSkin = DuiLib::CPaintManagerUI::GetResourcePath().str();
    DuiLib::CPaintManagerUI::SetResourcePath(apptest::ProgramSkin().c_str());
    keptSkin = GetSkinName();
    SetSkinName(L"orvanebck");
    CListViewController::GetInstance().Reset();
    // Message boxes get a fixed answer, so none waits for a user.
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return 2; });
    CManagerHolder& holder = CManagerHolder::GetInstance();
    // Each test gets new managers, and no user or share data carries over from an earlier one.
    holder.GetUserInfoManager() = std::make_shared<CUserInfoManager>();
    holder.GetShareListManager() = std::make_shared<CShareListManager>();
  }
  void TearDown() override {
    // The window goes first, and the messages still queued are pumped, before the views and
    // managers it uses are reset.
    CWndManager::GetInstance().SetMainWndForTest(nullptr);
    wnd = nullptr;
    apptest::Pump();
    CListViewController::GetInstance().Reset();
    CCorpListWnd::SetCorpListSourceForTest({});
    SetMessageBoxAnswerer({});
    CWndManager::GetInstance().ResetForTest();
    CManagerHolder::GetInstance().ResetForTest();
    // No corp is current for the tests that follow.
    SetCurCorpId(L"");
    SetSkinName(keptSkin);
    DuiLib::CPaintManagerUI::SetResourcePath(m_oldSkin.c_str());
    AccountFixture::TearDown();
  }
  // Signs in and loads the corp list as the sign-in would.
  void SignInWithCorps(const std::wstring& login, const std::wstring& password) {
    // The assertions below return from this helper only, not from the calling test.
    SignInDirectly(login, password);
    CorpListRecorder recorder;
    CCorpManager::Get().AddListener(&recorder);
    int cookie = 0;
    CCorpManager::Get().LoadCorpListInfo(&cookie);
    const bool loaded = PumpUntil([&] { return recorder.loads == 1; });
    // The recorder lives on the stack, so it is removed before the assertion on the wait can
    // return early and leave a dangling listener.
    CCorpManager::Get().RemoveListener(&recorder);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(CCorpManager::Get().GetCorpListInfo());
  }
  // The browser in the window manager's slot.
  void Open() {
    wnd = new CMainWndFrame(CMainWndFrame::ForTest{});
    ASSERT_TRUE(IsWindow(wnd->GetHWND()));
    // With the slot filled, the browser:: calls that the shell makes reach this window.
    CWndManager::GetInstance().SetMainWndForTest(wnd);
    Layout();
  }
  void Layout() {
    wnd->GetPaintManager().UpdateLayout();
    apptest::Pump();
  }
  DuiLib::CControlUI* Find(const wchar_t* name) { return wnd->Find(name); }
  // The notification skips mouse handling, so it arrives even if the control is hidden or
  // disabled. When a click opens a modal drop-down, this call returns only after the drop-down has
  // closed.
  void Click(const wchar_t* name) {
    DuiLib::TNotifyUI msg;
    msg.sType = L"click";
    msg.pSender = Find(name);
    ASSERT_NE(msg.pSender, nullptr);
    wnd->Notify(msg);
    apptest::Pump();
  }
  // A control that the skin lacks counts as not shown.
  bool Shown(const wchar_t* name) {
    DuiLib::CControlUI* c = Find(name);
    return c && c->IsVisible();
  }
  // The space list must be loaded before the call; an unknown name gives null.
  std::shared_ptr<CorpUIInfo> CorpNamed(const std::wstring& name) {
    for (const auto& c : *CCorpManager::Get().GetCorpListInfo())
      if (c && c->corpName && *c->corpName == name) return c;
    return nullptr;
  }
  // The package state of a corp as the service reports it.
  std::shared_ptr<CorpInfoEx> PackageOf(const std::shared_ptr<CorpUIInfo>& corp) {
    auto request = std::make_shared<eRestAPI::OVGetCorpInfo>(WideToUtf8(*corp->corpId));
    request->SetSession(eRestAPI::SessionManager::Get()->GetSession());
    auto scheduler = std::make_shared<AsyncHttpScheduleManager>();
    // Start returns a value that is false on success.
    EXPECT_FALSE(scheduler->Start());
    request->SetHttpScheduleManager(scheduler);
    auto future = request->Execute();
    EXPECT_TRUE(future->Wait(30s));
    scheduler->Stop();
    if (future->GetError() || !future->GetResult()) return nullptr;
    auto info = std::make_shared<CorpInfoEx>();
    info->corpId = corp->corpId;
    info->isPro = future->GetResult()->isPro ? 1 : 0;
    info->isExpire = future->GetResult()->isExpire ? 1 : 0;
    return info;
  }
  // UpdateRoleButtons changes the four buttons together, so the count must be 0 or 4. A mix such
  // as 3 fails the test and is reported as not shown.
  bool WriteButtonsShown() {
    int shown = 0;
    for (const wchar_t* n : {L"uploadbtn", L"createfolderbtn", L"renamebtn", L"deletebtn"}) shown += Shown(n) ? 1 : 0;
    EXPECT_TRUE(shown == 0 || shown == 4) << shown;
    return shown == 4;
  }

  CMainWndFrame* wnd = nullptr;  // owned by the window manager
  std::wstring m_oldSkin;
  std::wstring keptSkin;
};

// With a list of one entry, UpdateCorpButtons takes the plain button and sets no id on the
// drop-down.
TEST_F(BrowserSpaces, OneSpaceShowsItsNameOnThePlainButton) {
  SignInWithCorps(L"alice", L"alice123");
  Open();
  EXPECT_TRUE(Shown(L"singlehomespacebtn"));
  EXPECT_FALSE(Shown(L"mutilhomespacebtn"));
  EXPECT_EQ(Find(L"singlehomespacebtn")->GetText().str(), L"星河设计");
  EXPECT_TRUE(WriteButtonsShown());  // role 2
}

TEST_F(BrowserSpaces, SwitchingSpacesRolesAndTheExpiredPage) {
  SignInWithCorps(L"demo", L"demo123");
  // The order in which the service lists the spaces is not assumed: the button is compared with
  // whatever comes first, and the two spaces are looked up by name.
  auto first = CCorpManager::Get().GetCorpListInfo()->front();
  auto star = CorpNamed(L"星河设计");
  auto north = CorpNamed(L"北辰物流");
  ASSERT_TRUE(star && north);
  Open();
  // Two spaces: the drop-down button with the first space's name and id.
  EXPECT_FALSE(Shown(L"singlehomespacebtn"));
  EXPECT_TRUE(Shown(L"mutilhomespacebtn"));
  EXPECT_EQ(Find(L"mutilhomespacebtn")->GetText().str(), *first->corpName);
  EXPECT_EQ(Find(L"mutilhomespacebtn")->GetUserData().str(), *first->corpId);

  // Picking the current space in the drop-down switches nothing.
  CCorpManager::Get().setCurCoprId(star->corpId);
  wnd->LoadCorpSpace();
  // This is set up before the click because the click blocks in the drop-down's modal loop; the
  // lambda runs inside that loop and ends it by selecting a row.
  apptest::WhenLooping([&] {
    HWND drop = apptest::FindByClass(L"CorpListWnd");
    ASSERT_NE(drop, nullptr);
    auto* list = dynamic_cast<DuiLib::CListUI*>(apptest::ControlOf(drop, L"corplist"));
    ASSERT_NE(list, nullptr);
    int current = -1;
    // Rows carry the space id as user data, so the current one is found without relying on its
    // position.
    for (int i = 0; i < list->GetCount(); ++i)
      if (list->GetItemAt(i)->GetUserData().str() == *star->corpId) current = i;
    ASSERT_GE(current, 0);
    list->SelectItem(current, true);
  });
  Click(L"mutilhomespacebtn");
  // An empty pick shows that OnCorpPicked was never called, and the enabled button shows that
  // ShowCorpList got past its modal loop.
  EXPECT_EQ(wnd->PickedCorp().first, L"");
  EXPECT_TRUE(Find(L"mutilhomespacebtn")->IsEnabled());
  EXPECT_EQ(*CCorpManager::Get().getCurCoprId(), *star->corpId);
  EXPECT_TRUE(WriteButtonsShown());  // role 1

  // Another space: the button holds it, the overlay shows while the old one is left.
  CManagerHolder::GetInstance().GetChangeCorpSpaceManager() = std::make_shared<CChangeCorpSpaceManager>();
  // The overlay needs a change manager in the holder, hence the new one just before this call.
  EXPECT_EQ(wnd->OnCorpPicked(*north->corpId, *north->corpName), 1);
  EXPECT_EQ(Find(L"mutilhomespacebtn")->GetText().str(), L"北辰物流");
  EXPECT_TRUE(Shown(L"corpspacechanging"));
  Layout();
  EXPECT_TRUE(apptest::SaveScreen(wnd->GetHWND(), "browser_space_changing"));
  // The shell's answers once the old space is left and the new one started.
  browser::SelectCorpSpace();
  // The current id was the first space's until now; SelectCorpSpace took the new one from the
  // button's user data.
  EXPECT_EQ(*CCorpManager::Get().getCurCoprId(), *north->corpId);
  browser::LoadCorpSpace();
  EXPECT_FALSE(Shown(L"corpspacechanging"));
  EXPECT_FALSE(WriteButtonsShown());  // role 3: a member
  ASSERT_NE(CListViewController::GetInstance().GetCurrentView(), nullptr);
  // The first view is keyed by the root folder id of the space in UTF-8, which proves that the
  // views were rebuilt for the new space.
  EXPECT_EQ(CListViewController::GetInstance().GetKeys().front(), WideToUtf8(*north->corpFolderId));

  // The expired trial as a member sees it, then valid again: back to the files.
  auto northPackage = PackageOf(north);
  ASSERT_TRUE(northPackage);
  EXPECT_TRUE(northPackage->isExpire);
  EXPECT_FALSE(northPackage->isPro);
  browser::ShowPackageExpiredPage(northPackage);
  Layout();
  EXPECT_EQ(wnd->SwitchMainPage(), 2);
  EXPECT_TRUE(Shown(L"user"));
  EXPECT_FALSE(Shown(L"root"));
  // Role 3 with isPro 0 selects the user part and the trial wording.
  EXPECT_EQ(Find(L"usertips")->GetText().str(),
            L"体验版试用已经到期,请联系该企业空间的超级管理员，订购高级版套餐后，即可继续使用。");
  EXPECT_FALSE(Find(L"transbtn")->IsEnabled());
  EXPECT_TRUE(apptest::SaveScreen(wnd->GetHWND(), "browser_expired_member"));
  // Clearing the flag on the same object takes the early branch of ShowPackageExpiredPage, which
  // goes from page 2 to page 0 and enables the transfer button again.
  northPackage->isExpire = 0;
  wnd->ShowPackageExpiredPage(northPackage);
  EXPECT_EQ(wnd->SwitchMainPage(), 0);
  EXPECT_TRUE(Find(L"transbtn")->IsEnabled());

  // The super administrator of an expired premium space.
  CCorpManager::Get().setCurCoprId(star->corpId);
  auto starPackage = PackageOf(star);
  ASSERT_TRUE(starPackage);
  EXPECT_TRUE(starPackage->isPro);
  // The seed has this space as valid, so the expiry is set by hand. The space was made current
  // first because the page takes the role from the current space, here role 1.
  starPackage->isExpire = 1;
  wnd->ShowPackageExpiredPage(starPackage);
  Layout();
  EXPECT_TRUE(Shown(L"root"));
  EXPECT_FALSE(Shown(L"user"));
  EXPECT_EQ(Find(L"roottips1")->GetText().str(), CMainWndFrame::ExpiredTextsFor(true, 1).root1);
  EXPECT_TRUE(apptest::SaveScreen(wnd->GetHWND(), "browser_expired_admin"));
}

TEST_F(BrowserSpaces, TheCoSharePageListsTheServicesCoShares) {
  SignInWithCorps(L"demo", L"demo123");
  CCorpManager::Get().setCurCoprId(CorpNamed(L"星河设计")->corpId);
  Open();
  auto* opt = dynamic_cast<DuiLib::COptionUI*>(Find(L"sharemanageropt"));
  ASSERT_NE(opt, nullptr);
  // Selecting the option with its notification on makes the window switch to page 1.
  opt->Selected(true, true, true);
  EXPECT_EQ(wnd->SwitchModePage(), 1);
  ASSERT_NE(wnd->SharedListController(), nullptr);
  auto* list = wnd->SharedListController()->GetList();
  ASSERT_NE(list, nullptr);
  // The list fills asynchronously; 2 is the number of co-shares seeded for this space.
  ASSERT_TRUE(PumpUntil([&] { return list->GetAllCount() == 2; }));
  Layout();
  EXPECT_FALSE(Shown(L"signLoading"));
  EXPECT_TRUE(apptest::SaveScreen(wnd->GetHWND(), "browser_coshares"));

  // A double click opens the co-share on page 2 with the co-share's model.
  list->SelectItem(0);
  DuiLib::TNotifyUI dbl;
  dbl.sType = L"itemdbclick";
  // The double click is built by hand, with the name, the code and the list as sender, in place of
  // real mouse input.
  dbl.nCode = DuiLib::UINOTIFY_ITEMDBCLICK;
  dbl.pSender = list;
  wnd->Notify(dbl);
  apptest::Pump();
  EXPECT_EQ(wnd->SwitchModePage(), 2);
  ASSERT_NE(wnd->SharedDetailController(), nullptr);
  ASSERT_NE(wnd->SharedDetailController()->GetFolderManager(), nullptr);
  EXPECT_EQ(wnd->SharedDetailController()->GetFolderManager()->GetRootFolderAttribute(), 2);
  // The folder page's own model is not the co-share's.
  EXPECT_NE(wnd->FolderController()->GetFolderManager(), wnd->SharedDetailController()->GetFolderManager());
}

// ExpiredTextsFor is static and reads no window state, so this test needs neither the fixture nor
// the service.
TEST(BrowserExpiredTexts, ByPackageAndRole) {
  struct Case {
    bool premium;
    int role;
    bool admin;
    const wchar_t* user;
  };
  // A null user text means it is not compared, since the administrator's page hides that part.
  // Role 0 is none of the known roles and must still get the user part.
  const Case cases[] = {
      {false, 2, false, L"体验版试用已经到期,请联系该企业空间的超级管理员，订购高级版套餐后，即可继续使用。"},
      {false, 3, false, L"体验版试用已经到期,请联系该企业空间的超级管理员，订购高级版套餐后，即可继续使用。"},
      {false, 1, true, nullptr},
      {true, 1, true, nullptr},
      {true, 3, false, L"高级版套餐已经到期,请联系该企业空间的超级管理员续费后，即可继续使用。"},
      {true, 0, false, L"高级版套餐已经到期,请联系该企业空间的超级管理员续费后，即可继续使用。"},
  };
  for (const Case& c : cases) {
    const auto t = CMainWndFrame::ExpiredTextsFor(c.premium, c.role);
    EXPECT_EQ(t.admin, c.admin) << c.premium << c.role;
    if (c.user) {
      EXPECT_EQ(t.user, c.user);
    }
    // The administrator texts are filled even where admin is false, as with premium true and role
    // 3.
    EXPECT_FALSE(t.root1.empty());
    EXPECT_FALSE(t.root2.empty());
  }
  // The closing text has to differ by package: a premium space is told to renew, a trial to order.
  EXPECT_NE(CMainWndFrame::ExpiredTextsFor(true, 1).root2, CMainWndFrame::ExpiredTextsFor(false, 1).root2);
}

}  // namespace
