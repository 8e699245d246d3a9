/*
 * Opens a document from its local copy when the hash matches, and otherwise downloads it first.
 * Requests wait in a queue until Run takes them and either opens the file at once or puts a
 * download handler in m_running. The scheduler draws tasks from there through GetNextTask, and
 * OnTaskEnd opens the finished file or, after an error, removes the partial one. The outcome goes
 * through Report to the user-interface side, which passes it to its own listeners on the main
 * thread. m_runningLock guards both m_running and m_scheduler.
 */
#include "preview/document_preview.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/digest.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/regular_file.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "transfer/trans_thumbnail_handler.h"

namespace {

// Owner write bit off ("read-only") or back on ("normal").
void SetReadOnly(const std::wstring& path, bool readOnly) {
  // A failure is dropped: the permissions stay as they were and the caller carries on.
  std::error_code ignored;
  std::filesystem::permissions(ToFsPath(path), std::filesystem::perms::owner_write,
                               readOnly ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add,
                               ignored);
}

std::string UpperHex(std::string text) {
  // The unsigned char parameter matters, since toupper is undefined for negative values other than
  // EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

IPreviewDocmentListener::~IPreviewDocmentListener() = default;
IPreviewDocmentRetListener::~IPreviewDocmentRetListener() = default;
IPreviewDocmentManager::~IPreviewDocmentManager() = default;

// ---- the engine ----

std::shared_ptr<IPreviewDocmentManager> CPreviewDocmentMan::GetPreviewDocmentMan() {
  static std::shared_ptr<CPreviewDocmentMan> engine = std::make_shared<CPreviewDocmentMan>();
  return engine;
}

CPreviewDocmentMan::CPreviewDocmentMan() { SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot)); }

CPreviewDocmentMan::~CPreviewDocmentMan() = default;

// Success means only that the request was queued; the outcome comes later through the listeners. A
// null or empty list is refused here and posts no event.
std::error_code CPreviewDocmentMan::RequestPreviewDocment(std::shared_ptr<TransTaskContextList> contexts) {
  if (!contexts || contexts->empty()) return std::error_code(-1, std::generic_category());
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.push_back(std::move(contexts));
  }
  PostEvent(kEventRequests, 0);
  return {};
}

std::error_code CPreviewDocmentMan::Run(std::uint64_t events) {
  const std::uint32_t low = LowEvents(events);
  if (low & kEventIdle) return {};
  // Comes before the requests, so that when both bits arrive together StartQueuedRequests already
  // finds a scheduler to notify.
  if (low & kEventCreateScheduler) CreateScheduler();
  if (low & kEventRequests) {
    std::list<std::shared_ptr<TransTaskContextList>> batch;
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      // Taking the whole queue at once keeps the lock short: hashing and opening files then never
      // blocks RequestPreviewDocment.
      batch.swap(m_queue);
    }
    StartQueuedRequests(batch);
  }
  return m_cancel ? std::error_code(60000, std::generic_category()) : std::error_code();
}

void CPreviewDocmentMan::CreateScheduler() {
  auto scheduler = std::make_shared<CTransScheduler>();
  // The engine is the scheduler's task source for the engine's life.
  scheduler->SetTaskSource(std::shared_ptr<TransSchedulableTaskSource>(
      std::static_pointer_cast<CPreviewDocmentMan>(shared_from_this()), this));
  scheduler->Start(1);
  std::lock_guard<std::mutex> lock(m_runningLock);
  m_scheduler = scheduler;
}

// Reports 0 for a document handed to the shell and 1 for a failed download. The record lives on
// this stack frame, so a listener may keep the shared result but not the record pointer.
void CPreviewDocmentMan::Report(unsigned long result) {
  FSMRESPAR_DOCMENT record;
  record.result = std::make_shared<unsigned long>(result);
  m_listeners.Notify(&IPreviewDocmentListener::PreviewDocmentResponse, &record);
}

void CPreviewDocmentMan::ReplaceRunningHandlers(const std::shared_ptr<CTransTaskHandler>& handler) {
  std::list<std::shared_ptr<CTransTaskHandler>> replaced;
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    replaced.swap(m_running);
    m_running.push_back(handler);
  }
  // Deleted after the lock is released: m_runningLock is not recursive, so a Delete that led back
  // into the engine on this thread would deadlock.
  for (const auto& old : replaced) old->Delete();
}

void CPreviewDocmentMan::StartQueuedRequests(const std::list<std::shared_ptr<TransTaskContextList>>& batch) {
  if (batch.empty()) return;
  // Counted once per batch. If it starts at 0, handlers added by this batch are not checked for
  // duplicates, and a second context with the same file ID simply replaces the first.
  std::size_t running;
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    running = m_running.size();
  }
  for (const auto& request : batch) {
    if (!request) continue;
    for (const auto& context : *request) {
      if (!context) continue;
      if (running > 0) {
        std::lock_guard<std::mutex> lock(m_runningLock);
        for (const auto& handler : m_running) {
          auto ctx = handler->GetContext();
          // The same file downloads already: the rest of the batch is dropped.
          if (ctx && ctx->GetDownloadFileID() == context->GetDownloadFileID()) return;
        }
      }
      const std::wstring local = context->GetLocalPath();
      if (IsRegularFileAt(local)) {
        std::string md5;
        CalcFileMd5(local, md5, &m_cancel);
        // Both sides are raised to upper case, so "ab3f" matches "AB3F".
        if (UpperHex(md5) == UpperHex(context->GetFileHash())) {
          ShellOpenFile(local);
          {
            std::lock_guard<std::mutex> lock(m_runningLock);
            m_running.clear();
          }
          Report(0);
          return;
        }
        // OnTaskEnd leaves finished files read-only, and Windows can refuse to delete such a file,
        // so the write bit comes back first.
        SetReadOnly(local, false);
        std::error_code ignored;
        std::filesystem::remove(ToFsPath(local), ignored);
      }
      // Each new handler pushes out the one before it: of contexts A, B and C that all need a
      // download, only C stays in m_running.
      if (!context->IsFolderTask()) ReplaceRunningHandlers(std::make_shared<CPreviewDocmentDownloadHandler>(context));
    }
  }
  std::shared_ptr<CTransScheduler> scheduler;
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    scheduler = m_scheduler;
  }
  // Called without the lock, because GetNextTask takes it too. The local pointer keeps the
  // scheduler alive even if Shutdown swaps m_scheduler out meanwhile.
  if (scheduler) scheduler->Notify();
}

