// Uploads (family, personal, small files), copies and moves, and downloads.
#include "emulator/test_client.h"

namespace emu::testing {
namespace {

// Fills n bytes from a xorshift generator, so the same seed gives the same bytes on each run and a
// longer string begins with the shorter one. The + 1 lets seed 0 work: it starts from state 1,
// while a state of zero would stay zero and yield nothing but zero bytes.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return s;
}

class EmulatorUpload : public EmulatorFixture {
protected:
  void SetUp() override {
    EmulatorFixture::SetUp();
    s_ = SignIn();
    // An empty key means the sign-in failed. A fatal failure in SetUp makes gtest skip the test
    // body, so no test goes on to sign requests with a useless session.
    ASSERT_FALSE(s_.key.empty());
  }

  // What the service answered to a create call, kept as the raw XML text. The fields stay empty
  // when there was no answer, and exists is "0" or "1" rather than a bool.
  struct Created {
    std::string id, upload_url, commit_url, exists;
  };

  // Declares a family upload and sends no data yet. Size and MD5 describe content, so a test can
  // declare one thing here and later Put another. The MD5 goes out in upper case, while the
  // service's answers carry it in lower case.
  Created Create(const std::string& name, const std::string& content, const std::string& md5_override = {}) {
    std::string md5 = md5_override.empty() ? ToUpper(Md5Hex(content)) : md5_override;
    auto r = Signed("orvane_api_host", "/family/file/createFamilyFile.action",
                    "familyId=300001&parentId=&fileName=" + UrlEncode(name) + "&fileSize=" +
                        std::to_string(content.size()) + "&fileMd5=" + md5 + "&resumePolicy=1&isLog=0",
                    s_);
    Created c;
    if (!r) return c;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that returns one. Callers that depend on the upload check the id
    // themselves.
    EXPECT_EQ(r->status, 200) << r->body;
    c.id = XmlChild(r->body, "uploadFile", "uploadFileId");
    c.upload_url = XmlChild(r->body, "uploadFile", "fileUploadUrl");
    c.commit_url = XmlChild(r->body, "uploadFile", "fileCommitUrl");
    c.exists = XmlChild(r->body, "uploadFile", "fileDataExists");
    return c;
  }

  // dataSize the service reports (-1: an error, whose code goes to *code).
  int64_t Status(const Created& c, std::string* code = nullptr) {
    auto r = Signed("orvane_api_host", "/family/file/getFamilyFileStatus.action",
                    "uploadFileId=" + c.id + "&familyId=300001&resumePolicy=1&isLog=0", s_);
    // -2 stands for no HTTP answer at all, which keeps a dead connection apart from the -1 of an
    // error the service reported.
    if (!r) return -2;
    std::string err = XmlErrorCode(r->body);
    if (!err.empty()) {
      if (code) *code = err;
      return -1;
    }
    // ParseInt64 writes nothing when it fails, so -3 comes back if dataSize is missing or not a
    // number.
    int64_t n = -3;
    ParseInt64(XmlChild(r->body, "uploadFile", "dataSize"), &n);
    return n;
  }

  // Sends body as the part of the file that starts at offset, counted from the start of the whole
  // file. The range header is left open at its end, so the length of the body alone decides where
  // the part stops.
  httplib::Result Put(const Created& c, int64_t offset, const std::string& body) {
    // Split turns an issued address into a host key, such as api_transfer_host, and the target to
    // request there. Client wants the key, not the address.
    auto [key, target] = Split(c.upload_url);
    // The signature covers the path and query of the issued address as UriOf cuts them out, not
    // the target after Common has worked on it.
    auto h = SessionHeaders(s_, "PUT", UriOf(c.upload_url));
    h.emplace("FamilyId", "300001");
    h.emplace("UploadFileId", c.id);
    h.emplace("Tessel-UploadFileRange", "bytes=" + std::to_string(offset) + "-");
    h.emplace("ResumePolicy", "1");
    return Client(key)->Put(Common(target).c_str(), h, body, "application/octet-stream");
  }

  httplib::Result Commit(const Created& c) {
    auto [key, target] = Split(c.commit_url);
    // The signature is made for POST while the request below goes out as a GET. The tests expect
    // success from exactly this pairing, so changing one side alone changes what they check.
    auto h = SessionHeaders(s_, "POST", UriOf(c.commit_url));
    h.emplace("FamilyId", "300001");
    h.emplace("UploadFileId", c.id);
    h.emplace("IsLog", "0");
    return Client(key)->Get(Common(target).c_str(), h);
  }

  // Looks the name up in the emulator's own list instead of over HTTP, without regard to space or
  // folder. If several files share the name the last one listed wins; nullopt means there is none.
  std::optional<StoredFile> Stored(const std::string& name) {
    std::optional<StoredFile> out;
    for (const auto& f : emu_->ListFiles())
      if (f.name == name) out = f;
    return out;
  }

