/*
 * Turns one task into the coarse state, texts and bar fraction that its row displays. GetStateTips
 * is the widest path: it asks for the text of the state, which for a failed state comes from
 * GetErrorTips, and falls back to GetSpeed when the state has no text. Each function accepts a
 * null task and reads the task's getters at the moment of the call, keeping nothing between calls.
 * A false result leaves the caller's text as it was.
 */
#include "transfer/uimodel/trans_ui_date_item.h"

#include <cstdarg>
#include <cwchar>
#include <system_error>

#include "core/env.h"
#include "core/strutil.h"
#include "folders/file_system_manager.h"

namespace {

// Paths longer than this cannot be created by the desktop client.
constexpr std::size_t kMaxPathChars = 260;

// vswprintf returns a negative value when the result does not fit, not the length it would have
// needed, so an overlong text comes back empty instead of cut. The arguments must match the format
// exactly, which is why callers cast to int or double first.
std::wstring Format(const wchar_t* format, ...) {
  wchar_t buffer[260];
  va_list args;
  va_start(args, format);
  const int n = std::vswprintf(buffer, sizeof buffer / sizeof buffer[0], format, args);
  va_end(args);
  return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<std::size_t>(n));
}

}  // namespace

TransUIState CTransUIDateItem::GetTransUIState(std::shared_ptr<TransTaskContext> ctx) {
  // A null task becomes -1, which matches no case and ends in the default branch as paused.
  const int32_t state = ctx ? ctx->GetState() : -1;
  switch (state) {
    case TRANS_STATUS_WAITING:
    case TRANS_STATUS_WAIT_NETWORK:
    case TRANS_STATUS_READING_FILE:
    case TRANS_STATUS_SCANNING:
    case TRANS_STATUS_QUERYING:
    case TRANS_STATUS_WAIT_IDLE:
    case TRANS_STATUS_WAIT_PERIOD:
    case TRANS_STATUS_CHECK_NETWORK:
      return TransUIState_Waiting;
    case TRANS_STATUS_TRANSFERRING:
    case TRANS_STATUS_VERIFYING:
    case TRANS_STATUS_RESERVED_RUNNING:
    case TRANS_STATUS_RETRYING:
      return TransUIState_Transferring;
    case TRANS_STATUS_COMPLETE:
      return TransUIState_Complete;
    case TRANS_STATUS_FAILED:
    case TRANS_STATUS_RESERVED_ERROR:
      return TransUIState_Failed;
    case TRANS_STATUS_REMOVED:
      return TransUIState_Removed;
    // Takes the paused state itself and any number not listed above, so a new internal state shows
    // as paused until it is added to one of the groups.
    default:
      return TransUIState_Paused;
  }
}

bool CTransUIDateItem::GetStateTextTips(std::shared_ptr<TransTaskContext> ctx, unsigned state, std::wstring& text) {
  // With no task both flags are false, so the texts below are those of a single-file download.
  const bool upload = ctx && ctx->IsUploadTask();
  const bool folder = ctx && ctx->IsFolderTask();
  switch (state) {
    case TRANS_STATUS_FAILED:
    case TRANS_STATUS_RESERVED_ERROR:
      return GetErrorTips(ctx, text);
    case TRANS_STATUS_WAITING:
      if (upload)
        text = folder ? L"准备上传" : L"等待上传...";
      else
        text = folder ? L"准备下载" : L"等待下载...";
      return true;
    case TRANS_STATUS_PAUSED:
      text = L"已暂停";
      return true;
    case TRANS_STATUS_REMOVED:
      // The upload flag is true only for a non-null task, so the completion type can be read here
      // without another check. Type 2 selects the text of an instant upload.
      if (upload)
        text = ctx->GetCompleteType() == 2 ? L"秒传完成" : L"上传完成";
      else
        text = L"下载完成";
      return true;
    case TRANS_STATUS_WAIT_NETWORK:
      text = L"等待网络恢复";
      return true;
    case TRANS_STATUS_VERIFYING:
      text = L"校验文件";
      return true;
    case TRANS_STATUS_READING_FILE:
      text = L"读取文件中...";
      return true;
    case TRANS_STATUS_RETRYING:
      text = L"正在重试...";
      return true;
    case TRANS_STATUS_SCANNING:
      text = L"正在扫描...";
      return true;
    case TRANS_STATUS_QUERYING:
      text = upload ? L"查询上传进度..." : L"获取下载信息...";
      return true;
    case TRANS_STATUS_WAIT_IDLE:
      text = L"电脑空闲将上传";
      return true;
    case TRANS_STATUS_WAIT_PERIOD:
      text = L"定时时段将上传";
      return true;
    case TRANS_STATUS_CHECK_NETWORK:
      text = L"网络检测中";
      return true;
    default:  // 5, 7, 8 and anything else have no text
      return false;
  }
}

bool CTransUIDateItem::GetStateTextTips(std::shared_ptr<TransTaskContext> ctx, std::wstring& text) {
  if (!ctx) return false;
  const int32_t state = ctx->GetState();
  // A negative state turns into a very large unsigned number, matches no case and gives false.
  return GetStateTextTips(ctx, static_cast<unsigned>(state), text);
}

bool CTransUIDateItem::GetStateTips(std::shared_ptr<TransTaskContext> ctx, unsigned state, std::wstring& text) {
  if (GetStateTextTips(ctx, state, text)) return true;
  // GetSpeed succeeds in each case and overwrites the text, so the result is true even when the
  // row ends up blank, as for state 5 at speed 0.
  return GetSpeed(ctx, text);
}

float CTransUIDateItem::GetPercent(std::shared_ptr<TransTaskContext> ctx, std::wstring& text) {
  if (!ctx) {
    text.clear();
    return 0.0f;
  }
  float fraction = 0.0f;
  uint64_t done = 0;
  if (ctx->IsFolderTask()) {
    const uint32_t sum = ctx->GetSumCount();
    const uint32_t finished = ctx->GetFinishedCount();
    done = finished;
    // Folder progress counts files, not bytes: 3 of 10 files give a fraction of 0.3 whatever their
    // sizes.
    text = Format(L"%d个/%d个", static_cast<int>(finished), static_cast<int>(sum));
    fraction = sum == 0 ? 0.0f : static_cast<float>(finished) / static_cast<float>(sum);
  } else {
    const auto total = static_cast<uint64_t>(ctx->GetContentLength());
    done = static_cast<uint64_t>(ctx->GetCompletedBytes());
    // The division is done in double because a float cannot hold large byte counts exactly; a
    // total of 0 skips it.
    fraction = total == 0 ? 0.0f : static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
    // The text is made before the fraction is raised to its minimum: 5000 of 1000000 bytes read
    // 0.50% while the bar gets 0.01.
    text = Format(L"%.2f%%", static_cast<double>(fraction) * 100.0);
  }
  // A started task never shows an empty bar; the text keeps the true value.
  if (done > 0 && fraction < 0.01f) fraction = 0.01f;
  return fraction;
}

bool CTransUIDateItem::GetSpeed(std::shared_ptr<TransTaskContext> ctx, std::wstring& text) {
  const int32_t speed = ctx ? static_cast<int32_t>(ctx->GetSpeed()) : 0;
  if (speed == 0) {
    text.clear();
    return true;
  }
  if (speed < 1024) {
    text = Format(L"%dB/s", speed);
    return true;
  }
  // A unit changes just above 1000 of the smaller one, not at 1024, which keeps the number short.
  // 1000 KB/s stays as it is, 1001 KB/s becomes 1001 / 1024 = 1.0MB/s, and 1024001 KB/s becomes
  // 0.98GB/s.
  const double k = speed / 1024.0;
  if (k > 1024000.0)
    text = Format(L"%.2fGB/s", k / 1048576.0);
  else if (k > 1000.0)
    text = Format(L"%.1fMB/s", k / 1024.0);
  else
    text = Format(L"%.0fKB/s", k);
  return true;
}

bool CTransUIDateItem::GetErrorTips(std::shared_ptr<TransTaskContext> ctx, std::wstring& text) {
  if (!ctx) return false;
  const int32_t code = ctx->GetErrorCode();
  const bool upload = ctx->IsUploadTask();
  // Tested before the codes, since a folder's text does not depend on its own error code.
  if (ctx->IsFolderTask()) {
    text = L"部分任务异常";
  } else if (code == 50004) {
    // Integer division, so a part of a gigabyte in the limit is dropped from the text.
    const int64_t limit = GetCurCorpMaxFileSize() / 1024 / 1024 / 1024;
    text = Format(L"文件需小于%dG", static_cast<int>(limit));
  } else if (code == 50039) {
    text = upload ? L"上传失败，你已被移出Lumora" : L"下载失败，你已被移出Lumora";
  } else if (code == 10018 && ctx->GetLocalPath().size() > kMaxPathChars) {
    // Reached by paths of 261 characters and more; one of exactly 260 goes on to the general text
    // for the same code.
    text = L"名称太长,网页版可下载";
  } else if (code == 50029 || code == 50030) {
    text = ctx->GetTaskType() == TRANS_TASK_FILE_UPLOAD ? L"无法上传违规文件" : L"无法下载违规文件";
  } else {
    text = GetErrorTipText(std::error_code(code, std::generic_category()));
  }
  return true;
}

bool CTransUIDateItem::GetThumbnailPath(std::shared_ptr<TransTaskContext> ctx, std::wstring& text) {
  if (!ctx) return false;
  text = CFileSystemManager::Get().GetMiddleIconFileName(ctx->GetTaskName(), ctx->IsFolderTask(), false, 0);
  return true;
}
