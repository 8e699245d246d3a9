#pragma once
// The small-file upload address of each family, fetched once and kept for
// the life of the process or until cleared.

#include <map>
#include <mutex>
#include <string>

#include "core/export.h"

class LUMORA_API CUploadSmallFileUrlMan {
 public:
  // The address for the current family, fetched synchronously in the calling
  // thread when it is not known yet; empty when none could be had (a failure
  // is not remembered). The pointer stays valid until the next call of either
  // method.
  static const std::string* GetUploadSmallUrl();
  static void ClearUploadSamllUrl();

 private:
  static CUploadSmallFileUrlMan& Get();

  // Guards the map and the current address: the transfer workers and the
  // user-interface thread may call at the same time.
  std::recursive_mutex mutex_;
  std::string current_;
  std::map<std::string, std::string> byFamily_;
};
