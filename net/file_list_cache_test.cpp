/*
 * Drives CFileListCacheManager against real files in scoped user folders and checks both its
 * return values and the XML text it leaves on disk. The tests share one order: choose an account,
 * write a folder record or listing, then read it back through the manager and through Read(). They
 * cover the layout of the account folder, which ids may name a file, edits to a listing, sort
 * values, and files that cannot be parsed. In these checks 1 stands for done or found and 0 for
 * refused, absent or unchanged.
 */
#include "net/file_list_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/log_testcapture.h"
#include "core/pathutil.h"
#include "core/setting_testenv.h"
#include "core/special_file_test_util.h"

namespace {

namespace fs = std::filesystem;

// The dates and revision are fixed so that a test can compare the whole XML text. The parent id,
// group space and path stay empty, which the first test relies on when it expects those elements
// to be left out.
std::shared_ptr<FOLDER_INFO> Folder(const std::string& id, const std::string& name) {
  auto f = std::make_shared<FOLDER_INFO>();
  f->id = id;
  f->name = name;
  f->createDate = "2024-01-01 00:00:00";
  f->lastOpTime = "2024-02-02 00:00:00";
  f->rev = 9;
  return f;
}

class FileListCacheTest : public ::testing::Test {
 protected:
  // Matches the cache only while "alice" is the current account, so a test must choose that
  // account before it uses Dir() or Read().
  fs::path Dir() const { return folders_.dataFolder() / "FileListCache" / "alice"; }
  std::string Read(const std::string& id) const { return folders_.Read(Dir() / (id + ".xml")); }

