#include "account/sign_in_reports.h"

#include <atomic>

ISignInReports::~ISignInReports() = default;

namespace {
// Constant-initialised: a registration made while static objects are built
// is never overwritten.
std::atomic<ISignInReports*> g_reports{nullptr};
}  // namespace

void SetSignInReports(ISignInReports* reports) { g_reports.store(reports); }

ISignInReports* GetSignInReports() { return g_reports.load(); }
