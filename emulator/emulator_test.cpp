// The emulator's plumbing, signature schemes and account operations.
#include "emulator/store.h"
#include "emulator/test_client.h"

#include <fstream>

#include <unistd.h>

namespace emu::testing {
namespace {

// ---------------------------------------------------------------------------
// Primitives

TEST(EmulatorPrimitives, HmacSha1MatchesRfc2202) {
  // Each row holds a key, a message and the expected digest as lowercase hex.
  struct Case {
    std::string key, data, hex;
  };
  // The three keys have 20, 4 and 80 bytes. SHA-1 works on 64-byte blocks, so HMAC pads the first
  // two keys with zeros, while it first hashes the 80-byte key down to 20 bytes. That makes the
  // last row cover a separate branch of the key setup.
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const auto& c : cases) EXPECT_EQ(HmacSha1Hex(c.key, c.data), c.hex);
}

TEST(EmulatorPrimitives, XxteaKnownVectorAndRoundTrip) {
  // Two words are the shortest block XXTEA is defined for, so this is the smallest input that can
  // check the round function.
  std::vector<uint32_t> v = {0, 0};
  const uint32_t k[4] = {0, 0, 0, 0};
  // XxteaWords works in place. The last argument picks the direction: true encrypts v, and the
  // call with false further down must bring the same vector back to two zeros.
  XxteaWords(v, k, true);
  EXPECT_EQ(v[0], 0x053704abu);
  EXPECT_EQ(v[1], 0x575d8c80u);
  XxteaWords(v, k, false);
  EXPECT_EQ(v, (std::vector<uint32_t>{0, 0}));

  // Five bytes give two data words and the length word.
  std::string cipher = XxteaEncrypt("hello", "a key longer than sixteen bytes");
  // "hello" is padded from 5 to 8 bytes, which makes 2 words. With the length word that is 3 words
  // of 4 bytes, so 12 bytes. The length word lets decryption drop the padding again.
  EXPECT_EQ(cipher.size(), 12u);
  std::string plain;
  ASSERT_TRUE(XxteaDecrypt(cipher, "a key longer than sixteen bytes", &plain));
  EXPECT_EQ(plain, "hello");
  // Only the first 16 key bytes take part.
  ASSERT_TRUE(XxteaDecrypt(cipher, "a key longer than sixteen!!!", &plain));
  // Both keys begin with the 16 bytes "a key longer tha" and differ only after them, so the cipher
  // text made with the first key opens with the second.
  EXPECT_EQ(plain, "hello");
  // A wrong key gives a length word out of range (or garbage), never a crash.
  std::string other;
  // The outcome under a wrong key is not fixed: the garbled length word may happen to fall in
  // range. The check therefore accepts either a refusal or a text other than "hello".
  bool ok = XxteaDecrypt(cipher, "another key", &other);
  EXPECT_TRUE(!ok || other != "hello");
  // Seven bytes are not a whole number of 4-byte words, so decryption must refuse them before it
  // touches any word. The empty input below is refused as well.
  EXPECT_FALSE(XxteaDecrypt(cipher.substr(0, 7), "k", &plain));
  EXPECT_FALSE(XxteaDecrypt("", "k", &plain));
}

TEST(EmulatorPrimitives, QueryAndDateTexts) {
  struct Case {
    std::string query;
    bool ok;
    std::string name, value;
  };
  // The accepted rows show that "+" turns into a space, that %XX gives raw bytes (here the three
  // UTF-8 bytes of one character), that ";" does not separate parameters, and that a name without
  // "=", such as "x", is allowed. A broken escape, with wrong digits or cut short, fails the whole
  // query.
  const Case cases[] = {
      {"a=1&b=x+y", true, "b", "x y"},
      {"name=%e6%96%b0+folder", true, "name", "\xe6\x96\xb0 folder"},
      {"list=1;2;3&x", true, "list", "1;2;3"},
      {"bad=%zz", false, "", ""},
      {"cut=%4", false, "", ""},
  };
  for (const auto& c : cases) {
    Query q;
    EXPECT_EQ(ParseQuery(c.query, &q), c.ok) << c.query;
    // The value is looked up only after a successful parse, because the failing rows name no
    // parameter to look for.
    if (c.ok) {
      EXPECT_EQ(q[c.name], c.value) << c.query;
    }
  }
  // The parser and the formatter are checked against the same instant, 784111777 seconds after the
  // epoch, so the two must be exact inverses for this text.
  std::time_t t = 0;
  ASSERT_TRUE(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT", &t));
  EXPECT_EQ(t, 784111777);
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  // Only the fixed-width form with a two-digit day is accepted. The refused texts are an empty
  // one, a one-digit day, an unknown month name and the older form with a full weekday and a
  // two-digit year.
  for (const char* bad : {"", "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 06 Foo 1994 08:49:37 GMT",
                          "Sunday, 06-Nov-94 08:49:37 GMT"})
    EXPECT_FALSE(ParseHttpDate(bad, &t)) << bad;
  // Encoding works byte by byte, with lowercase hex digits and "+" for a space. The lone byte 0xe6
  // is not valid UTF-8 by itself and still becomes %e6.
  EXPECT_EQ(UrlEncode("a b+c/\xe6"), "a+b%2bc%2f%e6");
}

// ---------------------------------------------------------------------------
// Plumbing

using EmulatorInfra = EmulatorFixture;

TEST_F(EmulatorInfra, ListensPerHostAndWritesClientConfig) {
  // A set drops duplicates, so comparing its size with the number of host keys after the loop
  // proves that no two hosts share a port.
  std::set<int> ports;
  for (const auto& key : HostKeys()) {
    EXPECT_GT(emu_->Port(key), 0) << key;
    ports.insert(emu_->Port(key));
    // The root path needs no session and answers 200 on each host, which makes it the probe for a
    // live listener in later tests too.
    auto r = Get(key, "/");
    ASSERT_TRUE(r) << key << " " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_FALSE(r->get_header_value("Date").empty());
  }
  EXPECT_EQ(ports.size(), HostKeys().size());

  std::string error;
  auto cfg = dir_.path() / "cfg";
  // An existing file keeps the entries that are not the emulator's.
  std::filesystem::create_directories(cfg);
  // The file holds one foreign entry, buffer_size, and one entry of the emulator's own with an
  // outdated value, so the test sees both keeping and replacing. The temporary stream is destroyed
  // at the end of the statement, which flushes and closes the file before WriteClientConfig reads
  // it.
  std::ofstream(cfg / "transfercfg.xml") << "<?xml version=\"1.0\"?><config><item id=\"buffer_size\" value=\"65536\"/>"
                                             "<item id=\"AppKey\" value=\"old\"/></config>";
  ASSERT_TRUE(emu_->WriteClientConfig(cfg, &error)) << error;
  pugi::xml_document pages, transfer, channel;
  ASSERT_TRUE(pages.load_file((cfg / "pageservcfg.xml").c_str()));
  ASSERT_TRUE(transfer.load_file((cfg / "transfercfg.xml").c_str()));
  ASSERT_TRUE(channel.load_file((cfg / "channel.xml").c_str()));
  // Finds the first element anywhere in the document with this id and returns one of its
  // attributes. pugixml hands back null objects instead of failing, so a missing element or
  // attribute shows up as an empty string in the comparisons below.
  auto value = [](pugi::xml_document& d, const char* id, const char* attr) {
    return std::string(d.find_node([&](pugi::xml_node n) { return std::string(n.attribute("id").value()) == id; })
                           .attribute(attr)
                           .value());
  };
  for (const auto& key : HostKeys()) {
    std::string link = value(pages, key.c_str(), "link");
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
    // the link may carry a path after the host URL.
    EXPECT_EQ(link.rfind(emu_->HostUrl(key), 0), 0u) << key;
    EXPECT_NE(link.back(), '/') << key;
  }
  EXPECT_EQ(value(transfer, "buffer_size", "value"), "65536");
  EXPECT_EQ(value(transfer, "AppKey", "value"), emu_->AppKey());
  EXPECT_EQ(value(transfer, "Secret", "value"), emu_->AppSecret());
  EXPECT_EQ(value(transfer, "opa_vyc_app_id", "value"), emu_->OpenAppId());
  // The config must hold the absolute path, since a relative one would depend on the working
  // directory of the process that reads it.
  EXPECT_EQ(value(transfer, "ca_bundle", "value"), std::filesystem::absolute(emu_->CaFile()).string());
  EXPECT_FALSE(value(channel, "channel", "channelID").empty());
}

TEST_F(EmulatorInfra, TlsIsVerifiedAgainstTheTestCaOnly) {
  // Without the emulator's CA the certificate is refused.
  httplib::SSLClient strict("127.0.0.1", emu_->Port("api_host"));
  strict.enable_server_certificate_verification(true);
  // /dev/null contains no certificate, so nothing can vouch for the listener's certificate. With
  // verification on, the handshake has to fail and r holds no response.
  strict.set_ca_cert_path("/dev/null");
  auto r = strict.Get("/");
  EXPECT_FALSE(r);
  // With it, loopback by IP verifies.
  auto ok = Get("api_host", "/");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST(EmulatorDataFolder, DamagedFilesGiveAClearErrorOrAreMadeAgain) {
  TempDir dir;
  Options opt;
  opt.data_dir = dir.path() / "data";
  opt.threads_per_listener = 2;
  // A damaged certificate is made again.
  std::filesystem::create_directories(opt.data_dir / "tls");
  // The damaged file is put in place before the first start, so Start meets it while it prepares
  // its TLS files.
  std::ofstream(opt.data_dir / "tls" / "server.pem") << "not a certificate";
  {
    // This emulator lives in its own block, so it is stopped and destroyed before the test
    // overwrites state.db, which it would otherwise still have open.
    Emulator e(opt);
    std::string error;
    ASSERT_TRUE(e.Start(&error)) << error;
    EXPECT_NE(ReadFileText((opt.data_dir / "tls" / "server.pem").string()), "not a certificate");
    e.Stop();
  }
  // A damaged database is reported, not overwritten.
  std::ofstream(opt.data_dir / "state.db", std::ios::trunc) << std::string(4096, 'z');
  Emulator e(opt);
  std::string error;
  // Certificates can be generated again, but the database holds state that cannot. Start therefore
  // fails here and names the file in the error text, instead of beginning with an empty database.
  EXPECT_FALSE(e.Start(&error));
  EXPECT_NE(error.find("state.db"), std::string::npos) << error;
  // Comparing the full 4096 bytes shows that the failed start wrote nothing into the file.
  EXPECT_EQ(ReadFileText((opt.data_dir / "state.db").string()), std::string(4096, 'z'));
  // A missing seed file and a malformed seed are errors too.
  for (const char* seed : {"missing.json", "bad.json"}) {
    // Each round gets a new folder, because a seed is applied to a fresh database only. In a
    // folder with an existing database the seed might not be read at all.
    TempDir fresh;
    // bad.json is written in both rounds, while missing.json does not exist in either. The first
    // round thus tests an absent file and the second a file that is valid JSON but has a number
    // where the login text belongs.
    std::ofstream(fresh.path() / "bad.json") << R"({"users": [{"login": 5}]})";
    Options o;
    o.data_dir = fresh.path() / "data";
    o.seed_file = fresh.path() / seed;
    o.threads_per_listener = 2;
    Emulator s(o);
    std::string err;
    EXPECT_FALSE(s.Start(&err)) << seed;
    EXPECT_FALSE(err.empty()) << seed;
  }
}

// Commits look a name up in its folder; with tens of thousands of files in
// one folder that must be an index search, not a walk of the folder.
TEST(EmulatorStore, ChildFileFindsTheNewestFileOfANameThroughAnIndex) {
  TempDir dir;
  Store store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.path() / "data", &error)) << error;
  // The same Item is changed and added again below, so the rows share folder, name and times and
  // differ only in what the test sets between the calls.
  Item file;
  file.space = "family:1";
  file.parent = 42;
  file.name = "a.txt";
  file.create_time = file.modify_time = "2024-01-01 00:00:00";
  // AddItem returns the new row's id. The test relies on ids growing with each insert, and asserts
  // so further down before it treats the higher id as the newest file.
  const int64_t older = store.AddItem(file);
  file.size = 7;
  const int64_t newer = store.AddItem(file);
  // The folder has the same parent and name as the files and is added last. If ChildFile did not
  // leave folders out, it would be the newest match and the id check would fail.
  Item folder = file;
  folder.is_folder = true;
  store.AddItem(folder);
  ASSERT_GT(newer, older);
  Item found;
  ASSERT_TRUE(store.ChildFile(42, "a.txt", &found));
  EXPECT_EQ(found.id, newer);
  // One lookup has the right folder and a wrong name, the other the right name and a wrong folder,
  // so both parts of the key are shown to matter.
  EXPECT_FALSE(store.ChildFile(42, "b.txt", &found));
  EXPECT_FALSE(store.ChildFile(43, "a.txt", &found));
  // EXPLAIN QUERY PLAN makes SQLite describe how it would run the query without running it, so the
  // values 1 and 'a' need not match any row. The fourth result column holds the description, which
  // names the index when one is used.
  Stmt plan(store.db(), "EXPLAIN QUERY PLAN SELECT id FROM items WHERE parent=1 AND name='a' AND is_folder=0");
  std::string steps;
  while (plan.Step()) steps += plan.Text(3) + "\n";
  // If the index is dropped or renamed, or no longer suits these conditions, its name vanishes
  // from the plan and the test prints the steps SQLite chose instead.
  EXPECT_NE(steps.find("items_parent_name"), std::string::npos) << steps;
}

TEST(EmulatorPorts, FixedPortsFollowTheBaseAndAreNotShared) {
  TempDir dir;
  Options opt;
  opt.data_dir = dir.path() / "a";
  opt.threads_per_listener = 2;
  // The process id spreads the base over 20000 to 39999, so test processes running side by side
  // seldom meet. For example, process 45678 gives 45678 % 20000 = 5678 and a base of 25678.
  opt.port_base = 20000 + static_cast<int>(::getpid() % 20000);
  Emulator a(opt);
  std::string error;
  // Another program may already hold one of these ports, which says nothing about the emulator, so
  // the test is skipped and not failed.
  if (!a.Start(&error)) GTEST_SKIP() << "ports in use: " << error;
  for (size_t i = 0; i < HostKeys().size(); ++i) EXPECT_EQ(a.Port(HostKeys()[i]), opt.port_base + static_cast<int>(i));
  // With n host keys the hosts take base to base + n - 1, and the admin listener takes base + n.
  EXPECT_EQ(a.AdminPort(), opt.port_base + static_cast<int>(HostKeys().size()));
  // The second emulator gets its own data folder but keeps the port base, so the ports are the one
  // thing the two compete for and the error must be about listening.
  opt.data_dir = dir.path() / "b";
  Emulator b(opt);
  EXPECT_FALSE(b.Start(&error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

TEST_F(EmulatorInfra, OperationsAnswerOnlyOnTheirOwnHost) {
  // The same target goes to both hosts, so the host is the only difference between the 404 here
  // and the 200 below.
  auto wrong = Get("api_host", "/userLogin.action?loginName=demo&password=demo123&clientType=FAMILY_PC&version=1");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 404);
  auto right =
      Get("orvane_api_ssl_host", "/userLogin.action?loginName=demo&password=demo123&clientType=FAMILY_PC&version=1");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
}

TEST_F(EmulatorInfra, StateSurvivesARestart) {
  Session s = SignIn();
  ASSERT_FALSE(s.key.empty());
  // The folder's id is kept from this first call, to be compared with the answer to the same call
  // after the restart.
  auto created = Signed("orvane_api_host", "/family/file/createFolder.action",
                        "familyId=300001&parentId=&relativePath=&folderName=Kept", s);
  ASSERT_TRUE(created);
  std::string id = XmlChild(created->body, "folder", "id");
  std::string ca = ReadFileText(emu_->CaFile().string());
  std::string key = emu_->AppKey();
  // Everything needed for the comparison is read before this call: the CA text, the application
  // key and the folder id. The session s is kept on the client side and used again without a new
  // sign-in.
  Restart();
  // The session, the folder, the certificate and the application keys stay.
  EXPECT_EQ(ReadFileText(emu_->CaFile().string()), ca);
  EXPECT_EQ(emu_->AppKey(), key);
  // The call is signed with the old session, so it can succeed only if the session and its secret
  // were stored. Creating an existing folder returns that folder, so an equal id proves that the
  // folder survived and was not made anew.
  auto again = Signed("orvane_api_host", "/family/file/createFolder.action",
                      "familyId=300001&parentId=&relativePath=&folderName=Kept", s);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(XmlChild(again->body, "folder", "id"), id);
}

TEST_F(EmulatorInfra, MalformedInputGetsTheServiceError) {
  Session s = SignIn();
  // The root folder's id is asked for at run time, so that the pageNum=0 row below names a real
  // folder and is refused for its page number alone.
  const std::string corpRoot = SignedJson("/api/listCorp.action", "", s)["data"][0]["corpFolderId"].asString();
  struct Case {
    std::string key, path, query;
    bool json;
    std::string code;
  };
  // The rows separate kinds of bad input: a broken escape or a non-number is InvalidArgument,
  // while a well-formed id that leads nowhere gives PermissionDenied for a family and FileNotFound
  // for a folder or file. The name ".." is refused as a folder name, and pages count from 1.
  const Case cases[] = {
      {"orvane_api_host", "/family/manage/getFamilyInfo.action", "familyId=%zz", false, "InvalidArgument"},
      {"orvane_api_host", "/family/manage/getFamilyInfo.action", "familyId=abc", false, "InvalidArgument"},
      {"orvane_api_host", "/family/manage/getFamilyInfo.action", "familyId=999", false, "PermissionDenied"},
      {"orvane_api_host", "/family/file/createFolder.action", "familyId=300001&parentId=1&folderName=x", false,
       "FileNotFound"},
      {"orvane_api_host", "/family/file/createFolder.action", "familyId=300001&parentId=&folderName=..", false,
       "InvalidArgument"},
      {"api_host", "/api/getCorpInfo.action", "corpId=", true, "InvalidArgument"},
      {"api_host", "/api/getCompanyFileInfo.action", "corpId=500001&fileId=123456789", true, "FileNotFound"},
      {"api_host", "/api/listCompanyFiles.action", "corpId=500001&fileId=" + corpRoot + "&pageNum=0", true,
       "InvalidArgument"},
  };
  for (const auto& c : cases) {
    auto r = Signed(c.key, c.path, c.query, s);
    ASSERT_TRUE(r) << c.path;
    // The two families of operations report errors differently. JSON operations answer 200 and put
    // the code into the body, whereas XML operations answer 400 with an XML error body, so a
    // client must look at the body in the first case.
    if (c.json) {
      EXPECT_EQ(r->status, 200) << c.query;
      EXPECT_EQ(JsonOf(r->body)["errorCode"].asString(), c.code) << c.query;
    } else {
      EXPECT_EQ(r->status, 400) << c.query;
      EXPECT_EQ(XmlErrorCode(r->body), c.code) << c.query;
    }
  }
}

TEST_F(EmulatorInfra, HostileParametersOnEveryOperationNeverBreakTheService) {
  Session s = SignIn();
  struct Op {
    const char* key;
    const char* method;
    const char* path;
  };
  const Op ops[] = {
      {"api_host", "GET", "/getUserInfoExt.action"},
      {"api_host", "POST", "/family/v2Report/userActionReport.action"},
      {"orvane_api_host", "GET", "/family/manage/getFamilyInfo.action"},
      {"orvane_api_host", "GET", "/family/manage/getMemberInfo.action"},
      {"orvane_api_host", "GET", "/family/file/createFolder.action"},
      {"orvane_api_host", "GET", "/family/file/createFamilyFile.action"},
      {"orvane_api_host", "GET", "/family/file/getFamilyFileStatus.action"},
      {"orvane_api_host", "GET", "/family/file/getFamilyPutUploadUrl.action"},
      {"api_transfer_host", "PUT", "/family/upload/data.action"},
      {"api_transfer_host", "GET", "/family/upload/commit.action"},
      {"api_transfer_host", "PUT", "/put/x/upload"},
      {"api_transfer_host", "PUT", "/personal/upload/data.action"},
      {"api_transfer_host", "POST", "/commitUploadFile.action"},
      {"api_host", "POST", "/createUploadFile.action"},
      {"api_host", "GET", "/getUploadFileStatus.action"},
      {"api_host", "POST", "/copyFile.action"},
      {"api_host", "POST", "/moveFile.action"},
      {"api_host", "POST", "/moveFolder.action"},
      {"api_host", "POST", "/batchMoveFile.action"},
      {"api_host", "GET", "/api/getCorpInfo.action"},
      {"api_host", "GET", "/api/listCompanyFiles.action"},
      {"api_host", "GET", "/api/getCompanyFileInfo.action"},
      {"api_host", "GET", "/api/removeCompanyFile.action"},
      {"api_host", "GET", "/api/saveCompanyFile.action"},
      {"api_host", "GET", "/api/getFileDownloadUrl.action"},
      {"api_transfer_host", "GET", "/dl/x"},
      {"api_transfer_host", "GET", "/ext/x"},
      {"api_host", "GET", "/api/listJoinCorpCoshare.action"},
      {"api_host", "GET", "/api/createCoshareFile.action"},
      {"api_host", "GET", "/api/getCoshareFileInfo.action"},
      {"api_host", "GET", "/api/putShareFile2Recycle.action"},
      {"api_host", "GET", "/image/corpImageAction"},
      {"api_Korv_host", "POST", "/account/getQrCodeUUID.do"},
      {"api_Korv_host", "GET", "/account/generateQrcodeImg.do"},
      {"api_Korv_host", "POST", "/account/qrcodeLoginResult.do"},
      {"orvane_api_host", "GET", "/family/manage/loginFamily.action"},
      {"orvane_api_ssl_host", "GET", "/userLogin.action"},
  };
  // The queries try numbers too large for 64 bits, negative values, path steps, a NUL byte, empty
  // list elements and a broken escape. The fourth one uses a real family and an MD5 text of the
  // right length, so it gets past simple checks with the largest signed 64-bit size,
  // 9223372036854775807.
  const std::string queries[] = {
      "",
      "familyId=99999999999999999999999&fileId=-1&corpId=abc&uploadFileId=..%2f..%2fetc&parentId=%00&pageNum=-5",
      "fileIdList=,,;;&destParentFolderId=&fileSize=-1&fileMd5=zz&fileName=%2e%2e&paras=ZZ&sign=&appId=",
      "familyId=300001&parentId=&fileName=a&fileSize=9223372036854775807&fileMd5=" + std::string(32, 'A'),
      "bad=%zz",
  };
  // The list of files is taken before the requests and compared afterwards, since some of these
  // operations would create, move or remove files if they accepted the parameters.
  auto before = emu_->ListFiles();
  for (const auto& op : ops) {
    for (const auto& q : queries) {
      // The headers come from a live session, so operations that check it do not stop at a missing
      // sign-in and get as far as reading their parameters.
      auto h = SessionHeaders(s, op.method, op.path);
      // Both range headers are malformed on purpose: the first has a negative start and no end,
      // the second ends before it begins.
      h.emplace("Tessel-UploadFileRange", "bytes=-1-");
      h.emplace("Range", "bytes=9-1");
      // The question mark is added only for a non-empty query, so the first round sends the bare
      // path.
      std::string target = std::string(op.path) + (q.empty() ? "" : "?" + q);
      auto client = Client(op.key);
      httplib::Result r = std::string(op.method) == "GET"    ? client->Get(target.c_str(), h)
                          : std::string(op.method) == "PUT" ? client->Put(target.c_str(), h, "junk", "text/plain")
                                                             : client->Post(target.c_str(), h, "{junk", "text/xml");
      // A response of any kind is required first. A crashed handler or a dropped connection would
      // leave r empty, and reading its status would then be invalid.
      ASSERT_TRUE(r) << op.path << "?" << q;
      EXPECT_NE(r->status, 500) << op.path << "?" << q << " " << r->body;
      EXPECT_LT(r->status, 500) << op.path << "?" << q;
    }
  }
  // Nothing stored changed, and the service still answers.
  auto after = emu_->ListFiles();
  // The sizes are asserted before the loop, because it uses one index for both lists. Equal MD5
  // and revision at each position then show that no file was replaced or rewritten.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].md5, before[i].md5);
    EXPECT_EQ(after[i].rev, before[i].rev);
  }
  EXPECT_EQ(Get("api_host", "/")->status, 200);
}

// ---------------------------------------------------------------------------
// Fault controls

using EmulatorFaults = EmulatorFixture;

TEST_F(EmulatorFaults, StatusForTheNextRequestsThenNormal) {
  FaultRule f;
  f.path = "/";
  // Each matching request uses up one of the two counts, so the first two requests get 503 and the
  // third gets the ordinary 200.
  f.count = 2;
  f.status = 503;
  f.body = "busy";
  emu_->AddFault(f);
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    auto r = Get("api_host", "/");
    ASSERT_TRUE(r);
    seen.push_back(r->status);
  }
  EXPECT_EQ(seen, (std::vector<int>{503, 503, 200}));
  // Requests answered by a fault rule are recorded like the others, hence 3 and not 1.
  EXPECT_EQ(emu_->RequestCount("/"), 3);
}

TEST_F(EmulatorFaults, CloseAfterBytesDropsTheConnection) {
  Session s = SignIn();
  FaultRule f;
  f.path = "/api/listCorp.action";
  // No status is set, so the operation runs normally and its real answer is cut after 5 body
  // bytes. The default count of 1 means that the next request is answered in full.
  f.close_after_bytes = 5;
  emu_->AddFault(f);
  auto r = Signed("api_host", "/api/listCorp.action", "", s);
  // How the cut shows up depends on the client: it may report no response, or hand over a partial
  // body. The test accepts any outcome except a complete 200 answer with a JSON object.
  EXPECT_FALSE(r && r->status == 200 && JsonOf(r->body).isObject());
  // The next request is served again.
  auto ok = Signed("api_host", "/api/listCorp.action", "", s);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(JsonOf(ok->body)["data"].isArray());
}

TEST_F(EmulatorFaults, DelayAndMethodFilter) {
  FaultRule f;
  f.path = "/check";
  f.method = "POST";   // never matches a GET
  f.status = 500;
  // Only GETs follow, so this rule stays pending for the rest of the test and its count is not
  // used up.
  emu_->AddFault(f);
  auto r = Get("check_url", "/check");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  FaultRule d;
  d.path = "/check";
  d.delay_ms = 300;
  // This rule is for the same path as the pending POST rule. The delay below is seen only if a
  // rule that does not match the method is passed over in favour of later ones.
  emu_->AddFault(d);
  // The steady clock is not moved by changes to the system time. Only a lower bound is checked,
  // since a busy machine may take longer than 300 ms.
  auto start = std::chrono::steady_clock::now();
  auto slow = Get("check_url", "/check");
  ASSERT_TRUE(slow);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(EmulatorFaults, AdminListenerControls) {
  httplib::Client admin("127.0.0.1", emu_->AdminPort());
  // The admin listener speaks plain HTTP, so an ordinary client without a CA is enough.
  auto add = admin.Post("/admin/fault", R"({"path":"/check","count":1,"status":502,"body":"x"})", "application/json");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->status, 200);
  // A rule without a path and a rule with a text as its count are both refused with 400. Neither
  // may be stored, or later requests could be answered by it.
  EXPECT_EQ(admin.Post("/admin/fault", "{\"count\":1}", "application/json")->status, 400);
  EXPECT_EQ(admin.Post("/admin/fault", "{\"path\":\"/x\",\"count\":\"many\"}", "application/json")->status, 400);
  EXPECT_EQ(Get("check_url", "/check")->status, 502);
  EXPECT_EQ(Get("check_url", "/check")->status, 200);
  auto counts = JsonOf(admin.Get("/admin/requests?path=/check")->body);
  // The count covers both requests to /check, the one answered 502 by the rule and the normal one
  // after it.
  EXPECT_EQ(counts["count"].asInt(), 2);
  EXPECT_EQ(counts["requests"].size(), 2u);
  auto files = JsonOf(admin.Get("/admin/files")->body);
  ASSERT_TRUE(files.isArray());
  bool found = false;
  for (const auto& f : files)
    if (f["name"].asString() == "readme.txt") {
      found = true;
      // The admin list reports the MD5 of the stored body, so this compares the demo file's
      // contents, including its final line break.
      EXPECT_EQ(f["md5"].asString(), Md5Hex("Welcome to the demo corporation.\n"));
    }
  EXPECT_TRUE(found);
  // Deleting the records empties the counts as well, which the in-process call below confirms:
  // both ways of control share one state.
  ASSERT_TRUE(admin.Delete("/admin/requests"));
  EXPECT_EQ(emu_->RequestCount("/check"), 0);
  auto info = JsonOf(admin.Get("/admin/info")->body);
  EXPECT_EQ(info["hosts"]["api_host"].asString(), emu_->HostUrl("api_host"));
}

// ---------------------------------------------------------------------------
// Signature schemes

using EmulatorSignatures = EmulatorFixture;

TEST_F(EmulatorSignatures, SessionSignatureCases) {
  Session s = SignIn();
  ASSERT_FALSE(s.key.empty());
  // Both altered sessions are copies of the valid one with a single field changed, so each refusal
  // can be traced to that field.
  Session wrong_secret = s;
  wrong_secret.secret = "not-the-secret";
  Session unknown = s;
  unknown.key = "UnknownKey";
  struct Case {
    const char* name;
    Session session;
    std::string uri;
    std::string date;
    std::string code;   // empty: accepted
  };
  // Every row departs from the valid one in a single point. A date one hour old is already too
  // old, and an unparsable date counts as a bad signature and not as a bad argument. An unknown
  // key has its own code, because there is no secret to check the signature with.
  const Case cases[] = {
      {"valid", s, "", HttpNow(), ""},
      {"wrong secret", wrong_secret, "", HttpNow(), "InvalidSignature"},
      {"wrong uri", s, "/api/other.action", HttpNow(), "InvalidSignature"},
      {"stale date", s, "", HttpNow(-3600), "InvalidSignature"},
      {"malformed date", s, "", "yesterday", "InvalidSignature"},
      {"unknown session", unknown, "", HttpNow(), "InvalidSessionKey"},
  };
  // One XML operation and one JSON operation.
  for (const auto& c : cases) {
    // An empty uri in the table means the operation's own path. Otherwise the signature is made
    // for another path than the one requested.
    std::string xml_uri = c.uri.empty() ? "/getUserInfoExt.action" : c.uri;
    auto r = Client("api_host")->Get(Common("/getUserInfoExt.action").c_str(),
                                     SessionHeaders(c.session, "GET", xml_uri, c.date));
    ASSERT_TRUE(r) << c.name;
    if (c.code.empty()) {
      EXPECT_EQ(r->status, 200) << c.name;
      EXPECT_EQ(XmlChild(r->body, "userExt", "loginName"), "demo") << c.name;
    } else {
      EXPECT_EQ(r->status, 400) << c.name;
      EXPECT_EQ(XmlErrorCode(r->body), c.code) << c.name;
    }
    std::string json_uri = c.uri.empty() ? "/api/listCorp.action" : c.uri;
    // The signed text is given the bare path although the target has a query, and the valid row
    // still succeeds. The query is therefore not part of the signed path.
    auto j = Client("api_host")->Get("/api/listCorp.action?rand=1_1", SessionHeaders(c.session, "GET", json_uri, c.date));
    ASSERT_TRUE(j) << c.name;
    EXPECT_EQ(j->status, 200) << c.name;
    // A successful answer has no errorCode, so the default "" equals the empty code of the valid
    // row and one comparison serves all rows.
    EXPECT_EQ(JsonOf(j->body).get("errorCode", "").asString(), c.code) << c.name;
  }
}

TEST_F(EmulatorSignatures, SignedOutSessionAndEmptySignature) {
  Session s = SignIn();
  // After this call the server no longer accepts the session, although the client still has its
  // key and secret.
  auto out = Signed("api_host", "/api/userLogout.action", "", s);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 200);
  // Listing operations go out with an empty signature when signed out.
  auto r = Client("api_host")->Get(
      "/api/listCompanyFiles.action?corpId=500001&fileId=1&pageNum=1&pageSize=",
      httplib::Headers{{"SessionKey", s.key}, {"Signature", ""}, {"Date", HttpNow()}});
  ASSERT_TRUE(r);
  // The session is checked before the signature: the empty signature would otherwise be reported
  // as InvalidSignature.
  EXPECT_EQ(JsonOf(r->body)["errorCode"].asString(), "InvalidSessionKey");
  EXPECT_TRUE(emu_->InvalidateSessions("demo"));
}

