#include "core/listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/action_counter.h"

namespace {

struct IProbeListener {
  virtual ~IProbeListener() = default;
  virtual void OnEvent(int value, const std::shared_ptr<std::string>& payload) = 0;
};

class ProbeSubject : public CListener<IProbeListener> {
 public:
  void Fire(int value, const std::shared_ptr<std::string>& payload) {
    m_listenerHelper.Notify(&IProbeListener::OnEvent, value, payload);
  }
  size_t Count() { return m_listenerHelper.GetListenerCount(); }
};

// Listeners sorted by address; each logs its index and may act once.
class Probe : public IProbeListener {
 public:
  Probe(std::vector<int>* log, int index) : m_log(log), m_index(index) {}
  void OnEvent(int, const std::shared_ptr<std::string>& payload) override {
    m_log->push_back(m_index);
    lastPayload = payload.get();
    if (action) {
      auto act = std::move(action);
      action = nullptr;
      act();
    }
  }
  std::function<void()> action;
  const std::string* lastPayload = nullptr;

 private:
  std::vector<int>* m_log;
  int m_index;
};

struct Listeners {
  std::vector<int> log;
  std::vector<std::unique_ptr<Probe>> owned;  // sorted by address; index = position
  std::vector<Probe*> probes;

  explicit Listeners(int n) {
    for (int i = 0; i < n; ++i) owned.push_back(std::make_unique<Probe>(&log, 0));
    std::sort(owned.begin(), owned.end(),
              [](const auto& a, const auto& b) { return std::less<Probe*>()(a.get(), b.get()); });
    for (int i = 0; i < n; ++i) {
      *owned[i] = Probe(&log, i);
      probes.push_back(owned[i].get());
    }
  }
};

}  // namespace

TEST(ObserverList, NotifiesOnceEachInAscendingAddressOrder) {
  Listeners ls(4);
  ProbeSubject subject;
  for (int i : {3, 1, 0, 2, 1}) subject.AddListener(ls.probes[i]);
  EXPECT_EQ(subject.Count(), 4u);
  auto payload = std::make_shared<std::string>("x");
  subject.Fire(1, payload);
  EXPECT_EQ(ls.log, (std::vector<int>{0, 1, 2, 3}));
  for (Probe* p : ls.probes) EXPECT_EQ(p->lastPayload, payload.get());  // one shared object

  // Added twice, removed once: gone. Removing an absent listener is harmless.
  ls.log.clear();
  for (Probe* p : ls.probes) subject.RemoveListener(p);
  subject.RemoveListener(ls.probes[0]);
  subject.Fire(2, payload);
  EXPECT_TRUE(ls.log.empty());
  EXPECT_EQ(subject.Count(), 0u);
}

TEST(ObserverList, ChangesDuringANotificationKeepThePassSound) {
  // Listener 1 of 0..3 acts during the first pass; the later listeners it
  // removes are deleted at once, so reaching them again would be a fault.
  struct Case {
    const char* name;
    std::function<void(ProbeSubject&, Listeners&)> act;
    std::vector<int> firstPass;
    std::vector<int> secondPass;
  };
  auto removeAndDelete = [](ProbeSubject& s, Listeners& ls, int i) {
    s.RemoveListener(ls.probes[i]);
    ls.owned[i].reset();
  };
  const std::vector<Case> cases = {
      {"removes itself", [](ProbeSubject& s, Listeners& ls) { s.RemoveListener(ls.probes[1]); },
       {0, 1, 2, 3}, {0, 2, 3}},
      {"removes itself and deletes it",
       [&](ProbeSubject& s, Listeners& ls) { removeAndDelete(s, ls, 1); }, {0, 1, 2, 3}, {0, 2, 3}},
      {"removes and deletes the next",
       [&](ProbeSubject& s, Listeners& ls) { removeAndDelete(s, ls, 2); }, {0, 1, 3}, {0, 1, 3}},
      {"removes all later ones",
       [&](ProbeSubject& s, Listeners& ls) {
         removeAndDelete(s, ls, 2);
         removeAndDelete(s, ls, 3);
       },
       {0, 1}, {0, 1}},
      {"removes an earlier one", [](ProbeSubject& s, Listeners& ls) { s.RemoveListener(ls.probes[0]); },
       {0, 1, 2, 3}, {1, 2, 3}},
      {"removes everyone",
       [&](ProbeSubject& s, Listeners& ls) {
         for (int i = 0; i < 4; ++i) s.RemoveListener(ls.probes[i]);
       },
       {0, 1}, {}},
  };
  for (const Case& c : cases) {
    Listeners ls(4);
    ProbeSubject subject;
    for (Probe* p : ls.probes) subject.AddListener(p);
    ls.probes[1]->action = [&] { c.act(subject, ls); };
    subject.Fire(1, nullptr);
    EXPECT_EQ(ls.log, c.firstPass) << c.name;
    ls.log.clear();
    subject.Fire(2, nullptr);
    EXPECT_EQ(ls.log, c.secondPass) << c.name;
  }
}

