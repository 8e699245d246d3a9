// A drop shadow's margin drawn, or cut into pieces, from its falloff alone.
#include "platform/win/shadow_tiles.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace plat::win {

namespace {

// How far an edge piece runs, and so the widest and tallest face that pieces
// can surround; larger ones are drawn whole.
constexpr int kEdgeSpan = 8192;
// An edge's tile repeats one row or column; a few of them make it cheaper
// to repeat.
constexpr int kEdgeTile = 32;

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

bool SameShadow(const DropShadow& a, const DropShadow& b) {
  return a.size == b.size && a.sharpness == b.sharpness && a.darkness == b.darkness && a.xOffset == b.xOffset &&
         a.yOffset == b.yOffset && a.color == b.color;
}

ShadowTiles::ShadowTiles(const DropShadow& shadow) : m_shadow(shadow), m_size(std::abs(shadow.size)) {
  const int s = m_size;
  m_margin = RECT{std::max(0, s - shadow.xOffset), std::max(0, s - shadow.yOffset), std::max(0, s + shadow.xOffset),
                  std::max(0, s + shadow.yOffset)};
  // The falloff from the shadow's own drawing around a 1 x 1 window, which
  // holds every distance once.
  const int n = 2 * s + 1;
  std::vector<std::uint32_t> small(static_cast<size_t>(n) * static_cast<size_t>(n));
  DrawDropShadow(shadow, 1, 1, reinterpret_cast<unsigned char*>(small.data()), n * 4);
  m_falloff.resize(static_cast<size_t>(s + 1) * static_cast<size_t>(s + 1));
  for (int dy = 0; dy <= s; ++dy)
    for (int dx = 0; dx <= s; ++dx)
      m_falloff[static_cast<size_t>(dy * (s + 1) + dx)] = small[static_cast<size_t>((s + dy) * n + s + dx)];
  MakePieces();
}

void ShadowTiles::DrawSpan(int width, int height, int y, int x0, int x1, std::uint32_t* out) const {
  if (x1 <= x0) return;
  std::fill(out, out + (x1 - x0), 0u);
  const int s = m_size;
  // The shadow's picture, (width + 2s) x (height + 2s), lies here.
  const int px = m_margin.left - s + m_shadow.xOffset, py = m_margin.top - s + m_shadow.yOffset;
  const int iy = y - py;
  if (iy < 0 || iy >= height + 2 * s) return;
  const int dy = iy < s ? s - iy : (iy >= s + height ? iy - s - height + 1 : 0);
  const std::uint32_t* falloff = m_falloff.data() + static_cast<size_t>(dy * (s + 1));
  const int innerFrom = px + s, innerTo = px + s + width;
  for (int x = std::max(x0, px); x < std::min(x1, innerFrom); ++x) out[x - x0] = falloff[innerFrom - x];
  if (std::max(x0, innerFrom) < std::min(x1, innerTo))
    std::fill(out + (std::max(x0, innerFrom) - x0), out + (std::min(x1, innerTo) - x0), falloff[0]);
  for (int x = std::max(x0, innerTo); x < std::min(x1, innerTo + s); ++x) out[x - x0] = falloff[x - innerTo + 1];
}

void ShadowTiles::DrawMargin(int width, int height, std::uint32_t* pixels, int strideBytes) const {
  const RECT& m = m_margin;
  const int fullW = width + m.left + m.right, fullH = height + m.top + m.bottom;
  for (int y = 0; y < fullH; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * strideBytes);
    if (y < m.top || y >= m.top + height) {
      DrawSpan(width, height, y, 0, fullW, row);
      continue;
    }
    DrawSpan(width, height, y, 0, m.left, row);
    std::fill(row + m.left, row + m.left + width, 0u);
    DrawSpan(width, height, y, m.left + width, fullW, row + m.left + width);
  }
}

bool ShadowTiles::PiecesFit(int width, int height) const {
  const int ox = std::abs(m_shadow.xOffset), oy = std::abs(m_shadow.yOffset);
  return width >= ox && height >= oy && width - ox <= kEdgeSpan && height - oy <= kEdgeSpan;
}

