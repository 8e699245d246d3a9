/*
 * Checks the partial file and the helpers around it against real files in a temporary folder. The
 * fixture plants files, opens a CTransPartialFile and plays the downloader by writing to its
 * descriptor and then reporting the same bytes to the observer call. Results are read back from
 * disk by name, so the tests cover names, contents and modes as well as returned error codes. An
 * error_code counts as true when it holds an error, hence ASSERT_FALSE around calls that must
 * succeed.
 */
#include "transfer/trans_partial_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/digest.h"
#include "core/pathutil.h"
#include "core/special_file_test_util.h"
#include "core/test_tempdir.h"
#include "net/error.h"

namespace {

namespace fs = std::filesystem;

// The digest is raised to upper case because FinishHash returns upper-case digits and the tests
// compare the strings exactly.
std::string UpperMd5(const std::string& data) {
  std::string hex = "d41d8cd98f00b204e9800998ecf8427e";
  CalcStringMd5(data, hex);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// gtest builds a new fixture for each test, so every test starts with its own dir_. The cases
// looped over inside one test share that folder.
class PartialFileTest : public ::testing::Test {
 protected:
  fs::path Put(const std::string& name, const std::string& data) {
    const fs::path path = dir_.path() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    return path;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::wstring W(const std::string& name) const { return FromFsPath(dir_.path() / name); }
  // The write goes straight to the descriptor, so the hash learns of the bytes only through the
  // observer call. Both steps are needed to keep file and digest in step. A failed ASSERT leaves
  // only this helper, before the bytes are reported.
  static void Append(CTransPartialFile& partial, const std::string& data) {
    ASSERT_EQ(::write(partial.GetFd(), data.data(), data.size()), static_cast<ssize_t>(data.size()));
    partial.OnFileBytesWritten(data.data(), data.size());
  }

  TestTempDir dir_;
};

// Open may continue a regular file under the stored name, but must pass over a link, FIFO or
// socket there. With no stored name even a regular "a.bin.ovdl" belongs to someone else, so with
// "a.bin1.ovdl" taken too the result is "a.bin2.ovdl".
TEST_F(PartialFileTest, OpenNamesOnlyFilesOfItsOwn) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> existing;  // files before the open
    bool symlinkAtStored;  // the stored name is a link to the target
    const char* stored;    // the context's partial name, "" for none
    const char* expected;
    uint64_t size;         // where the next bytes go
    // Put at the stored name: writes into a FIFO there would block once its
    // buffer is full.
    std::optional<specialfile::Kind> specialAtStored = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"fresh, stored name", {}, false, "a.bin.ovdl", "a.bin.ovdl", 0},
      {"fresh, no stored name", {}, false, "", "a.bin.ovdl", 0},
      {"continued", {{"a.bin.ovdl", "12345"}}, false, "a.bin.ovdl", "a.bin.ovdl", 5},
      {"no stored name, suffix taken twice", {{"a.bin.ovdl", "x"}, {"a.bin1.ovdl", "y"}}, false, "", "a.bin2.ovdl", 0},
      {"stored name is a link", {{"a.bin", "keep"}}, true, "a.bin.ovdl", "a.bin1.ovdl", 0},
      {"stored name is a FIFO", {}, false, "a.bin.ovdl", "a.bin1.ovdl", 0, specialfile::Kind::kFifo},
      {"stored name is a socket", {}, false, "a.bin.ovdl", "a.bin1.ovdl", 0, specialfile::Kind::kSocket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, and a file left by the case before would change which names are
    // free.
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
    for (const auto& [name, data] : c.existing) Put(name, data);
    if (c.symlinkAtStored) fs::create_symlink(dir_.path() / "a.bin", dir_.path() / c.stored);
    if (c.specialAtStored) {
      ASSERT_TRUE(specialfile::PlantSpecial(*c.specialAtStored, dir_.path() / c.stored));
    }
    CTransPartialFile partial;
    ASSERT_FALSE(partial.Open(*c.stored ? W(c.stored) : L"", W("a.bin")));
    EXPECT_EQ(partial.GetPath(), W(c.expected));
    EXPECT_EQ(partial.GetSize(), c.size);
    // One more byte shows where the write position stood. The continued file of 5 bytes must grow
    // to 6; a write at offset 0 would overwrite its first byte and leave 5.
    Append(partial, "Z");
    partial.Close();
    EXPECT_EQ(Read(dir_.path() / c.expected).size(), c.size + 1);
    for (const auto& [name, data] : c.existing) {
      // The file that was opened has gained the "Z", so only the other planted files must read as
      // before.
      if (name != c.expected) {
        EXPECT_EQ(Read(dir_.path() / name), data) << name << " is not ours";
      }
    }
  }
}

// Under the usual umask: in a folder only its owner may enter (the picture
// cache) the partial file and the empty download are 0600 from their first
// byte; in any other folder the umask decides.
TEST_F(PartialFileTest, FilesMadeInAPrivateFolderArePrivate) {
  const struct {
    const char* folder;
    mode_t folderMode, fileMode;
  } cases[] = {{"private", 0700, 0600}, {"shared", 0755, 0644}};
  // The umask belongs to the whole process, so the destructor puts the old one back even when an
  // ASSERT leaves the test early. With 022 a file requested as 0666 becomes 0644, the mode
  // expected in the shared folder.
  struct UmaskGuard {
    mode_t old = ::umask(022);
    ~UmaskGuard() { ::umask(old); }
  } umaskGuard;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path folder = dir_.path() / c.folder;
    fs::create_directories(folder);
    ::chmod(folder.c_str(), c.folderMode);
    CTransPartialFile partial;
    ASSERT_FALSE(partial.Open(L"", FromFsPath(folder / "picture.jpg")));
    std::wstring empty;
    ASSERT_FALSE(CreateEmptyDownloadFile(FromFsPath(folder / "empty.txt"), empty));
    for (const fs::path& made : {ToFsPath(partial.GetPath()), ToFsPath(empty)}) {
      struct stat st {};
      ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
      // The mask drops the file type bits that st_mode also carries and leaves the permissions.
      EXPECT_EQ(st.st_mode & 0777, c.fileMode) << made;
    }
  }
}

