// GIF splitting and the GIF players, on fixtures the tests make.
#include <minizip/zip.h>

#include <cairo.h>

#include <fstream>

#include "kitext/gif_player.h"
#include "kitext/gif_test_util.h"
#include "kitext/register_controls.h"
#include "platform/kit/test_kit.h"

namespace {

using namespace DuiLib;
using namespace kittest;
using giftest::Frame;
using giftest::MakeGif;
using giftest::Solid;

// Plain 0xRRGGBB values. Pixels read from frame bitmaps also carry alpha, so opaque red is
// 0xFFFF0000 there.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
// Frames name their colours by position here: 0 white, 1 red, 2 green, 3 blue.
const std::vector<std::uint32_t> kPalette = {kWhite, kRed, kGreen, kBlue};

// Three 8 x 8 frames, red, green, blue.
std::vector<std::uint8_t> ThreeFrames() {
  // MakeGif takes the screen size, the palette, the background index and the frames; Solid takes
  // left, top, width, height and a palette index, then optionally a disposal method.
  return MakeGif(8, 8, kPalette, 0, {Solid(0, 0, 8, 8, 1), Solid(0, 0, 8, 8, 2), Solid(0, 0, 8, 8, 3)});
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A pixel of a frame bitmap as 0xAARRGGBB (premultiplied).
std::uint32_t FramePixel(const TGifFrame& f, int x, int y) {
  // Cairo must finish pending drawing before the pixel memory is read directly.
  cairo_surface_t* s = f.image.hBitmap->surface;
  cairo_surface_flush(s);
  // The stride counts bytes, so the row is found on the byte pointer before the cast to 32-bit
  // pixels.
  auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
  return row[x];
}

// ---------------------------------------------------------------- splitting

TEST(GifSplit, FramesAreComposedAsTheDisposalMethodsAsk) {
  // Frame 0 fills the screen red; frame 1 paints a 2 x 2 blue square, so at
  // (5, 5) frame 1 shows what the disposal of frame 0 left there.
  struct Case {
    const char* name;
    int disposal;
    // Expected pixel of frame 1 at (5, 5), outside the blue square.
    std::uint32_t at55;
  } cases[] = {
      {"0 clears to transparent", 0, 0x00000000},
      {"1 leaves the frame", 1, 0xFFFF0000},
      {"2 fills with the background (alpha 0)", 2, 0x00000000},
      {"3 leaves the frame", 3, 0xFFFF0000},
  };
  for (const auto& c : cases) {
    // Only frame 0's method varies. A frame's disposal runs after its own bitmap is made, so its
    // effect shows in the next frame.
    auto bytes = MakeGif(8, 8, kPalette, 0, {Solid(0, 0, 8, 8, 1, c.disposal), Solid(0, 0, 2, 2, 3)});
    auto gif = SplitGif(bytes.data(), bytes.size());
    ASSERT_TRUE(gif) << c.name;
    ASSERT_EQ(gif->frames.size(), 2u) << c.name;
    EXPECT_EQ(FramePixel(gif->frames[1], 1, 1), 0xFF0000FFu) << c.name;
    // Methods 0 and 2 both read as 0 here: the white background has alpha 0, and premultiplying by
    // that clears its colour too.
    EXPECT_EQ(FramePixel(gif->frames[1], 5, 5), c.at55) << c.name;
    // One pixel that is not opaque is enough to set the flag, so it follows what is left around
    // the square.
    EXPECT_EQ(gif->frames[1].image.alphaChannel, c.at55 == 0) << c.name;
  }
}

TEST(GifSplit, RecordsTheScreenTheFramesAndTheirTransparency) {
  Frame holes = Solid(0, 0, 8, 8, 2);
  // Palette index 0 now means "not drawn" in this frame.
  holes.transparent = 0;
  for (int x = 0; x < 8; ++x) holes.pixels[static_cast<size_t>(x)] = 0;  // first row shows through
  holes.delay = 7;
  auto bytes = MakeGif(8, 8, kPalette, 3, {Solid(0, 0, 8, 8, 1), holes});
  auto gif = SplitGif(bytes.data(), bytes.size());
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 8);
  EXPECT_EQ(gif->height, 8);
  // Four palette entries of three bytes each.
  EXPECT_EQ(gif->globalTableSize, 12);
  EXPECT_EQ(gif->background, 0x000000FFu);  // blue, alpha 0
  EXPECT_EQ(gif->frames[1].delay, 7);
  // No method was given to Solid, so this is the helper's default, which leaves the red frame in
  // place for the next check.
  EXPECT_EQ(gif->frames[1].disposal, 1);
  EXPECT_EQ(FramePixel(gif->frames[1], 3, 0), 0xFFFF0000u);  // the red frame under the hole
  EXPECT_EQ(FramePixel(gif->frames[1], 3, 1), 0xFF00FF00u);
  // A mask colour becomes transparent.
  auto masked = SplitGif(bytes.data(), bytes.size(), 0xFF00FF00);
  ASSERT_TRUE(masked);
  // The mask is compared with the finished pixel, alpha included, so it takes 0xFF00FF00 to match
  // opaque green.
  EXPECT_EQ(FramePixel(masked->frames[1], 3, 1), 0u);
  EXPECT_TRUE(masked->frames[1].image.alphaChannel);
}

TEST(GifSplit, InterlacedFramesAndFramesWithoutControlExtension) {
  Frame rows;
  rows.width = 4;
  rows.height = 8;
  rows.interlaced = true;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) rows.pixels.push_back(static_cast<std::uint8_t>(1 + y % 3));
  Frame plain = Solid(0, 0, 4, 8, 3);
  plain.controlExtension = false;
  auto bytes = MakeGif(4, 8, kPalette, 0, {rows, plain});
  auto gif = SplitGif(bytes.data(), bytes.size());
  ASSERT_TRUE(gif);
  const std::uint32_t colour[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (int y = 0; y < 8; ++y) EXPECT_EQ(FramePixel(gif->frames[0], 2, y), colour[y % 3]) << "row " << y;
  // Without a control extension there is no stored delay, and -1 tells that apart from a delay of
  // 0.
  EXPECT_EQ(gif->frames[1].delay, -1);
  EXPECT_EQ(FramePixel(gif->frames[1], 0, 0), 0xFF0000FFu);
}

TEST(GifSplit, BadFilesAreNotAnimated) {
  const auto good = ThreeFrames();
  // Offsets used below: 0 is the signature, 6 to 9 hold width and height with the low byte first,
  // 10 the packed table flags and 11 the background index.
  auto edit = [&](size_t at, std::uint8_t v) {
    auto b = good;
    b[at] = v;
    return b;
  };
  // Keeps the first n bytes. 10 is less than the 13-byte header; 20 is less than the 25 bytes that
  // header and 12-byte table need.
  auto cut = [&](size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(n)); };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"not a GIF", edit(0, 'P')},
      {"header cut short", cut(10)},
      {"colour table past the end", cut(20)},
      {"background index past the table", edit(11, 4)},
      {"zero width", edit(6, 0)},
      {"absurd screen", [&] {
         // Makes the screen 65535 x 65535, far above kMaxGifScreenPixels.
         auto b = edit(6, 0xFF);
         b[7] = 0xFF;
         b[8] = 0xFF;
         b[9] = 0xFF;
         return b;
       }()},
      {"one frame", MakeGif(8, 8, kPalette, 0, {Solid(0, 0, 8, 8, 1)})},
      {"cut inside the second frame", [&] {
         // Just past the second frame's control extension.
         size_t second = 0;
         // Finds the second control extension by its two marker bytes; seen goes up only on a
         // match because && stops early.
         for (size_t i = 0, seen = 0; i + 1 < good.size(); ++i)
           if (good[i] == 0x21 && good[i + 1] == 0xF9 && ++seen == 2) second = i;
         // The extension takes 8 bytes, so the cut falls 4 bytes into the 10-byte image
         // descriptor. The walk keeps one whole frame, one too few to animate.
         return cut(second + 12);
       }()},
      {"colour table claims more than there is", [&] {
         auto b = MakeGif(8, 8, kPalette, 0, {Solid(0, 0, 8, 8, 1), Solid(0, 0, 8, 8, 2)});
         // The low three bits set to 7 give 3 << 8 = 768 table bytes, so the first block would
         // start at 781.
         b[10] = 0x87;  // 256 entries
         return b;
       }()},
  };
  for (const auto& c : cases) EXPECT_FALSE(SplitGif(c.bytes.data(), c.bytes.size())) << c.name;
}

