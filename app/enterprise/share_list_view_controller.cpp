/*
 * Supplies the co-share page's one view stack, created on first use. MakeView passes the stack's
 * current sorting and view mode to each new view, so they carry over between folders.
 */
#include "app/enterprise/share_list_view_controller.h"

CShareListViewController& CShareListViewController::GetInstance() {
  static CShareListViewController instance;
  return instance;
}

std::shared_ptr<CListViewInfo> CShareListViewController::MakeView(DuiLib::CControlUI* page,
                                                                  std::shared_ptr<IFolderManager> model,
                                                                  const std::string& key) {
  return std::make_shared<CShareListViewInfo>(page, std::move(model), key, GetSortType(), GetSortOrder(),
                                              GetViewMode());
}
