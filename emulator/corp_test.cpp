// Corporate listing, information, removal and saving, and co-shares.
#include "emulator/test_client.h"

namespace emu::testing {
namespace {

// Each test starts signed in, with the first corporation of the account. Its corpFolderId serves
// as the root folder for the listings.
class EmulatorCorp : public EmulatorFixture {
protected:
  void SetUp() override {
    EmulatorFixture::SetUp();
    s_ = SignIn();
    corp_ = SignedJson("/api/listCorp.action", "", s_)["data"][0];
    corp_id_ = corp_["corpId"].asString();
    root_ = corp_["corpFolderId"].asString();
  }

  // The extra text goes into the query as it stands, so callers supply the filter, order and
  // paging fields and encode them if needed.
  Json::Value List(const std::string& folder, const std::string& extra) {
    return SignedJson("/api/listCompanyFiles.action", "corpId=" + corp_id_ + "&fileId=" + folder + "&" + extra, s_);
  }

  // Keeps the order of the reply, so comparing the names also checks the sorting.
  static std::vector<std::string> Names(const Json::Value& list) {
    std::vector<std::string> out;
    for (const auto& e : list["data"]) out.push_back(e["fileName"].asString());
    return out;
  }

  // Tries the emulator's own file list first, then a recursive listing of the corporation, and
  // gives an empty id when neither has the name. The first match wins whatever its space, so a
  // name held by several spaces is ambiguous.
  std::string IdOf(const std::string& name) {
    for (const auto& f : emu_->ListFiles())
      if (f.name == name) return f.id;
    Json::Value all = List(root_, "mediaType=&fileNameLike=&recursive=1&orderBy=1&order=ASC&pageNum=1&pageSize=");
    for (const auto& e : all["data"])
      if (e["fileName"].asString() == name) return e["fileId"].asString();
    return {};
  }

