// The three report bodies as the emulator stores them, byte for byte against
// texts written by hand, and the report settings of their answers.
#include <gtest/gtest.h>

#include <ctime>

#include "core/env.h"
#include "core/setting_testenv.h"
#include "core/strutil.h"
#include "folders/file_system_manager.h"
#include "folders/folder_test_support.h"
#include "platform/wallclock.h"

namespace foldertest {
namespace {

// Replaces each occurrence from left to right. The search goes on behind the inserted text, so a
// replacement that contains the searched text is not expanded again. The searched text must not be
// empty, since an empty one matches everywhere and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The members stand in alphabetical order because JsonCpp writes them so, whatever order
// ClientBlock assigns them in. Expected fills in the names in braces.
const char kClient[] =
    R"("client":{"clientChannelId":"","clientId":"","clientModel":"","clientType":"FAMILY_PC",)"
    R"("clientVersion":"{version}","imsi":"","osVersion":"","userAccount":"{user}"})";

// One entry for each branch of ActionInfo, the unknown key last. In the raw strings the backslash
// of up\"1 is the JSON escape itself. The last piece is an ordinary literal so that \n becomes a
// real line feed, and its second closing brace ends the root object.
const char kActionReport[] =
    R"({"actionInformations":[)"
    R"({"actionInfo":{"fileSize":"5000000000","mediaType":"1","networkAccessMode":"LAN","opType":"1",)"
    R"("result":"1","serverHost":"{host}","telecomsOperator":"","type":"1","uploadFileId":"up\"1"},)"
    R"("actionKey":"uploadFile","actionTime":"2024-01-02 03:04:05"},)"
    R"({"actionInfo":{"fileId":"down-2","fileSize":"7","mediaType":"4","networkAccessMode":"LAN","opType":"2",)"
    R"("result":"0","serverHost":"{host}","telecomsOperator":"op","type":"0"},)"
    R"("actionKey":"downloadFile","actionTime":"t2"},)"
    R"({"actionInfo":{"errorCode":"61002","networkAccessMode":"WIFI","serverErrorCode":"FileNotFound",)"
    R"("serverHost":"{host}","statusCode":"404","telecomsOperator":"","type":"1","uploadFileId":"up-3"},)"
    R"("actionKey":"uploadFileError","actionTime":"t3"},)"
    R"({"actionInfo":{"errorCode":"10009","fileId":"down-4","networkAccessMode":"LAN","serverErrorCode":"",)"
    R"("serverHost":"{host}","statusCode":"200","telecomsOperator":"","type":"0"},)"
    R"("actionKey":"downloadFileError","actionTime":"t4"},)"
    R"({"actionInfo":null,"actionKey":"renameFile","actionTime":"t5"}],)"
    "{client}}\n";

// The outer braces are the JSON object and the inner pair is the placeholder. An empty list leaves
// no actionInformations member, not even an empty array.
const char kEmptyActionReport[] = "{{client}}\n";

// The username is fixed as the part before the at sign, while the userAccount in the client block
// is filled with the full name.
const char kLoginReport[] =
    R"({"actionInformations":[{"actionInfo":{"username":"bob"},"actionKey":"userLogin",)"
    R"("actionTime":"{time}"}],{client}})"
    "\n";

// Quotes in element text stay as they are, but angle brackets are escaped. The second row shows
// fields that were not set: numbers come out as 0, and the empty begin time as an opening and
// closing pair, not as a self-closed element.
const char kStatsReport[] =
    "<?xml version=\"1.0\"?>\n"
    "<filesReport>\n"
    "\t<file>\n"
    "\t\t<entry key=\"fileId\">f\"1</entry>\n"
    "\t\t<entry key=\"fileSize\">5000000000</entry>\n"
    "\t\t<entry key=\"timespan\">12</entry>\n"
    "\t\t<entry key=\"averageRate\">416666666</entry>\n"
    "\t\t<entry key=\"relFileTime\">-3</entry>\n"
    "\t\t<entry key=\"transferResult\">1</entry>\n"
    "\t\t<entry key=\"errorCode\">0</entry>\n"
    "\t\t<entry key=\"transferMode\">1</entry>\n"
    "\t\t<entry key=\"opType\">2</entry>\n"
    "\t\t<entry key=\"beginTime\">2024-01-02 03:04:05.6</entry>\n"
    "\t</file>\n"
    "\t<file>\n"
    "\t\t<entry key=\"fileId\">f&lt;2&gt;</entry>\n"
    "\t\t<entry key=\"fileSize\">0</entry>\n"
    "\t\t<entry key=\"timespan\">0</entry>\n"
    "\t\t<entry key=\"averageRate\">0</entry>\n"
    "\t\t<entry key=\"relFileTime\">0</entry>\n"
    "\t\t<entry key=\"transferResult\">2</entry>\n"
    "\t\t<entry key=\"errorCode\">61002</entry>\n"
    "\t\t<entry key=\"transferMode\">2</entry>\n"
    "\t\t<entry key=\"opType\">0</entry>\n"
    "\t\t<entry key=\"beginTime\"></entry>\n"
    "\t</file>\n"
    "</filesReport>\n";

