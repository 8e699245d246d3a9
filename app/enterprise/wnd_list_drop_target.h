#pragma once
// The browser window's drop target: files dragged from elsewhere onto one
// of its folders are uploaded there, and its own items dragged onto one of
// its folders are moved there. It asks the window which folder lies under
// the pointer, shows "上传到 %1" or "移动到 %1" under it, and on a drop
// hands the dropped paths to the window's listener. A drop that carries
// the drag-out placeholder (the window's own drag coming back) delivers
// nothing.

#include <string>

#include "platform/com/drag_objects.h"

// What the drop target needs of the browser window.
class CDropFolderWindow {
 public:
  // 0 nothing to drop on, 1 upload into the folder, 2 move into it; the
  // folder's name in folder.
  virtual int HitTestDropFolder(int x, int y, std::wstring* folder) = 0;
  virtual bool IsDragging() const = 0;
  virtual plat::CDragDropListener* GetDragDropListener() = 0;

 protected:
  ~CDropFolderWindow() = default;
};

class CWndListDropTarget final : public plat::CIDropTarget {
 public:
  // The window must revoke the target before it goes.
  CWndListDropTarget(plat::HWND hwnd, CDropFolderWindow* window);
  plat::HRESULT DragEnter(plat::IDataObject* data, plat::DWORD keyState, plat::POINTL pt,
                          plat::DWORD* effect) override;
  plat::HRESULT DragOver(plat::DWORD keyState, plat::POINTL pt, plat::DWORD* effect) override;

 protected:
  bool OnDrop(plat::FORMATETC* format, plat::STGMEDIUM* medium, plat::DWORD* effect, plat::LONG x,
              plat::LONG y) override;

 private:
  ~CWndListDropTarget() override = default;
  // The effect and the description from the folder under the pointer.
  void JudgeFolderAt(plat::POINTL pt, plat::DWORD* effect);
  CDropFolderWindow* m_window;
};