TEST(GifSplit, AWalkThatMeetsAnUnknownBlockKeepsTheFramesBeforeIt) {
  auto bytes = ThreeFrames();
  // Replace the trailer by a block of no known kind, after some junk.
  bytes.back() = 0x99;
  // These bytes are never looked at, because the walk ends at the 0x99 before them.
  bytes.insert(bytes.end(), {1, 2, 3});
  auto gif = SplitGif(bytes.data(), bytes.size());
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->frames.size(), 3u);
  // A frame whose image the decoder refuses (it reaches past the screen) is left out.
  auto wide = MakeGif(8, 8, kPalette, 0, {Solid(0, 0, 8, 8, 1), Solid(4, 4, 8, 8, 2), Solid(0, 0, 8, 8, 3)});
  // The middle frame would reach column 12 of an 8-wide screen. The walk still counts three
  // frames, and the two that decode are kept.
  gif = SplitGif(wide.data(), wide.size());
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->frames.size(), 2u);
}

// A 2048 x 2048 screen holds a sixteenth of the pixel budget: sixteen frames
// are read at most, whether they decode or not. Undecodable frames (each
// reaching past the screen) come first, then two good ones; a good one is
// shown only when it is among the first sixteen frames, so after fifteen bad
// ones only the first good one is, and after 2,000 none.
TEST(GifSplit, FramesThatFailToDecodeCountAgainstTheBudget) {
  constexpr int kSide = 2048;
  // 2048 x 2048 is exactly kMaxGifScreenPixels, which is still accepted, as only larger screens
  // are refused.
  constexpr size_t kBudgetFrames = kMaxGifTotalPixels / (static_cast<std::uint64_t>(kSide) * kSide);
  // The cases below are built around sixteen; if the limits change, this fails first and points to
  // them.
  ASSERT_EQ(kBudgetFrames, 16u);
  auto hostile = [](size_t bad) {
    // An 8-pixel frame placed at 2044 ends at 2052, past the 2048 edge.
    std::vector<Frame> frames(bad, Solid(kSide - 4, kSide - 4, 8, 8, 1));
    frames.push_back(Solid(0, 0, 8, 8, 2));
    frames.push_back(Solid(0, 0, 8, 8, 3));
    return MakeGif(kSide, kSide, kPalette, 0, frames);
  };
  const struct {
    size_t bad;
    size_t shown;  // 0: not animated
  } cases[] = {{kBudgetFrames - 1, 1}, {2000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    const auto bytes = hostile(c.bad);
    auto gif = SplitGif(bytes.data(), bytes.size());
    if (c.shown == 0) {
      EXPECT_FALSE(gif);
      continue;
    }
    ASSERT_TRUE(gif);
    // One shown frame is enough here: the minimum of two applies to the frames walked, not to
    // those decoded.
    EXPECT_EQ(gif->frames.size(), c.shown);
  }
}

// ---------------------------------------------------------------- players

class GifTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The GIF and GIFEX tags must be known before a window's XML is built.
    RegisterControlTags();
    WriteFile(skin.path() / "anim.gif", ThreeFrames());
    // A single frame is not animated, so this file exercises the ordinary picture path.
    WriteFile(skin.path() / "still.gif", MakeGif(8, 8, kPalette, 0, {Solid(0, 0, 8, 8, 2)}));
  }
  // The trailing Control takes the space left over, so the controls under test sit at the top with
  // the heights they ask for.
  std::unique_ptr<KitWindow> Open(const std::wstring& control) {
    auto w = std::make_unique<KitWindow>(L"<Window size=\"200,100\"><VerticalLayout>" + control +
                                         L"<Control/></VerticalLayout></Window>");
    EXPECT_TRUE(w->Open(0, 0, 200, 100)) << w->error;
    // The first paint loads the GIF and starts its animation; without it, advancing the clock
    // would bring no steps.
    w->Paint();
    return w;
  }
  // The window's picture at a point, as 0xRRGGBB.
  static std::uint32_t Pixel(KitWindow& w, int x, int y) {
    // Paints the window into an image of its own, so a check sees the present frame without an
    // earlier Paint call.
    HDC dc = CreateImageDC(200, 100);
    RECT rc{0, 0, 200, 100};
    w.m_pm.PaintTo(dc, rc, rc);
    cairo_surface_t* s = GetDCSurface(dc);
    cairo_surface_flush(s);
    auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    // Drops the alpha byte so that the result compares with kRed and the others.
    std::uint32_t p = row[x] & 0xFFFFFF;
    DeleteDC(dc);
    return p;
  }
};

