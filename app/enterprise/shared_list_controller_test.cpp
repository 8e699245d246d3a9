// The co-share list page against the service emulator: the list loads
// through the co-share list manager under its overlay and shows its rows or
// its empty text, a failed load shows the failure tip, a double click opens
// the co-share through the browser window, the expired-corp reaction, and
// the page drawn under Xvfb.
#include "app/enterprise/shared_list_controller.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "account/corp_manager.h"
#include "account/user_info_manager.h"
#include "app/app_test_support.h"
#include "app/enterprise/main_wnd_frame.h"
#include "app/frame_wnd.h"
#include "app/manager_holder.h"
#include "app/wnd_manager.h"
#include "folders/folder_test_support.h"
#include "folders/share_folder_manager.h"
#include "kitext/list_element_ex.h"
#include "kitext/register.h"
#include "platform/kit/ui_animation.h"
#include "platform/win/test_support.h"
#include "platform/win/test_xserver.h"
#include "platform/win/window.h"

namespace {

using namespace DuiLib;
using foldertest::PumpPending;
using foldertest::PumpUntil;

// Names the request both when an answer is planted in the emulator and when requests are counted,
// so the two stay in step.
constexpr const char* kListPath = "/api/listJoinCorpCoshare.action";

// Page 1 of the browser window as its layout lays it out, with the other
// pages' overlays.
const wchar_t* SharedListHostLayout() {
  // The order of the tab's children matters: the co-share list has to be page 1, the index
  // OnListNotify checks. The signLoading overlay floats at 1,69,759,419, where 69 is the 1 pixel
  // border, the 40 pixel bar and the 28 pixel list header, so the header stays uncovered.
  return LR"(<Window size="760,420" caption="0,0,0,40" defaultfontcolor="#FF1F2329">
  <Font name="Noto Sans CJK SC" size="13" default="true"/>
  <Font name="Noto Sans CJK SC" size="12"/>
  <VerticalLayout bkcolor="#FFFFFFFF" bordercolor="#FFD5DAE1" bordersize="1">
    <HorizontalLayout height="40" inset="12,6,12,6" childpadding="8" bkcolor="#FFF7F9FC">
      <Option name="corpmanageropt" text="企业空间" width="70" group="pages"/>
      <Option name="sharemanageropt" text="共享空间" width="70" group="pages" selected="true" textcolor="#FF2F6FED"/>
    </HorizontalLayout>
    <TabLayout name="switchmode" selectedid="1">
      <VerticalLayout>
        <Label text="企业文件" textpadding="12,0,0,0" height="30"/>
        <VerticalLayout name="filelistLoading" visible="false" height="40">
          <GIF name="filelistLoadinggif" width="32" height="32" bkimage="controls/loading.gif"/>
        </VerticalLayout>
      </VerticalLayout>
      <VerticalLayout>
        <ListEx name="heartsignmanagerlistui" vscrollbar="true" align="center" textcolor="#FF8A93A0" itemselectedbkcolor="#FFE3EEFF" itemhotbkcolor="#FFF2F6FD" itemtextcolor="#FF1F2329" itemfont="0">
          <ListHeader height="28" bkcolor="#FFF7F9FC">
            <ListHeaderItem text="名称" width="360" textpadding="34,0,0,0" align="left" textcolor="#FF6B7380" sepimage="common/header_sep.png" sepwidth="1"/>
            <ListHeaderItem text="创建者" width="160" textpadding="8,0,0,0" align="left" textcolor="#FF6B7380" sepimage="common/header_sep.png" sepwidth="1"/>
            <ListHeaderItem text="更新时间" width="236" textpadding="8,0,0,0" align="left" textcolor="#FF6B7380" sepimage="common/header_sep.png" sepwidth="1"/>
          </ListHeader>
        </ListEx>
        <VerticalLayout name="signLoading" visible="false" float="true" pos="1,69,759,419" bkcolor="#F0FFFFFF">
          <Control/>
          <HorizontalLayout height="32">
            <Control/>
            <GIF name="sharelistloadinggif" width="32" height="32" bkimage="controls/loading.gif"/>
            <Control/>
          </HorizontalLayout>
          <Label text="正在加载..." align="center" height="24" textcolor="#FF6B7380"/>
          <Control/>
        </VerticalLayout>
      </VerticalLayout>
      <VerticalLayout>
        <VerticalLayout name="sharefilelistLoading" visible="false" height="40">
          <GIF name="sharefilelistLoadinggif" width="32" height="32" bkimage="controls/loading.gif"/>
        </VerticalLayout>
      </VerticalLayout>
    </TabLayout>
  </VerticalLayout>
</Window>)";
}