TEST(ObserverList, ListenersAddedDuringANotificationByAddress) {
  // One added after the acting listener's address is reached in the same
  // pass, one added before it is not.
  Listeners ls(4);
  ProbeSubject subject;
  subject.AddListener(ls.probes[1]);
  subject.AddListener(ls.probes[2]);
  ls.probes[2]->action = [&] {
    subject.AddListener(ls.probes[0]);
    subject.AddListener(ls.probes[3]);
  };
  subject.Fire(1, nullptr);
  EXPECT_EQ(ls.log, (std::vector<int>{1, 2, 3}));
  ls.log.clear();
  subject.Fire(1, nullptr);
  EXPECT_EQ(ls.log, (std::vector<int>{0, 1, 2, 3}));
}

// A listener that records each call in its own memory, so that a call
// reaching it after its removal and deletion is a use after free.
class Counted : public IProbeListener {
 public:
  void OnEvent(int, const std::shared_ptr<std::string>&) override {
    calls.fetch_add(1);
    if (during) during();
    finished = true;
  }
  std::atomic<int> calls{0};
  std::atomic<bool> finished{false};
  std::function<void()> during;
};

template <class Pred>
bool WaitFor(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  return pred();
}

TEST(ObserverList, ConcurrentChangesNeverReachARemovedListener) {
  ProbeSubject subject;
  Counted stable;
  subject.AddListener(&stable);
  std::atomic<bool> stop{false};
  std::atomic<int> churned{0};
  std::thread churn([&] {
    while (!stop) {
      auto extra = std::make_unique<Counted>();
      subject.AddListener(extra.get());
      subject.RemoveListener(extra.get());
      extra.reset();  // deleted at once: a later call would touch freed memory
      churned.fetch_add(1);
    }
  });
  // A second notifier, so that passes overlap as well.
  int otherPasses = 0;
  std::thread other([&] {
    for (; !stop; ++otherPasses) subject.Fire(0, nullptr);
  });
  for (int i = 0; i < 2000; ++i) subject.Fire(i, nullptr);
  EXPECT_TRUE(WaitFor([&] { return churned.load() > 0; }));
  stop = true;
  churn.join();
  other.join();
  EXPECT_EQ(stable.calls.load(), 2000 + otherPasses);  // reached on every pass
}

TEST(ObserverList, APassNeverReachesAListenerAnotherThreadAddedAfterItBegan) {
  // Probe 0 holds the pass on the notifier's thread while this thread adds
  // probe 1 (above it by address): that news predates probe 1, so it is the
  // next pass that reaches it.
  Listeners ls(2);
  ProbeSubject subject;
  std::atomic<bool> inCall{false}, added{false};
  ls.probes[0]->action = [&] {
    inCall = true;
    ASSERT_TRUE(WaitFor([&] { return added.load(); }));
  };
  subject.AddListener(ls.probes[0]);
  std::thread notifier([&] { subject.Fire(1, nullptr); });
  ASSERT_TRUE(WaitFor([&] { return inCall.load(); }));
  subject.AddListener(ls.probes[1]);
  added = true;
  notifier.join();
  EXPECT_EQ(ls.log, (std::vector<int>{0}));
  ls.log.clear();
  subject.Fire(2, nullptr);
  EXPECT_EQ(ls.log, (std::vector<int>{0, 1}));
}

TEST(ObserverList, RemovalWaitsForACallRunningOnAnotherThread) {
  ProbeSubject subject;
  auto slow = std::make_unique<Counted>();
  std::atomic<bool> removing{false};
  slow->during = [&] {
    // Hold the call until the remover has started, then keep it a while
    // longer: a removal that did not wait would return in the meantime.
    ASSERT_TRUE(WaitFor([&] { return removing.load(); }));
    for (int i = 0; i < 20000; ++i) std::this_thread::yield();
  };
  subject.AddListener(slow.get());
  std::thread notifier([&] { subject.Fire(1, nullptr); });
  ASSERT_TRUE(WaitFor([&] { return slow->calls.load() == 1; }));
  removing = true;
  subject.RemoveListener(slow.get());
  EXPECT_TRUE(slow->finished);
  slow.reset();
  notifier.join();
  subject.Fire(2, nullptr);
  EXPECT_EQ(subject.Count(), 0u);
}