// Both opens fail, and only the state of the parent folder decides the code. The descriptor must
// stay unset after either failure.
TEST_F(PartialFileTest, OpenFailsByWhetherTheFolderExists) {
  const std::vector<std::pair<std::wstring, std::error_code>> cases = {
      {W("missing/a.bin"), MakeTxErrorCode(20012)},
      // A name no file system takes, in a folder that exists.
      {W(std::string(300, 'n')), MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS)},
  };
  for (const auto& [target, expected] : cases) {
    CTransPartialFile partial;
    EXPECT_EQ(partial.Open(L"", target), expected);
    EXPECT_FALSE(partial.IsOpen());
  }
}

// StartHash reads the 6 bytes of "hello " already in the file, and the observer call adds "world",
// so the digest covers all 11 bytes. Finishing gives the digest once; a second call returns an
// empty string.
TEST_F(PartialFileTest, HashCoversWhatTheFileHeldAndWhatCameSince) {
  Put("a.bin.ovdl", "hello ");
  CTransPartialFile partial;
  ASSERT_FALSE(partial.Open(W("a.bin.ovdl"), W("a.bin")));
  EXPECT_FALSE(partial.IsHashing());
  ASSERT_FALSE(partial.StartHash());
  Append(partial, "world");
  EXPECT_EQ(partial.FinishHash(), UpperMd5("hello world"));
  EXPECT_EQ(partial.FinishHash(), "") << "the hashing ended";

  // Emptied for a whole body: the hash starts again with it.
  ASSERT_FALSE(partial.StartHash());
  ASSERT_EQ(::ftruncate(partial.GetFd(), 0), 0);
  // ftruncate leaves the write position where it was, so it is moved to 0 before the new body is
  // written. OnFileRestarted then has to drop what was hashed of "hello world".
  ASSERT_EQ(::lseek(partial.GetFd(), 0, SEEK_SET), 0);
  partial.OnFileRestarted();
  EXPECT_TRUE(partial.WasRestarted());
  Append(partial, "whole");
  EXPECT_EQ(partial.FinishHash(), UpperMd5("whole"));

  // The flag is set before the call and the file still holds "whole", so StartHash has bytes to
  // read and must give up with the cancel code.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(partial.StartHash(&cancel), MakeTxErrorCode(ND_ERR_CANCELLED));
}

