#pragma once
// The two picture viewers: the full one (CPicturePreviewWndFrame), topmost
// over the whole main monitor with layered drawing, and the small one
// (CSmallPicPreviewWndFrame), 855 x 600 with a drop shadow, centred. Each
// hosts one controller, turns clicks, keys and mouse moves into its
// requests and owns the three 3-second timers that hide passing notices and
// the navigation arrows. The window manager creates, places and deletes them.

#include <memory>

#include "app/controller.h"
#include "app/enterprise/picture_preview_controller.h"
#include "app/picture_preview_request.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/UIlib.h"
#include "platform/kit/wnd_shadow.h"

// Timers of the viewers, each 3000 ms and single-shot.
constexpr plat::UINT_PTR kPreviewTimerMessageBar = 100;
constexpr plat::UINT_PTR kPreviewTimerArrows = 101;
constexpr plat::UINT_PTR kPreviewTimerDownloadNotice = 102;
constexpr plat::UINT kPreviewTimerMs = 3000;

class CPicPreviewWndBase : public DuiLib::CWndFram, public DuiLib::INotifyUI, public CControllerManager {
 public:
  ~CPicPreviewWndBase() override;

  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  virtual void OnWindowInit() {}
  void InitWindow();

  void NavigatePicture(int operation, int index);
  CJsPicPreviewController* Controller() const { return m_controller; }
  bool Hovering() const { return m_hover != 0; }

 protected:
  CPicPreviewWndBase(const wchar_t* layout, const wchar_t* const* controllerKey);
  // What follows the layout: layered drawing or the drop shadow.
  virtual void AfterLayout() = 0;
  // "restorebtn": hands the picture to the other viewer.
  virtual bool SwitchToOther() = 0;
  // Message 2349: a downloaded original was handed to the desktop.
  virtual void OnOriginalOpened() {}

 private:
  plat::LRESULT OnCreate();
  void BindController();
  void OnTimer(plat::UINT_PTR id);
  void OnMouseMove(plat::LPARAM lParam);
  void OnHotKey(int id);
  void StartTimer(plat::UINT_PTR id);
  void StopTimer(plat::UINT_PTR id);

  const wchar_t* const m_layout;
  const wchar_t* const* const m_controllerKey;
  DuiLib::CContainerUI* m_strip = nullptr;
  DuiLib::CControlUI* m_messageBar = nullptr;
  DuiLib::CControlUI* m_original = nullptr;
  DuiLib::CControlUI* m_leftArea = nullptr;
  DuiLib::CControlUI* m_rightArea = nullptr;
  DuiLib::CControlUI* m_goAhead = nullptr;
  DuiLib::CControlUI* m_goBackward = nullptr;
  DuiLib::CControlUI* m_downloadNotice = nullptr;
  CJsPicPreviewController* m_controller = nullptr;
  int m_hover = 0;
};

class CPicturePreviewWndFrame : public CPicPreviewWndBase {
 public:
  explicit CPicturePreviewWndFrame(std::shared_ptr<PicturePreviewRequest> request);
  explicit CPicturePreviewWndFrame(const PicturePreviewState& state);
  ~CPicturePreviewWndFrame() override;

  const wchar_t* GetWindowClassName() const override { return L"PicturePreviewWnd"; }
  void CreateWnd() override;

 protected:
  void AfterLayout() override;
  bool SwitchToOther() override;
  void OnOriginalOpened() override;
};

class CSmallPicPreviewWndFrame : public CPicPreviewWndBase {
 public:
  explicit CSmallPicPreviewWndFrame(const PicturePreviewState& state);
  ~CSmallPicPreviewWndFrame() override;

  const wchar_t* GetWindowClassName() const override { return L"SmallPicPreviewWnd"; }
  void CreateWnd() override;

 protected:
  void AfterLayout() override;
  bool SwitchToOther() override;

 private:
  DuiLib::CWndShadow m_shadow;
};
