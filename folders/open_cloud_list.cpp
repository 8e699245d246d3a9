/*
 * Turns an item id into its chain of folders: DoOpenCloudList sends a folder request with this
 * object as cookie, GetFolderInfoDidFinished builds the chain from the answer, and
 * OpenCloudListInfoRet takes it to the listeners. Two atomic flags link request and answer: one
 * drops a lookup asked for while another is waiting, the other remembers that the last folder is
 * to be cut off.
 */
#include "folders/open_cloud_list.h"

#include "core/log.h"
#include "core/strutil.h"

OpenCloudListParam::OpenCloudListParam() = default;
OpenCloudListParam::~OpenCloudListParam() = default;
OpenCloudFolderRetInfo::OpenCloudFolderRetInfo() = default;
OpenCloudFolderRetInfo::~OpenCloudFolderRetInfo() = default;
IOpenCloudListManager::~IOpenCloudListManager() = default;
IOpenCloudListListener::~IOpenCloudListListener() = default;

std::shared_ptr<COpenCloudListManager>& COpenCloudListManager::Get() {
  // Kept until the process ends: answers may still arrive on a lane thread
  // while static objects are destroyed.
  static auto* manager = new std::shared_ptr<COpenCloudListManager>(std::make_shared<COpenCloudListManager>());
  return *manager;
}

// Registered as a general service listener, so answers to other requesters arrive here too; the
// cookie tells them apart.
COpenCloudListManager::COpenCloudListManager() { CFileSystemManager::Get().AddListener(this); }

COpenCloudListManager::~COpenCloudListManager() { CFileSystemManager::Get().RemoveListener(this); }

void COpenCloudListManager::DoOpenCloudList(std::shared_ptr<OpenCloudListParam> param) {
  if (!param || param->fileID.empty()) return;
  // The exchange tests and sets in one step, so two callers cannot both send. A dropped lookup is
  // only logged, not queued.
  if (!m_bReqGetFolderIng.exchange(true)) {
    // Set before sending, because the answer may arrive on another thread before the call below
    // returns.
    m_bFolderTask = param->bFolderTask;
    CFileSystemManager& service = CFileSystemManager::Get();
    const int sent = param->coshareId.empty() ? service.GetFolderInfo(param->fileID, this)
                                              : service.GetCoShareFolderInfo(param->coshareId, param->fileID, this);
    // No request means no answer to clear the flags: clear them now, or
    // every later lookup would be dropped.
    if (sent == 0) {
      m_bFolderTask = false;
      m_bReqGetFolderIng = false;
    }
  }
  LogInfo(L"COpenCloudListManager::DoOpenCloudList fileID:\"%ls\"  m_bReqGetFolderIng = %d bFolderTask = %d \n",
          Utf8ToWide(param->fileID).c_str(), m_bReqGetFolderIng.load() ? 1 : 0, param->bFolderTask ? 1 : 0);
}

void COpenCloudListManager::GetFolderInfoDidFinished(UMRESPAR_GETFOLDERINFO* result) {
  if (!result || result->cookie != this) {
    m_bReqGetFolderIng = false;
    return;
  }
  auto info = std::make_shared<OpenCloudFolderRetInfo>();
  info->coshareId = result->coshareId;
  if (result->error || !result->answer) {
    m_bFolderTask = false;
    m_bReqGetFolderIng = false;
    // A failure still reaches the listeners, with the co-share id but a null dirList.
    info->status = OpenCloudStatus_Failed;
    OpenCloudListInfoRet(info);
    return;
  }
  const bool coshare = !result->coshareId.empty();
  const FOLDER_INFO& folder = result->answer->info;
  auto chain = std::make_shared<DirItemList>();
  auto element = [](const FILEBASE_INFO& record) {
    auto item = std::make_shared<_dirItem>();
    item->folderId = record.id;
    item->folderName = Utf8ToWide(record.name);
    return item;
  };
  if (!folder.childList.empty()) {
    for (const auto& record : folder.childList)
      if (record) chain->push_back(element(*record));
    if (!coshare) {
      // With the mark set, the chain 1, 2, 3 becomes 1, 2.
      if (m_bFolderTask && !chain->empty()) {
        chain->pop_back();
        m_bFolderTask = false;
      }
    } else if (chain->size() >= 2) {
      // For the co-share chain 7, 8, 9 this is 8; a chain of one leaves the field empty.
      info->coshareTopFolderId = (*std::next(chain->begin()))->folderId;
    }
  } else {
    chain->push_back(element(folder));
  }
  info->dirList = chain;
  // Cleared before delivery, so a listener can start the next lookup from its callback.
  m_bReqGetFolderIng = false;
  OpenCloudListInfoRet(info);
}

void COpenCloudListManager::OpenCloudListInfoRet(std::shared_ptr<OpenCloudFolderRetInfo> info) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&COpenCloudListManager::OpenCloudListInfoRet, std::move(info));
    return;
  }
  if (info) m_listenerHelper.Notify(&IOpenCloudListListener::OnOpenCloudListInfo, info);
}
