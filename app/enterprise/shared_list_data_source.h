#pragma once
// Rows of the co-share list: each visible row is built anew from
// "IStartFileListDataSource.xml" and filled from one item of the co-share
// list manager (name, creator, time of the last change).

#include <memory>

#include "folders/share_list_manager.h"
#include "kitext/list_ex.h"

namespace DuiLib {
class CPaintManagerUI;
}

class ICSharedListDataSource : public DuiLib::IListDataSource {
 public:
  // Null is ignored.
  void SetPaintManager(DuiLib::CPaintManagerUI* pm) {
    if (pm) m_pm = pm;
  }
  void SetShareListManager(std::shared_ptr<IShareListManager> manager) { m_manager = std::move(manager); }
  void SetItemCount(int n) { m_itemCount = n; }

  // The manager's list size (stored as the count); 0 without a manager.
  int GetItemCount() override;
  // Null for an index outside the stored count or without a manager; a row
  // whose item is gone comes back unfilled. The list owns the row.
  DuiLib::CControlUI* GetItemAt(int n) override;
  DuiLib::CControlUI* GetHeadItem() override { return nullptr; }

  int StoredItemCount() const { return m_itemCount; }
  DuiLib::CPaintManagerUI* GetPaintManager() const { return m_pm; }
  const std::shared_ptr<IShareListManager>& GetShareListManager() const { return m_manager; }

 private:
  int m_itemCount = 0;
  DuiLib::CPaintManagerUI* m_pm = nullptr;
  std::shared_ptr<IShareListManager> m_manager;
};