// The browser window's part: every notification's type goes to the controller.
class SharedListHost : public CWndFram, public INotifyUI {
 public:
  ~SharedListHost() override {
    // The window is destroyed while the host still exists, because OnFinalMessage releases the
    // layout through the host's own paint manager.
    if (GetHWND()) plat::DestroyWindow(GetHWND());
  }
  const wchar_t* GetWindowClassName() const override { return L"LumoraShareListHostWnd"; }
  // By the Win32 rule a window gets double-click messages only when its class has this style;
  // DoubleClickRow depends on it.
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  void OnFinalMessage(plat::HWND) override { ReleaseFrameLayout(m_pm, this); }
  void Notify(TNotifyUI& msg) override {
    // No controller is attached until Host runs, so notifications sent while the window is being
    // built are dropped.
    if (m_controller) m_controller->OnListNotify(msg.sType);
  }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    // The kitext controls are registered before the layout is built, since the layout uses ListEx.
    // A failed build answers -1, which under the Win32 rule for WM_CREATE ends the creation of the
    // window.
    if (uMsg == plat::WM_CREATE) {
      RegisterKitextControls();
      return BuildFrameLayout(m_hWnd, m_pm, SharedListHostLayout(), this, nullptr) ? 0 : -1;
    }
    return CWndFram::HandleMessage(uMsg, wParam, lParam);
  }
  bool Open() {
    Create(nullptr, L"Lumora co-shares", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 0, 760, 420);
    plat::testing::Pump();
    return GetHWND() != nullptr;
  }
  // Links both directions: notifications go to the controller, and the controller searches this
  // window's controls. Calling it on a new host moves an existing controller over to that window.
  void Host(CSharedListController* controller) {
    m_controller = controller;
    controller->SetPaintManager(&m_pm);
  }
  CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }

 private:
  CSharedListController* m_controller = nullptr;
};

// The real co-share list manager, noting which co-shares it opened.
class ShareListSpy : public CShareListManager {
 public:
  std::shared_ptr<IFolderManager> DoOpenShareFolder(unsigned int index) override {
    // The index is noted before the outcome is known, so a refused open is recorded as well. The
    // two vectors grow together: models[i] is the answer to opened[i], null when refused.
    opened.push_back(index);
    std::shared_ptr<IFolderManager> model = refuse ? nullptr : CShareListManager::DoOpenShareFolder(index);
    models.push_back(model);
    return model;
  }
  std::size_t ListenerCount() { return m_listenerHelper.GetListenerCount(); }
  // Answers as for an item that lacks its ids.
  bool refuse = false;
  std::vector<unsigned int> opened;
  std::vector<std::shared_ptr<IFolderManager>> models;
};

// The tips the action-tips manager shows.
class TipLog : public IActionToolTipsListener {
 public:
  void ShowActionTips(std::shared_ptr<TipsTypeInfo> info) override {
    // Types are kept in the order shown, so the last element is the most recent tip.
    if (info) tips.push_back(info->type);
  }
  void StopErrorTips() override {}
  std::vector<int> tips;
};

// Messages 3028 that reached the browser window.
int& OpenRootMessages() {
  // The count lives outside the fixture because a window procedure is a plain function with no
  // object to reach it through. It outlasts a single test, so SetUp sets it back to 0.
  static int count = 0;
  return count;
}
plat::WNDPROC& BrowserProc() {
  // Holds the procedure that PutBrowser replaced, which the counting procedure calls on to.
  static plat::WNDPROC proc = nullptr;
  return proc;
}
plat::LRESULT CountingBrowserProc(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wp, plat::LPARAM lp) {
  // The message is counted and still passed on, so the browser window reacts to it as usual.
  if (msg == CSharedListController::kOpenShareRootMessage) ++OpenRootMessages();
  return plat::CallWindowProcW(BrowserProc(), hwnd, msg, wp, lp);
}