  Session s_;
};

TEST_F(EmulatorUpload, FamilyUploadResumesFromTheHeldOffset) {
  // 3000017 bytes, so that the end of the file falls on no round offset. The held size then goes
  // 0, 1000000, 1500000 and finally 3000017.
  const std::string content = Bytes(3 * 1000 * 1000 + 17, 1);
  Created c = Create("My File.bin", content);
  ASSERT_FALSE(c.id.empty());
  EXPECT_EQ(c.exists, "0");
  EXPECT_EQ(Split(c.upload_url).first, "api_transfer_host");
  EXPECT_EQ(Status(c), 0);

  auto first = Put(c, 0, content.substr(0, 1000000));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(Status(c), 1000000);

  // The connection drops part-way: what arrived is held.
  FaultRule drop;
  drop.path = "/family/upload/data.action";
  // The cut comes after 500000 bytes of a body that starts at 1000000, which is why the status
  // further down must read 1500000.
  drop.close_after_bytes = 500000;
  emu_->AddFault(drop);
  auto cut = Put(c, 1000000, content.substr(1000000));
  // Depending on when the connection breaks, the client sees no result or some other answer.
  // Either will do, as long as it is not a 200.
  EXPECT_FALSE(cut && cut->status == 200);
  EXPECT_EQ(Status(c), 1500000);

  // A late, shorter body from below (an earlier request of a client that is
  // gone) shrinks nothing.
  auto late = Put(c, 200000, content.substr(200000, 1000));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 200);
  // The late body covers 200000 up to 201000, which lies wholly below 1500000. Were the held size
  // set to the end of the latest body, it would fall to 201000 here.
  EXPECT_EQ(Status(c), 1500000);

  // Resending from below the held offset replaces the tail.
  auto rest = Put(c, 1200000, content.substr(1200000));
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 200);
  // The resend starts 300000 bytes below the held offset and carries 1800017 bytes, and 1200000 +
  // 1800017 is the full 3000017. The MD5 after the commit shows that the overlap was put in the
  // right place.
  EXPECT_EQ(Status(c), static_cast<int64_t>(content.size()));

  auto done = Commit(c);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 200) << done->body;
  EXPECT_EQ(XmlChild(done->body, "file", "name"), "My File.bin");
  EXPECT_EQ(XmlChild(done->body, "file", "rev"), "1");
  EXPECT_EQ(XmlChild(done->body, "file", "size"), std::to_string(content.size()));
  EXPECT_EQ(XmlChild(done->body, "file", "md5"), Md5Hex(content));
  auto stored = Stored("My File.bin");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->md5, Md5Hex(content));
  // The id in the commit's answer has to be the one the emulator lists, since clients use it for
  // later calls on the file.
  EXPECT_EQ(stored->id, XmlChild(done->body, "file", "id"));

  // The upload id is gone once committed.
  std::string code;
  EXPECT_EQ(Status(c, &code), -1);
  EXPECT_EQ(code, "UploadFileNotFound");
}

// Uses one client object throughout, where Put and Commit would make a new one for each request.
// The server has to read each body to its end, or the leftover bytes would be taken for the start
// of the next request.
TEST_F(EmulatorUpload, OneConnectionCarriesSeveralPutsAndTheCommit) {
  const std::string content = Bytes(700000, 10);
  Created c = Create("reuse.bin", content);
  auto [key, target] = Split(c.upload_url);
  auto client = Client(key);
  // httplib clients close the connection after a request unless this is set, and the test would
  // then pass without reusing anything.
  client->set_keep_alive(true);
  // Both values are spelled as int64_t so that the braced list has one element type. The parts are
  // 300000 and 400000 bytes and together make up the 700000.
  for (int64_t offset : {int64_t{0}, int64_t{300000}}) {
    // Headers are built afresh for each part, as the range header differs and emplace would add a
    // second one beside the old.
    auto h = SessionHeaders(s_, "PUT", UriOf(c.upload_url));
    h.emplace("FamilyId", "300001");
    h.emplace("UploadFileId", c.id);
    h.emplace("Tessel-UploadFileRange", "bytes=" + std::to_string(offset) + "-");
    std::string part = offset == 0 ? content.substr(0, 300000) : content.substr(300000);
    auto r = client->Put(Common(target).c_str(), h, part, "application/octet-stream");
    ASSERT_TRUE(r) << offset;
    EXPECT_EQ(r->status, 200) << offset;
  }
  auto [ck, ct] = Split(c.commit_url);
  // The commit can share the connection only if its address lies on the same host as the upload
  // address.
  ASSERT_EQ(ck, key);
  auto h = SessionHeaders(s_, "POST", UriOf(c.commit_url));
  h.emplace("FamilyId", "300001");
  h.emplace("UploadFileId", c.id);
  auto done = client->Get(Common(ct).c_str(), h);
  ASSERT_TRUE(done);
  EXPECT_EQ(XmlChild(done->body, "file", "md5"), Md5Hex(content));
}

