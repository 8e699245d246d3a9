/*
 * Checks the statement lists, the column texts, the row reader and the XML documents against exact
 * results. The list and text tests work on records and strings built by hand. The reader tests
 * insert a literal row into an in-memory SQLite table, made with the same create statement as the
 * real ones, and read it back through a cursor. Several failure cases also check that the caller's
 * output stays unchanged.
 */
#include "transfer/db/task_record.h"

#include <gtest/gtest.h>

#include "core/sq3.h"

namespace {

SYSTEMTIME Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms) {
  SYSTEMTIME t;
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  t.wMilliseconds = ms;
  return t;
}

// The id starts at -1 and still counts as absent: the mask, not the value, decides what is listed.
TEST(TaskRecord, FreshRecordHasNoColumns) {
  TaskRecord r;
  EXPECT_EQ(r.GetRecordID(), -1);
  EXPECT_EQ(r.GetMask(), 0u);
  EXPECT_EQ(BuildColumnList(r), "");
  EXPECT_EQ(BuildValueList(r), "");
  EXPECT_EQ(BuildSetList(r), "");
}

TEST(TaskRecord, ListBuildersFollowTheTableOrderAndQuote) {
  struct Case {
    const char* name;
    TaskRecord record;
    const char* columns;
    const char* values;
    const char* assignments;
  };
  std::vector<Case> cases;
  {
    TaskRecord r;
    r.SetTxStatus(5);
    cases.push_back({"status only", r, "TxStatus", "5", "TxStatus=5"});
  }
  {
    TaskRecord r;
    r.SetTxCtxData("<x/>");
    r.SetTxType(1);
    r.SetTxID("a'b");
    cases.push_back({"set in another order", r, "TxID,TxType,TxCtxData", "'a''b',1,'<x/>'",
                     "TxID='a''b',TxType=1,TxCtxData='<x/>'"});
  }
  {
    TaskRecord r;
    r.SetTXCompletedBytes("100");
    r.SetTxStatus(3);
    cases.push_back({"progress", r, "TxStatus,TXCompletedBytes", "3,'100'", "TxStatus=3,TXCompletedBytes='100'"});
  }
  {
    TaskRecord r;
    // Each quote is doubled on its own, so the pair already in the text becomes four. The three at
    // the end are the doubled last quote and the closing one.
    r.SetTxName("it''s 'x'");
    cases.push_back({"two quotes", r, "TxName", "'it''''s ''x'''", "TxName='it''''s ''x'''"});
  }
  {
    TaskRecord r;
    r.SetRecordID(-7);
    r.SetTxCreateTime(Time(2015, 3, 4, 5, 6, 7, 89));
    // An empty text that was set is still listed, as ''. The id stays unquoted, and 89
    // milliseconds are written as .89 without padding.
    r.SetTxErrorCode("");
    cases.push_back({"id, time and empty text", r, "RecordID,TxCreateTime,TxErrorCode",
                     "-7,'2015-03-04 05:06:07.89',''", "RecordID=-7,TxCreateTime='2015-03-04 05:06:07.89',TxErrorCode=''"});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(BuildColumnList(c.record), c.columns) << c.name;
    EXPECT_EQ(BuildValueList(c.record), c.values) << c.name;
    EXPECT_EQ(BuildSetList(c.record), c.assignments) << c.name;
  }
}

