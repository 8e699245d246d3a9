#pragma once
// Clients of the service emulator in tests: the client configuration points
// at the emulator and session_ holds a sign-in; SignedInEmulatorFixture also
// runs an asynchronous scheduler.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/env.h"
#include "core/pathutil.h"
#include "emulator/test_client.h"
#include "net/http_scheduler.h"
#include "net/session.h"

namespace apitest {

class ClientEmulatorFixture : public emu::testing::EmulatorFixture {
 protected:
  void SetUp() override {
    EmulatorFixture::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    config_ = dir_.path() / "client-config";
    std::filesystem::create_directories(config_);
    std::string error;
    ASSERT_TRUE(emu_->WriteClientConfig(config_, &error)) << error;
    SetConfigDirectoryOverride(FromFsPath(config_));
    ResetServiceHostCache();
    emu::testing::Session s = SignIn();
    ASSERT_FALSE(s.key.empty());
    session_ = std::make_shared<eRestAPI::Session>(s.key, s.secret);
  }
  void TearDown() override {
    SetConfigDirectoryOverride(L"");
    ResetServiceHostCache();
    EmulatorFixture::TearDown();
  }

  std::filesystem::path config_;
  std::shared_ptr<eRestAPI::Session> session_;
};

class SignedInEmulatorFixture : public ClientEmulatorFixture {
 protected:
  void SetUp() override {
    ClientEmulatorFixture::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    scheduler_ = std::make_shared<AsyncHttpScheduleManager>();
    ASSERT_FALSE(scheduler_->Start());
  }
  void TearDown() override {
    if (scheduler_) {
      scheduler_->Stop();
    }
    ClientEmulatorFixture::TearDown();
  }

  std::shared_ptr<AsyncHttpScheduleManager> scheduler_;
};

}  // namespace apitest
