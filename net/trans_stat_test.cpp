/*
 * Checks the transfer hub through its public calls: the active count, the byte record kept per
 * request, the running totals and the listeners told of each start. All tests but the last build a
 * hub of their own, so its counts start fresh. Requests are represented only by the addresses that
 * Handle returns. Listeners are registered by address and declared after the hub, so they are
 * destroyed before it; each test therefore removes its listeners before it ends.
 */
#include "net/trans_stat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The array is static, so the same n gives the same key in every call and on every thread. n must
// stay within 0 to 63.
const HttpRequestHandle* Handle(int n) {
  // Keys only: the hub never looks behind a handle.
  static char slots[64];
  return reinterpret_cast<const HttpRequestHandle*>(&slots[n]);
}

struct CountingListener : CurlInfoCollectionListener {
  // Atomic because ManyThreadsReport starts transfers from eight threads at once and then expects
  // an exact count.
  std::atomic<int> started{0};
  void OnTransferStarted() override { ++started; }
};

TEST(TransferStats, CountedRequestLifecycle) {
  CurlInfoCollection hub;
  CountingListener a, b;
  hub.AddListener(&a);
  hub.AddListener(&b);
  hub.AddListener(&a);  // once only

  hub.TransferStarted();
  EXPECT_EQ(hub.GetActiveCount(), 1);
  // This would be 2 if adding the same listener again had registered it twice.
  EXPECT_EQ(a.started, 1);
  EXPECT_EQ(b.started, 1);

  hub.UpdateTransferInfo(Handle(1), 100, 0, true);    // an upload
  hub.UpdateTransferInfo(Handle(1), 250, 0, true);    // records are replaced, not summed
  hub.UpdateTransferInfo(Handle(2), 0, 4096, false);  // an ordinary request
  TransferBytes bytes;
  ASSERT_TRUE(hub.GetTransferInfo(Handle(1), bytes));
  EXPECT_EQ(bytes.sent, 250);
  // The third argument limits the lookup to records reported with the flag set: request 1 is found
  // either way, request 2 only without it.
  ASSERT_TRUE(hub.GetTransferInfo(Handle(1), bytes, true));
  EXPECT_EQ(bytes.sent, 250);
  EXPECT_TRUE(hub.GetTransferInfo(Handle(2), bytes));
  EXPECT_FALSE(hub.GetTransferInfo(Handle(2), bytes, true));
  // Only flagged records count here, each with its latest value: 250, not 100 + 250.
  EXPECT_EQ(hub.GetRunningCountedBytes().sent, 250);

  hub.RemoveTransferInfo(Handle(1));
  hub.TransferEnded();
  EXPECT_EQ(hub.GetActiveCount(), 0);
  EXPECT_FALSE(hub.GetTransferInfo(Handle(1), bytes));
  EXPECT_FALSE(hub.GetTransferInfo(Handle(1), bytes, true));
  EXPECT_TRUE(hub.GetTransferInfo(Handle(2), bytes));
  hub.RemoveTransferInfo(Handle(2));
  hub.RemoveTransferInfo(Handle(2));  // removing twice is harmless
  EXPECT_FALSE(hub.GetTransferInfo(Handle(2), bytes));

  // An end without a start leaves the count at 0.
  hub.TransferEnded();
  EXPECT_EQ(hub.GetActiveCount(), 0);

  hub.RemoveListener(&a);
  hub.TransferStarted();
  EXPECT_EQ(a.started, 1);
  EXPECT_EQ(b.started, 2);
  hub.RemoveListener(&b);
}

TEST(TransferStats, TotalsFollowTheSwitchAndTheFlag) {
  CurlInfoCollection hub;
  EXPECT_FALSE(hub.GetAccumulate());
  struct Step {
    bool accumulate;
    double sent, received;
    bool counted;
    double total_sent, total_received, counted_sent, counted_received;
  };
  // One hub runs through all rows, so the last four numbers are sums so far. In the fourth row
  // both pairs grow: 1 + 100 = 101 and 5 + 100 = 105. In the last the switch is off, so the totals
  // stay at 101 and 202 while the counted ones still rise to 108 and 210.
  const std::vector<Step> steps = {
      {false, 10, 20, false, 0, 0, 0, 0},
      {false, 5, 7, true, 0, 0, 5, 7},
      {true, 1, 2, false, 1, 2, 5, 7},
      {true, 100, 200, true, 101, 202, 105, 207},
      {false, 3, 3, true, 101, 202, 108, 210},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    SCOPED_TRACE(i);
    hub.SetAccumulate(s.accumulate);
    hub.AddTotals(s.sent, s.received, s.counted);
    EXPECT_EQ(hub.GetTotals().sent, s.total_sent);
    EXPECT_EQ(hub.GetTotals().received, s.total_received);
    EXPECT_EQ(hub.GetCountedTotals().sent, s.counted_sent);
    EXPECT_EQ(hub.GetCountedTotals().received, s.counted_received);
  }
}

TEST(TransferStats, ManyThreadsReport) {
  CurlInfoCollection hub;
  hub.SetAccumulate(true);
  CountingListener listener;
  hub.AddListener(&listener);
  constexpr int kThreads = 8, kRequests = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the hub can be shared by
    // reference because the threads are joined before it goes.
    threads.emplace_back([&hub, t] {
      for (int i = 0; i < kRequests; ++i) {
        // A key per thread keeps one thread's removal from touching another's record.
        const HttpRequestHandle* h = Handle(t);
        hub.TransferStarted();
        for (int p = 1; p <= 4; ++p) hub.UpdateTransferInfo(h, p * 10.0, p * 20.0, true);
        hub.AddTotals(40, 80, true);
        hub.RemoveTransferInfo(h);
        hub.TransferEnded();
      }
    });
  }
  for (auto& th : threads) th.join();
  const double n = kThreads * kRequests;
  EXPECT_EQ(hub.GetActiveCount(), 0);
  EXPECT_EQ(listener.started, kThreads * kRequests);
  // With n = 8 * 200 = 1600 this is exactly 64000; whole numbers of this size add up in a double
  // without rounding.
  EXPECT_EQ(hub.GetTotals().sent, 40 * n);
  EXPECT_EQ(hub.GetCountedTotals().received, 80 * n);
  EXPECT_EQ(hub.GetRunningCountedBytes().sent, 0);
  hub.RemoveListener(&listener);
}

TEST(TransferStats, OneHubPerProcess) {
  EXPECT_EQ(&CurlInfoCollection::Get(), &CurlInfoCollection::Get());
}

}  // namespace
