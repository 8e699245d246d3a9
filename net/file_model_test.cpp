/*
 * Checks which fields survive assignment and cloning, and which keep the target's defaults.
 * FillCommon first gives the source values that differ from the defaults, so a field that was
 * copied can be told from one that was not. Assignment and cloning are tested apart because they
 * keep different sets of fields.
 */
#include "net/file_model.h"

#include <gtest/gtest.h>

namespace {

// The tag marks the text fields of each record, so a value shows which source it came from. kind
// and pathList are left as they are.
void FillCommon(FILEBASE_INFO& r, const std::string& tag) {
  r.id = "id" + tag;
  r.parentFolderId = "p" + tag;
  r.name = "n" + tag;
  r.createDate = "c" + tag;
  r.lastOpTime = "l" + tag;
  r.hasExtraInfo = true;
  r.path = "\\x" + tag;
  r.starLabel = 3;
  r.mediaType = 1;
  r.rev = 77;
  // The order follows FILE_ICON_INFO: small, medium, large, max600. With tag "1" the last one
  // becomes "61", the value checked after the assignment.
  r.icon = {"s" + tag, "m" + tag, "L" + tag, "6" + tag};
  r.isNewItem = true;
  r.editable = false;
  r.corpId = "corp" + tag;
  r.isFolder = true;
}

TEST(FileRecords, AssignmentCopiesWhatEachKindCopies) {
  FILE_INFO source;
  FillCommon(source, "1");
  source.fileType = "doc";
  source.size = 1234;
  source.md5 = "ABC";
  source.downloadUrl = "https://x/d";
  FILE_INFO target;
  // Assigned to an existing object on purpose: writing FILE_INFO target = source would run the
  // copy constructor, which copies all fields.
  target = source;
  EXPECT_EQ(target.id, "id1");
  EXPECT_EQ(target.icon.max600, "61");
  EXPECT_EQ(target.size, 1234);
  EXPECT_EQ(target.downloadUrl, "https://x/d");
  EXPECT_EQ(target.fileType, "doc");
  EXPECT_EQ(target.starLabel, 3);
  // Kept from the target.
  EXPECT_EQ(target.path, "");
  EXPECT_FALSE(target.hasExtraInfo);
  EXPECT_FALSE(target.isNewItem);
  EXPECT_TRUE(target.editable);
  EXPECT_EQ(target.corpId, "");
  EXPECT_FALSE(target.isFolder);

  FOLDER_INFO folder;
  FillCommon(folder, "2");
  folder.childList.push_back(std::make_shared<FILE_INFO>(source));
  folder.size = 9;
  folder.groupSpaceId = "g";
  folder.nfileCount = 40;
  folder.listRev = 5;
  FOLDER_INFO copy;
  copy = folder;
  EXPECT_EQ(copy.path, "\\x2");
  EXPECT_TRUE(copy.hasExtraInfo);
  EXPECT_TRUE(copy.isNewItem);
  EXPECT_EQ(copy.icon.smallUrl, "s2");
  EXPECT_TRUE(copy.editable);
  EXPECT_EQ(copy.corpId, "");
  EXPECT_FALSE(copy.isFolder);
  ASSERT_EQ(copy.childList.size(), 1u);
  // Compares the pointers, not the contents: a change to the item through one folder is seen
  // through the other.
  EXPECT_EQ(copy.childList.front(), folder.childList.front());  // the same item, shared
  EXPECT_EQ(copy.nfileCount, 40);
  EXPECT_EQ(copy.listRev, 5);
  EXPECT_EQ(copy.groupSpaceId, "g");
  EXPECT_EQ(copy.size, 9);
}

TEST(FileRecords, ClonesKeepTheirKindsFields) {
  auto file = std::make_shared<FILE_INFO>();
  FillCommon(*file, "f");
  file->size = 5;
  file->md5 = "M";
  file->downloadUrl = "https://d";
  file->fileType = "t";
  auto folder = std::make_shared<FOLDER_INFO>();
  FillCommon(*folder, "d");
  folder->groupSpaceId = "g";
  folder->childList.push_back(file);
  folder->nfileCount = 3;
  folder->listRev = 8;
  folder->size = 100;

  auto fileClone = std::dynamic_pointer_cast<FILE_INFO>(CloneFileRecord(file.get()));
  ASSERT_TRUE(fileClone);
  EXPECT_NE(fileClone, file);
  EXPECT_EQ(fileClone->size, 5);
  EXPECT_EQ(fileClone->md5, "M");
  EXPECT_EQ(fileClone->downloadUrl, "");
  EXPECT_EQ(fileClone->fileType, "");
  // The path is kept here although file assignment drops it, because cloning goes through
  // AssignCommon.
  EXPECT_EQ(fileClone->path, "\\xf");
  EXPECT_TRUE(fileClone->editable);
  EXPECT_FALSE(fileClone->isFolder);
  EXPECT_EQ(fileClone->corpId, "");

  auto folderClone = std::dynamic_pointer_cast<FOLDER_INFO>(CloneFileRecord(folder.get()));
  ASSERT_TRUE(folderClone);
  EXPECT_EQ(folderClone->groupSpaceId, "g");
  // A cloned folder starts without children, counts and revisions, even though the source has them
  // set.
  EXPECT_TRUE(folderClone->childList.empty());
  EXPECT_EQ(folderClone->nfileCount, 0);
  EXPECT_EQ(folderClone->listRev, 0);
  EXPECT_EQ(folderClone->size, 0);
  EXPECT_EQ(folderClone->name, "nd");

  // A record that is neither file nor folder clones into a bare one.
  FOLDER_INFO odd;
  // The object is still a FOLDER_INFO, but cloning goes by kind, so 7 gives a bare record that no
  // longer casts to a folder.
  odd.kind = 7;
  odd.id = "o";
  auto bare = CloneFileRecord(&odd);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->kind, 7);
  EXPECT_EQ(bare->id, "o");
  EXPECT_FALSE(std::dynamic_pointer_cast<FOLDER_INFO>(bare));
  EXPECT_FALSE(CloneFileRecord(nullptr));

  FileBaseList list{file, folder};
  auto clones = CloneFileList(&list);
  ASSERT_TRUE(clones);
  ASSERT_EQ(clones->size(), 2u);
  EXPECT_EQ(clones->front()->kind, FileKind_File);
  EXPECT_EQ(clones->back()->kind, FileKind_Folder);
  FileBaseList empty;
  EXPECT_FALSE(CloneFileList(&empty));
  EXPECT_FALSE(CloneFileList(nullptr));
}

}  // namespace