TEST_F(EmulatorSignatures, ApplicationSignatureCases) {
  Session s = SignIn();
  const std::string path = "/family/manage/loginFamily.action";
  // Gives a time stamp in milliseconds, shifted by a number of seconds: ms(-7200) lies two hours
  // in the past.
  auto ms = [](int64_t shift) { return std::to_string((std::time(nullptr) + shift) * 1000LL); };
  struct Case {
    const char* name;
    std::string secret, uri, ts, token, code;
  };
  // The last row has a correct signature and fails later, at the token, which is why its code is
  // InvalidPassword and not InvalidSignature.
  const Case cases[] = {
      {"valid", emu_->AppSecret(), path, ms(0), s.token, ""},
      {"wrong secret", "wrong", path, ms(0), s.token, "InvalidSignature"},
      {"wrong uri", emu_->AppSecret(), "/userLogin.action", ms(0), s.token, "InvalidSignature"},
      {"stale time stamp", emu_->AppSecret(), path, ms(-7200), s.token, "InvalidSignature"},
      {"unknown token", emu_->AppSecret(), path, ms(0), "NoSuchToken", "InvalidPassword"},
  };
  for (const auto& c : cases) {
    // The signed text has a fixed order of fields and contains the request path without its query.
    // The uri of the row goes in here, while the request below goes to the real path, so the
    // "wrong uri" row produces a mismatch.
    std::string sig =
        HmacSha1Hex(c.secret, "AppKey=" + emu_->AppKey() + "&Operate=GET&RequestURI=" + c.uri + "&Timestamp=" + c.ts);
    // The time stamp travels in the query and in a header, and both carry the value that was
    // signed.
    auto r = Get("orvane_api_host",
                 path + "?eKorvAccessToken=" + c.token + "&timeStamp=" + c.ts +
                     "&clientType=FAMILY_PC&version=1.0.0.1&clientSn=&rand=3_4",
                 {{"appKey", emu_->AppKey()}, {"AppSignature", sig}, {"Timestamp", c.ts}});
    ASSERT_TRUE(r) << c.name;
    if (c.code.empty()) {
      EXPECT_EQ(r->status, 200) << c.name;
      EXPECT_EQ(XmlChild(r->body, "userSession", "loginName"), "demo") << c.name;
      EXPECT_FALSE(XmlChild(r->body, "userSession", "sessionSecret").empty()) << c.name;
      // Signing in by token does not hand out a new access token: the field is empty, unlike in
      // the answer to a password sign-in.
      EXPECT_EQ(XmlChild(r->body, "userSession", "eAccessToken"), "") << c.name;
    } else {
      EXPECT_EQ(XmlErrorCode(r->body), c.code) << c.name;
    }
  }
}

