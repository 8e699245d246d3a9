/*
 * Lets a co-share controller run against a real frame window and a model whose answers the test
 * sets. Open comes first, because the controls the controller looks up exist only once WM_CREATE
 * has built the layout; Host then binds the controller. From there kit notifications and window
 * messages reach the controller, and timer ids and path levels are also recorded for a test to
 * check. The window keeps a plain pointer, so Host(nullptr) has to run before a controller is
 * destroyed while messages can still arrive.
 */
#pragma once
// The test host of the co-share folder page: a kit frame window laid out as
// the browser window's three pages in "switchmode" (0 the folder page with
// "filelisttab", 1 the co-share list, 2 the co-share folder page with
// "sharefilelisttab" and its "share…" controls), and a scripted co-share
// model. Host(controller) binds a co-share controller as the browser window
// does: notifications go to OnListNotify, WM_TIMER to OnTimer, WM_HOTKEY to
// OnHotKey, and message 3027 to GoToPathLevel. Test code only, not shipped.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/enterprise/share_space_model.h"
#include "app/enterprise/shared_detail_controller.h"
#include "app/frame_wnd.h"
#include "app/shared/scripted_folder_model_test_support.h"
#include "kitext/register.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/UIlib.h"
#include "platform/win/test_support.h"

namespace sharetest {

// A scripted model of a co-share folder (kind 2).
class ScriptedShareModel : public listtest::ScriptedFolderModel, public IShareSpaceModel {
 public:
  // The same id goes to the scripted base and to shareRoot, so a new model starts at its
  // co-share's root.
  explicit ScriptedShareModel(const std::wstring& folderId = L"s0", const std::wstring& folderName = L"项目资料")
      : ScriptedFolderModel(folderId, folderName), shareRoot(folderId) {
    // ShareSpace turns away a model whose root attribute is not 2, and the controller's calls
    // through it would then do nothing.
    rootAttribute = 2;
  }
  // Read again at each GetCurShareRootFolderID call, so a test can change it after construction.
  std::wstring shareRoot;

  // A method inherited from ScriptedFolderModel does not implement the pure virtual of the same
  // name in IShareSpaceModel. These explicit forwards do, and without them the class would stay
  // abstract.
  void UpdateFileList(UpdateFileListType type) override { ScriptedFolderModel::UpdateFileList(type); }
  std::shared_ptr<DirItemList> GetDirectoryItemList() override { return ScriptedFolderModel::GetDirectoryItemList(); }
  void StartReqThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list) override {
    ScriptedFolderModel::StartReqThumbnail(mode, list);
  }
  // Hands out a new copy each time, so a caller that alters the text leaves shareRoot as it was.
  std::shared_ptr<std::wstring> GetCurShareRootFolderID() override {
    return std::make_shared<std::wstring>(shareRoot);
  }
};

// Starts on page 2, because the controller's OnListNotify drops notifications while another page
// of "switchmode" is selected. The names have to match those the controller and its page traits
// look up, including the other pages' loading panels. "sharefilelisttab" is left empty, since
// OpenShareRoot clears it before handing it to the view stack.
inline const wchar_t* ShareHostLayout() {
  return LR"(<Window size="900,560" caption="0,0,0,40" defaultfontcolor="#FF1F2329">
  <Font name="Noto Sans CJK SC" size="13" default="true"/>
  <Font name="Noto Sans CJK SC" size="12"/>
  <VerticalLayout bkcolor="#FFFFFFFF" bordercolor="#FFD5DAE1" bordersize="1">
    <HorizontalLayout height="40" inset="12,6,12,6" childpadding="8" bkcolor="#FFF7F9FC">
      <Option name="transfermanageropt" text="文件" width="60" group="hosttabs"/>
      <Option name="sharemanageropt" text="共享文件夹" width="80" group="hosttabs" selected="true"/>
      <Control/>
      <Button name="backbtn" text="返回" width="50"/>
      <Button name="corphome" text="首页" width="50"/>
      <Button name="uploadbtn" text="上传" width="50"/>
      <Button name="createfolderbtn" text="新建" width="50"/>
      <Button name="refreshbtn" text="刷新" width="50"/>
      <Button name="sharebtn" text="分享" width="50" visible="false"/>
      <Button name="heartsignbtn" text="签到" width="50" visible="false"/>
      <Button name="heartcancelbtn" text="取消" width="50" visible="false"/>
      <Button name="transbtn" text="传输" width="50"/>
      <Button name="transuibtn" text="传输列表" width="70" visible="false"/>
      <Button name="exittransbtn" text="返回" width="50" visible="false"/>
    </HorizontalLayout>
    <TabLayout name="switchmode" selectedid="2">
      <VerticalLayout>
        <TabLayout name="filelisttab"/>
        <VerticalLayout name="filelistLoading" visible="false" height="40">
          <GIF name="filelistLoadinggif" width="32" height="32"/>
        </VerticalLayout>
        <Label name="downdocmenttips" visible="false" height="20"/>
        <Label name="tooltips" visible="false" height="20"/>
      </VerticalLayout>
      <VerticalLayout>
        <Label text="共享文件夹列表" height="30"/>
        <VerticalLayout name="signLoading" visible="false" height="40">
          <GIF name="sharelistloadinggif" width="32" height="32"/>
        </VerticalLayout>
      </VerticalLayout>
      <VerticalLayout>
        <HorizontalLayout height="40" inset="12,6,12,6" childpadding="6">
          <Button name="sharebackbtn" text="返回" width="50"/>
          <Button name="shareuploadbtn" text="上传" width="50"/>
          <Button name="sharecreatefolderbtn" text="新建文件夹" width="80"/>
          <Button name="sharerefreshbtn" text="刷新" width="50"/>
          <Button name="sharesavebtn" text="转存" width="50"/>
          <Button name="sharedownloadbtn" text="下载" width="50"/>
          <Button name="sharedeletebtn" text="删除" width="50"/>
          <Button name="sharerenamebtn" text="重命名" width="60"/>
          <Control/>
          <Button name="sharefilterbtn" text="全部" width="60"/>
          <Button name="shareviewmode" text="图标" width="60"/>
          <Edit name="sharesearchedit" width="150" bordercolor="#FFD5DAE1" bordersize="1"/>
          <Button name="sharesearchbtn" text="搜索" width="50"/>
        </HorizontalLayout>
        <HorizontalLayout height="28" inset="12,4,12,4" childpadding="8">
          <Button name="sharecorphome" text="共享文件夹" width="80"/>
          <URLBar name="sharedirlab" width="400"/>
        </HorizontalLayout>
        <TabLayout name="sharefilelisttab"/>
        <VerticalLayout name="sharefilelistLoading" visible="false" height="40">
          <GIF name="sharefilelistLoadinggif" width="32" height="32"/>
        </VerticalLayout>
      </VerticalLayout>
    </TabLayout>
    <HorizontalLayout name="movebkloading" visible="false" height="24">
      <Label name="showTextLabel" text=""/>
    </HorizontalLayout>
    <TabLayout name="action_tips_page" height="30" bkcolor="#FFF7F9FC">
      <Label name="tips_normal" textpadding="12,0,0,0" textcolor="#FF2F6FED"/>
      <Label name="tips_select" textpadding="12,0,0,0" textcolor="#FF6B7380"/>
      <HorizontalLayout inset="12,7,0,7" childpadding="6">
        <Label text="正在加载..." textcolor="#FF6B7380"/>
      </HorizontalLayout>
      <HorizontalLayout>
        <Label name="tips_failed" textpadding="12,0,0,0" textcolor="#FFE5484D"/>
        <Button name="ActionRetryBtn" text="重试" width="50"/>
      </HorizontalLayout>
    </TabLayout>
  </VerticalLayout>
</Window>)";
}

