/*
 * Keeps the account's family list, the chosen family and the per-family details in one
 * process-wide object. A load request ends in StoreList, which turns the service's UTF-8 records
 * into wide-text ones, stores the new list and drops the old details; only then do the listeners
 * hear of it. m_lock guards the list and the chosen family, while the details go through
 * m_records.
 */
#include "account/family_manager.h"

#include "api/family.h"
#include "core/env.h"
#include "core/strutil.h"

FamilyFields::FamilyFields() = default;
FamilyFields::~FamilyFields() = default;
FamilyUIInfo::FamilyUIInfo() = default;
FamilyUIInfo::~FamilyUIInfo() = default;
FamilyInfoEx::FamilyInfoEx() = default;
FamilyInfoEx::~FamilyInfoEx() = default;
LMRESPAR_FAMILYLIST::LMRESPAR_FAMILYLIST() = default;
LMRESPAR_FAMILYLIST::~LMRESPAR_FAMILYLIST() = default;

CLumoraManager& CLumoraManager::Get() {
  // Built on the first call and shared by every caller; C++ makes this first construction
  // thread-safe.
  static CLumoraManager manager;
  return manager;
}

CLumoraManager::CLumoraManager() = default;
CLumoraManager::~CLumoraManager() = default;

void CLumoraManager::InitHttpScheduleManager() { m_records.Scheduler(); }

void CLumoraManager::LoadFamilyListInfo(void* cookie) {
  m_records.SendList<eRestAPI::CListFamily, eRestAPI::ListFamilyFuture, LMRESPAR_FAMILYLIST>(
      cookie, [this](LMRESPAR_FAMILYLIST& result, const std::shared_ptr<FM_NDRESPAR_LISTFAMILY>& response) {
        // Without an answer the stored list stays as it was and result.list stays empty, but the
        // listeners are still told, so each finished request ends in one call.
        if (response) StoreList(result, *response);
        m_listenerHelper.Notify(&CLumoraManagerListener::OnFamilyListLoaded, &result);
      });
}

void CLumoraManager::StoreList(LMRESPAR_FAMILYLIST& result, const FM_NDRESPAR_LISTFAMILY& response) {
  ClearCorpMaxFileSizeMap();
  // Created even when the answer has no list, so a good answer without families stores an empty
  // list, not an empty pointer. That is how a listener tells it from a failed request.
  auto list = std::make_shared<FamilyUIList>();
  if (response.list) {
    for (const auto& family : *response.list) {
      if (!family) continue;
      auto info = std::make_shared<FamilyUIInfo>();
      info->familyId = Utf8ToWidePtr(family->familyId);
      info->remarkName = Utf8ToWidePtr(family->remarkName);
      info->createTime = Utf8ToWidePtr(family->createTime);
      info->userRole = family->userRole;
      info->count = family->count;
      info->type = family->type;
      info->expireTime = Utf8ToWidePtr(family->expireTime);
      info->useFlag = family->useFlag;
      list->push_back(std::move(info));
    }
  }
  result.list = list;
  setCurFamilyListInfo(list);
}

void CLumoraManager::setCurFamilyListInfo(const std::shared_ptr<FamilyUIList>& list) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_familyList = list;
  m_records.Clear();
}

std::shared_ptr<FamilyUIList> CLumoraManager::getCurFamilyListInfo() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_familyList;
}

void CLumoraManager::setCurFamilyUIInfo(const std::shared_ptr<FamilyUIInfo>& info) {
  if (!info) return;
  // Held across both steps, so two callers at once cannot leave the family of one next to the
  // published id of the other.
  std::lock_guard<std::mutex> lock(m_lock);
  m_curFamily = info;
  if (info->familyId) SetCurFamilyId(*info->familyId);
}

std::shared_ptr<FamilyUIInfo> CLumoraManager::getCurFamilyUIInfo() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_curFamily;
}

std::shared_ptr<std::wstring> CLumoraManager::getCurFamilyId() const {
  return std::make_shared<std::wstring>(GetCurFamilyId());
}

void CLumoraManager::SetFamilyInfoEx(const std::shared_ptr<FamilyInfoEx>& info) {
  if (info) m_records.Set(info->familyId, info);
}

std::shared_ptr<FamilyInfoEx> CLumoraManager::GetFamilyInfoEx(const std::shared_ptr<std::wstring>& familyId) const {
  return m_records.Get(familyId);
}

std::shared_ptr<FamilyInfoEx> CLumoraManager::GetCurFamilyInfo() const { return nullptr; }

UserRole CLumoraManager::GetCurUserRole() const { return UserRole_None; }