// Builds an open-platform request the way the client does.
struct OpenRequest {
  // The path with its complete query, ready to send, since the parameters are part of what is
  // signed.
  std::string target;
  httplib::Headers headers;
};

// Encrypts the plain parameters, signs the result and puts both into a target with matching
// headers. The caller passes the secret, so a wrong one spoils the encryption and the signature
// together, and ts should be the time stamp that plain contains.
OpenRequest MakeOpen(const Emulator& e, const std::string& path, const std::string& plain, const std::string& ts,
                     const std::string& secret) {
  // The parameters are upper-cased before signing, because the signature covers the hex text
  // exactly as it is sent. A plain text of 5 bytes becomes 12 encrypted bytes and so 24 hex
  // digits.
  std::string paras = ToUpper(HexLower(XxteaEncrypt(plain, secret)));
  // The values are joined without separators, in the order they have in the query. Changing the
  // order or one of the constants here without changing the query would break the signature.
  std::string sign = ToUpper(HmacSha1Hex(secret, e.OpenAppId() + "FAMILY_PC" + "json" + "v1.3" + paras));
  OpenRequest r;
  r.target = path + "?appId=" + e.OpenAppId() + "&clientType=FAMILY_PC&format=json&version=v1.3&paras=" + paras +
             "&sign=" + sign;
  r.headers = {{"appKey", e.OpenAppId()}, {"AppSignature", sign}, {"Timestamp", ts}};
  return r;
}

