/*
 * Checks the natural text order, the record comparer and list helpers, and the builders that turn
 * file and folder records into display items. Small factories make bare records, which the list
 * tests sort, search and remove. The builder tests run against a temporary skin folder holding a
 * few fake icons and compare the icon and preview paths that come back. They also read the request
 * queues of the thumbnail managers; those outlive a single test, so they are reset around the
 * tests, and the skin name is put back afterwards.
 */
#include "folders/file_item.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/env.h"
#include "core/pathutil.h"
#include "core/skin.h"
#include "core/strutil.h"
#include "folders/file_system_manager.h"
#include "preview/thumbnail_manager.h"

namespace {

namespace fs = std::filesystem;

// The media-type table of the shipped configuration is loaded once, before
// any test points the configuration folder elsewhere.
class MediaTypesEnvironment : public ::testing::Environment {
 public:
  // The first Get call constructs the manager, which starts the loader; waiting here keeps the
  // type and icon lookups of the tests from racing with it.
  void SetUp() override { CFileSystemManager::Get().WaitForMediaTypes(); }
};
// The initializer runs before main, early enough for the registration to take effect. GoogleTest
// owns the environment from then on and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const kMediaTypes =
    ::testing::AddGlobalTestEnvironment(new MediaTypesEnvironment);

// Reduces a comparison result to -1, 0 or 1, because a comparer promises just the sign and not the
// size of its result.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

TEST(NaturalOrder, ComparesDigitRunsByValueLettersWithoutCase) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
  };
  // The expected value is the sign for the order (a, b). For a1b against a01c the runs 1 and 01
  // are equal, so the letters decide and b before c gives -1.
  const Case cases[] = {
      {L"file2", L"file10", -1},
      {L"file10", L"file2", 1},
      {L"File", L"file", 0},
      {L"abc", L"ABD", -1},
      // Longer than any integer type: compared digit by digit.
      {L"x99999999999999999999999", L"x100000000000000000000000", -1},
      {L"x18446744073709551616", L"x18446744073709551615", 1},
      {L"v123456789012345678901234567890b", L"v123456789012345678901234567890a", 1},
      // Leading zeros do not count.
      {L"file007", L"file7", 0},
      {L"file007", L"file8", -1},
      {L"a1b", L"a01c", -1},
      {L"0", L"000", 0},
      // Non-ASCII letters fold too; other characters go by code point.
      {L"\u00C4pfel", L"\u00E4pfel", 0},
      {L"\u042F\u0411", L"\u044F\u0431", 0},
      {L"\u0394x", L"\u03B4X", 0},
      {L"\u4E2D\u65872", L"\u4E2D\u658710", -1},
      {L"b", L"\u00E9", -1},
      {L"a_b", L"a-b", 1},
      {L"a b", L"a1", -1},  // a blank sorts before a digit, "~" after
      {L"a~", L"a1", 1},
      {L"1", L"a", -1},
      {L"abc", L"abcd", -1},
      {L"", L"a", -1},
      {L"", L"", 0},
  };
  // Both directions are checked, so a comparer that is right one way but not antisymmetric fails
  // too; an expected 0 stays 0 when negated.
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(StrCmpLogicalW(c.a, c.b)), c.expected) << WideToUtf8(c.a) << " vs " << WideToUtf8(c.b);
    EXPECT_EQ(Sign(StrCmpLogicalW(c.b, c.a)), -c.expected) << WideToUtf8(c.b) << " vs " << WideToUtf8(c.a);
  }
}

TEST(NaturalOrder, TimeAndTypeTextsFoldOnlyAsciiLetters) {
  EXPECT_EQ(AsciiCaseCompare("TXT", "txt"), 0);
  // The dates differ first in the tens digit of the day, 0 against 1, so a plain character
  // comparison already puts zero-padded times in order.
  EXPECT_LT(AsciiCaseCompare("2020-01-02", "2020-01-10"), 0);
  EXPECT_NE(AsciiCaseCompare("\xC3\x84", "\xC3\xA4"), 0);  // bytes above ASCII stay as they are
  EXPECT_LT(AsciiCaseCompare("", "a"), 0);
}

// Records made here share the id "1". Tests that look records up by id must set their own first.
std::shared_ptr<FILEBASE_INFO> File(const std::string& name, int64_t size = 0, const std::string& time = "",
                                    const std::string& created = "") {
  auto file = std::make_shared<FILE_INFO>();
  file->id = "1";
  file->name = name;
  file->size = size;
  file->lastOpTime = time;
  file->createDate = created;
  return file;
}

