/*
 * Fetches the joined co-shares from the server, keeps them as a list and opens a folder manager
 * for a chosen entry. DoUpdateShareList sends the request, and its completion passes a result
 * record to ProcessLoadShareListResponse, which ends in one of three outcomes: a new list, an
 * expired corp or a failed load. m_lock guards the scheduler and the list pointer, and is not held
 * while listeners are called.
 */
#include "folders/share_list_manager.h"

#include "core/env.h"
#include "core/strutil.h"
#include "core/timeutil.h"
#include "folders/share_folder_manager.h"
#include "net/error.h"
#include "net/session.h"
#include "net/session_manager.h"
#include "net/signal_observer.h"

ShareItem::ShareItem() = default;
ShareItem::~ShareItem() = default;
CPMRESPAR_SHARELIST::CPMRESPAR_SHARELIST() = default;
CPMRESPAR_SHARELIST::~CPMRESPAR_SHARELIST() = default;
IShareListManagerListener::~IShareListManagerListener() = default;
IShareListManager::~IShareListManager() = default;

// The pointer is allocated on the heap and never deleted, so the static keeps its manager through
// process exit. The return is a reference to the shared pointer itself, so assigning to it
// replaces the instance for every later caller.
std::shared_ptr<IShareListManager>& CShareListManager::Get() {
  static auto* manager = new std::shared_ptr<IShareListManager>(std::make_shared<CShareListManager>());
  return *manager;
}

CShareListManager::CShareListManager() { InitHttpScheduleManager(); }

CShareListManager::~CShareListManager() = default;

void CShareListManager::InitHttpScheduleManager() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Runs from the constructor and again before each request, so a registry that had no manager at
  // first is asked again; once set, the scheduler is kept.
  if (!m_scheduler) m_scheduler = HttpScheduleManagerRegistry::Get().GetDefaultManager();
}

void CShareListManager::AddListener(IShareListManagerListener* listener) { m_listenerHelper.AddListener(listener); }

void CShareListManager::DoUpdateShareList() {
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  if (!session) return;
  InitHttpScheduleManager();
  auto request = std::make_shared<eRestAPI::OVListJoinCorpCoshare>(WideToUtf8(GetCurCorpId()), 1, -1, true, false,
                                                                    false, false);
  request->SetSession(session);
  {
    // InitHttpScheduleManager has released m_lock by now. The mutex is not recursive, so calling
    // it inside this block would deadlock.
    std::lock_guard<std::mutex> lock(m_lock);
    request->SetHttpScheduleManager(m_scheduler);
  }
  // The completion holds the manager weakly: an answer for a manager that
  // is gone is dropped.
  std::weak_ptr<CShareListManager> weak = weak_from_this();
  SignalObserver::Attach(request->Execute(), std::make_unique<CPMRESPAR_SHARELIST>(),
                         [weak](const std::shared_ptr<eRestAPI::FutureObject>& done,
                                std::unique_ptr<SignalResultBase> record) {
                           std::shared_ptr<CShareListManager> manager = weak.lock();
                           // Needs the manager to be owned by a shared_ptr, as in Get(); otherwise
                           // the weak pointer is empty from the start and each answer ends here.
                           if (!manager || !record) return;
                           auto& result = static_cast<CPMRESPAR_SHARELIST&>(*record);
                           result.error = done->GetError();
                           // A non-zero errorValue replaces the error taken from the future and
                           // leaves the response null, so the failure branches run. With
                           // errorValue 0 the response is stored and the list is rebuilt.
                           auto response =
                               std::static_pointer_cast<eRestAPI::ListJoinCoshareFuture>(done)->GetResult();
                           if (response && response->errorValue != 0)
                             result.error = MakeServerErrorCode(response->errorValue);
                           else if (response)
                             result.response = response;
                           manager->ProcessLoadShareListResponse(&result);
                         });
}

void CShareListManager::ProcessLoadShareListResponse(CPMRESPAR_SHARELIST* result) {
  if (!result) return;
  if (result->response) {
    auto items = std::make_shared<ShareItemVector>();
    for (const auto& entry : result->response->items) {
      // Null entries are skipped, so three entries with one null give a list of two, and indexes
      // count the kept items only.
      if (!entry) continue;
      auto item = std::make_shared<ShareItem>();
      item->coshareName = Utf8ToWidePtr(entry->coshareName);
      item->fileId = Utf8ToWidePtr(entry->fileId);
      item->coshareId = Utf8ToWidePtr(entry->coshareId);
      item->modifyTime = static_cast<int32_t>(TimeStringToTime(entry->modifyTime));
      item->createTime = static_cast<int32_t>(TimeStringToTime(entry->createTime));
      item->creatorName = Utf8ToWidePtr(entry->creatorName);
      item->kind = 1;
      items->push_back(std::move(item));
    }
    // An answer without entries still makes a non-null, empty list, which replaces the old one.
    // The failure branches leave the old list in place.
    ShareListChanged(items);
  } else if (result->error == MakeServerErrorCode(ND_ERR_CORP_AUTH_EXPIRED)) {
    CorpInfoExpired();
  } else {
    ShareLoadFolderFailed();
  }
}

void CShareListManager::ShareListChanged(std::shared_ptr<ShareItemVector> items) {
  if (!IsMainThread()) {
    // Off the main thread the call is posted again with the list moved along, so m_shareList is
    // replaced only on the main thread.
    ExecuteOnMainThread(&CShareListManager::ShareListChanged, std::move(items));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_shareList = std::move(items);
  }
  // Notifies after the lock is released, so a listener may call GetShareListSize or
  // GetShareListInRange from its callback without deadlocking.
  m_listenerHelper.Notify(&IShareListManagerListener::OnShareListChanged);
}

void CShareListManager::ShareLoadFolderFailed() {
  if (OnMainThreadOrPost(&CShareListManager::ShareLoadFolderFailed))
    m_listenerHelper.Notify(&IShareListManagerListener::OnShareLoadFolderFailed);
}

void CShareListManager::CorpInfoExpired() {
  if (OnMainThreadOrPost(&CShareListManager::CorpInfoExpired))
    m_listenerHelper.Notify(&IShareListManagerListener::OnCorpInfoExpired);
}

int CShareListManager::GetShareListSize() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_shareList ? static_cast<int>(m_shareList->size()) : 0;
}

std::shared_ptr<ShareItem> CShareListManager::GetShareListInRange(unsigned int index) {
  std::lock_guard<std::mutex> lock(m_lock);
  // With three items, indexes 0 to 2 are valid and 3 gives null; a negative number converted to
  // unsigned is also out of range. The returned pointer keeps its item alive after the list is
  // replaced.
  if (!m_shareList || index >= m_shareList->size()) return nullptr;
  return (*m_shareList)[index];
}

std::shared_ptr<IFolderManager> CShareListManager::DoOpenShareFolder(unsigned int index) {
  std::shared_ptr<ShareItem> item = GetShareListInRange(index);
  // The strings are dereferenced below, so an item missing one of them gives null instead of a
  // manager.
  if (!item || !item->coshareName || !item->fileId || !item->coshareId) return nullptr;
  return std::make_shared<CShareFolderManager>(WideToUtf8(*item->coshareName), WideToUtf8(*item->fileId),
                                               WideToUtf8(*item->coshareId));
}
