// The browser window's drop target (see wnd_list_drop_target.h).
#include "app/enterprise/wnd_list_drop_target.h"

#include <vector>

#include "app/shared/drag_file_list.h"
#include "platform/com/shell_data.h"
#include "platform/win/window.h"

using namespace plat;

CWndListDropTarget::CWndListDropTarget(HWND hwnd, CDropFolderWindow* window) : CIDropTarget(hwnd), m_window(window) {}

// Entering is judged as a move: a drop released at once must not pass where
// the window refuses it.
HRESULT CWndListDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) {
  // The base runs first, and JudgeFolderAt then overwrites the effect it left, so the window has
  // the last word.
  const HRESULT hr = CIDropTarget::DragEnter(data, keyState, pt, effect);
  if (FAILED(hr)) return hr;
  JudgeFolderAt(pt, effect);
  return S_OK;
}

HRESULT CWndListDropTarget::DragOver(DWORD keyState, POINTL pt, DWORD* effect) {
  const HRESULT hr = CIDropTarget::DragOver(keyState, pt, effect);
  if (FAILED(hr)) return hr;
  JudgeFolderAt(pt, effect);
  return S_OK;
}

// The effect follows kind alone, while the description also needs a folder name and a kind that
// fits the drag. Kind 1 during the window's own drag gives the copy effect but sets no
// description.
void CWndListDropTarget::JudgeFolderAt(POINTL pt, DWORD* effect) {
  int kind = 0;
  std::wstring folder;
  if (m_window) {
    kind = m_window->HitTestDropFolder(pt.x, pt.y, &folder);
    *effect = kind == 1 ? DROPEFFECT_COPY : kind == 2 ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
    // Shortened for display only; the name is used for nothing but the description.
    CompactTextToBox(folder, 260, 20);
  }
  // Testing m_window here lets the branches below use it without a null check.
  if (!m_window || kind == 0 || folder.empty()) {
    SetDropDescription(DROPIMAGE_INVALID, nullptr, nullptr);
  } else if (!m_window->IsDragging() && kind == 1) {
    SetDropDescription(DROPIMAGE_COPY, L"上传到 %1", folder.c_str());
  } else if (m_window->IsDragging() && kind == 2) {
    SetDropDescription(DROPIMAGE_MOVE, L"移动到 %1", folder.c_str());
  }
}

bool CWndListDropTarget::OnDrop(FORMATETC* format, STGMEDIUM* medium, DWORD*, LONG, LONG) {
  if (!format || !medium || format->cfFormat != CF_HDROP || medium->tymed != TYMED_HGLOBAL || !medium->hGlobal)
    return true;
  // Whole paths: a path cut to a fixed length would name another file.
  std::vector<std::wstring> paths;
  // The paths are read into strings of their own while the block is locked, so they stay valid
  // after the unlock.
  const void* block = GlobalLock(medium->hGlobal);
  const bool read = ReadDropFiles(block, GlobalSize(medium->hGlobal), &paths);
  GlobalUnlock(medium->hGlobal);
  if (!read || paths.empty()) return true;
  // One marked path discards the whole drop, its ordinary files included.
  for (const auto& p : paths)
    if (p.find(kDragPlaceholderMarker) != std::wstring::npos) return true;
  // The listener gets the paths only, neither the folder nor the kind.
  if (m_window)
    if (CDragDropListener* listener = m_window->GetDragDropListener()) listener->OnDropFiles(paths);
  return true;
}
