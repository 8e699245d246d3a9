/*
 * Looks up the current family's upload address in a map and asks the service only when it is
 * missing, with one shared instance and one lock behind both static methods.
 */
#include "api/small_file_cache.h"

#include <memory>

#include "api/family_upload.h"
#include "core/env.h"
#include "core/strutil.h"
#include "net/http_scheduler.h"

CUploadSmallFileUrlMan& CUploadSmallFileUrlMan::Get() {
  static CUploadSmallFileUrlMan instance;
  return instance;
}

const std::string* CUploadSmallFileUrlMan::GetUploadSmallUrl() {
  CUploadSmallFileUrlMan& self = Get();
  // Held during the fetch too, so a second caller waits for the answer instead of sending its own
  // request.
  std::lock_guard<std::recursive_mutex> lock(self.mutex_);
  std::string key = WideToUtf8(GetCurFamilyId());
  auto found = self.byFamily_.find(key);
  if (found != self.byFamily_.end()) {
    self.current_ = found->second;
    return &self.current_;
  }
  // Cleared before the fetch, so a failure returns an empty string and not the address of the
  // family asked for before.
  self.current_.clear();
  auto request = std::make_shared<eRestAPI::CFMGetUploadSmallFileUrl>(key);
  request->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
  auto future = request->Execute();
  if (!future->GetError()) {
    auto result = future->GetResult();
    // An empty address is not kept, so the next call asks again.
    if (result && result->errorValue == 0 && !result->fileUploadUrl.empty()) {
      self.current_ = result->fileUploadUrl;
      self.byFamily_[key] = result->fileUploadUrl;
    }
  }
  return &self.current_;
}

void CUploadSmallFileUrlMan::ClearUploadSamllUrl() {
  CUploadSmallFileUrlMan& self = Get();
  std::lock_guard<std::recursive_mutex> lock(self.mutex_);
  self.current_.clear();
  self.byFamily_.clear();
}