  // Members are built in declaration order and destroyed in reverse, so the user folders are set
  // up before the cache is constructed and outlast it.
  ScopedUserFolders folders_;
  CFileListCacheManager cache_;
};

TEST_F(FileListCacheTest, AccountFolderAndTheFolderRecord) {
  // No account yet: nothing is written anywhere.
  EXPECT_EQ(cache_.UpdateParentFolderInfo(Folder("1", "x").get()), 0);
  EXPECT_EQ(cache_.GetCurCahefileDir(), L"");

  cache_.SetCurrentAccount(L"alice");
  EXPECT_EQ(cache_.GetCurCahefileDir(), FromFsPath(Dir()) + L"/");
  struct stat st {};
  ASSERT_EQ(::stat(Dir().c_str(), &st), 0);
  // The mask drops the file type bits of st_mode, leaving the permissions: the owner has full
  // access, group and others none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  cache_.SetCurrentAccount(L"");  // keeps the folder
  EXPECT_EQ(cache_.GetCurCahefileDir(), FromFsPath(Dir()) + L"/");

  // Without parent, group space and path only the other fields are written.
  EXPECT_EQ(cache_.UpdateParentFolderInfo(Folder("123", "Docs & <more>").get()), 1);
  // Comparing the full text pins element order, tabs and the escaping of & < and > in the name. A
  // change to the writer's layout fails here first.
  EXPECT_EQ(Read("123"),
            "<?xml version=\"1.0\"?>\n<listFiles>\n\t<folderInfo>\n\t\t<id>123</id>\n"
            "\t\t<name>Docs &amp; &lt;more&gt;</name>\n\t\t<starLabel>0</starLabel>\n"
            "\t\t<createDate>2024-01-01 00:00:00</createDate>\n\t\t<lastOpTime>2024-02-02 00:00:00</lastOpTime>\n"
            "\t\t<rev>9</rev>\n\t</folderInfo>\n</listFiles>\n");

  // A listing and a sort choice: the new record drops the listing, keeps the rest.
  auto parent = Folder("-11", "Root");
  parent->parentFolderId = "0";
  parent->groupSpaceId = "g1";
  parent->path = "\\Root";
  parent->nfileCount = 2;
  auto file = std::make_shared<FILE_INFO>();
  file->id = "5";
  file->name = "a.jpg";
  file->size = 10;
  file->md5 = "MD5";
  file->icon.smallUrl = "https://s";
  file->mediaType = 1;
  file->rev = 4;
  parent->childList = {file, Folder("6", "Sub")};
  // The 77 passed here is the value expected in lastRev below, also after the folder record has
  // been rewritten.
  EXPECT_EQ(cache_.UpdateFilelistCache("-11", parent.get(), 77, 100), 1);
  // Stored before the record is rewritten, so the later checks can show that the sort choice
  // survives while the listing goes.
  cache_.SetSortTypeInfo("-11", SortType_Size, SortOrder_Ascending);
  EXPECT_EQ(cache_.IsFileListInCache("-11"), 1);
  EXPECT_EQ(cache_.GetFolderFileCount("-11"), 2);
  FileBaseList items;
  EXPECT_EQ(cache_.GetFileListFromCache("-11", items), 1);
  // Must stop the test on a mismatch, because front() and back() on an empty list are undefined.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items.front()->kind, FileKind_File);
  // The static cast does no check of its own; it relies on the item being a FILE_INFO, which the
  // kind compared just above stands for.
  EXPECT_EQ(std::static_pointer_cast<FILE_INFO>(items.front())->md5, "MD5");
  EXPECT_EQ(items.front()->icon.smallUrl, "https://s");
  EXPECT_EQ(items.back()->kind, FileKind_Folder);

  EXPECT_EQ(cache_.UpdateParentFolderInfo(parent.get()), 1);
  const std::string text = Read("-11");
  EXPECT_EQ(text.find("<fileList>"), std::string::npos);
  // SortType_Size is stored as its number, 2, not as a name.
  EXPECT_NE(text.find("<sorttype>2</sorttype>"), std::string::npos);
  EXPECT_NE(text.find("<lastRev>77</lastRev>"), std::string::npos);
  EXPECT_NE(text.find("\t\t<id>-11</id>\n\t\t<parentFolderId>0</parentFolderId>\n\t\t<groupSpaceId>g1</groupSpaceId>\n"
                      "\t\t<path>\\Root</path>\n\t\t<name>Root</name>"),
            std::string::npos)
      << text;
  EXPECT_EQ(cache_.IsFileListInCache("-11"), 0);
  SortTypeInfo sort = cache_.GetSortTypeInfo("-11");
  EXPECT_EQ(sort.sortType, SortType_Size);
  EXPECT_EQ(sort.sortOrder, SortOrder_Ascending);
}

TEST_F(FileListCacheTest, OnlyFolderIdsNameFilesAndAccountsStayOneFolder) {
  cache_.SetCurrentAccount(L"../../evil/..");
  // The slashes become underscores, so "../../evil/.." turns into the single folder name
  // ".._.._evil_.." and cannot climb out of FileListCache.
  EXPECT_EQ(cache_.GetCurCahefileDir(),
            FromFsPath(folders_.dataFolder() / "FileListCache" / ".._.._evil_..") + L"/");
  cache_.SetCurrentAccount(L"..");  // refused: the folder stays
  EXPECT_EQ(cache_.GetCurCahefileDir(),
            FromFsPath(folders_.dataFolder() / "FileListCache" / ".._.._evil_..") + L"/");
  cache_.SetCurrentAccount(L"alice");
  // Each id breaks the form "optional minus, then digits" in its own way: empty, a path, a
  // trailing letter, a slash, a sign without digits, two signs, and full-width digits that are not
  // ASCII.
  const char* bad[] = {"", "../x", "12a", "1/2", "-", "--1", "１２"};
  for (const char* id : bad) {
    EXPECT_EQ(cache_.GetCacheFilePath(id), L"") << id;
    EXPECT_EQ(cache_.UpdateParentFolderInfo(Folder(id, "x").get()), 0) << id;
  }
  EXPECT_EQ(cache_.UpdateParentFolderInfo(nullptr), 0);
  // One leading minus is accepted, since special folders have negative ids. Asking for a path
  // creates no file.
  EXPECT_EQ(cache_.GetCacheFilePath("-42"), FromFsPath(Dir()) + L"/-42.xml");
  // Only the valid one was ever written.
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(folders_.dataFolder() / "FileListCache"))
    files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 0u);
}

