#pragma once
// A drop shadow's margin from pieces made once per shadow: its pixels depend
// on the shadow's settings, not on the window's size, so a new size draws
// (or places) only what lies outside the window's face and never computes
// the inside.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win/window.h"

namespace plat::win {

bool SameShadow(const DropShadow& a, const DropShadow& b);

// The corner of the window (with its margin) a piece keeps its place from
// as the window's size changes.
enum class ShadowAnchor { TopLeft, TopRight, BottomLeft, BottomRight };

// A rectangle of the margin filled with its tile, repeated from the
// rectangle's own corner. x and y count from the anchor's corner (negative
// from a right or bottom one).
struct ShadowPiece {
  ShadowAnchor anchor = ShadowAnchor::TopLeft;
  int x = 0, y = 0, width = 0, height = 0;
  int tileW = 0, tileH = 0;
  std::vector<std::uint32_t> tile;  // premultiplied ARGB, tileW a row
};

class ShadowTiles {
 public:
  explicit ShadowTiles(const DropShadow& shadow);

  const DropShadow& Shadow() const { return m_shadow; }
  // Around the window's face, as far as the shadow reaches.
  const RECT& Margin() const { return m_margin; }
  // The margin of a window of any size large enough (PiecesFit), in the
  // order they stack (the first lowest): the edges run on under the
  // corners, which cover their ends.
  const std::vector<ShadowPiece>& Pieces() const { return m_pieces; }
  bool PiecesFit(int width, int height) const;
  // The window with its margin, (width + margin's left and right) x (height
  // + its top and bottom) pixels: the margin drawn, the face left
  // see-through (0). Exactly what DrawDropShadow draws there.
  void DrawMargin(int width, int height, std::uint32_t* pixels, int strideBytes) const;

 private:
  // One row's pixels from x0 to x1 (window coordinates) into `out`.
  void DrawSpan(int width, int height, int y, int x0, int x1, std::uint32_t* out) const;
  void MakePieces();

  DropShadow m_shadow;
  int m_size = 0;
  RECT m_margin{};
  // The shadow's pixels by their distance (dx, dy) from its inner rectangle,
  // 0 to size each: (size + 1) a row.
  std::vector<std::uint32_t> m_falloff;
  std::vector<ShadowPiece> m_pieces;
};

// The tiles of a shadow, made once for each setting and kept for the next
// windows (a few settings at most).
std::shared_ptr<const ShadowTiles> ShadowTilesFor(const DropShadow& shadow);

}  // namespace plat::win
