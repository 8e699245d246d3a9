#include "core/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pathutil.h"
#include "core/special_file_test_util.h"
#include "core/test_tempdir.h"

namespace {

// Only a regular file is handed out, and nothing else in its place blocks
// the open: a FIFO without a writer, /dev/zero, a folder, a socket.
TEST(RegularFile, OnlyARegularFileOpensAndNothingElseBlocks) {
  TestTempDir dir;
  const auto file = dir.Write("file.txt", "content");
  int error = 0;
  const int fd = OpenRegularFile(FromFsPath(file), O_RDONLY, error);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "handed out blocking again";
  char buffer[16] = {};
  EXPECT_EQ(::read(fd, buffer, sizeof buffer), 7);
  ::close(fd);
  EXPECT_EQ(NonRegularKind(FromFsPath(file)), nullptr);
  EXPECT_EQ(NonRegularKind(FromFsPath(dir.path() / "missing")), nullptr);

  const struct {
    specialfile::Kind kind;
    const char* shown;
    int error;
  } cases[] = {
      {specialfile::Kind::kFifo, "a FIFO", kNotRegularFile},
      {specialfile::Kind::kZeroLink, "a device", kNotRegularFile},
      {specialfile::Kind::kFolder, "a folder", kNotRegularFile},
      {specialfile::Kind::kSocket, "a socket", kNotRegularFile},
      {specialfile::Kind::kDanglingLink, "a dangling link", ENOENT},
  };
  specialfile::FifoReleaser release;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const auto path = dir.path() / c.shown;
    ASSERT_TRUE(specialfile::PlantSpecial(c.kind, path));
    release.Add(path);
    for (const int flags : {O_RDONLY, O_RDWR}) {
      EXPECT_EQ(OpenRegularFile(FromFsPath(path), flags, error), -1);
      EXPECT_EQ(error, c.error) << std::strerror(error);
    }
    ASSERT_NE(NonRegularKind(FromFsPath(path)), nullptr);
    EXPECT_STREQ(NonRegularKind(FromFsPath(path)), c.shown);
  }
}

// A name of a folder of ours that a new file is to take: what is there is
// judged without being opened or followed. A FIFO, a device link, a socket
// or a link to anything is unlinked (a link's target stays); a regular file
// stays; a folder holds the name. Only a regular file itself is read.
TEST(RegularFile, ANameIsFreedWithoutOpeningOrFollowingWhatHoldsIt) {
  TestTempDir dir;
  const auto letter = dir.Write("letter.txt", "keep");
  const auto kept = dir.Write("kept.jpg", "0123456789");
  std::vector<char> bytes;
  EXPECT_TRUE(IsRegularFileAt(FromFsPath(kept)));
  EXPECT_TRUE(ClearSpecialFileAt(FromFsPath(kept)));
  ASSERT_TRUE(ReadRegularFile(FromFsPath(kept), O_RDONLY | O_NOFOLLOW, 4, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123");
  ASSERT_TRUE(ReadRegularFile(FromFsPath(kept), O_RDONLY | O_NOFOLLOW, 100, bytes));
  EXPECT_EQ(bytes.size(), 10u);
  EXPECT_TRUE(ClearSpecialFileAt(FromFsPath(dir.path() / "missing.jpg")));

  specialfile::FifoReleaser release;
  for (const auto& c : specialfile::AllKinds()) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / c.file;
    ASSERT_TRUE(specialfile::PlantSpecial(c.kind, path));
    release.Add(path);
    EXPECT_FALSE(IsRegularFileAt(FromFsPath(path)));
    EXPECT_FALSE(ReadRegularFile(FromFsPath(path), O_RDONLY | O_NOFOLLOW, 100, bytes));
    const bool folder = c.kind == specialfile::Kind::kFolder;
    EXPECT_EQ(ClearSpecialFileAt(FromFsPath(path)), !folder);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), folder);
  }
  const auto link = dir.path() / "link.jpg";
  std::filesystem::create_symlink(letter, link);
  EXPECT_FALSE(IsRegularFileAt(FromFsPath(link)));
  EXPECT_FALSE(ReadRegularFile(FromFsPath(link), O_RDONLY | O_NOFOLLOW, 100, bytes));
  EXPECT_TRUE(ClearSpecialFileAt(FromFsPath(link)));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_TRUE(IsRegularFileAt(FromFsPath(letter)));
}

}  // namespace