  Session s_;
  Json::Value corp_;
  std::string corp_id_, root_;
};

TEST_F(EmulatorCorp, ListingOrdersPagesAndFilters) {
  const std::string base = "mediaType=&fileNameLike=&recursive=0&";
  // record_count is the number of matches before paging. With 4 entries and pages of 3, page 2
  // holds only readme.txt but still reports 4.
  struct Case {
    std::string query;
    std::vector<std::string> names;
    int record_count;
  };
  // Folders come before files in both directions: descending by name gives Reports, Pictures and
  // only then readme.txt, big.bin. The name filter ignores case, as Q finds q1.txt and q2.pdf, and
  // a recursive search returns files from subfolders.
  const Case cases[] = {
      {base + "orderBy=1&order=ASC&pageNum=1&pageSize=", {"Pictures", "Reports", "big.bin", "readme.txt"}, 4},
      {base + "orderBy=1&order=DESC&pageNum=1&pageSize=", {"Reports", "Pictures", "readme.txt", "big.bin"}, 4},
      // Equal sizes keep their order (the folders here).
      {base + "orderBy=2&order=DESC&pageNum=1&pageSize=", {"Reports", "Pictures", "big.bin", "readme.txt"}, 4},
      {base + "orderBy=1&order=ASC&pageNum=2&pageSize=3", {"readme.txt"}, 4},
      {base + "isFolder=1&orderBy=1&order=ASC&pageNum=1&pageSize=", {"Pictures", "Reports"}, 2},
      {"mediaType=&fileNameLike=Q&recursive=1&orderBy=1&order=ASC&pageNum=1&pageSize=", {"q1.txt", "q2.pdf"}, 2},
      {"mediaType=1&fileNameLike=logo&recursive=1&orderBy=1&order=ASC&pageNum=1&pageSize=", {"logo.png"}, 1},
      {"mediaType=3&fileNameLike=&recursive=1&orderBy=1&order=ASC&pageNum=1&pageSize=", {"Product demo.mp4"}, 1},
  };
  for (const auto& c : cases) {
    Json::Value v = List(root_, c.query);
    EXPECT_EQ(Names(v), c.names) << c.query;
    EXPECT_EQ(v["recordCount"].asInt(), c.record_count) << c.query;
    EXPECT_NE(v["rev"].asInt64(), 0) << c.query;
    EXPECT_EQ(v["corpId"].asString(), corp_id_);
  }
  Json::Value v = List(root_, base + "orderBy=1&order=ASC&pageNum=1&pageSize=");
  for (const auto& e : v["data"]) {
    EXPECT_FALSE(e["fileId"].asString().empty());
    // Folders carry an icon object, while files carry an MD5 as 32 hexadecimal digits.
    if (e["isFolder"].asInt()) {
      EXPECT_TRUE(e["icon"].isObject());
    } else {
      EXPECT_EQ(e["md5"].asString().size(), 32u);
    }
  }
  // The breadcrumb runs from the corporation's root to the listed folder.
  Json::Value archive = List(IdOf("Archive"), base + "orderBy=1&order=ASC&pageNum=1&pageSize=");
  // The three entries are the root, Reports and Archive, so the listed folder itself is the last
  // one.
  ASSERT_EQ(archive["path"].size(), 3u);
  EXPECT_EQ(archive["path"][1]["fileName"].asString(), "Reports");
  EXPECT_EQ(archive["path"][2]["fileName"].asString(), "Archive");
  EXPECT_EQ(Names(archive), std::vector<std::string>{"2019.txt"});
}

TEST_F(EmulatorCorp, FileAndFolderInformation) {
  Json::Value file = SignedJson("/api/getCompanyFileInfo.action", "fileId=" + IdOf("q2.pdf") + "&corpId=" + corp_id_, s_);
  EXPECT_EQ(file["fileName"].asString(), "q2.pdf");
  EXPECT_EQ(file["fileSize"].asInt64(), 1048576);
  EXPECT_FALSE(file["isFolder"].asBool());
  EXPECT_EQ(file["fileType"].asString(), "pdf");
  EXPECT_EQ(file["path"].size(), 2u);   // root and Reports
  Json::Value folder =
      SignedJson("/api/getCompanyFileInfo.action", "fileId=" + IdOf("Archive") + "&corpId=" + corp_id_, s_);
  EXPECT_TRUE(folder["isFolder"].asBool());
  EXPECT_NE(folder["rev"].asInt64(), 0);
  // A folder's path includes the folder itself, while a file's path stops at its parent. That is
  // why Archive has 3 entries and q2.pdf, which also lies in Reports, has 2.
  ASSERT_EQ(folder["path"].size(), 3u);
  EXPECT_EQ(folder["path"][2]["fileId"].asString(), IdOf("Archive"));
  // Another space's item is not found through this corporation.
  std::string family_file;
  // The id is taken from the emulator's list and not from a corporate listing, because the file
  // belongs to another space. The request then pairs it with this corporation's id.
  for (const auto& f : emu_->ListFiles())
    if (f.name == "Notes.txt") family_file = f.id;
  Json::Value other = SignedJson("/api/getCompanyFileInfo.action", "fileId=" + family_file + "&corpId=" + corp_id_, s_);
  EXPECT_EQ(other["errorCode"].asString(), "FileNotFound");
}

TEST_F(EmulatorCorp, RemovalIsAllOrNothingAndSavingCopiesToThePersonalSpace) {
  // Both ids are taken before anything is saved. Afterwards a personal copy of q1.txt exists too,
  // and IdOf could return that one instead of the corporate file.
  std::string readme = IdOf("readme.txt"), q1 = IdOf("q1.txt");
  // One id is valid and the other unknown. The whole request must fail, and readme.txt must still
  // be there afterwards.
  Json::Value refused = SignedJson("/api/removeCompanyFile.action", "fileIdList=" + readme + ",999999&corpId=" + corp_id_, s_);
  EXPECT_EQ(refused["errorCode"].asString(), "FileNotFound");
  EXPECT_FALSE(IdOf("readme.txt").empty());
  // The root folder exists, so the refusal is PermissionDenied and not FileNotFound.
  Json::Value root_refused = SignedJson("/api/removeCompanyFile.action", "fileIdList=" + root_ + "&corpId=" + corp_id_, s_);
  EXPECT_EQ(root_refused["errorCode"].asString(), "PermissionDenied");

  // Saves a file and a folder in one request. An unchanged savePath field is sent along with the
  // ids.
  Json::Value saved = SignedJson("/api/saveCompanyFile.action",
                                 "fileIdList=" + q1 + "," + IdOf("Archive") + "&corpId=" + corp_id_ +
                                     "&savePath=&dumpType=1",
                                 s_);
  EXPECT_EQ(saved["success"].asInt(), 1);
  int personal = 0;
  // 2019.txt lies inside Archive, so a count of 2 shows that the folder was copied with its
  // contents and not just by name.
  for (const auto& f : emu_->ListFiles())
    if (f.space.rfind("personal:", 0) == 0 && (f.name == "q1.txt" || f.name == "2019.txt")) ++personal;
  EXPECT_EQ(personal, 2);

  Json::Value removed = SignedJson("/api/removeCompanyFile.action", "fileIdList=" + readme + "," + q1 + "&corpId=" + corp_id_, s_);
  EXPECT_EQ(removed["success"].asInt(), 1);
  // Lists only the corporation, so the personal copy of q1.txt does not disturb the check that the
  // originals are gone.
  Json::Value left = List(root_, "mediaType=&fileNameLike=&recursive=1&orderBy=1&order=ASC&pageNum=1&pageSize=");
  for (const auto& n : Names(left)) {
    EXPECT_NE(n, "readme.txt");
    EXPECT_NE(n, "q1.txt");
  }
}

TEST_F(EmulatorCorp, CoShares) {
  Json::Value list = SignedJson("/api/listJoinCorpCoshare.action",
                                "corpId=" + corp_id_ + "&getUserName=1&getIconUrl=0&getTotalNum=0&getTotalSize=0", s_);
  ASSERT_EQ(list["data"].size(), 1u) << list.toStyledString();
  Json::Value share = list["data"][0];
  EXPECT_EQ(share["coshareName"].asString(), "Team Share");
  EXPECT_EQ(share["creatorName"].asString(), "demo");
  // The total is reported even though the request sets getTotalNum to 0.
  EXPECT_EQ(share["totalNum"].asUInt64(), 1u);
  std::string coshare = share["coshareId"].asString(), top = share["fileId"].asString();
  Json::Value paged = SignedJson("/api/listJoinCorpCoshare.action",
                                 "corpId=" + corp_id_ + "&pageNum=2&pageSize=20&getUserName=1&getIconUrl=0&getTotalNum=0&getTotalSize=0", s_);
  // A page past the end is an empty success, and recordCount still gives the full number of
  // co-shares.
  EXPECT_EQ(paged["data"].size(), 0u);
  EXPECT_EQ(paged["recordCount"].asInt(), 1);

  // Creates a folder directly under the co-share's top folder. The name is encoded because the one
  // used below has a space and a non-ASCII character.
  auto make = [&](const std::string& name) {
    return SignedJson("/api/createCoshareFile.action",
                      "corpId=" + corp_id_ + "&coshareId=" + coshare + "&parentId=" + top + "&fileName=" + UrlEncode(name), s_);
  };
  Json::Value made = make("新 folder");
  EXPECT_EQ(made["fileName"].asString(), "新 folder");
  // Creating a folder that already exists returns the existing one with the same id. A name taken
  // by a file is an error instead.
  EXPECT_EQ(make("新 folder")["fileId"].asString(), made["fileId"].asString());
  EXPECT_EQ(make("plan.txt")["errorCode"].asString(), "FileAlreadyExists");

  std::string plan = IdOf("plan.txt");
  Json::Value info = SignedJson("/api/getCoshareFileInfo.action",
                                "corpId=" + corp_id_ + "&coshareId=" + coshare + "&fileId=" + made["fileId"].asString(), s_);
  ASSERT_EQ(info["path"].size(), 3u);
  EXPECT_EQ(info["path"][1]["fileId"].asString(), top);   // the co-share's top folder comes second
  Json::Value file = SignedJson("/api/getCoshareFileInfo.action",
                                "corpId=" + corp_id_ + "&coshareId=" + coshare + "&fileId=" + plan, s_);
  // The hash covers the full content including the final newline, the same bytes the download
  // below must return.
  EXPECT_EQ(file["md5"].asString(), Md5Hex("The plan\n"));
  EXPECT_NE(file["rev"].asInt64(), 0);
  // A corporate file is not an item of the co-share.
  Json::Value outside = SignedJson("/api/getCoshareFileInfo.action",
                                   "corpId=" + corp_id_ + "&coshareId=" + coshare + "&fileId=" + IdOf("q1.txt"), s_);
  EXPECT_EQ(outside["errorCode"].asString(), "FileNotFound");

  // Co-share downloads ask with dt 2.
  auto addr = Signed("api_host", "/api/getFileDownloadUrl.action",
                     "fileId=" + plan + "&dt=2&corpId=" + corp_id_ + "&flag=1&coshareId=" + coshare, s_);
  std::string url = JsonOf(addr->body)["fileDownloadUrl"].asString();
  ASSERT_FALSE(url.empty()) << addr->body;
  // The address is used in two parts: key chooses the client and target is the request sent to it.
  // The session headers are built from the full URL and the Date of the address reply, not from a
  // new time.
  auto [key, target] = Split(url);
  auto data = Client(key)->Get(Common(target).c_str(), SessionHeaders(s_, "GET", url, addr->get_header_value("Date")));
  EXPECT_EQ(data->body, "The plan\n");
  // Differs from the accepted request only in dt, so the error must come from that value.
  auto wrong_dt = Signed("api_host", "/api/getFileDownloadUrl.action",
                         "fileId=" + plan + "&dt=1&corpId=" + corp_id_ + "&flag=1&coshareId=" + coshare, s_);
  EXPECT_EQ(JsonOf(wrong_dt->body)["errorCode"].asString(), "InvalidArgument");

  // The co-share's top folder can't be recycled, while a file inside it can.
  Json::Value top_refused = SignedJson("/api/putShareFile2Recycle.action",
                                       "fileIdList=" + top + "&corpId=" + corp_id_ + "&coshareId=" + coshare, s_);
  EXPECT_EQ(top_refused["errorCode"].asString(), "PermissionDenied");
  Json::Value recycled = SignedJson("/api/putShareFile2Recycle.action",
                                    "fileIdList=" + plan + "&corpId=" + corp_id_ + "&coshareId=" + coshare, s_);
  EXPECT_EQ(recycled["success"].asInt(), 1);
  // IdOf checks both the emulator's file list and the corporate listing, so a recycled file must
  // be absent from both. This comes last because the steps above need plan.txt.
  EXPECT_TRUE(IdOf("plan.txt").empty());
}

}  // namespace
}  // namespace emu::testing
