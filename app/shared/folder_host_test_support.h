/*
 * Gives tests a real window around the file list without the browser window. Open creates it, and
 * during creation the layout is parsed and the shared view controller is started on the layout's
 * tab. After that a test may attach a folder controller with Host, or run without one and drive
 * the views directly. Messages pass through a fixed chain: the attached controller for timers and
 * hot keys, then the creation step, then the test's onMessage hook, and last the kit's frame
 * window.
 */
#pragma once
// The test host of the cloud file list: a kit frame window whose layout
// holds every control the folder controller binds, the view container
// "filelisttab" and the buttons looked up at use. It starts the view stack
// on "filelisttab". Host(controller) binds a folder controller as the
// browser window does: notifications go to OnListNotify, WM_TIMER by the
// controller's timer table, WM_HOTKEY to OnHotKey, and the drop-target
// question to GetDropTargetAt. Test code only, not shipped.

#include <functional>
#include <string>

#include "app/frame_wnd.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/list_view_controller.h"
#include "kitext/register.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/UIlib.h"
#include "platform/win/test_support.h"

namespace listtest {

// Controls with visible="false" are still part of the tree, so a lookup by name finds them
// although they take no room. "filelisttab" is declared empty because its pages come from the view
// stack. The text is a raw string without a delimiter, so a closing parenthesis directly followed
// by a double quote inside the layout would end it early.
inline const wchar_t* FolderHostLayout() {
  return LR"(<Window size="900,560" caption="0,0,0,40" defaultfontcolor="#FF1F2329">
  <Font name="Noto Sans CJK SC" size="13" default="true"/>
  <Font name="Noto Sans CJK SC" size="12"/>
  <VerticalLayout bkcolor="#FFFFFFFF" bordercolor="#FFD5DAE1" bordersize="1">
    <HorizontalLayout height="40" inset="12,6,12,6" childpadding="8" bkcolor="#FFF7F9FC">
      <Option name="transfermanageropt" text="文件" width="60" group="hosttabs" selected="true"/>
      <Option name="sharespacemanageropt" text="共享空间" width="70" group="hosttabs"/>
      <Option name="switchmode" text="切换" width="50" visible="false"/>
      <Control/>
      <Button name="transbtn" text="传输" width="50"/>
      <Button name="transuibtn" text="传输列表" width="70" visible="false"/>
      <Button name="exittransbtn" text="返回" width="50" visible="false"/>
    </HorizontalLayout>
    <HorizontalLayout height="40" inset="12,6,12,6" childpadding="6">
      <Button name="backbtn" text="返回" width="50"/>
      <Button name="uploadbtn" text="上传" width="50"/>
      <Button name="createfolderbtn" text="新建文件夹" width="80"/>
      <Button name="refreshbtn" text="刷新" width="50"/>
      <Button name="savebtn" text="保存" width="50"/>
      <Button name="downloadbtn" text="下载" width="50"/>
      <Button name="deletebtn" text="删除" width="50"/>
      <Button name="renamebtn" text="重命名" width="60"/>
      <Button name="sharebtn" text="分享" width="50" visible="false"/>
      <Button name="heartsignbtn" text="签到" width="50" visible="false"/>
      <Button name="heartcancelbtn" text="取消" width="50" visible="false"/>
      <Control/>
      <Button name="filterbtn" text="全部" width="60"/>
      <Button name="viewmode" text="图标" width="60"/>
      <Edit name="searchedit" width="150" bordercolor="#FFD5DAE1" bordersize="1"/>
      <Button name="searchbtn" text="搜索" width="50"/>
    </HorizontalLayout>
    <HorizontalLayout height="28" inset="12,4,12,4" childpadding="8">
      <URLBar name="dirlab" width="300"/>
      <Button name="corphome" text="首页" width="50" visible="false"/>
      <Label name="tooltips" textcolor="#FFE5484D" visible="false" width="200"/>
      <Label name="downdocmenttips" textcolor="#FF2F6FED" visible="false" width="200"/>
    </HorizontalLayout>
    <TabLayout name="filelisttab"/>
    <VerticalLayout name="filelistLoading" visible="false" height="40">
      <GIF name="filelistLoadinggif" width="32" height="32"/>
    </VerticalLayout>
    <Control name="guide_page" visible="false" height="0"/>
    <Control name="signLoading" visible="false" height="0"/>
    <GIF name="sharelistloadinggif" visible="false" width="0" height="0"/>
    <VerticalLayout name="sharefilelistLoading" visible="false" height="0">
      <GIF name="sharefilelistLoadinggif" width="0" height="0"/>
    </VerticalLayout>
    <HorizontalLayout name="movebkloading" visible="false" height="24">
      <Label name="showTextLabel" text=""/>
    </HorizontalLayout>
    <TabLayout name="action_tips_page" height="30" bkcolor="#FFF7F9FC">
      <Label name="tips_normal" textpadding="12,0,0,0" textcolor="#FF2F6FED"/>
      <Label name="tips_select" textpadding="12,0,0,0" textcolor="#FF6B7380"/>
      <HorizontalLayout inset="12,7,0,7" childpadding="6">
        <GIF name="tipsloadinggif" width="16" height="16" bkimage="controls/loading.gif"/>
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

// The window is its own notifier and keeps the controller as a plain pointer it does not own.
// Whoever creates the window also deletes it.
class FolderHostWindow : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  FolderHostWindow() = default;
  // The window is destroyed here, while this class's part of the object is still whole, so the
  // final message still reaches the OnFinalMessage below.
  ~FolderHostWindow() override {
    if (GetHWND()) DestroyWindow(GetHWND());
  }
  const wchar_t* GetWindowClassName() const override { return L"LumoraFolderHostWnd"; }
  // Without CS_DBLCLKS a window gets a second plain button press in place of a double-click
  // message.
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  // Only the notifier is taken off. The object does not delete itself, which lets tests hold it in
  // a unique_ptr.
  void OnFinalMessage(plat::HWND) override { m_pm.RemoveNotifier(this); }
  // The hook sees each notification first but cannot stop it. The controller is checked
  // afterwards, so a hook that calls Host(nullptr) keeps that notification from it.
  void Notify(DuiLib::TNotifyUI& msg) override {
    if (onNotify) onNotify(msg);
    if (m_controller) m_controller->OnListNotify(msg);
  }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    if (m_controller) {
      if (uMsg == plat::WM_TIMER) {
        // Counted and ended here, so neither OnTimer nor onMessage sees this timer while a
        // controller is attached. Tests read the count from dragImageTicks.
        if (wParam == CJsFolderController::kDragImageTimer) {
          ++dragImageTicks;
          return 0;
        }
        // A timer for which OnTimer returns false goes on to onMessage and then to the base class.
        if (m_controller->OnTimer(wParam)) return 0;
      } else if (uMsg == plat::WM_HOTKEY) {
        // With a controller attached its answer is final, and onMessage gets hot keys only when
        // there is none.
        return m_controller->OnHotKey(static_cast<int>(wParam), lParam);
      }
    }
    // The order matters: the kit's extra controls must be registered before the layout that may
    // name them is parsed, and the tab must exist before Init receives it. Returning -1 refuses
    // the window by the Win32 convention, and Open then reports false. WM_CREATE never reaches
    // onMessage.
    if (uMsg == plat::WM_CREATE) {
      DuiLib::RegisterKitextControls();
      if (!BuildFrameLayout(m_hWnd, m_pm, FolderHostLayout(), this, nullptr)) return -1;
      // The cast is unchecked, so "filelisttab" has to stay a TabLayout in the layout above.
      CListViewController::GetInstance().Init(
          static_cast<DuiLib::CTabLayoutUI*>(m_pm.FindControl(L"filelisttab")), "root");
      return 0;
    }
    if (onMessage) {
      // A hook that handles a message without setting a result answers 0.
      plat::LRESULT r = 0;
      if (onMessage(uMsg, wParam, lParam, &r)) return r;
    }
    return DuiLib::CWndFram::HandleMessage(uMsg, wParam, lParam);
  }
  // The default size equals the one in the layout. Messages queued by the creation are handled
  // before the handle is checked, so a test starts with a settled window.
  bool Open(int w = 900, int h = 560) {
    Create(nullptr, L"Lumora folder host", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 0, w, h);
    plat::testing::Pump();
    return GetHWND() != nullptr;
  }
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }

  // Binds the controller to this window (null unbinds the host only).
  void Host(CJsFolderController* controller) {
    m_controller = controller;
    if (controller) controller->SetPaintManager(&m_pm);
  }
  CJsFolderController* Controller() const { return m_controller; }
  // The drop-target question at a screen point.
  DropFolderInfo DropTargetAt(plat::POINT screenPoint) {
    // With no controller the answer is a default DropFolderInfo.
    return m_controller ? m_controller->GetDropTargetAt(screenPoint) : DropFolderInfo{};
  }

  // The controller's hooks: notifications, and every other message first
  // (timers, hot keys, the drop-target question); true when handled.
  std::function<void(DuiLib::TNotifyUI&)> onNotify;
  std::function<bool(plat::UINT, plat::WPARAM, plat::LPARAM, plat::LRESULT*)> onMessage;
  // Expiries of the drag-image timer (the window moves its drag images).
  int dragImageTicks = 0;

 private:
  CJsFolderController* m_controller = nullptr;
};

}  // namespace listtest
