// The settings window as a person meets it, on a bare X server and under a
// window manager (openbox), driven by XTest input alone: opened from the
// notification icon's menu, its network page filled with the keyboard in
// its fields, Enter saves and closes it; opened again, a field changed and
// Escape closes it and stores nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/windows/picker_journey_fixture.h"

// A namespace of its own: the unity batch's other journeys have names of
// their own for the layout's places.
namespace settingsjourney {

namespace settings = journeylayout::settings;
using journeytest::Bluish;
using journeytest::kSeen;
using journeytest::ShownWindow;
using journeytest::WaitFor;
using plat::POINT;
using plat::RECT;

class SettingsJourney : public journeytest::PickerJourneyFixture, public ::testing::WithParamInterface<bool> {
 protected:
  SettingsJourney() { underWindowManager_ = GetParam(); }

  std::string Desktop() const { return underWindowManager_ ? "openbox" : "bare"; }
  // "设置" from the icon's menu: the settings window, once drawn (its blue
  // OK button shows).
  ShownWindow OpenSettings() {
    POINT icon{};
    EXPECT_TRUE(WaitFor([&] { return TrayIconCentre(&icon); }, kSeen));
    input_->Click(icon.x, icon.y, 3);
    const ShownWindow menu = WaitWindow(L"MenuWnd");
    if (!menu.hwnd) return ShownWindow{};
    EXPECT_TRUE(WaitFor([&] { return AnyDark(menu, RECT{0, 0, menu.Width(), menu.Height()}); }, kSeen));
    Click(menu, menu.Width() / 2, journeylayout::trayicon::kSettingsItemY);
    const ShownWindow w = WaitWindow(L"SettingWnd", L"设置");
    EXPECT_TRUE(w.hwnd && WaitFor([&] { return Bluish(Pixel(w, settings::kOk.x, settings::kOk.y)); }, kSeen));
    return w;
  }
  // Until the window is gone and off the screen: its blue OK button no
  // longer shows at its place.
  bool WaitClosed(const ShownWindow& w) {
    return WaitGone(L"SettingWnd", L"设置", kSeen) &&
           WaitFor([&] { return !Bluish(Pixel(w, settings::kOk.x, settings::kOk.y)); }, kSeen);
  }
  // The network page, once its option shows it chosen (its word turns blue).
  void ShowNetworkPage(const ShownWindow& w) {
    const POINT tab = settings::kNetworkTab;
    Click(w, tab.x, tab.y);
    EXPECT_TRUE(WaitFor([&] { return AnyPixel(w, RECT{tab.x - 20, tab.y - 8, tab.x + 20, tab.y + 8}, Bluish); }, kSeen));
  }
  // Where the text of a field ends (its caret included), or the field's
  // left when it shows only its caret or nothing.
  int TextEnd(const ShownWindow& w, RECT field) {
    int end = field.left;
    for (const journeytest::Span& run : Spans(w, field, journeytest::Dark))
      if (run.Width() > 2) end = run.right;
    return end;
  }
  // The proxy settings as stored: an element of setting.xml.
  std::string Stored(const std::string& key) const {
    const std::string text = SettingFile();
    const std::string open = "<" + key + ">";
    const size_t at = text.find(open);
    if (at == std::string::npos) return "<absent>";
    const size_t end = text.find("</" + key + ">", at);
    return end == std::string::npos ? "<unclosed>" : text.substr(at + open.size(), end - at - open.size());
  }
  std::string SettingFile() const {
    std::ifstream in(folders_.dataFolder() / "setting.xml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// HTTP proxy chosen, host typed in "服务器", Tab, port typed, Return: the
// window closes with host and port stored. Opened again (the stored values
// show), the host changed and Escape: the window closes and the store is as
// it was.
TEST_P(SettingsJourney, EnterInAFieldSavesAndEscapeDiscards) {
  StartLumora("");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SignInWindow().hwnd);

  ShownWindow w = OpenSettings();
  ASSERT_TRUE(w.hwnd);
  Shot("settings_journey_01_open_" + Desktop());
  ShowNetworkPage(w);
  Click(w, settings::kProxyKind.x, settings::kProxyKind.y);
  const ShownWindow kinds = WaitWindow(L"ComboWnd");
  ASSERT_TRUE(kinds.hwnd);
  ASSERT_TRUE(WaitFor([&] { return AnyDark(kinds, RECT{0, 0, kinds.Width(), kinds.Height()}); }, kSeen));
  Shot("settings_journey_02_proxy_kinds_" + Desktop());
  Click(kinds, settings::kKindRowX, settings::kKindRowHeight + settings::kKindRowHeight / 2);  // "HTTP 代理"
  ASSERT_TRUE(WaitGone(L"ComboWnd", nullptr, kSeen));
  // The fields are open for typing once their captions are no longer grey.
  ASSERT_TRUE(WaitFor([&] { return AnyDark(w, settings::kServerCaption); }, kSeen));
  Click(w, settings::kServer.x, settings::kServer.y);
  Type("proxy.example");
  Key(XK_Tab);
  Type("3128");
  ASSERT_TRUE(WaitFor([&] { return TextEnd(w, settings::kPortText) > settings::kPortText.left + 20; }, kSeen))
      << "the port typed after Tab does not show in its field";
  EXPECT_GT(TextEnd(w, settings::kServerText), settings::kServerText.left + 60);
  Shot("settings_journey_03_typed_" + Desktop());
  Key(XK_Return);
  ASSERT_TRUE(WaitClosed(w)) << "Enter in the port field left the window open";
  Shot("settings_journey_04_saved_" + Desktop());
  EXPECT_EQ(Stored("proxy_type"), "1");
  EXPECT_EQ(Stored("proxy_host"), "proxy.example");
  EXPECT_EQ(Stored("proxy_port"), "3128");
  const std::string saved = SettingFile();

  // Opened again: the stored kind, host and port show.
  w = OpenSettings();
  ASSERT_TRUE(w.hwnd);
  ShowNetworkPage(w);
  ASSERT_TRUE(WaitFor(
      [&] {
        return AnyDark(w, settings::kKindText) && TextEnd(w, settings::kServerText) > settings::kServerText.left + 60 &&
               TextEnd(w, settings::kPortText) > settings::kPortText.left + 20;
      },
      kSeen));
  Shot("settings_journey_05_reopened_" + Desktop());
  const int storedEnd = TextEnd(w, settings::kServerText);
  Click(w, settings::kServer.x, settings::kServer.y);
  Key(XK_a, {XK_Control_L});
  Type("changed.example.org");
  ASSERT_TRUE(WaitFor([&] { return TextEnd(w, settings::kServerText) > storedEnd + 20; }, kSeen))
      << "the new host does not show in its field";
  Shot("settings_journey_06_changed_" + Desktop());
  Key(XK_Escape);
  ASSERT_TRUE(WaitClosed(w)) << "Escape in the server field left the window open";
  Shot("settings_journey_07_discarded_" + Desktop());
  EXPECT_EQ(Stored("proxy_host"), "proxy.example");
  EXPECT_EQ(SettingFile(), saved);
}

INSTANTIATE_TEST_SUITE_P(Desktops, SettingsJourney, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("UnderOpenbox") : std::string("OnABareServer");
                         });

}  // namespace settingsjourney