std::shared_ptr<FILEBASE_INFO> Folder(const std::string& name, const std::string& id = "1",
                                      const std::string& time = "") {
  auto folder = std::make_shared<FOLDER_INFO>();
  folder->id = id;
  folder->name = name;
  folder->lastOpTime = time;
  return folder;
}

// Shows a null entry as a visible text, so an expected list can also state where the nulls must
// stand.
std::vector<std::string> Names(const FileBaseList& list) {
  std::vector<std::string> names;
  for (const auto& record : list) names.push_back(record ? record->name : "<null>");
  return names;
}

// The comparer must be a strict weak order, or a sort may misbehave.
TEST(FileItemComparer, IsAStrictWeakOrderOverRandomRecords) {
  // The fixed seed makes a failure repeat on the next run of the same build.
  std::mt19937 random(20240611);
  // The pieces are picked to collide: letters that differ by case, numbers that differ by leading
  // zeros, and a 20-digit number above the 64-bit range. Random joins of them give many equal and
  // nearly equal names.
  const std::vector<std::string> pieces = {"a", "A", "b", "Z", "1", "01", "10", "9", "007", ".", ".txt", ".TXT",
                                           "_", "-", " ", "\xC3\x84", "\xC3\xA4", "\xE4\xB8\xAD",
                                           "99999999999999999999", "~"};
  // Joins between 0 and maxPieces pieces, so empty texts occur as well.
  auto text = [&](size_t maxPieces) {
    std::string out;
    const size_t n = random() % (maxPieces + 1);
    for (size_t i = 0; i < n; ++i) out += pieces[random() % pieces.size()];
    return out;
  };
  std::vector<std::shared_ptr<FILEBASE_INFO>> records;
  // The check below visits all triples: 45 records give 91,125 of them for one type and order, and
  // 729,000 over the eight combinations. More records raise the run time with the cube.
  for (int i = 0; i < 45; ++i) {
    // About a third are folders, and file sizes are limited to 0 to 3, so ties in size are common
    // and the tie rules get exercised.
    std::shared_ptr<FILEBASE_INFO> record =
        random() % 3 == 0 ? Folder(text(4)) : File(text(4), static_cast<int64_t>(random() % 4));
    record->lastOpTime = random() % 2 ? text(3) : "";
    record->createDate = text(3);
    records.push_back(record);
  }
  for (SortType type : {SortType_Name, SortType_Size, SortType_Time, SortType_Type}) {
    for (SortOrder order : {SortOrder_Ascending, SortOrder_Descending}) {
      FileItemComparer less(type, order);
      // Two records are equivalent when neither sorts before the other, which is how std::sort and
      // its relatives see equality.
      auto equivalent = [&](const auto& a, const auto& b) { return !less(a, b) && !less(b, a); };
      for (const auto& a : records) {
        ASSERT_FALSE(less(a, a)) << "irreflexive, type " << type;
        for (const auto& b : records) {
          if (less(a, b)) {
            ASSERT_FALSE(less(b, a)) << a->name << " / " << b->name;
          }
          for (const auto& c : records) {
            if (less(a, b) && less(b, c)) {
              ASSERT_TRUE(less(a, c)) << a->name << " < " << b->name << " < " << c->name;
            }
            // Equivalence must carry over from pair to pair as well. An order can be transitive in
            // less and still fail here, for example when a ties with b and b with c but a sorts
            // before c.
            if (equivalent(a, b) && equivalent(b, c)) {
              ASSERT_TRUE(equivalent(a, c)) << a->name << " ~ " << b->name << " ~ " << c->name << " type " << type;
            }
          }
        }
      }
    }
  }
}