TEST(TaskRecord, SizesKeepAll64BitsThroughTheirText) {
  EXPECT_EQ(SizeToColumnText(-1), "18446744073709551615");
  EXPECT_EQ(SizeFromColumnText("18446744073709551615"), -1);
  // The limits and 5000000000 would expose a conversion that goes through 32 bits or a double.
  // INT64_MIN passes through as 9223372036854775808.
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, INT64_MAX, INT64_MIN, int64_t{5'000'000'000}}) {
    EXPECT_EQ(SizeFromColumnText(SizeToColumnText(v)), v) << v;
  }
  EXPECT_EQ(SizeFromColumnText(""), 0);
  EXPECT_EQ(SizeFromColumnText("  42abc"), 42);
  // strtoull negates within 64 bits, so -5 becomes 18446744073709551611, and the cast turns that
  // back into -5. Text that does not start with a number, as in the next line, gives 0.
  EXPECT_EQ(SizeFromColumnText("-5"), -5);
  EXPECT_EQ(SizeFromColumnText("x1"), 0);
  EXPECT_EQ(IntFromColumnText(" -12z"), -12);
  EXPECT_EQ(IntFromColumnText(""), 0);
}

// A table with the task columns, rows given as SQL; the reader is checked
// against what SQLite hands back.
class ReadTaskRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.open(":memory:"), 0);
    ASSERT_TRUE(sq3::rc_is_okay(db_.execute(MakeCreateTaskTableSql("T"))));
  }
  // insertValues must hold all fourteen values in table order, as the insert names no columns. The
  // select is stepped once and has no condition, so call this once per test to be sure of getting
  // the row just inserted.
  TaskRecord ReadOne(const std::string& insertValues, uint64_t mask) {
    EXPECT_TRUE(sq3::rc_is_okay(db_.execute("insert into T values(" + insertValues + ")")));
    sq3::statement st(db_, "select * from T");
    sq3::cursor cur = st.get_cursor();
    EXPECT_EQ(cur.step(), 100);
    TaskRecord r;
    ReadTaskRecord(cur, r, static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 32));
    return r;
  }
  sq3::database db_;
};

TEST_F(ReadTaskRecordTest, ReadsEveryRequestedColumn) {
  TaskRecord r = ReadOne(
      "7,'id','名前',1,5,'2015-03-04 05:06:07.89','-1','10','ABC','/tmp/ü x','2020-01-02 03:04:05.6',"
      "'2021-12-31 23:59:59.999','10014','<d/>'",
      kAllTaskColumns);
  // All 64 bits were asked for, yet only the fourteen known columns set theirs: 0x3fff is bits 0
  // to 13.
  EXPECT_EQ(r.GetMask(), 0x3fffu);
  EXPECT_EQ(r.GetRecordID(), 7);
  EXPECT_EQ(r.GetTxID(), "id");
  EXPECT_EQ(r.GetTxName(), "名前");
  EXPECT_EQ(r.GetTxType(), 1);
  EXPECT_EQ(r.GetTxStatus(), 5);
  EXPECT_EQ(r.GetTxCreateTime().wMilliseconds, 89);
  EXPECT_EQ(r.GetTxContentLength(), "-1");
  EXPECT_EQ(r.GetTXCompletedBytes(), "10");
  EXPECT_EQ(r.GetTxFileHash(), "ABC");
  EXPECT_EQ(r.GetTxLocalPath(), "/tmp/ü x");
  EXPECT_EQ(r.GetTxLastWriteTime().wYear, 2020);
  EXPECT_EQ(r.GetTxCompleteTime().wMilliseconds, 999);
  EXPECT_EQ(r.GetTxErrorCode(), "10014");
  EXPECT_EQ(r.GetTxCtxData(), "<d/>");
}

TEST_F(ReadTaskRecordTest, TimesThatDoNotParseStayZeroWithTheirBitClear) {
  // Three ways to fail: a word, month 13 and an empty text, for the create, last write and
  // complete time in that order.
  TaskRecord r = ReadOne("1,'id','',0,0,'yesterday','','','','','2020-13-01 00:00:00.0','','',''", kAllTaskColumns);
  EXPECT_FALSE(r.HasColumn(TC_TxCreateTime));
  EXPECT_FALSE(r.HasColumn(TC_TxLastWriteTime));
  EXPECT_FALSE(r.HasColumn(TC_TxCompleteTime));
  EXPECT_EQ(r.GetTxCompleteTime().wYear, 0);
  EXPECT_EQ(r.GetMask(), 0x3fffu & ~uint64_t{TC_TxCreateTime | TC_TxLastWriteTime | TC_TxCompleteTime});
}

