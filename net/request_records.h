#pragma once
// Parameter and result records of the service operations, the records the
// managers put on top of the futures, and the extra results of transfers.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "core/export.h"

// Base of every operation's parameter record.
struct LUMORA_API NDREQPAR_BASE {
  explicit NDREQPAR_BASE(int32_t operationId);
  virtual ~NDREQPAR_BASE();

  std::string url;  // host and path, filled by Execute
  int32_t opId;
};

// Base of the records of signed operations: the values of the headers
// SessionKey, Signature and Date, filled by Execute.
struct LUMORA_API NDREQPAR_SIGNED : NDREQPAR_BASE {
  explicit NDREQPAR_SIGNED(int32_t operationId);
  ~NDREQPAR_SIGNED() override;

  std::string sessionKey;
  std::string Signature;
  std::string Date;
};

// Base of every operation's result record.
struct LUMORA_API NDRESPAR_BASE {
  explicit NDRESPAR_BASE(int32_t operationId, int32_t error = 0, const char* msg = nullptr);
  virtual ~NDRESPAR_BASE();

  int32_t errorValue;  // 0 = success, else a program error value
  std::string message;
  int32_t opId;
};

// Head of the result records the managers hand to their listeners.
struct LUMORA_API SignalResultBase {
  SignalResultBase();
  virtual ~SignalResultBase();

  void* cookie = nullptr;
  std::error_code error;
};

namespace eRestAPI {
class FutureObserver;
}

// Attached to a future as user data: keeps the completion observer alive
// (the future holds it weakly) and names the record it fills (not owned).
struct LUMORA_API SignalContext {
  SignalContext(std::shared_ptr<eRestAPI::FutureObserver> observer, SignalResultBase* result);
  virtual ~SignalContext();

  std::shared_ptr<eRestAPI::FutureObserver> observer;
  SignalResultBase* result;
};

enum RetOpKind : int32_t {
  RetOpKind_Plain = 0,
  RetOpKind_HttpCode601 = 1,
};

// Extra result of a finished transfer-type request.
class LUMORA_API RetOpBase {
 public:
  explicit RetOpBase(int32_t httpStatus, int32_t kind = RetOpKind_Plain);
  virtual ~RetOpBase();

  virtual int32_t GetHttpStatus() const;
  virtual void SetText(const std::string& text);
  virtual std::string GetText() const;
  virtual int32_t GetKind() const;

 private:
  int32_t httpStatus_;
  std::string text_;
  int32_t kind_;
};

// HTTP 601 answer: the service asks the client to wait before it retries.
class LUMORA_API HttpCode601Ret : public RetOpBase {
 public:
  HttpCode601Ret(int32_t httpStatus, int64_t waitingTime);
  ~HttpCode601Ret() override;

  int64_t waitingTime;
};