class ShareHostWindow : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  ShareHostWindow() = default;
  // Destroying the window in this body, not in a base destructor, means the messages sent
  // meanwhile still reach this class's overrides. A null handle, as before Open, is skipped.
  ~ShareHostWindow() override {
    if (GetHWND()) DestroyWindow(GetHWND());
  }
  const wchar_t* GetWindowClassName() const override { return L"LumoraShareHostWnd"; }
  // Windows sends double-click messages only to windows whose class has CS_DBLCLKS.
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  // Takes the window off the notifier list as it goes away, so the paint manager no longer calls
  // it.
  void OnFinalMessage(plat::HWND) override { m_pm.RemoveNotifier(this); }
  // Notifications raised before Host, such as those during layout, are dropped.
  void Notify(DuiLib::TNotifyUI& msg) override {
    if (m_controller) m_controller->OnListNotify(msg);
  }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    if (uMsg == plat::WM_CREATE) {
      // The extension's controls are registered before the layout that may use them is built.
      // Returning -1 from WM_CREATE makes creation fail, which Open reports as false.
      DuiLib::RegisterKitextControls();
      return BuildFrameLayout(m_hWnd, m_pm, ShareHostLayout(), this, nullptr) ? 0 : -1;
    }
    if (m_controller) {
      if (uMsg == plat::WM_TIMER) {
        // Recorded before the controller sees it, so the list also holds ids that the controller
        // turns down. Those go on to the frame's own handling below.
        timers.push_back(static_cast<int>(wParam));
        if (m_controller->OnTimer(wParam)) return 0;
      } else if (uMsg == plat::WM_HOTKEY) {
        return m_controller->OnHotKey(static_cast<int>(wParam), lParam);
      } else if (uMsg == CSharedDetailController::kMsgGoToPathLevel) {
        // The level travels in wParam, as OnListNotify posts it.
        pathLevels.push_back(static_cast<int>(wParam));
        m_controller->GoToPathLevel(static_cast<int>(wParam));
        return 0;
      }
    }
    return DuiLib::CWndFram::HandleMessage(uMsg, wParam, lParam);
  }
  // Pumps the messages left over from creation before returning, so a test does not start with
  // them still queued.
  bool Open(int w = 900, int h = 560) {
    Create(nullptr, L"Lumora share host", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 0, w, h);
    plat::testing::Pump();
    return GetHWND() != nullptr;
  }
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }
  // Gives null both for a missing control and for one that is no tab layout.
  DuiLib::CTabLayoutUI* Tabs(const wchar_t* name) {
    DuiLib::CControlUI* c = Find(name);
    return c ? static_cast<DuiLib::CTabLayoutUI*>(c->GetInterface(L"TabLayout")) : nullptr;
  }

  // Binds the controller as the browser window does (null unbinds the host).
  void Host(CSharedDetailController* controller) {
    // Stored before the null check, so that null really clears the old binding. The paint manager
    // is set before BindControls, which finds the controls through it and stops early without one.
    m_controller = controller;
    if (!controller) return;
    controller->SetPaintManager(&m_pm);
    controller->BindControls();
  }

  std::vector<int> timers;      // WM_TIMER ids, in order
  std::vector<int> pathLevels;  // message 3027's levels

 private:
  // Not owned; the test keeps the controller alive while it is bound.
  CSharedDetailController* m_controller = nullptr;
};

}  // namespace sharetest
