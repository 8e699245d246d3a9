#include "core/sharemem.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <thread>

#include "core/strutil.h"

namespace {

constexpr uint32_t kMaxData = CShareMem::kBlockSize - CShareMem::kHeaderSize;

// Object names are one path component: a '/' or a zero would change what
// the name means, so they are replaced.
std::string EncodeName(const std::wstring& name) {
  std::string out = WideToUtf8(name);
  for (char& c : out) {
    if (c == '/' || c == '\0') c = '_';
  }
  return out;
}

int Flock(int fd, int op) {
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Only an object of our own that nobody else may open is trusted.
bool IsPrivate(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

int OpenPrivate(const std::string& name, bool exclusive) {
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : 0);
  return shm_open(name.c_str(), flags, 0600);
}

uint32_t LoadLength(const unsigned char* view) {
  return static_cast<uint32_t>(view[0]) | static_cast<uint32_t>(view[1]) << 8 |
         static_cast<uint32_t>(view[2]) << 16 | static_cast<uint32_t>(view[3]) << 24;
}

void StoreLength(unsigned char* view, uint32_t n) {
  view[0] = static_cast<unsigned char>(n);
  view[1] = static_cast<unsigned char>(n >> 8);
  view[2] = static_cast<unsigned char>(n >> 16);
  view[3] = static_cast<unsigned char>(n >> 24);
}

// Holds the named lock for one access: the in-process lock of the name,
// then the file lock that other processes see.
// With a time-out both locks are tried until it has passed.
class NamedLock {
 public:
  NamedLock(int fd, std::mutex& local, unsigned timeoutMs = 0) : fd_(fd), local_(local) {
    if (timeoutMs == 0) {
      local_.lock();
      haveLocal_ = true;
      locked_ = Flock(fd_, LOCK_EX) == 0;
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!(haveLocal_ = local_.try_lock()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!haveLocal_) return;
    while (true) {
      const int rc = Flock(fd_, LOCK_EX | LOCK_NB);
      if (rc == 0) {
        locked_ = true;
        return;
      }
      if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~NamedLock() {
    if (locked_) Flock(fd_, LOCK_UN);
    if (haveLocal_) local_.unlock();
  }
  bool locked() const { return locked_; }

 private:
  int fd_;
  std::mutex& local_;
  bool haveLocal_ = false;
  bool locked_ = false;
};

std::shared_ptr<std::mutex> ProcessLockFor(const std::string& object) {
  static std::mutex registry_mu;
  static std::map<std::string, std::weak_ptr<std::mutex>> registry;
  std::lock_guard<std::mutex> guard(registry_mu);
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second.expired() ? registry.erase(it) : std::next(it);
  }
  std::shared_ptr<std::mutex> mu = registry[object].lock();
  if (!mu) {
    mu = std::make_shared<std::mutex>();
    registry[object] = mu;
  }
  return mu;
}

// Empty in the program. Set by a test binary's static initialiser, so it
// must not depend on the order in which globals are built or destroyed. A
// program a test started takes the test's namespace from its environment,
// so it never adopts the blocks of a program another test started.
struct TestNamespace {
  std::mutex mu;
  std::string value;
};

TestNamespace& CurrentTestNamespace() {
  static auto* ns = [] {
    auto* created = new TestNamespace;
    if (const char* inherited = std::getenv("LUMORA_TEST_NAMESPACE"); inherited && *inherited)
      created->value = EncodeName(Utf8ToWide(inherited));
    return created;
  }();
  return *ns;
}

}  // namespace

std::string CShareMem::ObjectName(const std::wstring& name) {
  std::string object = "/" + EncodeName(name) + "." + std::to_string(geteuid());
  TestNamespace& ns = CurrentTestNamespace();
  std::lock_guard<std::mutex> guard(ns.mu);
  if (!ns.value.empty()) object += "." + ns.value;
  return object;
}

void CShareMem::SetTestNamespace(const std::string& ns) {
  std::string encoded = EncodeName(Utf8ToWide(ns));
  TestNamespace& current = CurrentTestNamespace();
  std::lock_guard<std::mutex> guard(current.mu);
  current.value = encoded;
}

CShareMem::CShareMem() = default;

CShareMem::~CShareMem() {
  std::lock_guard<std::mutex> guard(mu_);
  CloseAll();
}

int CShareMem::Open(const std::wstring& name) {
  std::lock_guard<std::mutex> guard(mu_);
  if (block_fd_ >= 0 || EncodeName(name).empty()) return -1;
  // A lock left by an earlier failed open belongs to that name.
  if (lock_fd_ >= 0 && name != name_) {
    close(lock_fd_);
    lock_fd_ = -1;
  }
  name_ = name;

  // The last holder of a block removes its lock object too; a lock taken on
  // an object removed meanwhile guards nothing, so it is opened afresh.
  std::unique_ptr<NamedLock> lock;
  for (int attempt = 0; !lock; ++attempt) {
    if (attempt == 100) return -1;
    if (lock_fd_ < 0) {
      int fd = OpenPrivate(ObjectName(name + L"Mutex"), false);
      if (fd < 0) return -1;
      if (!IsPrivate(fd)) {
        close(fd);
        return -1;
      }
      lock_fd_ = fd;
      name_mu_ = ProcessLockFor(ObjectName(name));
    }
    lock = std::make_unique<NamedLock>(lock_fd_, *name_mu_, lock_timeout_ms_);
    if (!lock->locked()) return -1;
    struct stat st{};
    if (fstat(lock_fd_, &st) != 0 || st.st_nlink == 0) {
      lock.reset();
      close(lock_fd_);
      lock_fd_ = -1;
    }
  }

  const std::string object = ObjectName(name);
  bool created = true;
  int fd = OpenPrivate(object, true);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
  }
  if (fd < 0) return -1;
  if (!IsPrivate(fd)) {
    close(fd);
    return -1;
  }
  // Every holder keeps a shared lock on the block. A block that exists but
  // has no holder was left behind by a process that died: start it afresh.
  if (!created && Flock(fd, LOCK_EX | LOCK_NB) == 0) {
    created = true;
    if (ftruncate(fd, 0) != 0) {
      close(fd);
      return -1;
    }
  }
  struct stat st{};
  if (Flock(fd, LOCK_SH) != 0 || fstat(fd, &st) != 0 ||
      (st.st_size < static_cast<off_t>(kBlockSize) && ftruncate(fd, kBlockSize) != 0)) {
    close(fd);
    if (created) shm_unlink(object.c_str());
    return -1;
  }
  void* view = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    close(fd);
    if (created) shm_unlink(object.c_str());
    return -1;
  }
  block_fd_ = fd;
  view_ = static_cast<unsigned char*>(view);
  if (created) StoreLength(view_, 0);
  existed_ = !created;
  return created ? 1 : 0;
}

void CShareMem::CloseAll() {
  if (block_fd_ >= 0) {
    NamedLock lock(lock_fd_, *name_mu_, lock_timeout_ms_);
    munmap(view_, kBlockSize);
    view_ = nullptr;
    // The last holder takes the block with it, as a page-file mapping goes
    // when its last handle closes.
    if (lock.locked() && Flock(block_fd_, LOCK_EX | LOCK_NB) == 0) {
      shm_unlink(ObjectName(name_).c_str());
      shm_unlink(ObjectName(name_ + L"Mutex").c_str());
    }
    close(block_fd_);
    block_fd_ = -1;
  }
  if (lock_fd_ >= 0) {
    close(lock_fd_);
    lock_fd_ = -1;
  }
}

bool CShareMem::IsExisting() const {
  std::lock_guard<std::mutex> guard(mu_);
  return existed_;
}

void CShareMem::SetLockTimeout(unsigned milliseconds) {
  std::lock_guard<std::mutex> guard(mu_);
  lock_timeout_ms_ = milliseconds;
}

bool CShareMem::Read(std::string& out, bool clampLength) {
  std::lock_guard<std::mutex> guard(mu_);
  if (view_ == nullptr) return false;
  NamedLock lock(lock_fd_, *name_mu_, lock_timeout_ms_);
  if (!lock.locked()) return false;
  uint32_t used = LoadLength(view_);
  // The block is written by other processes: a length that cannot be right
  // means nothing in it can be trusted, unless the caller takes the block
  // as far as it goes.
  if (used > kMaxData) used = clampLength ? kMaxData : 0;
  out.assign(reinterpret_cast<const char*>(view_ + kHeaderSize), used);
  return true;
}

void CShareMem::Clear() {
  std::lock_guard<std::mutex> guard(mu_);
  if (view_ == nullptr) return;
  NamedLock lock(lock_fd_, *name_mu_, lock_timeout_ms_);
  if (!lock.locked()) return;
  StoreLength(view_, 0);
  // The blocks carry session secrets: a cleared block keeps no trace of them.
  std::memset(view_ + 4, 0, kBlockSize - 4);
}

int CShareMem::Append(const void* data, size_t n) {
  if (data == nullptr || n == 0) return 0;
  std::lock_guard<std::mutex> guard(mu_);
  if (view_ == nullptr) return 0;
  NamedLock lock(lock_fd_, *name_mu_, lock_timeout_ms_);
  if (!lock.locked()) return 0;
  uint64_t used = LoadLength(view_);
  if (used + n + kHeaderSize >= kBlockSize) return 0;
  std::memcpy(view_ + kHeaderSize + used, data, n);
  StoreLength(view_, static_cast<uint32_t>(used + n));
  return 1;
}
