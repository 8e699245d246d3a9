// Upload answers, copy and move answers, addresses, record ids and the file
// body entities.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "api/family_upload.h"
#include "api/file_data_entity.h"
#include "api/personal_file_ops.h"
#include "api/personal_upload.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/test_tempdir.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "net/session.h"

namespace {

// Text that does not parse fails the test and is printed. Used as an argument, the document lives
// until the parser call has returned, so a parser may read it but must not keep nodes of it.
pugi::xml_document Doc(const std::string& text) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(text.c_str())) << text;
  return doc;
}

// Gives the same bytes on each run. i * 131 alone would repeat after 256 bytes; the i / 7 part
// shifts the pattern, so byte 0 is 0 and byte 256 is 36. A block that is read twice or from the
// wrong place therefore shows in a comparison.
std::string Bytes(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return out;
}

// Reads an entity to its end in pieces of n bytes.
std::string Drain(HttpEntityContent& entity, size_t n) {
  std::string out;
  std::string piece(n, '\0');
  while (entity.GetAvailableLength() > 0) {
    size_t got = entity.Read(piece.data(), n);
    // A read of 0 ends the loop even if the entity still claims to have bytes, so a wrong length
    // makes the comparison fail instead of looping without end.
    if (got == 0) break;
    out.append(piece.data(), got);
  }
  return out;
}

}  // namespace

TEST(UploadAnswers, FamilyCreateAndStatus) {
  struct Case {
    const char* name;
    const char* xml;
    int32_t errorValue;
    bool exists;
    int64_t size;
  };
  // A create answer needs the upload id and the commit address, while the upload address may be
  // absent, as in the first four cases. For the family service a number other than 0 means the
  // content is held: 7 counts like 1.
  const Case create[] = {
      {"exists 1", "<uploadFile><uploadFileId>u</uploadFileId><fileCommitUrl>c</fileCommitUrl><fileDataExists>1</fileDataExists></uploadFile>", 0, true, 0},
      {"exists 7", "<uploadFile><uploadFileId>u</uploadFileId><fileCommitUrl>c</fileCommitUrl><fileDataExists>7</fileDataExists></uploadFile>", 0, true, 0},
      {"exists 0", "<uploadFile><uploadFileId>u</uploadFileId><fileCommitUrl>c</fileCommitUrl><fileDataExists>0</fileDataExists></uploadFile>", 0, false, 0},
      {"exists missing", "<uploadFile><uploadFileId>u</uploadFileId><fileCommitUrl>c</fileCommitUrl></uploadFile>", 0, false, 0},
      {"no commit address", "<uploadFile><uploadFileId>u</uploadFileId><fileUploadUrl>p</fileUploadUrl></uploadFile>", ND_ERR_BAD_RESPONSE, false, 0},
      {"no upload id", "<uploadFile><fileUploadUrl>p</fileUploadUrl><fileCommitUrl>c</fileCommitUrl></uploadFile>", ND_ERR_BAD_RESPONSE, false, 0},
      {"no element", "<other/>", ND_ERR_BAD_RESPONSE, false, 0},
      {"service error", "<error><code>InvalidSessionKey</code><message>m</message></error>", ND_ERR_INVALID_SESSION_KEY, false, 0},
  };
  for (const Case& c : create) {
    SCOPED_TRACE(c.name);
    FM_NDRESPAR_CREATEULFILE record;
    // The parsers return false for good and bad answers alike, so the return value tells nothing
    // about success. The outcome is in errorValue, which is 0 for a usable record.
    EXPECT_FALSE(ParseCFMCreateUploadFileResponse(record, Doc(c.xml)));
    EXPECT_EQ(record.errorValue, c.errorValue);
    // After an error the other fields are not compared, so the values the table gives for them
    // there have no effect.
    if (c.errorValue == 0) {
      EXPECT_EQ(record.fileDataExists, c.exists);
    }
  }
  // The status answer is stricter than the create answer: the upload address must be there too,
  // since the PUT that follows goes to it. 5000000000 is above 4294967295, so the size has to be
  // read as 64 bits.
  const Case status[] = {
      {"whole", "<uploadFile><uploadFileId>u</uploadFileId><fileUploadUrl>p</fileUploadUrl><fileCommitUrl>c</fileCommitUrl><dataSize>1048576</dataSize></uploadFile>", 0, false, 1048576},
      {"above 4 GiB", "<uploadFile><uploadFileId>u</uploadFileId><fileUploadUrl>p</fileUploadUrl><fileCommitUrl>c</fileCommitUrl><dataSize>5000000000</dataSize><fileDataExists>1</fileDataExists></uploadFile>", 0, true, 5000000000LL},
      {"no upload address", "<uploadFile><uploadFileId>u</uploadFileId><fileCommitUrl>c</fileCommitUrl><dataSize>3</dataSize></uploadFile>", ND_ERR_BAD_RESPONSE, false, 0},
      {"no commit address", "<uploadFile><uploadFileId>u</uploadFileId><fileUploadUrl>p</fileUploadUrl></uploadFile>", ND_ERR_BAD_RESPONSE, false, 0},
  };
  for (const Case& c : status) {
    SCOPED_TRACE(c.name);
    NDRESPAR_GETULFILESTATE record;
    EXPECT_FALSE(ParseOVGetUploadContextResponse(record, Doc(c.xml)));
    EXPECT_EQ(record.errorValue, c.errorValue);
    if (c.errorValue == 0) {
      EXPECT_EQ(record.size, c.size);
      EXPECT_EQ(record.fileDataExists, c.exists);
    }
  }
}