TEST_F(EmulatorUpload, AnUploadInProgressSurvivesARestart) {
  const std::string content = Bytes(400000, 11);
  Created c = Create("restart.bin", content);
  ASSERT_EQ(Put(c, 0, content.substr(0, 150000))->status, 200);
  // The addresses in c point at the old ports from here on. The upload id and the session s_ are
  // kept and must still be accepted.
  Restart();   // new ephemeral ports
  // Written out instead of calling Status, because the answer also carries the new upload and
  // commit addresses that the rest of the test needs.
  auto st = Signed("orvane_api_host", "/family/file/getFamilyFileStatus.action",
                   "uploadFileId=" + c.id + "&familyId=300001&resumePolicy=1&isLog=0", s_);
  ASSERT_TRUE(st);
  EXPECT_EQ(XmlChild(st->body, "uploadFile", "dataSize"), "150000");
  c.upload_url = XmlChild(st->body, "uploadFile", "fileUploadUrl");
  c.commit_url = XmlChild(st->body, "uploadFile", "fileCommitUrl");
  EXPECT_EQ(Split(c.upload_url).first, "api_transfer_host");   // on the listener as it is now
  // Resumes at the 150000 bytes held before the restart and sends the other 250000. The MD5 of the
  // commit then covers bytes from both sides of the restart.
  ASSERT_EQ(Put(c, 150000, content.substr(150000))->status, 200);
  EXPECT_EQ(XmlChild(Commit(c)->body, "file", "md5"), Md5Hex(content));
}

TEST_F(EmulatorUpload, SameContentIsReportedAsAlreadyHeld) {
  const std::string content = Bytes(200000, 2);
  Created a = Create("a.bin", content);
  ASSERT_EQ(Put(a, 0, content)->status, 200);
  ASSERT_EQ(Commit(a)->status, 200);
  // Clears the request log, so that the count of data PUTs at the end of this part leaves out the
  // one made for a.bin.
  emu_->ResetRequests();

  Created b = Create("b.bin", content);
  EXPECT_EQ(b.exists, "1");
  // The full size is reported before a single byte was sent for this upload, which tells a client
  // that it can go straight to the commit.
  EXPECT_EQ(Status(b), static_cast<int64_t>(content.size()));
  auto done = Commit(b);   // no PUT at all
  ASSERT_TRUE(done);
  EXPECT_EQ(XmlChild(done->body, "file", "md5"), Md5Hex(content));
  EXPECT_EQ(emu_->RequestCount("/family/upload/data.action"), 0);

  // The same name again is a new revision of that file.
  Created again = Create("b.bin", content);
  // The commit above made revision 1 of b.bin. Equal content under the same name still counts up
  // to 2, and the revision belongs to the name, not to the content of a.bin.
  EXPECT_EQ(XmlChild(Commit(again)->body, "file", "rev"), "2");
}

TEST_F(EmulatorUpload, CommitVerifiesSizeAndMd5) {
  const std::string content = Bytes(100000, 3);
  struct Case {
    const char* name;
    std::string md5;
    std::string sent;
  };
  // The first case is one byte short of the declared 100000. The second has the right length but
  // bytes from another seed, so only the MD5 can tell it apart.
  const Case cases[] = {
      {"short", ToUpper(Md5Hex(content)), content.substr(0, 99999)},
      {"other bytes", ToUpper(Md5Hex(content)), Bytes(100000, 4)},
  };
  for (const auto& c : cases) {
    Created up = Create(std::string("v-") + c.name, content, c.md5);
    // Both PUTs succeed, because an incomplete or different body is legal at this stage. The check
    // against the declared size and MD5 comes with the commit.
    ASSERT_EQ(Put(up, 0, c.sent)->status, 200) << c.name;
    auto r = Commit(up);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << c.name;   // an upload-step failure rides on 200
    EXPECT_EQ(XmlErrorCode(r->body), "UploadFileVerifyFailed") << c.name;
    // A commit that fails verification must leave no file behind under the name.
    EXPECT_FALSE(Stored(std::string("v-") + c.name)) << c.name;
  }
}

