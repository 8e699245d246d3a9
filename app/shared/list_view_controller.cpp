/*
 * Keeps a stack of folder views in step with the pages of a tab layout, so that page i belongs to
 * view i and the top view is the selected one. Pushing builds a page from the skin, adds it to the
 * container and wraps it in a view, which finds the two lists and binds a row source to each.
 * Models may come later: SetFolderManager hands one to the current view, which takes it if the
 * folder id equals its key. Sort state and view mode live in the controller and are passed to new
 * views.
 */
#include "app/shared/list_view_controller.h"

#include "account/user_role.h"
#include "core/strutil.h"
#include "kitext/icon_list.h"
#include "kitext/list_ex.h"
#include "platform/kit/UIlib.h"

using namespace DuiLib;

namespace {

// Gives null for a null page, a page that is no container or an index past its children, so a skin
// without the expected lists leaves the list pointers null.
CControlUI* PageChild(CControlUI* page, int index) {
  auto* box = page ? static_cast<CContainerUI*>(page->GetInterface(L"Container")) : nullptr;
  return box && index < box->GetCount() ? box->GetItemAt(index) : nullptr;
}

// The list stores row indexes as pointer values, which are cast back to int here. The result is a
// copy, so it does not change while the other list's selection is being filled.
std::vector<int> SelectedIndices(const CStdPtrArray& selection) {
  std::vector<int> out;
  for (int i = 0; i < selection.GetSize(); ++i)
    out.push_back(static_cast<int>(reinterpret_cast<intptr_t>(selection.GetAt(i))));
  return out;
}

}  // namespace

// ---- one view

CListViewInfo::CListViewInfo(CControlUI* page, std::shared_ptr<IFolderManager> model, std::string key, int sortType,
                             int sortOrder, int viewMode, bool tileByRole, int startMode)
    : m_tileByRole(tileByRole), m_folderManager(std::move(model)), m_viewMode(startMode), m_key(std::move(key)) {
  // Made before the page is checked, so a view without a page still has both sources for later
  // calls. The view owns them and frees them in its destructor.
  m_iconSource = new CIconListDataSource;
  m_detailSource = new CListDataSource;
  if (!page) return;
  CControlUI* detail = PageChild(page, 1);
  CControlUI* icon = PageChild(page, 0);
  m_detailList = detail ? static_cast<CListUIEx*>(detail->GetInterface(L"ListEx")) : nullptr;
  m_iconList = icon ? static_cast<CIConListUIEx*>(icon->GetInterface(L"IconListEx")) : nullptr;
  // Header items are looked up when both lists exist; columns that are missing leave null slots,
  // which SetSortIcon skips.
  if (m_detailList && m_iconList)
    if (CListHeaderUI* header = m_detailList->GetHeader())
      for (int i = 0; i < 3 && i < header->GetCount(); ++i)
        m_headerItems[i] = static_cast<CListHeaderItemUI*>(header->GetItemAt(i)->GetInterface(L"ListHeaderItem"));
  CPaintManagerUI* pm = page->GetManager();
  m_iconSource->SetPaintManager(pm);
  m_iconSource->SetFolderManager(m_folderManager);
  if (m_iconList) {
    m_iconList->SetItemHeight(124);
    m_iconList->SetItemWidth(130);
    m_iconList->SetDataSource(m_iconSource);
  }
  m_detailSource->SetPaintManager(pm);
  m_detailSource->SetFolderManager(m_folderManager);
  if (m_detailList) {
    m_detailList->SetItemHeight(24);
    m_detailList->SetDataSource(m_detailSource);
  }
  // Comes after the lists are bound; without a page this line is not reached, and the view keeps
  // the start mode.
  SetViewMode(viewMode);
  SetSortIcon(sortType, sortOrder);
}

// The lists are not touched: their window may already be gone.
CListViewInfo::~CListViewInfo() {
  delete m_iconSource;
  delete m_detailSource;
}

// A model is taken when the id of its current folder, as UTF-8, equals the key of this view.
// Anything else is dropped silently, so a model for another folder cannot fill this page.
void CListViewInfo::SetFolderManager(std::shared_ptr<IFolderManager> model) {
  if (!model) return;
  std::shared_ptr<FileItem> folder = model->GetCurrentFolderItem();
  if (!folder || !folder->id || folder->id->empty() || WideToUtf8(*folder->id) != m_key) return;
  m_folderManager = model;
  m_iconSource->SetFolderManager(model);
  if (m_iconList) m_iconList->SetListDataSource(m_iconSource, false);
  m_detailSource->SetFolderManager(model);
  if (m_detailList) m_detailList->SetListDataSource(m_detailSource, false);
  if (!m_iconList) return;
  const bool filtering = model->IsFiliterFile();
  const bool local = model->IsLocalSearch();
  const int search = model->IsSearchFileManager();
  // Example: a filter that matches none of the files gives a size of 0, which takes the add-item
  // tile away but sets no "no content" text.
  const bool filteredEmpty = filtering && model->GetItemListSize() == 0;
  if (search == 0 && !filteredEmpty && !local) {
    // When the tile depends on the role, ordinary members do not get it; otherwise the role is not
    // asked for.
    m_iconList->SetAddItemStyle(!m_tileByRole || CFileListSourceBase::CurrentUserRole() != UserRole_Member);
  } else {
    m_iconList->SetAddItemStyle(false);
    if (!filtering) m_iconList->SetText(L"没有相关内容哦");
  }
}

