#pragma once
// Body entities: what a request sends and what a response delivers, read
// piece by piece so large bodies never sit in memory whole.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/export.h"

class LUMORA_API HttpEntity {
 public:
  explicit HttpEntity(std::string contentType = std::string());
  virtual ~HttpEntity();
  virtual std::string GetContentType() const;
  virtual int64_t GetContentLength() const = 0;

 protected:
  std::string content_type_;
};

// The body type of every request and response.
class LUMORA_API HttpEntityContent : public HttpEntity {
 public:
  using HttpEntity::HttpEntity;
  // Bytes not read yet.
  virtual int64_t GetAvailableLength() const = 0;
  // Copies up to n bytes to dst and returns how many were copied (0 at end).
  virtual size_t Read(char* dst, size_t n) = 0;
  // The current bytes when the entity has one contiguous buffer, else null.
  virtual const char* GetData() const { return nullptr; }
};

// Wraps the body chunk libcurl delivered last; valid only inside the
// delegate call that receives it.
class LUMORA_API TempEntity : public HttpEntityContent {
 public:
  TempEntity();
  void SetChunk(const char* data, size_t length);
  int64_t GetContentLength() const override;
  int64_t GetAvailableLength() const override;
  size_t Read(char* dst, size_t n) override;
  const char* GetData() const override;

 private:
  const char* data_ = nullptr;
  int64_t length_ = 0;
  int64_t remaining_ = 0;
  int64_t position_ = 0;
};
