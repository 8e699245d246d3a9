/*
 * Keeps at most one current session per manager, mirrors it into two shared-memory blocks and
 * drives its keep-alive through a reactor task. Init opens the blocks and may adopt what they
 * hold; it has to run before SetSession for the session to be published and for the task to
 * receive the scheduler. The task then cycles through events: a delay, a send, the finish signal
 * of the future, the next delay. Manager state is guarded by mutex_, task state by m_taskLock.
 */
#include "net/session_manager.h"

#include <atomic>
#include <utility>

#include "core/delay_timer.h"
#include "core/sharemem.h"
#include "core/task_runner.h"

namespace eRestAPI {

const wchar_t* const kSessionKeyBlockName = L"lumorasharemem_sessionkey";
const wchar_t* const kSessionSecretBlockName = L"lumorasharemem_sessionsecret";

namespace {
// Atomic because SendKeepAlive loads it while the task runs, possibly on another thread than the
// one that sets it.
std::atomic<KeepAliveSender> g_keepAliveSender{nullptr};
}  // namespace

void SetKeepAliveSender(KeepAliveSender sender) { g_keepAliveSender.store(sender); }

KeepAliveTimer KeepAliveTimer::Default() {
  KeepAliveTimer timer;
  timer.schedule = [](const std::shared_ptr<CReactorTask>& task, uint32_t delayMs,
                      uint32_t maskLow, uint32_t maskHigh) {
    CDelayTaskTimer::Get().Schedule(task, delayMs, maskLow, maskHigh);
  };
  timer.cancel = [](const std::shared_ptr<CReactorTask>& task) {
    CDelayTaskTimer::Get().Cancel(task);
  };
  return timer;
}

// --- TaskBasedFutureObserver ---

TaskBasedFutureObserver::TaskBasedFutureObserver(const std::shared_ptr<CReactorTask>& task,
                                                 uint32_t maskLow, uint32_t maskHigh)
    : task_(task), maskLow_(maskLow), maskHigh_(maskHigh) {}

TaskBasedFutureObserver::~TaskBasedFutureObserver() = default;

void TaskBasedFutureObserver::OnFinishSignal(const std::shared_ptr<FutureObject>& future) {
  {
    // The future is stored before the event is posted, so the task finds it in GetFuture when it
    // handles the event.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    future_ = future;
  }
  // The task owns this observer through pending_, so the way back is a weak pointer; a strong one
  // would form a cycle. If the task is already gone, the signal is dropped.
  if (std::shared_ptr<CReactorTask> task = task_.lock()) {
    task->PostEvent(maskLow_, maskHigh_);
  }
}

std::shared_ptr<FutureObject> TaskBasedFutureObserver::GetFuture() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return future_;
}

// --- OVSessionMaintainTask ---

OVSessionMaintainTask::OVSessionMaintainTask(HttpScheduleManagerPtr scheduler,
                                             KeepAliveTimer timer)
    : scheduler_(std::move(scheduler)), timer_(std::move(timer)) {}

OVSessionMaintainTask::~OVSessionMaintainTask() = default;

std::shared_ptr<OVSessionMaintainTask> OVSessionMaintainTask::New(
    const std::shared_ptr<CTaskRunnerPool>& pool, const HttpScheduleManagerPtr& scheduler,
    KeepAliveTimer timer) {
  // The constructor is protected, which rules out make_shared here. The task must be owned by a
  // shared_ptr, since Run calls shared_from_this.
  std::shared_ptr<OVSessionMaintainTask> task(
      new OVSessionMaintainTask(scheduler, std::move(timer)));
  task->SetRunnerPool(pool);
  return task;
}

std::shared_ptr<OVSessionMaintainTask> OVSessionMaintainTask::Self() {
  return std::static_pointer_cast<OVSessionMaintainTask>(shared_from_this());
}

// Session and info are stored before the event is posted, so Run sees them. A null info leaves
// info_ at its defaults, and the empty login name then marks the session as adopted.
void OVSessionMaintainTask::Start(const std::shared_ptr<Session>& session,
                                  const USER_SESSION_INFO* info) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    session_ = session;
    if (info) {
      info_ = *info;
    }
  }
  PostEvent(kEventStart, 0);
}

void OVSessionMaintainTask::Stop() {
  if (PostEvent(kEventStop, 0)) {
    // No runner takes the event any more (pools stopped): stop right here.
    CReactorTask::Stop();
  }
}