// The key is kept, so a model of the same folder can be bound again later.
void CListViewInfo::ClearFolderManager() {
  m_folderManager.reset();
  m_iconSource->SetFolderManager(nullptr);
  m_detailSource->SetFolderManager(nullptr);
  RefreshLists();
}

void CListViewInfo::RefreshLists() {
  if (m_iconList && m_iconList->IsVisible()) m_iconList->RefreshPos(0, true);
  if (m_detailList && m_detailList->IsVisible()) m_detailList->RefreshPos(0, true);
}

void CListViewInfo::SetSortIcon(int sortType, int sortOrder) {
  m_sortType = sortType;
  m_sortOrder = sortOrder;
  // Sort types 1 to 3 map to columns 0 to 2, so type 2 marks column 1. Any other type gives -1,
  // which matches no column and hides all the icons.
  const int shown = sortType >= 1 && sortType <= 3 ? sortType - 1 : -1;
  for (int i = 0; i < 3; ++i) {
    if (!m_headerItems[i]) continue;
    if (i == shown) {
      m_headerItems[i]->SetShowIcon(true, true);
      // The selected state carries the direction: order 1 is selected, any other is not.
      m_headerItems[i]->SetSelected(sortOrder == 1, true);
    } else {
      m_headerItems[i]->SetShowIcon(false, true);
    }
  }
}

// One list is hidden before the other is shown. A mode other than 0 or 1 is stored but leaves both
// lists as they are.
void CListViewInfo::SetViewMode(int mode) {
  m_viewMode = mode;
  if (mode == 0) {
    if (m_iconList) m_iconList->SetVisible(false);
    if (m_detailList) m_detailList->SetVisible(true);
  } else if (mode == 1) {
    if (m_detailList) m_detailList->SetVisible(false);
    if (m_iconList) m_iconList->SetVisible(true);
  }
}

void CListViewInfo::SwitchViewMode(int mode) {
  m_viewMode = mode;
  if (mode == 0) {
    if (m_iconList) {
      if (m_detailList) {
        m_detailList->EmptySelItem();
        // Both lists show the same model, so an index means the same item in each and can be
        // copied directly.
        for (int index : SelectedIndices(m_iconList->GetSelArray())) m_detailList->AddSelItem(index);
      }
      m_iconList->SetVisible(false);
    }
    if (m_detailList) m_detailList->SetVisible(true);
  } else if (mode == 1) {
    if (m_detailList) {
      // The selection is copied when the detail list is the one on show; if it is already hidden,
      // its old selection must not replace that of the icon list.
      if (m_detailList->IsVisible() && m_iconList) {
        m_iconList->EmptySelItem();
        for (int index : SelectedIndices(m_detailList->GetSelArray())) m_iconList->AddSelItem(index);
      }
      m_detailList->SetVisible(false);
    }
    if (m_iconList) m_iconList->SetVisible(true);
  }
}

// ---- the stack

CListViewController& CListViewController::GetInstance() {
  static CListViewController instance;
  return instance;
}

CListViewController::~CListViewController() = default;

// Does not clear views that are already there; Reset does that.
void CListViewController::Init(CTabLayoutUI* container, const std::string& key) {
  m_container = container;
  PushView(key, nullptr);
}

// Without a container or a page that can be built, the stack stays unchanged, so callers cannot
// assume that a view was added.
void CListViewController::PushView(const std::string& key, std::shared_ptr<IFolderManager> model) {
  if (!m_container) return;
  CDialogBuilder builder;
  CControlUI* page = builder.Create(L"MainListView.xml", nullptr, nullptr, m_container->GetManager());
  if (!page) return;
  m_container->Add(page);
  ++m_viewCount;
  // The page index is the view count minus one, which holds as long as the container has no pages
  // but those of the stack.
  m_container->SelectItem(m_viewCount - 1, true);
  m_current = MakeView(page, std::move(model), key);
  m_views.push_back(m_current);
}

// The new view starts with the sort state and view mode that are current now.
std::shared_ptr<CListViewInfo> CListViewController::MakeView(CControlUI* page, std::shared_ptr<IFolderManager> model,
                                                            const std::string& key) {
  return std::make_shared<CListViewInfo>(page, std::move(model), key, m_sortType, m_sortOrder, m_viewMode);
}