// A taken "doc.txt" sends both the move and the empty file to "doc(1).txt". The number goes before
// the extension, unlike in partial names, where it follows the whole target name.
TEST_F(PartialFileTest, MoveAndEmptyFileNeverReplaceAFile) {
  struct Case {
    const char* name;
    bool empty;          // CreateEmptyDownloadFile instead of a move
    bool targetTaken;
    const char* landed;
  };
  const std::vector<Case> cases = {
      {"move onto a free name", false, false, "doc.txt"},
      {"move onto a taken name", false, true, "doc(1).txt"},
      {"empty file, free name", true, false, "doc.txt"},
      {"empty file, taken name", true, true, "doc(1).txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
    if (c.targetTaken) Put("doc.txt", "someone else's");
    std::wstring finalPath;
    if (c.empty) {
      ASSERT_FALSE(CreateEmptyDownloadFile(W("doc.txt"), finalPath));
      EXPECT_EQ(Read(dir_.path() / c.landed), "");
    } else {
      CTransPartialFile partial;
      ASSERT_FALSE(partial.Open(L"", W("doc.txt")));
      Append(partial, "ours");
      ASSERT_FALSE(partial.MoveInto(W("doc.txt"), finalPath));
      // The partial name must be gone after the move, which shows the file was not merely copied
      // to its target.
      EXPECT_FALSE(fs::exists(dir_.path() / "doc.txt.ovdl"));
      EXPECT_EQ(Read(dir_.path() / c.landed), "ours");
    }
    EXPECT_EQ(finalPath, W(c.landed));
    if (c.targetTaken) {
      EXPECT_EQ(Read(dir_.path() / "doc.txt"), "someone else's");
    }
  }
}

// The folder "gone" does not exist, so the move has nowhere to land. The bytes must survive under
// the partial name for a later run, and finalPath must stay empty. Only the error's category is
// checked, not its value.
TEST_F(PartialFileTest, FailedMoveKeepsThePartialFile) {
  CTransPartialFile partial;
  ASSERT_FALSE(partial.Open(L"", W("doc.txt")));
  Append(partial, "ours");
  std::wstring finalPath;
  const std::error_code error = partial.MoveInto(W("gone/doc.txt"), finalPath);
  EXPECT_EQ(error.category(), GetFssyncErrCategory());
  EXPECT_TRUE(finalPath.empty());
  EXPECT_EQ(Read(dir_.path() / "doc.txt.ovdl"), "ours");
}

// Each failing case breaks one condition. "content" has 7 bytes, so size 8 fails despite the right
// digest, while "contenT" has the same length and differs only in its digest.
TEST_F(PartialFileTest, FileHoldsContentNeedsSizeAndMd5) {
  Put("f.txt", "content");
  const std::string md5 = UpperMd5("content");
  std::string lower = md5;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    const char* file;
    int64_t size;
    std::string md5;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"same", "f.txt", 7, md5, true},
      {"same, lower-case digest", "f.txt", 7, lower, true},
      {"other size", "f.txt", 8, md5, false},
      {"other digest", "f.txt", 7, UpperMd5("contenT"), false},
      {"no digest to compare", "f.txt", 7, "", false},
      {"no file", "none.txt", 7, md5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileHoldsContent(W(c.file), c.size, c.md5), c.holds);
  }
}

// Neither "new" nor "deeper" exists, so the search climbs from the file to the test folder, and
// the probe records which folder it was asked about.
TEST_F(PartialFileTest, FreeSpaceIsAskedOfTheNearestExistingFolder) {
  std::wstring asked;
  SetFreeSpaceProbeForTest([&](const std::wstring& folder, uint64_t& bytes) {
    asked = folder;
    bytes = 4242;
    return true;
  });
  uint64_t bytes = 0;
  EXPECT_FALSE(GetFreeDiskSpace(W("new/deeper/file.bin"), bytes));
  EXPECT_EQ(bytes, 4242u);
  EXPECT_EQ(fs::path(asked), dir_.path());
  SetFreeSpaceProbeForTest([](const std::wstring&, uint64_t&) { return false; });
  EXPECT_EQ(GetFreeDiskSpace(W("file.bin"), bytes), std::error_code(10011, std::generic_category()));
  SetFreeSpaceProbeForTest({});
  EXPECT_EQ(GetFreeDiskSpace(L"", bytes), std::error_code(10011, std::generic_category()));
  ASSERT_FALSE(GetFreeDiskSpace(W("file.bin"), bytes));
  EXPECT_GT(bytes, 0u) << "statvfs of the real folder";
}

}  // namespace
