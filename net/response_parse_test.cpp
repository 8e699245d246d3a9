/*
 * Checks the shared answer-parsing routines on small literal bodies, mostly through tables of
 * cases that pair an input with the result and the leftover state it must give. XML bodies become
 * a document first and are then walked for an error code or a file list; JSON texts are parsed
 * whole, read member by member, or split into spans. Outputs are preset to odd values before many
 * calls, so a routine that leaves one unwritten is told apart from one that writes zero. The
 * signed picture address is compared with a signature computed here directly through OpenSSL. The
 * enterprise user id lives in a process-wide object, so the test that sets it also empties it.
 */
#include "net/response_parse.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/error.h"
#include "net/session.h"

namespace {

// A parse failure is recorded but does not stop the test, so a document comes back either way. The
// document owns its nodes: callers keep it in a local for as long as they use a node from it.
pugi::xml_document Xml(const std::string& text) {
  pugi::xml_document doc;
  EXPECT_TRUE(ParseXmlText(text, doc)) << text;
  return doc;
}

// An empty argument gives an element that is present but empty, not a missing one. Values are
// inserted without escaping, so they must not contain markup characters.
std::string File(const std::string& id, const std::string& name, const std::string& size,
                 const std::string& md5, const std::string& rev) {
  return "<file><id>" + id + "</id><name>" + name + "</name><size>" + size + "</size><md5>" +
         md5 + "</md5><rev>" + rev + "</rev></file>";
}

}  // namespace

TEST(XmlErrorBodyTest, CodeAndMessage) {
  struct Case {
    std::string body;
    std::error_code expected;
    std::string message;  // starting from "old"
  };
  // A message counts only beside a code: the fourth body has a message but no code, so the result
  // is success and "old" stays. Codes match by exact case, which is why the lower-case spelling
  // gives 10000 instead of 50007. A root other than error is success even with a code inside.
  const Case cases[] = {
      {"<error><code>InvalidSessionKey</code><message>x</message></error>",
       MakeServerErrorCode(50007), "x"},
      {"<error><code>InvalidSessionKey</code></error>", MakeServerErrorCode(50007), "old"},
      {"<error><code>invalidsessionkey</code><message>y</message></error>",
       MakeServerErrorCode(10000), "y"},
      {"<error><message>only a message</message></error>", std::error_code(), "old"},
      {"<result><code>FileNotFound</code></result>", std::error_code(), "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    pugi::xml_document doc = Xml(c.body);
    // Neither a success nor an error value, so the cases expecting 0 prove that the routine writes
    // it.
    int32_t value = -5;
    std::string message = "old";
    std::error_code error = ParseXmlErrorBody(doc, value, message);
    EXPECT_EQ(error.value(), c.expected.value());
    // Success must carry the server category too. The expected success is a default error_code,
    // which has the system category, so only the values are compared above and the category is
    // checked by address here.
    EXPECT_EQ(&error.category(), &GetServerErrCategory());
    EXPECT_EQ(value, c.expected.value());
    EXPECT_EQ(message, c.message);

    // Starts with error 77, so a body without a code must reset the record to 0 and not merely
    // leave it alone.
    NDRESPAR_BASE record(1, 77, "old");
    ParseXmlResponseError(record, doc);
    EXPECT_EQ(record.errorValue, c.expected.value());
    EXPECT_EQ(record.message, c.message);
  }
}

TEST(FileListTest, FullWalk) {
  pugi::xml_document doc = Xml(
      "<fileList>"
      "<file><id>f1</id><name>a.jpg</name><path>\\A</path><starLabel>2</starLabel>"
      "<size>10</size><md5>abc</md5><createDate>c</createDate><lastOpTime>l</lastOpTime>"
      "<rev>5</rev><mediaType>1</mediaType>"
      "<icon><max600>m6</max600><largeUrl>lg</largeUrl><mediumUrl>md</mediumUrl>"
      "<smallUrl>sm</smallUrl></icon></file>"
      "<count>2</count>"
      "<folder><name>no id: skipped</name></folder>"
      "<folder><id>d1</id><name>D</name><groupSpaceId>g</groupSpaceId><rev>3</rev>"
      "<fileList>" + File("f2", "b", "0", "", "1") + "</fileList></folder>"
      "</fileList>");
  FileBaseList list;
  ASSERT_TRUE(ParseFileListNode(list, doc.child("fileList"), "root"));
  // The count element and the folder without an id add nothing and do not fail the walk, which
  // leaves f1 and d1.
  ASSERT_EQ(list.size(), 2u);
  // The list keeps ownership; the pointer is valid only while the list holds the item. The cast
  // gives null if the entry was built as the wrong type.
  auto* file = dynamic_cast<FILE_INFO*>(list.front().get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->kind, FileKind_File);
  EXPECT_EQ(file->id, "f1");
  EXPECT_EQ(file->parentFolderId, "root");
  EXPECT_EQ(file->path, "\\A");
  EXPECT_EQ(file->starLabel, 2);
  EXPECT_EQ(file->size, 10);
  EXPECT_EQ(file->rev, 5);
  EXPECT_EQ(file->mediaType, 1);
  EXPECT_EQ(file->icon.max600, "m6");
  EXPECT_EQ(file->icon.largeUrl, "lg");
  EXPECT_EQ(file->icon.mediumUrl, "md");
  EXPECT_EQ(file->icon.smallUrl, "sm");
  auto* folder = dynamic_cast<FOLDER_INFO*>(list.back().get());
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->kind, FileKind_Folder);
  EXPECT_EQ(folder->groupSpaceId, "g");
  EXPECT_EQ(folder->parentFolderId, "root");
  ASSERT_EQ(folder->childList.size(), 1u);
  // A nested file gets the id of the folder around it as its parent, not the "root" passed to the
  // outer call.
  EXPECT_EQ(folder->childList.front()->parentFolderId, "d1");
}