TEST_F(EmulatorUpload, BadPutsChangeNothing) {
  const std::string content = Bytes(50000, 5);
  Created c = Create("bad.bin", content);
  ASSERT_EQ(Put(c, 0, content.substr(0, 10000))->status, 200);
  struct Case {
    const char* name;
    int64_t offset;
    std::string body;
    std::string code;
  };
  // With 10000 bytes held of 50000, the first body would end at 50001, one byte too far. The
  // second starts at 20000 and would leave a gap of 10000 bytes that nobody has sent.
  const Case cases[] = {
      {"past the declared size", 10000, std::string(40001, 'x'), "InvalidArgument"},
      {"beyond the held offset", 20000, std::string(100, 'x'), "InvalidArgument"},
  };
  for (const auto& k : cases) {
    auto r = Put(c, k.offset, k.body);
    ASSERT_TRUE(r) << k.name;
    // The data PUT reports these errors as JSON with an errorCode, while the status and commit
    // calls answer with XML. Hence JsonOf here and XmlErrorCode elsewhere.
    EXPECT_EQ(JsonOf(r->body)["errorCode"].asString(), k.code) << k.name;
    EXPECT_EQ(Status(c), 10000) << k.name;
  }
  // A malformed range header and a PUT signed for another address.
  auto [key, target] = Split(c.upload_url);
  auto h = SessionHeaders(s_, "PUT", UriOf(c.upload_url));
  h.emplace("FamilyId", "300001");
  h.emplace("UploadFileId", c.id);
  h.emplace("Tessel-UploadFileRange", "bytes=abc-");
  EXPECT_EQ(JsonOf(Client(key)->Put(Common(target).c_str(), h, "x", "application/octet-stream")->body)["errorCode"]
                .asString(),
            "InvalidArgument");
  // Signs the bare path instead of the issued address. The range below is a correct one, starting
  // at the held 10000, so the signature is the one thing left to refuse.
  auto wrong = SessionHeaders(s_, "PUT", "/family/upload/data.action");
  wrong.emplace("FamilyId", "300001");
  wrong.emplace("UploadFileId", c.id);
  wrong.emplace("Tessel-UploadFileRange", "bytes=10000-");
  EXPECT_EQ(
      JsonOf(Client(key)->Put(Common(target).c_str(), wrong, "x", "application/octet-stream")->body)["errorCode"]
          .asString(),
      "InvalidSignature");
  EXPECT_EQ(Status(c), 10000);
  // Asks the emulator directly as well, so that the check does not rest on the status call alone.
  EXPECT_EQ(emu_->UploadReceived(c.id), 10000);
  // Unknown ids and other people's uploads.
  Created ghost = c;
  // The copy keeps the valid addresses and changes the id, which is the one field that Status
  // sends.
  ghost.id = "NoSuchUpload";
  std::string code;
  EXPECT_EQ(Status(ghost, &code), -1);
  EXPECT_EQ(code, "UploadFileNotFound");
}

TEST_F(EmulatorUpload, ChunkedBodiesAreAcceptedWithinTheDeclaredSize) {
  const std::string content = Bytes(300000, 9);
  Created c = Create("chunked.bin", content);
  // Does the same as Put but hands httplib a content provider without a length. The body then goes
  // out with chunked transfer encoding and no Content-Length, so the server cannot judge its size
  // from the headers.
  auto chunked = [&](int64_t offset, const std::string& body) {
    auto [key, target] = Split(c.upload_url);
    auto h = SessionHeaders(s_, "PUT", UriOf(c.upload_url));
    h.emplace("FamilyId", "300001");
    h.emplace("UploadFileId", c.id);
    h.emplace("Tessel-UploadFileRange", "bytes=" + std::to_string(offset) + "-");
    return Client(key)->Put(
        Common(target).c_str(), h,
        [body](size_t off, httplib::DataSink& sink) {
          // httplib calls this again and again with the number of bytes written so far. Calling
          // done once everything is out ends the body; without it the request would not finish.
          if (off >= body.size()) {
            sink.done();
            return true;
          }
          // Writes pieces of at most 70000 bytes, so the first body of 100000 goes out as 70000
          // and then 30000. The lambda holds its own copy of body, which keeps the pointer valid
          // during the request.
          return sink.write(body.data() + off, std::min<size_t>(70000, body.size() - off));
        },
        "application/octet-stream");
  };
  auto first = chunked(0, content.substr(0, 100000));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(Status(c), 100000);
  // Past the declared size: refused, and the held bytes stay as they were.
  auto over = chunked(100000, content.substr(100000) + "extra");
  ASSERT_TRUE(over);
  // 100000 held plus 200000 plus the 5 bytes of "extra" makes 300005, against 300000 declared. The
  // excess shows only near the end of the body, when most of it has already arrived.
  EXPECT_EQ(JsonOf(over->body)["errorCode"].asString(), "InvalidArgument");
  EXPECT_EQ(Status(c), 100000);
  // The same offset is accepted right after the refusal, and the MD5 confirms that nothing of the
  // refused body got into the file.
  ASSERT_EQ(chunked(100000, content.substr(100000))->status, 200);
  EXPECT_EQ(XmlChild(Commit(c)->body, "file", "md5"), Md5Hex(content));
}