TEST(UploadAnswers, PersonalCreateAndStatus) {
  struct Case {
    const char* name;
    const char* xml;
    int32_t errorValue;
    bool exists;
  };
  // The personal service reads the flag more narrowly than the family one: the text "true" does
  // not count as held. An upload address that is present but empty is accepted, while a missing
  // commit address is not.
  const Case create[] = {
      {"only 1 means held", "<uploadFile><uploadFileId>u</uploadFileId><fileCommitUrl>c</fileCommitUrl><fileDataExists>1</fileDataExists></uploadFile>", 0, true},
      {"true is not 1", "<uploadFile><uploadFileId>u</uploadFileId><fileCommitUrl>c</fileCommitUrl><fileDataExists>true</fileDataExists></uploadFile>", 0, false},
      {"empty upload address accepted", "<uploadFile><uploadFileId>u</uploadFileId><fileUploadUrl/><fileCommitUrl>c</fileCommitUrl></uploadFile>", 0, false},
      {"no commit address", "<uploadFile><uploadFileId>u</uploadFileId><fileUploadUrl>p</fileUploadUrl></uploadFile>", ND_ERR_BAD_RESPONSE, false},
  };
  for (const Case& c : create) {
    SCOPED_TRACE(c.name);
    NDRESPAR_CREATEULFILE record;
    EXPECT_FALSE(ParseCreateUploadFileResponse(record, Doc(c.xml)));
    EXPECT_EQ(record.errorValue, c.errorValue);
    // Compared for the failing case as well: a rejected answer must leave the flag false.
    EXPECT_EQ(record.fileDataExists, c.exists);
  }
  // Without a size the record is still good and reads 0, which makes the upload start from the
  // beginning. A missing upload address is an error here as well.
  const Case status[] = {
      {"no size reads 0", "<uploadFile><uploadFileId>u</uploadFileId><fileUploadUrl>p</fileUploadUrl><fileCommitUrl>c</fileCommitUrl></uploadFile>", 0, false},
      {"no upload address", "<uploadFile><uploadFileId>u</uploadFileId><fileCommitUrl>c</fileCommitUrl><size>4</size></uploadFile>", ND_ERR_BAD_RESPONSE, false},
  };
  for (const Case& c : status) {
    SCOPED_TRACE(c.name);
    NDRESPAR_GETULFILESTATE record;
    EXPECT_FALSE(ParseGetUploadContextResponse(record, Doc(c.xml)));
    EXPECT_EQ(record.errorValue, c.errorValue);
    if (c.errorValue == 0) {
      EXPECT_EQ(record.size, 0);
    }
  }
}

