/*
 * Keeps a download in a partial file until it is complete, then moves it to its final name without
 * overwriting anything. Open continues or creates the file, StartHash takes in the bytes already
 * there, and the write callbacks extend that MD5 until FinishHash returns it. StartHash must
 * finish before new bytes are written, or they are missing from the sum. MoveInto syncs and closes
 * the file before renaming it. The free functions create empty downloads, compare an existing file
 * with an expected MD5 and measure free space.
 */
#include "transfer/trans_partial_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "core/log.h"
#include "core/pathutil.h"
#include "core/regular_file.h"
#include "core/strutil.h"
#include "net/error.h"

namespace {

const wchar_t kPartialSuffix[] = L".ovdl";
constexpr size_t kHashReadBlock = 1024 * 1024;

std::mutex& FreeSpaceProbeLock() {
  // A function-local static is built on first use, so the lock is ready even for a call made while
  // other static objects are being built.
  static std::mutex lock;
  return lock;
}

FreeSpaceProbe& FreeSpaceProbeSlot() {
  static FreeSpaceProbe probe;
  return probe;
}

std::wstring FolderOf(const std::wstring& path) {
  std::wstring folder, name;
  SplitFilePath(path, folder, name);
  return folder;
}

bool PartialFolderExists(const std::wstring& path) {
  const std::wstring folder = FolderOf(path);
  std::error_code ec;
  // With the error code argument a failed lookup counts as a missing folder instead of throwing.
  return !folder.empty() && std::filesystem::is_directory(ToFsPath(folder), ec);
}

// A new file that nothing else had at that name. In a folder only its owner
// may enter (the picture cache, the document previews) it is private from
// its first byte; elsewhere the umask decides, as for any file the user gets.
int CreateExclusive(const std::wstring& path) {
  struct stat folder {};
  const std::wstring parent = FolderOf(path);
  // The mask 077 covers the group and other bits: a folder with mode 0700 leaves 0 and counts as
  // private, one with 0755 leaves 055 and does not.
  const bool privateFolder = !parent.empty() && ::stat(ToFsPath(parent).c_str(), &folder) == 0 &&
                             S_ISDIR(folder.st_mode) && (folder.st_mode & 077) == 0;
  // O_EXCL fails with EEXIST on any existing name, a symbolic link included. Callers rely on that
  // to try another name.
  return ::open(ToFsPath(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                privateFolder ? 0600 : 0666);
}

// Syncing the folder makes the new directory entry itself durable, not just the file's content.
// This is best effort: the file is already in place, so failures are ignored.
void SyncFolderOf(const std::wstring& path) {
  const std::wstring folder = FolderOf(path);
  if (folder.empty()) return;
  int fd = ::open(ToFsPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Renames from onto to unless to exists: EEXIST then.
int RenameNoReplace(const std::wstring& from, const std::wstring& to) {
  const std::filesystem::path src = ToFsPath(from), dst = ToFsPath(to);
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two codes suggest that the flag is unsupported; any other, EEXIST included, goes to
  // the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails on an existing name too.
  if (::link(src.c_str(), dst.c_str()) != 0) return errno;
  ::unlink(src.c_str());
  return 0;
}

std::error_code MoveError(int errnum) {
  return std::error_code(Win32ErrorToErrorValue(ErrnoToWin32Error(errnum), ND_ERR_GENERAL), GetFssyncErrCategory());
}

std::string UpperHex(std::string hex) {
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

bool SameHex(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Feeds hash with the first `size` bytes of fd; false on a read failure or
// a cancel.
bool HashFileBytes(int fd, uint64_t size, CMd5Hash& hash, const std::atomic<bool>* cancel) {
  std::vector<char> block(kHashReadBlock);
  uint64_t done = 0;
  while (done < size) {
    // Checked once per block, so a cancel takes effect after at most 1 MiB more. The result is the
    // same false as for a read failure; a caller that must tell them apart looks at the flag
    // again.
    if (cancel && cancel->load()) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
    // pread leaves the file offset alone, so the end position set by Open survives the hashing.
    const ssize_t n = ::pread(fd, block.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before size bytes were read, which counts as a failure.
    if (n <= 0) return false;
    hash.Update(block.data(), static_cast<size_t>(n));
    done += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

std::error_code PartialCreateError(const std::wstring& path) {
  return MakeTxErrorCode(PartialFolderExists(path) ? ND_ERR_DOWNLOAD_FILE_ACCESS : 20012);
}

// Closes without deleting, so a later Open can continue the partial file.
CTransPartialFile::~CTransPartialFile() { Close(); }

// Tries path first, continuing a regular file or creating a missing one. If that gives no
// descriptor and target is set, it creates a new partial file named after target.
std::error_code CTransPartialFile::Open(const std::wstring& path, const std::wstring& target) {
  Close();
  m_restarted = false;
  if (!path.empty()) {
    // Only a regular file is continued: writes into a FIFO put in its place
    // would block once its buffer is full. Something else there stays, and
    // the download starts a new partial file beside it.
    int openError = 0;
    int fd = OpenRegularFile(path, O_RDWR | O_NOFOLLOW, openError);
    if (fd >= 0) {
      LogDebug(L"CreateTempFile,已存在临时文件:%ls\n", path.c_str());
      m_fd = fd;
      m_path = path;
    } else if (openError == kNotRegularFile) {
      LogError(L"CreateTempFile %ls is not a regular file, a new partial file is made\n", path.c_str());
    } else if (openError == ENOENT) {
      fd = CreateExclusive(path);
      if (fd >= 0) {
        m_fd = fd;
        m_path = path;
      }
    }
  }
  if (m_fd < 0 && !target.empty()) {
    std::wstring candidate = target + kPartialSuffix;
    // For "a.zip" the names are "a.zip.ovdl", "a.zip1.ovdl", "a.zip2.ovdl" and so on.
    for (unsigned n = 1; n < 100000; ++n) {
      const int fd = CreateExclusive(candidate);
      if (fd >= 0) {
        m_fd = fd;
        m_path = candidate;
        LogDebug(L"CreateTempFile,生成临时文件路径:%ls\n", candidate.c_str());
        break;
      }
      // Only a taken name is worth another try; an error such as a missing folder would repeat for
      // every candidate.
      if (errno != EEXIST) break;
      candidate = target + std::to_wstring(n) + kPartialSuffix;
    }
  }
  if (m_fd < 0) {
    const std::wstring shown = path.empty() ? target + kPartialSuffix : path;
    LogError(L"文件\"%ls\"打开失败！ WinErr:%d\n", shown.c_str(), static_cast<int>(ErrnoToWin32Error(errno)));
    return PartialCreateError(shown);
  }
  // Writing continues after the bytes already in the file.
  if (::lseek(m_fd, 0, SEEK_END) < 0) {
    // Saved first, because Close may change errno.
    const int e = errno;
    Close();
    return MakeTxErrorCode(ErrnoToErrorValue(e, ND_ERR_DOWNLOAD_FILE_ACCESS));
  }
  return {};
}

uint64_t CTransPartialFile::GetSize() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// Reads the file without the lock and installs the hash only when the whole read succeeded. Until
// then IsHashing does not report the new hash, and on failure an earlier one stays in place. With
// no open file the hash starts empty.
std::error_code CTransPartialFile::StartHash(const std::atomic<bool>* cancel) {
  auto hash = std::make_unique<CMd5Hash>();
  if (m_fd >= 0 && !HashFileBytes(m_fd, GetSize(), *hash, cancel)) {
    if (cancel && cancel->load()) return MakeTxErrorCode(ND_ERR_CANCELLED);
    return MakeTxErrorCode(ND_ERR_FILE_ACCESS);
  }
  std::lock_guard<std::mutex> lock(m_hashLock);
  m_hash = std::move(hash);
  return {};
}

bool CTransPartialFile::IsHashing() const {
  std::lock_guard<std::mutex> lock(m_hashLock);
  return m_hash != nullptr;
}

std::string CTransPartialFile::FinishHash() {
  std::unique_ptr<CMd5Hash> hash;
  {
    std::lock_guard<std::mutex> lock(m_hashLock);
    // Taking the hash out ends the hashing: later writes are not counted, and a second call
    // returns an empty string.
    hash.swap(m_hash);
  }
  if (!hash) return std::string();
  hash->Final();
  return UpperHex(hash->HexDigest());
}

// MD5 depends on order, so the writer must report bytes in file order, each once.
void CTransPartialFile::OnFileBytesWritten(const char* data, size_t count) {
  std::lock_guard<std::mutex> lock(m_hashLock);
  if (m_hash) m_hash->Update(data, count);
}

// The bytes counted so far no longer belong to the file, so a running hash starts over; none is
// created if hashing was off. m_restarted stays set until the next Open.
void CTransPartialFile::OnFileRestarted() {
  m_restarted = true;
  std::lock_guard<std::mutex> lock(m_hashLock);
  if (m_hash) m_hash = std::make_unique<CMd5Hash>();
}

// The file is closed even when the sync fails. Without an open file this succeeds, so MoveInto
// also works after an earlier close.
std::error_code CTransPartialFile::SyncAndClose() {
  if (m_fd < 0) return {};
  std::error_code error;
  if (::fsync(m_fd) != 0) error = MakeTxErrorCode(ErrnoToErrorValue(errno, ND_ERR_DOWNLOAD_FILE_ACCESS));
  Close();
  return error;
}

void CTransPartialFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  // Resetting the descriptor makes a second Close harmless; the number may by then belong to
  // another file.
  m_fd = -1;
}

bool CTransPartialFile::Delete() {
  Close();
  if (m_path.empty()) return false;
  return ::unlink(ToFsPath(m_path).c_str()) == 0;
}

std::error_code CTransPartialFile::MoveInto(const std::wstring& target, std::wstring& finalPath) {
  finalPath.clear();
  // Synced before the rename, so the final name does not appear before the content has reached the
  // disk.
  if (std::error_code error = SyncAndClose()) return error;
  std::wstring candidate = target;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int e = RenameNoReplace(m_path, candidate);
    if (e == 0) {
      SyncFolderOf(candidate);
      finalPath = candidate;
      if (candidate != target)
        LogInfo(L"下载文件目标\"%ls\"已存在, 改存为\"%ls\"\n", target.c_str(), candidate.c_str());
      return {};
    }
    // Other errors end the move. That includes EXDEV: nothing is copied between file systems, so
    // the partial file and target must share one.
    if (e != EEXIST && e != ENOTEMPTY) {
      const std::error_code error = MoveError(e);
      LogError(L"移动下载文件\"%ls\"到\"%ls\"失败！ %ls\n", m_path.c_str(), candidate.c_str(),
               Utf8ToWide(error.message()).c_str());
      return error;
    }
    std::wstring name;
    // The suggested name can be taken before the next attempt, so the rename, not this call,
    // decides whether it is free.
    candidate = MakeUniqueFilePath(target, name);
  }
  return MoveError(EEXIST);
}

// An empty download needs no partial file: it is created directly under its final name, with the
// same search for a free name as MoveInto.
std::error_code CreateEmptyDownloadFile(const std::wstring& target, std::wstring& finalPath) {
  finalPath.clear();
  std::wstring candidate = target;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = CreateExclusive(candidate);
    if (fd >= 0) {
      ::close(fd);
      SyncFolderOf(candidate);
      finalPath = candidate;
      return {};
    }
    if (errno != EEXIST) {
      LogError(L"文件\"%ls\"创建失败！ WinErr:%d\n", candidate.c_str(), static_cast<int>(ErrnoToWin32Error(errno)));
      return PartialCreateError(candidate);
    }
    std::wstring name;
    candidate = MakeUniqueFilePath(target, name);
  }
  return PartialCreateError(target);
}

bool FileHoldsContent(const std::wstring& path, int64_t size, const std::string& md5, const std::atomic<bool>* cancel) {
  // Without a checksum or a valid size nothing can be confirmed, so the answer is no.
  if (md5.empty() || size < 0) return false;
  const int fd = ::open(ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  // Type and size are compared first, so a file of the wrong length is rejected without reading
  // it.
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size;
  if (same) {
    CMd5Hash hash;
    // A cancel also ends in false, just like different content.
    same = HashFileBytes(fd, static_cast<uint64_t>(size), hash, cancel);
    if (same) {
      hash.Final();
      same = SameHex(hash.HexDigest(), md5);
    }
  }
  ::close(fd);
  return same;
}

std::error_code GetFreeDiskSpace(const std::wstring& path, uint64_t& freeBytes) {
  freeBytes = 0;
  if (path.empty()) return std::error_code(10011, std::generic_category());
  // The nearest folder that exists: the target and its missing folders are
  // made later, on the same file system.
  std::filesystem::path folder = ToFsPath(path).parent_path();
  std::error_code ec;
  // For "/data/a/b/x.bin" with only "/data" present, this goes from "/data/a/b" to "/data/a" to
  // "/data". The root is its own parent, which the check inside the loop uses to stop.
  while (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    const std::filesystem::path up = folder.parent_path();
    if (up == folder) break;
    folder = up;
  }
  // A bare file name has no parent, so the current directory is measured.
  if (folder.empty()) folder = ".";
  FreeSpaceProbe probe;
  {
    std::lock_guard<std::mutex> lock(FreeSpaceProbeLock());
    // Copied so that the probe runs without the lock and may replace itself without a deadlock.
    probe = FreeSpaceProbeSlot();
  }
  if (probe) {
    if (!probe(FromFsPath(folder), freeBytes)) return std::error_code(10011, std::generic_category());
    return {};
  }
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) {
    LogError(L"查询\"%ls\"可用空间失败！ WinErr:%d\n", FromFsPath(folder).c_str(),
             static_cast<int>(ErrnoToWin32Error(errno)));
    return std::error_code(10011, std::generic_category());
  }
  // f_bavail counts blocks available to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes. Both are widened before multiplying to keep the product from
  // overflowing 32 bits.
  freeBytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return {};
}

// An empty probe brings back the statvfs query.
void SetFreeSpaceProbeForTest(FreeSpaceProbe probe) {
  std::lock_guard<std::mutex> lock(FreeSpaceProbeLock());
  FreeSpaceProbeSlot() = std::move(probe);
}
