#pragma once
// The partial file of a download and the moves around it. A partial file is
// created beside its target under a name no other file holds, continued from
// its size by later runs, hashed as the bytes reach it (a continued file is
// first read once), synced, and moved onto a target name that nothing else
// holds: a download never replaces or adopts a file it did not make.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "api/download.h"
#include "core/digest.h"

class CTransPartialFile : public eRestAPI::FileWriteObserver {
 public:
  CTransPartialFile() = default;
  ~CTransPartialFile() override;
  CTransPartialFile(const CTransPartialFile&) = delete;
  CTransPartialFile& operator=(const CTransPartialFile&) = delete;

  // Opens the partial file `path` when it exists (one of our own earlier
  // runs); otherwise creates a new file exclusively, at `path` when it is
  // set, else at target + ".ovdl", then target + n + ".ovdl" for n = 1, 2, ...
  // Errors (transfer category): 10007 when the folder exists, else 20012.
  std::error_code Open(const std::wstring& path, const std::wstring& target);
  const std::wstring& GetPath() const { return m_path; }
  int GetFd() const { return m_fd; }
  bool IsOpen() const { return m_fd >= 0; }
  // The file's length; the write position is put there by Open.
  uint64_t GetSize() const;

  // From here on every byte of the file is hashed: the bytes it holds are
  // read now (60000, transfer category, when cancel is set meanwhile).
  std::error_code StartHash(const std::atomic<bool>* cancel = nullptr);
  bool IsHashing() const;
  // 32 upper-case hexadecimal digits of the whole file; empty when not
  // hashing. Ends the hashing.
  std::string FinishHash();

  void OnFileBytesWritten(const char* data, size_t count) override;
  void OnFileRestarted() override;
  // Whether the file was emptied for a whole body since it was opened.
  bool WasRestarted() const { return m_restarted.load(); }

  // fsync, then close; the file stays.
  std::error_code SyncAndClose();
  void Close();
  // Closes and deletes the file; false when there was none to delete.
  bool Delete();
  // Syncs, closes and moves the file onto `target`, or, when a file appeared
  // there, onto the next free name "name(n).ext"; finalPath gets the name.
  // A failure leaves the partial file where it was (synchronisation category,
  // the mapped error value, 10000 by default).
  std::error_code MoveInto(const std::wstring& target, std::wstring& finalPath);

 private:
  int m_fd = -1;
  std::wstring m_path;
  std::atomic<bool> m_restarted{false};
  mutable std::mutex m_hashLock;
  std::unique_ptr<CMd5Hash> m_hash;
};

// The creation error of a file at path: 10007 (transfer category) when its
// folder exists, else 20012.
std::error_code PartialCreateError(const std::wstring& path);

// Creates an empty file at target, or at the next free name when a file is
// there; finalPath gets the name. Errors as PartialCreateError.
std::error_code CreateEmptyDownloadFile(const std::wstring& target, std::wstring& finalPath);

// Whether path is a regular file of exactly size bytes whose MD5 is md5
// (compared without case); false when md5 is empty.
bool FileHoldsContent(const std::wstring& path, int64_t size, const std::string& md5,
                      const std::atomic<bool>* cancel = nullptr);

// The free bytes of the file system that holds path: statvfs of the nearest
// folder of it that exists. 10011 (generic category) for an empty path or
// when no folder can be asked.
std::error_code GetFreeDiskSpace(const std::wstring& path, uint64_t& freeBytes);

// Tests answer the free-space question themselves (folder asked → bytes, or
// false for a failure); an empty function restores statvfs.
using FreeSpaceProbe = std::function<bool(const std::wstring& folder, uint64_t& freeBytes)>;
void SetFreeSpaceProbeForTest(FreeSpaceProbe probe);