TEST_F(GifTest, ALoopingGifStepsEveryElapseAndReportsEachStep) {
  auto w = Open(L"<GIF name=\"gif\" bkimage=\"anim.gif\" Elapse=\"50\" loop=\"true\" height=\"30\"/>");
  auto* gif = static_cast<CGIFUI*>(w->Find(L"gif"));
  ASSERT_EQ(gif->GetFrameCount(), 3);
  EXPECT_EQ(Pixel(*w, 50, 15), kRed);
  // One millisecond short of the interval; the first pass of the loop adds the missing one.
  Advance(49);
  EXPECT_TRUE(w->log.Of(L"gifstep").empty());
  // The picture after each step. The fourth entry shows that the loop has wrapped.
  const std::uint32_t shown[] = {kGreen, kBlue, kRed, kGreen};
  for (int step = 0; step < 4; ++step) {
    Advance(step == 0 ? 1 : 50);
    auto steps = w->log.Of(L"gifstep");
    ASSERT_EQ(steps.size(), static_cast<size_t>(step + 1));
    EXPECT_EQ(steps.back().code, 208);
    EXPECT_EQ(steps.back().wParam, 2u);
    // The step reports the frame just left: 0 while green, frame 1, is already on screen. The
    // fourth step gives 3 % 3 = 0 again.
    EXPECT_EQ(steps.back().lParam, step % 3);
    EXPECT_EQ(Pixel(*w, 50, 15), shown[step]) << "after step " << step;
  }
  EXPECT_TRUE(w->log.Of(L"gifstop").empty());
}

