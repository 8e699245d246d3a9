#include "core/sharemem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/self_child_test_util.h"

namespace {

constexpr char kChildVar[] = "LUMORA_SHAREMEM_CHILD";

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The other process of the cross-process tests: this same test binary,
// started with kChildVar = "<role>|<block name>|<text>". It does its part
// before the tests would run and exits with 0 when everything it saw was
// as expected.
int RunChild(const std::string& spec) {
  size_t a = spec.find('|'), b = spec.find('|', a + 1);
  if (a == std::string::npos || b == std::string::npos) return 10;
  std::string role = spec.substr(0, a);
  std::wstring name = Widen(spec.substr(a + 1, b - a - 1));
  std::string text = spec.substr(b + 1);
  CShareMem mem;
  int opened = mem.Open(name);
  if (role == "reply") {  // read what the parent wrote, answer in its place
    std::string got;
    if (opened != 0 || !mem.IsExisting()) return 11;
    if (!mem.Read(got) || got != "from parent") return 12;
    mem.Clear();
    return mem.Append(text.data(), text.size()) == 1 ? 0 : 13;
  }
  if (role == "churn") {  // open, write, read and close over and over
    for (int i = 0; i < 300; ++i) {
      CShareMem m;
      if (m.Open(name) < 0) return 17;
      if (m.Append(text.data(), text.size()) != 1) m.Clear();
      std::string got;
      if (!m.Read(got)) return 18;
      if (m.Append(text.data(), text.size()) == 1) {
        if (!m.Read(got) || got.find(text) == std::string::npos) return 19;
      }
    }
    return 0;
  }
  if (role == "create") {  // create, write and exit: the block goes with us
    if (opened != 1) return 14;
    return mem.Append(text.data(), text.size()) == 1 ? 0 : 15;
  }
  return 16;
}

const bool kIsChild = [] {
  const char* spec = std::getenv(kChildVar);
  if (spec != nullptr) _exit(RunChild(spec));
  return false;
}();

int SpawnChild(const std::string& spec) { return RunThisBinaryWith(std::string(kChildVar) + "=" + spec); }

// Unique per test run, so parallel runs of the suite never meet.
std::string UniqueName(const char* what) {
  static int counter = 0;
  return std::string("lumoratest_") + what + "_" + std::to_string(getpid()) + "_" +
         std::to_string(++counter);
}

struct ObjectInfo {
  bool exists = false;
  mode_t mode = 0;
  uid_t uid = 0;
};

ObjectInfo Stat(const std::wstring& name) {
  ObjectInfo info;
  int fd = shm_open(CShareMem::ObjectName(name).c_str(), O_RDONLY, 0);
  if (fd < 0) return info;
  struct stat st{};
  if (fstat(fd, &st) == 0) info = {true, static_cast<mode_t>(st.st_mode & 07777), st.st_uid};
  close(fd);
  return info;
}

// Removes what a test left in shared memory.
struct Cleanup {
  std::wstring name;
  ~Cleanup() {
    shm_unlink(CShareMem::ObjectName(name).c_str());
    shm_unlink(CShareMem::ObjectName(name + L"Mutex").c_str());
  }
};

TEST(ShareMem, OpenReadAppendClear) {
  std::wstring name = Widen(UniqueName("basic"));
  Cleanup cleanup{name};
  CShareMem first, second, closed;
  ASSERT_EQ(first.Open(name), 1);
  EXPECT_FALSE(first.IsExisting());
  EXPECT_EQ(first.Open(name), -1);  // a second open of one object
  EXPECT_EQ(first.Open(L"other"), -1);
  ASSERT_EQ(second.Open(name), 0);
  EXPECT_TRUE(second.IsExisting());

  std::string out = "x";
  EXPECT_TRUE(first.Read(out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(first.Append("key:", 4), 1);
  EXPECT_EQ(second.Append("abc\0def", 7), 1);  // raw bytes, zeros included
  EXPECT_TRUE(second.Read(out));
  EXPECT_EQ(out, std::string("key:abc\0def", 11));
  EXPECT_EQ(first.Append(nullptr, 3), 0);
  EXPECT_EQ(first.Append("x", 0), 0);

  second.Clear();
  EXPECT_TRUE(first.Read(out));
  EXPECT_EQ(out, "");
  // After a shorter rewrite only the new length counts.
  EXPECT_EQ(first.Append("z", 1), 1);
  EXPECT_TRUE(second.Read(out));
  EXPECT_EQ(out, "z");

  // An object that is not open reads nothing and changes nothing.
  out = "kept";
  EXPECT_FALSE(closed.Read(out));
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(closed.Append("a", 1), 0);
  closed.Clear();
  EXPECT_EQ(closed.Open(L""), -1);
  EXPECT_EQ(closed.Open(std::wstring(1, static_cast<wchar_t>(0xD800))), -1);  // not text
}

TEST(ShareMem, CapacityLimit) {
  struct Case {
    std::vector<size_t> appends;
    std::vector<int> results;
    size_t used;
  };
  const std::vector<Case> cases = {
      {{3995, 1}, {1, 0}, 3995},
      {{3996}, {0}, 0},
      {{2000, 1995, 1}, {1, 1, 0}, 3995},
      {{2000, 1996, 1995}, {1, 0, 1}, 3995},
      {{static_cast<size_t>(1) << 33}, {0}, 0},  // a size beyond 32 bits
  };
  for (const auto& c : cases) {
    std::wstring name = Widen(UniqueName("cap"));
    Cleanup cleanup{name};
    CShareMem mem;
    ASSERT_EQ(mem.Open(name), 1);
    std::string data(4000, 'd');
    for (size_t i = 0; i < c.appends.size(); ++i) {
      size_t n = c.appends[i];
      // Oversized appends are refused before any byte is read.
      EXPECT_EQ(mem.Append(data.data(), n), c.results[i]) << "append " << i << " of " << n;
    }
    std::string out;
    ASSERT_TRUE(mem.Read(out));
    EXPECT_EQ(out.size(), c.used);
  }
}

TEST(ShareMem, BlockIsPrivateToTheUser) {
  std::wstring name = Widen(UniqueName("mode"));
  Cleanup cleanup{name};
  mode_t old_mask = umask(0);  // a lax umask must not widen the modes
  CShareMem mem;
  int rc = mem.Open(name);
  umask(old_mask);
  ASSERT_EQ(rc, 1);
  for (const std::wstring& object : {name, name + L"Mutex"}) {
    ObjectInfo info = Stat(object);
    ASSERT_TRUE(info.exists);
    EXPECT_EQ(info.mode, 0600);
    EXPECT_EQ(info.uid, geteuid());
  }
  // The object name carries the user.
  EXPECT_NE(CShareMem::ObjectName(name).find("." + std::to_string(geteuid())), std::string::npos);
  EXPECT_EQ(CShareMem::ObjectName(L"a/b").find('/', 1), std::string::npos);
}

// The program's names carry only the user; a test namespace keeps the blocks
// of test processes running side by side apart.
TEST(ShareMem, TestNamespacesKeepBlocksApart) {
  const char* own = std::getenv("LUMORA_TEST_NAMESPACE");
  ASSERT_NE(own, nullptr);  // set by the test binary before main
  struct Restore {
    std::string ns;
    ~Restore() { CShareMem::SetTestNamespace(ns); }
  } restore{own};
  const std::string uid = std::to_string(geteuid());
  const std::wstring name = L"lumorasharemem_ns_test";

  CShareMem::SetTestNamespace("");
  EXPECT_EQ(CShareMem::ObjectName(L"lumorasharemem_sessionkey"), "/lumorasharemem_sessionkey." + uid);
  EXPECT_EQ(CShareMem::ObjectName(L"lumorasharemem_sessionkeyMutex"),
            "/lumorasharemem_sessionkeyMutex." + uid);

  CShareMem::SetTestNamespace("nsA/x");
  EXPECT_EQ(CShareMem::ObjectName(name), "/lumorasharemem_ns_test." + uid + ".nsA_x");
  auto a = std::make_unique<CShareMem>();
  ASSERT_EQ(a->Open(name), 1);
  ASSERT_EQ(a->Append("seen", 4), 1);

  CShareMem::SetTestNamespace("nsB");
  {
    CShareMem b;
    EXPECT_EQ(b.Open(name), 1);  // a block of its own, not the one of nsA
    std::string got = "?";
    EXPECT_TRUE(b.Read(got));
    EXPECT_EQ(got, "");
  }
  CShareMem::SetTestNamespace("nsA/x");
  a.reset();
  EXPECT_FALSE(Stat(name).exists);  // its last holder took it along
}

TEST(ShareMem, ForeignOrOpenObjectsAreRefused) {
  struct Case {
    const char* what;
    bool lock;  // tamper with the lock instead of the block
    mode_t mode;
    bool foreign_owner;
  };
  const std::vector<Case> cases = {
      {"block readable by others", false, 0644, false},
      {"block writable by group", false, 0620, false},
      {"lock open to others", true, 0666, false},
      {"block of another user", false, 0600, true},
      {"lock of another user", true, 0600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.foreign_owner && geteuid() != 0) continue;  // only root can make one
    std::wstring name = Widen(UniqueName("foreign"));
    Cleanup cleanup{name};
    std::string object = CShareMem::ObjectName(c.lock ? name + L"Mutex" : name);
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, CShareMem::kBlockSize), 0);
    // Content planted by the other party, with a length that would be read.
    void* view = mmap(nullptr, CShareMem::kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(view, MAP_FAILED);
    std::memcpy(view, "\x05\x00\x00\x00" "evil!", 9);
    munmap(view, CShareMem::kBlockSize);
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    if (c.foreign_owner) {
      ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    }
    close(fd);

    CShareMem mem;
    EXPECT_EQ(mem.Open(name), -1);
    std::string out;
    EXPECT_FALSE(mem.Read(out));
    EXPECT_EQ(mem.Append("x", 1), 0);
  }
}

TEST(ShareMem, BlockGoesWithItsLastHolder) {
  std::wstring name = Widen(UniqueName("life"));
  Cleanup cleanup{name};
  {
    CShareMem a;
    ASSERT_EQ(a.Open(name), 1);
    ASSERT_EQ(a.Append("session", 7), 1);
    {
      CShareMem b;
      ASSERT_EQ(b.Open(name), 0);
    }
    // b closing did not take the block: a still holds it.
    CShareMem c;
    ASSERT_EQ(c.Open(name), 0);
    std::string out;
    ASSERT_TRUE(c.Read(out));
    EXPECT_EQ(out, "session");
  }
  EXPECT_FALSE(Stat(name).exists);
  EXPECT_FALSE(Stat(name + L"Mutex").exists);
  CShareMem d;
  EXPECT_EQ(d.Open(name), 1);
  std::string out = "x";
  ASSERT_TRUE(d.Read(out));
  EXPECT_EQ(out, "");
}

TEST(ShareMem, LeftoverBlockWithoutHolderStartsAfresh) {
  // What a holder that was killed leaves behind: the object, no holder.
  std::wstring name = Widen(UniqueName("stale"));
  Cleanup cleanup{name};
  int fd = shm_open(CShareMem::ObjectName(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, CShareMem::kBlockSize), 0);
  void* view = mmap(nullptr, CShareMem::kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  std::memcpy(view, "\x05\x00\x00\x00" "stale", 9);
  munmap(view, CShareMem::kBlockSize);
  close(fd);

  CShareMem mem;
  EXPECT_EQ(mem.Open(name), 1);
  EXPECT_FALSE(mem.IsExisting());
  std::string out = "x";
  ASSERT_TRUE(mem.Read(out));
  EXPECT_EQ(out, "");
}

TEST(ShareMem, ImpossibleLengthReadsAsEmpty) {
  std::wstring name = Widen(UniqueName("len"));
  Cleanup cleanup{name};
  CShareMem mem;
  ASSERT_EQ(mem.Open(name), 1);
  int fd = shm_open(CShareMem::ObjectName(name).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  void* view = mmap(nullptr, CShareMem::kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  close(fd);
  auto* bytes = static_cast<unsigned char*>(view);
  for (uint32_t bad : {3997u, 0xFFFFFFFFu}) {
    bytes[0] = bad & 0xFF;
    bytes[1] = (bad >> 8) & 0xFF;
    bytes[2] = (bad >> 16) & 0xFF;
    bytes[3] = bad >> 24;
    std::string out = "x";
    ASSERT_TRUE(mem.Read(out));
    EXPECT_EQ(out, "") << bad;
    EXPECT_EQ(mem.Append("a", 1), 0) << bad;  // no wrap-around of the sum
  }
  mem.Clear();
  EXPECT_EQ(mem.Append("ok", 2), 1);
  EXPECT_EQ(std::memcmp(bytes, "\x02\x00\x00\x00" "ok", 6), 0);  // little-endian length
  // A cleared block keeps no trace of what it held (session secrets).
  ASSERT_EQ(mem.Append("secret", 6), 1);
  mem.Clear();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), CShareMem::kBlockSize), std::string(CShareMem::kBlockSize, '\0'));
  munmap(view, CShareMem::kBlockSize);
}

TEST(ShareMem, AnotherProcessReadsAndWrites) {
  std::wstring name = Widen(UniqueName("proc"));
  Cleanup cleanup{name};
  std::string narrow(name.begin(), name.end());
  {
    CShareMem mem;
    ASSERT_EQ(mem.Open(name), 1);
    ASSERT_EQ(mem.Append("from parent", 11), 1);
    ASSERT_EQ(SpawnChild("reply|" + narrow + "|from child"), 0);
    std::string out;
    ASSERT_TRUE(mem.Read(out));
    EXPECT_EQ(out, "from child");
  }
  // A child that creates the block and exits takes it along.
  ASSERT_EQ(SpawnChild("create|" + narrow + "|gone"), 0);
  CShareMem mem;
  EXPECT_EQ(mem.Open(name), 1);
  std::string out = "x";
  ASSERT_TRUE(mem.Read(out));
  EXPECT_EQ(out, "");
}

TEST(ShareMem, ProcessesOpeningAndClosingTogether) {
  // Blocks and locks come and go as holders open and close: processes doing
  // this together always get a block, see their own writes, and leave no
  // object behind.
  std::wstring name = Widen(UniqueName("churn"));
  Cleanup cleanup{name};
  std::string narrow(name.begin(), name.end());
  std::vector<std::thread> spawners;
  std::vector<int> results(3, -1);
  for (int i = 0; i < 3; ++i) {
    spawners.emplace_back([&results, &narrow, i] {
      results[i] = SpawnChild("churn|" + narrow + "|" + std::string(1, static_cast<char>('a' + i)));
    });
  }
  for (auto& t : spawners) t.join();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i], 0) << i;
  EXPECT_FALSE(Stat(name).exists);
  EXPECT_FALSE(Stat(name + L"Mutex").exists);
}