// Seconds since 1970 as the row shows them.
std::wstring LocalText(int32_t seconds) {
  // The tm fields count years from 1900 and months from 0, hence the additions: 121 and 2 become
  // 2021 and 03. Seconds are dropped, so a local time of 2021-03-04 05:06:07 gives "2021-03-04
  // 05:06".
  std::tm local{};
  const std::time_t t = seconds;
  localtime_r(&t, &local);
  wchar_t text[64];
  std::swprintf(text, 64, L"%d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  return text;
}

bool Running(CControlUI* gif) {
  // A missing control or one without animation also gives false, so a check that the gif has
  // stopped means something only after one that saw it run.
  auto* animation = gif ? dynamic_cast<IUIAnimation*>(gif) : nullptr;
  return animation && animation->IsAnimationRunning(0);
}

// Puts a real controller between a spying list manager and a real window, with the service
// emulator behind the manager. Two listeners sit on the manager: the controller under test and
// Outcomes, whose counters tell a test that an answer has arrived.
class SharedListPage : public foldertest::FolderFixture {
 protected:
  void SetUp() override {
    FolderFixture::SetUp();
    // A failed base SetUp leaves nothing to build on, so the window and the controller are not
    // created.
    if (HasFatalFailure()) return;
    plat::UseHeadlessBackend();
    plat::SetDisplayModel(plat::DefaultDisplayModel());
    // The resource path is shared by all paint managers, so the old one is kept for TearDown to
    // put back. The program skin has to be set before the host window builds its layout.
    m_oldSkin = CPaintManagerUI::GetResourcePath().str();
    CPaintManagerUI::SetResourcePath(apptest::ProgramSkin().c_str());
    // Tips left by an earlier test are cleared before the log starts listening.
    CActionToolTipsManager::Get()->ClearData();
    CActionToolTipsManager::Get()->AddListener(&tipLog);
    OpenRootMessages() = 0;
    manager = std::make_shared<ShareListSpy>();
    host = std::make_unique<SharedListHost>();
    ASSERT_TRUE(host->Open());
    controller = std::make_unique<CSharedListController>();
    controller->SetShareListManager(manager);
    manager->AddListener(&outcomes);
    host->Host(controller.get());
  }
  void TearDown() override {
    // As the browser window ends: its controls go before its controllers.
    host.reset();
    controller.reset();
    CWndManager::GetInstance().ResetForTest();
    CManagerHolder::GetInstance().ResetForTest();
    plat::testing::Pump();
    CActionToolTipsManager::Get()->RemoveListener(&tipLog);
    CActionToolTipsManager::Get()->ClearData();
    if (!m_oldSkin.empty()) CPaintManagerUI::SetResourcePath(m_oldSkin.c_str());
    FolderFixture::TearDown();
  }

  // Binds the page, as selecting "sharemanageropt" does, and waits for the answer.
  void Load(const char* outcome) {
    // The count is taken before binding because the answer may already arrive inside BindControls;
    // taken afterwards, the wait could run out on an answer that had come.
    const int before = Count(outcome);
    ASSERT_EQ(controller->BindControls(), 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(outcome) > before; })) << outcome;
    Layout();
  }
  int Count(const std::string& outcome) {
    // A name other than "loaded" or "failed" reads the expiry counter, so a misspelt outcome would
    // wait for an expiry.
    if (outcome == "loaded") return loads;
    if (outcome == "failed") return failures;
    return expiries;
  }
  void Layout() {
    // Pending messages are handled first and the layout is then updated at once, so that rows and
    // positions are current when a test reads them.
    plat::testing::Pump();
    apptest::ManagerOf(host->GetHWND())->UpdateLayout();
  }
  CListUIEx* List() { return static_cast<CListUIEx*>(host->Find(L"heartsignmanagerlistui")); }
  bool Visible(const wchar_t* name) { return host->Find(name)->IsVisible(); }
  // The name, creator and time cells of the shown rows.
  std::vector<std::vector<std::wstring>> Rows() {
    std::vector<std::vector<std::wstring>> rows;
    CListUIEx* list = List();
    for (int i = 0; i < list->GetCount(); ++i) {
      // The first column is itself a ListElementEx and its child item 3 carries the name, while
      // creator and time are the texts of the row's items 1 and 2.
      auto* row = static_cast<CContainerUI*>(list->GetItemAt(i)->GetInterface(L"Container"));
      auto* cell = static_cast<CListElementEx*>(row->GetItemAt(0)->GetInterface(L"ListElementEx"));
      rows.push_back({cell->GetChildItemControl(3)->GetText().str(), row->GetItemAt(1)->GetText().str(),
                      row->GetItemAt(2)->GetText().str()});
    }
    return rows;
  }
  // Status 0: the service's own answer; a held one comes at ReleaseHeld.
  void AnswerList(const std::string& body, int status = 200, bool held = false) {
    // The rule applies to the list path alone, so other requests, such as the one for corp
    // details, are still answered by the service.
    emu::FaultRule fault;
    fault.path = kListPath;
    fault.status = status;
    fault.body = body;
    fault.hold = held;
    emu_->AddFault(fault);
  }
  // A browser window in the window manager's slot, its messages 3028 counted.
  CMainWndFrame* PutBrowser() {
    auto* browser = new CMainWndFrame();
    browser->Create(nullptr, L"Lumora", plat::WS_POPUP, 0, 0, 0, 200, 100);
    // The swap returns the previous procedure, which is kept for forwarding. It happens after
    // Create, so messages from the window's creation are not counted, and a second call stores the
    // new window's procedure in place of the old.
    BrowserProc() = reinterpret_cast<plat::WNDPROC>(plat::SetWindowLongPtrW(
        browser->GetHWND(), plat::GWLP_WNDPROC, reinterpret_cast<plat::LONG_PTR>(&CountingBrowserProc)));
    CWndManager::GetInstance().SetMainWndForTest(browser);
    return browser;
  }
  // Two clicks on the name of shown row n.
  void DoubleClickRow(int n) {
    CListUIEx* list = List();
    ASSERT_LT(n, list->GetCount());
    // The point lies 80 pixels into the row and halfway down it: a row from 100 to 124 is hit at
    // 112. It is converted to screen coordinates, which the injected mouse input takes.
    const plat::RECT rc = list->GetItemAt(n)->GetPos();
    plat::POINT pt{rc.left + 80, (rc.top + rc.bottom) / 2};
    plat::ClientToScreen(host->GetHWND(), &pt);
    plat::InjectMouseMove(pt.x, pt.y);
    // Both clicks are injected at one spot with no pump between them, so they stay close enough in
    // time and place to count as a double click.
    for (int i = 0; i < 2; ++i) {
      plat::InjectMouseButton(plat::VK_LBUTTON, true, pt.x, pt.y);
      plat::InjectMouseButton(plat::VK_LBUTTON, false, pt.x, pt.y);
    }
    plat::testing::Pump();
  }

  // Counts what the manager tells its listeners.
  class Outcomes : public IShareListManagerListener {
   public:
    // The page pointer is only stored here. The fixture passes itself while it is still being
    // constructed, and the counters are touched only when the manager notifies.
    explicit Outcomes(SharedListPage* page) : m_page(page) {}
    void OnShareListChanged() override { ++m_page->loads; }
    void OnShareLoadFolderFailed() override { ++m_page->failures; }
    void OnCorpInfoExpired() override { ++m_page->expiries; }

   private:
    SharedListPage* m_page;
  };

  int loads = 0, failures = 0, expiries = 0;
  // Members are destroyed in reverse order, so the manager, declared further down, lets go before
  // this listener that is still registered with it.
  Outcomes outcomes{this};
  TipLog tipLog;
  std::shared_ptr<ShareListSpy> manager;
  std::unique_ptr<SharedListHost> host;
  std::unique_ptr<CSharedListController> controller;
  std::wstring m_oldSkin;
};

