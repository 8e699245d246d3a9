#pragma once
// Stand-ins for the enterprise browser windows until they are built. No
// path of this program opens them; the window manager keeps slots for
// them and the command window hands drop folders to the drag-out manager.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kitext/wnd_fram.h"

class CPicturePreviewManager;
struct PicturePreviewRequest;

// The enterprise browser window.
class CMainWndFrame : public DuiLib::CWndFram {
 public:
  const wchar_t* GetWindowClassName() const override { return L"MainWnd"; }
  void SetShutDownOption(bool on) { m_shutDownAfterTransfer = on; }
  bool ShutDownOption() const { return m_shutDownAfterTransfer; }

 private:
  bool m_shutDownAfterTransfer = false;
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

// Keeps the drop folders the file manager reported; nothing on disk is
// touched for a path another process named.
class CDragFileListManager {
 public:
  static CDragFileListManager& GetInstance();
  void SetDropPath(const std::wstring& path);
  void OnDropPathReceived() {}
  std::vector<std::wstring> DropPaths();
  void Clear();

 private:
  std::mutex m_lock;
  std::vector<std::wstring> m_paths;
};