TEST(SortFileList, FollowsTheSortKeysWithFoldersFirst) {
  CFileItemHelper helper;
  struct Case {
    const char* what;
    FileBaseList input;
    SortType type;
    SortOrder order;
    std::vector<std::string> expected;
  };
  // In the size case the folders d1 and d2 keep their order, then come f2 and f4 with size 3, then
  // f1 and f3 with size 5, so ties must keep the input order. In the null case the places 1 and 4
  // stay null and c, a, b are sorted into the places 0, 2 and 3.
  const Case cases[] = {
      {"name ascending", {File("b"), Folder("z"), File("a"), Folder("y")}, SortType_Name, SortOrder_Ascending,
       {"y", "z", "a", "b"}},
      {"name descending", {File("b"), Folder("z"), File("a"), Folder("y")}, SortType_Name, SortOrder_Descending,
       {"z", "y", "b", "a"}},
      {"natural", {File("file10"), File("file2")}, SortType_Name, SortOrder_Ascending, {"file2", "file10"}},
      {"size keeps folders and equal sizes in order",
       {File("f1", 5), Folder("d1"), File("f2", 3), Folder("d2"), File("f3", 5), File("f4", 3)}, SortType_Size,
       SortOrder_Ascending, {"d1", "d2", "f2", "f4", "f1", "f3"}},
      {"size descending, folders still first", {File("s", 1), Folder("d"), File("l", 9)}, SortType_Size,
       SortOrder_Descending, {"d", "l", "s"}},
      {"time by createDate when lastOpTime is empty",
       {File("late", 0, "2021-05-01 10:00:00"), File("early", 0, "", "2020-01-01 00:00:00"),
        File("mid", 0, "2020-06-01 00:00:00")},
       SortType_Time, SortOrder_Ascending, {"early", "mid", "late"}},
      {"type folds case, no dot first", {File("b.txt"), File("a.TXT"), File("readme"), File("a.doc")},
       SortType_Type, SortOrder_Ascending, {"readme", "a.doc", "b.txt", "a.TXT"}},
      {"null entries keep their places", {File("c"), nullptr, File("a"), File("b"), nullptr}, SortType_Name,
       SortOrder_Ascending, {"a", "<null>", "b", "c", "<null>"}},
  };
  for (const Case& c : cases) {
    // The sort works in place and the table is const, so it gets a copy of the list; the records
    // themselves are shared.
    FileBaseList list = c.input;
    helper.SortFileList(&list, c.type, c.order);
    EXPECT_EQ(Names(list), c.expected) << c.what;
  }
  helper.SortFileList(nullptr, SortType_Name, SortOrder_Ascending);  // nothing happens
}

// The steps build on one another: the list shrinks on the way, so later expectations depend on the
// removals before them.
TEST(FileItemHelper, ListOperations) {
  CFileItemHelper helper;
  auto a = File("a");
  a->id = "11";
  auto b = Folder("b", "22");
  auto c = File("c");
  c->id = "33";
  FileBaseList list = {a, nullptr, b, c};

  FileBaseList picked;
  // Positions are taken in the order given and repeats are kept: 3 gives c and the two zeros give
  // a twice, while -1, 4 and 99 lie outside the four entries and are skipped. The result 1 means
  // success and is not a count.
  EXPECT_EQ(helper.CollectSelectedItems(picked, {3, -1, 0, 4, 0, 99}, list), 1);
  EXPECT_EQ(Names(picked), (std::vector<std::string>{"c", "a", "a"}));

  EXPECT_EQ(helper.GetItemAt(2, list), b.get());
  EXPECT_EQ(helper.GetItemAt(-1, list), nullptr);
  EXPECT_EQ(helper.GetFileAt(list, 4), nullptr);
  EXPECT_EQ(helper.FindItemIndexById("22", list), 2);  // the null entry is counted
  // An id must match as a whole; "2" does not find "22".
  EXPECT_EQ(helper.FindItemIndexById("2", list), -1);
  EXPECT_EQ(helper.FindItemById(list, "33"), c.get());

  int position = 0;
  // A failed removal returns 0 and leaves the list as it was.
  EXPECT_EQ(helper.RemoveItemById("missing", list, position), 0);
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(helper.RemoveItemById("22", list, position), 1);
  // The reported position is the index before the removal, with the null entry at 1 counted.
  EXPECT_EQ(position, 2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "<null>", "c"}));

  auto ids = std::make_shared<std::map<std::string, int>>();
  // An empty map removes nothing and gives 0; the entries are added after this check.
  EXPECT_EQ(helper.RemoveItemsInMap(list, ids), 0);
  (*ids)["11"] = 1;
  (*ids)[""] = 1;
  EXPECT_EQ(helper.RemoveItemsInMap(list, ids), 1);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"<null>", "c"}));
  EXPECT_EQ(helper.AppendItem(nullptr, list), 0);
  EXPECT_EQ(helper.AppendItem(a, list), 1);

  // The result holds the second map's records for the keys found in both maps. Keys 2 and 5 are
  // shared and give c and a, where the first map would have given b and c; 9 is missing from the
  // first map and is dropped.
  FileBaseList mapped;
  helper.CollectMappedItems(mapped, {{1, a}, {2, b}, {5, c}}, {{2, c}, {5, a}, {9, b}});
  EXPECT_EQ(Names(mapped), (std::vector<std::string>{"c", "a"}));
}

