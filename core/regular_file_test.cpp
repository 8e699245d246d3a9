#include "core/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace
