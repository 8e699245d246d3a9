#include "account/corp_manager.h"

#include "api/corp_space.h"
#include "core/env.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/response_parse.h"
#include "net/session.h"
#include "net/session_manager.h"
#include "net/signal_observer.h"

namespace {

std::shared_ptr<std::wstring> WideOf(const std::string& utf8) {
  return std::make_shared<std::wstring>(Utf8ToWide(utf8));
}

}  // namespace

CorpUIInfo::CorpUIInfo() = default;
CorpUIInfo::~CorpUIInfo() = default;
CorpInfoEx::CorpInfoEx() = default;
CorpInfoEx::~CorpInfoEx() = default;
CMRESPAR_CORPLIST::CMRESPAR_CORPLIST() = default;
CMRESPAR_CORPLIST::~CMRESPAR_CORPLIST() = default;

CCorpManager& CCorpManager::Get() {
  static CCorpManager manager;
  return manager;
}

CCorpManager::CCorpManager() = default;
CCorpManager::~CCorpManager() = default;

void CCorpManager::InitHttpScheduleManager() {
  HttpScheduleManagerPtr lane = HttpScheduleManagerRegistry::Get().GetDefaultManager();
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_scheduler || lane) m_scheduler = lane;
}

void CCorpManager::LoadCorpListInfo(void* cookie) {
  if (!cookie) return;
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  if (!session) return;
  InitHttpScheduleManager();
  HttpScheduleManagerPtr scheduler;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    scheduler = m_scheduler;
  }
  auto result = std::make_unique<CMRESPAR_CORPLIST>();
  result->cookie = cookie;
  auto request = std::make_shared<eRestAPI::OVListCorp>();
  request->SetSession(session);
  request->SetHttpScheduleManager(scheduler);
  auto future = request->Execute();
  SignalObserver::Attach(future, std::move(result),
                         [this](const std::shared_ptr<eRestAPI::FutureObject>& f,
                                std::unique_ptr<SignalResultBase> record) { OnListFinished(f, std::move(record)); });
}

void CCorpManager::OnListFinished(const std::shared_ptr<eRestAPI::FutureObject>& future,
                                  std::unique_ptr<SignalResultBase> record) {
  auto* result = static_cast<CMRESPAR_CORPLIST*>(record.get());
  if (!result) return;
  std::shared_ptr<OV_NDRESPAR_LISTCORP> response =
      std::static_pointer_cast<eRestAPI::ListCorpFuture>(future)->GetResult();
  if (!response) {
    result->error = ErrorWithoutRecord(future);
  } else if (response->errorValue != 0) {
    result->error = MakeServerErrorCode(response->errorValue);
  } else {
    ClearCorpMaxFileSizeMap();
    auto list = std::make_shared<CorpUIList>();
    bool first = true;
    if (response->list) {
      for (const auto& corp : *response->list) {
        if (!corp) continue;
        auto info = std::make_shared<CorpUIInfo>();
        info->corpId = WideOf(corp->corpId);
        info->corpName = WideOf(corp->corpName);
        info->createTime = WideOf(corp->createTime);
        info->modifyTime = WideOf(corp->modifyTime);
        info->wqId = WideOf(corp->wqId);
        info->managerName = WideOf(corp->managerName);
        info->maxFileSize = corp->maxFileSize;
        info->userRole = static_cast<UserRole>(corp->userRole);
        info->isCreator = corp->isCreator;
        info->corpFolderId = WideOf(corp->corpFolderId);
        info->shareFolderId = WideOf(corp->shareFolderId);
        info->corpUserId = WideOf(corp->corpUserId);
        SetCorpMaxFileSize(*info->corpId, info->maxFileSize);
        if (first) {
          // The answer's first corp becomes the current one.
          SetCurCorpId(*info->corpId);
          CorpInfoManager::Get().SetCorpUserId(corp->corpUserId);
          first = false;
        }
        list->push_back(std::move(info));
      }
    }
    result->list = list;
    setCurUserCorpListInfo(list);
  }
  m_listenerHelper.Notify(&CCorpManagerListener::OnCorpListLoaded, result);
}

void CCorpManager::setCurUserCorpListInfo(const std::shared_ptr<CorpUIList>& list) {
  if (!list || list->empty()) return;
  std::lock_guard<std::mutex> lock(m_lock);
  m_corpList = list;
  m_corpDetails.clear();
}

std::shared_ptr<CorpUIList> CCorpManager::GetCorpListInfo() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_corpList;
}

void CCorpManager::setCurCoprId(const std::shared_ptr<std::wstring>& corpId) {
  if (!corpId) return;
  SetCurCorpId(*corpId);
  std::shared_ptr<CorpUIList> list = GetCorpListInfo();
  if (!list) return;
  for (const auto& corp : *list)
    if (corp && corp->corpId && *corp->corpId == *corpId)
      CorpInfoManager::Get().SetCorpUserId(WideToUtf8(corp->corpUserId ? *corp->corpUserId : std::wstring()));
}

std::shared_ptr<std::wstring> CCorpManager::getCurCoprId() const {
  return std::make_shared<std::wstring>(GetCurCorpId());
}

std::shared_ptr<CorpUIInfo> CCorpManager::FindCurrent() const {
  const std::wstring current = GetCurCorpId();
  std::shared_ptr<CorpUIList> list = GetCorpListInfo();
  if (!list) return nullptr;
  for (const auto& corp : *list)
    if (corp && corp->corpId && *corp->corpId == current) return corp;
  return nullptr;
}

std::shared_ptr<std::wstring> CCorpManager::getCurCorpRootFolderId() const {
  std::shared_ptr<CorpUIInfo> corp = FindCurrent();
  return corp ? corp->corpFolderId : nullptr;
}

UserRole CCorpManager::GetCurUserRole() const {
  std::shared_ptr<CorpUIInfo> corp = FindCurrent();
  return corp ? corp->userRole : UserRole_None;
}

std::shared_ptr<CorpUIInfo> CCorpManager::GetCurCorpInfo() const { return FindCurrent(); }

void CCorpManager::SetCorpInfoEx(const std::shared_ptr<CorpInfoEx>& info) {
  if (!info) return;
  std::lock_guard<std::mutex> lock(m_lock);
  m_corpDetails[info->corpId ? *info->corpId : std::wstring()] = info;
}

std::shared_ptr<CorpInfoEx> CCorpManager::GetCorpInfoEx(const std::shared_ptr<std::wstring>& corpId) const {
  if (!corpId || corpId->empty()) return nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_corpDetails.find(*corpId);
  return it == m_corpDetails.end() ? nullptr : it->second;
}