TEST_F(GifTest, AGifThatPlaysOnceStopsAndShowsItsFirstFrame) {
  auto w = Open(L"<GIF name=\"gif\" bkimage=\"anim.gif\" Elapse=\"50\" loop=\"no\" height=\"30\"/>");
  auto* gif = static_cast<CGIFUI*>(w->Find(L"gif"));
  // Two intervals lead to frames 1 and 2. The last frame also gets its full interval, so the stop
  // comes only with the third.
  Advance(50);
  Advance(50);
  EXPECT_TRUE(w->log.Of(L"gifstop").empty());
  Advance(50);
  ASSERT_EQ(w->log.Of(L"gifstep").size(), 3u);
  auto stops = w->log.Of(L"gifstop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].code, 208);
  // The finished animation is gone, and GetShownFrame turns its -1 into 0.
  EXPECT_EQ(gif->GetShownFrame(), 0);
  EXPECT_EQ(Pixel(*w, 50, 15), kRed);
  // Ten more intervals add no step.
  Advance(500);
  EXPECT_EQ(w->log.Of(L"gifstep").size(), 3u);
  // Played again from its first frame.
  ASSERT_TRUE(gif->PlayAnimation(0));
  Advance(50);
  EXPECT_EQ(w->log.Of(L"gifstep").size(), 4u);
  // A reported frame of 0 shows that it started over rather than going on from the end.
  EXPECT_EQ(w->log.Of(L"gifstep").back().lParam, 0);
}

TEST_F(GifTest, PausedGifsKeepTheirFrameAndPlayFromTheStart) {
  auto w = Open(L"<GIF name=\"gif\" bkimage=\"anim.gif\" Elapse=\"50\" height=\"30\"/>");
  auto* gif = static_cast<CGIFUI*>(w->Find(L"gif"));
  Advance(50);
  ASSERT_TRUE(gif->PasedAnimation(0));
  Advance(500);
  EXPECT_EQ(w->log.Of(L"gifstep").size(), 1u);
  // Frame 1 is still shown, so pausing keeps the animation; a stopped one would show frame 0.
  EXPECT_EQ(gif->GetShownFrame(), 1);
  ASSERT_TRUE(gif->PlayAnimation(0));
  // Playing rewinds at once, before any interval has passed.
  EXPECT_EQ(gif->GetShownFrame(), 0);
  Advance(50);
  EXPECT_EQ(w->log.Of(L"gifstep").size(), 2u);
}

TEST_F(GifTest, StillPicturesDrawWithoutSteps) {
  auto w = Open(L"<GIF name=\"gif\" bkimage=\"still.gif\" Elapse=\"50\" height=\"30\"/>"
                L"<GIF name=\"png\" bkimage=\"fg.png\" Elapse=\"0\" height=\"30\"/>");
  EXPECT_EQ(Pixel(*w, 50, 15), kGreen);
  // y = 45 falls in the second control, which covers rows 30 to 59.
  EXPECT_EQ(Pixel(*w, 50, 45), 0x22AA44u);
  Advance(500);
  EXPECT_TRUE(w->log.Of(L"gifstep").empty());
  // No frames means the green picture came from the manager, not from the player.
  EXPECT_EQ(static_cast<CGIFUI*>(w->Find(L"gif"))->GetFrameCount(), 0);
  // "Elapse" of 0 keeps the interval.
  EXPECT_EQ(static_cast<CGIFUI*>(w->Find(L"png"))->GetElapseTime(), 100u);
}

// The hostile picture as a skin file, read as any GIF the kit shows: a hundred
// frames that never decode on a 2048 x 2048 screen, then two good ones. The
// frames read are bounded, so the good ones are never reached: it is not
// animated and never steps.
TEST_F(GifTest, AFileOfUndecodableFramesIsNotAnimated) {
  std::vector<Frame> frames(100, Solid(2044, 2044, 8, 8, 1));
  frames.push_back(Solid(0, 0, 8, 8, 2));
  frames.push_back(Solid(0, 0, 8, 8, 3));
  const auto bytes = MakeGif(2048, 2048, kPalette, 0, frames);
  WriteFile(skin.path() / "hostile.gif", bytes);
  auto w = Open(L"<GIF name=\"gif\" bkimage=\"hostile.gif\" Elapse=\"50\" loop=\"true\" height=\"30\"/>");
  // A count of 2 here would mean the good frames at the end had been reached.
  EXPECT_EQ(static_cast<CGIFUI*>(w->Find(L"gif"))->GetFrameCount(), 0);
  Advance(500);
  EXPECT_TRUE(w->log.Of(L"gifstep").empty());
}

TEST_F(GifTest, TheImageStringPlacesTheAnimation) {
  // Made before the window opens, because Open does the paint whose draws are checked.
  DrawLog draws;
  auto w = Open(L"<GIF name=\"gif\" bkimage=\"file='anim.gif' dest='0,0,16,16'\" width=\"100\" height=\"30\"/>");
  auto images = draws.Images();
  ASSERT_FALSE(images.empty());
  const RECT& rc = images.back().rc;
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, 0);
  EXPECT_EQ(rc.right, 16);
  EXPECT_EQ(rc.bottom, 16);
  EXPECT_EQ(Pixel(*w, 8, 8), kRed);
  // x = 30 lies inside the control but outside the 16-pixel dest; a picture filling the whole
  // control would be red here.
  EXPECT_NE(Pixel(*w, 30, 8), kRed);
}

