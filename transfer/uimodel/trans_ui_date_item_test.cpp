/*
 * Compares the row texts and numbers with fixed tables. Small helpers build a task context of each
 * kind, the tests set its speed, counts, error code or path, and the static functions are then
 * called directly, with no list model or engine around them. Output strings often start as "old",
 * which tells a text left unchanged apart from one that was cleared.
 */
#include "transfer/uimodel/trans_ui_date_item.h"

#include <gtest/gtest.h>

#include "core/env.h"
#include "core/strutil.h"

namespace {

// The helpers return the base type so that uploads, downloads and folders fit in one table. The
// default state is enough wherever the state under test is passed as a separate argument.
std::shared_ptr<TransTaskContext> Upload(int32_t state = TRANS_STATUS_WAITING) {
  auto context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
  context->SetState(state);
  return context;
}

std::shared_ptr<TransTaskContext> Download(int32_t state = TRANS_STATUS_WAITING) {
  auto context = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
  context->SetState(state);
  return context;
}

// The flag picks the context class, and with it the direction that the texts are chosen by.
std::shared_ptr<TransTaskContext> Folder(bool upload, int32_t state = TRANS_STATUS_WAITING) {
  std::shared_ptr<TransTaskContext> context;
  if (upload)
    context = std::make_shared<CTransFolderUploadTaskContext>(TRANS_TASK_FOLDER_UPLOAD);
  else
    context = std::make_shared<CTransFolderDownloadTaskContext>(TRANS_TASK_FOLDER_DOWNLOAD);
  context->SetState(state);
  return context;
}

TEST(TransUIDateItem, CoarseStateOfEveryInternalState) {
  // The index is the internal state number, 0 to 16, so the order of the entries matters:
  // inserting one shifts the expectation of the states after it.
  const TransUIState expected[] = {
      TransUIState_Failed,       TransUIState_Waiting,      TransUIState_Paused,       TransUIState_Removed,
      TransUIState_Waiting,      TransUIState_Transferring, TransUIState_Transferring, TransUIState_Complete,
      TransUIState_Transferring, TransUIState_Failed,       TransUIState_Waiting,      TransUIState_Transferring,
      TransUIState_Waiting,      TransUIState_Waiting,      TransUIState_Waiting,      TransUIState_Waiting,
      TransUIState_Waiting};
  for (int32_t state = 0; state <= 16; ++state)
    EXPECT_EQ(CTransUIDateItem::GetTransUIState(Upload(state)), expected[state]) << "state " << state;
  // One past the last known state and one below zero: both sides of the range fall back to paused.
  EXPECT_EQ(CTransUIDateItem::GetTransUIState(Upload(17)), TransUIState_Paused);
  EXPECT_EQ(CTransUIDateItem::GetTransUIState(Upload(-3)), TransUIState_Paused);
  EXPECT_EQ(CTransUIDateItem::GetTransUIState(nullptr), TransUIState_Paused);
}

TEST(TransUIDateItem, StateTexts) {
  auto quick = Upload();
  quick->SetCompleteType(2);
  struct Case {
    std::shared_ptr<TransTaskContext> context;
    // Plain numbers, not the enum names, so a renumbering of the states shows up as a failure.
    // This state decides the text; the context's own state stays at waiting.
    unsigned state;
    const wchar_t* text;  // null: no text, the old one stays
  } cases[] = {
      {Folder(true), 1, L"准备上传"},
      {Upload(), 1, L"等待上传..."},
      {Folder(false), 1, L"准备下载"},
      {Download(), 1, L"等待下载..."},
      {Download(), 2, L"已暂停"},
      {quick, 3, L"秒传完成"},
      {Upload(), 3, L"上传完成"},
      {Download(), 3, L"下载完成"},
      {Upload(), 4, L"等待网络恢复"},
      {Upload(), 5, nullptr},
      {Upload(), 6, L"校验文件"},
      {Upload(), 7, nullptr},
      {Upload(), 8, nullptr},
      {Upload(), 10, L"读取文件中..."},
      {Upload(), 11, L"正在重试..."},
      {Upload(), 12, L"正在扫描..."},
      {Upload(), 13, L"查询上传进度..."},
      {Download(), 13, L"获取下载信息..."},
      {Upload(), 14, L"电脑空闲将上传"},
      {Upload(), 15, L"定时时段将上传"},
      {Upload(), 16, L"网络检测中"},
      {Upload(), 17, nullptr},
      {Folder(true), 0, L"部分任务异常"},
  };
  for (const auto& c : cases) {
    // Set anew for each row, so that a text left by the row before cannot pass for the result.
    std::wstring text = L"old";
    EXPECT_EQ(CTransUIDateItem::GetStateTextTips(c.context, c.state, text), c.text != nullptr) << c.state;
    EXPECT_EQ(text, c.text ? c.text : L"old") << c.state;
  }
  std::wstring text = L"old";
  EXPECT_FALSE(CTransUIDateItem::GetStateTextTips(nullptr, text));
  EXPECT_EQ(text, L"old");
  EXPECT_TRUE(CTransUIDateItem::GetStateTextTips(Download(TRANS_STATUS_PAUSED), text));
  EXPECT_EQ(text, L"已暂停");

  // No state text: the speed stands in.
  auto running = Upload(TRANS_STATUS_TRANSFERRING);
  // State 5 has no text of its own, so 512 bytes a second, being below 1024, is shown without
  // scaling.
  running->SetSpeed(512);
  EXPECT_TRUE(CTransUIDateItem::GetStateTips(running, 5, text));
  EXPECT_EQ(text, L"512B/s");
  running->SetSpeed(0);
  // Still true at speed 0: the old speed text is replaced by an empty one, not kept.
  EXPECT_TRUE(CTransUIDateItem::GetStateTips(running, 5, text));
  EXPECT_EQ(text, L"");
}

TEST(TransUIDateItem, SpeedTexts) {
  struct Case {
    // The values sit on both sides of each change of unit. The largest, 1024001 * 1024 =
    // 1048577024, still fits the signed 32-bit number that GetSpeed works with.
    uint32_t speed;
    const wchar_t* text;
  } cases[] = {
      {0, L""},
      {1, L"1B/s"},
      {1023, L"1023B/s"},
      {1024, L"1KB/s"},
      {1000 * 1024, L"1000KB/s"},
      {1001 * 1024, L"1.0MB/s"},
      {1024000u * 1024u, L"1000.0MB/s"},
      {1024001u * 1024u, L"0.98GB/s"},
  };
  for (const auto& c : cases) {
    auto context = Download(TRANS_STATUS_TRANSFERRING);
    context->SetSpeed(c.speed);
    std::wstring text = L"old";
    EXPECT_TRUE(CTransUIDateItem::GetSpeed(context, text));
    EXPECT_EQ(text, c.text) << c.speed;
  }
  std::wstring text = L"old";
  EXPECT_TRUE(CTransUIDateItem::GetSpeed(nullptr, text));
  // The old text must be gone: a missing task counts as speed 0, not as a failure.
  EXPECT_EQ(text, L"");
}

TEST(TransUIDateItem, PercentWithTheFloorForStartedTasks) {
  struct Case {
    std::shared_ptr<TransTaskContext> context;
    int64_t total;  // folders: file count
    int64_t done;
    const wchar_t* text;
    // The bar value after the minimum is applied. 1 of 1000 files is 0.001 and becomes 0.01, while
    // nothing done stays at 0 and a total of 0 divides nothing.
    float fraction;
  } cases[] = {
      {Download(), 1000000, 5000, L"0.50%", 0.01f},
      {Download(), 1000, 250, L"25.00%", 0.25f},
      {Download(), 1000, 0, L"0.00%", 0.0f},
      {Download(), 0, 0, L"0.00%", 0.0f},
      {Download(), 1000, 1000, L"100.00%", 1.0f},
      {Folder(true), 10, 3, L"3个/10个", 0.3f},
      {Folder(false), 4, 0, L"0个/4个", 0.0f},
      {Folder(false), 0, 0, L"0个/0个", 0.0f},
      {Folder(false), 1000, 1, L"1个/1000个", 0.01f},
  };
  for (const auto& c : cases) {
    // Folders take the two numbers as file counts, single files take them as bytes.
    if (c.context->IsFolderTask()) {
      c.context->SetSumCount(static_cast<uint32_t>(c.total));
      c.context->SetFinishedCount(static_cast<uint32_t>(c.done));
    } else {
      c.context->SetContentLength(c.total);
      c.context->SetCompletedBytes(c.done);
    }
    std::wstring text;
    // A tolerant comparison, since fractions such as 0.3 have no exact float form. The text serves
    // as the label and is converted because the message stream is narrow.
    EXPECT_FLOAT_EQ(CTransUIDateItem::GetPercent(c.context, text), c.fraction) << WideToUtf8(c.text);
    EXPECT_EQ(text, c.text);
  }
  std::wstring text = L"old";
  EXPECT_EQ(CTransUIDateItem::GetPercent(nullptr, text), 0.0f);
  // Cleared here, whereas the state and error texts stay unchanged for a null task.
  EXPECT_EQ(text, L"");
}

TEST(TransUIDateItem, ErrorTexts) {
  // Removes stored size limits, so that the 50004 row sees the limit that holds without any, shown
  // as 4G.
  ClearCorpMaxFileSizeMap();
  // The slash makes this 261 characters, one over the limit of 260; the next path is exactly at
  // the limit and must not get the text about long names.
  const std::wstring longPath = L"/" + std::wstring(260, L'a');
  const std::wstring shortPath = L"/" + std::wstring(259, L'a');
  struct Case {
    std::shared_ptr<TransTaskContext> context;
    int32_t code;
    std::wstring path;
    std::wstring text;  // empty: the text of the error tips for the code
  } cases[] = {
      {Folder(false), 50004, L"", L"部分任务异常"},
      {Upload(), 50004, L"", L"文件需小于4G"},
      {Upload(), 50039, L"", L"上传失败，你已被移出Lumora"},
      {Download(), 50039, L"", L"下载失败，你已被移出Lumora"},
      {Download(), 10018, longPath, L"名称太长,网页版可下载"},
      {Download(), 10018, shortPath, L""},
      {Upload(), 50029, L"", L"无法上传违规文件"},
      {Upload(), 50030, L"", L"无法上传违规文件"},
      {Download(), 50030, L"", L"无法下载违规文件"},
      {Upload(), 10006, L"", L""},
  };
  for (const auto& c : cases) {
    c.context->SetErrorCode(c.code);
    c.context->SetLocalPath(c.path);
    // An empty entry takes its expectation from the shared error texts, so the table proves the
    // fallback without copying their wording.
    const std::wstring expected =
        c.text.empty() ? GetErrorTipText(std::error_code(c.code, std::generic_category())) : c.text;
    std::wstring text;
    EXPECT_TRUE(CTransUIDateItem::GetErrorTips(c.context, text)) << c.code;
    EXPECT_EQ(text, expected) << c.code;
    // A failed task shows its error as its state text.
    EXPECT_TRUE(CTransUIDateItem::GetStateTextTips(c.context, TRANS_STATUS_FAILED, text));
    EXPECT_EQ(text, expected) << c.code;
  }
  std::wstring text = L"old";
  EXPECT_FALSE(CTransUIDateItem::GetErrorTips(nullptr, text));
  EXPECT_EQ(text, L"old");
}

}  // namespace
