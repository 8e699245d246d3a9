/*
 * Builds the rows of the detail list and the tiles of the icon list from the current folder model.
 * For each index a GetItemAt loads an XML layout, looks up the item in the model and fills in
 * name, picture and, for rows, size and time. On the way the shared base may ask the model for its
 * next page and stores the list's scroll position in the model. Paging and the row bounds check
 * use the count cached by GetItemCount, so a list has to ask for the count before it asks for
 * rows. The user's role comes from a replaceable reader shared by all sources, with the corp
 * manager as fallback.
 */
#include "app/shared/list_data_source.h"

#include <cwchar>
#include <mutex>

#include "account/corp_manager.h"
#include "app/display_funcs.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"
#include "kitext/list_element_ex.h"
#include "platform/kit/UIlib.h"

using namespace DuiLib;

namespace {

const wchar_t kSyncFolderName[] = L"同步盘";

// Guards the reader returned by RoleReader; hold it for any access to that function object.
std::mutex& RoleReaderLock() {
  static std::mutex lock;
  return lock;
}
std::function<int()>& RoleReader() {
  static std::function<int()> reader;
  return reader;
}

CControlUI* BuildLayout(const wchar_t* file) {
  CDialogBuilder builder;
  return builder.Create(file);
}

// Gives null for a null parent, a control that is no container or an index out of range, so
// lookups can be chained and checked once.
CControlUI* ChildOf(CControlUI* parent, int index) {
  auto* box = parent ? static_cast<CContainerUI*>(parent->GetInterface(L"Container")) : nullptr;
  return box && index >= 0 && index < box->GetCount() ? box->GetItemAt(index) : nullptr;
}

// "file='<path>' dest='…'" for the picture fitted into a box of side `side`.
std::wstring FittedImage(CPaintManagerUI* pm, const std::wstring& path, int side) {
  RECT box{0, 0, side, side};
  const std::wstring dest = BuildFittedImageAttr(pm, box, path, false);
  // A non-empty dest follows the path directly and brings the closing quote itself; only the empty
  // case has to add it here.
  return dest.empty() ? L"file='" + path + L"'" : L"file='" + path + dest;
}

std::shared_ptr<FileItem> ItemAt(IFolderManager& model, int n) {
  // Both ends of the range are inclusive, so n to n asks for a single item.
  std::shared_ptr<FileItemVector> items = model.GetItemListInRange(n, n);
  return items && !items->empty() ? items->front() : nullptr;
}

// A folder whose id does not read as a positive number is a system folder.
bool IsSystemFolderId(const std::shared_ptr<std::wstring>& id) {
  if (!id || id->empty()) return true;
  wchar_t* end = nullptr;
  // Text without leading digits reads as 0 and so counts as a system folder, as does "-5"; "123"
  // does not. Trailing characters are ignored, so "12ab" reads as 12.
  const long long value = std::wcstoll(id->c_str(), &end, 10);
  return value <= 0;
}

}  // namespace

