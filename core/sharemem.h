#pragma once
// A small named block of shared memory through which processes of the same
// user pass short texts. Layout of the 4000-byte block: bytes 0-3 hold the
// used length (32-bit unsigned, little-endian), bytes 4-3999 the data (no
// terminator). Every access to length and data happens under a named lock.
//
// The block and its lock live in POSIX shared memory, private to the user
// (mode 0600) and named per user; a block or lock owned by someone else, or
// open to others, is never adopted. Like a page-file mapping, the block's
// contents are gone once its last holder closes it (or died).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/export.h"

class LUMORA_API CShareMem {
 public:
  static constexpr uint32_t kBlockSize = 4000;
  static constexpr uint32_t kHeaderSize = 4;

  CShareMem();
  ~CShareMem();
  CShareMem(const CShareMem&) = delete;
  CShareMem& operator=(const CShareMem&) = delete;

  // 1 when the block was newly created, 0 when it already existed, -1 on
  // failure (also when this object is already open). The lock is the same
  // name followed by "Mutex".
  int Open(const std::wstring& name);
  bool IsExisting() const;

  // Later calls wait at most this long for the named lock (0, the default:
  // as long as it takes); a call that gives up fails (Open returns -1, Read
  // false, Clear and Append change nothing).
  void SetLockTimeout(unsigned milliseconds);

  // The used bytes of the block; false (and nothing read) when not open.
  // A used length beyond the block reads as 0, or with clampLength as the
  // whole block.
  bool Read(std::string& out, bool clampLength = false);
  // Sets the used length to 0 (the data bytes stay).
  void Clear();
  // 1 when appended, 0 when refused (null data, no bytes, not open, or the
  // data does not fit: used + n + 4 must stay below 4000).
  int Append(const void* data, size_t n);

  // The system name of the shared-memory object behind a block name.
  static std::string ObjectName(const std::wstring& name);

  // Test binaries give each test process a namespace of its own, appended to
  // every object name, so test processes running side by side never see each
  // other's blocks. The program never sets one: its names stay per user.
  static void SetTestNamespace(const std::string& ns);

 private:
  void CloseAll();

  mutable std::mutex mu_;  // threads of this process sharing the object
  // Shared by every object of this process open on the same name: the file
  // lock alone does not order the memory accesses of threads in one process.
  std::shared_ptr<std::mutex> name_mu_;
  int lock_fd_ = -1;       // the named lock ("<name>Mutex")
  int block_fd_ = -1;      // the named block
  unsigned char* view_ = nullptr;
  bool existed_ = false;
  unsigned lock_timeout_ms_ = 0;
  std::wstring name_;
};