// A skin folder of our own with the icons the builders look for.
class ItemBuilderTest : public ::testing::Test {
 protected:
  // The process id in the skin name keeps test runs in parallel processes apart. Among the icons
  // just folder.png has a large variant, folder_l.png, and later tests rely on that.
  void SetUp() override {
    savedSkin_ = GetSkinName();
    SetSkinName(L"items-test-" + std::to_wstring(::getpid()));
    skin_ = ToFsPath(GetSkinFolder(false));
    fs::create_directories(skin_ / "icon");
    for (const char* icon : {"folder.png", "folder_l.png", "txt.png", "image.png", "jpg.png", "unknown.png"})
      std::ofstream(skin_ / "icon" / icon) << "png";
    temp_ = ToFsPath(GetLumoraTempFolder(false));
    fs::create_directories(temp_);
    CThumbnailManager::Get().Reset();
  }
  // The error_code overloads keep a failed removal from throwing, so the skin name is still
  // restored and the manager still reset.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(skin_, ec);
    for (const auto& file : written_) fs::remove(file, ec);
    SetSkinName(savedSkin_);
    CThumbnailManager::Get().Reset();
  }
  // The thumbnail folder is shared by every process of the user.
  static std::string PictureId() { return "pic-" + std::to_string(::getpid()); }
  std::wstring Icon(const std::string& name) { return FromFsPath(skin_ / "icon" / name); }
  // Puts a stand-alone file where the manager looks for the small thumbnail of this id, and
  // remembers the path so that TearDown can delete it.
  void WriteThumbnail(const std::string& id) {
    const std::string path = CThumbnailManager::Get().ThumbnailFilePath(id, kThumbnailSizeSmall);
    std::ofstream(path) << "jpg";
    written_.push_back(path);
  }

  CFileItemHelper helper_;
  std::wstring savedSkin_;
  fs::path skin_;
  fs::path temp_;
  // Thumbnail files to delete one by one, since their folder is shared and must not be removed
  // whole.
  std::vector<std::string> written_;
};

TEST_F(ItemBuilderTest, FolderItems) {
  auto folder = std::make_shared<FOLDER_INFO>();
  folder->id = "123";
  folder->name = "Docs";
  folder->lastOpTime = "2021-03-04 05:06:07";
  folder->starLabel = 2;
  folder->editable = false;
  auto item = helper_.CreateFileItem(folder.get(), nullptr, false, false);
  ASSERT_TRUE(item);
  EXPECT_EQ(*item->name, L"Docs");
  EXPECT_EQ(*item->id, L"123");
  EXPECT_EQ(item->isFolder, 1);
  EXPECT_EQ(item->isDir, 1);
  EXPECT_EQ(item->mediaType, 4);
  EXPECT_EQ(item->starLabel, 2);
  EXPECT_EQ(item->editable, 0);
  // The expected time comes from the same conversion the builder should use, so the test holds in
  // different time zones; the check against 0 keeps two failed conversions from passing as equal.
  EXPECT_EQ(item->modifyTime, RecordModifyTime(*folder));
  EXPECT_NE(item->modifyTime, 0);
  EXPECT_EQ(*item->iconPath, Icon("folder.png"));
  EXPECT_EQ(*item->previewPath, Icon("folder_l.png"));
  // These two ids get no modification time, even though lastOpTime is still set on the record.
  for (const char* special : {"0", "-11"}) {
    folder->id = special;
    EXPECT_EQ(helper_.CreateFileItem(folder.get(), nullptr, false, false)->modifyTime, 0) << special;
  }
  EXPECT_FALSE(helper_.CreateFileItem(nullptr, nullptr, true, true));
}

