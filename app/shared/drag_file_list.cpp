// The drag out through a placeholder file (see drag_file_list.h).
#include "app/shared/drag_file_list.h"

#include <filesystem>
#include <fstream>
#include <new>

#include "app/wnd_interfaces.h"
#include "app/wnd_manager.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "platform/com/drag_objects.h"
#include "platform/kit/ui_manager.h"

using namespace plat;

namespace {

namespace fs = std::filesystem;

std::wstring JoinPath(std::wstring folder, const std::wstring& name) {
  if (folder.empty() || folder.back() != L'/') folder += L'/';
  return folder + name;
}

std::wstring PlaceholderName() { return std::wstring(kDragPlaceholderMarker) + kDragPlaceholderExtension; }

std::wstring SkinPicture(const wchar_t* name) {
  return JoinPath(std::wstring(DuiLib::CPaintManagerUI::GetInstancePath().GetData()), L"Skin/Dui/orvane/MainWnd_4/") +
         name;
}

}  // namespace

CDragFileListManager& CDragFileListManager::GetInstance() {
  static CDragFileListManager* manager = new CDragFileListManager;  // lives to the process's end
  return *manager;
}

CDragFileListManager::CDragFileListManager()
    : m_placeholder(JoinPath(GetTempDirectory(false), PlaceholderName())),
      m_singleBadge(SkinPicture(L"drag_bk.png")),
      m_multiBadge(SkinPicture(L"drags_bk.png")) {}

void CDragFileListManager::SetDragSelection(std::shared_ptr<std::vector<int>> selection) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_selection = std::move(selection);
}

std::vector<int> CDragFileListManager::GetDragSelection() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_selection ? *m_selection : std::vector<int>();
}

bool CDragFileListManager::HasDragSelection() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_selection != nullptr;
}

std::wstring CDragFileListManager::GetDropPath() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_dropPath;
}

void CDragFileListManager::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_dropPath.clear();
  m_selection.reset();
}

int CDragFileListManager::SetDropPath(const std::wstring& path) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_dropPath = path;
  }
  return RemovePlaceholder(path);
}

int CDragFileListManager::OnDropPathReceived() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_dropPath.empty()) return 1;
  if (!m_selection) return -1;
  // The download into the folder is the business of the list that started
  // the drag, once its drag loop has returned.
  return 0;
}

int CDragFileListManager::RemovePlaceholder(const std::wstring& folder) {
  if (m_placeholder.empty() || folder.empty()) return 0;
  const fs::path copy = ToFsPath(JoinPath(folder, PlaceholderName()));
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(copy, ec);
  if (ec || !fs::exists(status)) return 0;
  // The folder comes from another process: only an empty file of that name,
  // which is what a copy of the placeholder is, is ever deleted.
  if (fs::is_regular_file(status) && fs::file_size(copy, ec) == 0 && !ec) fs::remove(copy, ec);
  return 1;
}

int CDragFileListManager::OnDragEnd() { return RemovePlaceholder(GetDropPath()); }

DWORD CDragFileListManager::StartDrag(const std::wstring& itemImage, POINT cursor, int count) {
  std::error_code ec;
  const fs::path placeholder = ToFsPath(m_placeholder);
  if (!fs::exists(placeholder, ec)) {
    std::ofstream create(placeholder, std::ios::binary | std::ios::trunc);
    if (!create) return 0;
  }
  if (FAILED(OleInitialize(nullptr))) return 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_dropPath.clear();
  }
  IBrowserWnd* window = CWndManager::GetInstance().GetMainWnd<IBrowserWnd>();
  if (!window) {
    OleUninitialize();
    return 0;
  }
  auto* source = new (std::nothrow) CIDropSource;
  auto* data = new (std::nothrow) OrvaneDataObject(m_placeholder, true, false);
  if (source) source->AddRef();
  if (data) data->AddRef();
  if (!source || !data) {
    if (source) source->Release();
    if (data) data->Release();
    OleUninitialize();
    return 0;
  }
  DWORD effect = DROPEFFECT_NONE;
  {
    CDragSourceHelper helper;
    RECT rect;
    helper.InitializeFromImages(itemImage, BadgeFor(count), cursor, rect, data, count, true, 0xFF00FF);
    source->SetDataObject(data);
    window->SetDragging(true);
    DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
    window->SetDragging(false);
  }
  source->Release();
  data->Release();
  OleUninitialize();
  return effect;
}