TEST_F(EmulatorUpload, StatusFaultReportsAWrongOffset) {
  const std::string content = Bytes(3000, 6);
  Created c = Create("w.bin", content);
  ASSERT_EQ(Put(c, 0, content.substr(0, 1000))->status, 200);
  FaultRule f;
  f.path = "/family/file/getFamilyFileStatus.action";
  f.offset_delta = 5000;
  emu_->AddFault(f);
  // The fault adds 5000 to the 1000 bytes really held, giving an offset beyond the whole file of
  // 3000. The next call reads 1000 again, so the rule served one request and the upload itself was
  // not touched.
  EXPECT_EQ(Status(c), 6000);
  EXPECT_EQ(Status(c), 1000);
}

TEST_F(EmulatorUpload, PersonalUploadAndCommitAddresses) {
  const std::string content = Bytes(70000, 7);
  std::string md5 = ToUpper(Md5Hex(content));
  // The personal calls take size and md5 where the family ones take fileSize and fileMd5, and they
  // go to api_host, here as a POST.
  auto created = Signed("api_host", "/createUploadFile.action",
                        "parentFolderId=-11&baseFileId=&fileName=logs.zip&size=" + std::to_string(content.size()) +
                            "&md5=" + md5 + "&lastWrite=2024-01-01+10%3a00%3a00&localPath=C%3a%5clogs.zip"
                                            "&opertype=1&flag=1",
                        s_, "POST");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200) << created->body;
  std::string id = XmlChild(created->body, "uploadFile", "uploadFileId");
  std::string upload = XmlChild(created->body, "uploadFile", "fileUploadUrl");
  std::string commit = XmlChild(created->body, "uploadFile", "fileCommitUrl");
  auto status = Signed("api_host", "/getUploadFileStatus.action", "uploadFileId=" + id, s_);
  // The held size is called "size" in this answer, not "dataSize" as for family uploads, so Status
  // cannot be used for it.
  EXPECT_EQ(XmlChild(status->body, "uploadFile", "size"), "0");
  EXPECT_EQ(XmlChild(status->body, "uploadFile", "fileUploadUrl"), upload);

  // The personal PUT signs the whole upload address.
  auto [key, target] = Split(upload);
  auto h = SessionHeaders(s_, "PUT", upload);
  // The upload id travels in a header with the Tessel- prefix here, while the family PUT uses a
  // plain UploadFileId.
  h.emplace("Tessel-UploadFileId", id);
  h.emplace("Tessel-UploadFileRange", "bytes=0-");
  auto put = Client(key)->Put(Common(target).c_str(), h, content, "application/octet-stream");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200) << put->body;

  // The commit signs the last segment of its address; the default address
  // on the transfer host works as well.
  for (bool fallback : {false, true}) {
    // The issued address has to come first, as that round commits the file and uses up the upload
    // id. UploadFileNotFound in the second round then shows that the default address was served
    // and got past the signature check.
    std::string url = fallback ? emu_->HostUrl("api_transfer_host") + "/commitUploadFile.action" : commit;
    auto [ck, ct] = Split(url);
    auto r = Client(ck)->Post(Common(ct + "?uploadFileId=" + id + "&opertype=1&isLog=1").c_str(),
                              SessionHeaders(s_, "POST", "/commitUploadFile.action"), "", "text/plain");
    ASSERT_TRUE(r);
    if (!fallback) {
      EXPECT_EQ(XmlChild(r->body, "file", "md5"), Md5Hex(content)) << r->body;
      EXPECT_NE(XmlChild(r->body, "file", "rev"), "0");
    } else {
      EXPECT_EQ(XmlErrorCode(r->body), "UploadFileNotFound");
    }
  }
  auto stored = Stored("logs.zip");
  ASSERT_TRUE(stored);
  // rfind with position 0 looks for the prefix at the very start alone, so this tests that the
  // space begins with "personal:".
  EXPECT_EQ(stored->space.rfind("personal:", 0), 0u);
}