TEST(FileListTest, InvalidEntriesFailTheList) {
  struct Case {
    const char* name;
    std::string items;
    bool ok;
    size_t kept;
  };
  // Each file breaks one rule and is otherwise valid: the rev 0 file has an md5, so only its rev
  // can fail it. The last case keeps 1 item: file "a" was added before the folder, and the folder
  // whose child has size 5 and no md5 is not added.
  const Case cases[] = {
      {"size 0 without md5 is valid", File("f", "n", "0", "", "1"), true, 1},
      {"size 10 without md5", File("f", "n", "10", "", "1"), false, 0},
      {"rev 0", File("f", "n", "1", "m", "0"), false, 0},
      {"empty id", File("", "n", "1", "m", "1"), false, 0},
      {"empty name", File("f", "", "1", "m", "1"), false, 0},
      {"earlier items stay", File("a", "n", "0", "", "1") + File("b", "", "0", "", "1"), false, 1},
      {"nested invalid file fails the outer call",
       File("a", "n", "0", "", "1") + "<folder><id>d</id><fileList>" +
           File("x", "n", "5", "", "1") + "</fileList></folder>",
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pugi::xml_document doc = Xml("<fileList>" + c.items + "</fileList>");
    FileBaseList list;
    EXPECT_EQ(ParseFileListNode(list, doc.child("fileList"), "p"), c.ok);
    EXPECT_EQ(list.size(), c.kept);
  }
}

TEST(FileListTest, DeepNestingIsRefusedNotRecursedForever) {
  std::string text;
  // Every level has an id, because a folder without one is skipped and the walk would end there
  // instead of going deeper.
  for (int i = 0; i < 5000; ++i) text += "<folder><id>1</id><fileList>";
  for (int i = 0; i < 5000; ++i) text += "</fileList></folder>";
  pugi::xml_document doc = Xml("<fileList>" + text + "</fileList>");
  FileBaseList list;
  EXPECT_FALSE(ParseFileListNode(list, doc.child("fileList"), "p"));
}

TEST(FileListTest, ShortWalk) {
  pugi::xml_document doc = Xml(
      "<fileList><count>3</count>"
      "<file><id>f</id><name>n</name><size>1</size><md5>m</md5><rev>2</rev>"
      "<icon><smallUrl>s</smallUrl></icon></file>"
      "<folder><id>-4</id><name>negative</name></folder>"
      "<folder><id>x7</id><name>not a number</name></folder>"
      "<folder><id>12</id><name>kept</name><rev>0</rev></folder>"
      "</fileList>");
  FileBaseList list;
  ASSERT_TRUE(ParseFileNode(list, doc.child("fileList")));
  // The file and folder 12 remain. Folder ids that are negative or not numeric are passed over
  // without failing the call, and rev 0 does not rule a folder out, while it does make a file
  // invalid in the full walk.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.front()->icon.mediumUrl, "s");  // falls back to the small picture
  EXPECT_EQ(list.back()->name, "kept");

  // Size 9 without an md5 fails the short walk just as it fails the full one.
  pugi::xml_document bad = Xml("<fileList>" + File("f", "n", "9", "", "2") + "</fileList>");
  FileBaseList none;
  EXPECT_FALSE(ParseFileNode(none, bad.child("fileList")));
}

TEST(JsonReaderTest, ConversionsAndShapeErrors) {
  Json::Value root;
  // The numbers sit at the edges of the conversions: 9007199254740993 is 2^53 + 1, which a double
  // cannot hold, so a read passing through one would return a different value;
  // 18446744073709551615 is the largest unsigned 64-bit number; 1e30 fits no 64-bit integer.
  ASSERT_TRUE(ParseJsonText(
      R"({"s":"text","i":7,"neg":-3,"big":9007199254740993,"b":true,"f":1.5,"n":null,)"
      R"("arr":[1],"obj":{"a":1},"huge":1e30,"u":18446744073709551615})",
      root));
  struct Case {
    const char* name;
    std::function<void(JsonObjectReader&)> read;
    bool ok;
  };
  const Case cases[] = {
      {"text", [](JsonObjectReader& r) { EXPECT_EQ(r.Text("s"), "text"); }, true},
      {"number as text", [](JsonObjectReader& r) { EXPECT_EQ(r.Text("i"), "7"); }, true},
      {"missing text", [](JsonObjectReader& r) { EXPECT_EQ(r.Text("zz"), ""); }, true},
      {"null text", [](JsonObjectReader& r) { EXPECT_EQ(r.Text("n"), ""); }, true},
      {"object as text", [](JsonObjectReader& r) { r.Text("obj"); }, false},
      {"array as text", [](JsonObjectReader& r) { r.Text("arr"); }, false},
      {"bool as int", [](JsonObjectReader& r) { EXPECT_EQ(r.Int("b"), 1); }, true},
      {"int", [](JsonObjectReader& r) { EXPECT_EQ(r.Int("neg"), -3); }, true},
      {"64-bit", [](JsonObjectReader& r) { EXPECT_EQ(r.Int64("big"), 9007199254740993LL); }, true},
      {"64-bit into 32", [](JsonObjectReader& r) { r.Int("big"); }, false},
      {"text as int", [](JsonObjectReader& r) { r.Int("s"); }, false},
      {"huge real", [](JsonObjectReader& r) { r.Int64("huge"); }, false},
      {"real truncates", [](JsonObjectReader& r) { EXPECT_EQ(r.Int64("f"), 1); }, true},
      {"max unsigned", [](JsonObjectReader& r) { EXPECT_EQ(r.UInt64("u"), UINT64_MAX); }, true},
      {"negative unsigned", [](JsonObjectReader& r) { r.UInt64("neg"); }, false},
      {"text as bool", [](JsonObjectReader& r) { r.Bool("s"); }, false},
      {"int as bool", [](JsonObjectReader& r) { EXPECT_TRUE(r.Bool("i")); }, true},
      {"array", [](JsonObjectReader& r) { EXPECT_EQ(r.Array("arr").size(), 1u); }, true},
      {"missing array", [](JsonObjectReader& r) { EXPECT_EQ(r.Array("zz").size(), 0u); }, true},
      {"object as array", [](JsonObjectReader& r) { r.Array("obj"); }, false},
      {"text as object", [](JsonObjectReader& r) { r.Object("s"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag needs a fresh true for each case, since the reader only ever clears it. The reader
    // keeps references to both the flag and the value, so both must outlive it.
    bool ok = true;
    JsonObjectReader reader(root, ok);
    c.read(reader);
    EXPECT_EQ(ok, c.ok);
  }
  // These texts parse, because any JSON value may be the root, but reading a member of them clears
  // the flag. That differs from a member missing in a real object, which reads as empty and leaves
  // the flag set.
  for (const char* notObject : {"[1,2]", "\"text\"", "12", "null"}) {
    Json::Value value;
    ASSERT_TRUE(ParseJsonText(notObject, value));
    bool ok = true;
    JsonObjectReader reader(value, ok);
    EXPECT_EQ(reader.Text("a"), "");
    EXPECT_FALSE(ok) << notObject;
  }
}

TEST(JsonReaderTest, BodiesThatAreNotJson) {
  Json::Value root;
  // The 20000 open brackets must come back as a plain false, without exhausting the stack or
  // letting an exception out. A complete object followed by more text is refused as well, and the
  // last text lacks its closing brace.
  for (const std::string& body : {std::string("<html>busy</html>"), std::string(""),
                                 std::string("{\"a\":1} trailing"), std::string(20000, '['),
                                 std::string("{\"a\":\"\xff\xfe\"")}) {
    EXPECT_FALSE(ParseJsonText(body, root)) << body.substr(0, 20);
  }
}

// A text read through a view ends where the view does, even when nothing
// readable follows it: each one is placed to end at the last byte of a page
// whose next page cannot be read. A malformed one ending in "\r" is a clear
// parse failure, not a read past its end; the well-formed ones still parse.
TEST(JsonReaderTest, ATextEndingAtUnreadableMemoryIsReadUpToItsEnd) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  void* pages = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  // First byte of the second page, which is made unreadable next. A text of n bytes is copied to
  // guard - n, so its last byte is the last readable one.
  char* const guard = static_cast<char*>(pages) + page;
  ASSERT_EQ(::mprotect(guard, page, PROT_NONE), 0);
  const struct {
    std::string text;
    bool parses;
  } cases[] = {
      {"\r", false},
      {"{\"rev\":1,\"data\":[]\r", false},
      {"{\"rev\":1,\"data\":[]}", true},
      {"{\"rev\":1,\"data\":[]}\r", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    char* const at = guard - c.text.size();
    // Copies the characters without their terminating zero, so the reader has nothing but the
    // length of the view to stop it.
    std::memcpy(at, c.text.data(), c.text.size());
    Json::Value root;
    EXPECT_EQ(ParseJsonText(std::string_view(at, c.text.size()), root), c.parses);
    if (c.parses) {
      EXPECT_EQ(root["rev"].asInt(), 1);
    }
  }
  ::munmap(pages, 2 * page);
}

TEST(JsonSplitTest, ArrayElementsAndTheRestOrAClearNo) {
  struct Case {
    const char* text;
    bool split;
    std::vector<std::string> elements;
    const char* rest;
  } const cases[] = {
      {R"({"rev":3,"data":[{"a":"]}"},[1,2] , "x\"[" ,7,true],"n":null})", true,
       {R"({"a":"]}"})", "[1,2]", R"("x\"[")", "7", "true"}, R"({"rev":3,"n":null})"},
      {R"( { "data" : [ ] } )", true, {}, "{}"},
      {R"({"data":[1,]})", true, {"1"}, "{}"},
      {R"({"rev":3})", false, {}, ""},                       // no member of that name
      {R"({"data":[1],"data":[2]})", false, {}, ""},         // twice
      {R"({"data":{"a":1}})", false, {}, ""},                // not an array
      {R"({"d\u0061ta":[1]})", false, {}, ""},               // an escaped key
      {R"({"data":[1 /* ] */]})", false, {}, ""},            // a comment
      {R"({"data":[1,2})", false, {}, ""},                   // cut short
      {R"({"data":[1]} x)", false, {}, ""},                  // text after the object
      {R"([{"data":[1]}])", false, {}, ""},                  // not an object
      {R"({"data":["unterminated]})", false, {}, ""},
      {R"({"data":[{"a":1},{"b":2},}})", false, {}, ""},      // closed by a brace
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    std::string rest;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    ASSERT_EQ(SplitJsonArrayMember(text, "data", rest, spans), c.split);
    // After a refusal the outputs are not looked at; callers must not rely on them then.
    if (!c.split) continue;
    std::vector<std::string> elements;
    // Spans are offsets into the very text that was split, so they must be applied to that same
    // text. For {"data":[1,]} the only span is offset 9, length 1.
    for (const auto& [offset, length] : spans) elements.push_back(text.substr(offset, length));
    EXPECT_EQ(elements, c.elements);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(JsonErrorTest, ErrorCodeAndMessage) {
  struct Case {
    std::string body;
    int32_t value;
    std::string message;
    bool ok;
  };
  // An empty code means success and its message is ignored, while an unknown code gives 10000. In
  // the last two cases the shape is wrong yet the error value is still 0, so a caller must check
  // the returned flag and not the value alone.
  const Case cases[] = {
      {R"({"errorCode":"InvalidSessionKey","errorMsg":"gone"})", 50007, "gone", true},
      {R"({"errorCode":"InvalidSessionKey"})", 50007, "old", true},
      {R"({"errorCode":"","errorMsg":"ignored"})", 0, "old", true},
      {R"({"errorCode":"Whatever"})", 10000, "old", true},
      {R"({"data":[]})", 0, "old", true},
      {R"({"errorCode":{"x":1}})", 0, "old", false},
      {R"([1])", 0, "old", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(c.body, root));
    NDRESPAR_BASE record(102, 0, "old");
    EXPECT_EQ(ParseJsonResponseError(record, root), c.ok);
    EXPECT_EQ(record.errorValue, c.value);
    EXPECT_EQ(record.message, c.message);
  }
}

