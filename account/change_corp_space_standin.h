#pragma once
// Stand-in for the enterprise-space switcher until it is built: it keeps
// its listeners and counts the calls; no switch ever starts in this program.

#include <atomic>

#include "core/export.h"
#include "core/listener.h"

class LUMORA_API IChangeCorpSpaceListener {
 public:
  virtual ~IChangeCorpSpaceListener() = default;
  virtual void StopLastCorpSpaceComplete() = 0;
  virtual void InitNewCorpSpaceComplete() = 0;
};

class LUMORA_API CChangeCorpSpaceManager : public CListener<IChangeCorpSpaceListener> {
 public:
  CChangeCorpSpaceManager();
  ~CChangeCorpSpaceManager() override;

  // Stops and drops the switch task.
  void InitChangeCorpspaceTask();
  // Continues a switch.
  void InitNewCoprSpaceInfo();

  int TaskResets() const { return m_resets; }
  std::size_t ListenerCount() { return m_listenerHelper.GetListenerCount(); }

 private:
  std::atomic<int> m_resets{0};
};
