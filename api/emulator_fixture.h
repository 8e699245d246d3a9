#pragma once
// Clients of the service emulator in tests: the client configuration points
// at the emulator and session_ holds a sign-in; SignedInEmulatorFixture also
// runs an asynchronous scheduler.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/digest.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "emulator/test_client.h"
#include "net/http_scheduler.h"
#include "net/session.h"

namespace apitest {

// Pseudo-random bytes, the same for the same seed.
inline std::string Bytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 16);
  }
  return out;
}

// Lower-case hex MD5 of data (the MD5 of empty data for an empty text).
inline std::string Md5Of(const std::string& data) {
  std::string hex = "d41d8cd98f00b204e9800998ecf8427e";
  CalcStringMd5(data, hex);
  return hex;
}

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
