// Picture and video icons: addresses in the answers, scaled pictures served
// unsigned with byte ranges, under the fault controls.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "emulator/test_client.h"

namespace emu::testing {
namespace {

// Each test signs in afresh and indexes the first corporation's whole tree by file name, so that
// the cases below can name a seeded file and read its id and icon addresses from ids_.
class EmulatorIcons : public EmulatorFixture {
 protected:
  void SetUp() override {
    EmulatorFixture::SetUp();
    s_ = SignIn();
    Json::Value corp = SignedJson("/api/listCorp.action", "", s_)["data"][0];
    corp_id_ = corp["corpId"].asString();
    root_ = corp["corpFolderId"].asString();
    Json::Value all = List(root_, "recursive=1");
    // The key is the bare file name without its folder, so of two files with the same name the
    // later one listed replaces the earlier.
    for (const auto& e : all["data"]) ids_[e["fileName"].asString()] = e;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can index ids_
    // without checking that the listing worked.
    ASSERT_GT(ids_.size(), 30u) << all.toStyledString();
  }
  // The text in extra is joined after the last "&" and must therefore be one or more complete
  // name=value pairs.
  Json::Value List(const std::string& folder, const std::string& extra) {
    return SignedJson("/api/listCompanyFiles.action",
                      "corpId=" + corp_id_ + "&fileId=" + folder +
                          "&mediaType=&fileNameLike=&orderBy=1&order=ASC&pageNum=1&pageSize=&" + extra,
                      s_);
  }
  // Width and height of a served picture; 0 x 0 for no picture.
  static std::pair<int, int> SizeOf(const std::string& body) {
    // stbi_info_from_memory reads the size from the picture's header without decoding its pixels.
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(body.data()), static_cast<int>(body.size()), &w, &h,
                               &comp))
      return {0, 0};
    return {w, h};
  }
  // Takes an address exactly as a listing gave it. Split yields the listener's key and the request
  // target, and no session is passed on.
  httplib::Result Fetch(const std::string& url, const httplib::Headers& headers = {}) {
    auto [key, target] = Split(url);
    return Get(key, target, headers);
  }

  Session s_;
  std::string corp_id_, root_;
  std::map<std::string, Json::Value> ids_;
};

TEST_F(EmulatorIcons, ListingsGivePicturesAndVideosFourAddresses) {
  for (const char* name : {"Site 01.jpg", "Site 03.png", "Product demo.mp4"}) {
    SCOPED_TRACE(name);
    const Json::Value& icon = ids_[name]["icon"];
    for (const char* field : {"smallUrl", "mediumUrl", "largeUrl", "max600"}) {
      const std::string url = icon[field].asString();
      EXPECT_EQ(Split(url).first, "api_transfer_host") << url;
      // The file id inside the address ties each icon to its own file, which catches a listing
      // that hands out another file's address.
      EXPECT_NE(url.find(ids_[name]["fileId"].asString()), std::string::npos);
    }
  }
  // The [] operator of a mutable Json::Value adds a missing member, so isMember is the test that
  // leaves the entry unchanged.
  EXPECT_FALSE(ids_["Handbook.pdf"].isMember("icon"));
}

// The longer side meets the limit of the class and the other side follows the picture's ratio:
// under max600 a 4:3 landscape picture becomes 600 x 450 and a 3:4 portrait one 450 x 600.
TEST_F(EmulatorIcons, ServesEachClassScaledAndNeverEnlarged) {
  struct Case {
    const char* name;
    const char* field;
    std::pair<int, int> size;
  } cases[] = {
      {"Site 02.jpg", "smallUrl", {160, 120}},  {"Site 02.jpg", "mediumUrl", {320, 240}},
      {"Site 02.jpg", "largeUrl", {800, 600}},  {"Site 02.jpg", "max600", {600, 450}},
      {"Site 01.jpg", "max600", {450, 600}},    {"Site 06.jpg", "largeUrl", {90, 90}},  // kept as stored
      {"Site 03.png", "smallUrl", {120, 160}},  {"Site 09.jpg", "smallUrl", {160, 40}},
      {"Product demo.mp4", "largeUrl", {64, 48}},                                  // the video's picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.field);
    auto answer = Fetch(ids_[c.name]["icon"][c.field].asString());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_EQ(SizeOf(answer->body), c.size);
  }
}

TEST_F(EmulatorIcons, RangesFaultsAndUnknownIcons) {
  const std::string url = ids_["Site 02.jpg"]["icon"]["smallUrl"].asString();
  auto whole = Fetch(url);
  ASSERT_TRUE(whole);
  // An open-ended range runs from offset 10 to the last byte, so the 206 body must equal the whole
  // body without its first ten bytes. The whole picture is fetched before the fault rules are
  // added, to serve as the reference.
  auto part = Fetch(url, {{"Range", "bytes=10-"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, whole->body.substr(10));

  const std::string path = Split(url).second;
  FaultRule ignore;
  ignore.path = path;
  ignore.ignore_range = true;
  emu_->AddFault(ignore);
  // With ignore_range set, the same request must look like one to a server without range support:
  // status 200, the full body and no Accept-Ranges header.
  auto full = Fetch(url, {{"Range", "bytes=10-"}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 200);
  EXPECT_EQ(full->body, whole->body);
  EXPECT_FALSE(full->has_header("Accept-Ranges"));

  FaultRule fail;
  fail.path = path;
  fail.status = 500;
  fail.body = "<html>error</html>";
  emu_->AddFault(fail);
  // This rule names the same path as the previous one. The test checks the status and not the
  // body.
  auto failed = Fetch(url);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);

  // Keeps what stands before "/small/", the prefix to which the loop adds other classes and ids.
  const std::string icons = Split(url).second.substr(0, Split(url).second.find("/small/"));
  // The cases are a file without an icon, an unknown class, an id that no file should have and an
  // id that is not a number. Their paths differ from the one in the fault rules, and 404 rather
  // than 500 is expected.
  for (const std::string& bad : {icons + "/small/" + ids_["Handbook.pdf"]["fileId"].asString(),
                                 icons + "/huge/" + ids_["Site 02.jpg"]["fileId"].asString(),
                                 icons + "/small/999999", icons + "/small/x"}) {
    SCOPED_TRACE(bad);
    auto answer = Get("api_transfer_host", bad);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
  }
}

}  // namespace
}  // namespace emu::testing