TEST(CorpImageUrlTest, SignedHttpsAddress) {
  auto session = std::make_shared<eRestAPI::Session>("KEY", "SECRET");
  std::string url =
      BuildCorpImageUrlWith("https://img.test:8443", "cu 1", session, "f&9", "600_600", 1700000000);
  // The signature covers the raw values, "cu 1" and "f&9", while the address carries them encoded
  // as cu+1 and f%269. Encoding before signing would give another digest. The names, too, are
  // spelled with other capitals here than in the address.
  std::string text = "CorpUserId=cu 1&Operate=GET&FileId=f&9&Size=600_600&TimeStamp=1700000000";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), "SECRET", 6, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
       digest, &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // Two hex digits and the terminating zero. The 20 bytes of a SHA-1 digest become 40 lower-case
    // digits.
    char b[3];
    std::snprintf(b, sizeof(b), "%02x", digest[i]);
    hex += b;
  }
  EXPECT_EQ(url, "https://img.test:8443/image/corpImageAction?corpUserId=cu+1&fileId=f%269"
                 "&size=600_600&sessionKey=KEY&signature=" + hex + "&timeStamp=1700000000");

  // Never on a plain-text host, never without a valid session.
  EXPECT_EQ(BuildCorpImageUrlWith("http://img.test", "u", session, "f", "1", 1), "");
  EXPECT_EQ(BuildCorpImageUrlWith("https://img.test", "u", nullptr, "f", "1", 1), "");
  // A session with an empty first argument, the one sent as sessionKey, counts as not valid even
  // though it has a secret.
  EXPECT_EQ(BuildCorpImageUrlWith("https://img.test", "u",
                                  std::make_shared<eRestAPI::Session>("", "s"), "f", "1", 1),
            "");
}

TEST(CorpInfoManagerTest, KeepsTheEnterpriseUserId) {
  CorpInfoManager::Get().SetCorpUserId("u42");
  EXPECT_EQ(CorpInfoManager::Get().GetCorpUserId(), "u42");
  // The manager is shared by the whole process, so the id is emptied again to keep it from
  // reaching other tests.
  CorpInfoManager::Get().SetCorpUserId("");
}