// ---- loading

TEST_F(SharedListPage, TheListLoadsUnderItsOverlayAndShowsItsRowsOrItsEmptyText) {
  struct Case {
    const char* what;
    std::string body;  // empty: the service's own answer
    std::vector<std::vector<std::wstring>> rows;  // "" time: the item's own time, see below
  };
  // The second item has neither a modify nor a create time, which is the case where the row keeps
  // the "--" of its layout. The others have a modify time.
  const std::string three = R"({"pageNum":1,"pageSize":3,"recordCount":3,"data":[
      {"coshareId":"71","coshareName":"设计稿","fileId":"9001","creatorName":"alice","modifyTime":"2021-03-04 05:06:07","createTime":"2021-01-01 00:00:00"},
      {"coshareId":"72","coshareName":"Quarterly reports","fileId":"9002","creatorName":"demo","modifyTime":"","createTime":""},
      {"coshareId":"73","coshareName":"合同","fileId":"9003","creatorName":"张三","modifyTime":"2024-12-31 23:59:00","createTime":""}]})";
  // The cases cover one, three and no rows. An empty time string marks a cell whose text is worked
  // out from the loaded item further down, while "--" is compared as it stands.
  const Case cases[] = {
      {"the demo corp's one co-share", "", {{L"Team Share", L"demo", L""}}},
      {"three co-shares; one without a time keeps the layout's", three,
       {{L"设计稿", L"alice", L""}, {L"Quarterly reports", L"demo", L"--"}, {L"合同", L"张三", L""}}},
      {"none", R"({"pageNum":1,"pageSize":0,"recordCount":0,"data":[]})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Held, to see the overlay drawn; no body: the service's own answer.
    AnswerList(c.body, c.body.empty() ? 0 : 200, true);
    // The other pages' overlays are up from before; the list shows an old text.
    host->Find(L"filelistLoading")->SetVisible(true);
    host->Find(L"sharefilelistLoading")->SetVisible(true);
    List()->SetText(L"old");
    tipLog.tips.clear();
    const int before = loads;

    ASSERT_EQ(controller->BindControls(), 0);
    Layout();
    // Loading: this page's overlay only, no empty text.
    ASSERT_EQ(loads, before);
    EXPECT_TRUE(Visible(L"signLoading"));
    EXPECT_TRUE(Running(host->Find(L"sharelistloadinggif")));
    EXPECT_FALSE(Visible(L"filelistLoading"));
    EXPECT_FALSE(Visible(L"sharefilelistLoading"));
    EXPECT_EQ(List()->GetText().str(), L"");
    EXPECT_EQ(CActionToolTipsManager::Get()->GetCurrentTip().type, TipsType_LoadingList);

    emu_->ReleaseHeld();
    ASSERT_TRUE(PumpUntil([&] { return loads > before; }));
    Layout();
    EXPECT_FALSE(Visible(L"signLoading"));
    EXPECT_FALSE(Running(host->Find(L"sharelistloadinggif")));
    // The empty-list text is expected in the cases with rows too, because StopLoading sets it
    // whatever the count is.
    EXPECT_EQ(List()->GetText().str(), CSharedListController::kEmptyListText);
    EXPECT_NE(CActionToolTipsManager::Get()->GetCurrentTip().type, TipsType_LoadingList);
    EXPECT_EQ(controller->GetDataSource().StoredItemCount(), static_cast<int>(c.rows.size()));

    std::vector<std::vector<std::wstring>> expected = c.rows;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Only the empty strings are filled in, so the "--" of the second item stays. The text comes
      // from the item's own seconds in local time, which makes the comparison independent of the
      // machine's time zone.
      if (!expected[i][2].empty()) continue;
      const std::shared_ptr<ShareItem> item = manager->GetShareListInRange(static_cast<unsigned int>(i));
      ASSERT_TRUE(item);
      ASSERT_NE(item->modifyTime, 0);
      expected[i][2] = LocalText(item->modifyTime);
    }
    EXPECT_EQ(Rows(), expected);
  }
  // Three cases with one binding each make three requests; a higher number would mean that a
  // binding loads the list more than once.
  EXPECT_EQ(emu_->RequestCount(kListPath), 3);
}

