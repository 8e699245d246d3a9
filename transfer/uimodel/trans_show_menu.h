#pragma once
// The transfer list's context menu: which entries the selected rows allow,
// worked out on a runner of its own and handed to the list model, which
// shows it on the main thread. A new request makes the one in progress give
// up, so only the latest menu is shown.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/reactor_task.h"
#include "transfer/trans_task_context.h"

class CTransUIManager;

// What the computation reads of the model, taken on the main thread when the
// menu is asked for.
struct TransMenuView {
  std::vector<std::shared_ptr<TransTaskContext>> selected;  // per selected row; empty for a summary row
  int32_t activeSize = 0;
  bool errorExists = false;
  bool transferring = false;
  int32_t pausedCount = 0;
};

class CActionShowTransmeu : public CReactorTask {
 public:
  static constexpr uint32_t kRequestEvent = 0x1;
  static constexpr std::size_t kRunnerSlot = 16;

  static const std::shared_ptr<CActionShowTransmeu>& GetInstance();
  static std::shared_ptr<CActionShowTransmeu> New();

  // No view: no rows were given, and no menu follows.
  void RequestActions(std::shared_ptr<TransMenuView> view, std::shared_ptr<CTransUIManager> model,
                      bool allSelected);
  void RequestSubTaskActions(std::shared_ptr<CTransUIManager> model);
  // The computation in progress shows no menu.
  void Cancel();

  // The mask of the view's rows.
  static unsigned long ComputeMask(const TransMenuView& view, bool allSelected, const std::function<bool()>& cancelled);

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CActionShowTransmeu() = default;
  bool Cancelled(uint64_t generation);

  // Under the task lock.
  bool m_cancel = false;
  uint64_t m_generation = 0;
  std::shared_ptr<TransMenuView> m_view;
  bool m_allSelected = false;
  std::shared_ptr<CTransUIManager> m_model;
  bool m_subTasks = false;
};