TEST_F(EmulatorSignatures, OpenPlatformCasesAndQrFlow) {
  auto ms = [](int64_t shift) { return std::to_string((std::time(nullptr) + shift) * 1000LL); };
  // The keys are in alphabetical order, which the service insists on: the "keys out of order" row
  // below sends the same kinds of parameters in another order and gets 50000.
  auto uuid_plain = [](const std::string& ts) {
    return "clientAgent=FAMILY_PC%2f1.0.0.1&clientIp=192.168.1.2&timeStamp=" + ts;
  };
  struct Case {
    const char* name;
    std::string secret, plain, ts;
    int result;
  };
  // The two time stamps are taken once, so that the plain text and the header of a row carry the
  // same value even if the clock moves on meanwhile.
  std::string now = ms(0), old = ms(-7200);
  const Case cases[] = {
      {"valid", emu_->OpenAppSecret(), uuid_plain(now), now, 0},
      {"wrong secret", "wrong-secret", uuid_plain(now), now, 50008},
      {"stale time stamp", emu_->OpenAppSecret(), uuid_plain(old), old, 50008},
      {"keys out of order", emu_->OpenAppSecret(), "timeStamp=" + now + "&clientIp=1.2.3.4&clientAgent=x", now, 50000},
  };
  std::string uuid;
  for (const auto& c : cases) {
    auto req = MakeOpen(*emu_, "/account/getQrCodeUUID.do", c.plain, c.ts, c.secret);
    auto r = Client("api_Korv_host")->Post(req.target.c_str(), req.headers, "", "text/plain");
    ASSERT_TRUE(r) << c.name;
    // The open platform answers 200 to refused requests too. Success or failure is told by
    // "result" in the body, with 0 for success.
    EXPECT_EQ(r->status, 200) << c.name;
    Json::Value v = JsonOf(r->body);
    EXPECT_EQ(v["result"].asInt(), c.result) << c.name;
    // Only the valid row yields a code, and its uuid is used for the rest of the test.
    if (c.result == 0) uuid = v["uuid"].asString();
  }
  ASSERT_FALSE(uuid.empty());

  // Asks about the code from the table above. Each call makes a new time stamp and signature, so
  // repeated polling does not depend on how long the test has been running. The key order
  // timeStamp, uuid is alphabetical again.
  auto ask = [&](const char* path, bool post) {
    std::string ts = ms(0);
    auto req = MakeOpen(*emu_, path, "timeStamp=" + ts + "&uuid=" + uuid, ts, emu_->OpenAppSecret());
    return post ? Client("api_Korv_host")->Post(req.target.c_str(), req.headers, "", "text/plain")
                : Client("api_Korv_host")->Get(req.target.c_str(), req.headers);
  };
  auto img = ask("/account/generateQrcodeImg.do", false);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->status, 200);
  ASSERT_GT(img->body.size(), 100u);
  EXPECT_EQ(img->body.substr(0, 2), "\xff\xd8");   // JPEG
  // A result of -1 means that the code is known but not yet confirmed, so a client goes on
  // polling. After ConfirmQr the same question gives 0 together with a token.
  EXPECT_EQ(JsonOf(ask("/account/qrcodeLoginResult.do", true)->body)["result"].asInt(), -1);
  ASSERT_TRUE(emu_->ConfirmQr(uuid));
  Json::Value done = JsonOf(ask("/account/qrcodeLoginResult.do", true)->body);
  EXPECT_EQ(done["result"].asInt(), 0);
  EXPECT_GT(done["expiresIn"].asInt(), 0);
  std::string token = done["accessToken"].asString();
  ASSERT_FALSE(token.empty());
  // The QR code's token signs in by access token.
  std::string ts = ms(0);
  std::string sig = HmacSha1Hex(emu_->AppSecret(), "AppKey=" + emu_->AppKey() +
                                                       "&Operate=GET&RequestURI=/family/manage/loginFamily.action"
                                                       "&Timestamp=" + ts);
  auto login = Get("orvane_api_host",
                   "/family/manage/loginFamily.action?eKorvAccessToken=" + token + "&timeStamp=" + ts +
                       "&clientType=FAMILY_PC&version=1&clientSn=&rand=1_1",
                   {{"appKey", emu_->AppKey()}, {"AppSignature", sig}, {"Timestamp", ts}});
  ASSERT_TRUE(login);
  // ConfirmQr was called without a login, and the token turns out to belong to the demo account.
  EXPECT_EQ(XmlChild(login->body, "userSession", "loginName"), "demo");
  // A code named by its uuid can be expired even after it was confirmed. From then on polling
  // gives 50041 instead of the token.
  ASSERT_TRUE(emu_->ExpireQr(uuid));
  EXPECT_EQ(JsonOf(ask("/account/qrcodeLoginResult.do", true)->body)["result"].asInt(), 50041);
}