TEST_F(GifTest, TheProgressGifShowsTheValuesFraction) {
  struct Case {
    // Expected widths are out of 200: 25 of 100 gives 50, 150 is clamped to the maximum and -5 to
    // the minimum, and 40 in 20..60 is half way, so 100.
    int min, max, value, width;
  } cases[] = {{0, 100, 25, 50}, {0, 100, 150, 200}, {0, 100, -5, 0}, {20, 60, 40, 100}};
  for (const auto& c : cases) {
    auto w = Open(L"<GIFEX name=\"bar\" bkimage=\"anim.gif\" width=\"200\"/>");
    auto* bar = static_cast<CGIFUIEX*>(w->Find(L"bar"));
    EXPECT_EQ(bar->GetFixedHeight(), 12);
    bar->SetMinValue(c.min);
    bar->SetMaxValue(c.max);
    bar->SetValue(c.value);
    // Made after Open, so that only the paint with the new values is logged.
    DrawLog draws;
    w->Paint();
    auto images = draws.Images();
    // An empty bar is skipped before it is recorded, so an empty log counts as width 0.
    int drawn = images.empty() ? 0 : images.back().rc.right - images.back().rc.left;
    EXPECT_EQ(drawn, c.width) << c.min << ".." << c.max << " value " << c.value;
  }
  auto w = Open(L"<GIFEX name=\"bar\" bkimage=\"anim.gif\" min=\"0\" max=\"0\" width=\"200\"/>");
  // Painting raises the maximum from 0 to 1, and Open has already painted once.
  EXPECT_EQ(static_cast<CGIFUIEX*>(w->Find(L"bar"))->GetMaxValue(), 1);
  // The progress GIF only repaints as it steps.
  Advance(300);
  EXPECT_TRUE(w->log.Of(L"gifstep").empty());
}

