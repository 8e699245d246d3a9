// `Lumora` started with something else in the place of its remembered
// accounts, as a person meets it: under the test's own Xvfb against the
// emulator, driven only by XTest pointer and key input.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/windows/journey_layout.h"
#include "app/xinput_journey_fixture.h"
#include "core/special_file_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using journeytest::ShownWindow;
using journeytest::WaitFor;
using plat::POINT;

// Places inside the sign-in window, from its layout: the fields, the
// heading and the (light) code panel.
using journeylayout::login::kHeading;
using journeylayout::login::kPassword;
using journeylayout::login::kUser;
constexpr POINT kCodePanel = journeylayout::login::kQrSide;

bool Light(unsigned long rgb) { return (rgb >> 16) > 0xE0 && ((rgb >> 8) & 0xFF) > 0xE0 && (rgb & 0xFF) > 0xE0; }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StartJourney : public journeytest::XInputJourneyFixture {
 protected:
  // The program's log line that holds `text`, or "".
  std::string LogLineWith(const std::string& text) const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folders_.dataRoot(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->path().extension() != ".log") continue;
      const std::string log = ReadAll(it->path());
      const size_t at = log.find(text);
      if (at == std::string::npos) continue;
      const size_t start = log.rfind('\n', at) + 1;
      return log.substr(start, log.find('\n', at) - start);
    }
    return "";
  }
};

// A FIFO in the place of userinfo.xml used to hold the start in its open for
// good: no sign-in window ever came. It is read as an unreadable file now (no
// remembered accounts) and named in an error line; the sign-in that follows
// keeps the account in a file of its own in the FIFO's place.
TEST_F(StartJourney, AFifoInPlaceOfTheRememberedAccountsHoldsNothingUp) {
  const fs::path userinfo = folders_.dataFolder() / "userinfo.xml";
  fs::create_directories(folders_.dataFolder());
  ASSERT_TRUE(specialfile::PlantSpecial(specialfile::Kind::kFifo, userinfo));
  // A start still held in the open is let go when the test ends.
  specialfile::FifoReleaser release;
  release.Add(userinfo);
  StartLumora("");
  if (HasFatalFailure()) return;

  const ShownWindow login = WaitWindow(L"LoginWndFrame");
  ASSERT_TRUE(login.hwnd) << "no sign-in window";
  ASSERT_TRUE(WaitFor([&] { return Light(Pixel(login, kCodePanel.x, kCodePanel.y)) && AnyDark(login, kHeading); }, 120s));
  Shot("start_journey_01_sign_in");
  std::string named;
  EXPECT_TRUE(WaitFor([&] { return !(named = LogLineWith(userinfo.string() + " is a FIFO")).empty(); }));
  EXPECT_NE(named.find("[ERROR]"), std::string::npos) << named;

  Click(login, kUser.x, kUser.y);
  Type("demo");
  Click(login, kPassword.x, kPassword.y);
  Type("demo123");
  Key(XK_Return);
  ASSERT_TRUE(WaitGone(L"LoginWndFrame"));
  ASSERT_TRUE(WaitWindow(L"SelecteFamilyWndFrame").hwnd);
  ASSERT_TRUE(WaitFor([&] { return fs::is_regular_file(userinfo) && ReadAll(userinfo).find("demo") != std::string::npos; }));
  // The family window has drawn its page (the families, or the only one's
  // welcome): its right end, wider than the sign-in window was, is no longer
  // the bare screen, and its title shows.
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto chooser = Find(L"SelecteFamilyWndFrame");
        return chooser && Light(Pixel(*chooser, chooser->Width() - 30, chooser->Height() / 2)) &&
               AnyDark(*chooser, plat::RECT{50, 12, 130, 32});
      },
      120s));
  Shot("start_journey_02_signed_in");
}

}  // namespace