TEST_F(EmulatorSignatures, ConfirmWithoutUuidTakesTheNewestPendingCode) {
  // Requests a new QR code and returns its uuid, or an empty string if no response came.
  auto newCode = [&] {
    std::string ts = std::to_string(std::time(nullptr) * 1000LL);
    auto req = MakeOpen(*emu_, "/account/getQrCodeUUID.do",
                        "clientAgent=FAMILY_PC%2f1.0.0.1&clientIp=10.0.0.1&timeStamp=" + ts, ts, emu_->OpenAppSecret());
    auto r = Client("api_Korv_host")->Post(req.target.c_str(), req.headers, "", "text/plain");
    return r ? JsonOf(r->body)["uuid"].asString() : std::string();
  };
  // Polls one code. The value -99 stands for a missing response and differs from the answers the
  // test expects, so a transport failure cannot pass for a pending code.
  auto result = [&](const std::string& uuid) {
    std::string ts = std::to_string(std::time(nullptr) * 1000LL);
    auto req = MakeOpen(*emu_, "/account/qrcodeLoginResult.do", "timeStamp=" + ts + "&uuid=" + uuid, ts,
                        emu_->OpenAppSecret());
    auto r = Client("api_Korv_host")->Post(req.target.c_str(), req.headers, "", "text/plain");
    return r ? JsonOf(r->body)["result"].asInt() : -99;
  };
  // The order of these two calls decides which code counts as the newest in the steps below.
  const std::string older = newCode();
  const std::string newer = newCode();
  ASSERT_FALSE(older.empty());
  ASSERT_FALSE(newer.empty());
  ASSERT_TRUE(emu_->ConfirmQr(""));
  EXPECT_EQ(result(newer), 0);
  EXPECT_EQ(result(older), -1);
  httplib::Client admin("127.0.0.1", emu_->AdminPort());
  // The newer code has been confirmed and is no longer pending, so the older one is now the newest
  // candidate and goes to alice.
  EXPECT_EQ(admin.Post("/admin/qr/confirm?login=alice", "", "text/plain")->status, 200);
  EXPECT_EQ(result(older), 0);
  EXPECT_EQ(admin.Post("/admin/qr/confirm", "", "text/plain")->status, 404);  // none pending
  // Expiry without a uuid takes the newest pending code as well.
  const std::string first = newCode();
  const std::string second = newCode();
  // Expiry works backwards through the pending codes: this call takes the second, the next empty
  // call takes the first, and a third finds none and returns false.
  ASSERT_TRUE(emu_->ExpireQr(""));
  EXPECT_EQ(result(second), 50041);
  EXPECT_EQ(result(first), -1);
  ASSERT_TRUE(emu_->ExpireQr(""));
  EXPECT_EQ(result(first), 50041);
  EXPECT_FALSE(emu_->ExpireQr(""));
}

