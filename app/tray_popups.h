#pragma once
// The two pop-ups beside the notification area: the notice pop-up (three
// kinds, each its own layout) that hides after six seconds unless the mouse
// rests on it, and the transfer message pop-up shown at the icon with one
// page per transfer event, hidden two seconds later.

#include <string>

#include "app/frame_wnd.h"

class CEToolTipWndFrame : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  explicit CEToolTipWndFrame(int kind);
  ~CEToolTipWndFrame() override;

  static constexpr plat::UINT_PTR kHideTimer = 100;
  static constexpr plat::UINT kHideAfterMs = 6000;
  static const wchar_t* LayoutOfKind(int kind);

  const wchar_t* GetWindowClassName() const override { return L"EToolTipForm"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  virtual void OnWindowInit() {}
  virtual void InitWindow();

  // An empty text keeps the layout's own.
  void SetTipText(const std::wstring& text);
  // 1 backing up, 3 uploading (the name's file part is shown), 5 a device,
  // 6 its own page; anything else the first page.
  void SetTransferTip(int type, const std::wstring& name);
  void ShowPopup(bool show, bool takeFocus);

  int Kind() const { return m_kind; }
  std::wstring TipText() const;
  std::wstring TransferText() const;

 private:
  DuiLib::CControlUI* m_tagText = nullptr;
  DuiLib::CTabLayoutUI* m_switch = nullptr;
  DuiLib::CControlUI* m_transferText = nullptr;
  DuiLib::CControlUI* m_checkTask = nullptr;
  DuiLib::CControlUI* m_usbInfo = nullptr;
  int m_type = 0;
  int m_kind;
  DuiLib::CWndShadow m_shadow;
};

class CTransferTipWnd : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  CTransferTipWnd();
  ~CTransferTipWnd() override;

  static constexpr plat::UINT_PTR kHideTimer = 100;
  static constexpr plat::UINT kHideAfterMs = 2000;
  static constexpr plat::UINT kHideAfterLeaveMs = 500;

  const wchar_t* GetWindowClassName() const override { return L"TransferTipWnd"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  virtual void OnWindowInit() {}
  virtual void InitWindow() {}

  // page: 0 network lost, 1 errors, 2 network back, 3 all complete. The y
  // co-ordinate is not used: the window sits beside the notification area.
  void ShowAt(int x, int y, int page);
  void RestartHideTimer();
  // The page shown (-1 without the page layout).
  int Page();

 private:
  void Hide();

  DuiLib::CWndShadow m_shadow;
};