// The pieces are cut from the margin of the smallest face they fit: its
// middle column and row, which a larger face repeats, make the edges.
void ShadowTiles::MakePieces() {
  const RECT& m = m_margin;
  const int ox = m_shadow.xOffset, oy = m_shadow.yOffset;
  // Left of a, right of b, above c and below d, the margin changes with the
  // distance from its corner; in between it is the same along the edge.
  const int a = m.left + std::max(0, ox), b = m.right + std::max(0, -ox);
  const int c = m.top + std::max(0, oy), d = m.bottom + std::max(0, -oy);
  const int w0 = std::abs(ox) + 1, h0 = std::abs(oy) + 1;
  const int fullW = w0 + m.left + m.right, fullH = h0 + m.top + m.bottom;
  std::vector<std::uint32_t> ref(static_cast<size_t>(fullW) * static_cast<size_t>(fullH));
  DrawMargin(w0, h0, ref.data(), fullW * 4);
  const auto at = [&](int x, int y) { return ref[static_cast<size_t>(y) * static_cast<size_t>(fullW) + static_cast<size_t>(x)]; };
  const auto place = [&](ShadowPiece& p, ShadowAnchor anchor, const RECT& r) {
    const bool right = anchor == ShadowAnchor::TopRight || anchor == ShadowAnchor::BottomRight;
    const bool bottom = anchor == ShadowAnchor::BottomLeft || anchor == ShadowAnchor::BottomRight;
    p.anchor = anchor;
    p.x = right ? r.left - fullW : r.left;
    p.y = bottom ? r.top - fullH : r.top;
  };
  const auto cut = [&](ShadowAnchor anchor, const RECT& r) {
    if (Empty(r)) return;
    ShadowPiece p;
    place(p, anchor, r);
    p.width = p.tileW = r.right - r.left;
    p.height = p.tileH = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) p.tile.push_back(at(x, y));
    m_pieces.push_back(std::move(p));
  };
  // `r` is one column (along a top or bottom edge) or one row (a side's).
  const auto edge = [&](ShadowAnchor anchor, const RECT& r, bool across) {
    if (Empty(r)) return;
    ShadowPiece p;
    place(p, anchor, r);
    if (across) {
      p.width = kEdgeSpan;
      p.height = p.tileH = r.bottom - r.top;
      p.tileW = kEdgeTile;
      for (int y = r.top; y < r.bottom; ++y) p.tile.insert(p.tile.end(), kEdgeTile, at(r.left, y));
    } else {
      p.width = p.tileW = r.right - r.left;
      p.height = kEdgeSpan;
      p.tileH = kEdgeTile;
      for (int i = 0; i < kEdgeTile; ++i)
        for (int x = r.left; x < r.right; ++x) p.tile.push_back(at(x, r.top));
    }
    m_pieces.push_back(std::move(p));
  };
  // A corner: the strip's end, `wide`, and the side's end next to it,
  // `narrow`; one piece when they make a rectangle.
  const auto corner = [&](ShadowAnchor anchor, const RECT& wide, const RECT& narrow) {
    if (Empty(wide) || Empty(narrow) || wide.left != narrow.left || wide.right != narrow.right) {
      cut(anchor, wide);
      cut(anchor, narrow);
      return;
    }
    cut(anchor, RECT{wide.left, std::min(wide.top, narrow.top), wide.right, std::max(wide.bottom, narrow.bottom)});
  };
  edge(ShadowAnchor::TopLeft, RECT{a, 0, a + 1, m.top}, true);
  edge(ShadowAnchor::BottomLeft, RECT{a, fullH - m.bottom, a + 1, fullH}, true);
  edge(ShadowAnchor::TopLeft, RECT{0, c, m.left, c + 1}, false);
  edge(ShadowAnchor::TopRight, RECT{fullW - m.right, c, fullW, c + 1}, false);
  corner(ShadowAnchor::TopLeft, RECT{0, 0, a, m.top}, RECT{0, m.top, m.left, c});
  corner(ShadowAnchor::TopRight, RECT{fullW - b, 0, fullW, m.top}, RECT{fullW - m.right, m.top, fullW, c});
  corner(ShadowAnchor::BottomLeft, RECT{0, fullH - m.bottom, a, fullH}, RECT{0, fullH - d, m.left, fullH - m.bottom});
  corner(ShadowAnchor::BottomRight, RECT{fullW - b, fullH - m.bottom, fullW, fullH},
         RECT{fullW - m.right, fullH - d, fullW, fullH - m.bottom});
}

std::shared_ptr<const ShadowTiles> ShadowTilesFor(const DropShadow& shadow) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::shared_ptr<const ShadowTiles>>;  // latest first
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = kept->begin(); it != kept->end(); ++it) {
    if (!SameShadow((*it)->Shadow(), shadow)) continue;
    std::rotate(kept->begin(), it, it + 1);
    return kept->front();
  }
  kept->insert(kept->begin(), std::make_shared<const ShadowTiles>(shadow));
  if (kept->size() > 8) kept->pop_back();
  return kept->front();
}

}  // namespace plat::win