const char kEmptyStatsReport[] = "<?xml version=\"1.0\"?>\n<filesReport />\n";

// Fills what the entries share. The serverHost value is a marker: ActionInfo writes GetApiHost()
// instead, so the marker turning up in a body would fail the comparison. Fields not set here or by
// the test are expected as empty strings.
std::shared_ptr<FileTransferReportStruct> Action(const std::string& key, const std::string& time,
                                                 const std::string& fileId, const std::string& type) {
  auto action = std::make_shared<FileTransferReportStruct>();
  action->actionKey = key;
  action->actionTime = time;
  action->fileId = fileId;
  action->type = type;
  action->serverHost = "not sent";
  action->networkAccessMode = "LAN";
  return action;
}

// Compares what the emulator received with the fixtures above. Expected turns a fixture into the
// final text, and SendAndCollect runs one send and returns the bodies it produced.
class ReportBodyTest : public FolderFixture {
 protected:
  std::string Expected(const std::string& fixture, const std::string& user = "demo") {
    // The client block has to go in first, because its text brings the {version} and {user}
    // placeholders that the next steps fill.
    std::string text = Replace(fixture, "{client}", kClient);
    text = Replace(text, "{version}", GetClientVersion());
    text = Replace(text, "{user}", user);
    return Replace(text, "{host}", GetApiHost());
  }
  // The send function must return 1 and finish without an error under the given result name. The
  // checks are EXPECT because the fatal ASSERT forms work only in functions returning void.
  std::vector<std::string> SendAndCollect(const std::function<int(ServiceRecorder&)>& send, const char* result) {
    ServiceRecorder recorder;
    // The emulator's list may already hold earlier reports, so the count taken before the send
    // marks where the new ones begin.
    const size_t before = emu_->Reports().size();
    EXPECT_EQ(send(recorder), 1);
    // The answer arrives asynchronously; waiting for it ensures that the body has reached the
    // emulator before the list is read.
    EXPECT_TRUE(recorder.WaitFor(result));
    EXPECT_EQ(recorder.Error(result), 0);
    auto reports = emu_->Reports();
    return std::vector<std::string>(reports.begin() + static_cast<long>(before), reports.end());
  }
};

TEST_F(ReportBodyTest, UserActionReportOfEachActionKey) {
  UserActionList actions;
  auto upload = Action("uploadFile", "2024-01-02 03:04:05", "up\"1", "1");
  upload->mediaType = "1";
  upload->result = "1";
  upload->fileSize = "5000000000";
  upload->opType = "1";
  actions.push_back(upload);
  auto download = Action("downloadFile", "t2", "down-2", "0");
  download->mediaType = "4";
  download->result = "0";
  download->fileSize = "7";
  download->opType = "2";
  download->telecomsOperator = "op";
  // Values set on purpose in fields that this kind of action does not send; the exact comparison
  // would show them if they leaked into the body.
  download->statusCode = "not sent either";
  actions.push_back(download);
  auto uploadError = Action("uploadFileError", "t3", "up-3", "1");
  uploadError->statusCode = "404";
  uploadError->errorCode = "61002";
  uploadError->serverErrorCode = "FileNotFound";
  uploadError->networkAccessMode = "WIFI";
  uploadError->mediaType = "not sent";
  actions.push_back(uploadError);
  auto downloadError = Action("downloadFileError", "t4", "down-4", "0");
  downloadError->statusCode = "200";
  downloadError->errorCode = "10009";
  actions.push_back(downloadError);
  // This key is unknown to ActionInfo, so its id and type vanish and only key, time and a null
  // actionInfo are left.
  actions.push_back(Action("renameFile", "t5", "x", "9"));

  auto sent = SendAndCollect([&](ServiceRecorder& r) { return CFileSystemManager::Get().SendActionReport(actions, r.cookie()); },
                             "FileTransferReport");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Expected(kActionReport));
  // Building the body again from the same actions gives the same bytes, so sending has changed
  // nothing on the way.
  EXPECT_EQ(BuildActionReportBody(actions), sent[0]);

  sent = SendAndCollect([&](ServiceRecorder& r) { return CFileSystemManager::Get().SendActionReport({}, r.cookie()); },
                        "FileTransferReport");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Expected(kEmptyActionReport));
}

