#include "transfer/trans_folder_download.h"

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "api/url_download.h"
#include "core/env.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/timeutil.h"
#include "folders/report_records.h"
#include "folders/trans_report.h"
#include "net/error.h"
#include "transfer/db_write_actions.h"
#include "transfer/trans_file_download.h"

namespace {

bool FolderDownloadPathExists(const std::wstring& path) {
  std::error_code ignored;
  return std::filesystem::exists(ToFsPath(path), ignored);
}

// The local folder of a path made when it is missing; a failure shows at the
// file's own download.
void MakeParentFolder(const std::wstring& path) {
  std::wstring folder, name;
  SplitFilePath(path, folder, name);
  if (!folder.empty() && !FolderDownloadPathExists(folder)) CreateDirectoryTree(folder);
}

// One cloud name as one safe component of a local folder.
std::wstring SafeComponent(const std::string& cloudName) { return Utf8ToWide(SafeDownloadFileName(cloudName)); }

}  // namespace

// ---- the walk ----

CTransFolderDownloadCreateTask::CTransFolderDownloadCreateTask(std::shared_ptr<TransTaskContext> topContext)
    : CTransFolderWalkTask(std::move(topContext), kRunnerSlot) {}

// Before this part is gone: the service calls its listeners under its lock,
// so an answer being delivered now ends first.
CTransFolderDownloadCreateTask::~CTransFolderDownloadCreateTask() { CFileSystemManager::Get().RemoveListener(this); }

std::shared_ptr<CTransFolderDownloadCreateTask> CTransFolderDownloadCreateTask::New(
    std::shared_ptr<TransTaskContext> topContext) {
  std::shared_ptr<CTransFolderDownloadCreateTask> task(new CTransFolderDownloadCreateTask(std::move(topContext)));
  task->Register();
  return task;
}

bool CTransFolderDownloadCreateTask::SendRequest(const std::shared_ptr<FolderNodeInfo>& node) {
  {
    std::lock_guard<std::mutex> lock(m_answerLock);
    m_answer.reset();
    m_answerError.clear();
  }
  LogInfo(L"CTransFolderDownloadCreateTask::GetFolderInfo 获取文件夹列表信息：%ls, FolderID=%ls\n",
          AppendBackslash(node->localPath).c_str(), Utf8ToWide(node->remoteFolderId).c_str());
  // The whole folder in one answer. A pending listing of someone else (the
  // user's folder view, another folder task) is left alone, and ours is not
  // one that a later listing cancels.
  return CFileSystemManager::Get().GetFolderList(node->remoteFolderId, this, 1, "ASC", 1, -1, false, false, 0, "", 0,
                                                 "") != 0;
}

void CTransFolderDownloadCreateTask::LoadFolderResponse(FSMRESPAR_GETFOLDERLIST* result) {
  if (!result || !result->cookie || result->cookie != this) return;
  {
    std::lock_guard<std::mutex> lock(m_answerLock);
    m_answerError = result->error;
    // The record lives only during this call: the folder is moved out.
    m_answer = !result->error && result->folder ? std::move(result->folder) : nullptr;
  }
  AnswerArrived();
}

