#pragma once
// The enterprise spaces (corps) the signed-in account has joined: the list
// the corp-list request loads, the current corp (the process-wide current
// corp id) and the user's role, root folder and upload limit in it.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "account/space_records.h"
#include "account/user_role.h"
#include "core/export.h"
#include "core/listener.h"
#include "net/http_scheduler.h"
#include "net/request_future.h"
#include "net/request_records.h"

// One corp of the account.
struct LUMORA_API CorpUIInfo {
  CorpUIInfo();
  virtual ~CorpUIInfo();

  std::shared_ptr<std::wstring> corpId;
  std::shared_ptr<std::wstring> corpName;
  std::shared_ptr<std::wstring> createTime;
  std::shared_ptr<std::wstring> modifyTime;
  std::shared_ptr<std::wstring> wqId;
  std::shared_ptr<std::wstring> managerName;
  int64_t maxFileSize = 0;  // largest file that may be uploaded, in bytes
  UserRole userRole = UserRole_None;
  bool isCreator = false;
  std::shared_ptr<std::wstring> corpFolderId;  // the corp's root folder
  std::shared_ptr<std::wstring> shareFolderId;
  std::shared_ptr<std::wstring> corpUserId;  // the user's id inside the corp
};

// The details of one corp, kept by corp id.
struct LUMORA_API CorpInfoEx {
  CorpInfoEx();
  virtual ~CorpInfoEx();

  std::shared_ptr<std::wstring> corpId;
  uint8_t isExpire = 0;  // set when a folder model reports the package expired
  uint8_t isPro = 0;     // a premium package; a trial otherwise
};

using CorpUIList = std::list<std::shared_ptr<CorpUIInfo>>;
struct OV_NDRESPAR_LISTCORP;

// The result of one corp-list request; valid during the listener call.
struct LUMORA_API CMRESPAR_CORPLIST : SignalResultBase {
  CMRESPAR_CORPLIST();
  ~CMRESPAR_CORPLIST() override;

  std::shared_ptr<CorpUIList> list;  // empty when the request failed
};

class LUMORA_API CCorpManagerListener {
 public:
  virtual ~CCorpManagerListener() = default;
  virtual void OnCorpListLoaded(CMRESPAR_CORPLIST* result) = 0;
};

class LUMORA_API CCorpManager : public CListener<CCorpManagerListener> {
 public:
  static CCorpManager& Get();

  // Sends the corp-list request with the current session; nothing for a
  // null cookie or without a session.
  void LoadCorpListInfo(void* cookie);

  std::shared_ptr<CorpUIList> GetCorpListInfo() const;
  // Makes the corp current; an empty pointer changes nothing.
  void setCurCoprId(const std::shared_ptr<std::wstring>& corpId);
  // A copy of the process-wide current corp id; never an empty pointer.
  std::shared_ptr<std::wstring> getCurCoprId() const;
  // Of the current corp (the first entry with its id); empty or 0 without one.
  std::shared_ptr<std::wstring> getCurCorpRootFolderId() const;
  UserRole GetCurUserRole() const;
  std::shared_ptr<CorpUIInfo> GetCurCorpInfo() const;

  void SetCorpInfoEx(const std::shared_ptr<CorpInfoEx>& info);
  std::shared_ptr<CorpInfoEx> GetCorpInfoEx(const std::shared_ptr<std::wstring>& corpId) const;

  CCorpManager(const CCorpManager&) = delete;
  CCorpManager& operator=(const CCorpManager&) = delete;

 protected:
  // Stores the list and forgets the details, but only for a list with at
  // least one corp.
  void setCurUserCorpListInfo(const std::shared_ptr<CorpUIList>& list);
  void InitHttpScheduleManager();

 private:
  CCorpManager();
  ~CCorpManager() override;

  // A good answer: the list, the current corp and the upload limits.
  void StoreList(CMRESPAR_CORPLIST& result, const OV_NDRESPAR_LISTCORP& response);
  std::shared_ptr<CorpUIInfo> FindCurrent() const;

  mutable std::mutex m_lock;
  std::shared_ptr<CorpUIList> m_corpList;
  SpaceRecords<CorpInfoEx> m_records;
};
