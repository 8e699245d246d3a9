#pragma once
// What one row of the transfer list shows of its task: the coarse state,
// the state text, the percentage and its text, the speed text, the error
// text and the icon file. No state of its own; callable from any thread.

#include <memory>
#include <string>

#include "core/export.h"
#include "transfer/trans_task_context.h"
#include "transfer/uimodel/trans_ui_types.h"

class LUMORA_API CTransUIDateItem {
 public:
  CTransUIDateItem() = delete;

  // The coarse state of the task's internal state; 0 for no task.
  static TransUIState GetTransUIState(std::shared_ptr<TransTaskContext> ctx);
  // The text of a state (the task gives direction, folder flag and
  // completion type); false, text unchanged, when the state has none.
  static bool GetStateTextTips(std::shared_ptr<TransTaskContext> ctx, unsigned state, std::wstring& text);
  // The same for the task's own state; false for no task.
  static bool GetStateTextTips(std::shared_ptr<TransTaskContext> ctx, std::wstring& text);
  // The state text, else the speed text.
  static bool GetStateTips(std::shared_ptr<TransTaskContext> ctx, unsigned state, std::wstring& text);
  // The done fraction (0 to 1) and its text; a started task shows at least 0.01.
  static float GetPercent(std::shared_ptr<TransTaskContext> ctx, std::wstring& text);
  // "" for no task or speed 0, else B/s, KB/s, MB/s or GB/s; always true.
  static bool GetSpeed(std::shared_ptr<TransTaskContext> ctx, std::wstring& text);
  // The user text of the task's error; false, text unchanged, for no task.
  static bool GetErrorTips(std::shared_ptr<TransTaskContext> ctx, std::wstring& text);
  // The middle-size icon file of the task's name; false for no task.
  static bool GetThumbnailPath(std::shared_ptr<TransTaskContext> ctx, std::wstring& text);
};
