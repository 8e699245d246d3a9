/*
 * Checks the parser, the lookups and the icon choice against one small table and a skin folder
 * made for the test process. The fixture redirects the configuration folder and the skin name,
 * loads a table, and afterwards removes the skin folder and puts the old skin name back. The tests
 * cover type lookups, tables without usable data, and full icon paths. Expected paths of generic
 * pictures need no file on disk, since the code returns those without checking.
 */
#include "net/media_type.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/pathutil.h"
#include "core/skin.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"

namespace {

namespace fs = std::filesystem;

// The odd entries each drive one rule: "3x" the leading number, ",," the empty extension, the
// second png the overwriting, " bmp" the kept blank, and ".dot" the single stripped dot.
const char kTable[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<mediaType>
  <generalType>
    <picture value="1">jpg,png</picture>
    <music value="2">mp3</music>
    <video value="3x">mp4</video>
    <doc value="4">docx,xlsx,pptx,txt,,odd</doc>
    <zip value="6">zip</zip>
    <later value="2">png</later>
    <bad value="many">xyz</bad>
    <spaced value="1"> bmp</spaced>
  </generalType>
  <documentType>
    <word value="1">docx,.dot</word>
    <sheet value="2">xlsx</sheet>
    <slides value="3">pptx</slides>
  </documentType>
</mediaType>
)";

// A configuration folder with the table, and a skin folder of our own under
// the program's skin directory.
class MediaTypeTest : public ::testing::Test {
 protected:
  // The order matters: the override must be set before Load reads the table, and the old skin name
  // must be saved before it is replaced.
  void SetUp() override {
    dir_.Write("mediaType.xml", kTable);
    SetConfigDirectoryOverride(dir_.wpath());
    savedSkin_ = GetSkinName();
    // The process id in the name keeps test processes that run side by side out of each other's
    // skin folder.
    SetSkinName(L"media-test-" + std::to_wstring(::getpid()));
    skin_ = ToFsPath(GetSkinFolder(false));
    fs::create_directories(skin_ / "icon" / "middle");
    fs::create_directories(skin_ / "disableicon");
    table_.Load();
  }
  void TearDown() override {
    // With an error_code a failed removal is not thrown, so the skin name and the override are
    // still reset below.
    std::error_code ec;
    fs::remove_all(skin_, ec);
    SetSkinName(savedSkin_);
    SetConfigDirectoryOverride(L"");
  }
  // The icon choice asks only whether a regular file exists, so the content doesn't matter.
  void Icon(const std::string& relative) { std::ofstream(skin_ / relative) << "png"; }
  std::wstring Under(const std::string& relative) const { return FromFsPath(skin_ / relative); }

