// Requests, parsers and the receiving side of the enterprise file, co-share
// and download operations, with a recording scheduler and scripted answers.
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/corp_file.h"
#include "api/corp_remove_save.h"
#include "api/coshare.h"
#include "api/download.h"
#include "api/url_download.h"
#include "core/env.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/test_tempdir.h"
#include "net/error.h"
#include "net/request_test_support.h"
#include "net/response_parse.h"
#include "net/session.h"

using reqtest::RecordingScheduler;

namespace {

// Both strings are non-empty, in contrast to the Session("", "") that SessionRules uses; with that
// one, requests such as OVRemoveFile fail without sending anything.
std::shared_ptr<eRestAPI::Session> ValidSession() {
  return std::make_shared<eRestAPI::Session>("Key1", "Secret1");
}

// Runs a request against a recording scheduler and returns the URL it sent.
template <class Request>
std::string SentUrl(const std::shared_ptr<Request>& request) {
  // The scheduler only records what Execute hands it, so no network is involved and Last() gives
  // the handle whose request holds the finished URL. Session and scheduler have to be set before
  // Execute, which uses both.
  auto scheduler = std::make_shared<RecordingScheduler>();
  request->SetSession(ValidSession());
  request->SetHttpScheduleManager(scheduler);
  auto future = request->Execute();
  auto handle = scheduler->Last();
  // The marker has no question mark, so QueryOf returns it whole and a failed comparison prints it
  // instead of crashing on a null handle.
  if (!handle) {
    return "<nothing sent>";
  }
  std::string url = handle->GetRequest()->GetUrl();
  // The scripted 404 completes the request before its future and scheduler go out of scope. The
  // URL is copied first, so the answer has no influence on the result.
  reqtest::Respond(handle, {404, ""});
  return url;
}

// The part between the path and the common client query.
std::string QueryOf(const std::string& url) {
  // For "/api/x.action?fileId=f1&corpId=c1&clientType=..." this gives "fileId=f1&corpId=c1": the
  // count common - q - 1 leaves out both the question mark and the ampersand before clientType.
  // Without a question mark the whole URL comes back, and without clientType everything up to the
  // end, so a mismatch shows in the failure text.
  size_t q = url.find('?');
  size_t common = url.find("&clientType=");
  if (q == std::string::npos) return url;
  return url.substr(q + 1, common == std::string::npos ? std::string::npos : common - q - 1);
}

// A text that does not parse marks the test as failed but does not stop it, and the caller goes on
// with whatever root holds. Use it only for bodies meant to be well formed; the malformed ones go
// through ParseJsonText directly.
Json::Value Parse(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(ParseJsonText(text, root)) << text;
  return root;
}

}  // namespace

