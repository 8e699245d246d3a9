#include "account/family_manager.h"

#include "api/family.h"
#include "core/env.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/session.h"
#include "net/session_manager.h"
#include "net/signal_observer.h"

namespace {

std::shared_ptr<std::wstring> WideOf(const std::string& utf8) {
  return std::make_shared<std::wstring>(Utf8ToWide(utf8));
}

}  // namespace

FamilyUIInfo::FamilyUIInfo() = default;
FamilyUIInfo::~FamilyUIInfo() = default;
FamilyInfoEx::FamilyInfoEx() = default;
FamilyInfoEx::~FamilyInfoEx() = default;
LMRESPAR_FAMILYLIST::LMRESPAR_FAMILYLIST() = default;
LMRESPAR_FAMILYLIST::~LMRESPAR_FAMILYLIST() = default;

CLumoraManager& CLumoraManager::Get() {
  static CLumoraManager manager;
  return manager;
}

CLumoraManager::CLumoraManager() = default;
CLumoraManager::~CLumoraManager() = default;

void CLumoraManager::InitHttpScheduleManager() {
  // A lane stopped and started again is a new scheduler: follow it.
  HttpScheduleManagerPtr lane = HttpScheduleManagerRegistry::Get().GetDefaultManager();
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_scheduler || lane) m_scheduler = lane;
}

void CLumoraManager::LoadFamilyListInfo(void* cookie) {
  if (!cookie) return;
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  if (!session) return;
  InitHttpScheduleManager();
  HttpScheduleManagerPtr scheduler;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    scheduler = m_scheduler;
  }
  auto result = std::make_unique<LMRESPAR_FAMILYLIST>();
  result->cookie = cookie;
  auto request = std::make_shared<eRestAPI::CListFamily>();
  request->SetSession(session);
  request->SetHttpScheduleManager(scheduler);
  auto future = request->Execute();
  SignalObserver::Attach(future, std::move(result),
                         [this](const std::shared_ptr<eRestAPI::FutureObject>& f,
                                std::unique_ptr<SignalResultBase> record) { OnListFinished(f, std::move(record)); });
}

void CLumoraManager::OnListFinished(const std::shared_ptr<eRestAPI::FutureObject>& future,
                                    std::unique_ptr<SignalResultBase> record) {
  auto* result = static_cast<LMRESPAR_FAMILYLIST*>(record.get());
  if (!result) return;
  auto typed = std::static_pointer_cast<eRestAPI::ListFamilyFuture>(future);
  std::shared_ptr<FM_NDRESPAR_LISTFAMILY> response = typed->GetResult();
  if (!response) {
    // No usable answer: a failure, whatever the transport said.
    result->error = ErrorWithoutRecord(future);
  } else if (response->errorValue != 0) {
    result->error = MakeServerErrorCode(response->errorValue);
  } else {
    ClearCorpMaxFileSizeMap();
    auto list = std::make_shared<FamilyUIList>();
    if (response->list) {
      for (const auto& family : *response->list) {
        if (!family) continue;
        auto info = std::make_shared<FamilyUIInfo>();
        info->familyId = WideOf(family->familyId);
        info->remarkName = WideOf(family->remarkName);
        info->createTime = WideOf(family->createTime);
        info->userRole = family->userRole;
        info->count = family->count;
        info->type = family->type;
        info->expireTime = WideOf(family->expireTime);
        info->useFlag = family->useFlag;
        list->push_back(std::move(info));
      }
    }
    result->list = list;
    setCurFamilyListInfo(list);
  }
  m_listenerHelper.Notify(&CLumoraManagerListener::OnFamilyListLoaded, result);
}

void CLumoraManager::setCurFamilyListInfo(const std::shared_ptr<FamilyUIList>& list) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_familyList = list;
  m_familyDetails.clear();
}

std::shared_ptr<FamilyUIList> CLumoraManager::getCurFamilyListInfo() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_familyList;
}

void CLumoraManager::setCurFamilyUIInfo(const std::shared_ptr<FamilyUIInfo>& info) {
  if (!info) return;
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
  if (!info) return;
  std::lock_guard<std::mutex> lock(m_lock);
  m_familyDetails[info->familyId ? *info->familyId : std::wstring()] = info;
}

std::shared_ptr<FamilyInfoEx> CLumoraManager::GetFamilyInfoEx(const std::shared_ptr<std::wstring>& familyId) const {
  if (!familyId || familyId->empty()) return nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_familyDetails.find(*familyId);
  return it == m_familyDetails.end() ? nullptr : it->second;
}

std::shared_ptr<FamilyInfoEx> CLumoraManager::GetCurFamilyInfo() const { return nullptr; }

UserRole CLumoraManager::GetCurUserRole() const { return UserRole_None; }