TEST(ShareMem, ThreadsShareOneObject) {
  std::wstring name = Widen(UniqueName("threads"));
  Cleanup cleanup{name};
  CShareMem mem;
  ASSERT_EQ(mem.Open(name), 1);
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&mem, t] {
      char c = static_cast<char>('a' + t);
      std::string out;
      for (int i = 0; i < kEach; ++i) {
        mem.Append(&c, 1);
        mem.Read(out);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::string out;
  ASSERT_TRUE(mem.Read(out));
  ASSERT_EQ(out.size(), static_cast<size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(std::count(out.begin(), out.end(), 'a' + t), kEach);
  }
}

TEST(ShareMem, ThreadsWithObjectsOfTheirOwn) {
  // Several objects of one process on the same block, used from different
  // threads, as the session publisher and its readers do.
  std::wstring name = Widen(UniqueName("objects"));
  Cleanup cleanup{name};
  constexpr int kThreads = 4, kEach = 150;
  CShareMem keeper;
  ASSERT_EQ(keeper.Open(name), 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&name, t] {
      CShareMem mem;
      if (mem.Open(name) != 0) return;
      char c = static_cast<char>('a' + t);
      std::string out;
      for (int i = 0; i < kEach; ++i) {
        mem.Append(&c, 1);
        mem.Read(out);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::string out;
  ASSERT_TRUE(keeper.Read(out));
  ASSERT_EQ(out.size(), static_cast<size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(std::count(out.begin(), out.end(), 'a' + t), kEach);
  }
}

TEST(ShareMem, OpenAfterAFailedOpenUsesTheNewName) {
  std::wstring bad = Widen(UniqueName("refused"));
  std::wstring good = Widen(UniqueName("second"));
  Cleanup c1{bad}, c2{good};
  int fd = shm_open(CShareMem::ObjectName(bad).c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0644), 0);
  close(fd);
  CShareMem mem;
  ASSERT_EQ(mem.Open(bad), -1);
  ASSERT_EQ(mem.Open(good), 1);
  ASSERT_EQ(mem.Append("x", 1), 1);
  CShareMem other;
  ASSERT_EQ(other.Open(good), 0);
  std::string out;
  ASSERT_TRUE(other.Read(out));
  EXPECT_EQ(out, "x");
}

}  // namespace