TEST_F(FileListCacheTest, ListingEditsAndSortDefaults) {
  cache_.SetCurrentAccount(L"alice");
  auto folder = Folder("7", "F");
  EXPECT_EQ(cache_.AddFileToCache("7", folder.get()), 0);  // no file yet
  // Writes an empty listing, which gives the following add a file to work on.
  EXPECT_EQ(cache_.UpdateFilelistCache("7", folder.get(), 1, 0), 1);
  auto item = std::make_shared<FILE_INFO>();
  item->id = "70";
  item->name = "b.txt";
  EXPECT_EQ(cache_.AddFileToCache("7", item.get()), 1);
  EXPECT_EQ(cache_.AddFileToCache("7", item.get()), 0);  // already listed: unchanged
  const std::string once = Read("7");
  EXPECT_NE(once.find("<count>1</count>"), std::string::npos);
  item->name = "renamed.txt";
  // The entry is found by id: the name has changed since it was added, but "70" still matches and
  // the stored name is replaced.
  EXPECT_EQ(cache_.UpdateFileToCache("7", item.get()), 1);
  EXPECT_NE(Read("7").find("renamed.txt"), std::string::npos);
  EXPECT_EQ(cache_.RemoveFileFromCache("7", "70"), 1);
  EXPECT_NE(Read("7").find("<count>0</count>"), std::string::npos);
  // The entry is already gone, so a second removal reports 0.
  EXPECT_EQ(cache_.RemoveFileFromCache("7", "70"), 0);

  EXPECT_EQ(cache_.GetstrlastOpTime("7"), "0");  // the listing made a record with the id only
  cache_.SetstrlastOpTime("7", "2024-05-05");
  EXPECT_EQ(cache_.GetstrlastOpTime("7"), "2024-05-05");
  // Folder 8 has no file at all and gives the same "0" as a record without the time.
  EXPECT_EQ(cache_.GetstrlastOpTime("8"), "0");
  folder->lastOpTime = "2024-05-05";
  // The stored time equals the record's, so no update is due; the later time set next makes the
  // answer 1.
  EXPECT_EQ(cache_.ShouldUpdateFolder(folder.get()), 0);
  folder->lastOpTime = "2024-06-06";
  EXPECT_EQ(cache_.ShouldUpdateFolder(folder.get()), 1);

  // Missing sort values are added; values out of range read as 1.
  SortTypeInfo sort = cache_.GetSortTypeInfo("7");
  EXPECT_EQ(sort.sortType, SortType_Name);
  EXPECT_EQ(sort.sortOrder, SortOrder_Descending);
  // Reading the sort choice also writes: the file now holds sorttype 0 and sortorder 1, although
  // no sort was ever set for this folder.
  EXPECT_NE(Read("7").find("<sorttype>0</sorttype>"), std::string::npos);
  EXPECT_NE(Read("7").find("<sortorder>1</sortorder>"), std::string::npos);
  // The casts force numbers outside the expected range into the file, to show that reading falls
  // back to name and descending.
  cache_.SetSortTypeInfo("7", static_cast<SortType>(9), static_cast<SortOrder>(5));
  sort = cache_.GetSortTypeInfo("7");
  EXPECT_EQ(sort.sortType, SortType_Name);
  EXPECT_EQ(sort.sortOrder, SortOrder_Descending);

  EXPECT_EQ(cache_.RemoveCacheFile("7"), 1);
  EXPECT_EQ(cache_.RemoveCacheFile("7"), 0);
  EXPECT_EQ(cache_.GetFolderFileCount("7"), 0);

  // A file that does not parse is replaced by the folder's record.
  std::ofstream(Dir() / "9.xml") << "<listFiles><folderInfo>";
  // Both elements are left open in the text just written, so it is not well-formed XML and counts
  // as no listing.
  EXPECT_EQ(cache_.IsFileListInCache("9"), 0);
  EXPECT_EQ(cache_.UpdateParentFolderInfo(Folder("9", "N").get()), 1);
  EXPECT_NE(Read("9").find("<name>N</name>"), std::string::npos);
}

// Something else in the place of a folder's file is read as a file that
// does not parse, named in an error line, and replaced by the folder's
// record; nothing waits (a FIFO used to hold the reader in its open).
TEST_F(FileListCacheTest, NoRegularFileInAFoldersPlaceIsReplacedWithoutWaiting) {
  cache_.SetCurrentAccount(L"alice");
  fs::create_directories(Dir());
  const fs::path path = Dir() / "9.xml";
  for (const specialfile::Case& c : specialfile::AllKinds()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(specialfile::PlantSpecial(c.kind, path));
    // Created anew in each round, so the error line has to come from the kind being tested.
    ScopedLogCapture log;
    // Starts at -1, which is neither expected result, so a call that never finished cannot pass as
    // 0 or 1.
    int listed = -1, updated = -1;
    EXPECT_TRUE(specialfile::ReturnsWithin([&] { listed = cache_.IsFileListInCache("9"); }, path));
    EXPECT_EQ(listed, 0);
    // The error mark and the path must stand in the same line; two separate lines that hold one
    // each do not count.
    bool named = false;
    for (const std::wstring& line : log.Lines())
      named = named || (line.find(L"[ERROR]") != std::wstring::npos && line.find(path.wstring()) != std::wstring::npos);
    EXPECT_TRUE(named) << "no error line names " << path;
    EXPECT_TRUE(specialfile::ReturnsWithin([&] { updated = cache_.UpdateParentFolderInfo(Folder("9", "N").get()); }, path));
    // A folder in this place has to survive the update, so the return value is left unchecked for
    // that kind.
    if (c.kind == specialfile::Kind::kFolder) {
      EXPECT_TRUE(fs::is_directory(path));  // not ours to remove
    } else {
      EXPECT_EQ(updated, 1);
      EXPECT_NE(Read("9").find("<name>N</name>"), std::string::npos);
    }
    // Clears the path for the next kind; remove_all also takes away a folder that has content.
    fs::remove_all(path);
  }
}

}  // namespace
