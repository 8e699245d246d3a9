/*
 * Holds the entity base and TempEntity, which reads through a borrowed chunk by moving a position
 * forward without copying or owning the buffer.
 */
#include "net/http_entity.h"

#include <algorithm>
#include <cstring>

HttpEntity::HttpEntity(std::string contentType) : content_type_(std::move(contentType)) {}
HttpEntity::~HttpEntity() = default;
std::string HttpEntity::GetContentType() const { return content_type_; }

TempEntity::TempEntity() = default;

// Starts reading from the beginning again, so one entity can serve chunk after chunk. After 4 of
// 10 bytes are read, position_ is 4 and remaining_ 6.
void TempEntity::SetChunk(const char* data, size_t length) {
  data_ = data;
  length_ = static_cast<int64_t>(length);
  remaining_ = length_;
  position_ = 0;
}

int64_t TempEntity::GetContentLength() const { return length_; }
int64_t TempEntity::GetAvailableLength() const { return remaining_; }

size_t TempEntity::Read(char* dst, size_t n) {
  if (remaining_ <= 0 || n == 0 || data_ == nullptr) return 0;
  size_t count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), remaining_));
  std::memcpy(dst, data_ + position_, count);
  position_ += static_cast<int64_t>(count);
  remaining_ -= static_cast<int64_t>(count);
  return count;
}

const char* TempEntity::GetData() const { return data_; }
