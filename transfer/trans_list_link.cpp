#include "transfer/trans_list_link.h"

#include <atomic>

#include "platform/msgloop.h"

CTransUserAction::CTransUserAction() : m_stamp(plat::GetTickCount()) {}

CTransUserAction::~CTransUserAction() = default;

ITransListSide::~ITransListSide() = default;

namespace {
// Constant-initialised: a registration made while static objects are built
// is never overwritten.
std::atomic<ITransListSide*> g_listSide{nullptr};
}  // namespace

void SetTransListSide(ITransListSide* side) { g_listSide.store(side); }

ITransListSide* GetTransListSide() { return g_listSide.load(); }
