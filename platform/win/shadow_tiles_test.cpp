#include "platform/win/shadow_tiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/gdi.h"

namespace plat::win {
namespace {

using Pixels = std::vector<std::uint32_t>;

// Never drawn: its colour exceeds its alpha, which premultiplied pixels do not.
constexpr std::uint32_t kUntouched = 0x10FFFFFFu;

struct Case {
  const char* name;
  DropShadow shadow;
};

const Case kShadows[] = {
    {"common", {7, 20, 70, 0, 5, 0}},
    {"negative size", {-7, 20, 70, 0, 5, 0}},
    {"no size, moved", {0, 5, 200, 3, -2, RGB(0x20, 0x40, 0x60)}},
    {"no size, in place", {0, 5, 200, 0, 0, 0}},
    {"big offsets", {5, 10, 120, 20, -20, RGB(0xFF, 0x80, 0x00)}},
    {"offsets beyond the size both ways", {3, 0, 255, -12, 9, RGB(10, 200, 30)}},
    {"largest, soft", {20, 0, 255, 0, 0, RGB(0x33, 0x33, 0x33)}},
    {"sharp, offset left and up", {6, 20, 90, -4, -6, 0}},
};

// What the window's margin held before it was drawn from tiles: the whole
// shadow drawn for the window's size, placed, and the face cleared.
Pixels WholeDrawing(const DropShadow& s, int w, int h, RECT* margin) {
  const int size = std::abs(s.size);
  const RECT m{std::max(0, size - s.xOffset), std::max(0, size - s.yOffset), std::max(0, size + s.xOffset),
               std::max(0, size + s.yOffset)};
  *margin = m;
  const int fullW = w + m.left + m.right, fullH = h + m.top + m.bottom;
  const int sw = w + 2 * size, sh = h + 2 * size;
  Pixels shadow(static_cast<size_t>(sw) * sh);
  DrawDropShadow(s, w, h, reinterpret_cast<unsigned char*>(shadow.data()), sw * 4);
  Pixels out(static_cast<size_t>(fullW) * fullH, 0);
  const int ox = m.left - size + s.xOffset, oy = m.top - size + s.yOffset;
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      if (x + ox >= 0 && x + ox < fullW && y + oy >= 0 && y + oy < fullH)
        out[static_cast<size_t>(y + oy) * fullW + (x + ox)] = shadow[static_cast<size_t>(y) * sw + x];
  for (int y = m.top; y < m.top + h; ++y) std::fill_n(out.begin() + y * fullW + m.left, w, 0u);
  return out;
}

// The pieces as the X server shows them in a window of fullW x fullH:
// placed from their corner, clipped to the window, each tile repeated from
// its piece's corner, later ones over earlier ones.
Pixels Composed(const ShadowTiles& tiles, int fullW, int fullH) {
  Pixels out(static_cast<size_t>(fullW) * fullH, kUntouched);
  for (const ShadowPiece& p : tiles.Pieces()) {
    const bool right = p.anchor == ShadowAnchor::TopRight || p.anchor == ShadowAnchor::BottomRight;
    const bool bottom = p.anchor == ShadowAnchor::BottomLeft || p.anchor == ShadowAnchor::BottomRight;
    const int px = right ? fullW + p.x : p.x, py = bottom ? fullH + p.y : p.y;
    for (int y = std::max(0, py); y < std::min(fullH, py + p.height); ++y)
      for (int x = std::max(0, px); x < std::min(fullW, px + p.width); ++x)
        out[static_cast<size_t>(y) * fullW + x] =
            p.tile[static_cast<size_t>((y - py) % p.tileH) * p.tileW + (x - px) % p.tileW];
  }
  return out;
}

// The first pixel where `got` differs from `want`, for a readable failure.
std::string FirstDifference(const Pixels& got, const Pixels& want, int fullW) {
  for (size_t i = 0; i < got.size() && i < want.size(); ++i)
    if (got[i] != want[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "at %zu,%zu: %08X, not %08X", i % fullW, i / fullW, got[i], want[i]);
      return text;
    }
  return got.size() == want.size() ? "" : "sizes differ";
}

// The margin drawn from the tiles, and the pieces a window's margin is made
// of, hold exactly the pixels the whole drawing gave for every window size:
// tiny ones smaller than the shadow or its offset, ones just as large as
// the offset, ordinary ones and ones wider than an edge piece runs. The
// face is never covered by a piece.
TEST(ShadowTilesTest, MarginAndPiecesHoldWhatTheWholeDrawingGaveForEverySize) {
  for (const Case& c : kShadows) {
    const ShadowTiles tiles(c.shadow);
    const int ox = std::abs(c.shadow.xOffset), oy = std::abs(c.shadow.yOffset);
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {ox, oy}, {ox + 1, oy + 1}, {40, 30}, {301, 17}, {9000, 2}};
    for (const auto& [w, h] : sizes) {
      if (w < 1 || h < 1) continue;
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
      RECT m{};
      const Pixels want = WholeDrawing(c.shadow, w, h, &m);
      EXPECT_TRUE(EqualRect(&tiles.Margin(), &m));
      const int fullW = w + m.left + m.right, fullH = h + m.top + m.bottom;
      Pixels drawn(static_cast<size_t>(fullW) * fullH, kUntouched);
      tiles.DrawMargin(w, h, drawn.data(), fullW * 4);
      EXPECT_EQ(FirstDifference(drawn, want, fullW), "") << "drawn from tiles";
      const bool fit = w >= ox && h >= oy && w - ox <= 8192;
      EXPECT_EQ(tiles.PiecesFit(w, h), fit);
      if (!fit) continue;
      Pixels composed = Composed(tiles, fullW, fullH);
      for (int y = m.top; y < m.top + h; ++y)
        for (int x = m.left; x < m.left + w; ++x) {
          auto& p = composed[static_cast<size_t>(y) * fullW + x];
          ASSERT_EQ(p, kUntouched) << "a piece covers the face at " << x << "," << y;
          p = 0;
        }
      EXPECT_EQ(FirstDifference(composed, want, fullW), "") << "pieces";
    }
  }
}

// A shadow's tiles are made once and found again by its settings.
TEST(ShadowTilesTest, TilesAreKeptPerSetting) {
  const DropShadow common{7, 20, 70, 0, 5, 0};
  DropShadow darker = common;
  darker.darkness = 71;
  const auto first = ShadowTilesFor(common);
  EXPECT_EQ(ShadowTilesFor(common), first);
  EXPECT_NE(ShadowTilesFor(darker), first);
  EXPECT_EQ(ShadowTilesFor(common), first);
  EXPECT_TRUE(SameShadow(ShadowTilesFor(darker)->Shadow(), darker));
}

}  // namespace
}  // namespace plat::win