TEST_F(ItemBuilderTest, FileItemsAndTheirThumbnails) {
  // The last operation time is left empty, so the item's time has to come from the creation date.
  auto text = File("notes.txt", 42, "", "2020-01-02 03:04:05");
  text->id = "7";
  text->mediaType = 4;
  text->path = "\\A";
  text->parentFolderId = "3";
  auto item = helper_.CreateFileItem(text.get(), nullptr, true, true);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->size, 42u);
  EXPECT_EQ(*item->path, L"\\A");
  EXPECT_EQ(*item->parentFolderId, L"3");
  EXPECT_EQ(item->mediaType, 4);
  EXPECT_EQ(item->modifyTime, RecordModifyTime(*text));
  EXPECT_EQ(*item->iconPath, Icon("txt.png"));
  EXPECT_EQ(*item->previewPath, Icon("txt.png"));  // no large variant
  // Thumbnails are allowed and asked for here, yet a text file must not queue a request.
  EXPECT_TRUE(CThumbnailManager::Get().GetRequests().empty());

  // A picture not on disk: the icon, and the pending requests are cleared
  // when none is asked for.
  auto picture = File("beach.jpg", 10);
  picture->id = PictureId();
  picture->mediaType = 2;
  auto context = std::make_shared<_thumbnailContentext>();
  item = helper_.CreateFileItem(picture.get(), context, true, false);
  // With thumbnails in use the record's media type 2 becomes 1 in the item; without them, at the
  // end of this test, it stays 2.
  EXPECT_EQ(item->mediaType, 1);
  EXPECT_EQ(*item->previewPath, Icon("jpg.png"));
  EXPECT_EQ(CThumbnailManager::Get().GetCalls(), (std::vector<std::string>{"ClearPendingRequests"}));

  // Asked for: one request of size class 2, the manager's mode in the context.
  item = helper_.CreateFileItem(picture.get(), context, true, true);
  item = helper_.CreateFileItem(picture.get(), context, true, true);  // the same id is not queued twice
  auto requests = CThumbnailManager::Get().GetRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].fileId, PictureId());
  EXPECT_EQ(requests[0].sizeClass, kThumbnailSizeSmall);
  EXPECT_EQ(context->managerMode, ThumbnailMode_List);

  // On disk: the thumbnail is the preview.
  WriteThumbnail(PictureId());
  // No request is asked for, so the preview path can come just from the file written above.
  item = helper_.CreateFileItem(picture.get(), context, true, false);
  EXPECT_EQ(WideToUtf8(*item->previewPath), CThumbnailManager::Get().ThumbnailFilePath(PictureId(), kThumbnailSizeSmall));
  EXPECT_EQ(*item->iconPath, Icon("jpg.png"));

  // Without useThumbnail a picture is only a file with its type icon.
  item = helper_.CreateFileItem(picture.get(), context, false, true);
  EXPECT_EQ(item->mediaType, 2);
  EXPECT_EQ(*item->previewPath, Icon("jpg.png"));
}

TEST_F(ItemBuilderTest, PictureItemsAndLargeIcons) {
  auto picture = File("cat.jpg", 9);
  // No thumbnail is written for this id, so the icon paths below are the fallback.
  picture->id = "pic-2";
  auto large = std::make_shared<_thumbnailContentext>();
  auto strip = std::make_shared<_thumbnailContentext>();
  // SetUp resets the manager returned by Get, not these two, so requests left by another test
  // would shift the at(0) checks.
  CThumbnailManager::ForMode(ThumbnailMode_Strip).Reset();
  CThumbnailManager::ForMode(ThumbnailMode_Large).Reset();
  auto item = helper_.CreatePictureFileItem(picture.get(), large, strip, true, true);
  ASSERT_TRUE(item);
  EXPECT_EQ(large->previewFlag, 1);
  EXPECT_EQ(CThumbnailManager::ForMode(ThumbnailMode_Strip).GetRequests().at(0).sizeClass, kThumbnailSizeSmall);
  EXPECT_EQ(CThumbnailManager::ForMode(ThumbnailMode_Large).GetRequests().at(0).sizeClass, kThumbnailSizeLarge);
  EXPECT_EQ(*item->thumbnailPath, Icon("jpg.png"));
  // A picture without a large image on disk leaves this path unset, while the text file below gets
  // its icon there.
  EXPECT_FALSE(item->largePicturePath);
  EXPECT_TRUE(CThumbnailManager::Get().GetRequests().empty());  // not the folder-list manager

  auto text = File("a.txt");
  item = helper_.CreatePictureFileItem(text.get(), large, strip, true, true);
  EXPECT_EQ(*item->thumbnailPath, Icon("txt.png"));
  EXPECT_EQ(*item->largePicturePath, Icon("txt.png"));
  // Folders are refused. The temporary record lives until the end of the whole expression, so the
  // raw pointer is valid during the call.
  EXPECT_FALSE(helper_.CreatePictureFileItem(Folder("d").get(), large, strip, true, true));

  // The large name is the icon name with _l before the extension, and it is returned only if that
  // file exists: folder.png has one, txt.png has none, and a path without a dot has no place for
  // the suffix.
  EXPECT_EQ(*helper_.GetLargeIconPath(Icon("folder.png")), Icon("folder_l.png"));
  EXPECT_EQ(*helper_.GetLargeIconPath(Icon("txt.png")), L"");
  EXPECT_EQ(*helper_.GetLargeIconPath(L"/no/dot/here"), L"");
}

}  // namespace
