#pragma once
// A client signed in to the service emulator: the client configuration points
// at the emulator, an asynchronous scheduler runs, session_ holds the sign-in.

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

class SignedInEmulatorFixture : public emu::testing::EmulatorFixture {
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
    scheduler_ = std::make_shared<AsyncHttpScheduleManager>();
    ASSERT_FALSE(scheduler_->Start());
    emu::testing::Session s = SignIn();
    ASSERT_FALSE(s.key.empty());
    session_ = std::make_shared<eRestAPI::Session>(s.key, s.secret);
  }
  void TearDown() override {
    if (scheduler_) {
      scheduler_->Stop();
    }
    SetConfigDirectoryOverride(L"");
    ResetServiceHostCache();
    EmulatorFixture::TearDown();
  }

  std::filesystem::path config_;
  std::shared_ptr<AsyncHttpScheduleManager> scheduler_;
  std::shared_ptr<eRestAPI::Session> session_;
};

}  // namespace apitest