TEST_F(SharedListPage, TheRowSourceBuildsOnlyRowsOfTheList) {
  // This source is separate from the controller's, so its state without a manager can be seen
  // first: a count of 0 and no row.
  ICSharedListDataSource source;
  EXPECT_EQ(source.GetItemCount(), 0);
  EXPECT_EQ(source.GetItemAt(0), nullptr);
  EXPECT_EQ(source.GetHeadItem(), nullptr);
  source.SetPaintManager(nullptr);
  EXPECT_EQ(source.GetPaintManager(), nullptr);

  Load("loaded");
  source.SetShareListManager(manager);
  // SetItemCount has not been called on this source, yet the count is the manager's one co-share.
  EXPECT_EQ(source.GetItemCount(), 1);
  // With one co-share only index 0 is valid; -1, the first index past the end and one further must
  // give no row.
  for (int n : {-1, 1, 2}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(std::unique_ptr<CControlUI>(source.GetItemAt(n)), nullptr);
  }
  // A stored count beyond the manager's list: the row comes back unfilled.
  source.SetItemCount(2);
  // The caller owns a row that the source built, so the smart pointer frees it. Index 1 is inside
  // the stored count of 2 but past the manager's single item.
  std::unique_ptr<CControlUI> beyond(source.GetItemAt(1));
  ASSERT_NE(beyond, nullptr);
  auto* row = static_cast<CContainerUI*>(beyond->GetInterface(L"Container"));
  EXPECT_EQ(row->GetItemAt(1)->GetText().str(), L"");
  EXPECT_EQ(row->GetItemAt(2)->GetText().str(), L"--");
}