// Sends a small file in one request, with no create and no commit. The name and the MD5 travel in
// headers, and the answer to the PUT already describes the stored file.
TEST_F(EmulatorUpload, SmallFilePut) {
  auto addr = Signed("orvane_api_host", "/family/file/getFamilyPutUploadUrl.action", "familyId=300001", s_);
  ASSERT_TRUE(addr);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(addr->body.c_str()));
  // The address is the text of the root element itself, so XmlChild, which looks for a child
  // inside a named element, does not fit.
  std::string url = doc.child("fileUploadUrl").text().as_string();
  const auto [key, target] = Split(url);
  ASSERT_EQ(key, "api_transfer_host");
  // The names are captured again as key = key because a C++17 lambda cannot capture structured
  // bindings directly.
  auto put = [&, key = key, target = target](const std::string& name, const std::string& body, const std::string& md5) {
    // The signature covers the fixed path /upload, whatever address was issued.
    auto h = SessionHeaders(s_, "PUT", "/upload");
    h.emplace("Tessel-ParentFolderId", "");
    h.emplace("Tessel-BaseFileId", "");
    h.emplace("Tessel-FileMD5", md5);
    h.emplace("Tessel-FileName", UrlEncode(name));
    return Client(key)->Put(Common(target).c_str(), h, body, "application/octet-stream");
  };
  std::string body = Bytes(4096, 8);
  auto ok = put("small file.txt", body, ToUpper(Md5Hex(body)));
  ASSERT_TRUE(ok);
  EXPECT_EQ(XmlChild(ok->body, "file", "name"), "small file.txt");
  EXPECT_EQ(XmlChild(ok->body, "file", "md5"), Md5Hex(body));
  // The name mixes a non-ASCII letter, a space and a literal percent sign. UrlEncode makes
  // %e6%96%b0+100%25.txt of it, and decoding it twice or not at all would give another name.
  auto odd = put("新 100%.txt", body, ToUpper(Md5Hex(body)));
  EXPECT_EQ(XmlChild(odd->body, "file", "name"), "新 100%.txt") << odd->body;
  // An empty file is accepted with an empty MD5 header and still gets a revision of its own.
  auto empty = put("empty.txt", "", "");
  EXPECT_EQ(XmlChild(empty->body, "file", "size"), "0");
  EXPECT_NE(XmlChild(empty->body, "file", "rev"), "0");
  auto bad = put("bad.txt", body, ToUpper(Md5Hex("other")));
  EXPECT_EQ(XmlErrorCode(bad->body), "UploadFileVerifyFailed");
  EXPECT_FALSE(Stored("bad.txt"));
}

TEST_F(EmulatorUpload, CopyAndMoveInsideTheSpace) {
  // Family items of the demo seed.
  auto folder = [&](const std::string& name) {
    // The name goes into the query as it stands, so the helper suits names that need no URL
    // encoding.
    auto r = Signed("orvane_api_host", "/family/file/createFolder.action",
                    "familyId=300001&parentId=&relativePath=&folderName=" + name, s_);
    return XmlChild(r->body, "folder", "id");
  };
  std::string dest = folder("Dest"), other = folder("Other");
  std::string notes = Stored("Notes.txt")->id;
  auto copy = Signed("api_host", "/copyFile.action",
                     "fileId=" + notes + "&destFileName=Notes+copy.txt&destParentFolderId=" + dest, s_, "POST");
  ASSERT_TRUE(copy);
  EXPECT_EQ(XmlChild(copy->body, "file", "name"), "Notes copy.txt") << copy->body;
  EXPECT_NE(XmlChild(copy->body, "file", "id"), notes);
  // Repeats the copy exactly. The name is now taken in Dest, and the service must refuse instead
  // of renaming or replacing.
  auto clash = Signed("api_host", "/copyFile.action",
                      "fileId=" + notes + "&destFileName=Notes+copy.txt&destParentFolderId=" + dest, s_, "POST");
  EXPECT_EQ(XmlErrorCode(clash->body), "FileAlreadyExists");

  auto move = Signed("api_host", "/moveFile.action",
                     "fileId=" + notes + "&destFileName=Notes.txt&destParentFolderId=" + other, s_, "POST");
  // A move keeps the file's id but counts as a new revision, so Notes.txt goes from 1 to 2.
  EXPECT_EQ(XmlChild(move->body, "file", "rev"), "2") << move->body;
  auto into_itself = Signed("api_host", "/moveFolder.action",
                            "folderId=" + dest + "&destFolderName=Dest&destParentFolderId=" + dest, s_, "POST");
  EXPECT_EQ(XmlErrorCode(into_itself->body), "MoveFileValidError");
  // From here on Other lies inside Dest, with Notes.txt still in it. The moves below depend on
  // that state.
  auto mf = Signed("api_host", "/moveFolder.action",
                   "folderId=" + other + "&destFolderName=Other&destParentFolderId=" + dest, s_, "POST");
  EXPECT_EQ(XmlChild(mf->body, "folder", "id"), other);

  std::string copied = XmlChild(copy->body, "file", "id");
  // Ids in the list are separated by semicolons. Notes.txt already lies in the target folder and
  // is still counted, which makes 2.
  auto batch = Signed("api_host", "/batchMoveFile.action",
                      "fileIdList=" + copied + ";" + notes + "&destParentFolderId=" + other, s_, "POST");
  ASSERT_TRUE(batch);
  EXPECT_EQ(XmlChild(batch->body, "fileList", "count"), "2") << batch->body;
  // A batch with an unknown id moves nothing.
  auto bad = Signed("api_host", "/batchMoveFile.action",
                    "fileIdList=" + copied + ";999999&destParentFolderId=" + dest, s_, "POST");
  EXPECT_EQ(XmlErrorCode(bad->body), "FileNotFound");
  // The copied file stood first in the failed list and had a valid id, yet it stays in Other. So
  // the ids have to be checked before the first move.
  EXPECT_EQ(Stored("Notes copy.txt")->parent_id, other);
  // Items do not leave their space.
  auto corp_root = SignedJson("/api/listCorp.action", "", s_)["data"][0]["corpFolderId"].asString();
  // corp_root is a folder of the corporate space, while notes belongs to the family one.
  auto across = Signed("api_host", "/moveFile.action",
                       "fileId=" + notes + "&destFileName=x&destParentFolderId=" + corp_root, s_, "POST");
  EXPECT_EQ(XmlErrorCode(across->body), "MoveFileValidError");
}

