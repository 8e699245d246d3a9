#pragma once
// Stand-in for the enterprise browser window until it is built. No path of
// this program opens it; the window manager keeps a slot for it. The
// operations other windows and controllers call on it are declared here
// with inert bodies, so callers compile against the final signatures.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/enterprise/drag_file_list.h"
#include "app/windows/drop_folder_info.h"
#include "folders/upload_handoff.h"
#include "kitext/wnd_fram.h"

class IFolderManager;
struct CorpInfoEx;
struct OpenCloudFolderRetInfo;

// The enterprise browser window.
class CMainWndFrame : public DuiLib::CWndFram {
 public:
  const wchar_t* GetWindowClassName() const override { return L"MainWnd"; }
  void SetShutDownOption(bool on) { m_shutDownAfterTransfer = on; }
  bool ShutDownOption() const { return m_shutDownAfterTransfer; }
  // Whether the window's own drag out is running.
  void SetDragging(bool on) { m_dragging = on; }
  bool IsDragging() const { return m_dragging; }
  // The space drop-down's pick; answers 1.
  int OnCorpPicked(const std::wstring& id, const std::wstring& name) {
    m_pickedCorp = {id, name};
    return 1;
  }
  const std::pair<std::wstring, std::wstring>& PickedCorp() const { return m_pickedCorp; }

  // Calls of the controllers and of the application shell.
  void RefreshListPointers() {}
  void OpenSharedSpace(std::shared_ptr<IFolderManager> /*model*/) {}
  void ShowPackageExpiredPage(std::shared_ptr<CorpInfoEx> /*info*/) {}
  void OpenFolderPath(std::shared_ptr<OpenCloudFolderRetInfo> /*levels*/) {}
  DropFolderInfo HitTestDropFolder(int /*x*/, int /*y*/) { return {}; }
  std::shared_ptr<UploadPathList> PickUploadPaths() { return nullptr; }
  void LoadCorpSpace() {}
  void SelectCorpSpace() {}
  void SetSpeedTexts(const std::wstring& /*upload*/, const std::wstring& /*download*/) {}
  void SetBlinkControlVisible(bool /*visible*/) {}
  void UpdateTransferTabText(int /*count*/) {}
  void ShowSharedTab() {}

 private:
  bool m_shutDownAfterTransfer = false;
  bool m_dragging = false;
  std::pair<std::wstring, std::wstring> m_pickedCorp;
};