TEST_F(EmulatorSignatures, CorporateImageCases) {
  Session s = SignIn();
  Json::Value corp = SignedJson("/api/listCorp.action", "", s)["data"][0];
  std::string corp_user = corp["corpUserId"].asString();
  // The picture of the demo corporation.
  Json::Value list = SignedJson("/api/listCompanyFiles.action",
                                "corpId=" + corp["corpId"].asString() + "&fileId=" + corp["corpFolderId"].asString() +
                                    "&mediaType=1&fileNameLike=&recursive=1&orderBy=1&order=ASC&pageNum=1&pageSize=",
                                s);
  // The recursive listing filtered by media type must return at least one picture, since its id is
  // needed for every address below.
  ASSERT_GE(list["data"].size(), 1u);
  std::string file = list["data"][0]["fileId"].asString();
  // Builds the complete address of a thumbnail. Session key, signature and time stamp are all in
  // the query, so the request needs no extra headers. The time stamp is in seconds here, not in
  // milliseconds as in the sign-in requests.
  auto url = [&](const std::string& secret, const std::string& cu, int64_t shift) {
    std::string ts = std::to_string(std::time(nullptr) + shift);
    std::string sig = HmacSha1Hex(secret, "CorpUserId=" + cu + "&Operate=GET&FileId=" + file +
                                              "&Size=320_320&TimeStamp=" + ts);
    return "/image/corpImageAction?corpUserId=" + cu + "&fileId=" + file + "&size=320_320&sessionKey=" + s.key +
           "&signature=" + sig + "&timeStamp=" + ts;
  };
  struct Case {
    const char* name;
    std::string target;
    int status;
  };
  // The last row is signed correctly for the id 999, so its 403 comes from the id not belonging to
  // the session and not from the signature. Errors are plain HTTP statuses here, without a code in
  // the body being checked.
  const Case cases[] = {
      {"valid", url(s.secret, corp_user, 0), 200},
      {"wrong secret", url("nope", corp_user, 0), 403},
      {"stale time stamp", url(s.secret, corp_user, -7200), 403},
      {"someone else's corporate id", url(s.secret, "999", 0), 403},
  };
  for (const auto& c : cases) {
    auto r = Get("corp_image_host", c.target);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Account, report and family operations

using EmulatorAccount = EmulatorFixture;

TEST_F(EmulatorAccount, PasswordSignInAnswers) {
  struct Case {
    std::string login, password;
    int status;
    std::string code;
  };
  // An unknown login and a wrong password have different codes, and an empty password is refused
  // as a missing argument before it is compared.
  const Case cases[] = {
      {"demo", "demo123", 200, ""},
      {"nobody", "x", 400, "NoSuchUser"},
      {"demo", "wrong", 400, "InvalidPassword"},
      {"demo", "", 400, "InvalidArgument"},
  };
  for (const auto& c : cases) {
    auto r = Get("orvane_api_ssl_host", "/userLogin.action?loginName=" + c.login + "&password=" + c.password +
                                            "&clientType=FAMILY_PC&version=1.0.0.1&clientSn=ab&rand=1_2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.login;
    if (c.code.empty()) {
      for (const char* field : {"loginName", "sessionKey", "sessionSecret", "eAccessToken"})
        EXPECT_FALSE(XmlChild(r->body, "userSession", field).empty()) << field;
      // 600 is the value before any test control changes it. The end of this test sets it to 5 and
      // signs in again to see the new one.
      EXPECT_EQ(XmlChild(r->body, "userSession", "getUserInfoSpan"), "600");
      // Ids, keys and tokens stay within [A-Za-z0-9] (the client sends some raw).
      for (char ch : XmlChild(r->body, "userSession", "sessionKey")) EXPECT_TRUE(std::isalnum(ch));
    } else {
      EXPECT_EQ(XmlErrorCode(r->body), c.code);
    }
  }
  emu_->SetUserInfoSpan(5);
  auto r = Get("orvane_api_ssl_host",
               "/userLogin.action?loginName=demo&password=demo123&clientType=FAMILY_PC&version=1&clientSn=");
  EXPECT_EQ(XmlChild(r->body, "userSession", "getUserInfoSpan"), "5");
}

TEST_F(EmulatorAccount, UserInfoFamiliesAndCorporations) {
  Session s = SignIn();
  auto info = Signed("api_host", "/getUserInfoExt.action", "", s);
  ASSERT_TRUE(info);
  std::string portrait = XmlChild(info->body, "userExt", "headPortraitUrl");
  // The portrait address is split into the host key and the target on that host, so that it can be
  // fetched with the test client. An empty key would mean that the address does not belong to a
  // listener of the emulator.
  auto [key, target] = Split(portrait);
  ASSERT_FALSE(key.empty()) << portrait;
  auto pic = Get(key, target);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->status, 200);
  EXPECT_EQ(pic->get_header_value("Content-Type"), "image/jpeg");

  auto families = Signed("orvane_api_host", "/family/manage/getFamilyList.action", "", s);
  ASSERT_TRUE(families);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(families->body.c_str()));
  // The first family is read through pugixml's null objects: if an element is missing, the texts
  // below are empty and the comparisons fail without a crash.
  auto first = doc.child("familyListResponse").first_child();
  EXPECT_STREQ(first.child("familyId").text().as_string(), "300001");
  EXPECT_STREQ(first.child("remarkName").text().as_string(), "Demo Family");
  EXPECT_STREQ(first.child("count").text().as_string(), "2");
  EXPECT_STREQ(first.child("useFlag").text().as_string(), "1");

  auto finfo = Signed("orvane_api_host", "/family/manage/getFamilyInfo.action", "familyId=300001", s);
  EXPECT_EQ(XmlChild(finfo->body, "familyInfo", "remarkName"), "Demo Family");
  auto member = Signed("orvane_api_host", "/family/manage/getMemberInfo.action", "familyId=300001", s);
  EXPECT_EQ(XmlChild(member->body, "memberInfo", "account"), "demo");
  EXPECT_EQ(XmlChild(member->body, "memberInfo", "remarkName"), "Me");

  Json::Value corps = SignedJson("/api/listCorp.action", "", s);
  ASSERT_EQ(corps["data"].size(), 1u);
  Json::Value c = corps["data"][0];
  EXPECT_EQ(c["corpName"].asString(), "Demo Corp");
  EXPECT_TRUE(c["isCreator"].asBool());
  EXPECT_FALSE(c["corpFolderId"].asString().empty());
  // 4294967296 is 2 to the power of 32, or 4 GiB. It is one more than an unsigned 32-bit number
  // can hold, so it is read as a 64-bit value.
  EXPECT_EQ(c["maxFileSize"].asInt64(), 4294967296LL);
  Json::Value ci = SignedJson("/api/getCorpInfo.action", "corpId=" + c["corpId"].asString(), s);
  EXPECT_EQ(ci["corpName"].asString(), "Demo Corp");
  EXPECT_TRUE(ci["isPro"].asBool());
  // Alice is in the family but not in the corporation.
  Session alice = SignIn("alice", "alice123");
  // A user outside the corporation gets an error when naming it, but listing corporations is no
  // error: it gives an empty list.
  Json::Value none = SignedJson("/api/getCorpInfo.action", "corpId=" + c["corpId"].asString(), alice);
  EXPECT_EQ(none["errorCode"].asString(), "CorpUserNotBelongCorp");
  EXPECT_EQ(SignedJson("/api/listCorp.action", "", alice)["data"].size(), 0u);
}

// Two corporations of one member, one of them expired: each keeps its own
// flags, and a corporation that names no flags is neither.
class EmulatorTwoCorps : public EmulatorFixture {
 protected:
  // Takes the place of the base class's SetUp instead of extending it. The seed has to be written
  // before StartEmulator, because it is read when the fresh database is first set up.
  void SetUp() override {
    seed_file_ = dir_.path() / "seed.json";
    std::ofstream(seed_file_) << R"({"users": [{"login": "demo", "password": "demo123"}],
      "corps": [{"name": "Live", "manager": "demo", "isPro": true, "members": [{"login": "demo", "role": 1}]},
                {"name": "Old", "manager": "demo", "isExpire": true, "members": [{"login": "demo", "role": 3}]},
                {"name": "Plain", "manager": "demo", "members": [{"login": "demo", "role": 1}]}]})";
    StartEmulator();
  }
};