// ---------------------------------------------------------------------------
// Downloads

class EmulatorDownload : public EmulatorFixture {
protected:
  void SetUp() override {
    EmulatorFixture::SetUp();
    s_ = SignIn();
    corp_ = SignedJson("/api/listCorp.action", "", s_)["data"][0];
    for (const auto& f : emu_->ListFiles())
      if (f.name == "big.bin") big_ = f;
    // The ranges in the tests below are written for a file of exactly 5000000 bytes. This also
    // stops the tests if the seed holds no big.bin.
    ASSERT_EQ(big_.size, 5000000);
  }

  // The address and the Date the answer carried.
  std::pair<std::string, std::string> Address(const std::string& file_id, const std::string& coshare = {}) {
    // dt is 1 for a plain file and 2 when a coshare id is given; the calls below use the plain
    // form.
    auto r = Signed("api_host", "/api/getFileDownloadUrl.action",
                    "fileId=" + file_id + "&dt=" + (coshare.empty() ? "1" : "2") + "&corpId=" +
                        corp_["corpId"].asString() + "&flag=1&coshareId=" + coshare,
                    s_);
    if (!r) return {};
    // The Date header is handed back with the address because the download has to be signed with
    // this same date.
    return {JsonOf(r->body)["fileDownloadUrl"].asString(), r->get_header_value("Date")};
  }

  // Signs the whole address, host and query included, with the date that came with it. An empty
  // range sends no Range header and asks for the full file.
  httplib::Result Fetch(const std::string& url, const std::string& date, const std::string& range = {}) {
    auto [key, target] = Split(url);
    auto h = SessionHeaders(s_, "GET", url, date);
    if (!range.empty()) h.emplace("Range", range);
    return Client(key)->Get(Common(target).c_str(), h);
  }

  Session s_;
  Json::Value corp_;
  StoredFile big_;
};

TEST_F(EmulatorDownload, WholeAndRangedData) {
  auto [url, date] = Address(big_.id);
  ASSERT_FALSE(url.empty());
  ASSERT_FALSE(date.empty());
  auto whole = Fetch(url, date);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_EQ(whole->body.size(), 5000000u);
  EXPECT_EQ(Md5Hex(whole->body), big_.md5);

  struct Case {
    std::string range;
    int status;
    std::string content_range;
    size_t from, length;
  };
  // Both ends of a range are inclusive, so 10-19 is 10 bytes and 4999999- is the single last byte.
  // Starting at 5000000 is one past the end and gives 416 with just the size in Content-Range.
  const Case cases[] = {
      {"bytes=1000-", 206, "bytes 1000-4999999/5000000", 1000, 4999000},
      {"bytes=4999999-", 206, "bytes 4999999-4999999/5000000", 4999999, 1},
      {"bytes=10-19", 206, "bytes 10-19/5000000", 10, 10},
      {"bytes=5000000-", 416, "bytes */5000000", 0, 0},
  };
  for (const auto& c : cases) {
    auto r = Fetch(url, date, c.range);
    ASSERT_TRUE(r) << c.range;
    EXPECT_EQ(r->status, c.status) << c.range;
    EXPECT_EQ(r->get_header_value("Content-Range"), c.content_range) << c.range;
    if (c.status == 206) {
      EXPECT_EQ(r->body, whole->body.substr(c.from, c.length)) << c.range;
    }
  }
}

