#pragma once
// Process-wide bookkeeping of the bytes each running request has moved, the
// totals of finished requests, and how many counted transfers are active.
// The per-request maps, the totals and the listener list each have their
// own lock, never held together.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "core/export.h"
#include "core/listener.h"

class HttpRequestHandle;

class LUMORA_API CurlInfoCollectionListener {
 public:
  virtual ~CurlInfoCollectionListener() = default;
  // A counted transfer started (called on the transfer's thread).
  virtual void OnTransferStarted() = 0;
};

struct LUMORA_API TransferBytes {
  double sent = 0;
  double received = 0;
};

class LUMORA_API CurlInfoCollection : public CListener<CurlInfoCollectionListener> {
 public:
  static CurlInfoCollection& Get();

  CurlInfoCollection();

  // Sets the request's byte record; counted requests are kept in a second map too.
  void UpdateTransferInfo(const HttpRequestHandle* handle, double sent, double received,
                          bool counted);
  // Forgets the request in both maps.
  void RemoveTransferInfo(const HttpRequestHandle* handle);
  // Adds a finished request's sizes: to the all-requests totals while the
  // accumulate switch is on, to the counted totals when counted.
  void AddTotals(double sent, double received, bool counted);
  // A counted transfer starts: one more active, listeners told.
  void TransferStarted();
  // A counted transfer ends: one fewer active (never below 0).
  void TransferEnded();

  void SetAccumulate(bool on);
  bool GetAccumulate() const;
  // The request's record (from the counted map when counted); false if none.
  bool GetTransferInfo(const HttpRequestHandle* handle, TransferBytes& bytes,
                       bool counted = false) const;
  // Sum of the records of the counted requests now running.
  TransferBytes GetRunningCountedBytes() const;
  TransferBytes GetTotals() const;
  TransferBytes GetCountedTotals() const;
  int32_t GetActiveCount() const { return active_.load(); }

 private:
  using Records = std::map<const HttpRequestHandle*, TransferBytes>;

  mutable std::recursive_mutex all_mu_;
  Records all_;
  mutable std::recursive_mutex counted_mu_;
  Records counted_;
  mutable std::recursive_mutex totals_mu_;
  TransferBytes totals_;
  TransferBytes counted_totals_;
  bool accumulate_ = false;
  std::atomic<int32_t> active_{0};
};