std::shared_ptr<Session> OVSessionMaintainTask::GetSession() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return session_;
}

uint32_t OVSessionMaintainTask::GetSentCount() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  return sentCount_;
}

// One call can carry several event bits, so each is tested separately. Stop comes first: start,
// send or finish bits arriving with it cause no further request or delay.
std::error_code OVSessionMaintainTask::Run(uint64_t events) {
  const uint32_t low = LowEvents(events);
  if (low & kEventStop) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      session_.reset();
      pending_.reset();
    }
    // Pending timer items would keep the task alive until they fire.
    if (timer_.cancel) {
      timer_.cancel(shared_from_this());
    }
    return CReactorTask::Run(events);
  }
  bool send = (low & kEventSend) != 0;
  if (low & kEventStart) {
    bool first = false;
    bool adopted = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      // Only the first start event chooses between delay and immediate send; a repeated one must
      // not set up a second chain of keep-alives.
      if (!started_) {
        started_ = true;
        first = true;
        adopted = info_.loginName.empty();
      }
    }
    if (first) {
      if (!adopted) {
        if (timer_.schedule) {
          timer_.schedule(shared_from_this(), kFirstDelayMs, kEventSend, 0);
        }
        return std::error_code();
      }
      send = true;
    }
  }
  if (send) {
    SendKeepAlive();
  }
  if (low & kEventFinished) {
    int32_t span;
    {
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      if (pending_) {
        pending_->GetFuture();  // the outcome of a keep-alive is not examined
        pending_.reset();
      }
      // With getUserInfoSpan at 60 the next send is due after 60 * 1000 = 60000 ms; zero or a
      // negative value falls back to 600 s, which gives 600000 ms.
      span = info_.getUserInfoSpan > 0 ? info_.getUserInfoSpan : kDefaultSpanSeconds;
    }
    if (timer_.schedule) {
      timer_.schedule(shared_from_this(), static_cast<uint32_t>(span) * 1000u, kEventSend, 0);
    }
  }
  return std::error_code();
}

void OVSessionMaintainTask::SendKeepAlive() {
  // Loaded once, so the null check and the call below use the same pointer even if the sender is
  // changed in between.
  KeepAliveSender send = g_keepAliveSender.load();
  if (!send) {
    // Nothing to send with: wait a span as after an answer.
    PostEvent(kEventFinished, 0);
    return;
  }
  std::shared_ptr<Session> session;
  HttpScheduleManagerPtr scheduler;
  std::shared_ptr<TaskBasedFutureObserver> observer;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    session = session_;
    scheduler = scheduler_;
    observer = std::make_shared<TaskBasedFutureObserver>(shared_from_this(), kEventFinished, 0);
    pending_ = observer;
    ++sentCount_;
  }
  // Called without m_taskLock, so other threads can still use GetSession and GetSentCount while
  // the request is being handed over.
  std::shared_ptr<FutureObject> future = send(session, scheduler);
  future->SetObserver(observer);
}

// --- SessionManager ---

std::shared_ptr<SessionManager> SessionManager::Get() {
  // Kept until the process ends: requests may still ask for it during exit.
  static auto* instance = new std::shared_ptr<SessionManager>(std::make_shared<SessionManager>());
  return *instance;
}

SessionManager::SessionManager(std::wstring keyBlockName, std::wstring secretBlockName)
    : keyBlockName_(std::move(keyBlockName)),
      secretBlockName_(std::move(secretBlockName)),
      keepAliveTimer_(KeepAliveTimer::Default()) {}

// The task can outlive the manager, because timer items hold it; without this stop it would go on
// sending.
SessionManager::~SessionManager() {
  std::shared_ptr<OVSessionMaintainTask> task;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    task = std::move(task_);
  }
  if (task) {
    task->Stop();
  }
}

