#pragma once
// The shown rows of the cloud file list's two views, reached by data index,
// and the rename edit inside them. A row exists only while it is shown, so
// every lookup may give null.

#include <cstdint>
#include <memory>
#include <vector>

#include "kitext/edit_ex.h"
#include "kitext/icon_list.h"
#include "kitext/list_element_ex.h"
#include "kitext/list_ex.h"

namespace folderrows {

inline DuiLib::CControlUI* ChildAt(DuiLib::CControlUI* parent, int index) {
  auto* box = parent ? static_cast<DuiLib::CContainerUI*>(parent->GetInterface(L"Container")) : nullptr;
  return box && index >= 0 && index < box->GetCount() ? box->GetItemAt(index) : nullptr;
}

inline DuiLib::CListContainerElementUIEx* RowAt(DuiLib::CListUIEx* list, int index) {
  if (!list || index < 0) return nullptr;
  const int shown = index - list->GetTopIndex();
  if (shown < 0 || shown >= list->GetCount()) return nullptr;
  DuiLib::CControlUI* row = list->GetItemAt(shown);
  return row ? static_cast<DuiLib::CListContainerElementUIEx*>(row->GetInterface(L"ListContainerElementEx"))
             : nullptr;
}

inline DuiLib::CIConListContainerElementUIEx* TileAt(DuiLib::CIConListUIEx* list, int index) {
  if (!list || index < 0) return nullptr;
  const int shown = index - list->GetTopIndex();
  if (shown < 0 || shown >= list->GetCount()) return nullptr;
  DuiLib::CControlUI* tile = list->GetItemAt(shown);
  return tile ? static_cast<DuiLib::CIConListContainerElementUIEx*>(tile->GetInterface(L"IconListContainerElementEx"))
              : nullptr;
}

// The rename edit of a row: child 5 of its cell strip (child 0).
inline DuiLib::CEditUIEx* RowEdit(DuiLib::CControlUI* row) {
  DuiLib::CControlUI* first = ChildAt(row, 0);
  auto* cells = first ? static_cast<DuiLib::CListElementEx*>(first->GetInterface(L"ListElementEx")) : nullptr;
  DuiLib::CControlUI* edit = cells ? cells->GetChildItemControl(5) : nullptr;
  return edit ? static_cast<DuiLib::CEditUIEx*>(edit->GetInterface(L"EditEx")) : nullptr;
}

// The rename edit of a tile: child 4 of its rename panel (child 2).
inline DuiLib::CEditUIEx* TileEdit(DuiLib::CControlUI* tile) {
  DuiLib::CControlUI* edit = ChildAt(ChildAt(tile, 2), 4);
  return edit ? static_cast<DuiLib::CEditUIEx*>(edit->GetInterface(L"EditEx")) : nullptr;
}

// The data indices a list keeps as its selection, in order.
inline std::vector<int> IndicesOf(const DuiLib::CStdPtrArray& selection) {
  std::vector<int> out;
  for (int i = 0; i < selection.GetSize(); ++i)
    out.push_back(static_cast<int>(reinterpret_cast<intptr_t>(selection.GetAt(i))));
  return out;
}

}  // namespace folderrows
