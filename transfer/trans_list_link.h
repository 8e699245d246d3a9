#pragma once
// What the engine registry needs of the transfer list model, which sits in
// the layer above: the user-action queue it keeps for the list model and
// closes at sign-out, the progress collector it wires to the task manager,
// and the list model it binds at sign-in. The list model's layer registers
// its side when the library loads.

#include <cstdint>
#include <list>
#include <memory>
#include <system_error>

#include "transfer/trans_interfaces.h"
#include "transfer/trans_task_context.h"

// One user request; the list model defines the commands. The stamp is the
// tick count when the command was made; every task it creates carries it.
class CTransUserAction {
 public:
  CTransUserAction();
  virtual ~CTransUserAction();
  CTransUserAction(const CTransUserAction&) = delete;
  CTransUserAction& operator=(const CTransUserAction&) = delete;

  // True when the command ran.
  virtual bool Execute() = 0;
  uint32_t GetStamp() const { return m_stamp; }

 private:
  const uint32_t m_stamp;
};

using TransUserActionList = std::list<std::shared_ptr<CTransUserAction>>;

// The user-action queue: commands run one at a time, in the order added.
class TransUserActionMan {
 public:
  // Each returns the result of posting the queue's event.
  virtual std::error_code AddActions(const TransUserActionList& actions) = 0;
  virtual std::error_code AddAction(const std::shared_ptr<CTransUserAction>& action) = 0;
  virtual std::error_code Close() = 0;

 protected:
  virtual ~TransUserActionMan() = default;
};

// The progress collector's request face, which the list model calls.
class TransUITaskManager {
 public:
  virtual void DoAction(std::shared_ptr<TransTaskContextList> tasks, int32_t action, int32_t filter) = 0;
  virtual void DisplaySubItem(std::shared_ptr<TransTaskContext> task, int32_t action) = 0;
  virtual void ResumeSubItem(std::shared_ptr<TransTaskContext> task, int32_t row, int32_t action) = 0;

 protected:
  virtual ~TransUITaskManager() = default;
};

// The list side as the registry drives it through a sign-in.
class ITransListSide {
 public:
  virtual ~ITransListSide();

  // The list model singleton: emptied and re-initialised at every sign-in,
  // emptied at sign-out.
  virtual void InitListModel() = 0;
  virtual void UnInitListModel() = 0;
  virtual void SetListModelFilter(int32_t filter) = 0;
  virtual std::shared_ptr<TransUserActionMan> NewUserActionMan() = 0;
  virtual std::shared_ptr<TransUITaskManager> NewUITaskManager() = 0;
  // The collector's face toward the task manager.
  virtual TransProgressVisitor* ProgressVisitorOf(const std::shared_ptr<TransUITaskManager>& collector) = 0;
  // Registers the list model with the collector and starts it; removes it.
  virtual void AttachListModel(const std::shared_ptr<TransUITaskManager>& collector) = 0;
  virtual void DetachListModel(const std::shared_ptr<TransUITaskManager>& collector) = 0;
};

// Null while the list model's layer is not linked in.
void SetTransListSide(ITransListSide* side);
ITransListSide* GetTransListSide();