TEST_F(ReadTaskRecordTest, ReadsOnlyTheMaskedColumns) {
  TaskRecord r = ReadOne("3,'id','n',2,1,'','','','','','','','',''", TC_TxID | TC_TxType);
  EXPECT_EQ(r.GetMask(), uint64_t{TC_TxID | TC_TxType});
  // The stored row has id 3, but a column that was not requested keeps the record's own default.
  EXPECT_EQ(r.GetRecordID(), -1);
  EXPECT_EQ(r.GetTxName(), "");
  EXPECT_EQ(r.GetTxType(), 2);
}

TEST(TaskRecord, TimeTextRoundTrips) {
  SYSTEMTIME t = Time(2015, 3, 4, 5, 6, 7, 89);
  EXPECT_EQ(TimeToColumnText(t), "2015-03-04 05:06:07.89");
  SYSTEMTIME back;
  ASSERT_TRUE(TimeFromColumnText(TimeToColumnText(t), back));
  EXPECT_EQ(back.wMilliseconds, 89);
  EXPECT_EQ(back.wSecond, 7);
  // An empty text, a date without a time, a day February does not have, and a word. The output
  // starts with year 1 so that a write on failure would show.
  for (const char* bad : {"", "2015-03-04", "2015-02-30 00:00:00.0", "abc"}) {
    SYSTEMTIME untouched = Time(1, 1, 1, 1, 1, 1, 1);
    EXPECT_FALSE(TimeFromColumnText(bad, untouched)) << bad;
    EXPECT_EQ(untouched.wYear, 1) << bad;
  }
}

TEST(CtxDocument, IsWrittenWithDeclarationAndTabIndent) {
  std::string doc = WriteCtxDocument("upload", {{"uploadFileID", "u1"}, {"fileName", "a<b>&\"c'"}, {"sharefolderiID", ""}});
  EXPECT_EQ(doc,
            "<?xml version=\"1.0\"?>\n"
            "<orvane_tx_task type=\"upload\">\n"
            "\t<uploadFileID>u1</uploadFileID>\n"
            "\t<fileName>a&lt;b&gt;&amp;\"c'</fileName>\n"
            "\t<sharefolderiID></sharefolderiID>\n"
            "</orvane_tx_task>\n");
  std::vector<std::string> values;
  // An error_code converts to true when it holds an error, so false means success. A missing
  // element and an empty one read the same.
  ASSERT_FALSE(ReadCtxDocument(doc, "upload", {"fileName", "missing", "sharefolderiID"}, values));
  EXPECT_EQ(values, (std::vector<std::string>{"a<b>&\"c'", "", ""}));
}

TEST(CtxDocument, ReadErrors) {
  struct Case {
    const char* text;
    int error;
  } cases[] = {
      {"not xml <", kCtxDataUnreadable},
      {"", kCtxDataUnreadable},
      {"<orvane_tx_task type=\"download\"/>", kCtxDataWrongKind},
      {"<orvane_tx_task/>", kCtxDataWrongKind},
      {"<other type=\"upload\"/>", kCtxDataWrongKind},
      {"<orvane_tx_task type=\"Upload\"/>", kCtxDataWrongKind},
  };
  // The preset entry shows that values is neither cleared nor filled on either error. The last
  // case differs only in one capital letter, so the type comparison is case-sensitive.
  for (const auto& c : cases) {
    std::vector<std::string> values{"kept"};
    std::error_code ec = ReadCtxDocument(c.text, "upload", {"a"}, values);
    EXPECT_EQ(ec.value(), c.error) << c.text;
    EXPECT_EQ(ec.category(), std::generic_category()) << c.text;
    EXPECT_EQ(values, std::vector<std::string>{"kept"}) << c.text;
  }
}

}  // namespace
