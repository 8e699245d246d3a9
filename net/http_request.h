#pragma once
// The description of one HTTP request and of its response.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/export.h"
#include "net/http_entity.h"

// Header map ordered byte by byte; names are compared exactly.
class LUMORA_API HttpHeaderMessage {
 public:
  using Map = std::map<std::string, std::string>;

  void SetHeader(const std::string& name, const std::string& value);
  std::string GetHeader(const std::string& name) const;  // empty when absent
  bool HasHeader(const std::string& name) const;
  void RemoveHeader(const std::string& name);
  const Map& GetHeaders() const { return headers_; }

 private:
  Map headers_;
};

class LUMORA_API HttpRequest {
 public:
  enum Method : int32_t { GET = 0, POST = 1, PUT = 2, HEAD = 3 };
  static constexpr int32_t kDefaultBufferSize = 0x20000;

  HttpRequest(int32_t method, int32_t statisticsFlag = 0, int32_t transferFlag = 0,
              int32_t bufferSize = kDefaultBufferSize);
  virtual ~HttpRequest();

  // Stores the URL with the cache-defeating rand item appended.
  void SetUrl(const std::string& url);
  // Stores the URL unchanged.
  void AssignUrl(const std::string& url);
  std::string GetUrl() const { return url_; }

  void SetEntity(std::shared_ptr<HttpEntityContent> entity) { entity_ = std::move(entity); }
  std::shared_ptr<HttpEntityContent> GetEntity() const { return entity_; }
  void SetContentType(const std::string& type) { headers_.SetHeader("Content-Type", type); }

  int32_t GetMethod() const { return method_; }
  HttpHeaderMessage& GetHeaders() { return headers_; }
  const HttpHeaderMessage& GetHeaders() const { return headers_; }
  void SetHeader(const std::string& name, const std::string& value) { headers_.SetHeader(name, value); }
  std::string GetHeader(const std::string& name) const { return headers_.GetHeader(name); }

  int32_t GetStatisticsFlag() const { return statistics_flag_; }
  int32_t GetTransferFlag() const { return transfer_flag_; }
  int32_t GetBufferSize() const { return buffer_size_; }

 private:
  int32_t method_;
  HttpHeaderMessage headers_;
  std::string url_;
  std::shared_ptr<HttpEntityContent> entity_;
  int32_t statistics_flag_;
  int32_t transfer_flag_;
  int32_t buffer_size_;
};

class LUMORA_API HttpResponse {
 public:
  HttpResponse();
  virtual ~HttpResponse();

  int32_t GetStatusCode() const { return status_; }
  void SetStatusCode(int32_t status) { status_ = status; }
  std::string GetUrl() const { return url_; }
  void SetUrl(const std::string& url) { url_ = url; }

  // "Content-Length" as a number; -1 when absent, empty or not a number.
  int64_t GetContentLength() const;
  // A value above 0 is stored as decimal text; 0 or less removes the header.
  void SetContentLength(int64_t length);
  std::string GetContentType() const { return headers_.GetHeader("Content-Type"); }
  std::string GetLocation() const { return headers_.GetHeader("Location"); }

  HttpHeaderMessage& GetHeaders() { return headers_; }
  const HttpHeaderMessage& GetHeaders() const { return headers_; }
  std::string GetHeader(const std::string& name) const { return headers_.GetHeader(name); }

 private:
  HttpHeaderMessage headers_;
  std::string url_;
  int32_t status_ = 0;
};
