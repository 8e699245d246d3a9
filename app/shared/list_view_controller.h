#pragma once
// The stack of folder views of the cloud file list: one page of a tab
// layout per breadcrumb level, each holding an icon list and a detail list
// with their row sources, bound to the model of its folder. Only the top
// view is selected; sort state and view mode are shared by all views.

#include <list>
#include <memory>
#include <string>

#include "app/shared/list_data_source.h"
#include "folders/file_item.h"
#include "folders/folder_manager_base.h"

namespace DuiLib {
class CControlUI;
class CTabLayoutUI;
class CListHeaderItemUI;
class CListUIEx;
class CIConListUIEx;
}  // namespace DuiLib

class CListViewInfo {
 public:
  // page: a built "MainListView.xml" (child 0 icon list, child 1 detail list).
  CListViewInfo(DuiLib::CControlUI* page, std::shared_ptr<IFolderManager> model, std::string key, int sortType,
                int sortOrder, int viewMode)
      : CListViewInfo(page, std::move(model), std::move(key), sortType, sortOrder, viewMode, true, 1) {}
  virtual ~CListViewInfo();
  CListViewInfo(const CListViewInfo&) = delete;
  CListViewInfo& operator=(const CListViewInfo&) = delete;

  std::shared_ptr<IFolderManager> GetFolderManager() const { return m_folderManager; }
  DuiLib::CIConListUIEx* GetIconList() const { return m_iconList; }
  DuiLib::CListUIEx* GetDetailList() const { return m_detailList; }
  std::string GetManagerName() const { return m_key; }
  int GetViewMode() const { return m_viewMode; }
  int GetSortType() const { return m_sortType; }
  int GetSortOrder() const { return m_sortOrder; }
  CIconListDataSource* GetIconSource() const { return m_iconSource; }
  CListDataSource* GetDetailSource() const { return m_detailSource; }

  // Binds a model only to the view made for its current folder.
  void SetFolderManager(std::shared_ptr<IFolderManager> model);
  void ClearFolderManager();
  void RefreshLists();
  void SetSortIcon(int sortType, int sortOrder);
  void SetViewMode(int mode);
  // As SetViewMode, carrying the selection of the shown list over.
  void SwitchViewMode(int mode);

 protected:
  // tileByRole: ordinary members get no add-item tile; startMode: the view
  // mode until a page applies the one passed.
  CListViewInfo(DuiLib::CControlUI* page, std::shared_ptr<IFolderManager> model, std::string key, int sortType,
                int sortOrder, int viewMode, bool tileByRole, int startMode);

 private:
  bool m_tileByRole = true;
  std::shared_ptr<IFolderManager> m_folderManager;
  DuiLib::CListUIEx* m_detailList = nullptr;
  DuiLib::CListHeaderItemUI* m_headerItems[3] = {nullptr, nullptr, nullptr};
  DuiLib::CIConListUIEx* m_iconList = nullptr;
  CIconListDataSource* m_iconSource = nullptr;
  CListDataSource* m_detailSource = nullptr;
  int m_sortType = 1;
  int m_sortOrder = 0;
  int m_viewMode;
  std::string m_key;
};

class CListViewController {
 public:
  static CListViewController& GetInstance();
  virtual ~CListViewController();

  // Stores the container and pushes the root view under `key`.
  void Init(DuiLib::CTabLayoutUI* container, const std::string& key);
  void PushView(const std::string& key, std::shared_ptr<IFolderManager> model);
  // The model of the view that is current afterwards; empty on a bad index.
  std::shared_ptr<IFolderManager> PopToIndex(int index);
  std::shared_ptr<IFolderManager> PopView();
  std::shared_ptr<IFolderManager> SyncToPath(const std::shared_ptr<DirItemList>& path);
  // Forgets the stack; the container keeps its pages.
  void Reset();
  void SetSortIcon(int sortType, int sortOrder);
  void SetViewMode(int mode);
  void SetFolderManager(std::shared_ptr<IFolderManager> model);
  void RefreshCurrentView();
  DuiLib::CIConListUIEx* GetCurIconList() const;
  DuiLib::CListUIEx* GetCurDetailList() const;

  std::shared_ptr<CListViewInfo> GetCurrentView() const { return m_current; }
  int GetViewCount() const { return m_viewCount; }
  int GetSortType() const { return m_sortType; }
  int GetSortOrder() const { return m_sortOrder; }
  int GetViewMode() const { return m_viewMode; }
  DuiLib::CTabLayoutUI* GetContainer() const { return m_container; }
  // Keys of the views, root first.
  std::list<std::string> GetKeys() const;

 protected:
  CListViewController() = default;
  // A view over a built page; a second stack makes views of its own kind.
  virtual std::shared_ptr<CListViewInfo> MakeView(DuiLib::CControlUI* page, std::shared_ptr<IFolderManager> model,
                                                  const std::string& key);

 private:
  void RemoveLastView();
  void SelectLastPage();
  void MatchViewMode();

  DuiLib::CTabLayoutUI* m_container = nullptr;
  int m_sortType = 1;
  int m_sortOrder = 0;
  int m_viewMode = 0;
  std::shared_ptr<CListViewInfo> m_current;
  std::list<std::shared_ptr<CListViewInfo>> m_views;
  int m_viewCount = 0;
};
