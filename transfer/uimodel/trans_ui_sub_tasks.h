#pragma once
// What the progress collector keeps of one folder task's files: which of them
// run, the files seen running (in the order first seen), their rows in the
// last file list sent, and the files that failed.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "transfer/trans_task_context.h"

struct TransUISubTaskInfo {
  TransUISubTaskInfo();
  ~TransUISubTaskInfo();
  TransUISubTaskInfo(const TransUISubTaskInfo&) = delete;
  TransUISubTaskInfo& operator=(const TransUISubTaskInfo&) = delete;

  void Clear();

  std::map<std::string, int32_t> runningIds;
  std::shared_ptr<TransTaskContextList> files;
  std::shared_ptr<TransTaskContextList> second;
  std::map<std::string, int32_t> rows;  // file id to its row among the current files sent
  std::shared_ptr<TransTaskContextList> failed;
};