// Each URL is produced while the case table is being built, so every request has already run
// before the first comparison. The query is compared as one string, which fixes the order of the
// parameters as well as their values.
TEST(EnterpriseRequestTest, QueriesAreBuiltAndEncoded) {
  using namespace eRestAPI;
  struct Case {
    const char* name;
    std::string url;
    std::string path;
    std::string query;
  };
  // Ordinary values are encoded here ("c 1" becomes c+1, "f&1" becomes f%261), but the name filter
  // "a%20b" arrives encoded and must not be encoded twice. Id lists keep their commas while other
  // special characters are escaped, so "1,2&x=y" cannot add a parameter. Some values are left
  // blank rather than sent as numbers: page size -1 gives "pageSize=" and dump type 0 gives
  // "dumpType=". The co-share list instead drops both paging parameters for -1. An empty co-share
  // id turns dt=2 into dt=1.
  const Case cases[] = {
      {"list, empty filters",
       SentUrl(std::make_shared<OVListCompanyFiles>("c 1", "f&1", 3, "desc", true, 2, -1, "a%20b",
                                                    0, 0)),
       "/api/listCompanyFiles.action",
       "corpId=c+1&fileId=f%261&mediaType=&fileNameLike=a%20b&recursive=1&orderBy=3&order=desc&"
       "pageNum=2&pageSize="},
      {"list, folder and media filters",
       SentUrl(std::make_shared<OVListCompanyFiles>("c1", "f1", 1, "asc", false, 1, 50, "", 1, 1)),
       "/api/listCompanyFiles.action",
       "corpId=c1&fileId=f1&mediaType=1&fileNameLike=&recursive=0&isFolder=1&orderBy=1&order=asc&"
       "pageNum=1&pageSize=50"},
      {"file info", SentUrl(std::make_shared<OVGetFileInfo>("f1", "c1")),
       "/api/getCompanyFileInfo.action", "fileId=f1&corpId=c1"},
      {"folder info", SentUrl(std::make_shared<OVGetFolderInfo>("d1", "c1")),
       "/api/getCompanyFileInfo.action", "fileId=d1&corpId=c1"},
      {"remove, three ids", SentUrl(std::make_shared<OVRemoveFile>("c1", "1,2,3")),
       "/api/removeCompanyFile.action", "fileIdList=1,2,3&corpId=c1"},
      {"remove, hostile id", SentUrl(std::make_shared<OVRemoveFile>("c1", "1,2&x=y")),
       "/api/removeCompanyFile.action", "fileIdList=1,2%26x%3dy&corpId=c1"},
      {"save", SentUrl(std::make_shared<OVSaveCompanyFile>("c1", "1,2", 1, "")),
       "/api/saveCompanyFile.action", "fileIdList=1,2&corpId=c1&savePath=&dumpType=1"},
      {"save, dump type 0 and a path", SentUrl(std::make_shared<OVSaveCompanyFile>("c1", "7", 0, "a b")),
       "/api/saveCompanyFile.action", "fileIdList=7&corpId=c1&savePath=a+b&dumpType="},
      {"co-share list, no paging",
       SentUrl(std::make_shared<OVListJoinCorpCoshare>("c1", 1, -1, true, false, false, false)),
       "/api/listJoinCorpCoshare.action",
       "corpId=c1&getUserName=1&getIconUrl=0&getTotalNum=0&getTotalSize=0"},
      {"co-share list, page 2",
       SentUrl(std::make_shared<OVListJoinCorpCoshare>("c1", 2, 20, false, true, true, true)),
       "/api/listJoinCorpCoshare.action",
       "corpId=c1&pageNum=2&pageSize=20&getUserName=0&getIconUrl=1&getTotalNum=1&getTotalSize=1"},
      {"co-share folder", SentUrl(std::make_shared<OVCreateCoShareFolder>("c1", "s1", "p1",
                                                                          "\xe6\x96\xb0 folder")),
       "/api/createCoshareFile.action",
       "corpId=c1&coshareId=s1&parentId=p1&fileName=%e6%96%b0+folder"},
      {"co-share file info", SentUrl(std::make_shared<OVGetCoShareFileInfo>("c1", "s1", "f1")),
       "/api/getCoshareFileInfo.action", "corpId=c1&coshareId=s1&fileId=f1"},
      {"co-share folder info", SentUrl(std::make_shared<OVGetCoShareFolderInfo>("c1", "s1", "d1")),
       "/api/getCoshareFileInfo.action", "corpId=c1&coshareId=s1&fileId=d1"},
      {"co-share recycle", SentUrl(std::make_shared<OVRemoveShareFile>("c1", "s1", "4,5")),
       "/api/putShareFile2Recycle.action", "fileIdList=4,5&corpId=c1&coshareId=s1"},
      {"download address, corporate", SentUrl(std::make_shared<OVGetDownloadAddr>("c1", "", "f1", 1)),
       "/api/getFileDownloadUrl.action", "fileId=f1&dt=1&corpId=c1&flag=1&coshareId="},
      {"download address, co-share", SentUrl(std::make_shared<OVGetDownloadAddr>("c1", "s1", "f1", 1)),
       "/api/getFileDownloadUrl.action", "fileId=f1&dt=2&corpId=c1&flag=1&coshareId=s1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The question mark is part of the search, so a longer action name that merely starts with the
    // expected path does not match.
    EXPECT_NE(c.url.find(c.path + "?"), std::string::npos) << c.url;
    EXPECT_EQ(QueryOf(c.url), c.query) << c.url;
    // Only the presence of rand is checked, since QueryOf has cut off the common part and no case
    // states a value for it.
    EXPECT_NE(c.url.find("rand="), std::string::npos) << c.url;
  }
}

TEST(EnterpriseRequestTest, SessionRules) {
  using namespace eRestAPI;
  // Listings go out even without a valid session; the others never do.
  auto invalid = std::make_shared<Session>("", "");
  struct Case {
    const char* name;
    // The scheduler is an argument so that the loop can give each case a fresh one; a handle
    // recorded by an earlier case could otherwise pass for this one's.
    std::function<std::shared_ptr<RequestFutureBase>(const HttpScheduleManagerPtr&)> run;
    bool sent;
  };
  // Wraps requests of unrelated classes into one callable type by returning their futures as the
  // common base. The inner lambda captures the request and the session by value, so both stay
  // alive inside the table after runWith has returned; nothing is executed until the loop calls
  // run.
  auto runWith = [&](auto request) {
    return [request, invalid](const HttpScheduleManagerPtr& s) -> std::shared_ptr<RequestFutureBase> {
      request->SetSession(invalid);
      request->SetHttpScheduleManager(s);
      return request->Execute();
    };
  };
  const Case cases[] = {
      {"list", runWith(std::make_shared<OVListCompanyFiles>("c", "f", 1, "asc", false, 1, 10, "", 0, 0)), true},
      {"co-share list", runWith(std::make_shared<OVListJoinCorpCoshare>("c", 1, -1, true, false, false, false)), true},
      {"file info", runWith(std::make_shared<OVGetFileInfo>("f", "c")), false},
      {"remove", runWith(std::make_shared<OVRemoveFile>("c", "1")), false},
      {"co-share folder", runWith(std::make_shared<OVCreateCoShareFolder>("c", "s", "p", "n")), false},
      {"download address", runWith(std::make_shared<OVGetDownloadAddr>("c", "", "f", 1)), false},
      {"file data", runWith(std::make_shared<OVDownloadFileData>(-1, "https://x/dl", "c", 10, "", 0, true, 0x20000)), false},
      {"url data", runWith(std::make_shared<OVDownloadURLData>("https://x/y", L"/tmp")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto scheduler = std::make_shared<RecordingScheduler>();
    auto future = c.run(scheduler);
    // A null handle means that nothing reached the scheduler, which is how the test tells a
    // refused request from a sent one.
    EXPECT_EQ(scheduler->Last() != nullptr, c.sent);
    if (!c.sent) {
      // A refused request has to finish its future with an error at once, because no answer will
      // ever arrive to finish it.
      EXPECT_TRUE(future->IsDone());
      EXPECT_TRUE(future->GetError());
    } else {
      // A sent request is still waiting at this point; the 404 finishes it, and only completion is
      // checked, not the error.
      reqtest::Respond(scheduler->Last(), {404, ""});
      EXPECT_TRUE(future->IsDone());
    }
  }
}

TEST(EnterpriseParseTest, CompanyFileListing) {
  // The "never" addresses are bait: a file entry must not take its preview addresses from this
  // member, while the folder entry below must.
  const std::string picture =
      R"({"isFolder":0,"fileId":"p1","fileName":"a.png","mediaType":1,"fileSize":10,"md5":"m",)"
      R"("icon":{"smallUrl":"never","largeUrl":"never"}})";
  const std::string folder =
      R"({"isFolder":1,"fileId":"d1","fileName":"Docs","fileSize":99,"editable":false,)"
      R"("icon":{"smallUrl":"s","largeUrl":"l"}})";
  // The fields items and pathText matter only where expected is empty, because the loop skips the
  // rest after an error.
  struct Case {
    const char* name;
    std::string body;
    std::error_code expected;
    size_t items;
    std::string pathText;
  };
  // Every path element gets a backslash in front, so A and B give "\A\B" and an empty path gives
  // an empty text. A rev of 0 is treated like a missing one and refuses the answer even when its
  // entries are good. One entry without a name, or one that is not an object, refuses the whole
  // listing instead of being left out. A server errorCode is passed on as its own error rather
  // than as 10009.
  const Case cases[] = {
      {"two-element path", R"({"rev":5,"corpId":"c","path":[{"fileId":"1","fileName":"A"},{"fileId":"2","fileName":"B"}],"data":[)" + folder + "," + picture + "]}", {}, 2, "\\A\\B"},
      {"empty path", R"({"rev":5,"path":[],"data":[)" + folder + "]}", {}, 1, ""},
      {"rev 0 with items", R"({"rev":0,"data":[)" + folder + "]}", MakeServerErrorCode(10009), 0, ""},
      {"rev missing", R"({"data":[]})", MakeServerErrorCode(10009), 0, ""},
      {"item without name", R"({"rev":1,"data":[)" + folder + R"(,{"fileId":"x"}]})", MakeServerErrorCode(10009), 0, ""},
      {"server error", R"({"errorCode":"FileNotFound","errorMsg":"gone"})", MakeServerErrorCode(ServerErrorNameToValue("FileNotFound")), 0, ""},
      {"data of the wrong type", R"({"rev":1,"data":[5]})", MakeServerErrorCode(10009), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OV_NDRESPAR_LISTCOMPANYFILES record;
    EXPECT_EQ(ParseListCompanyFilesResponse(record, Parse(c.body)), c.expected);
    if (c.expected) continue;
    // These two are assertions because the loop below dereferences files and would otherwise crash
    // or pass without checking enough entries.
    ASSERT_NE(record.files, nullptr);
    ASSERT_EQ(record.files->size(), c.items);
    for (const auto& item : *record.files) {
      // The path belongs to the listing, yet each entry carries its own copy of the text.
      EXPECT_EQ(item->path, c.pathText);
      // The kind decides which derived type the entry really has, and both static_casts rely on
      // it: FOLDER_INFO for folders and FILE_INFO for the rest. An entry built with the wrong kind
      // would make the cast undefined.
      if (item->kind == FileKind_Folder) {
        EXPECT_TRUE(item->isFolder);
        EXPECT_EQ(item->icon.smallUrl, "s");
        EXPECT_EQ(item->icon.largeUrl, "l");
        EXPECT_FALSE(item->editable);
        EXPECT_EQ(static_cast<FOLDER_INFO&>(*item).size, 99);
      } else {
        // Preview addresses come from the id, never from "icon" (none
        // without a signed-in session).
        EXPECT_NE(item->icon.smallUrl, "never");
        EXPECT_NE(item->icon.largeUrl, "never");
        EXPECT_EQ(static_cast<FILE_INFO&>(*item).md5, "m");
      }
    }
  }
}


// The listing read an entry at a time calls an answer malformed exactly when
// the whole tree does, whatever its header says.
TEST(EnterpriseParseTest, StreamedListingRefusesWhatTheTreeRefuses) {
  // A well-formed entry placed before the broken one, so that a reader working entry by entry has
  // already accepted something when it meets the fault.
  const std::string good = R"({"isFolder":0,"fileId":"7","fileName":"a"})";
  struct Case {
    const char* name;
    std::string body;
    bool parses;
    std::error_code expected;  // when it parses
  };
  // In the refused bodies the syntax error must win over whatever the header says: a missing rev,
  // a rev of 0 or even a server errorCode does not excuse reading the rest of the text. The two
  // header errors count only once all entries are well formed. White space after the closing brace
  // is allowed.
  const Case cases[] = {
      {"rev missing, entry without a value", R"({"rmv":3,"data":[)" + good + R"(,{"fileId":}]})", false, {}},
      {"rev 0, member without a colon", R"({"rev":0,"data":[{"totalNum"63}]})", false, {}},
      {"server error, broken last entry", R"({"errorCode":"FileNotFound","data":[)" + good + R"(,{]}]})", false, {}},
      {"good header, broken entry", R"({"rev":1,"data":[)" + good + R"(,{"fileId":}]})", false, {}},
      {"entries closed by a brace", R"({"rev":3,"data":[)" + good + "," + good + ",}}", false, {}},
      {"rev missing, entries well formed", R"({"data":[)" + good + "]}", true, MakeServerErrorCode(10009)},
      {"server error, entries well formed", R"({"errorCode":"FileNotFound","data":[)" + good + "]}", true,
       MakeServerErrorCode(ServerErrorNameToValue("FileNotFound"))},
      {"space at the end", "{\"rev\":1,\"data\":[]} \n", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value root;
    // The tree reader is held to the table first, so a wrong case is noticed here and not blamed
    // on the streaming reader.
    ASSERT_EQ(ParseJsonText(c.body, root), c.parses);
    OV_NDRESPAR_LISTCOMPANYFILES record;
    // The flag starts as the opposite of the expected value, so a function that forgets to set it
    // fails the check below.
    bool parsed = !c.parses;
    const std::error_code error = ParseListCompanyFilesText(record, c.body, parsed);
    EXPECT_EQ(parsed, c.parses);
    // For a body that does not parse, only the flag is compared; the error returned along with it
    // is left open.
    if (c.parses) {
      EXPECT_EQ(error, c.expected);
    }
  }
}

namespace {

// Reads the listing answer as one tree, the way the other JSON answers are
// read: what the listing's own delegate, reading an entry at a time, must
// agree with.
class TreeListingDelegate : public eRestAPI::RequestDelegateBase {
 public:
  using RequestDelegateBase::RequestDelegateBase;
  // Uses the same ParseListCompanyFilesResponse that the tests call directly, so the two delegates
  // are compared on how they read the text, not on different rules for the fields.
  std::error_code ParseResponse() override {
    return ParseJsonResult(std::make_shared<OV_NDRESPAR_LISTCOMPANYFILES>(), ParseListCompanyFilesResponse,
                           "TreeListingDelegate", LOG_LEVEL_DEBUG);
  }
};

// The parts with a zero byte between each two.
std::string JoinedByZeroBytes(std::initializer_list<std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    // The first part is recognised by its address, not its content, so empty parts still count:
    // {"a", "", "", "x"} gives a, three zero bytes and x, and {"a", ""} gives a with one zero byte
    // at the end. The zero is appended as a char; appended as a C string it would add nothing.
    if (&part != parts.begin()) joined += '\0';
    joined += part;
  }
  return joined;
}

}  // namespace

// An answer's JSON text ends at its first zero byte: what follows is no part
// of it, and what comes before must be a whole answer. Both listing readers
// agree on every body, on the text JsonAnswerText gives and through their
// delegates, which cut the body themselves.
TEST(EnterpriseParseTest, AListingEndsAtItsFirstZeroByte) {
  const std::string entry = R"({"isFolder":0,"fileId":"7","fileName":"a"})";
  const std::string listing = R"({"rev":1,"data":[)" + entry + "]}";
  struct Case {
    const char* name;
    std::string body;
    bool parses;
    std::error_code expected;  // when it parses
    size_t files;              // when it parses without error
  };
  const Case cases[] = {
      {"after a whole answer", JoinedByZeroBytes({listing, ""}), true, {}, 1},
      {"after a whole answer, more entries following", JoinedByZeroBytes({listing, R"(,"data":[)" + entry + "]}"}),
       true, {}, 1},
      {"after an answer without rev", JoinedByZeroBytes({R"({"data":[]})", ""}), true, MakeServerErrorCode(10009), 0},
      {"many after a whole answer", JoinedByZeroBytes({R"({"rev":1,"data":[]})", "", "", "x"}), true, {}, 0},
      {"in the data array after a bare number", JoinedByZeroBytes({R"({"data":[0)", "]}"}), false, {}, 0},
      {"in the data array between entries", JoinedByZeroBytes({R"({"rev":1,"data":[)" + entry + ",", entry + "]}"}),
       false, {}, 0},
      {"many in the data array", JoinedByZeroBytes({R"({"rev":1,"data":[)", "", entry + "]}"}), false, {}, 0},
      {"in a name", JoinedByZeroBytes({R"({"rev":1,"data":[{"isFolder":0,"fileId":"7","fileName":"a)", R"(b"}]})"}),
       false, {}, 0},
      {"between members", JoinedByZeroBytes({R"({"rev":1,)", R"("data":[]})"}), false, {}, 0},
      {"first byte", JoinedByZeroBytes({"", listing}), false, {}, 0},
      // The same answers without one.
      {"none", listing, true, {}, 1},
      {"none, bare number entry", R"({"data":[0]})", true, MakeServerErrorCode(10009), 0},
      {"none, no entries", R"({"data":[]})", true, MakeServerErrorCode(10009), 0},
      {"an escaped zero in a name", R"({"rev":1,"data":[{"isFolder":0,"fileId":"7","fileName":"a\u0000b"}]})", true,
       {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view text = JsonAnswerText(c.body);
    Json::Value root;
    ASSERT_EQ(ParseJsonText(text, root), c.parses);
    // Each reader fills its own record, so neither can profit from fields the other has set.
    OV_NDRESPAR_LISTCOMPANYFILES tree, streamed;
    bool parsed = !c.parses;
    const std::error_code streamedError = ParseListCompanyFilesText(streamed, text, parsed);
    EXPECT_EQ(parsed, c.parses);
    if (c.parses) {
      EXPECT_EQ(ParseListCompanyFilesResponse(tree, root), c.expected);
      EXPECT_EQ(streamedError, c.expected);
    }
    // Through a delegate, malformed text surfaces as the same 10009 as a well-formed answer
    // without rev, so from here on the two kinds can no longer be told apart.
    const std::error_code outcome = c.parses ? c.expected : MakeServerErrorCode(10009);
    // Holds functions that make delegates rather than the delegates themselves, because playing an
    // answer finishes the future and each body therefore needs a new pair.
    const std::function<std::shared_ptr<HttpRequestDelegate>(std::shared_ptr<eRestAPI::ListCompanyFilesFuture>)>
        delegates[] = {
            [](auto future) { return std::make_shared<eRestAPI::OVListCompanyFilesDelegate>(future); },
            [](auto future) { return std::make_shared<TreeListingDelegate>(future); },
        };
    for (const auto& make : delegates) {
      auto future = std::make_shared<eRestAPI::ListCompanyFilesFuture>();
      // The body goes in uncut, zero bytes included; the direct calls above were given the text
      // already shortened by JsonAnswerText.
      reqtest::Play(make(future), nullptr, {200, c.body});
      ASSERT_TRUE(future->IsDone());
      EXPECT_EQ(future->GetError(), outcome);
      // The result is looked at only after success. The null checks are assertions because the
      // next line goes through both pointers.
      if (!outcome) {
        ASSERT_NE(future->GetResult(), nullptr);
        ASSERT_NE(future->GetResult()->files, nullptr);
        EXPECT_EQ(future->GetResult()->files->size(), c.files);
      }
    }
  }
}
TEST(EnterpriseParseTest, InformationAnswers) {
  // Shared by the blocks below; file information keeps it as a path list, while folder information
  // also turns it into child folders.
  const std::string path = R"("path":[{"fileId":"1","fileName":"A"},{"fileId":"2","fileName":"B"}])";
  {
    SCOPED_TRACE("file information of a folder item");
    // The corporate and the co-share parser share a signature and must treat a folder item alike,
    // so both run through the same checks.
    for (auto parse : {ParseCorpFileInfoResponse, ParseCoshareFileInfoResponse}) {
      NDRESPAR_GETFILEINFO record;
      ASSERT_FALSE(parse(record, Parse(R"({"fileId":"f","fileName":"n","isFolder":true,"fileType":"t","downloadUrl":"u","mediaType":1,"fileSize":12,)" + path + "}")));
      // The answer does contain a file type and a download address, but for an item marked as a
      // folder they are dropped. Media type and size are still taken over, as the checks below
      // show.
      EXPECT_TRUE(record.info.fileType.empty());
      EXPECT_TRUE(record.info.downloadUrl.empty());
      EXPECT_TRUE(record.info.icon.max600.empty());
      EXPECT_EQ(record.mediaType, 1);
      EXPECT_EQ(record.info.size, 12);
      ASSERT_EQ(record.info.pathList.size(), 2u);
      EXPECT_EQ(record.info.pathList.back()->fileName, "B");
    }
  }
  {
    SCOPED_TRACE("file information without an id still succeeds");
    NDRESPAR_GETFILEINFO record;
    // Neither fileId nor fileName is required here, unlike in a listing entry. A caller cannot
    // conclude from success that the id is filled.
    EXPECT_FALSE(ParseCorpFileInfoResponse(record, Parse(R"({"fileType":"txt"})")));
    EXPECT_EQ(record.info.fileType, "txt");
  }
  {
    SCOPED_TRACE("folder information: breadcrumb as child folders");
    NDRESPAR_GETFOLDERINFO corp, coshare;
    const std::string body = R"({"fileId":"d","fileName":"D","rev":7,"parentId":"p",)" + path + "}";
    ASSERT_FALSE(ParseCorpFolderInfoResponse(corp, Parse(body)));
    ASSERT_FALSE(ParseCoshareFolderInfoResponse(coshare, Parse(body)));
    // Each path element becomes a child folder in the same order, with fileId as id and fileName
    // as name, so the first child is A with id 1.
    for (const NDRESPAR_GETFOLDERINFO* r : {&corp, &coshare}) {
      ASSERT_EQ(r->info.childList.size(), 2u);
      EXPECT_EQ(r->info.childList.front()->name, "A");
      EXPECT_EQ(r->info.childList.front()->id, "1");
      EXPECT_EQ(r->info.rev, 7);
      EXPECT_EQ(r->info.parentFolderId, "p");
    }
    // Here the two parsers differ: the corporate one leaves pathList empty, and the co-share one
    // fills it in addition to childList.
    EXPECT_TRUE(corp.info.pathList.empty());
    ASSERT_EQ(coshare.info.pathList.size(), 2u);
    EXPECT_EQ(coshare.info.pathList.back()->fileId, "2");
  }
}

TEST(EnterpriseParseTest, SmallAnswers) {
  {
    NDRESPAR_DELETEFILE removed;
    // Success 0 is a valid answer and not a parse error, so the caller has to look at the field as
    // well as at the returned code.
    EXPECT_FALSE(ParseDeleteFileResponse(removed, Parse(R"({"success":0})")));
    EXPECT_EQ(removed.success, 0);
    OV_NDRESPAR_SAVECOMPANYFILE saved;
    // A missing success member reads as false. The same record is then used again, which shows
    // that a second parse replaces the earlier value.
    EXPECT_FALSE(ParseSaveCompanyFileResponse(saved, Parse("{}")));
    EXPECT_FALSE(saved.success);
    EXPECT_FALSE(ParseSaveCompanyFileResponse(saved, Parse(R"({"success":1})")));
    EXPECT_TRUE(saved.success);
  }
  {
    OV_NDRESPAR_CREATECOSHAREFOLDER created;
    EXPECT_FALSE(ParseCreateCoshareFolderResponse(created, Parse(R"({"fileId":"9"})")));
    // The returned code reports no error although the answer holds only a file id; the complaint
    // sits in errorValue inside the record. Checking the return value alone would miss it.
    EXPECT_EQ(created.errorValue, ND_ERR_BAD_RESPONSE);
  }
  {
    OV_NDRESPAR_LISTJOINCORSHAREFILE list;
    // The used size of 5000000000 does not fit in 32 bits, so the field has to stay 64 bits wide
    // on the whole way from the JSON. An empty entry is kept with empty fields, whereas the
    // company file listing refuses the whole answer for an incomplete one.
    EXPECT_FALSE(ParseListJoinCoshareResponse(
        list, Parse(R"({"pageNum":1,"recordCount":2,"data":[{"coshareId":"7","coshareName":"T","operRole":2,"shareUsedSize":5000000000},{}]})")));
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.items.front()->shareUsedSize, 5000000000LL);
    EXPECT_EQ(list.items.back()->coshareId, "");
    EXPECT_EQ(list.recordCount, 2);
  }
  {
    NDRESPAR_GETFILEDOWNLOADURL addr;
    // An errorCode that is present but empty does not count as a failure, and the missing address
    // comes out as an empty string.
    EXPECT_FALSE(ParseOVGetDownloadAddrResponse(addr, Parse(R"({"errorCode":""})")));
    EXPECT_EQ(addr.fileDownloadUrl, "");
    int32_t code = 0;
    // The answer has no errorMsg, so the text the caller passed in must survive rather than be
    // cleared.
    std::string message = "kept";
    EXPECT_EQ(ParseJsonErrorBody(code, message, Parse(R"({"errorCode":"FileNotFound"})")),
              MakeServerErrorCode(ServerErrorNameToValue("FileNotFound")));
    EXPECT_EQ(message, "kept");
  }
  // The download address as its delegate reads it: up to the first zero byte.
  const std::string address = R"({"fileDownloadUrl":"https://dl.test/f")";
  const struct {
    const char* name;
    std::string body;
    std::error_code expected;
  } answers[] = {
      {"whole", address + "}", {}},
      {"a zero byte after it", address + "}" + '\0' + "}x", {}},
      {"a zero byte inside it", address + '\0' + "}", MakeServerErrorCode(10009)},
  };
  for (const auto& c : answers) {
    SCOPED_TRACE(c.name);
    auto future = std::make_shared<eRestAPI::GetDownloadAddrFuture>();
    reqtest::Play(std::make_shared<eRestAPI::OVGetDownloadAddrDelegate>(future), nullptr, {200, c.body});
    ASSERT_TRUE(future->IsDone());
    EXPECT_EQ(future->GetError(), c.expected);
    // A result exists exactly when there is no error, so code using the future must check the
    // error before touching the result.
    ASSERT_EQ(future->GetResult() != nullptr, !c.expected);
    if (!c.expected) {
      EXPECT_EQ(future->GetResult()->fileDownloadUrl, "https://dl.test/f");
    }
  }
}

TEST(UrlDownloadNameTest, AnnouncedNamesAreDecodedAndMadeSafe) {
  struct Case {
    std::string disposition;
    std::string name;
  };
  // Escapes are decoded before the name is reduced to its last component; otherwise
  // "..%2F..%2Fevil.sh" would keep its separators hidden. Backslashes separate too, so
  // "a%5Cb%5C.." ends in "..", which like "." and an empty name falls back to test.data. Line
  // feeds and zero bytes are removed from the middle of a name. An incomplete escape such as "%"
  // or "%4" stays as written, and a plus becomes a space. A quoted name runs to the next quote or,
  // without one, to the end; an unquoted one stops at the semicolon.
  const Case cases[] = {
      {"attachment; filename=\"report%201.txt\"", "report 1.txt"},
      {"attachment; filename=plain.bin", "plain.bin"},
      {"", "test.data"},
      {"inline", "test.data"},
      {"attachment; filename=\"../../etc/passwd\"", "passwd"},
      {"attachment; filename=\"..%2F..%2Fevil.sh\"", "evil.sh"},
      {"attachment; filename=\"a%5Cb%5C..\"", "test.data"},
      {"attachment; filename=\"..\"", "test.data"},
      {"attachment; filename=\".\"", "test.data"},
      {"attachment; filename=\"x%0Ay%00z.txt\"", "xyz.txt"},
      {"attachment; filename=\"%\"", "%"},
      {"attachment; filename=abc%4", "abc%4"},
      {"attachment; filename=abc%", "abc%"},
      {"attachment; filename=\"\"", "test.data"},
      {"attachment; filename=a+b", "a b"},
      {"attachment; filename=\"a.txt\"; size=3", "a.txt"},
      {"attachment; filename=b.txt; size=3", "b.txt"},
      {"attachment; filename=\"unterminated.txt", "unterminated.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition);
    EXPECT_EQ(SafeDownloadFileName(FileNameFromContentDisposition(c.disposition)), c.name);
  }
  // Letters beyond f are not rejected but counted on from a = 10, so z is 35. That makes 16 * 35 +
  // 35 = 595, and the low byte 83 is the letter S.
  EXPECT_EQ(UrlDecode("%zz"), std::string(1, static_cast<char>((16 * 35 + 35) & 0xff)));
  // Long names are cut to 200 characters.
  EXPECT_EQ(SafeDownloadFileName(std::string(300, 'a')).size(), 200u);
}

namespace {

// Plays the events of one data answer to a delegate in given chunks.
struct Script {
  // The cases fill this by position, as in {206, headers, chunks}; a script that leaves out the
  // last value ends normally.
  int status = 200;
  std::map<std::string, std::string> headers;
  std::vector<std::string> chunks;
  bool fail = false;  // transport failure after the chunks
};

std::error_code PlayData(const std::shared_ptr<HttpRequestDelegate>& delegate,
                         const std::shared_ptr<eRestAPI::RequestFutureBase>& future,
                         const Script& script) {
  auto handle = CurlHandle::Create(std::make_shared<HttpRequest>(HttpRequest::GET));
  auto response = std::make_shared<HttpResponse>();
  response->SetStatusCode(script.status);
  response->SetUrl("https://test/dl");
  // The headers have to be in place before ReceiveResponse, since the delegate checks
  // Content-Range against its resume position.
  for (const auto& [k, v] : script.headers) response->GetHeaders().SetHeader(k, v);
  delegate->ReceiveResponse(handle, response);
  auto entity = std::make_shared<TempEntity>();
  for (const auto& chunk : script.chunks) {
    entity->SetChunk(chunk.data(), chunk.size());
    // A delegate refuses data by returning a count other than the chunk size. The transfer then
    // ends with DidFail and no further chunk or finishing event follows, so the delegate sees
    // exactly one ending.
    if (delegate->DidReceiveEntityContent(handle, entity) != static_cast<int64_t>(chunk.size())) {
      delegate->DidFail(handle, {MakeHttpErrorCode(23), script.status});
      return future->GetError();
    }
  }
  // The status is reported as it was even when the transport fails, so a 200 here does not mean
  // that the body is complete.
  if (script.fail) {
    delegate->DidFail(handle, {MakeHttpErrorCode(18), script.status});
  } else {
    delegate->DidFinishLoading(handle, {std::error_code(), script.status});
  }
  return future->GetError();
}

std::string ReadAll(const std::filesystem::path& p) {
  // Binary mode keeps every byte as stored. A file that cannot be opened reads as empty, so an
  // expected empty content would not prove that the file exists.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets the block size to 8 bytes through a configuration file, so that bodies of 20 bytes already
// cross several block borders. The configuration and the partial file share one temporary
// directory.
class FileDataDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the override below makes the directory visible to the configuration code.
    std::ofstream(dir_.path() / "transfercfg.xml")
        << "<transfercfg><item id=\"buffer_size\" value=\"8\"/></transfercfg>";
    SetConfigDirectoryOverride(dir_.wpath());
  }
  // The override reaches beyond this fixture, while the directory belongs to dir_; leaving it set
  // would point later tests at a place that is gone.
  void TearDown() override { SetConfigDirectoryOverride(L""); }

  // A partial file holding `existing`, opened at its end.
  int OpenPartial(const std::string& existing) {
    // The path is kept in a member so that the test can read the file back after closing the
    // descriptor.
    path_ = dir_.Write("part.bin", existing);
    // Opened without O_TRUNC, because the bytes already there are what a resume builds on. The
    // caller owns the descriptor, must check it for -1 and has to close it; the tests close it
    // themselves after the delegate is done.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    ::lseek(fd, 0, SEEK_END);
    return fd;
  }

  TestTempDir dir_;
  std::filesystem::path path_;
};

}  // namespace

TEST_F(FileDataDelegateTest, ResumeRulesAndBuffering) {
  struct Case {
    const char* name;
    std::string existing;
    // The size of the whole file, not of the part still missing: the case resumed at 5 gives 20
    // and receives 15.
    uint64_t total;
    Script script;
    bool ok;
    std::string fileAfter;
  };
  const std::string body = "0123456789abcdefghij";  // 20 bytes
  // With blocks of 8, the chunks of 3, 4, 5 and 8 bytes fill up to 12, write one block and keep 4,
  // then reach 12 again and keep 4, which only the finishing event writes. When the transport
  // fails after 12 bytes, the first 8 stay and the last 4 are lost. A 206 is accepted only if
  // Content-Range starts at the resume position; a 200 starts over and replaces the old bytes. In
  // the refused resumes the partial file keeps its "01234", so a later attempt can continue from
  // it.
  const Case cases[] = {
      {"fresh, small chunks", "", 20, {200, {}, {"012", "3456", "789ab", "cdefghij"}}, true, body},
      {"chunk larger than the buffer", "", 20, {200, {}, {"01", "23456789abcdefghij"}}, true, body},
      {"chunk exactly filling the buffer", "", 20, {200, {}, {"0123", "4567", "89abcdef", "ghij"}}, true, body},
      {"resumed at 5", "01234", 20, {206, {{"Content-Range", "bytes 5-19/20"}}, {"56789", "abcdefghij"}}, true, body},
      {"resume answered with the whole file", "XXXXX", 20, {200, {}, {"0123456789", "abcdefghij"}}, true, body},
      {"resume with a wrong start", "01234", 20, {206, {{"Content-Range", "bytes 0-19/20"}}, {"0123456789"}}, false, "01234"},
      {"resume without Content-Range", "01234", 20, {206, {}, {"56789"}}, false, "01234"},
      {"refused status", "01234", 20, {404, {}, {"<error><code>FileNotFound</code></error>"}}, false, "01234"},
      {"cut short keeps whole blocks only", "", 20, {200, {}, {"0123", "4567", "89ab"}, true}, false, "01234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = OpenPartial(c.existing);
    ASSERT_GE(fd, 0);
    auto future = std::make_shared<eRestAPI::FileDataFuture>();
    // The weak pointer to the request is empty, so the delegate has to manage without one. The
    // last argument is the resume position and must match the bytes already in the file.
    auto delegate = std::make_shared<eRestAPI::OVDownloadFileDataDelegate>(
        future, c.total, fd, std::weak_ptr<eRestAPI::OVDownloadFileData>(), c.existing.size());
    // Shows that the configuration written in SetUp was really used; with any other size the chunk
    // cases would no longer hit the block borders they are named after.
    EXPECT_EQ(delegate->GetBufferSize(), 8);
    std::error_code error = PlayData(delegate, future, c.script);
    EXPECT_EQ(!error, c.ok) << error.message();
    ::close(fd);
    EXPECT_EQ(ReadAll(path_), c.fileAfter);
    if (c.ok) {
      // The position counts from the start of the file, so after a resume at 5 the 15 new bytes
      // give 20, the same as a full download.
      EXPECT_EQ(delegate->GetReceivedPosition(), c.total);
    }
  }
}

// A body is held back while it may still be an error answer: what is not
// known to be data never reaches the file, and a resume answered with the
// whole file empties the partial file only once the body is known to be it.
TEST_F(FileDataDelegateTest, UndecidedBodiesLeaveThePartialFileAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    // This test feeds the events itself because PlayData knows only finishing and failing, not a
    // stop by the user.
    bool stop;  // stopped by the user after the chunks, else finished
    std::string fileAfter;
  };
  // At 40 bytes it is far longer than the 8-byte block, which is what makes the last case come out
  // as data.
  const std::string error = "<error><code>FileNotFound</code></error>";  // longer than a block
  // "<error>" has 7 bytes and still fits in a block, so it stays undecided and the stop leaves
  // "01234" untouched. The zero byte settles that the body is data, so the old content goes and
  // the stop still writes the 5 bytes held. An empty body finishes without error and changes
  // nothing. In the last case 6 bytes are held back, and the next 34 exceed the block, so all 40
  // are written from the start. The string needs its explicit length 5, or it would end at the
  // zero.
  const Case cases[] = {
      {"stopped while the body may be an error", {"<error>"}, true, "01234"},
      {"stopped once a zero byte showed data", {std::string("ab\0cd", 5)}, true, std::string("ab\0cd", 5)},
      {"an empty body", {}, false, "01234"},
      {"an error answer longer than a block is data", {error.substr(0, 6), error.substr(6)}, false, error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = OpenPartial("01234");
    ASSERT_GE(fd, 0);
    auto future = std::make_shared<eRestAPI::FileDataFuture>();
    auto delegate = std::make_shared<eRestAPI::OVDownloadFileDataDelegate>(
        future, error.size(), fd, std::weak_ptr<eRestAPI::OVDownloadFileData>(), 5);
    auto handle = CurlHandle::Create(std::make_shared<HttpRequest>(HttpRequest::GET));
    auto response = std::make_shared<HttpResponse>();
    // A 200 to a delegate set up to resume at 5 means that the whole file follows, so the old
    // bytes have to go at some point; the cases check when.
    response->SetStatusCode(200);
    delegate->ReceiveResponse(handle, response);
    auto entity = std::make_shared<TempEntity>();
    for (const auto& chunk : c.chunks) {
      entity->SetChunk(chunk.data(), chunk.size());
      // Bytes held back still count as taken, so the delegate must return the full chunk size even
      // while it has written nothing.
      ASSERT_EQ(delegate->DidReceiveEntityContent(handle, entity), static_cast<int64_t>(chunk.size()));
    }
    if (c.stop) {
      delegate->DidStop(handle, {std::error_code(), 200});
    } else {
      delegate->DidFinishLoading(handle, {std::error_code(), 200});
      // Checked only after finishing; for a stop the test looks at the file alone and leaves the
      // future's state open.
      EXPECT_FALSE(future->GetError()) << future->GetError().message();
    }
    ::close(fd);
    EXPECT_EQ(ReadAll(path_), c.fileAfter);
  }
}

TEST_F(FileDataDelegateTest, UnopenedFileIsAnErrorBeforeAnyBody) {
  auto future = std::make_shared<eRestAPI::FileDataFuture>();
  // The descriptor -1 stands for a file that could not be opened. The answer itself is a good one,
  // 4 bytes for a total of 4, so the access error can come only from the descriptor.
  auto delegate = std::make_shared<eRestAPI::OVDownloadFileDataDelegate>(
      future, 4, -1, std::weak_ptr<eRestAPI::OVDownloadFileData>(), 0);
  EXPECT_EQ(PlayData(delegate, future, {200, {}, {"abcd"}}),
            MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS));
}