TEST_F(SharedListPage, AFailedLoadShowsTheFailureTipAndRemovesTheOverlay) {
  struct Case {
    const char* what;
    std::string body;
    int status;
  };
  // The first case is a well-formed answer that carries an error code, the second a failing HTTP
  // status with an empty body. Both must end in the same failure callback.
  const Case cases[] = {
      {"a service error", R"({"errorCode":"PermissionDenied","errorMsg":"no"})", 200},
      {"a server failure", "", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Held, so that the overlay is seen before the answer: a quick failure
    // may reach the page inside BindControls.
    AnswerList(c.body, c.status, true);
    tipLog.tips.clear();
    const int before = failures;
    ASSERT_EQ(controller->BindControls(), 0);
    EXPECT_TRUE(Visible(L"signLoading"));
    emu_->ReleaseHeld();
    ASSERT_TRUE(PumpUntil([&] { return failures > before; }));
    Layout();
    EXPECT_FALSE(Visible(L"signLoading"));
    EXPECT_FALSE(Running(host->Find(L"sharelistloadinggif")));
    // No empty-list text: the list did not load.
    EXPECT_EQ(List()->GetText().str(), L"");
    ASSERT_FALSE(tipLog.tips.empty());
    // The log was cleared before binding, so it holds this case's tips alone, and the failure has
    // to come after the loading tip.
    EXPECT_EQ(tipLog.tips.back(), TipsType_ListFailed);
    EXPECT_EQ(CActionToolTipsManager::Get()->GetCurrentTip().type, TipsType_ListFailed);
  }
  // Neither failure may also be reported as a loaded list.
  EXPECT_EQ(loads, 0);
}

TEST_F(SharedListPage, WithoutAManagerNothingLoads) {
  CSharedListController bare;
  // This controller has a window but no manager: it finds its controls, then BindControls returns
  // before the overlay is raised, so no request goes out either.
  bare.SetPaintManager(apptest::ManagerOf(host->GetHWND()));
  EXPECT_EQ(bare.BindControls(), -1);
  EXPECT_FALSE(Visible(L"signLoading"));
  EXPECT_EQ(emu_->RequestCount(kListPath), 0);
  bare.OnShareListChanged();  // no manager: nothing
  EXPECT_EQ(List()->GetDataSource(), nullptr);
  // No paint manager: nothing either.
  CSharedListController unbound;
  // Here it is the other way round, a manager but no window. The change callback stops at the
  // missing paint manager and the double click at the missing tab control, so the list pointer
  // stays null.
  unbound.SetShareListManager(manager);
  unbound.OnShareListChanged();
  unbound.OnListNotify(L"itemdbclick");
  EXPECT_EQ(unbound.GetList(), nullptr);
}

TEST_F(SharedListPage, DestructionLeavesTheManagersListeners) {
  // The registration is followed by count: the first manager goes from 2 to 1 when the controller
  // moves on, the second from 0 to 1, and back to 0 once the controller is gone.
  EXPECT_EQ(manager->ListenerCount(), 2u);  // the controller and the test's counter
  auto other = std::make_shared<ShareListSpy>();
  controller->SetShareListManager(other);
  EXPECT_EQ(manager->ListenerCount(), 1u);
  EXPECT_EQ(other->ListenerCount(), 1u);
  controller.reset();
  EXPECT_EQ(other->ListenerCount(), 0u);
}

// ---- double click

TEST_F(SharedListPage, ADoubleClickOpensTheCoShareThroughTheBrowserWindow) {
  Load("loaded");
  ASSERT_EQ(List()->GetCount(), 1);
  PutBrowser();
  DoubleClickRow(0);
  // The click travels from injected mouse input through the list and the host's Notify to
  // OnListNotify, so this also covers the itemdbclick text that the list really sends.
  ASSERT_EQ(manager->opened, std::vector<unsigned int>{0});
  auto model = std::dynamic_pointer_cast<CShareFolderManager>(manager->models[0]);
  ASSERT_TRUE(model);
  const std::shared_ptr<ShareItem> item = manager->GetShareListInRange(0);
  // Ids are compared by value through their pointers. They must be those of item 0 in the
  // manager's list, which ties the opened model to the clicked row.
  EXPECT_EQ(*model->GetCurShareID(), *item->coshareId);
  EXPECT_EQ(*model->GetCurShareRootFolderID(), *item->fileId);
  EXPECT_EQ(*model->GetCurShareName(), L"Team Share");
  EXPECT_EQ(OpenRootMessages(), 1);
}

TEST_F(SharedListPage, ADoubleClickElsewhereOrWithoutABrowserOrRowDoesNothing) {
  Load("loaded");
  auto* tabs = static_cast<CTabLayoutUI*>(host->Find(L"switchmode"));
  struct Case {
    const char* what;
    int page;
    const wchar_t* type;
    bool browser, selected;
    int opened;
  };
  // The first case meets every condition; each of the others changes just one of them, so a
  // failure points to the check concerned.
  const Case cases[] = {
      {"page 1, a row, a browser", 1, L"itemdbclick", true, true, 1},
      {"page 0", 0, L"itemdbclick", true, true, 0},
      {"page 2", 2, L"itemdbclick", true, true, 0},
      {"another notification", 1, L"itemclick", true, true, 0},
      {"no browser window", 1, L"itemdbclick", false, true, 0},
      {"no row selected", 1, L"itemdbclick", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CWndManager::GetInstance().SetMainWndForTest(nullptr);
    if (c.browser) PutBrowser();
    OpenRootMessages() = 0;
    manager->opened.clear();
    // The selection is made while page 1 is showing, and the case's page is chosen afterwards. On
    // pages 0 and 2 the test thus asks for a click with a row already picked in the list.
    tabs->SelectItem(1);
    Layout();
    if (c.selected) List()->SelectItem(0);
    else List()->UnSelectAllItems(false);
    tabs->SelectItem(c.page);
    // The controller is called directly because the mouse cannot reach the list on another page.
    controller->OnListNotify(c.type);
    plat::testing::Pump();
    EXPECT_EQ(manager->opened.size(), static_cast<std::size_t>(c.opened));
    // The message is posted, so it is counted only after the pump above. One accepted double click
    // gives exactly one message, and a rejected one gives none.
    EXPECT_EQ(OpenRootMessages(), c.opened);
  }
}

TEST_F(SharedListPage, AnEmptyModelIsNotHandedOverButThePageStillSwitches) {
  Load("loaded");
  PutBrowser();
  // The spy now returns a null model but still records the index, which shows that the manager was
  // asked before the hand-over was skipped.
  manager->refuse = true;
  DoubleClickRow(0);
  ASSERT_EQ(manager->opened, std::vector<unsigned int>{0});
  EXPECT_FALSE(manager->models[0]);
  EXPECT_EQ(OpenRootMessages(), 1);
}

// ---- the corp's package expired

TEST_F(SharedListPage, AnExpiredCorpAsksForItsDetailsOrMarksThemExpired) {
  // Without a user info manager in the holder the controller would skip the request for details,
  // and the cases with unknown details could not see it.
  CManagerHolder::GetInstance().GetUserInfoManager() = std::make_shared<CUserInfoManager>();
  const char* kCorpInfoPath = "/api/getCorpInfo.action";
  struct Case {
    const char* what;
    std::wstring corp;
    bool known, browser, serviceSays;
  };
  // Corp ids of this test only: no other test keeps details for them.
  const Case cases[] = {
      {"the service says so, details unknown: they are asked for", L"500001", false, false, true},
      {"details unknown, with a browser window", L"599901", false, true, false},
      {"details known: marked expired", L"599902", true, false, false},
      {"details known, with a browser window", L"599903", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CWndManager::GetInstance().SetMainWndForTest(nullptr);
    if (c.browser) PutBrowser();
    SetCurCorpId(c.corp);
    std::shared_ptr<CorpInfoEx> info;
    if (c.known) {
      info = std::make_shared<CorpInfoEx>();
      info->corpId = std::make_shared<std::wstring>(c.corp);
      // The corp manager and the test hold the same object, so the expiry mark can be read through
      // the test's own pointer.
      CCorpManager::Get().SetCorpInfoEx(info);
    }
    // Guards the table: the checks below tell cases apart by whether the details are known, and no
    // case may combine that with the service's answer.
    ASSERT_FALSE(c.serviceSays && c.known);
    const int asked = emu_->RequestCount(kCorpInfoPath);
    // The first case goes the whole way, from the service's error code through the list manager to
    // the callback. The others call the callback directly.
    if (c.serviceSays) {
      AnswerList(R"({"errorCode":"CorpAuthTimeExpire","errorMsg":"expired"})");
      Load("expired");
    } else {
      controller->OnCorpInfoExpired();
    }
    if (c.known) {
      EXPECT_EQ(info->isExpire, 1);
      // Pending work is run first, so that a request sent by mistake would have reached the
      // emulator before the counts are compared.
      PumpPending();
      EXPECT_EQ(emu_->RequestCount(kCorpInfoPath), asked);
    } else {
      EXPECT_TRUE(PumpUntil([&] { return emu_->RequestCount(kCorpInfoPath) == asked + 1; }));
      EXPECT_FALSE(CCorpManager::Get().GetCorpInfoEx(CCorpManager::Get().getCurCoprId()));
    }
  }
  // Leaves 500001 as the current corp instead of 599903, the last one of the table.
  SetCurCorpId(L"500001");
}

// ---- the page drawn

TEST_F(SharedListPage, UnderXvfb) {
  // The host from SetUp belongs to the headless backend, so its window is destroyed before the
  // backend changes.
  host.reset();
  plat::testing::XvfbServer xvfb;
  // Skipping leaves the host empty, which TearDown accepts, since resetting an empty pointer does
  // nothing.
  if (!xvfb.Start(1000, 700)) GTEST_SKIP() << "no Xvfb";
  ASSERT_TRUE(plat::UseX11Backend(xvfb.DisplayName().c_str()));
  plat::UsePangoText();
  host = std::make_unique<SharedListHost>();
  ASSERT_TRUE(host->Open());
  // The controller from SetUp is kept and given the new window's paint manager; BindControls below
  // then looks its controls up again in that window.
  host->Host(controller.get());
  // The answer is held so that the overlay can be captured before the rows arrive. The item
  // without times puts the "--" cell into the picture.
  AnswerList(R"({"pageNum":1,"pageSize":4,"recordCount":4,"data":[
      {"coshareId":"71","coshareName":"设计稿","fileId":"9001","creatorName":"alice","modifyTime":"2021-03-04 05:06:07","createTime":""},
      {"coshareId":"72","coshareName":"Quarterly reports","fileId":"9002","creatorName":"demo","modifyTime":"","createTime":""},
      {"coshareId":"73","coshareName":"合同与报价","fileId":"9003","creatorName":"张三","modifyTime":"2024-12-31 23:59:00","createTime":""},
      {"coshareId":"74","coshareName":"Team Share","fileId":"9004","creatorName":"demo","modifyTime":"2025-06-01 08:30:00","createTime":""}]})",
             200, true);
  // The overlay while the list loads.
  ASSERT_EQ(controller->BindControls(), 0);
  Layout();
  EXPECT_TRUE(apptest::SaveScreen(host->GetHWND(), "share-list-loading"));
  emu_->ReleaseHeld();
  ASSERT_TRUE(PumpUntil([&] { return loads == 1; }));
  Layout();
  // Selecting the third row brings the selected-row colour into the saved picture.
  List()->SelectItem(2);
  Layout();
  EXPECT_TRUE(apptest::SaveScreen(host->GetHWND(), "share-list"));
  EXPECT_EQ(Rows().size(), 4u);

  // This answer is not held, as only the finished empty page is captured here.
  AnswerList(R"({"pageNum":1,"pageSize":0,"recordCount":0,"data":[]})");
  Load("loaded");
  EXPECT_TRUE(apptest::SaveScreen(host->GetHWND(), "share-list-empty"));
  // The window has to go while its X11 backend is still in use; the reset in TearDown then finds
  // nothing left to destroy.
  host.reset();
  plat::UseHeadlessBackend();
}

}  // namespace
