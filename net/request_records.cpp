/*
 * Constructors, destructors and plain accessors of the operation records, the signal records and
 * the extra transfer results; they only store what they are given.
 */
#include "net/request_records.h"

#include <utility>

NDREQPAR_BASE::NDREQPAR_BASE(int32_t operationId) : opId(operationId) {}
NDREQPAR_BASE::~NDREQPAR_BASE() = default;

NDREQPAR_SIGNED::NDREQPAR_SIGNED(int32_t operationId) : NDREQPAR_BASE(operationId) {}
NDREQPAR_SIGNED::~NDREQPAR_SIGNED() = default;

// A null msg, the default in the declaration, becomes an empty message, because a std::string must
// not be built from a null pointer.
NDRESPAR_BASE::NDRESPAR_BASE(int32_t operationId, int32_t error, const char* msg)
    : errorValue(error), message(msg ? msg : ""), opId(operationId) {}
NDRESPAR_BASE::~NDRESPAR_BASE() = default;

SignalResultBase::SignalResultBase() = default;
SignalResultBase::~SignalResultBase() = default;

SignalContext::SignalContext(std::shared_ptr<eRestAPI::FutureObserver> obs, SignalResultBase* res)
    : observer(std::move(obs)), result(res) {}
SignalContext::~SignalContext() = default;

RetOpBase::RetOpBase(int32_t httpStatus, int32_t kind) : httpStatus_(httpStatus), kind_(kind) {}
RetOpBase::~RetOpBase() = default;
int32_t RetOpBase::GetHttpStatus() const { return httpStatus_; }
void RetOpBase::SetText(const std::string& text) { text_ = text; }
std::string RetOpBase::GetText() const { return text_; }
int32_t RetOpBase::GetKind() const { return kind_; }

// The kind is fixed here and the caller has no say in it, so code that finds RetOpKind_HttpCode601
// can cast to this type and read waitingTime.
HttpCode601Ret::HttpCode601Ret(int32_t httpStatus, int64_t waiting)
    : RetOpBase(httpStatus, RetOpKind_HttpCode601), waitingTime(waiting) {}
HttpCode601Ret::~HttpCode601Ret() = default;
