/*
 * Keeps handler entries in one process-wide vector and answers lookups with a scan from the front.
 * Adding an entry also installs Lookup in the paint managers, which forwards their queries to
 * FindFunc. Clearing the table leaves that hook installed, so later queries simply come back null.
 * Adding, finding and clearing hold the same recursive mutex.
 */
#include "kitext/notify_map.h"

#include <cwchar>
#include <mutex>
#include <new>

#include "platform/kit/ui_manager.h"

namespace DuiLib {

namespace {

std::recursive_mutex g_mapMutex;

// The vector is built on the first call, so it does not depend on the order in which globals are
// set up.
std::vector<TNotifyMapEntry*>& Table() {
  static std::vector<TNotifyMapEntry*> g_TNotifyMap;
  return g_TNotifyMap;
}

// Two nulls match, but null does not match a string, not even an empty one.
bool SameText(LPCTSTR a, LPCTSTR b) {
  if (!a || !b) return a == b;
  return std::wcscmp(a, b) == 0;
}

CPaintManagerUI::NotifyHandler Lookup(int code, LPCTSTR controlName, LPCTSTR wndClassName) {
  return CNotifyMapManager::FindFunc(code, controlName, wndClassName);
}

}  // namespace

CNotifyMapManager::~CNotifyMapManager() { RemoveNotifyMap(); }

void CNotifyMapManager::AddNotifyMap(LPCTSTR wndClassName, int code, LPCTSTR controlName,
                                     NotifyMapHandler handler) {
  auto* entry = new (std::nothrow) TNotifyMapEntry{wndClassName, code, controlName, handler};
  if (!entry) return;
  std::lock_guard<std::recursive_mutex> lock(g_mapMutex);
  Table().push_back(entry);
  // The paint managers ask the table only once it has entries.
  CPaintManagerUI::SetNotifyLookup(Lookup);
}

NotifyMapHandler CNotifyMapManager::FindFunc(int code, LPCTSTR controlName, LPCTSTR wndClassName) {
  std::lock_guard<std::recursive_mutex> lock(g_mapMutex);
  for (const TNotifyMapEntry* e : Table()) {
    if (e->code != code || !SameText(e->controlName, controlName)) continue;
    // A query without a class skips this test. The reverse is no wildcard: an entry stored with a
    // null class is found only by a query without one.
    if (wndClassName && !SameText(e->wndClassName, wndClassName)) continue;
    return e->handler;
  }
  return nullptr;
}

std::vector<TNotifyMapEntry*>& CNotifyMapManager::GetNotifyMap() { return Table(); }

void CNotifyMapManager::RemoveNotifyMap() {
  std::lock_guard<std::recursive_mutex> lock(g_mapMutex);
  for (TNotifyMapEntry* e : Table()) delete e;
  Table().clear();
}

void SetMap(LPCTSTR wndClassName, int code, LPCTSTR controlName, NotifyMapHandler handler) {
  CNotifyMapManager::AddNotifyMap(wndClassName, code, controlName, handler);
}

}  // namespace DuiLib
