#pragma once
// A process-wide table through which a notification of a given code from a
// control of a given name, in a window of a given class, goes to a plain
// function instead of the window's notifiers. Synchronous notifications only;
// the paint manager consults it before its notifiers. Strings are kept by
// pointer and must outlive the table.
#include <vector>

#include "platform/kit/ui_base.h"

namespace DuiLib {

using NotifyMapHandler = void (*)(TNotifyUI& msg);

struct TNotifyMapEntry {
  LPCTSTR wndClassName;
  int code;
  LPCTSTR controlName;
  NotifyMapHandler handler;
};

class UILIB_API CNotifyMapManager {
 public:
  ~CNotifyMapManager();
  // Appends an entry (nothing when it cannot be allocated).
  static void AddNotifyMap(LPCTSTR wndClassName, int code, LPCTSTR controlName, NotifyMapHandler handler);
  // The first entry, in insertion order, with this code and exactly this
  // control name, and this window class when one is given; null otherwise.
  static NotifyMapHandler FindFunc(int code, LPCTSTR controlName, LPCTSTR wndClassName);
  static std::vector<TNotifyMapEntry*>& GetNotifyMap();
  static void RemoveNotifyMap();
};

// The same as CNotifyMapManager::AddNotifyMap.
UILIB_API void SetMap(LPCTSTR wndClassName, int code, LPCTSTR controlName, NotifyMapHandler handler);

}  // namespace DuiLib
