// The usage reports of the file-operations service: the user-action report
// of queued transfer actions and the sign-in report (JSON), and the transfer
// statistics report (XML), all sent on the reports lane.

#include <cstdio>
#include <sstream>

#include <json/json.h>
#include <pugixml.hpp>

#include "api/account_ops.h"
#include "core/account_info.h"
#include "core/env.h"
#include "core/strutil.h"
#include "core/timeutil.h"
#include "folders/file_system_manager.h"
#include "net/http_scheduler.h"
#include "net/session.h"
#include "net/session_manager.h"
#include "net/signal_observer.h"

namespace {

// StartReport passes this index to the schedule manager registry, so the action, sign-in and
// statistics reports all run on the same manager.
constexpr size_t kLaneReports = 8;

// The compact form: members in key order, no blanks, one final line feed.
std::string WriteCompactJson(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root) + "\n";
}

// The empty members are sent as empty strings rather than left out, and the expected texts of the
// tests contain them. A Json::Value object keeps its members sorted by key, so the order of these
// assignments has no effect on the output.
Json::Value ClientBlock() {
  Json::Value client(Json::objectValue);
  client["clientChannelId"] = "";
  client["clientType"] = "FAMILY_PC";
  client["clientVersion"] = GetClientVersion();
  client["userAccount"] = CAccountInfo::Get().GetCurUserName();
  client["clientId"] = "";
  client["osVersion"] = "";
  client["clientModel"] = "";
  client["imsi"] = "";
  return client;
}

// Picks the members by actionKey: transfers carry size, result and media type, failures carry the
// three codes instead. The host is taken from GetApiHost(), so the action's own serverHost field
// is ignored. The values are passed on as the strings the action holds, which is why a size
// appears in quotes.
Json::Value ActionInfo(const FileTransferReportStruct& action) {
  // Both upload keys rename the id member, the failed one too: an uploadFileError with the id up-3
  // gives "uploadFileId":"up-3", while a downloadFileError with down-4 gives "fileId":"down-4".
  const bool upload = action.actionKey == "uploadFile" || action.actionKey == "uploadFileError";
  const char* idKey = upload ? "uploadFileId" : "fileId";
  Json::Value info(Json::objectValue);
  if (action.actionKey == "uploadFile" || action.actionKey == "downloadFile") {
    info[idKey] = action.fileId;
    info["serverHost"] = GetApiHost();
    info["mediaType"] = action.mediaType;
    info["type"] = action.type;
    info["result"] = action.result;
    info["fileSize"] = action.fileSize;
    info["opType"] = action.opType;
    info["networkAccessMode"] = action.networkAccessMode;
    info["telecomsOperator"] = action.telecomsOperator;
  } else if (action.actionKey == "uploadFileError" || action.actionKey == "downloadFileError") {
    info[idKey] = action.fileId;
    info["serverHost"] = GetApiHost();
    info["type"] = action.type;
    info["statusCode"] = action.statusCode;
    info["errorCode"] = action.errorCode;
    info["serverErrorCode"] = action.serverErrorCode;
    info["networkAccessMode"] = action.networkAccessMode;
    info["telecomsOperator"] = action.telecomsOperator;
  } else {
    // An unknown key still yields an entry in the report: BuildActionReportBody writes it with
    // "actionInfo":null next to its key and time.
    return Json::Value(Json::nullValue);
  }
  return info;
}

// Local time, cut to whole seconds and padded with zeros, for example 2024-01-02 03:04:05.
std::string LocalTimeText() {
  SYSTEMTIME now = LocalSystemTime();
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  return text;
}

// The scheduler and the session have to be set before Execute starts the request. Callers check
// the session for null first; the future returned here goes to SignalObserver::Attach.
template <class Request>
auto StartReport(const std::string& body, const std::shared_ptr<eRestAPI::Session>& session) {
  auto request = std::make_shared<Request>(body);
  request->SetHttpScheduleManager(HttpScheduleManagerRegistry::Get().GetManager(kLaneReports));
  request->SetSession(session);
  return request->Execute();
}

// The answer's error (or the completion error) into the head; the report
// settings of a genuine success into the record.
template <class Response>
std::shared_ptr<Response> ReportAnswer(const std::shared_ptr<eRestAPI::FutureObject>& future,
                                       SignalResultBase& result) {
  result.error = future->GetError();
  // The cast is unchecked, so Response must be the answer type of the request that made this
  // future, as FileTransferReport goes with NDRESPAR_FILETRANSFERREPORT. A wrong pair would
  // compile and then read the wrong type.
  auto response = std::static_pointer_cast<eRestAPI::RequestFuture<Response>>(future)->GetResult();
  // An error value inside the answer replaces the completion error, and the null return keeps the
  // caller from copying settings out of a refused answer.
  if (response && response->errorValue != 0) {
    result.error = MakeServerErrorCode(response->errorValue);
    return nullptr;
  }
  // A request that ended without an answer and without an error would otherwise reach the
  // listeners as a success.
  if (!response && !result.error) result.error = MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  return response;
}

}  // namespace