TEST_F(ReportBodyTest, SignInReportNamesTheUserBeforeTheAtSign) {
  // LocalTimeText writes local time while the expected text comes from gmtime_r; the two agree
  // only in UTC.
  ScopedEnv tz("TZ", std::string("UTC"));
  tzset();
  const int64_t now = accounttest::RealNowMillis();
  // The clock stands still while the report is built; otherwise a second could pass between
  // computing the expected time and sending.
  plat::UseManualWallClock(now);
  const std::time_t seconds = static_cast<std::time_t>(now / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char time[32];
  std::strftime(time, sizeof(time), "%Y-%m-%d %H:%M:%S", &tm);

  CAccountInfo::Get().SetCurUserName("bob@mail.example");
  auto sent = SendAndCollect(
      [&](ServiceRecorder& r) { return CFileSystemManager::Get().SendUserLoginActionReport(r.cookie()); },
      "UserActionReport");
  // The real clock comes back before the ASSERT below, which may leave the test early.
  plat::UseRealWallClock();
  tzset();
  ASSERT_EQ(sent.size(), 1u);
  // The full name is expected in the client block and bob as the username.
  EXPECT_EQ(sent[0], Replace(Expected(kLoginReport, "bob@mail.example"), "{time}", time));
  // A name without an at sign is taken whole.
  EXPECT_NE(BuildLoginReportBody("carol", "t").find(R"({"username":"carol"})"), std::string::npos);
}

TEST_F(ReportBodyTest, TransferStatisticsReport) {
  auto first = std::make_shared<CFileTransferReportData>();
  first->SetFileId("f\"1");
  first->SetFileSize(5000000000);  // above 4 GiB
  first->SetTimesPan(12);
  first->SetAverageRate(416666666);
  first->SetRelFileTime(-3);
  first->SetTransferResult(1);
  first->SetErrorCode(0);
  first->SetTransferMode(1);
  first->SetOpType(2);
  first->SetBeginTime("2024-01-02 03:04:05.6");
  // Size, time span, average rate, file time, operation type and begin time stay unset here to
  // show their defaults in the body.
  auto second = std::make_shared<CFileTransferReportData>();
  second->SetFileId("f<2>");
  second->SetTransferResult(2);
  second->SetErrorCode(61002);
  second->SetTransferMode(2);

  emu::ReportSettings settings;
  settings.report_switch = 1;
  settings.transfer_error_data_limit = 25;
  settings.data_reporting_interval = 90;
  emu_->SetReportSettings(settings);
  ServiceRecorder recorder;
  auto sent = SendAndCollect(
      [&](ServiceRecorder& r) {
        return CFileSystemManager::Get().SendFileTransferReport({first, second}, r.cookie());
      },
      "FileTransferReport");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], kStatsReport);

  // Sent without SendAndCollect, whose recorder is local to it, because the settings kept by the
  // recorder are checked below.
  ServiceRecorder empty;
  ASSERT_EQ(CFileSystemManager::Get().SendFileTransferReport({}, empty.cookie()), 1);
  ASSERT_TRUE(empty.WaitFor("FileTransferReport"));
  EXPECT_EQ(emu_->Reports().back(), kEmptyStatsReport);
  // These are the values given to the emulator above, brought back through ReportAnswer and the
  // listener.
  EXPECT_EQ(empty.settings.reportSwitch, 1);
  EXPECT_EQ(empty.settings.transferErrorDataLimit, 25);
  EXPECT_EQ(empty.settings.dataReportingInterval, 90);

  // A failed answer carries its error and no settings.
  settings.fail = true;
  emu_->SetReportSettings(settings);
  // A fresh recorder has no settings from the earlier answers. The emulator was still given 90 as
  // the interval, so the zeros below show that the failed answer delivered none.
  ServiceRecorder failed;
  ASSERT_EQ(CFileSystemManager::Get().SendFileTransferReport({first}, failed.cookie()), 1);
  ASSERT_TRUE(failed.WaitFor("FileTransferReport"));
  EXPECT_NE(failed.Error("FileTransferReport"), 0);
  EXPECT_EQ(failed.settings.reportSwitch, 0);
  EXPECT_EQ(failed.settings.dataReportingInterval, 0);
}

}  // namespace
}  // namespace foldertest
