#pragma once
// The sort order of the folder lists: its record, which the folder models
// share, and the order remembered per account in sorttypeinfo.xml in the
// data folder.

#include <cstdint>
#include <mutex>
#include <string>

#include "core/export.h"

enum SortType : int32_t {
  SortType_Name = 1,
  SortType_Size = 2,
  SortType_Time = 3,
  SortType_Type = 4,
};

enum SortOrder : int32_t {
  SortOrder_Ascending = 0,
  SortOrder_Descending = 1,
};

struct LUMORA_API SortTypeInfo {
  SortTypeInfo();
  SortTypeInfo(SortType type, SortOrder order) : sortType(type), sortOrder(order) {}
  SortTypeInfo(const SortTypeInfo&) = default;
  SortTypeInfo& operator=(const SortTypeInfo&) = default;
  virtual ~SortTypeInfo();

  SortType sortType = SortType_Name;
  SortOrder sortOrder = SortOrder_Descending;
};

class LUMORA_API CSortTypeSettingManager {
 public:
  // The process-wide manager: loads the current account's entry on first use
  // and saves it again at process exit.
  static CSortTypeSettingManager& Get();

  // A manager of its own (tests); loads like Get().
  CSortTypeSettingManager();
  virtual ~CSortTypeSettingManager();
  CSortTypeSettingManager(const CSortTypeSettingManager&) = delete;
  CSortTypeSettingManager& operator=(const CSortTypeSettingManager&) = delete;

  // A copy taken under the lock, so readers never see a half-changed record.
  SortTypeInfo GetSortTypeInfo() const;

  // Takes a type of 1 to 4 and an order of 0 or 1 that differ from the
  // current ones and saves when something changed; other values are ignored.
  void SetSortTypeInfo(SortType type, SortOrder order);

  // Reads the current account's entry; without one: by name, ascending.
  void LoadSrotTypeInfo();
  // Writes the current account's entry; other accounts' entries are kept.
  void SaveSrotTypeInfo();

  // The account key: the current user name as wide text, cut before the
  // operator's mail-domain marker when it follows the first character.
  static std::wstring GetAccountKey();

 private:
  mutable std::recursive_mutex m_lock;
  SortTypeInfo m_info;
};
