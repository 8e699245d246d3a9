#pragma once
// Stand-ins for the enterprise browser windows until they are built. No
// path of this program opens them; the window manager keeps slots for
// them.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/enterprise/drag_file_list.h"
#include "kitext/wnd_fram.h"

class CPicturePreviewManager;
struct PicturePreviewRequest;

// The enterprise browser window.
class CMainWndFrame : public DuiLib::CWndFram {
 public:
  const wchar_t* GetWindowClassName() const override { return L"MainWnd"; }
  void SetShutDownOption(bool on) { m_shutDownAfterTransfer = on; }
  bool ShutDownOption() const { return m_shutDownAfterTransfer; }
  // Whether the window's own drag out is running.
  void SetDragging(bool on) { m_dragging = on; }
  bool IsDragging() const { return m_dragging; }

 private:
  bool m_shutDownAfterTransfer = false;
  bool m_dragging = false;
};

// The picture viewers: plain empty windows.
class CPicturePreviewWndFrame : public DuiLib::CWndFram {
 public:
  explicit CPicturePreviewWndFrame(std::shared_ptr<CPicturePreviewManager> manager);
  explicit CPicturePreviewWndFrame(std::shared_ptr<PicturePreviewRequest> request);
  ~CPicturePreviewWndFrame() override;
  const wchar_t* GetWindowClassName() const override { return L"PicturePreviewWnd"; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
};

class CSmallPicPreviewWndFrame : public DuiLib::CWndFram {
 public:
  explicit CSmallPicPreviewWndFrame(std::shared_ptr<PicturePreviewRequest> request);
  ~CSmallPicPreviewWndFrame() override;
  const wchar_t* GetWindowClassName() const override { return L"SmallPicPreviewWnd"; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
};