TEST_F(EmulatorTwoCorps, EachCorporationKeepsItsExpiryAndProFlags) {
  Session s = SignIn();
  ASSERT_FALSE(s.key.empty());
  Json::Value corps = SignedJson("/api/listCorp.action", "", s);
  ASSERT_EQ(corps["data"].size(), 3u);
  struct Case {
    const char* name;
    bool pro, expired;
  };
  const Case cases[] = {{"Live", true, false}, {"Old", false, true}, {"Plain", false, false}};
  // The corporations are matched by name, so the test does not depend on the order of the list or
  // on the ids given to them.
  for (const auto& c : cases) {
    std::string id;
    for (const auto& corp : corps["data"])
      if (corp["corpName"].asString() == c.name) id = corp["corpId"].asString();
    ASSERT_FALSE(id.empty()) << c.name;
    // The flags are read from getCorpInfo one corporation at a time. A flag that leaked from one
    // corporation to the next would show in a row where it is expected to be false.
    Json::Value info = SignedJson("/api/getCorpInfo.action", "corpId=" + id, s);
    EXPECT_EQ(info["isPro"].asBool(), c.pro) << c.name;
    EXPECT_EQ(info["isExpire"].asBool(), c.expired) << c.name;
  }
}

TEST_F(EmulatorAccount, CreateFolderGivesBackAnExistingFolder) {
  Session s = SignIn();
  // The name is encoded because it contains non-ASCII bytes and a space: "新 folder" is sent as
  // %e6%96%b0+folder.
  auto make = [&](const std::string& name) {
    return Signed("orvane_api_host", "/family/file/createFolder.action",
                  "familyId=300001&parentId=&relativePath=&folderName=" + UrlEncode(name), s);
  };
  auto a = make("新 folder");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(XmlChild(a->body, "folder", "name"), "新 folder");
  EXPECT_NE(XmlChild(a->body, "folder", "rev"), "0");
  // Repeating the call is harmless: it returns the same id and makes no second folder, so a client
  // may retry it.
  auto b = make("新 folder");
  EXPECT_EQ(XmlChild(b->body, "folder", "id"), XmlChild(a->body, "folder", "id"));
  // The demo family's root has a file of this name. A folder cannot take its place or be handed
  // back for it, so the call ends in an error.
  auto file_clash = make("Notes.txt");
  EXPECT_EQ(XmlErrorCode(file_clash->body), "FileAlreadyExists");
}