  TestTempDir dir_;
  std::wstring savedSkin_;
  fs::path skin_;
  MediaTypeTable table_;
};

TEST_F(MediaTypeTest, LookupsFollowTheFilesQuirks) {
  struct Case {
    const char* name;
    int media;
  };
  const Case names[] = {
      {"Photo.JPG", 1},        // lower-cased for the general type
      {"dir.v2/song.Mp3", 2},  // the last component's extension
      {"clip.mp4", 3},         // "3x" reads as 3
      {"a.png", 2},            // the later element wins
      {"notes", 0},            // no extension
      {"trailing.", 0},        // ends in a dot
      {"x.xyz", 0},            // a value that is no number
      {"y.bmp", 0},            // blanks are not trimmed
      {"z.odd", 4},
      {".zip", 6},             // a name that is only an extension
      {"unknown.abc", 0},
  };
  for (const Case& c : names) EXPECT_EQ(table_.GetMediaType(c.name), c.media) << c.name;
  // 256 bytes is one over the limit, so the lookup returns before the map is searched.
  EXPECT_EQ(table_.GetMediaType("a." + std::string(256, 'x')), 0);  // too long to be one

  struct DocCase {
    const char* extension;
    int type;
  };
  // ".dot" loses its dot and finds no "dot" entry, while "..dot" becomes ".dot", which has type 1.
  const DocCase docs[] = {{"docx", 1}, {".docx", 1}, {"DOCX", 0}, {".DOCX", 0}, {"xlsx", 2},
                          {"pptx", 3}, {"txt", 0},   {"dot", 0},  {".dot", 0},  {"..dot", 1}};
  for (const DocCase& c : docs) EXPECT_EQ(table_.GetDocumentType(c.extension), c.type) << c.extension;
  EXPECT_EQ(table_.GetDocumentIconName("docx"), L"word.png");
  EXPECT_EQ(table_.GetDocumentIconName("xlsx"), L"xls.png");
  EXPECT_EQ(table_.GetDocumentIconName("pptx"), L"pp.png");
  EXPECT_EQ(table_.GetDocumentIconName("txt"), L"unknown.png");

  // Adjacent commas map the empty extension.
  MediaTypeMaps maps;
  ASSERT_TRUE(ParseMediaTypeXml(kTable, maps));
  EXPECT_EQ(maps.general.count(""), 1u);
  // The general map holds the raw value text, not a number; "2" has overwritten the "1" of the
  // first png.
  EXPECT_EQ(maps.general.at("png"), "2");
  EXPECT_EQ(maps.document.at(".dot"), 1);
}

TEST_F(MediaTypeTest, NothingIsKnownBeforeTheLoadOrWithoutTheFile) {
  // A new table is needed here because SetUp has already loaded table_.
  MediaTypeTable fresh;
  EXPECT_FALSE(fresh.IsLoaded());
  EXPECT_EQ(fresh.GetMediaType("a.jpg"), 0);
  fresh.StartLoader();
  fresh.StartLoader();  // once
  // The loader publishes the whole table.
  for (int i = 0; i < 30000 && !fresh.IsLoaded(); ++i) usleep(1000);
  // The poll above sleeps 1 ms per turn for up to 30000 turns, so a slow loader gets about 30
  // seconds before this counts as a failure.
  ASSERT_TRUE(fresh.IsLoaded());
  EXPECT_EQ(fresh.GetMediaType("a.jpg"), 1);

  // An empty text, an unclosed element and a wrong root: each must still publish a table, only an
  // empty one.
  const char* broken[] = {"", "<mediaType><generalType><x value=\"1\">jpg</x>", "<other/>"};
  for (const char* text : broken) {
    dir_.Write("mediaType.xml", text);
    MediaTypeTable table;
    table.Load();
    EXPECT_TRUE(table.IsLoaded());
    EXPECT_EQ(table.GetMediaType("a.jpg"), 0) << text;
    EXPECT_EQ(table.GetDocumentType("docx"), 0) << text;
  }
  // Without the file the parser isn't called at all, but a caller sees the same zeros as for a
  // broken one.
  fs::remove(dir_.path() / "mediaType.xml");
  MediaTypeTable none;
  none.Load();
  EXPECT_EQ(none.GetMediaType("a.jpg"), 0);
}

TEST_F(MediaTypeTest, IconChoice) {
  // Only these pictures exist; other expected paths are fallbacks. There is 0_notbind.png but no
  // 0.png, which is why the bound folder "0" ends at folder.png.
  Icon("icon/0_notbind.png");
  Icon("icon/-3.png");
  Icon("icon/Txt.png");
  Icon("icon/JPG.png");
  Icon("disableicon/mp3.png");
  Icon("icon/middle/zip.png");

  // GetIconFileName branches on kind, which isn't assigned in these helpers, so the cases rely on
  // the record types to set it.
  auto folder = [](const std::string& id) {
    auto f = std::make_shared<FOLDER_INFO>();
    f->id = id;
    return f;
  };
  auto file = [](const std::string& name) {
    auto f = std::make_shared<FILE_INFO>();
    f->name = name;
    return f;
  };
  struct Case {
    const char* what;
    std::shared_ptr<FILEBASE_INFO> record;
    bool group, disabled, notBound;
    std::string expected;  // under the skin folder; empty: none
  };
  // photo.png expects music.png because the table's last entry for png has value 2. a.DOCX gets
  // general type 4 after lower-casing, but its document type lookup keeps the case and finds
  // nothing.
  const Case cases[] = {
      {"special folder with its own icon, not bound", folder("0"), false, false, true, "icon/0_notbind.png"},
      {"special folder bound", folder("0"), false, false, false, "icon/folder.png"},
      {"negative id with an icon", folder("-3"), true, false, false, "icon/-3.png"},
      {"negative id without one", folder("-4"), true, false, false, "icon/Groupspace.png"},
      {"ordinary folder", folder("12"), false, true, false, "disableicon/folder.png"},
      {"hostile id stays in the folder", folder("-1/../../../../etc/passwd"), false, false, false,
       "icon/folder.png"},
      {"extension icon in the name's case", file("notes.Txt"), false, false, false, "icon/Txt.png"},
      {"extension icon even with a known type", file("photo.JPG"), false, false, false, "icon/JPG.png"},
      {"by media type", file("photo.png"), false, false, false, "icon/music.png"},
      {"document type", file("a.docx"), false, false, false, "icon/word.png"},
      {"document type is case-exact", file("a.DOCX"), false, false, false, "icon/unknown.png"},
      {"archive", file("a.zip"), false, false, false, "icon/zipfile.png"},
      {"picture", file("a.jpg"), false, false, false, "icon/image.png"},
      {"no extension", file("README"), false, false, false, "icon/unknown.png"},
      {"disabled", file("x.mp3"), false, true, false, "disableicon/mp3.png"},
      {"hostile extension", file("x.\\..\\:evil"), false, false, false, "icon/unknown.png"},
      {"null record", nullptr, false, false, false, ""},
  };
  for (const Case& c : cases) {
    const std::wstring icon = table_.GetIconFileName(c.record.get(), c.group, c.disabled, c.notBound);
    EXPECT_EQ(icon, c.expected.empty() ? std::wstring() : Under(c.expected)) << c.what;
    if (!icon.empty()) {
      // rfind with position 0 can match only at the start, which makes this a prefix test for the
      // skin folder.
      EXPECT_EQ(icon.rfind(FromFsPath(skin_) + L"/", 0), 0u) << c.what;
      EXPECT_EQ(icon.find(L".."), std::wstring::npos) << c.what;
    }
  }

  EXPECT_EQ(table_.GetMiddleIconFileName("Backup", true, false, 0), Under("icon/middle/folder.png"));
  EXPECT_EQ(table_.GetMiddleIconFileName("Backup", true, false, 1), Under("icon/middle/autobackupfolder.png"));
  // With disabled set the root is disableicon/ for both sizes; there is no middle variant of it.
  EXPECT_EQ(table_.GetMiddleIconFileName("Photos", true, true, 2), Under("disableicon/photobackupfolder.png"));
  // zip.png exists in the middle folder and so wins over zipfile.png; mp4 has no picture there and
  // goes by its type 3.
  EXPECT_EQ(table_.GetMiddleIconFileName("a.zip", false, false, 0), Under("icon/middle/zip.png"));
  EXPECT_EQ(table_.GetMiddleIconFileName("a.mp4", false, false, 0), Under("icon/middle/movie.png"));
}

}  // namespace
