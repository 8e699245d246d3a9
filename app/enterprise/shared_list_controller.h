#pragma once
// Page 1 of the browser window: the corporate co-shares the user joined,
// shown in the virtual list "heartsignmanagerlistui" under a loading
// overlay while the list loads. A double click opens the co-share on the
// co-share folder page through the browser window.

#include <memory>

#include "app/controller.h"
#include "app/enterprise/shared_list_data_source.h"
#include "folders/share_list_manager.h"

namespace DuiLib {
class CControlUI;
class CListUIEx;
class CPaintManagerUI;
class CTabLayoutUI;
}  // namespace DuiLib

class CSharedListController : public CController, public IShareListManagerListener {
 public:
  // The empty-list text once the list has loaded.
  static constexpr const wchar_t* kEmptyListText = L"没有相关内容哦";
  // Posted to the browser window after a co-share was handed over: it shows
  // page 2 and opens the co-share's root.
  static constexpr unsigned kOpenShareRootMessage = 3028;

  CSharedListController() = default;
  ~CSharedListController() override;
  CSharedListController(const CSharedListController&) = delete;
  CSharedListController& operator=(const CSharedListController&) = delete;

  // The browser window's paint manager; null is ignored.
  void SetPaintManager(DuiLib::CPaintManagerUI* pm);
  // Registers with the manager's listeners (leaving the previous one's).
  void SetShareListManager(std::shared_ptr<IShareListManager> manager);

  // Finds the page's controls, shows the overlay and reloads the list;
  // -1 without a manager, else 0.
  int BindControls();
  // Every kit notification the browser window receives, by its type text
  // (pass msg.sType); only "itemdbclick" on page 1 does anything.
  void OnListNotify(const wchar_t* type);

  // IShareListManagerListener
  void OnShareListChanged() override;
  void OnShareLoadFolderFailed() override;
  void OnCorpInfoExpired() override;

  // What tests look at.
  DuiLib::CPaintManagerUI* GetPaintManager() const { return m_pm; }
  const std::shared_ptr<IShareListManager>& GetShareListManager() const { return m_manager; }
  DuiLib::CListUIEx* GetList() const { return m_list; }
  ICSharedListDataSource& GetDataSource() { return m_dataSource; }

 private:
  void StartLoading();
  void StopLoading();
  // The overlay of this page off; the failure and the loaded list both end with it.
  void HideListOverlay();
  DuiLib::CControlUI* Find(const wchar_t* name) const;

  ICSharedListDataSource m_dataSource;
  std::shared_ptr<IShareListManager> m_manager;
  DuiLib::CPaintManagerUI* m_pm = nullptr;
  DuiLib::CListUIEx* m_list = nullptr;            // "heartsignmanagerlistui"
  DuiLib::CTabLayoutUI* m_switchMode = nullptr;   // "switchmode"
  DuiLib::CControlUI* m_signLoading = nullptr;    // "signLoading"
  DuiLib::CControlUI* m_shareListLoadingGif = nullptr;   // "sharelistloadinggif"
  DuiLib::CControlUI* m_fileListLoading = nullptr;       // "filelistLoading"
  DuiLib::CControlUI* m_fileListLoadingGif = nullptr;    // "filelistLoadinggif"
  DuiLib::CControlUI* m_shareFileListLoading = nullptr;  // "sharefilelistLoading"
  DuiLib::CControlUI* m_shareFileListLoadingGif = nullptr;  // "sharefilelistLoadinggif"
};