TEST_F(EmulatorAccount, ReportsAnswerInTheirOwnFormatAndAreKept) {
  Session s = SignIn();
  const std::string path = "/family/v2Report/userActionReport.action";
  // Both kinds of report are posted as text/xml, so the content type cannot be what decides the
  // format of the answer.
  auto post = [&](const std::string& body) {
    return Client("api_host")->Post(Common(path).c_str(), SessionHeaders(s, "POST", path), body, "text/xml");
  };
  std::string login_report =
      R"({"client":{"clientType":"FAMILY_PC"},"actionInformations":[{"actionKey":"userLogin","actionTime":"2024-01-01 10:00:00","actionInfo":{"username":"demo"}}]})";
  auto a = post(login_report);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  // The JSON report is answered in XML, and the XML statistics report further down is answered in
  // JSON. The format of the request does not carry over to the answer.
  EXPECT_EQ(XmlChild(a->body, "reportResponse", "reportSwitch"), "1");
  ReportSettings rs;
  rs.report_switch = 0;
  rs.speed_sample_interval = 42;
  emu_->SetReportSettings(rs);
  std::string stats = "<filesReport><file><entry key=\"fileId\">1</entry></file></filesReport>";
  auto b = post(stats);
  ASSERT_TRUE(b);
  Json::Value v = JsonOf(b->body);
  EXPECT_EQ(v["reportSwitch"].asInt(), 0);
  EXPECT_EQ(v["speedSampleInterval"].asInt(), 42);
  // Reports are kept in the order they arrived and byte for byte, without being parsed and written
  // out again.
  EXPECT_EQ(emu_->Reports(), (std::vector<std::string>{login_report, stats}));
  // An oversize body is refused and not kept.
  auto big = post(std::string(5 << 20, 'x'));
  ASSERT_TRUE(big);
  // 5 << 20 is 5242880 bytes, or 5 MiB, which is above the accepted size. The refusal still comes
  // as a proper answer, and the number of kept reports stays at 2.
  EXPECT_EQ(JsonOf(big->body)["errorCode"].asString(), "InvalidArgument");
  EXPECT_EQ(emu_->Reports().size(), 2u);
  // With fail set, even a report that was accepted before gets InternalError and is not kept, so
  // the count does not change.
  rs.fail = true;
  emu_->SetReportSettings(rs);
  EXPECT_EQ(JsonOf(post(stats)->body)["errorCode"].asString(), "InternalError");
  EXPECT_EQ(emu_->Reports().size(), 2u);
}

TEST_F(EmulatorInfra, ARefusedHostRefusesConnectionsUntilReleased) {
  // Returns the HTTP status, or -1 if there was no response. A 404 for the made-up path is a good
  // sign here: the listener took the connection and answered.
  auto ping = [&] {
    auto r = Get("api_transfer_host", "/no-such-path");
    return r ? r->status : -1;
  };
  EXPECT_EQ(ping(), 404);
  const int port = emu_->Port("api_transfer_host");
  ASSERT_TRUE(emu_->RefuseConnections("api_transfer_host", true));
  EXPECT_EQ(ping(), -1) << "connection refused";
  // Port still reports the old number while the listener is closed, so addresses already written
  // to config files remain valid for the time after its release.
  EXPECT_EQ(emu_->Port("api_transfer_host"), port);
  EXPECT_FALSE(emu_->RefuseConnections("no_such_host", true));
  ASSERT_TRUE(emu_->RefuseConnections("api_transfer_host", false));
  EXPECT_EQ(ping(), 404) << "the same port answers again";
}

}  // namespace
}  // namespace emu::testing
