#pragma once
// Row and tile sources of the cloud file list: each row of the detail list
// and each tile of the icon list is built from its skin layout on request,
// filled from one item of the folder model, and the model is asked for its
// next page when a requested row lies near the end of what is loaded.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "folders/folder_manager_base.h"
#include "kitext/icon_list.h"
#include "kitext/list_ex.h"

namespace DuiLib {
class CPaintManagerUI;
}

// The date cell of a list row: local time as "%d-%02d-%02d %02d:%02d";
// empty when the time cannot be converted.
std::wstring FormatRowTime(std::int64_t seconds);

// Shared state and paging of both sources.
class CFileListSourceBase : public DuiLib::IListDataSource {
 public:
  // Paging when transfercfg.xml names none.
  static constexpr int kDefaultPageSize = 100;
  static constexpr int kDefaultNextPageDistance = 20;

  CFileListSourceBase();

  void SetFolderManager(std::shared_ptr<IFolderManager> manager) { m_folderManager = std::move(manager); }
  void SetItemCount(int count) { m_itemCount = count; }
  // A null manager is not stored.
  void SetPaintManager(DuiLib::CPaintManagerUI* pm);

  int GetItemCount() override;
  DuiLib::CControlUI* GetHeadItem() override { return nullptr; }

  const std::shared_ptr<IFolderManager>& GetFolderManager() const { return m_folderManager; }
  int StoredItemCount() const { return m_itemCount; }
  int PageSize() const { return m_pageSize; }
  int NextPageDistance() const { return m_nextPageDistance; }
  DuiLib::CPaintManagerUI* GetPaintManager() const { return m_pm; }

  // The enterprise role of the signed-in user in the current space; tests
  // replace it (an empty function restores the account's own).
  static int CurrentUserRole();
  static void SetUserRoleReader(std::function<int()> reader);

 protected:
  // Asks the model for the page after the loaded ones when row n lies
  // within the next-page distance of the end.
  void RequestNextPageNear(int n);
  // The tool tip of an item: its name, or the sync-folder tip for "同步盘".
  std::wstring ToolTipOf(const std::wstring& name) const;
  // Tells the model the top row of the named list of the bound window.
  void ReportTopIndex(const wchar_t* listName, bool iconList);

  int m_itemCount = 0;
  std::shared_ptr<std::wstring> m_unusedText;
  std::shared_ptr<std::wstring> m_fallbackIconPath;
  std::shared_ptr<IFolderManager> m_folderManager;
  std::wstring m_pictureLogoFile;
  std::wstring m_syncFolderTip;
  DuiLib::CPaintManagerUI* m_pm = nullptr;
  int m_pageSize = kDefaultPageSize;
  int m_nextPageDistance = kDefaultNextPageDistance;
};

// Rows of the detail list ("ICListDataSource.xml").
class CListDataSource : public CFileListSourceBase {
 public:
  DuiLib::CControlUI* GetItemAt(int n) override;
};

// Tiles of the icon list ("IConListDataSource.xml", and the add-item tile
// "IConListDataSourceEx.xml" after the last item).
class CIconListDataSource : public CFileListSourceBase {
 public:
  DuiLib::CControlUI* GetItemAt(int n) override;
  // The video mark of the picture-logo file; empty when it has none.
  std::wstring GetVideoLogoImage();
  // The text of element under root in file; empty on any failure.
  static std::wstring ReadXmlValue(const std::wstring& file, const std::wstring& element, const std::wstring& root);
};
