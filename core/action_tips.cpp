/*
 * Decides which single tip is current and announces it to the listeners. Reports change the
 * running, recent and failed records under m_lock, note in local flags what has to be told, and
 * notify only after the lock is released. Counted activities use StartAction and FinishedAction,
 * while one-shot tips use the pair ending in underscores and leave the running records alone.
 * Announcements made off the main thread are posted to it and read the tip when they run.
 */
#include "core/action_tips.h"

namespace {

void MoveToFront(std::list<TipsType>& list, TipsType type) {
  // Removing first keeps a type in the list at most once, however often it is reported.
  list.remove(type);
  list.push_front(type);
}

}  // namespace

TipsTypeInfo::TipsTypeInfo() = default;
TipsTypeInfo::~TipsTypeInfo() = default;

std::shared_ptr<CActionToolTipsManager>& CActionToolTipsManager::Get() {
  // The shared pointer lives on the heap and is not deleted here, so static destruction at exit
  // does not take the manager away from late callers.
  static auto* manager = new std::shared_ptr<CActionToolTipsManager>(std::make_shared<CActionToolTipsManager>());
  return *manager;
}

namespace {
// Built at load, not on first use: building it registers a main-thread call
// target, which takes the call registry's lock, and first uses come from
// listener calls that hold their list's lock (sign-out), the reverse of the
// order in which a main-thread call takes the two.
[[maybe_unused]] const bool g_builtAtLoad = static_cast<bool>(CActionToolTipsManager::Get());
}  // namespace

CActionToolTipsManager::CActionToolTipsManager() = default;
CActionToolTipsManager::~CActionToolTipsManager() = default;

void CActionToolTipsManager::ChooseNextLocked() {
  // Running activities come before owed failures. A failure leaves m_failed as it becomes the tip,
  // so it is shown once; if others remain, m_errorsPending makes the next StartAction hide the
  // error tips first.
  if (!m_recent.empty()) {
    m_current = m_recent.front();
    m_currentIsError = false;
  } else if (m_failed.empty()) {
    m_current = TipsType_None;
    m_currentIsError = false;
  } else {
    m_current = m_failed.front();
    m_currentIsError = true;
    m_failed.pop_front();
    if (!m_failed.empty()) m_errorsPending = true;
  }
}

void CActionToolTipsManager::StartAction(TipsType type) {
  bool hideErrors = false;
  bool show = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hasMore = false;
    m_count = 0;
    hideErrors = m_errorsPending;
    m_errorsPending = false;
    if (IsCounted(type)) {
      MoveToFront(m_recent, type);
      // Loading is either on or off: two starts and one finish end it, whereas two deletes need
      // two finishes.
      m_running[type] = type == TipsType_LoadingList ? 1 : m_running[type] + 1;
      // A further start of the activity already on show is not announced again.
      if (m_current != type) {
        m_current = type;
        m_currentIsError = false;
        show = true;
      }
    }
  }
  // Both calls must stay outside the lock: showing the tip goes through GetCurrentTip, which takes
  // m_lock again, and that mutex is not recursive.
  if (hideErrors) StopShowErrorTips();
  if (show) ShowActionToolTips();
}

void CActionToolTipsManager::FinishedAction(TipsType type, bool failed, bool show) {
  bool tell = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hasMore = false;
    m_count = 0;
    auto it = m_running.find(type);
    // A finish without a recorded start, or one that arrives after ClearData, ends here, so its
    // failure is not recorded either.
    if (!IsCounted(type) || it == m_running.end()) return;
    it->second = type == TipsType_LoadingList ? 0 : it->second - 1;
    // The failure is kept even while others of its type still run. Two failed deletes leave one
    // entry.
    if (failed) MoveToFront(m_failed, type);
    if (it->second < 1) {
      m_running.erase(it);
      m_recent.remove(type);
      if (m_current == type) {
        ChooseNextLocked();
        // With show false the tip still changes, but the listeners do not hear of it until
        // something else is announced.
        tell = show;
      }
    }
  }
  if (tell) ShowActionToolTips();
}

void CActionToolTipsManager::StartAction__(TipsType type, bool hasMore, int count) {
  bool show = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hasMore = false;
    m_count = 0;
    switch (type) {
      case TipsType_GroupLimit:
      case TipsType_GroupCreated:
      case TipsType_ListFailed:
      case TipsType_CopiedToGroup:
      case TipsType_NewFiles:
        m_current = type;
        m_currentIsError = false;
        show = true;
        break;
      case TipsType_ListLoaded:
        m_hasMore = hasMore;
        m_count = count;
        m_current = type;
        m_currentIsError = false;
        show = true;
        break;
      case TipsType_UploadFolderFailed:
        // Only counted here; the tip and the listeners are left as they are.
        ++m_uploadFolderFailures;
        break;
      default:
        break;
    }
  }
  if (show) ShowActionToolTips();
}

void CActionToolTipsManager::FinishedAction__(TipsType type) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hasMore = false;
    m_count = 0;
    if (m_current == TipsType_ListLoaded) {
      m_current = m_running.empty() && m_uploadFolderFailures > 0 ? TipsType_UploadFolderFailed : TipsType_None;
      m_currentIsError = false;
    } else if (m_current == TipsType_GroupLimit || m_current == TipsType_GroupCreated ||
               m_current == TipsType_NewFiles) {
      m_current = TipsType_None;
      m_currentIsError = false;
    }
    if (m_current != TipsType_None)
      m_current = type;
    else
      ChooseNextLocked();
  }
  ShowActionToolTips();
}

void CActionToolTipsManager::ShowNextErrorTips() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // While an activity runs this picks that activity and the failures keep waiting. With nothing
    // running or owed, the tip becomes none and is announced as such.
    ChooseNextLocked();
  }
  ShowActionToolTips();
}

void CActionToolTipsManager::ClearData() {
  // m_current stays and no listener is told, so the tip on show outlives the activities behind it.
  std::lock_guard<std::mutex> lock(m_lock);
  m_running.clear();
  m_recent.clear();
  m_failed.clear();
}

TipsTypeInfo CActionToolTipsManager::GetCurrentTip() const {
  std::lock_guard<std::mutex> lock(m_lock);
  TipsTypeInfo info;
  info.type = m_current;
  info.hasMore = m_hasMore;
  info.count = m_count;
  info.isError = m_currentIsError;
  return info;
}

void CActionToolTipsManager::ShowActionToolTips() {
  // Off the main thread the call is posted and this one returns. The tip is read below, in the
  // posted run, so it may be newer than the report that caused it.
  if (!OnMainThreadOrPost(&CActionToolTipsManager::ShowActionToolTips)) return;
  auto info = std::make_shared<TipsTypeInfo>(GetCurrentTip());
  m_listenerHelper.Notify(&IActionToolTipsListener::ShowActionTips, info);
}

void CActionToolTipsManager::StopShowErrorTips() {
  if (!OnMainThreadOrPost(&CActionToolTipsManager::StopShowErrorTips)) return;
  m_listenerHelper.Notify(&IActionToolTipsListener::StopErrorTips);
}
