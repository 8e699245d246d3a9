/*
 * Streams an open file as an HTTP body, from its current position to its end. Both entities fix
 * the content length when they are built, then count remaining_ down as Read() hands bytes out.
 * FileDataEntity borrows its buffer from a pool and can read straight into the caller's memory;
 * SmallFileDataEntity owns a buffer no larger than the content. Both use the descriptor's own file
 * position, so nothing else may read or seek on it until the body is sent.
 */
#include "api/file_data_entity.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log.h"
#include "core/xmlconfig.h"

namespace eRestAPI {

namespace {

// 4 MiB, used when the configuration gives no positive size.
constexpr int64_t kDefaultChunkSize = 4194304;
const char kOctetStream[] = "application/octet-stream";

// Reads until count bytes, end of file or an error; -1 on error.
int64_t ReadFull(int fd, char* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    // read() may deliver less than asked, so each round continues behind the bytes already stored.
    ssize_t got = ::read(fd, buffer + done, static_cast<size_t>(count - done));
    if (got < 0) {
      // A signal arrived before any data was read; the same read is simply tried again.
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Buffers of finished entities, kept for the next ones (one per worker
// thread is plenty).
class TransferBufferPool {
 public:
  // Takes the first free buffer that is large enough, so a request for 100 bytes may get 4 MiB.
  // Callers must keep their own length and not rely on size().
  std::shared_ptr<std::vector<char>> Take(size_t size) {
    std::vector<char>* buffer = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        if ((*it)->size() >= size) {
          buffer = it->release();
          m_free.erase(it);
          break;
        }
      }
    }
    if (buffer == nullptr) buffer = new std::vector<char>(size);
    // The deleter returns the buffer to the pool instead of freeing it, so the pool must outlive
    // the pointers it gives out.
    return std::shared_ptr<std::vector<char>>(buffer, [this](std::vector<char>* b) { Give(b); });
  }

 private:
  static constexpr size_t kKept = 8;
  void Give(std::vector<char>* buffer) {
    // Declared before the lock, so it is destroyed after it: a buffer beyond the eight kept ones
    // is freed with the mutex already released.
    std::unique_ptr<std::vector<char>> owned(buffer);
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_free.size() < kKept) m_free.push_back(std::move(owned));
  }
  std::mutex m_lock;
  std::vector<std::unique_ptr<std::vector<char>>> m_free;
};

TransferBufferPool& BufferPool() {
  // Never destroyed: entities may still give buffers back at exit.
  static TransferBufferPool* pool = new TransferBufferPool();
  return *pool;
}

}  // namespace

int64_t GetTransferBufferSize() {
  int value = 0;
  if (!GetXmlConfigInt(value, L"buffer_size", L"transfercfg.xml") || value <= 0) {
    return kDefaultChunkSize;
  }
  return value;
}

bool GetFileSizeAndPosition(int fd, int64_t& size, int64_t& position) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  // Also turns away pipes and sockets, which cannot seek. The outputs stay untouched on failure,
  // so callers keep their zeros.
  off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0) return false;
  size = st.st_size;
  position = pos;
  return true;
}

// ---- FileDataEntity ----

FileDataEntity::FileDataEntity(int fd) : HttpEntityContent(kOctetStream), fd_(fd) { Init(0); }

FileDataEntity::FileDataEntity(int fd, int64_t chunkSize)
    : HttpEntityContent(kOctetStream), fd_(fd) {
  Init(chunkSize);
}

FileDataEntity::~FileDataEntity() = default;

void FileDataEntity::Init(int64_t chunkSize) {
  int64_t size = 0, position = 0;
  // With size 100 and position 40 the body is 60 bytes; a position behind the end leaves the
  // length at 0 instead of negative.
  if (GetFileSizeAndPosition(fd_, size, position) && size >= position) {
    contentLength_ = remaining_ = size - position;
  }
  chunkSize_ = chunkSize > 0 ? chunkSize : GetTransferBufferSize();
  // A short range needs no more than its own length.
  int64_t bufferSize = chunkSize_;
  // With 10 bytes left the buffer is 11. The extra byte keeps the direct path closed, since 10 is
  // less than 11, and lets a read notice that the file grew. With nothing left it makes the size
  // 1; a size of 0 would keep the direct loop in Read() running forever.
  if (remaining_ < bufferSize) bufferSize = remaining_ + 1;
  chunk_ = BufferPool().Take(static_cast<size_t>(bufferSize));
  chunkSize_ = bufferSize;
}

