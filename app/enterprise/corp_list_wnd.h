#pragma once
// The enterprise-space drop-down: a small borderless pop-up with a shadow
// listing the account's corps by name (the super administrator in the
// tooltip). Picking a corp other than the current one hands it to the
// browser window; any pick, Enter, Esc or the loss of the focus closes it.
// It runs its own modal loop while open, with its owner disabled.

#include <functional>
#include <memory>

#include "account/corp_manager.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/UIlib.h"
#include "platform/kit/wnd_shadow.h"

class CCorpListWnd : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  CCorpListWnd(plat::HWND owner, int x, int y);
  ~CCorpListWnd() override;

  const wchar_t* GetWindowClassName() const override { return L"CorpListWnd"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  virtual void OnWindowInit() {}
  void InitWindow();

  // Shows the drop-down and returns once its window is gone.
  void DoModalLoop();

  // The row height and the drop-down's width.
  static constexpr int kRowHeight = 30;
  static constexpr int kWidth = 209;
  // The tooltip of a corp's row.
  static std::wstring RowTip(const CorpUIInfo& corp);

  // Tests: where the corps come from (empty: the corp manager's list).
  using CorpListSource = std::function<std::shared_ptr<CorpUIList>()>;
  static void SetCorpListSourceForTest(CorpListSource source);

 private:
  DuiLib::CWndShadow m_shadow;
  DuiLib::CListUI* m_list = nullptr;
  plat::HWND m_owner = nullptr;
};