std::shared_ptr<TransSchedulableTask> CPreviewDocmentMan::GetNextTask(
    const std::shared_ptr<TransTaskScheduler>& scheduler, std::shared_ptr<TransTaskExecuteObserver>& observer) {
  std::lock_guard<std::mutex> lock(m_runningLock);
  // A scheduler gets work only while it is the published one; after Shutdown has emptied
  // m_scheduler, the old one is given nothing more.
  if (!m_scheduler || m_scheduler.get() != scheduler.get()) return nullptr;
  for (const auto& handler : m_running) {
    if (!handler->IsReadyToRun()) continue;
    if (auto task = handler->CreateTask()) {
      // The handler itself serves as observer, which is what lets OnTaskEnd and OnTaskRefused cast
      // it back.
      observer = handler;
      return task;
    }
  }
  return nullptr;
}

void CPreviewDocmentMan::OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                                   const std::shared_ptr<TransSchedulableTask>&) {
  auto handler = std::dynamic_pointer_cast<CTransTaskHandler>(observer);
  if (!handler) return;
  auto context = handler->GetContext();
  if (handler->GetState() == TRANS_STATUS_COMPLETE) {
    if (context) {
      SetReadOnly(context->GetLocalPath(), true);
      ShellOpenFile(context->GetLocalPath());
    }
    // Cleared before the listeners hear of it: a request they make at once
    // must not be taken for the same file still downloading.
    if (handler->GetTaskType() == TRANS_TASK_FILE_DOWNLOAD) {
      std::lock_guard<std::mutex> lock(m_runningLock);
      m_running.clear();
    }
    Report(0);
    return;
  }
  if (!handler->GetErrorCode()) return;  // cancelled or paused: nothing to tell
  if (context) {
    const std::wstring partial = context->GetTmpFilePath();
    std::error_code ignored;
    if (!partial.empty()) std::filesystem::remove(ToFsPath(partial), ignored);
  }
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    m_running.clear();
  }
  Report(1);
}

void CPreviewDocmentMan::OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                                       const std::shared_ptr<TransSchedulableTask>& task) {
  // The handler stays in m_running, so a later GetNextTask can offer its work again once it is
  // ready.
  if (auto handler = std::dynamic_pointer_cast<CTransTaskHandler>(observer)) handler->ReleaseWorker(task);
}

void CPreviewDocmentMan::Shutdown() {
  std::shared_ptr<CTransScheduler> scheduler;
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    scheduler.swap(m_scheduler);
    m_running.clear();
  }
  if (scheduler) {
    // Stopped and joined outside the lock, since a worker finishing in OnTaskEnd needs
    // m_runningLock and could not end while it was held here. A second Shutdown finds no scheduler
    // and skips this.
    scheduler->Stop();
    scheduler->Join(3000);
  }
}

std::size_t CPreviewDocmentMan::GetRunningCount() {
  std::lock_guard<std::mutex> lock(m_runningLock);
  return m_running.size();
}

// ---- the user-interface side ----

std::shared_ptr<CPreviewDocmentUIMan>& CPreviewDocmentUIMan::GetPreviewDocmentUIMan() {
  static std::shared_ptr<CPreviewDocmentUIMan> side = std::make_shared<CPreviewDocmentUIMan>();
  return side;
}

CPreviewDocmentUIMan::CPreviewDocmentUIMan() : m_engine(CPreviewDocmentMan::GetPreviewDocmentMan()) {
  if (auto engine = std::dynamic_pointer_cast<CPreviewDocmentMan>(m_engine))
    engine->PostEvent(CPreviewDocmentMan::kEventCreateScheduler, 0);
  m_engine->AddListener(this);
}

CPreviewDocmentUIMan::~CPreviewDocmentUIMan() {
  if (auto engine = std::dynamic_pointer_cast<CPreviewDocmentMan>(m_engine)) engine->Shutdown();
  // The engine was given a bare this pointer and can outlive this object through its own static,
  // so the listener must be taken off here.
  m_engine->RemoveListener(this);
}

void CPreviewDocmentUIMan::PreviewDocmentResponse(FSMRESPAR_DOCMENT* record) {
  if (record) PtrPreviewDocment(record->result);
}

void CPreviewDocmentUIMan::PtrPreviewDocment(std::shared_ptr<unsigned long> result) {
  if (!IsMainThread()) {
    // Posts the same method again; on the main thread the check passes and the listeners are told
    // there. The shared result outlives the record it came in.
    ExecuteOnMainThread(&CPreviewDocmentUIMan::PtrPreviewDocment, std::move(result));
    return;
  }
  m_listeners.Notify(&IPreviewDocmentRetListener::DocumentPreviewReady, result);
}