TEST(ObserverList, WaitingForThePassesUnderWayReturnsOnceTheyReachedTheirLastListener) {
  // Probe 0 holds a pass on the notifier's thread; the wait begun meanwhile
  // returns only after probe 1 has had its call. A listener that waits from
  // inside its own call is not held up by its own pass.
  Listeners ls(2);
  ProbeSubject subject;
  std::atomic<bool> inCall{false}, waiting{false}, innerWaitReturned{false};
  ls.probes[0]->action = [&] {
    inCall = true;
    ASSERT_TRUE(WaitFor([&] { return waiting.load(); }));
    for (int i = 0; i < 20000; ++i) std::this_thread::yield();
  };
  ls.probes[1]->action = [&] {
    subject.WaitForPassesUnderWay();
    innerWaitReturned = true;
  };
  subject.AddListener(ls.probes[0]);
  subject.AddListener(ls.probes[1]);
  subject.WaitForPassesUnderWay();  // none under way
  std::thread notifier([&] { subject.Fire(1, nullptr); });
  ASSERT_TRUE(WaitFor([&] { return inCall.load(); }));
  waiting = true;
  subject.WaitForPassesUnderWay();
  EXPECT_EQ(ls.log, (std::vector<int>{0, 1}));
  EXPECT_TRUE(innerWaitReturned);
  notifier.join();
}

TEST(ObserverList, ListsThatNotifyEachOtherNeverNestTheirLocks) {
  // A's listener notifies B and B's listener notifies A: the two lists are
  // entered in both orders, on one thread and on two at once. Holding a list
  // lock across a call would deadlock here, or be reported by ThreadSanitizer
  // as a lock-order inversion.
  ProbeSubject a, b;
  struct Relay : IProbeListener {
    ProbeSubject* to = nullptr;
    std::atomic<int> calls{0};
    void OnEvent(int hops, const std::shared_ptr<std::string>& payload) override {
      calls.fetch_add(1);
      if (hops > 0) to->Fire(hops - 1, payload);
    }
  };
  Relay toB, toA;
  toB.to = &b;
  toA.to = &a;
  a.AddListener(&toB);
  b.AddListener(&toA);
  a.Fire(1, nullptr);  // A, then B inside it
  b.Fire(1, nullptr);  // B, then A inside it
  EXPECT_EQ(toB.calls.load(), 2);
  EXPECT_EQ(toA.calls.load(), 2);

  constexpr int kRounds = 500;
  std::thread left([&] {
    for (int i = 0; i < kRounds; ++i) a.Fire(3, nullptr);
  });
  std::thread right([&] {
    for (int i = 0; i < kRounds; ++i) b.Fire(3, nullptr);
  });
  left.join();
  right.join();
  EXPECT_EQ(toB.calls.load() + toA.calls.load(), 4 + 2 * kRounds * 4);
}

TEST(ActionTaskCounters, EntriesLiveWhileTheirCountIsPositive) {
  struct Step {
    const char* op;  // "add" or "release"
    int key;
    int n;
    bool hasEntry;  // for the key, after the step
    int count;
  };
  const std::vector<Step> steps = {
      {"add", 3, 2, true, 2},      {"release", 3, 0, true, 1}, {"release", 3, 0, false, 0},
      {"release", 3, 0, false, 0}, {"add", 0, 0, false, 0},    {"add", 0, -4, false, 0},
      {"add", 5, 1, true, 1},      {"add", 5, 3, true, 4},     {"release", 6, 0, false, 0},
  };
  CActionTaskRegistry registry;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (std::string(s.op) == "add")
      registry.AddActionTask(s.key, s.n);
    else
      registry.ReleaseActionTask(s.key);
    EXPECT_EQ(registry.HasEntry(s.key), s.hasEntry) << "step " << i;
    EXPECT_EQ(registry.GetActionTaskCount(s.key), s.count) << "step " << i;
  }
  EXPECT_EQ(&CActionTaskRegistry::Get(), &CActionTaskRegistry::Get());
}

TEST(ActionTaskCounters, InfoAddIgnoresNonPositiveAmounts) {
  ActionTaskInfo info(2);
  EXPECT_EQ(info.Add(0), 0);
  EXPECT_EQ(info.Add(-1), 0);
  EXPECT_EQ(info.Add(3), 3);
  EXPECT_EQ(info.Release(), 2);
  EXPECT_EQ(info.GetCount(), 2);
  EXPECT_EQ(info.GetKey(), 2);
}

TEST(ActionTaskCounters, ConcurrentAddsAndReleasesBalance) {
  CActionTaskRegistry registry;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&registry, t] {
      for (int i = 0; i < 500; ++i) {
        registry.AddActionTask(t % 2, 1);
        registry.ReleaseActionTask(t % 2);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(registry.HasEntry(0));
  EXPECT_FALSE(registry.HasEntry(1));
}
