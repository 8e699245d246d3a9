// The manager holder (see manager_holder.h).
#include "app/manager_holder.h"

#include <iterator>

#include "app/picture_preview_request.h"
#include "app/wnd_interfaces.h"
#include "folders/share_folder_manager.h"

namespace {
constexpr int64_t kUploadLogPeriodMs = 1000;
}

CManagerHolder& CManagerHolder::GetInstance() {
  // Never destroyed: the managers live until the process ends, and their
  // destructors must not run after the library has stopped.
  static CManagerHolder* holder = new CManagerHolder;
  return *holder;
}

CManagerHolder::~CManagerHolder() { ResetForTest(); }

void CManagerHolder::CreateManagers() {
  if (!m_userLoginManager) m_userLoginManager = std::make_shared<CUserLoginManager>();
  if (!m_userInfoManager) m_userInfoManager = std::make_shared<CUserInfoManager>();
  if (!m_settingManager) m_settingManager = std::make_shared<CSettingManager>();
  if (!m_shareListManager) m_shareListManager = std::make_shared<CShareListManager>();
  if (!m_ssoLoginManager) m_ssoLoginManager = std::make_shared<CSSOLoginManager>();
  if (!m_userLoginNet) m_userLoginNet = std::make_shared<CUserLoginNet>();
  if (!m_uploadLogManager) m_uploadLogManager = std::make_shared<CUploadLogManager>(kUploadLogPeriodMs);
  if (!m_changeCorpSpaceManager) m_changeCorpSpaceManager = std::make_shared<CChangeCorpSpaceManager>();
}

void CManagerHolder::ReleaseManagers() {}

std::shared_ptr<CPicturePreviewManager> CManagerHolder::CreatePicturePreviewManager(
    const std::shared_ptr<PicturePreviewRequest>& request, int position) {
  if (!request || position == 0) return nullptr;
  if (m_picturePreviewManager) return m_picturePreviewManager;
  // A request with the file list's records: the model serves strips of
  // `position` cells and opens on the record at curIndex.
  if (request->folder) {
    const FileBaseList& records = request->folder->childList;
    std::string start;
    if (request->curIndex >= 0 && request->curIndex < static_cast<int>(records.size()))
      if (const auto& record = *std::next(records.begin(), request->curIndex)) start = record->id;
    if (start.empty()) return nullptr;
    m_picturePreviewManager = CPicturePreviewManager::Create(request->folder, start, position);
    return m_picturePreviewManager;
  }
  // The model takes its pictures later (from the request's list, or the
  // folder manager's listing in its order starting at the first requested file).
  if (request->ownList) {
    m_picturePreviewManager = CPicturePreviewManager::New();
    return m_picturePreviewManager;
  }
  const auto& folder = request->folderManager;
  if (!folder) return nullptr;
  const int attribute = folder->GetRootFolderAttribute();
  if (attribute != 1 && attribute != 2) return nullptr;
  if (attribute == 2 && !dynamic_cast<CShareFolderManager*>(folder.get())) return nullptr;
  m_picturePreviewManager = CPicturePreviewManager::New();
  return m_picturePreviewManager;
}

void CManagerHolder::ReleasePicturePreviewManager(bool force) {
  if (!m_picturePreviewManager) return;
  if (force) {
    m_picturePreviewManager.reset();
    return;
  }
  const IWndManagerCalls& wm = WndManagerCalls();
  DuiLib::CWindowWnd* big = wm.PreviewWndObject(false);
  DuiLib::CWindowWnd* small = wm.PreviewWndObject(true);
  if (!big && !small) return;
  auto visible = [](DuiLib::CWindowWnd* w) { return w && plat::IsWindowVisible(w->GetHWND()); };
  if (!visible(big) && !visible(small)) m_picturePreviewManager.reset();
}

void CManagerHolder::ResetForTest() {
  // Reverse slot order.
  m_changeCorpSpaceManager.reset();
  m_uploadLogManager.reset();
  m_userLoginNet.reset();
  m_picturePreviewManager.reset();
  m_ssoLoginManager.reset();
  m_shareListManager.reset();
  m_settingManager.reset();
  m_userInfoManager.reset();
  m_userLoginManager.reset();
}