TEST_F(GifTest, GifsComeFromTheResourceZip) {
  std::filesystem::path zipPath = skin.path() / "skin.zip";
  zipFile zf = zipOpen64(zipPath.string().c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  zip_fileinfo info{};
  // The entry name has a forward slash while the bkimage below uses a backslash, so the lookup
  // must treat the two alike.
  ASSERT_EQ(zipOpenNewFileInZip64(zf, "wizard/prepareing.gif", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0),
            ZIP_OK);
  auto bytes = ThreeFrames();
  zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size()));
  // The entry is closed before the archive, and both before SetResourceZip opens the file, since
  // zipClose writes the archive's directory.
  zipCloseFileInZip(zf);
  zipClose(zf, nullptr);
  ASSERT_TRUE(CPaintManagerUI::SetResourceZip(L"skin.zip"));
  auto w = Open(L"<GIF name=\"gif\" bkimage=\"wizard\\prepareing.gif\" Elapse=\"50\" width=\"44\" height=\"16\"/>");
  EXPECT_EQ(static_cast<CGIFUI*>(w->Find(L"gif"))->GetFrameCount(), 3);
  Advance(50);
  EXPECT_EQ(w->log.Of(L"gifstep").size(), 1u);
}

TEST_F(GifTest, AnotherGifReplacesTheLoadedOne) {
  // Blue first, then red, so its first frame differs from anim.gif's red one.
  WriteFile(skin.path() / "two.gif", MakeGif(8, 8, kPalette, 0, {Solid(0, 0, 8, 8, 3), Solid(0, 0, 8, 8, 1)}));
  auto w = Open(L"<GIF name=\"gif\" bkimage=\"anim.gif\" Elapse=\"50\" height=\"30\"/>");
  auto* gif = static_cast<CGIFUI*>(w->Find(L"gif"));
  // Moves anim.gif to frame 1, so that the frame 0 checked below shows a new start.
  Advance(50);
  gif->SetBkImage(L"two.gif");
  // Setting the image alone loads nothing; the GIF is replaced while painting.
  w->Paint();
  EXPECT_EQ(gif->GetFrameCount(), 2);
  EXPECT_EQ(gif->GetShownFrame(), 0);
  EXPECT_EQ(Pixel(*w, 50, 15), kBlue);
  // A picture that cannot be found is forgotten once.
  gif->SetBkImage(L"missing.gif");
  w->Paint();
  // The failed draw emptied the string.
  EXPECT_STREQ(gif->GetBkImage(), L"");
}

}  // namespace