TEST(UploadAnswers, CommitAndCopyFileRecords) {
  struct Case {
    const char* name;
    const char* body;  // children of <file>
    int32_t commitError;
    int32_t copyError;
  };
  // One body goes through three commit parsers and two copy or move parsers. Both groups need an
  // id and a rev other than 0. They part over the digest: a commit with 4 bytes and no md5 is
  // rejected, a copy or move is not, and for an empty file the commit does without it too.
  const Case cases[] = {
      {"complete", "<id>9</id><name>n</name><size>5000000000</size><md5>ab</md5><rev>3</rev>", 0, 0},
      {"rev 0", "<id>9</id><name>n</name><size>4</size><md5>ab</md5><rev>0</rev>", ND_ERR_BAD_RESPONSE, ND_ERR_BAD_RESPONSE},
      {"no id", "<name>n</name><size>4</size><md5>ab</md5><rev>2</rev>", ND_ERR_BAD_RESPONSE, ND_ERR_BAD_RESPONSE},
      {"size without md5", "<id>9</id><name>n</name><size>4</size><rev>2</rev>", ND_ERR_BAD_RESPONSE, 0},
      {"empty file without md5", "<id>9</id><name>n</name><size>0</size><md5/><rev>2</rev>", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = std::string("<file>") + c.body + "</file>";
    // A separate record for each parser, so an errorValue set by one cannot be taken for the
    // result of another.
    NDRESPAR_COMMITUPLOADFILE family, personal, small;
    EXPECT_FALSE(ParseOVCommitUploadFileResponse(family, Doc(xml)));
    EXPECT_FALSE(ParseCommitUploadFileResponse(personal, Doc(xml)));
    EXPECT_FALSE(ParseUploadSmallFileResponse(small, Doc(xml)));
    EXPECT_EQ(family.errorValue, c.commitError);
    EXPECT_EQ(personal.errorValue, c.commitError);
    EXPECT_EQ(small.errorValue, c.commitError);
    NDRESPAR_COPYFILE copy;
    NDRESPAR_MOVEFILE move;
    EXPECT_FALSE(ParseCopyFileWResponse(copy, Doc(xml)));
    EXPECT_FALSE(ParseSvrMoveFileResponse(move, Doc(xml)));
    EXPECT_EQ(copy.errorValue, c.copyError);
    EXPECT_EQ(move.errorValue, c.copyError);
    if (c.commitError == 0) {
      EXPECT_EQ(family.fileInfo.id, "9");
    }
  }
  NDRESPAR_COMMITUPLOADFILE big;
  ParseOVCommitUploadFileResponse(big, Doc("<file><id>1</id><size>5000000000</size><md5>x</md5><rev>1</rev></file>"));
  EXPECT_EQ(big.fileInfo.size, 5000000000LL);
  // An answer without the file element is a bad response, not an empty record that looks like
  // success.
  NDRESPAR_COMMITUPLOADFILE missing;
  ParseOVCommitUploadFileResponse(missing, Doc("<nothing/>"));
  EXPECT_EQ(missing.errorValue, ND_ERR_BAD_RESPONSE);
}

TEST(UploadAnswers, FolderBatchAndSmallAddress) {
  NDRESPAR_MOVEFOLDER folder;
  EXPECT_FALSE(ParseMoveFolderResponse(folder, Doc("<folder><id>5</id><name>F</name><createDate>2020-01-01</createDate><lastOpTime>2021-02-02</lastOpTime><rev>7</rev></folder>")));
  EXPECT_EQ(folder.errorValue, 0);
  EXPECT_EQ(folder.folderInfo.createDate, "2020-01-01");
  EXPECT_EQ(folder.folderInfo.lastOpTime, "2021-02-02");
  // An id alone does not make a folder record, just as with files.
  NDRESPAR_MOVEFOLDER noRev;
  ParseMoveFolderResponse(noRev, Doc("<folder><id>5</id></folder>"));
  EXPECT_EQ(noRev.errorValue, ND_ERR_BAD_RESPONSE);

  // The count comes from its own element: it is 2 here although no file is listed. The list is
  // created even when it has no entries, so it can be walked without a null test.
  NDRESPAR_BATCHMOVEFILE batch;
  EXPECT_FALSE(ParseBatchMoveFileResponse(batch, Doc("<fileList><count>2</count></fileList>")));
  EXPECT_EQ(batch.errorValue, 0);
  EXPECT_EQ(batch.count, 2);
  ASSERT_NE(batch.list, nullptr);
  EXPECT_TRUE(batch.list->empty());

  NDRESPAR_GETUPLOADSMALLFILEURL url, empty;
  EXPECT_FALSE(ParseCFMGetUploadSmallFileUrlResponse(url, Doc("<fileUploadUrl>https://h/put/t/upload</fileUploadUrl>")));
  EXPECT_EQ(url.fileUploadUrl, "https://h/put/t/upload");
  // An empty address is no error for the parser: errorValue stays 0, and whoever uses the address
  // has to test for the empty string.
  EXPECT_FALSE(ParseCFMGetUploadSmallFileUrlResponse(empty, Doc("<fileUploadUrl/>")));
  EXPECT_EQ(empty.errorValue, 0);
  EXPECT_TRUE(empty.fileUploadUrl.empty());
}

TEST(UploadAddresses, SignedPartsAndCommitQuery) {
  struct Case {
    const char* address;
    const char* requestUri;
    const char* lastSegment;
  };
  const Case cases[] = {
      {"https://h:1/a/b?x=1", "/a/b?x=1", "/b?x=1"},
      {"https://h/a/commitUploadFile.action", "/a/commitUploadFile.action", "/commitUploadFile.action"},
      {"h/a", "", "/a"},
      {"https://h", "", "/h"},
      {"plain", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(AddressRequestUri(c.address), c.requestUri);
    EXPECT_EQ(AddressLastSegment(c.address), c.lastSegment);
  }
  // The items are joined with "?" when the address has no query yet and with "&" when it has one,
  // as in the second check. The flag is written as 1 or 0.
  EXPECT_EQ(BuildCommitUploadFileUrl("https://h/commit.action", "U", 1, true),
            "https://h/commit.action?uploadFileId=U&opertype=1&isLog=1");
  EXPECT_EQ(BuildCommitUploadFileUrl("https://h/commit.action?t=9", "U", 0, false),
            "https://h/commit.action?t=9&uploadFileId=U&opertype=0&isLog=0");
}

TEST(UploadRecords, OperationIds) {
  struct Case {
    const char* name;
    int32_t actual;
    int32_t expected;
  };
  // The ids come from default-constructed records, so they are set without the caller's help. A
  // request and its result usually share one, but not for the small address: 100 in the request,
  // 95 in the result. Neither can be derived from the other.
  const Case cases[] = {
      {"create", FM_NDREQPAR_CREATEULFILE().opId, 21},
      {"create result", FM_NDRESPAR_CREATEULFILE().opId, 21},
      {"personal create", NDREQPAR_CREATEULFILE().opId, 20},
      {"status", NDREQPAR_GETULFILESTATE().opId, 22},
      {"status result", NDRESPAR_GETULFILESTATE().opId, 22},
      {"commit", NDREQPAR_COMMITUPLOADFILE().opId, 39},
      {"commit result", NDRESPAR_COMMITUPLOADFILE().opId, 39},
      {"data", NDREQPAR_UPLOADFILEDATA().opId, 38},
      {"small file", NDREQPAR_UPLOADSMALLFILE().opId, 37},
      {"small address", FM_NDREQPAR_GETUPLOADSMALLFILEURL().opId, 100},
      {"small address result", NDRESPAR_GETUPLOADSMALLFILEURL().opId, 95},
      {"copy", NDRESPAR_COPYFILE().opId, 47},
      {"move folder", NDREQPAR_MOVEFOLDER().opId, 48},
      {"batch move", NDRESPAR_BATCHMOVEFILE().opId, 49},
      {"move file", NDREQPAR_MOVEFILE().opId, 50},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

class FileEntityTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so the directory override does not reach later tests and the
  // descriptors are closed on each way out.
  void TearDown() override {
    SetConfigDirectoryOverride(L"");
    for (int fd : fds_) ::close(fd);
  }
  // The entities take no offset argument: they start at the current position of the descriptor,
  // which is why it is moved here before they are built.
  int Open(const std::filesystem::path& path, off_t offset) {
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    ::lseek(fd, offset, SEEK_SET);
    fds_.push_back(fd);
    return fd;
  }
  TestTempDir dir_;
  // Closed in TearDown, when the entities, which are locals of the test bodies, are already gone.
  std::vector<int> fds_;
};

TEST_F(FileEntityTest, ChunkSizeFromConfiguration) {
  auto config = dir_.path() / "config";
  std::filesystem::create_directories(config);
  SetConfigDirectoryOverride(config.wstring());
  struct Case {
    const char* xml;  // empty: no file
    int64_t expected;
  };
  // 4194304 bytes, 4 MiB, is the default when there is no file and when the value is 0 or
  // negative. A positive value is taken as it is.
  const Case cases[] = {
      {"", 4194304},
      {"<transfer><item id=\"buffer_size\" value=\"0\"/></transfer>", 4194304},
      {"<transfer><item id=\"buffer_size\" value=\"-5\"/></transfer>", 4194304},
      {"<transfer><item id=\"buffer_size\" value=\"65536\"/></transfer>", 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // Removes the file of the previous case, so the case without one really finds none. The new
    // value has to show at the next call, so the size must not be remembered from an earlier one.
    std::filesystem::remove(config / "transfercfg.xml");
    if (*c.xml) std::ofstream(config / "transfercfg.xml") << c.xml;
    EXPECT_EQ(eRestAPI::GetTransferBufferSize(), c.expected);
  }
}

TEST_F(FileEntityTest, StreamsTheRangeInBlocks) {
  const std::string data = Bytes(200000);
  auto path = dir_.Write("data.bin", data);
  struct Case {
    int64_t start;
    size_t readSize;
  };
  // 200000 bytes are three blocks of 65536 and a rest of 3392. The starts cover the beginning, a
  // point inside a block, the block border at 2 * 65536 = 131072 with reads larger than a block,
  // the last byte, and the end, where nothing is left.
  const Case cases[] = {{0, 16384}, {1000, 16384}, {131072, 100000}, {199999, 7}, {200000, 16384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    eRestAPI::FileDataEntity entity(Open(path, c.start), 65536);
    // The length is what remains from the start position, not the file size: from 1000 it is
    // 199000.
    EXPECT_EQ(entity.GetContentLength(), 200000 - c.start);
    EXPECT_EQ(entity.GetContentType(), "application/octet-stream");
    EXPECT_EQ(Drain(entity, c.readSize), data.substr(static_cast<size_t>(c.start)));
    EXPECT_EQ(entity.GetAvailableLength(), 0);
  }
  // Four reads of 16384 come from one block of 65536 before the next file read.
  eRestAPI::FileDataEntity entity(Open(path, 0), 65536);
  char piece[16384];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(entity.Read(piece, sizeof piece), sizeof piece);
  // 4 * 16384 = 65536 uses up the first block exactly, and the next block is not fetched ahead of
  // need. The fifth read is the one that goes to the file again.
  EXPECT_EQ(entity.GetFileReads(), 1);
  ASSERT_EQ(entity.Read(piece, sizeof piece), sizeof piece);
  EXPECT_EQ(entity.GetFileReads(), 2);
}

TEST_F(FileEntityTest, GrownFileEndsTheBody) {
  auto path = dir_.Write("grow.bin", Bytes(100));
  // Built while the file has 100 bytes, so that is the length it announces. The append has to come
  // after this line, or the entity would simply count 150.
  eRestAPI::FileDataEntity entity(Open(path, 0), 65536);
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(50, 'x');
  char buffer[4096];
  // The first read already ends the body: not even the 100 announced bytes are delivered once the
  // file no longer has the size it had at the start.
  EXPECT_EQ(entity.Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(entity.GetAvailableLength(), 0);
}

TEST_F(FileEntityTest, SmallFileEntityReadsOnceWhenItFits) {
  const std::string data = Bytes(70000);
  auto path = dir_.Write("small.bin", data);
  struct Case {
    int64_t limit;
    int64_t reads;
  };
  // The limit caps a single read from the file. 70000 bytes fit once into 1048576, take 65536 +
  // 4464 with the second limit, and exactly seven reads of 10000 with the third, with no extra
  // read to find the end.
  const Case cases[] = {{1048576, 1}, {65536, 2}, {10000, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    eRestAPI::SmallFileDataEntity entity(Open(path, 0), c.limit);
    EXPECT_EQ(entity.GetContentLength(), 70000);
    EXPECT_EQ(Drain(entity, 16384), data);
    EXPECT_EQ(entity.GetFileReads(), c.reads);
  }
  auto empty = dir_.Write("empty.bin", "");
  // An empty file with a limit of 0 is still a valid body: its length is 0 and the first read
  // returns 0.
  eRestAPI::SmallFileDataEntity none(Open(empty, 0), 0);
  EXPECT_EQ(none.GetContentLength(), 0);
  char b[16];
  EXPECT_EQ(none.Read(b, sizeof b), 0u);
}

TEST_F(FileEntityTest, RequestNotHeldBySharedPointerStillSends) {
  // Sent to a closed local port: the request fails there, without throwing
  // for the missing owner.
  auto path = dir_.Write("plain.bin", "abc");
  eRestAPI::OVUploadFileData put(Open(path, 0), "https://127.0.0.1:1/x", "1", "", "u", 0, 0, false);
  put.SetSession(std::make_shared<eRestAPI::Session>("key", "secret"));
  put.SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
  auto future = put.Execute();
  // The synchronous scheduler finishes the request inside Execute, so the future is done without a
  // wait, and the failed connection is reported through it.
  EXPECT_TRUE(future->IsDone());
  EXPECT_TRUE(future->GetError());
}