TEST_F(EmulatorDownload, SignatureCoversTheWholeAddressAndItsDate) {
  auto [url, date] = Address(big_.id);
  auto [key, target] = Split(url);
  struct Case {
    const char* name;
    std::string uri, date;
    int status;
  };
  // Each refused case changes one thing against the first: host and query left out, only the query
  // left out, or a date one hour back.
  const Case cases[] = {
      {"address date", url, date, 206},
      {"path only", UriOf(url), date, 400},
      {"address without its query", url.substr(0, url.find('?')), date, 400},
      {"stale date", url, HttpNow(-3600), 400},
  };
  for (const auto& c : cases) {
    auto h = SessionHeaders(s_, "GET", c.uri, c.date);
    // Asks for the last 10 bytes, which makes the accepted case a 206 and spares it the full
    // transfer.
    h.emplace("Range", "bytes=4999990-");
    auto r = Client(key)->Get(Common(target).c_str(), h);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    if (c.status == 400) {
      EXPECT_EQ(XmlErrorCode(r->body), "InvalidSignature") << c.name;
    }
  }
  // An unknown download token.
  auto r = Client(key)->Get("/dl/NoSuchToken?fileId=1", SessionHeaders(s_, "GET", url, date));
  // The signature is for another address, yet the answer is 404 and not InvalidSignature, so the
  // token has to be looked up first.
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(XmlErrorCode(r->body), "FileNotFound");
}

// Adds five rules for the same path one after the other, each expected to affect just the next
// fetch. A rule that lived longer would spoil the checks after it.
TEST_F(EmulatorDownload, RangeFaults) {
  auto [url, date] = Address(big_.id);
  FaultRule ignore;
  ignore.path = "/dl/*";
  ignore.ignore_range = true;
  emu_->AddFault(ignore);
  // The fault makes the server act as if it knew no ranges: the full body, a 200 and neither of
  // the two range headers, though a range was asked for.
  auto full = Fetch(url, date, "bytes=1000-");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 200);
  EXPECT_EQ(full->body.size(), 5000000u);
  EXPECT_TRUE(full->get_header_value("Content-Range").empty());
  EXPECT_TRUE(full->get_header_value("Accept-Ranges").empty());

  FaultRule wrong;
  wrong.path = "/dl/*";
  wrong.offset_delta = 24;
  emu_->AddFault(wrong);
  auto shifted = Fetch(url, date, "bytes=1000-");
  ASSERT_TRUE(shifted);
  // Both ends move by 24, from 1000 to 1024 and from 4999999 to 5000023. The end lies past the
  // file, so the header contradicts its own total.
  EXPECT_EQ(shifted->get_header_value("Content-Range"), "bytes 1024-5000023/5000000");

  FaultRule early;
  early.path = "/dl/*";
  early.range_short_by = 1000;
  emu_->AddFault(early);
  auto shortened = Fetch(url, date, "bytes=1000-");
  ASSERT_TRUE(shortened);
  EXPECT_EQ(shortened->status, 206);
  // The last byte moves from 4999999 to 4998999, which leaves 4998999 - 1000 + 1 = 4998000 bytes.
  // Header and body agree, so a client must compare with the size to notice.
  EXPECT_EQ(shortened->get_header_value("Content-Range"), "bytes 1000-4998999/5000000");
  EXPECT_EQ(shortened->body.size(), 4998000u);

  FaultRule drop;
  drop.path = "/dl/*";
  drop.close_after_bytes = 100000;
  emu_->AddFault(drop);
  auto cut = Fetch(url, date);
  // httplib may report the broken transfer as no result or as a shorter body, and the test accepts
  // both.
  EXPECT_FALSE(cut && cut->body.size() == 5000000u);

  FaultRule err;
  err.path = "/dl/*";
  err.status = 601;
  err.body = R"({"waitingTime":5000})";
  emu_->AddFault(err);
  auto wait = Fetch(url, date);
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->status, 601);
  EXPECT_EQ(JsonOf(wait->body)["waitingTime"].asInt(), 5000);
}

TEST_F(EmulatorDownload, UrlDownloadAnnouncesAName) {
  // Sent without session headers, unlike the signed downloads above.
  auto r = Get("api_transfer_host", "/ext/" + big_.id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"big.bin\"");
  EXPECT_EQ(r->get_header_value("Content-Length"), "5000000");
  // The name goes out encoded; this test client decodes header values.
  auto hostile = Get("api_transfer_host", "/ext/" + big_.id + "?name=..%2f..%2fx");
  // The name parameter replaces the stored name, and its %2f comes through as a slash. The header
  // keeps the path parts.
  EXPECT_EQ(hostile->get_header_value("Content-Disposition"), "attachment; filename=\"../../x\"");
  auto missing = Get("api_transfer_host", "/ext/1");
  EXPECT_EQ(missing->status, 404);
  // Errors under /ext/ are JSON, while those under /dl/ are XML.
  EXPECT_EQ(JsonOf(missing->body)["errorCode"].asString(), "FileNotFound");
}

}  // namespace
}  // namespace emu::testing
