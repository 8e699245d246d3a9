#pragma once
// Error codes of the library: a value with one of six categories (or the
// standard generic and system ones). Value 0 is success in every category;
// the default std::error_code (0, system category) is the library's default.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "core/export.h"

// The program's own error values; they live in the server category unless a
// caller says otherwise. Only values with a fixed meaning have a name here.
enum NdErrorCode : int32_t {
  ND_OK = 0,
  ND_ERR_GENERAL = 10000,
  ND_ERR_SESSION_EXPIRED = 10001,
  ND_ERR_NOT_FOUND = 10002,
  ND_ERR_NO_PRIVILEGE = 10003,
  ND_ERR_STATUS = 10005,
  ND_ERR_FILE_MODIFIED = 10006,
  ND_ERR_DOWNLOAD_FILE_ACCESS = 10007,
  ND_ERR_NOT_LOGGED_IN = 10008,
  ND_ERR_BAD_RESPONSE = 10009,  // a body that cannot be parsed
  ND_ERR_FILE_LOCKED = 10012,
  ND_ERR_NO_DISK_SPACE = 10013,
  ND_ERR_ZERO_SIZE_FILE = 10016,
  ND_ERR_PATH_NOT_EXISTS = 10018,
  ND_ERR_NOT_SUPPORTED = 10020,
  ND_ERR_DB_EXCEPTION = 10027,
  // A service host, key or secret that a configuration file lacks or gets
  // wrong; the log names the file and the key.
  ND_ERR_CONFIG = 10030,
  // TLS: a server certificate no trusted authority vouches for, one issued
  // for another host name, and a secure connection that failed otherwise.
  ND_ERR_TLS_UNTRUSTED = 10031,
  ND_ERR_TLS_HOST_MISMATCH = 10032,
  ND_ERR_TLS_FAILED = 10033,
  ND_ERR_TRANSFER_DATA = 11000,
  ND_ERR_SRV_NOT_FOUND = 20000,
  ND_ERR_SRV_TYPE = 20001,
  ND_ERR_SRV_EXPIRED = 20002,
  ND_ERR_SRV_ACCOUNT_FROZEN = 20003,
  ND_ERR_SRV_ARREARS = 20004,
  ND_ERR_SRV_BAD_REQUEST = 20005,
  ND_ERR_SRV_CANNOT_CANCEL = 20006,
  ND_ERR_SRV_NEED_REFRESH = 20007,
  ND_ERR_INVALID_ARGUMENT = 50000,
  ND_ERR_NO_SUCH_USER = 50001,
  ND_ERR_INVALID_PASSWORD = 50002,
  ND_ERR_ALREADY_EXISTS = 50003,
  ND_ERR_FILE_TOO_LARGE = 50004,
  ND_ERR_INSUFFICIENT_STORAGE = 50005,
  ND_ERR_PARENT_NOT_FOLDER = 50006,
  ND_ERR_INVALID_SESSION_KEY = 50007,
  ND_ERR_INVALID_SIGNATURE = 50008,
  ND_ERR_UPLOAD_VERIFY_FAILED = 50009,
  ND_ERR_UPLOAD_FILE_NOT_FOUND = 50010,
  ND_ERR_FILE_NOT_FOUND = 50014,
  ND_ERR_CORP_AUTH_EXPIRED = 50040,  // the corporation's authorisation ran out
  ND_ERR_INTERNAL = 51000,
  ND_ERR_DOWNLOAD_INTERNAL = 51001,
  ND_ERR_CANCELLED = 60000,
  ND_ERR_FILE_ACCESS = 60001,
  ND_ERR_OUT_OF_MEMORY = 60002,
  ND_ERR_UPLOAD_FAILED = 60003,
  ND_ERR_CHUNK_FAILED = 60004,
  ND_ERR_PARTIAL_FILE = 60005,
  ND_ERR_REMOTE_DENIED = 60006,
  ND_ERR_BAD_RESUME = 60007,
  ND_ERR_FILE_SIZE_EXCEEDED = 60008,
  ND_ERR_SEND_REWIND = 60009,
  ND_ERR_TIMEOUT = 61000,
  ND_ERR_UNEXPECTED_STATUS = 61001,
  ND_ERR_CONNECT_FAILED = 61002,
  ND_ERR_HTTP_RETURNED_ERROR = 61003,
  ND_ERR_SEND_RECV = 61004,
  ND_ERR_AGAIN = 61005,
  ND_ERR_NO_CONNECTION = 61006,
  ND_ERR_ALREADY_INITIALIZED = 100001,
};

class LUMORA_API http_err_category : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
};

class LUMORA_API server_err_category : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
};

class LUMORA_API tx_err_category : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
};

class LUMORA_API nddb_err_category : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
};

class LUMORA_API fssync_err_category : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
};

class LUMORA_API conflict_err_category : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
};

// Process-wide singletons, made on first use and kept until exit.
LUMORA_API const std::error_category& GetHttpErrCategory();
LUMORA_API const std::error_category& GetServerErrCategory();
LUMORA_API const std::error_category& GetTxErrCategory();
LUMORA_API const std::error_category& GetNddbErrCategory();
LUMORA_API const std::error_category& GetFssyncErrCategory();
LUMORA_API const std::error_category& GetConflictErrCategory();

LUMORA_API std::error_code MakeServerErrorCode(int32_t value);
LUMORA_API std::error_code MakeHttpErrorCode(int32_t value);
LUMORA_API std::error_code MakeTxErrorCode(int32_t value);

// The user message (UTF-8) of a program error value; empty when it has none.
LUMORA_API std::string GetErrorMessage(int32_t value);

// A service error name ("FileNotFound", ...) to its program value; names are
// compared exactly and anything unknown (the empty text too) gives 10000.
LUMORA_API int32_t ServerErrorNameToValue(std::string_view name);

// A libcurl result (CURLcode) to the program's error code.
LUMORA_API std::error_code CurlCodeToErrorCode(int curl_result);

// Maps the libcurl result carried by a failure's error code; only the value
// is looked at, not the category.
LUMORA_API std::error_code MapCurlErrorCode(const std::error_code& failure);

// A Win32 error number to a program value; unknown numbers give default_value.
LUMORA_API int32_t Win32ErrorToErrorValue(uint32_t win32_error, int32_t default_value);

// The Win32 error number that stands for an errno value of a file call (2
// file not found, 3 path not found, 5 access denied, 8 out of memory, 32
// sharing violation, 112 disk full, 183 already exists, 258 time-out); 31
// (device failure) for anything else, 0 for 0.
LUMORA_API uint32_t ErrnoToWin32Error(int errnum);

// The same mapping for the errno values our file and socket calls report.
LUMORA_API int32_t ErrnoToErrorValue(int errnum, int32_t default_value);

// Error numbers stored by older versions with transfer tasks to the current
// program values; numbers not in the table come back unchanged.
LUMORA_API int32_t ConvertLegacyErrorCode(int32_t code);