size_t FileDataEntity::Read(char* dst, size_t n) {
  if (n == 0) return 0;
  const int64_t want = static_cast<int64_t>(n);
  // A non-zero offset means the buffer still holds unsent bytes; 0 means the next call goes to the
  // file.
  if (chunkOffset_ != 0) {
    if (chunkLength_ < chunkOffset_) return 0;
    int64_t available = chunkLength_ - chunkOffset_;
    int64_t count = available < want ? available : want;
    std::memcpy(dst, chunk_->data() + chunkOffset_, static_cast<size_t>(count));
    chunkOffset_ += count;
    remaining_ -= count;
    if (chunkOffset_ == chunkLength_) chunkOffset_ = 0;
    return static_cast<size_t>(count);
  }
  LogDebug(L"ReadContent %08x\n", static_cast<unsigned>(fd_));
  if (want >= chunkSize_ && remaining_ >= chunkSize_) {
    // Whole blocks that fit the caller's buffer go straight into it, as many
    // as it takes: no copy, and one hand-over per send.
    int64_t done = 0;
    // With 4 MiB blocks, a 10 MiB destination and 20 MiB left, two blocks are read and 8 MiB
    // returned. A failure after the first block still returns what was read.
    while (want - done >= chunkSize_ && remaining_ >= chunkSize_) {
      int64_t direct = ReadFull(fd_, dst + done, chunkSize_);
      ++fileReads_;
      if (direct < 0) {
        LogDebug(L"ReadContent %08xm, winErr:%d\n", static_cast<unsigned>(fd_), errno);
        break;
      }
      remaining_ -= direct;
      done += direct;
      if (direct < chunkSize_) break;
    }
    return static_cast<size_t>(done);
  }
  int64_t got = ReadFull(fd_, chunk_->data(), chunkSize_);
  ++fileReads_;
  if (got < 0) {
    LogDebug(L"ReadContent %08xm, winErr:%d\n", static_cast<unsigned>(fd_), errno);
    return 0;
  }
  if (remaining_ < got) {
    // The file grew or its position moved since the body was announced.
    LogDebug(L"ReadContent:%08x, remain:%lld, bytesRead:%lld\n", static_cast<unsigned>(fd_),
             static_cast<long long>(remaining_), static_cast<long long>(got));
    remaining_ = 0;
    return 0;
  }
  chunkLength_ = got;
  // Also covers the end of the file: got is 0, nothing is copied and 0 is returned.
  if (want >= chunkLength_) {
    std::memcpy(dst, chunk_->data(), static_cast<size_t>(chunkLength_));
    chunkOffset_ = 0;
    remaining_ -= chunkLength_;
    return static_cast<size_t>(chunkLength_);
  }
  std::memcpy(dst, chunk_->data(), n);
  // Neither 0 nor the full length here, so the next call continues from the buffer.
  chunkOffset_ = want;
  remaining_ -= want;
  return n;
}

// ---- SmallFileDataEntity ----

SmallFileDataEntity::SmallFileDataEntity(int fd) : HttpEntityContent(kOctetStream), fd_(fd) {
  Init(0);
}

SmallFileDataEntity::SmallFileDataEntity(int fd, int64_t maxBuffer)
    : HttpEntityContent(kOctetStream), fd_(fd) {
  Init(maxBuffer);
}

SmallFileDataEntity::~SmallFileDataEntity() = default;

void SmallFileDataEntity::Init(int64_t maxBuffer) {
  int64_t size = 0, position = 0;
  if (GetFileSizeAndPosition(fd_, size, position) && size >= position) {
    contentLength_ = remaining_ = size - position;
  }
  int64_t limit = maxBuffer > 0 ? maxBuffer : GetTransferBufferSize();
  bufferSize_ = contentLength_ < limit ? contentLength_ : limit;
  // Empty content still gets one byte, though Read() returns before using it.
  buffer_.reset(new char[static_cast<size_t>(bufferSize_ > 0 ? bufferSize_ : 1)]);
}

size_t SmallFileDataEntity::Read(char* dst, size_t n) {
  if (n == 0) return 0;
  const int64_t want = static_cast<int64_t>(n);
  if (readOffset_ == 0) {
    if (remaining_ <= 0) return 0;
    LogDebug(L"ReadContent %08x\n", static_cast<unsigned>(fd_));
    // Never asks for more than the announced rest, so bytes appended later are not sent. Ten bytes
    // with a limit of 4 are read as 4, 4 and 2.
    int64_t count = remaining_ < bufferSize_ ? remaining_ : bufferSize_;
    int64_t got = ReadFull(fd_, buffer_.get(), count);
    ++fileReads_;
    if (got <= 0) return 0;
    dataLength_ = got;
  }
  if (dataLength_ < readOffset_) return 0;
  int64_t available = dataLength_ - readOffset_;
  int64_t count = available < want ? available : want;
  std::memcpy(dst, buffer_.get() + readOffset_, static_cast<size_t>(count));
  readOffset_ += count;
  remaining_ -= count;
  // The block is used up; offset 0 makes the next call read a new one.
  if (readOffset_ == dataLength_) readOffset_ = 0;
  return static_cast<size_t>(count);
}

}  // namespace eRestAPI
