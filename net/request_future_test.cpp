/*
 * Checks the contract of the futures: the first completion counts, the observer hears of it once,
 * and a cancel is itself a completion with CancelledError. The tests drive a RequestFuture over a
 * bare result record through Complete, Cancel or the loss of its last reference, then compare what
 * the getters, the observer and the request handle report. The handles are never given to a
 * scheduler, so their cancelled flag changes only through the future. The last test lets
 * completion, cancel and observer registration race.
 */
#include "net/request_future.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "net/error.h"
#include "net/request_test_support.h"

using eRestAPI::CancelledError;
using eRestAPI::FutureObject;
using eRestAPI::RequestFuture;
using reqtest::CountingObserver;

namespace {

struct Record : NDRESPAR_BASE {
  Record() : NDRESPAR_BASE(1) {}
};

using Future = RequestFuture<Record>;

// Calls back into the future it observes, as the managers' observers do.
class ReentrantObserver : public eRestAPI::FutureObserver {
 public:
  // Stores what the getters return during the callback, so a test can check that the future
  // already shows its final state at that moment.
  void OnFinishSignal(const std::shared_ptr<FutureObject>& future) override {
    seenError = future->GetError();
    seenUserData = future->GetUserData();
    seenDone = future->IsDone();
  }
  std::error_code seenError;
  void* seenUserData = nullptr;
  bool seenDone = false;
};

}  // namespace

TEST(FutureTest, FirstCompletionWinsAndObserverRunsOnce) {
  auto future = std::make_shared<Future>();
  auto observer = std::make_shared<CountingObserver>();
  future->SetObserver(observer);
  EXPECT_EQ(observer->Calls(), 0);  // open: nothing yet
  EXPECT_FALSE(future->IsDone());
  EXPECT_FALSE(future->GetError());

  // Three different outcomes in a row: had a later one replaced the first, GetError would give
  // 10009 or no error instead of 50007.
  future->Complete(MakeServerErrorCode(50007));
  future->Complete(MakeServerErrorCode(10009));
  future->Complete(std::error_code());

  EXPECT_TRUE(future->IsDone());
  EXPECT_EQ(future->GetError(), MakeServerErrorCode(50007));
  EXPECT_EQ(observer->Calls(), 1);
  EXPECT_EQ(observer->Error(), MakeServerErrorCode(50007));
}

TEST(FutureTest, ObserverOnDoneFutureRunsAtOnceAndSeesUserData) {
  auto future = std::make_shared<Future>();
  future->Complete(MakeHttpErrorCode(601));
  int context = 7;
  // On a done future SetObserver runs the callback before it returns, so user data set after it
  // would reach the observer as null.
  future->SetUserData(&context);
  auto observer = std::make_shared<ReentrantObserver>();
  future->SetObserver(observer);  // the documented order: user data, then observer
  EXPECT_TRUE(observer->seenDone);
  EXPECT_EQ(observer->seenError, MakeHttpErrorCode(601));
  EXPECT_EQ(observer->seenUserData, &context);
}

TEST(FutureTest, DestroyedObserverIsNotCalled) {
  auto future = std::make_shared<Future>();
  auto observer = std::make_shared<CountingObserver>();
  future->SetObserver(observer);
  std::weak_ptr<CountingObserver> weak = observer;
  // Drops the only strong reference, so Complete below meets an expired observer and must still
  // finish the future.
  observer.reset();
  EXPECT_TRUE(weak.expired());  // the future holds it weakly
  future->Complete(std::error_code());
  EXPECT_TRUE(future->IsDone());
}

