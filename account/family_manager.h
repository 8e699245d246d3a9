#pragma once
// The family spaces (family clouds) of the signed-in account: the list that
// the family-list request loads, the family the user chose (published as the
// process-wide current family id) and one detail record per family.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/space_records.h"
#include "account/user_role.h"
#include "core/export.h"
#include "core/listener.h"
#include "net/http_scheduler.h"
#include "net/request_future.h"
#include "net/request_records.h"

// The fields every family record has, texts as the service sends them.
struct LUMORA_API FamilyFields {
  FamilyFields();
  virtual ~FamilyFields();

  std::shared_ptr<std::wstring> familyId;
  std::shared_ptr<std::wstring> remarkName;
  std::shared_ptr<std::wstring> createTime;
  int64_t userRole = 0;
  int64_t count = 0;
  int64_t type = 0;
  std::shared_ptr<std::wstring> expireTime;
};

// One family of the account, as the user interface sees it.
struct LUMORA_API FamilyUIInfo : FamilyFields {
  FamilyUIInfo();
  ~FamilyUIInfo() override;

  int64_t useFlag = 0;  // 1 when the service omits it
};

// The details of one family.
struct LUMORA_API FamilyInfoEx : FamilyFields {
  FamilyInfoEx();
  ~FamilyInfoEx() override;
};

using FamilyUIList = std::vector<std::shared_ptr<FamilyUIInfo>>;
struct FM_NDRESPAR_LISTFAMILY;

// The result of one family-list request; valid during the listener call.
struct LUMORA_API LMRESPAR_FAMILYLIST : SignalResultBase {
  LMRESPAR_FAMILYLIST();
  ~LMRESPAR_FAMILYLIST() override;

  std::shared_ptr<FamilyUIList> list;  // empty when the request failed
};

class LUMORA_API CLumoraManagerListener {
 public:
  virtual ~CLumoraManagerListener() = default;
  // Once per finished family-list request, on the request's worker thread.
  virtual void OnFamilyListLoaded(LMRESPAR_FAMILYLIST* result) = 0;
};

class LUMORA_API CLumoraManager : public CListener<CLumoraManagerListener> {
 public:
  static CLumoraManager& Get();

  // Sends the family-list request with the current session; nothing for a
  // null cookie or without a session. The cookie comes back in the result.
  void LoadFamilyListInfo(void* cookie);

  // Stores the list (also empty ones) and forgets every family's details.
  void setCurFamilyListInfo(const std::shared_ptr<FamilyUIList>& list);
  std::shared_ptr<FamilyUIList> getCurFamilyListInfo() const;
  // Makes the family current and publishes its id (an empty id pointer
  // keeps the old id); an empty pointer changes nothing.
  void setCurFamilyUIInfo(const std::shared_ptr<FamilyUIInfo>& info);
  std::shared_ptr<FamilyUIInfo> getCurFamilyUIInfo() const;
  // A copy of the process-wide current family id; never an empty pointer.
  std::shared_ptr<std::wstring> getCurFamilyId() const;

  // Stores the details under their family id; an empty pointer changes nothing.
  void SetFamilyInfoEx(const std::shared_ptr<FamilyInfoEx>& info);
  // The stored details; empty for an empty or unknown id.
  std::shared_ptr<FamilyInfoEx> GetFamilyInfoEx(const std::shared_ptr<std::wstring>& familyId) const;
  // Not used in this system: an empty pointer and no role.
  std::shared_ptr<FamilyInfoEx> GetCurFamilyInfo() const;
  UserRole GetCurUserRole() const;

  CLumoraManager(const CLumoraManager&) = delete;
  CLumoraManager& operator=(const CLumoraManager&) = delete;

 protected:
  // Follows lane 0 of the scheduler registry.
  void InitHttpScheduleManager();

 private:
  CLumoraManager();
  ~CLumoraManager() override;

  // A good answer: the list replaces the stored one.
  void StoreList(LMRESPAR_FAMILYLIST& result, const FM_NDRESPAR_LISTFAMILY& response);

  mutable std::mutex m_lock;
  std::shared_ptr<FamilyUIList> m_familyList;
  std::shared_ptr<FamilyUIInfo> m_curFamily;
  SpaceRecords<FamilyInfoEx> m_records;
};