void SessionManager::Init(const HttpScheduleManagerPtr& scheduler) {
  std::string key;
  std::string secret;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    scheduler_ = scheduler;
    if (!keyBlock_) {
      keyBlock_ = std::make_shared<CShareMem>();
    }
    if (!secretBlock_) {
      secretBlock_ = std::make_shared<CShareMem>();
    }
    // Each block has its own flag, so a repeated Init retries only what failed. If the key block
    // opened and the secret block did not, the next call opens just the secret block.
    if (!keyOpen_) {
      keyOpen_ = keyBlock_->Open(keyBlockName_) >= 0;
    }
    if (!secretOpen_) {
      secretOpen_ = secretBlock_->Open(secretBlockName_) >= 0;
    }
    // Half a pair is useless: unless both blocks are open, nothing is adopted or published.
    blocksOpen_ = keyOpen_ && secretOpen_;
    if (!blocksOpen_) {
      return;
    }
    // Init runs twice at start-up; a session already current stays.
    if (session_) {
      return;
    }
    if (!keyBlock_->Read(key) || !secretBlock_->Read(secret)) {
      return;
    }
  }
  // The blocks hold each text with its terminating zero.
  key = key.substr(0, key.find('\0'));
  // For SECRET-A and its zero, find gives 8 and eight characters stay. Without a zero, find gives
  // npos and the whole text is kept.
  secret = secret.substr(0, secret.find('\0'));
  if (key.empty() || secret.empty()) {
    return;
  }
  // The null info makes the task send its first keep-alive at once instead of after 30 s.
  SetSession(std::make_shared<Session>(key, secret), nullptr);
}

void SessionManager::Uninit() {
  // False leaves the texts in the blocks. They also stay open, so a later SetSession still
  // publishes.
  ClearSessionImpl(false);
  std::shared_ptr<OVSessionMaintainTask> task;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    session_.reset();
    task = std::move(task_);
  }
  if (task) {
    task->Stop();
  }
}

std::shared_ptr<Session> SessionManager::GetSession() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return session_;
}

HttpScheduleManagerPtr SessionManager::GetHttpScheduleManager() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return scheduler_;
}

void SessionManager::SetSession(const std::shared_ptr<Session>& session,
                                const USER_SESSION_INFO* info) {
  if (!session) {
    ClearSession();
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Compares pointers, not texts: setting the same object again keeps the running task and ignores
  // the new info, while another object with equal key and secret replaces it.
  if (session_ == session) {
    return;
  }
  ClearSessionImpl(false);
  session_ = session;
  std::shared_ptr<CTaskRunnerPool> pool =
      keepAlivePool_ ? keepAlivePool_ : GetTaskRunnerPoolTable().GetDefaultPool();
  // The task takes its own copies of scheduler and timer, so a later Init with another scheduler
  // does not reach a task already running.
  task_ = OVSessionMaintainTask::New(pool, scheduler_, keepAliveTimer_);
  task_->Start(session, info);
  PublishLocked(*session);
}

// The caller must hold mutex_.
void SessionManager::PublishLocked(const Session& session) {
  if (!blocksOpen_) {
    return;
  }
  std::string key = session.GetSessionKey();
  std::string secret = session.GetSessionSecret();
  // Both blocks are emptied before either is filled, so this call never leaves the old key beside
  // the new secret.
  keyBlock_->Clear();
  secretBlock_->Clear();
  // The extra byte is the terminating zero at which Init cuts the text: KEY-A takes 6 bytes.
  keyBlock_->Append(key.c_str(), key.size() + 1);
  secretBlock_->Append(secret.c_str(), secret.size() + 1);
}

std::shared_ptr<Session> SessionManager::ClearSession() { return ClearSessionImpl(true); }

std::shared_ptr<Session> SessionManager::ClearSessionImpl(bool clearBlocks) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (clearBlocks && blocksOpen_) {
    // A signed-out session must not be adopted by the next start.
    keyBlock_->Clear();
    secretBlock_->Clear();
  }
  // Tested only after the blocks are emptied, so a sign-out without a current session still
  // removes published texts.
  if (!session_) {
    return nullptr;
  }
  std::shared_ptr<Session> old = std::move(session_);
  session_.reset();
  if (task_) {
    task_->Stop();
    task_.reset();
  }
  return old;
}

void SessionManager::OnSessionInvalid(const std::shared_ptr<Session>& session) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A late report about a session already replaced must not sign out its successor. The lock is
  // held from comparison to clearing, so no other thread can swap the session in between;
  // ClearSession locks the recursive mutex again.
  if (session && session == session_) {
    ClearSession();
  }
}

void SessionManager::SetKeepAlivePool(const std::shared_ptr<CTaskRunnerPool>& pool) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  keepAlivePool_ = pool;
}

void SessionManager::SetKeepAliveTimer(KeepAliveTimer timer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  keepAliveTimer_ = std::move(timer);
}

// Null while no session is current, since task_ is set and dropped together with session_.
std::shared_ptr<OVSessionMaintainTask> SessionManager::GetKeepAliveTask() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return task_;
}

}  // namespace eRestAPI