TEST(FutureTest, CancelCompletesWithCancelledErrorUnlessDone) {
  struct Case {
    const char* name;
    bool doneBefore;
    bool withHandle;
    bool expectResult;
    bool expectHandleCancelled;
  };
  const Case cases[] = {
      {"open, no handle", false, false, true, false},
      {"open, running request", false, true, true, true},
      {"already done", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto future = std::make_shared<Future>();
    auto observer = std::make_shared<CountingObserver>();
    future->SetObserver(observer);
    // Stays null in the case without a request, which also skips the handle check further down.
    HttpRequestHandlePtr handle;
    if (c.withHandle) {
      handle = CurlHandle::Create(std::make_shared<HttpRequest>(HttpRequest::GET));
      future->SetHttpHandle(handle);
    }
    if (c.doneBefore) {
      future->Complete(MakeServerErrorCode(51000));
    }
    EXPECT_EQ(future->Cancel(), c.expectResult);
    // Only a cancel that came in time sets the flag: after Complete(51000) the future is done but
    // not cancelled.
    EXPECT_EQ(future->IsCancelled(), !c.doneBefore);
    EXPECT_TRUE(future->IsDone());
    // One call in every case: from Cancel for an open future, from the earlier Complete for a done
    // one.
    EXPECT_EQ(observer->Calls(), 1);
    EXPECT_EQ(future->GetError(),
              c.doneBefore ? MakeServerErrorCode(51000) : CancelledError());
    if (handle) {
      EXPECT_EQ(handle->IsCancelled(), c.expectHandleCancelled);
    }
    EXPECT_FALSE(future->Cancel());  // done now
  }
  EXPECT_EQ(CancelledError(), std::error_code(60000, std::generic_category()));
}

// The request's own thread, woken by the cancel, ends the request at once;
// the caller of Cancel must still be the one its observer hears from.
TEST(FutureTest, ACancelIsHeardOnTheCancellingThreadThoughTheRequestEndsAtOnce) {
  class AnsweringHandle : public HttpRequestHandle {
   public:
    explicit AnsweringHandle(std::shared_ptr<Future> future) : future_(std::move(future)) {}
    std::shared_ptr<HttpRequest> GetRequest() const override { return nullptr; }
    void SetDelegate(std::shared_ptr<HttpRequestDelegate>) override {}
    bool Cancel() override {
      cancelled_ = true;
      // The join forces the worst order: the other thread's Complete has returned before the
      // future's own Cancel can go on. If Cancel held the future's lock during this call, a
      // Complete that needs the lock would block and the join would never return.
      std::thread([future = future_] { future->Complete(CancelledError()); }).join();
      return true;
    }
    bool IsCancelled() const override { return cancelled_; }
    bool Stop() override { return true; }
    bool IsStopped() const override { return false; }
    HttpParamsMap& GetParams() override { return params_; }

   private:
    std::shared_ptr<Future> future_;
    bool cancelled_ = false;
    HttpParamsMap params_;
  };
  class ThreadObserver : public eRestAPI::FutureObserver {
   public:
    void OnFinishSignal(const std::shared_ptr<FutureObject>&) override {
      ++calls;
      thread = std::this_thread::get_id();
    }
    // Atomic because a wrong implementation would run the callback on the helper thread.
    std::atomic<int> calls{0};
    std::thread::id thread;
  };
  auto future = std::make_shared<Future>();
  auto observer = std::make_shared<ThreadObserver>();
  future->SetObserver(observer);
  auto handle = std::make_shared<AnsweringHandle>(future);
  future->SetHttpHandle(handle);
  EXPECT_TRUE(future->Cancel());
  EXPECT_TRUE(handle->IsCancelled());
  EXPECT_EQ(observer->calls.load(), 1);
  // The thread id is what tells the two completions apart, since both carry CancelledError.
  EXPECT_EQ(observer->thread, std::this_thread::get_id());
  EXPECT_EQ(future->GetError(), CancelledError());
  future->SetHttpHandle(nullptr);  // the handle holds the future
}

TEST(FutureTest, DroppingLastReferenceCancelsTheRequest) {
  // Held outside the inner block, so the handle outlives the future and can be asked afterwards.
  auto handle = CurlHandle::Create(std::make_shared<HttpRequest>(HttpRequest::GET));
  {
    auto future = std::make_shared<Future>();
    future->SetHttpHandle(handle);
  }
  EXPECT_TRUE(handle->IsCancelled());

  auto finished = CurlHandle::Create(std::make_shared<HttpRequest>(HttpRequest::GET));
  {
    auto future = std::make_shared<Future>();
    future->SetHttpHandle(finished);
    future->Complete(std::error_code());
  }
  EXPECT_FALSE(finished->IsCancelled());  // a done future leaves its handle alone
}

TEST(FutureTest, ExtraResultsAndResultRecord) {
  auto future = std::make_shared<Future>();
  // With no extra result set there is nothing to hold the text, and the call must not create one.
  future->SetRetOpText("ignored without an extra result");
  EXPECT_EQ(future->GetRetOp(), nullptr);
  future->SetRetOp(std::make_shared<HttpCode601Ret>(601, 30));
  future->SetRetOpText("UploadFileNotFound");
  auto retOp = future->GetRetOp();
  ASSERT_NE(retOp, nullptr);
  EXPECT_EQ(retOp->GetKind(), RetOpKind_HttpCode601);
  EXPECT_EQ(retOp->GetHttpStatus(), 601);
  EXPECT_EQ(retOp->GetText(), "UploadFileNotFound");
  // The cast relies on the kind checked above, which HttpCode601Ret sets in its constructor.
  EXPECT_EQ(static_cast<HttpCode601Ret&>(*retOp).waitingTime, 30);

  future->SetRangeUnsupported(true);
  future->SetResponseUrl("https://host/final");
  EXPECT_TRUE(future->IsRangeUnsupported());
  EXPECT_EQ(future->GetResponseUrl(), "https://host/final");

  EXPECT_EQ(future->GetResult(), nullptr);
  auto record = std::make_shared<Record>();
  future->SetResult(record);
  EXPECT_EQ(future->GetResult(), record);
}

TEST(FutureTest, ConcurrentCompletionAndObserverRegistration) {
  // Whichever comes first, the observer hears exactly one completion.
  for (int round = 0; round < 200; ++round) {
    // The error is not checked below, because it depends on which thread wins: the round's server
    // error or CancelledError.
    auto future = std::make_shared<Future>();
    auto observer = std::make_shared<CountingObserver>();
    std::atomic<bool> go{false};
    std::thread completer([&] {
      while (!go.load()) {
      }
      future->Complete(MakeServerErrorCode(round));
    });
    std::thread canceller([&] {
      while (!go.load()) {
      }
      future->Cancel();
    });
    // Releases both spinning threads just as the observer is registered, so over the 200 rounds
    // the registration can fall before, between or after the two calls.
    go = true;
    future->SetObserver(observer);
    completer.join();
    canceller.join();
    // Both threads have been joined, so one of them has completed the future and the wait needs no
    // time; the limit only keeps a failure from hanging the test.
    ASSERT_TRUE(future->Wait(std::chrono::seconds(10)));
    ASSERT_EQ(observer->Calls(), 1) << "round " << round;
  }
}