std::wstring FormatRowTime(std::int64_t seconds) {
  SYSTEMTIME st{};
  // A time that cannot be converted gives an empty string, which the row builder takes as a sign
  // to leave the date cell alone.
  if (!TimeToSystemTime(seconds, &st)) return {};
  wchar_t text[64];
  // Month, day, hour and minute are padded to two digits, so 9:7 becomes 09:07. The fields are 16
  // bits wide, at most five digits each, so 64 characters are enough.
  std::swprintf(text, 64, L"%d-%02d-%02d %02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
  return text;
}

CFileListSourceBase::CFileListSourceBase() {
  m_pictureLogoFile = CPaintManagerUI::GetInstancePath().str() + L"Skin/Dui/orvane/PictureLogo.xml";
  GetXmlConfigInt(m_pageSize, L"allfile_pagesize", L"transfercfg.xml", L"value", L"id");
  GetXmlConfigInt(m_nextPageDistance, L"trigger_nextpage", L"transfercfg.xml", L"value", L"id");
}

void CFileListSourceBase::SetPaintManager(CPaintManagerUI* pm) {
  // A null manager is ignored and the earlier one stays in use.
  if (pm) m_pm = pm;
}

int CFileListSourceBase::GetItemCount() {
  m_itemCount = m_folderManager ? m_folderManager->GetItemListSize() : 0;
  return m_itemCount;
}

int CFileListSourceBase::CurrentUserRole() {
  {
    // The lock is held while the reader runs, and std::mutex is not recursive, so a reader must
    // not call CurrentUserRole or SetUserRoleReader itself. The block ends before the corp manager
    // is asked.
    std::lock_guard<std::mutex> lock(RoleReaderLock());
    if (RoleReader()) return RoleReader()();
  }
  return CCorpManager::Get().GetCurUserRole();
}

void CFileListSourceBase::SetUserRoleReader(std::function<int()> reader) {
  std::lock_guard<std::mutex> lock(RoleReaderLock());
  // Setting an empty function brings back the corp manager's role.
  RoleReader() = std::move(reader);
}

void CFileListSourceBase::RequestNextPageNear(int n) {
  // Without a usable page size there is nothing to count pages by.
  if (!m_folderManager || m_pageSize <= 0) return;
  // With 100 items and a distance of 20, row 79 is still too far from the end (21) and row 80 is
  // the first to go on.
  if (m_itemCount - n > m_nextPageDistance) return;
  if (m_folderManager->IsSrvDataUpdated() == 0) return;
  // Only full pages count: 100 items at 50 a page make 2, so page 3 is requested. Fewer items than
  // one page give 0 and no request.
  const int pages = m_itemCount / m_pageSize;
  if (pages > 0) m_folderManager->DoGetNextPageData(static_cast<unsigned int>(pages + 1));
}

std::wstring CFileListSourceBase::ToolTipOf(const std::wstring& name) const {
  // Only the sync folder has a tip of its own; other names serve as their own tip.
  return name == kSyncFolderName ? m_syncFolderTip : name;
}

void CFileListSourceBase::ReportTopIndex(const wchar_t* listName, bool iconList) {
  if (!m_pm || !m_folderManager) return;
  CControlUI* c = m_pm->FindControl(listName);
  if (!c) return;
  // The two list classes answer to different interface names, so the flag must match the control
  // behind listName; otherwise, if the lookup gives null, nothing is stored.
  if (iconList) {
    if (auto* list = static_cast<CIConListUIEx*>(c->GetInterface(L"IconListEx")))
      m_folderManager->SetCurrentFileTopIndex(list->GetTopIndex());
  } else if (auto* list = static_cast<CListUIEx*>(c->GetInterface(L"ListEx"))) {
    m_folderManager->SetCurrentFileTopIndex(list->GetTopIndex());
  }
}

CControlUI* CListDataSource::GetItemAt(int n) {
  if (!m_folderManager) return nullptr;
  RequestNextPageNear(n);
  CControlUI* built = BuildLayout(L"ICListDataSource.xml");
  if (!built) return nullptr;
  // The layout is already built at this point, so a refused index has to delete it. A row that is
  // returned belongs to the caller, as no pointer to it is kept here.
  if (n < 0 || n >= m_itemCount) {
    delete built;
    return nullptr;
  }
  auto* row = static_cast<CListContainerElementUIEx*>(built->GetInterface(L"ListContainerElementEx"));
  CControlUI* first = ChildOf(built, 0);
  auto* cell = first ? static_cast<CListElementEx*>(first->GetInterface(L"ListElementEx")) : nullptr;
  // Hover actions show only while the mouse is over the row.
  if (cell) cell->ChildVisible(false);
  ReportTopIndex(L"filemanagerlistui", false);
  std::shared_ptr<FileItem> item = ItemAt(*m_folderManager, n);
  // A row without an item is returned unfilled instead of null, so the index still has a control.
  if (!item) return built;
  if (item->isNewItem && row) row->SetCanSel(false);
  if (!item->name) return built;
  const std::wstring& name = *item->name;

  if (cell) {
    if (CControlUI* label = cell->GetChildItemControl(4)) {
      label->SetText(name.c_str());
      label->SetToolTip(ToolTipOf(name).c_str());
    }
    cell->SetChildItemVisible(3, false);
    const FileAttribute root = m_folderManager->GetRootFolderAttribute();
    // Child items 10 and 11 are hidden for plain members when the root attribute is 1, and for
    // items that are not editable when it is 2.
    if ((root == 1 && CurrentUserRole() == UserRole_Member) || (root == 2 && item->editable == 0)) {
      cell->SetChildAirItemVisible(10, false);
      cell->SetChildAirItemVisible(11, false);
    }
    if (item->iconPath && !item->iconPath->empty())
      if (CControlUI* icon = cell->GetChildItemControl(1))
        icon->SetBkImage(FittedImage(m_pm, *item->iconPath, 18).c_str());
  }
  if (CControlUI* size = ChildOf(built, 1)) {
    if (item->isFolder == 0) {
      size->SetText(FormatSizeText(static_cast<std::int64_t>(item->size)).c_str());
    } else {
      // A new item without an id would pass as a system folder, so it is ruled out first and
      // labelled as an ordinary folder.
      const bool system = !item->isNewItem && IsSystemFolderId(item->id);
      size->SetText(system ? L"系统文件夹" : L"文件夹");
    }
  }
  if (CControlUI* date = ChildOf(built, 2); date && item->modifyTime != 0) {
    const std::wstring text = FormatRowTime(item->modifyTime);
    if (!text.empty()) date->SetText(text.c_str());
  }
  return built;
}

CControlUI* CIconListDataSource::GetItemAt(int n) {
  if (!m_folderManager) return nullptr;
  // The index just past the last item gets a tile with its own layout: with 8 items that is index
  // 8, in an empty folder index 0. This has to come before the bounds check, which would refuse
  // it.
  if (n == m_folderManager->GetItemListSize()) return BuildLayout(L"IConListDataSourceEx.xml");
  RequestNextPageNear(n);
  CControlUI* built = BuildLayout(L"IConListDataSource.xml");
  if (!built) return nullptr;
  // GetItemCount reads the model again and renews the cached count, while the paging step above
  // still worked with the earlier one.
  if (n < 0 || n >= GetItemCount()) {
    delete built;
    return nullptr;
  }
  ReportTopIndex(L"filemanagerconlistui", true);
  std::shared_ptr<FileItem> item = ItemAt(*m_folderManager, n);
  if (!item) return built;
  if (item->isNewItem)
    if (auto* tile = static_cast<CIConListContainerElementUIEx*>(built->GetInterface(L"IconListContainerElementEx")))
      tile->SetCanSel(false);
  // A missing name becomes an empty label here and the preview is still set, whereas the detail
  // row stops filling at that point.
  const std::wstring name = item->name ? *item->name : std::wstring();
  if (CControlUI* cell = ChildOf(built, 0)) {
    if (item->previewPath && !item->previewPath->empty())
      if (CControlUI* picture = ChildOf(cell, 0))
        picture->SetBkImage(FittedImage(m_pm, *item->previewPath, 90).c_str());
    cell->SetToolTip(ToolTipOf(name).c_str());
  }
  if (CControlUI* label = ChildOf(built, 1)) {
    label->SetText(name.c_str());
    label->SetToolTip(ToolTipOf(name).c_str());
  }
  return built;
}

std::wstring CIconListDataSource::GetVideoLogoImage() {
  return ReadXmlValue(m_pictureLogoFile, L"BACKUP_ICON_MOVIE_LOGO", L"picturelogo");
}

std::wstring CIconListDataSource::ReadXmlValue(const std::wstring& file, const std::wstring& element,
                                               const std::wstring& root) {
  // An empty file or element name gives an empty string without a read; root is passed on
  // unchecked.
  if (file.empty() || element.empty()) return std::wstring();
  return ReadXmlNodeText(file, element, root);
}