void CListViewController::RemoveLastView() {
  // The page (and its lists) goes before the view that feeds them.
  if (m_container && m_container->GetCount() > 0) m_container->RemoveAt(m_container->GetCount() - 1);
  // Needs at least one view, which the callers ensure. The removed view can live on through
  // m_current until the caller points that elsewhere.
  m_views.pop_back();
  --m_viewCount;
}

void CListViewController::SelectLastPage() {
  if (m_container) m_container->SelectItem(m_viewCount - 1, true);
}

// Mode changes reach the current view alone, so a lower view may still have an older mode when it
// comes up again; this brings it into line and carries its selection over.
void CListViewController::MatchViewMode() {
  if (m_current && m_current->GetViewMode() != m_viewMode) m_current->SwitchViewMode(m_viewMode);
}

// With four views, index 1 removes the upper two and makes the second current. The last index
// removes none but still selects the page again.
std::shared_ptr<IFolderManager> CListViewController::PopToIndex(int index) {
  if (index < 0 || index >= m_viewCount) return nullptr;
  while (index < m_viewCount - 1) RemoveLastView();
  m_current = m_views.back();
  SelectLastPage();
  MatchViewMode();
  return m_current->GetFolderManager();
}

// The root view is never removed: with one view left, the call just selects it again and returns
// its model.
std::shared_ptr<IFolderManager> CListViewController::PopView() {
  if (m_views.empty()) {
    m_current.reset();
    return nullptr;
  }
  if (m_views.size() >= 2) RemoveLastView();
  m_current = m_views.back();
  SelectLastPage();
  MatchViewMode();
  return m_current->GetFolderManager();
}

// Keeps the views that agree with the start of the path and rebuilds the rest. A stack of A, B, C
// and a path A, D keep A, remove C and B, and push D.
std::shared_ptr<IFolderManager> CListViewController::SyncToPath(const std::shared_ptr<DirItemList>& path) {
  if (!path || path->empty()) return nullptr;
  if (m_views.empty()) {
    for (const auto& element : *path)
      if (element) PushView(element->folderId, nullptr);
    // The views just pushed have no model yet, so there is none to return.
    return nullptr;
  }
  auto view = m_views.begin();
  auto element = path->begin();
  int kept = 0;
  // The end checks and the null check must come before the ids are compared; a null path element
  // ends the matching part.
  while (view != m_views.end() && element != path->end() && *element && (*view)->GetManagerName() == (*element)->folderId) {
    ++view;
    ++element;
    ++kept;
  }
  while (m_viewCount > kept) RemoveLastView();
  // The whole path matched, so no view is pushed; PopToIndex selects the top page and applies the
  // shared view mode.
  if (element == path->end()) return m_viewCount > 0 ? PopToIndex(m_viewCount - 1) : nullptr;
  for (; element != path->end(); ++element)
    if (*element) PushView((*element)->folderId, nullptr);
  if (!m_views.empty()) m_current = m_views.back();
  return m_current ? m_current->GetFolderManager() : nullptr;
}

// Puts the sort state and view mode back to the values a new controller starts with.
void CListViewController::Reset() {
  m_container = nullptr;
  m_sortType = 1;
  m_sortOrder = 0;
  m_viewMode = 0;
  m_current.reset();
  m_views.clear();
  m_viewCount = 0;
}

void CListViewController::SetSortIcon(int sortType, int sortOrder) {
  m_sortType = sortType;
  m_sortOrder = sortOrder;
  if (m_current) m_current->SetSortIcon(sortType, sortOrder);
}

void CListViewController::SetViewMode(int mode) {
  m_viewMode = mode;
  if (m_current) m_current->SetViewMode(mode);
}

void CListViewController::SetFolderManager(std::shared_ptr<IFolderManager> model) {
  if (!model) {
    if (m_current) m_current->ClearFolderManager();
    return;
  }
  // The page count has to equal the view count, so no model is bound while the container and the
  // stack disagree; the view then checks the folder id itself.
  if (m_container && m_current && m_container->GetCount() == m_viewCount) m_current->SetFolderManager(model);
}

void CListViewController::RefreshCurrentView() {
  if (m_current) m_current->RefreshLists();
}

// Null when there is no current view, and also when its page had no such list.
CIConListUIEx* CListViewController::GetCurIconList() const { return m_current ? m_current->GetIconList() : nullptr; }

CListUIEx* CListViewController::GetCurDetailList() const { return m_current ? m_current->GetDetailList() : nullptr; }

std::list<std::string> CListViewController::GetKeys() const {
  std::list<std::string> keys;
  for (const auto& v : m_views) keys.push_back(v->GetManagerName());
  return keys;
}
