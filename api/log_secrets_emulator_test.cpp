// What the log keeps of the secrets a session sends: a sign-in, a listing,
// an upload and a download against the service emulator leave no session
// key, signature or token in the log that could replay a request.
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

#include "api/account_ops.h"
#include "api/corp_space.h"
#include "api/download.h"
#include "api/emulator_fixture.h"
#include "api/family_upload.h"
#include "core/digest.h"
#include "core/log_mask.h"
#include "core/log_testcapture.h"
#include "net/http_scheduler.h"
#include "net/session.h"

using namespace std::chrono_literals;

namespace {

// Adds one helper to the emulator fixture, so that the test reads as a plain sequence of client
// calls. Each call is run and waited for before the next, because later steps take ids and
// addresses from earlier answers.
class LogSecretsTest : public apitest::ClientEmulatorFixture {
 protected:
  template <class Request>
  auto Run(const std::shared_ptr<Request>& request, const std::shared_ptr<eRestAPI::Session>& session) {
    // Chosen at compile time: a request type that does not derive from SessionRequestBase need not
    // have SetSession, and an ordinary if would still have to compile the call.
    if constexpr (std::is_base_of_v<eRestAPI::SessionRequestBase, Request>) request->SetSession(session);
    request->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
    auto future = request->Execute();
    // EXPECT and not ASSERT, as a fatal assertion can only be used in a function returning void. A
    // timeout is recorded and the future is still returned.
    EXPECT_TRUE(future->Wait(60s));
    return future;
  }
};

TEST_F(LogSecretsTest, ASessionsSecretsNeverReachTheLogWhole) {
  // Capturing starts before the sign-in, since that request uses the password and its answer
  // brings the session key, session secret and access token.
  ScopedLogCapture log;
  // Sign-in.
  auto login = Run(std::make_shared<eRestAPI::OVLogin>("demo", "demo123", "1.0.0.1"), nullptr);
  ASSERT_FALSE(login->GetError()) << login->GetError().message();
  auto signedIn = login->GetResult();
  ASSERT_NE(signedIn, nullptr);
  // The requests below are given the session built from this answer, so their keys and signatures
  // come from the secrets searched for at the end.
  auto session = std::make_shared<eRestAPI::Session>(signedIn->sessionKey, signedIn->sessionSecret);

  // A listing.
  auto corps = Run(std::make_shared<eRestAPI::OVListCorp>(), session);
  ASSERT_NE(corps->GetResult(), nullptr);
  ASSERT_FALSE(corps->GetResult()->list->empty());
  const std::string corpId = corps->GetResult()->list->front()->corpId;

  // An upload: create, status, data, commit.
  const std::string data(70000, 'u');
  std::string md5;
  // The create request announces size and digest, so both are taken from the same string that is
  // written to the file.
  CalcStringMd5(data, md5);
  const auto file = dir_.path() / "upload.bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading below.
  std::ofstream(file, std::ios::binary) << data;
  auto created = Run(std::make_shared<eRestAPI::CFMCreateUploadFile>(
                         "300001", "", "", "upload.bin", static_cast<int64_t>(data.size()), md5, 1, false),
                     session);
  ASSERT_NE(created->GetResult(), nullptr) << created->GetError().message();
  auto state = Run(std::make_shared<eRestAPI::OVGetUploadContext>("300001", created->GetResult()->uploadFileId,
                                                                  "", false),
                   session);
  ASSERT_NE(state->GetResult(), nullptr);
  {
    // The test owns the descriptor and closes it only after Run has waited for the transfer that
    // uses it.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    auto put = Run(std::make_shared<eRestAPI::OVUploadFileData>(fd, state->GetResult()->fileUploadUrl, "300001",
                                                                "", state->GetResult()->uploadFileId, 0,
                                                                0x20000, false),
                   session);
    ::close(fd);
    ASSERT_FALSE(put->GetError()) << put->GetError().message();
  }
  // The id and the commit address come from the status answer, not from the create answer.
  auto commit = Run(std::make_shared<eRestAPI::OVCommitUploadFile>("300001", "", state->GetResult()->uploadFileId,
                                                                   state->GetResult()->fileCommitUrl, 0, 0),
                    session);
  ASSERT_FALSE(commit->GetError()) << commit->GetError().message();

  // A download of a corporate file.
  emu::StoredFile readme;
  // The loop does not stop at a match, so the last file of that name is used; an id still empty
  // afterwards means there was none.
  for (const auto& f : emu_->ListFiles())
    if (f.name == "readme.txt") readme = f;
  ASSERT_FALSE(readme.id.empty());
  auto addr = Run(std::make_shared<eRestAPI::OVGetDownloadAddr>(corpId, "", readme.id, 1), session);
  ASSERT_NE(addr->GetResult(), nullptr) << addr->GetError().message();
  {
    const auto target = dir_.path() / "readme.txt";
    // O_CREAT needs the mode argument; 0600 gives access to the owner alone.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    auto fetched = Run(std::make_shared<eRestAPI::OVDownloadFileData>(
                           fd, addr->GetResult()->fileDownloadUrl, corpId, static_cast<uint64_t>(readme.size),
                           addr->GetResult()->serverDate, 0, true, 0x20000),
                       session);
    ::close(fd);
    ASSERT_FALSE(fetched->GetError()) << fetched->GetError().message();
  }

  // Read after the last Run has returned, so the search covers the steps from sign-in to download.
  const std::string text = log.Text();
  // The headers were logged, cut short.
  EXPECT_NE(text.find("SessionKey:" + signedIn->sessionKey.substr(0, kKeptSecretChars) + kMaskedValue),
            std::string::npos)
      << text;
  // Every secret the service received, and those of the sign-in answer.
  std::set<std::string> secrets = {signedIn->sessionKey, signedIn->sessionSecret, signedIn->eAccessToken,
                                   "demo123"};
  // Counts signed requests, while the set keeps equal values, such as the repeated session key,
  // only once.
  size_t signatures = 0;
  for (const auto& request : emu_->Requests("")) {
    for (const char* name : {"SessionKey", "Signature", "AppSignature"}) {
      auto it = request.headers.find(name);
      // An empty value has to be left out: find("") succeeds in any text and would fail the check
      // below.
      if (it == request.headers.end() || it->second.empty()) continue;
      secrets.insert(it->second);
      signatures += std::string(name) == "Signature";
    }
  }
  // Guards against an empty success: if no signatures were collected, the search below would prove
  // nothing about them.
  EXPECT_GE(signatures, 6u);
  for (const auto& secret : secrets) {
    // A secret no longer than the kept prefix would appear whole even when cut short. With
    // "demo123" in the set, the kept length must be below 7.
    ASSERT_GT(secret.size(), kKeptSecretChars);
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
