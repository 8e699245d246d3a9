/*
 * Keeps the headers and URLs of requests and responses, and turns the length header into a number
 * and back.
 */
#include "net/http_request.h"

#include <charconv>

#include "core/strutil.h"

void HttpHeaderMessage::SetHeader(const std::string& name, const std::string& value) {
  headers_[name] = value;
}

// An absent header and one stored with an empty value both give an empty string; HasHeader tells
// them apart.
std::string HttpHeaderMessage::GetHeader(const std::string& name) const {
  auto it = headers_.find(name);
  return it == headers_.end() ? std::string() : it->second;
}

bool HttpHeaderMessage::HasHeader(const std::string& name) const {
  return headers_.count(name) != 0;
}

void HttpHeaderMessage::RemoveHeader(const std::string& name) { headers_.erase(name); }

HttpRequest::HttpRequest(int32_t method, int32_t statisticsFlag, int32_t transferFlag,
                         int32_t bufferSize)
    : method_(method),
      statistics_flag_(statisticsFlag),
      transfer_flag_(transferFlag),
      buffer_size_(bufferSize) {}

HttpRequest::~HttpRequest() = default;

// The stored URL differs from the argument, so passing GetUrl() back in would append a second
// item.
void HttpRequest::SetUrl(const std::string& url) { url_ = AppendRandParam(url); }

void HttpRequest::AssignUrl(const std::string& url) { url_ = url; }

HttpResponse::HttpResponse() = default;
HttpResponse::~HttpResponse() = default;

int64_t HttpResponse::GetContentLength() const {
  std::string text = headers_.GetHeader("Content-Length");
  if (text.empty()) return -1;
  int64_t value = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12" gives 12, while "12a" stops at the a and gives -1, as
  // does a number too large for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

void HttpResponse::SetContentLength(int64_t length) {
  if (length > 0)
    headers_.SetHeader("Content-Length", std::to_string(length));
  else
    headers_.RemoveHeader("Content-Length");
}