std::string BuildActionReportBody(const UserActionList& actions) {
  Json::Value root(Json::objectValue);
  root["client"] = ClientBlock();
  for (const auto& action : actions) {
    if (!action) continue;
    Json::Value entry(Json::objectValue);
    entry["actionKey"] = action->actionKey;
    entry["actionTime"] = action->actionTime;
    entry["actionInfo"] = ActionInfo(*action);
    // Appending to the missing member turns it into an array. With an empty list, or one of null
    // entries only, the member never comes into being and the body holds the client block alone.
    root["actionInformations"].append(entry);
  }
  return WriteCompactJson(root);
}

std::string BuildLoginReportBody(const std::string& userName, const std::string& actionTime) {
  Json::Value root(Json::objectValue);
  root["client"] = ClientBlock();
  Json::Value entry(Json::objectValue);
  entry["actionKey"] = "userLogin";
  entry["actionTime"] = actionTime;
  Json::Value info(Json::objectValue);
  info["username"] = userName.substr(0, userName.find('@'));
  entry["actionInfo"] = info;
  root["actionInformations"].append(entry);
  return WriteCompactJson(root);
}

std::string BuildTransferStatsBody(const TransferRowList& rows) {
  pugi::xml_document doc;
  pugi::xml_node report = doc.append_child("filesReport");
  for (const auto& row : rows) {
    if (!row) continue;
    pugi::xml_node file = report.append_child("file");
    // The lambda holds a reference to this iteration's file node, so it must not be kept beyond
    // the loop body.
    auto entry = [&file](const char* key, const std::string& value) {
      pugi::xml_node node = file.append_child("entry");
      node.append_attribute("key").set_value(key);
      // pugixml escapes markup when saving, so values go in raw: f<2> is written as f&lt;2&gt;.
      node.text().set(value.c_str());
    };
    entry("fileId", row->GetFileId());
    entry("fileSize", std::to_string(row->GetFileSize()));
    entry("timespan", std::to_string(row->GetTimesPan()));
    entry("averageRate", std::to_string(row->GetAverageRate()));
    entry("relFileTime", std::to_string(row->GetRelFileTime()));
    entry("transferResult", std::to_string(row->GetTransferResult()));
    entry("errorCode", std::to_string(row->GetErrorCode()));
    entry("transferMode", std::to_string(row->GetTransferMode()));
    entry("opType", std::to_string(row->GetOpType()));
    entry("beginTime", row->GetBeginTime());
  }
  std::ostringstream out;
  // The document has no declaration node, so format_default makes pugixml write one itself.
  // Without rows the root comes out as <filesReport />.
  doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

int CFileSystemManager::SendActionReport(const UserActionList& actions, void* cookie) {
  return SendTransferReportBody(BuildActionReportBody(actions), cookie);
}

int CFileSystemManager::SendFileTransferReport(const TransferRowList& rows, void* cookie) {
  return SendTransferReportBody(BuildTransferStatsBody(rows), cookie);
}

// Both report kinds answer with the report settings on the same slot; the
// caller tells them apart by its cookie.
int CFileSystemManager::SendTransferReportBody(const std::string& body, void* cookie) {
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  // Without a session nothing is sent and no listener is called, so the caller learns of it only
  // through the 0.
  if (!session) return 0;
  auto result = std::make_unique<FSMRESPAR_FILETRANSFERREPORT>();
  result->cookie = cookie;
  // The callback uses this, so the manager has to outlive the request.
  SignalObserver::Attach(StartReport<eRestAPI::FileTransferReport>(body, session), std::move(result),
                         [this](const std::shared_ptr<eRestAPI::FutureObject>& done,
                                std::unique_ptr<SignalResultBase> r) {
                           if (!r) return;
                           auto& result = static_cast<FSMRESPAR_FILETRANSFERREPORT&>(*r);
                           // Settings are copied only from an accepted answer; after a failure the
                           // record keeps the values it was constructed with.
                           if (auto response = ReportAnswer<NDRESPAR_FILETRANSFERREPORT>(done, result))
                             static_cast<ReportSettingsFields&>(result) = *response;
                           // Listeners are told of failures too. The record is freed when the
                           // callback returns, so they must copy what they want to keep.
                           m_listenerHelper.Notify(&CFileSystemManagerListener::FileTransferReportResponse, &result);
                         });
  return 1;
}

int CFileSystemManager::SendUserLoginActionReport(void* cookie) {
  // The action time is taken here, when the report is built, not when the request leaves its
  // queue.
  const std::string body = BuildLoginReportBody(CAccountInfo::Get().GetCurUserName(), LocalTimeText());
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  if (!session) return 0;
  auto result = std::make_unique<FSMRESPAR_USERACTIONREPORT>();
  result->cookie = cookie;
  SignalObserver::Attach(StartReport<eRestAPI::UserActionReport>(body, session), std::move(result),
                         [this](const std::shared_ptr<eRestAPI::FutureObject>& done,
                                std::unique_ptr<SignalResultBase> r) {
                           if (!r) return;
                           auto& result = static_cast<FSMRESPAR_USERACTIONREPORT&>(*r);
                           // Called for its effect on result.error alone; the returned answer is
                           // dropped because this report passes no settings on.
                           ReportAnswer<NDRESPAR_USERACTIONREPORT>(done, result);
                           m_listenerHelper.Notify(&CFileSystemManagerListener::UserActionReportResponse, &result);
                         });
  // As in SendTransferReportBody, 1 means that the request was started; its outcome comes through
  // the listener.
  return 1;
}
