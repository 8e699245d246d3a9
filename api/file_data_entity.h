#pragma once
// Request bodies read from an open local file, from its current position to
// its end, one block at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/export.h"
#include "net/http_entity.h"

namespace eRestAPI {

// transfercfg.xml "buffer_size": the block size of file reads and writes;
// 0, absent or not a positive number gives 4194304.
LUMORA_API int64_t GetTransferBufferSize();

// Streams the file in blocks of the configured buffer size; a new block is
// read only when the previous one has been handed out, straight into the
// caller's buffer when that takes a whole block. The descriptor is not owned.
class LUMORA_API FileDataEntity : public HttpEntityContent {
 public:
  explicit FileDataEntity(int fd);
  // With a given block size (0 or less: the configured one).
  FileDataEntity(int fd, int64_t chunkSize);
  ~FileDataEntity() override;

  int64_t GetContentLength() const override { return contentLength_; }
  int64_t GetAvailableLength() const override { return remaining_; }
  // 0 ends the body: end of file, a read error, or a file that grew.
  size_t Read(char* dst, size_t n) override;

  int64_t GetChunkSize() const { return chunkSize_; }
  // Number of reads of the file so far.
  int64_t GetFileReads() const { return fileReads_; }

 private:
  void Init(int64_t chunkSize);

  int fd_;
  int64_t remaining_ = 0;
  int64_t contentLength_ = 0;
  // Taken from a small pool of transfer buffers and given back with the
  // entity, so that a run of PUTs allocates none.
  std::shared_ptr<std::vector<char>> chunk_;
  int64_t chunkSize_ = 0;
  int64_t chunkLength_ = 0;
  int64_t chunkOffset_ = 0;
  int64_t fileReads_ = 0;
};

// The body of the small-file upload. It reads the file in one go when it fits
// the configured buffer size, and in blocks of that size otherwise, so a
// large file is never held whole.
class LUMORA_API SmallFileDataEntity : public HttpEntityContent {
 public:
  explicit SmallFileDataEntity(int fd);
  SmallFileDataEntity(int fd, int64_t maxBuffer);
  ~SmallFileDataEntity() override;

  int64_t GetContentLength() const override { return contentLength_; }
  int64_t GetAvailableLength() const override { return remaining_; }
  size_t Read(char* dst, size_t n) override;

  int64_t GetFileReads() const { return fileReads_; }

 private:
  void Init(int64_t maxBuffer);

  int fd_;
  int64_t remaining_ = 0;
  int64_t contentLength_ = 0;
  std::unique_ptr<char[]> buffer_;
  int64_t bufferSize_ = 0;
  int64_t readOffset_ = 0;
  int64_t dataLength_ = 0;
  int64_t fileReads_ = 0;
};

// File size and current position of a descriptor; false when either fails.
LUMORA_API bool GetFileSizeAndPosition(int fd, int64_t& size, int64_t& position);

}  // namespace eRestAPI
