#pragma once
// The controller of the enterprise browser's corporate file list: it finds
// the list's toolbar, search, path bar, tips and loading controls, follows
// one folder model and, whenever that model's list changes, puts the sort
// icon right, binds the list view to the model again and rebuilds the path
// bar. No window of the program makes it; the browser's folder page is the
// cloud file list's controller.

#include <array>
#include <memory>
#include <string>

#include "app/controller.h"
#include "core/action_tips.h"
#include "folders/folder_listener_ignore.h"

namespace DuiLib {
class CControlUI;
class CPaintManagerUI;
}  // namespace DuiLib

class CListViewController;
class CMainWndFrame;
class CMyFolderManager;

class CCorpController : public CController, public CFolderManagerListenerIgnore, public IActionToolTipsListener {
 public:
  // The controls init finds, in this order.
  static constexpr std::array<const wchar_t*, 20> kControlNames = {
      L"corpfilterbtn",   L"corpviewmode",  L"corpuploadbtn", L"corpcreatefolderbtn", L"corpdownloadbtn",
      L"corprenamebtn",   L"corparchivedbtn", L"corpdeletebtn", L"corprefreshbtn",    L"corpbackbtn",
      L"dirlab",          L"switchmode",    L"corpsearchedit", L"corpsearchbtn",      L"action_tips_page",
      L"tips_select",     L"tips_normal",   L"tips_failed",   L"filelistLoading",     L"movebkloading"};

  explicit CCorpController(CMainWndFrame* wnd = nullptr);
  ~CCorpController() override;
  CCorpController(const CCorpController&) = delete;
  CCorpController& operator=(const CCorpController&) = delete;

  // The window's paint manager, where init finds the controls.
  void SetPaintManager(DuiLib::CPaintManagerUI* pm) { m_pm = pm; }
  // The model followed from now on (the previous one is left).
  void SetFolderManager(std::shared_ptr<CMyFolderManager> model);
  // The view stack the list is shown in (the program's one by default).
  void SetListViews(CListViewController* views) { m_views = views; }

  // Finds the controls; a personal-space model is asked for its list.
  void init() override;

  // Only its own model's changes count.
  void OnItemListChanged(std::shared_ptr<IFolderManager> manager) override;
  void ShowActionTips(std::shared_ptr<TipsTypeInfo>) override {}
  void StopErrorTips() override {}

  CMainWndFrame* GetWindow() const { return m_wnd; }
  // What tests look at.
  DuiLib::CControlUI* GetControl(std::size_t index) const { return index < m_controls.size() ? m_controls[index] : nullptr; }
  const std::wstring& GetCurrentFolderName() const { return m_currentFolderName; }

 private:
  enum ControlIndex : std::size_t { kDirLab = 10, kSwitchMode = 11 };

  // One element per named level of the model's breadcrumb; "backbtn" goes
  // when the list holds a single level.
  void RebuildPathBar();

  CMainWndFrame* m_wnd;
  DuiLib::CPaintManagerUI* m_pm = nullptr;
  CListViewController* m_views;
  std::shared_ptr<CMyFolderManager> m_folderManager;
  std::array<DuiLib::CControlUI*, kControlNames.size()> m_controls{};
  int m_sortType = -1;
  int m_sortOrder = -1;
  std::wstring m_currentFolderName;
};
