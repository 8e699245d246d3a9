/*
 * Turns the corp-list answer into a list the client can query and keeps the current corp in step
 * with it. LoadCorpListInfo sends the request; its callback runs StoreList and then tells the
 * listeners, who therefore already see the new state. The getters match the process-wide current
 * corp id against the stored list. m_lock guards just the list pointer, and a reload replaces the
 * whole list, so readers walk their own snapshot unlocked.
 */
#include "account/corp_manager.h"

#include "api/corp_space.h"
#include "core/env.h"
#include "core/strutil.h"
#include "net/response_parse.h"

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

void CCorpManager::InitHttpScheduleManager() { m_records.Scheduler(); }

void CCorpManager::LoadCorpListInfo(void* cookie) {
  // The callback can hold a bare this because the instance is the static in Get, which lives until
  // the process exits.
  m_records.SendList<eRestAPI::OVListCorp, eRestAPI::ListCorpFuture, CMRESPAR_CORPLIST>(
      cookie, [this](CMRESPAR_CORPLIST& result, const std::shared_ptr<OV_NDRESPAR_LISTCORP>& response) {
        // Without a response the previous list and current corp stay, and listeners are still
        // told, with a null result.list.
        if (response) StoreList(result, *response);
        m_listenerHelper.Notify(&CCorpManagerListener::OnCorpListLoaded, &result);
      });
}

void CCorpManager::StoreList(CMRESPAR_CORPLIST& result, const OV_NDRESPAR_LISTCORP& response) {
  // Upload limits are rebuilt from this answer, so they are cleared before the loop adds one per
  // corp.
  ClearCorpMaxFileSizeMap();
  auto list = std::make_shared<CorpUIList>();
  bool first = true;
  if (response.list) {
    for (const auto& corp : *response.list) {
      // Skipped before first is tested: for the entries null, A, B the current corp becomes A.
      if (!corp) continue;
      auto info = std::make_shared<CorpUIInfo>();
      info->corpId = Utf8ToWidePtr(corp->corpId);
      info->corpName = Utf8ToWidePtr(corp->corpName);
      info->createTime = Utf8ToWidePtr(corp->createTime);
      info->modifyTime = Utf8ToWidePtr(corp->modifyTime);
      info->wqId = Utf8ToWidePtr(corp->wqId);
      info->managerName = Utf8ToWidePtr(corp->managerName);
      info->maxFileSize = corp->maxFileSize;
      info->userRole = static_cast<UserRole>(corp->userRole);
      info->isCreator = corp->isCreator;
      info->corpFolderId = Utf8ToWidePtr(corp->corpFolderId);
      info->shareFolderId = Utf8ToWidePtr(corp->shareFolderId);
      info->corpUserId = Utf8ToWidePtr(corp->corpUserId);
      SetCorpMaxFileSize(*info->corpId, info->maxFileSize);
      if (first) {
        // The answer's first corp becomes the current one.
        SetCurCorpId(*info->corpId);
        // The user's id differs per corp, so it has to change together with the current corp id.
        CorpInfoManager::Get().SetCorpUserId(corp->corpUserId);
        first = false;
      }
      list->push_back(std::move(info));
    }
  }
  result.list = list;
  setCurUserCorpListInfo(list);
}

void CCorpManager::setCurUserCorpListInfo(const std::shared_ptr<CorpUIList>& list) {
  // An answer without corps thus gives listeners an empty list while the getters keep using the
  // former one.
  if (!list || list->empty()) return;
  std::lock_guard<std::mutex> lock(m_lock);
  m_corpList = list;
  m_records.Clear();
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

// Returns null when no list is stored or no entry matches; GetCurUserRole turns that into
// UserRole_None.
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
  // Details last until the next non-empty list is stored, which clears them, so they must be set
  // again after a reload.
  if (info) m_records.Set(info->corpId, info);
}

std::shared_ptr<CorpInfoEx> CCorpManager::GetCorpInfoEx(const std::shared_ptr<std::wstring>& corpId) const {
  return m_records.Get(corpId);
}
