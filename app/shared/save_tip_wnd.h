#pragma once
// The small modal question before the selected files of a list are saved
// into the user's cloud: 1 when confirmed, 2 when cancelled or closed by
// its button, -1 when closed otherwise (Esc). Callers go on only with 1.

#include "kitext/wnd_fram.h"
#include "platform/kit/UIlib.h"
#include "platform/kit/wnd_shadow.h"

class CSaveFileTipWndFrame : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  explicit CSaveFileTipWndFrame(plat::HWND owner);
  ~CSaveFileTipWndFrame() override;

  const wchar_t* GetWindowClassName() const override { return L"SaveFileTipWnd"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  virtual void OnWindowInit() {}
  void InitWindow();

  int ShowModal();
  int Result() const { return m_result; }

 private:
  DuiLib::CControlUI* m_linkBtn = nullptr;
  DuiLib::CControlUI* m_closeBtn = nullptr;
  DuiLib::CControlUI* m_text = nullptr;
  DuiLib::CControlUI* m_about = nullptr;
  int m_result = -1;
  DuiLib::CWndShadow m_shadow;
};
