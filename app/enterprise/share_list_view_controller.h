#pragma once
// The co-share page's own stack of folder views: the same stack as the
// folder page's, kept apart so the two pages never touch each other's views.
// Its views start in the detail list and offer the add-item tile whatever
// the user's role in the space. It has no path sync: the co-share page moves
// one level at a time, or starts over with Reset and Init.

#include <memory>
#include <string>

#include "app/shared/list_view_controller.h"

class CShareListViewInfo final : public CListViewInfo {
 public:
  CShareListViewInfo(DuiLib::CControlUI* page, std::shared_ptr<IFolderManager> model, std::string key, int sortType,
                     int sortOrder, int viewMode)
      : CListViewInfo(page, std::move(model), std::move(key), sortType, sortOrder, viewMode, false, 0) {}
};

class CShareListViewController final : public CListViewController {
 public:
  static CShareListViewController& GetInstance();

  std::shared_ptr<IFolderManager> SyncToPath(const std::shared_ptr<DirItemList>& path) = delete;

 private:
  CShareListViewController() = default;
  std::shared_ptr<CListViewInfo> MakeView(DuiLib::CControlUI* page, std::shared_ptr<IFolderManager> model,
                                          const std::string& key) override;
};
