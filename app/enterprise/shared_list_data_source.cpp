/*
 * Builds list rows on demand from the co-share manager. GetItemCount stores the manager's size,
 * and GetItemAt checks indexes against that stored number, so a count must be taken or set before
 * rows are asked for. The stored count can lag behind the manager, which is why a missing item is
 * still handled after the index check.
 */
#include "app/enterprise/shared_list_data_source.h"

#include "app/shared/list_data_source.h"
#include "kitext/list_element_ex.h"
#include "platform/kit/UIlib.h"

using namespace DuiLib;

namespace {

CControlUI* ShareRowCell(CControlUI* row, int index) {
  auto* box = row ? static_cast<CContainerUI*>(row->GetInterface(L"Container")) : nullptr;
  return box && index >= 0 && index < box->GetCount() ? box->GetItemAt(index) : nullptr;
}

}  // namespace

int ICSharedListDataSource::GetItemCount() {
  m_itemCount = m_manager ? m_manager->GetShareListSize() : 0;
  return m_itemCount;
}

CControlUI* ICSharedListDataSource::GetItemAt(int n) {
  if (n < 0 || n >= m_itemCount || !m_manager) return nullptr;
  CDialogBuilder builder;
  CControlUI* row = builder.Create(L"IStartFileListDataSource.xml");
  if (!row) return nullptr;
  std::shared_ptr<ShareItem> item = m_manager->GetShareListInRange(static_cast<unsigned int>(n));
  if (!item) return row;
  if (CControlUI* first = ShareRowCell(row, 0)) {
    if (auto* cell = static_cast<CListElementEx*>(first->GetInterface(L"ListElementEx")))
      if (CControlUI* name = cell->GetChildItemControl(3); name && item->coshareName)
        name->SetText(item->coshareName->c_str());
  }
  if (CControlUI* creator = ShareRowCell(row, 1); creator && item->creatorName)
    creator->SetText(item->creatorName->c_str());
  // A time of 0 or an empty formatted text leaves the date cell as the layout made it.
  if (CControlUI* date = ShareRowCell(row, 2); date && item->modifyTime != 0) {
    const std::wstring text = FormatRowTime(item->modifyTime);
    if (!text.empty()) date->SetText(text.c_str());
  }
  return row;
}
