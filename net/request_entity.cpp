/*
 * Serves a request body from its own copy of a string, moving an offset forward with each read
 * until nothing is left.
 */
#include "net/request_entity.h"

#include <algorithm>
#include <cstring>

StringEntity::StringEntity(const std::string& contentType, const std::string& body)
    : HttpEntityContent(contentType), body_(body) {}

StringEntity::~StringEntity() = default;

int64_t StringEntity::GetContentLength() const { return static_cast<int64_t>(body_.size()); }

int64_t StringEntity::GetAvailableLength() const {
  return static_cast<int64_t>(body_.size() - offset_);
}

size_t StringEntity::Read(char* dst, size_t n) {
  // offset_ never exceeds the size, so the subtraction cannot wrap. Ten bytes read with n = 4 come
  // as 4, 4, 2, then 0.
  size_t count = std::min<uint64_t>(n, body_.size() - offset_);
  if (count == 0 || dst == nullptr) {
    return 0;
  }
  std::memcpy(dst, body_.data() + offset_, count);
  offset_ += count;
  return count;
}
