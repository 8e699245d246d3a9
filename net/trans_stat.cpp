/*
 * Keeps live byte counts per request handle beside running sums for finished requests, in one
 * shared object. An update overwrites a request's record with the latest figures instead of adding
 * to it. Removal just drops the record, so sizes reach the totals only through AddTotals. The
 * handle serves purely as a map key and is not dereferenced here.
 */
#include "net/trans_stat.h"

CurlInfoCollection& CurlInfoCollection::Get() {
  // Never destroyed: scheduler workers owned by other static objects (or by
  // holders that are never destroyed) may still finish a request while the
  // process's static objects are torn down.
  static CurlInfoCollection* collection = new CurlInfoCollection;
  return *collection;
}

CurlInfoCollection::CurlInfoCollection() = default;

void CurlInfoCollection::UpdateTransferInfo(const HttpRequestHandle* handle, double sent,
                                            double received, bool counted) {
  {
    std::lock_guard<std::recursive_mutex> lock(all_mu_);
    all_[handle] = {sent, received};
  }
  if (counted) {
    std::lock_guard<std::recursive_mutex> lock(counted_mu_);
    counted_[handle] = {sent, received};
  }
}

void CurlInfoCollection::RemoveTransferInfo(const HttpRequestHandle* handle) {
  {
    std::lock_guard<std::recursive_mutex> lock(all_mu_);
    all_.erase(handle);
  }
  std::lock_guard<std::recursive_mutex> lock(counted_mu_);
  counted_.erase(handle);
}

void CurlInfoCollection::AddTotals(double sent, double received, bool counted) {
  std::lock_guard<std::recursive_mutex> lock(totals_mu_);
  // The switch gates only the all-requests totals, so the counted totals can grow past them while
  // it is off.
  if (accumulate_) {
    totals_.sent += sent;
    totals_.received += received;
  }
  if (counted) {
    counted_totals_.sent += sent;
    counted_totals_.received += received;
  }
}

void CurlInfoCollection::TransferStarted() {
  // Raised before the listeners run, so one that reads GetActiveCount already sees this transfer.
  active_.fetch_add(1);
  m_listenerHelper.Notify(&CurlInfoCollectionListener::OnTransferStarted);
}

void CurlInfoCollection::TransferEnded() {
  // An unmatched end must not drive the count negative.
  int32_t n = active_.load();
  // A failed exchange reloads n, so the loop retries with the current count and stops at 0: with
  // one active and two ends, the first makes it 0 and the second changes nothing.
  while (n > 0 && !active_.compare_exchange_weak(n, n - 1)) {
  }
}

void CurlInfoCollection::SetAccumulate(bool on) {
  std::lock_guard<std::recursive_mutex> lock(totals_mu_);
  accumulate_ = on;
}

bool CurlInfoCollection::GetAccumulate() const {
  std::lock_guard<std::recursive_mutex> lock(totals_mu_);
  return accumulate_;
}

bool CurlInfoCollection::GetTransferInfo(const HttpRequestHandle* handle, TransferBytes& bytes,
                                         bool counted) const {
  // The same flag has to pick both the lock and the map, since each mutex guards just its own map.
  std::lock_guard<std::recursive_mutex> lock(counted ? counted_mu_ : all_mu_);
  const Records& records = counted ? counted_ : all_;
  auto it = records.find(handle);
  if (it == records.end()) return false;
  bytes = it->second;
  return true;
}

TransferBytes CurlInfoCollection::GetRunningCountedBytes() const {
  std::lock_guard<std::recursive_mutex> lock(counted_mu_);
  TransferBytes sum;
  for (const auto& [handle, bytes] : counted_) {
    sum.sent += bytes.sent;
    sum.received += bytes.received;
  }
  return sum;
}

TransferBytes CurlInfoCollection::GetTotals() const {
  // The copy is made under the lock, so sent and received belong to the same moment.
  std::lock_guard<std::recursive_mutex> lock(totals_mu_);
  return totals_;
}

TransferBytes CurlInfoCollection::GetCountedTotals() const {
  std::lock_guard<std::recursive_mutex> lock(totals_mu_);
  return counted_totals_;
}