void CTransFolderDownloadCreateTask::TakeAnswer(const std::shared_ptr<FolderNodeInfo>& node) {
  std::error_code error;
  std::shared_ptr<FOLDER_INFO> folder;
  {
    std::lock_guard<std::mutex> lock(m_answerLock);
    error = m_answerError;
    folder.swap(m_answer);
    m_answerError.clear();
  }
  const std::wstring local = AppendBackslash(node->localPath);
  if (error || !folder) {
    if (!error) error = std::error_code(10009, GetServerErrCategory());
    if (error.category() == GetHttpErrCategory()) {
      NodeFailed(node, error, 1);
      return;
    }
    LogInfo(L"CTransFolderDownloadCreateTask::LoadFolderResponse 获取文件夹列表失败：%ls\n", local.c_str());
    NodeFailed(node, error, kListAttempts);
    return;
  }
  LogInfo(L"CTransFolderDownloadCreateTask::LoadFolderResponse 获取文件夹列表成功：%ls, FolderID=%ls\n", local.c_str(),
          Utf8ToWide(folder->id).c_str());

  const std::shared_ptr<TransTaskContext>& top = m_topContext;
  const std::string topID = top->GetTaskID();
  const std::string shareID = top->GetShareFolderID();
  const uint32_t stamp = top->GetCreateParam();
  const SYSTEMTIME now = LocalSystemTime();
  // Names handed out by this listing (all in the one local folder): two
  // cloud names that reduce to the same safe name never share a local path.
  std::set<std::wstring> reserved;
  auto nameIn = [&local](const std::wstring& path) { return path.substr(std::min(local.size(), path.size())); };
  auto taken = [&](const std::wstring& candidate) {
    return reserved.count(nameIn(candidate)) != 0 || FolderDownloadPathExists(candidate + kPartialFileSuffix);
  };
  auto contexts = std::make_shared<TransTaskContextList>();
  FolderNodeList subNodes;
  uint32_t files = 0;
  // Each entry's record goes as soon as its context is made: a folder of
  // tens of thousands of entries is not held twice.
  FileBaseList entries = std::move(folder->childList);
  folder.reset();
  const bool largeListing = entries.size() >= kLargeListing;
  while (!entries.empty()) {
    const std::shared_ptr<FILEBASE_INFO> item = std::move(entries.front());
    entries.pop_front();
    if (IsWalkStopped()) break;
    if (!item) continue;
    const std::string id = MakeFolderEntryID(topID);
    if (item->kind == FileKind_File) {
      std::wstring name;
      const std::wstring path = MakeUniqueFilePath(local + SafeComponent(item->name), name, taken);
      if (path.empty()) continue;
      reserved.insert(nameIn(path));
      auto file = std::make_shared<CTransSubFileDownloadContext>();
      file->SetTaskID(id);
      file->SetDownloadFileID(item->id);
      file->SetLocalPath(path);
      file->SetTmpFilePath(path + kPartialFileSuffix);
      file->SetTaskName(WideToUtf8(name));
      if (const auto* info = dynamic_cast<const FILE_INFO*>(item.get())) {
        file->SetContentLength(info->size);
        file->SetFileHash(info->md5);
      }
      file->SetShareFolderID(shareID);
      file->SetCreateParam(stamp);
      file->SetParentTask(top);
      file->SetCreateTime(now);
      file->SetState(TRANS_STATUS_WAITING);
      file->SetDBFlag(kTransDBFlagNew);
      contexts->push_back(file);
      ++files;
    } else if (item->kind == FileKind_Folder) {
      std::wstring path = local + SafeComponent(item->name);
      if (reserved.count(nameIn(path)) != 0) {
        std::wstring name;
        path = MakeUniqueFilePath(path, name, [&](const std::wstring& c) { return reserved.count(nameIn(c)) != 0; });
      }
      reserved.insert(nameIn(path));
      auto sub = std::make_shared<CTransFolderDownloadTaskContext>();
      sub->SetTaskID(id);
      sub->SetDownloadFileID(item->id);
      sub->SetLocalPath(path);
      sub->SetTaskName(item->name);
      sub->SetShareFolderID(shareID);
      sub->SetCreateParam(stamp);
      sub->SetParentTask(top);
      sub->SetCreateTime(now);
      contexts->push_back(sub);
      auto child = std::make_shared<FolderNodeInfo>();
      child->remoteFolderId = item->id;
      child->localPath = path;
      child->folderContext = sub;
      subNodes.push_back(std::move(child));
    }
  }
  // The answer and its records were made on other threads: what they held
  // goes back to the system before this folder's files run, instead of
  // staying in those threads' heaps.
  if (largeListing) ::malloc_trim(0);
  // Stopped while taking the answer: nothing of it is kept, and the folder,
  // still at the front of the queue, is listed again at the next start.
  if (IsWalkStopped()) return;
  // Every listed folder gets its local folder, also an empty one.
  if (!FolderDownloadPathExists(node->localPath)) CreateDirectoryTree(node->localPath);
  if (files != 0) top->SetSumCount(top->GetSumCount() + files);
  node->contexts = contexts;
  NodeDone(node, subNodes, false);
}

// ---- the handler ----

CTransFolderDownloadHandler::CTransFolderDownloadHandler(std::shared_ptr<TransTaskContext> context)
    : CTransFolderTaskHandler(std::move(context), kRunnerSlot) {}

std::shared_ptr<CTransFolderDownloadHandler> CTransFolderDownloadHandler::New(std::shared_ptr<TransTaskContext> context) {
  std::shared_ptr<CTransFolderDownloadHandler> handler(new CTransFolderDownloadHandler(context));
  handler->Attach(CTransFolderDownloadCreateTask::New(std::move(context)));
  return handler;
}

void CTransFolderDownloadHandler::AddDownloadSubTasks(std::shared_ptr<ContextList> contexts,
                                                      std::shared_ptr<NodeList> queue,
                                                      std::shared_ptr<TransTaskContext> folder) {
  TakeOverEntries(contexts, queue, folder);
}

std::shared_ptr<TransSchedulableTask> CTransFolderDownloadHandler::MakeWorker(
    const std::shared_ptr<TransTaskContext>& file) {
  return std::make_shared<TransFileDownloadTask>(file);
}

std::shared_ptr<CDBAciton> CTransFolderDownloadHandler::MakeFileRowAction(
    const std::shared_ptr<TransTaskContext>& file) {
  return std::make_shared<CFileDownlaodCreateDBAction>(file);
}

void CTransFolderDownloadHandler::OnRowRead(const std::shared_ptr<TransTaskContext>& row) {
  // The user may have removed a local folder meanwhile.
  if (row) MakeParentFolder(row->GetLocalPath());
}

void CTransFolderDownloadHandler::ReportFile(const std::shared_ptr<TransTaskContext>& file, bool success) {
  if (!file || !m_context || file->IsFolderTask()) return;
  SendFolderFileReport(file, "downloadFile", m_context->GetDownloadFileID(), success);
}

void CTransFolderDownloadHandler::ReportFileRetry(const std::shared_ptr<TransSchedulableTask>& worker,
                                                  const std::error_code& error) {
  if (!m_context) return;
  std::shared_ptr<TransTaskContext> file = worker ? worker->GetTaskContext() : nullptr;
  SendFolderFileErrorReport(file, worker, "downloadFileError", m_context->GetDownloadFileID(), error);
}

void CTransFolderDownloadHandler::StartWalk() {
  if (!m_context || !m_walk) return;
  auto root = std::make_shared<FolderNodeInfo>();
  root->remoteFolderId = m_context->GetDownloadFileID();
  root->localPath = m_context->GetLocalPath();
  root->folderContext = m_context;
  auto queue = std::make_shared<FolderNodeList>();
  queue->push_back(root);
  m_walk->Start();
  m_walk->SetQueue(queue, SelfAsManager());
  NotifyStateChanged(m_context);
}

bool CTransFolderDownloadHandler::RestartEmptyRestored() {
  // A restored folder that never took over its root listing walks again.
  if (!m_context || m_context->GetSumCount() != 0 || m_context->GetState() == TRANS_STATUS_COMPLETE) return false;
  StartWalk();
  return true;
}
