#pragma once
// A request body made from a string.

#include <cstdint>
#include <string>

#include "core/export.h"
#include "net/http_entity.h"

class LUMORA_API StringEntity : public HttpEntityContent {
 public:
  StringEntity(const std::string& contentType, const std::string& body);
  ~StringEntity() override;

  int64_t GetContentLength() const override;
  int64_t GetAvailableLength() const override;
  // Reads on from the last position; the entity is not rewound.
  size_t Read(char* dst, size_t n) override;

 private:
  uint64_t offset_ = 0;
  std::string body_;
};
