// A window's drop shadow on the X server.
//
// The margin is made of child windows of the window, one for each piece of
// the shadow's margin (ShadowTiles), with the piece as its background: the
// server draws them at once wherever the margin shows (as the window maps,
// resizes or is exposed), and as the window is resized it moves them itself
// by their gravity, the right and bottom ones keeping their distance from
// the window's right and bottom edge, the edges running on under the
// corners. So a resize sends nothing for the shadow, where a background
// picture of the whole window was drawn and sent again for every size; the
// pieces' pictures go to the server once per shadow and connection. Drawing
// the margin into the window's presented image instead would leave it
// empty from each resize until the program's next paint. The pieces lie
// outside the window's input shape, so a click on them goes through, and
// inside its bounding shape. A window too small or too large for the pieces
// gets the whole picture as its background.
#include "platform/win/x11_shadow.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/win/shadow_tiles.h"

namespace plat::win {

namespace {

// The pieces' pictures on the server, per connection and shadow.
struct ServerTiles {
  Display* dpy = nullptr;
  DropShadow shadow;
  std::vector<Pixmap> pixmaps;  // one for each piece
};

std::mutex g_serverTilesMutex;
std::vector<ServerTiles>& ServerTilesKept() {  // latest first
  static auto* kept = new std::vector<ServerTiles>;
  return *kept;
}

// Writes `pixels` (premultiplied ARGB, `w` a row) to a new 32-bit pixmap.
Pixmap Upload(Display* d, XID root, GC* gc, int w, int h, const std::uint32_t* pixels) {
  const Pixmap pixmap = XCreatePixmap(d, root, static_cast<unsigned>(w), static_cast<unsigned>(h), 32);
  if (!*gc) *gc = XCreateGC(d, pixmap, 0, nullptr);
  XImage* image = XCreateImage(d, nullptr, 32, ZPixmap, 0, reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels)),
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, w * 4);
  if (image) {
    // Our byte order; Xlib swaps if the server's differs.
    image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    XPutImage(d, pixmap, *gc, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    image->data = nullptr;  // the caller's
    XDestroyImage(image);
  }
  return pixmap;
}

std::vector<Pixmap> PiecePixmaps(Display* d, XID root, const ShadowTiles& tiles) {
  std::lock_guard<std::mutex> lock(g_serverTilesMutex);
  std::vector<ServerTiles>& kept = ServerTilesKept();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->dpy != d || !SameShadow(it->shadow, tiles.Shadow())) continue;
    std::rotate(kept.begin(), it, it + 1);
    return kept.front().pixmaps;
  }
  ServerTiles made{d, tiles.Shadow(), {}};
  GC gc = nullptr;
  for (const ShadowPiece& p : tiles.Pieces()) made.pixmaps.push_back(Upload(d, root, &gc, p.tileW, p.tileH, p.tile.data()));
  if (gc) XFreeGC(d, gc);
  kept.insert(kept.begin(), std::move(made));
  // A few shadows are kept; windows showing an older one keep their own.
  if (kept.size() > 8) {
    for (Pixmap p : kept.back().pixmaps) XFreePixmap(kept.back().dpy, p);
    kept.pop_back();
  }
  return kept.front().pixmaps;
}

int Gravity(ShadowAnchor anchor) {
  switch (anchor) {
    case ShadowAnchor::TopLeft: return NorthWestGravity;
    case ShadowAnchor::TopRight: return NorthEastGravity;
    case ShadowAnchor::BottomLeft: return SouthWestGravity;
    case ShadowAnchor::BottomRight: return SouthEastGravity;
  }
  return NorthWestGravity;
}

void DropPieces(Display* d, X11Shadow& state) {
  for (XID piece : state.pieces) XDestroyWindow(d, piece);
  state.pieces.clear();
  state.piecesFor.reset();
  state.piecesMapped = false;
}

// The pieces as children of the window, unmapped. They are placed from the
// size the server gives the window now, which gravity keeps them true to
// through every later resize, whoever makes it (our own resize may still
// wait with a window manager). False when the size changed meanwhile: tried
// again at the next change.
bool MakePieces(Display* d, XID window, X11Shadow& state, const ShadowTiles& tiles) {
  XID root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, window, &root, &x, &y, &w, &h, &border, &depth) || depth != 32) return false;
  const std::vector<Pixmap> pixmaps = PiecePixmaps(d, root, tiles);
  const std::vector<ShadowPiece>& pieces = tiles.Pieces();
  for (size_t i = 0; i < pieces.size() && i < pixmaps.size(); ++i) {
    const ShadowPiece& p = pieces[i];
    const bool right = p.anchor == ShadowAnchor::TopRight || p.anchor == ShadowAnchor::BottomRight;
    const bool bottom = p.anchor == ShadowAnchor::BottomLeft || p.anchor == ShadowAnchor::BottomRight;
    XSetWindowAttributes a{};
    a.background_pixmap = pixmaps[i];
    a.border_pixel = 0;
    a.win_gravity = Gravity(p.anchor);
    state.pieces.push_back(XCreateWindow(d, window, right ? static_cast<int>(w) + p.x : p.x,
                                         bottom ? static_cast<int>(h) + p.y : p.y, static_cast<unsigned>(p.width),
                                         static_cast<unsigned>(p.height), 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWBackPixmap | CWBorderPixel | CWWinGravity, &a));
  }
  unsigned w2 = 0, h2 = 0;
  if (!XGetGeometry(d, window, &root, &x, &y, &w2, &h2, &border, &depth) || w2 != w || h2 != h) {
    DropPieces(d, state);
    return false;
  }
  state.piecesFor = tiles.Shadow();
  return true;
}

// The whole window's background: the margin drawn, the face see-through.
void SetPicture(Display* d, XID window, const ShadowTiles& tiles, int width, int height) {
  const RECT& m = tiles.Margin();
  const int fullW = width + m.left + m.right, fullH = height + m.top + m.bottom;
  std::vector<std::uint32_t> pixels(static_cast<size_t>(fullW) * static_cast<size_t>(fullH));
  tiles.DrawMargin(width, height, pixels.data(), fullW * 4);
  GC gc = nullptr;
  const Pixmap pixmap = Upload(d, window, &gc, fullW, fullH, pixels.data());
  XFreeGC(d, gc);
  XSetWindowBackgroundPixmap(d, window, pixmap);
  XFreePixmap(d, pixmap);  // the window holds it
  // The margin shows it now; the face the window draws itself. (A clear of
  // no width or height would clear to the window's edge.)
  const RECT strips[] = {{0, 0, fullW, m.top},
                         {0, m.top + height, fullW, fullH},
                         {0, m.top, m.left, m.top + height},
                         {m.left + width, m.top, fullW, m.top + height}};
  for (const RECT& r : strips)
    if (r.right > r.left && r.bottom > r.top)
      XClearArea(d, window, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                 static_cast<unsigned>(r.bottom - r.top), False);
}

}  // namespace

bool ShowX11Shadow(Display* d, XID window, X11Shadow& state, const DropShadow* shadow, const RECT& margin, int width,
                   int height, bool visible) {
  using Shows = X11Shadow::Shows;
  if (!shadow || !(margin.left || margin.top || margin.right || margin.bottom)) {
    // The pieces stay, unmapped: gravity keeps them in place for the margin's return.
    if (state.piecesMapped) XUnmapSubwindows(d, window);
    state.piecesMapped = false;
    if (state.shows != Shows::Nothing) XSetWindowBackgroundPixmap(d, window, None);
    state.shows = Shows::Nothing;
    state.pictureFor.reset();
    return false;
  }
  if (!visible) return false;
  if (state.piecesFor && !SameShadow(*state.piecesFor, *shadow)) DropPieces(d, state);
  const std::shared_ptr<const ShadowTiles> tiles = ShadowTilesFor(*shadow);
  const bool fit = tiles->PiecesFit(width, height);
  bool waited = false;
  if (fit && !state.piecesFor) {
    MakePieces(d, window, state, *tiles);
    waited = true;
  }
  if (fit && state.piecesFor) {
    // Under the face nothing: what the server clears there before the
    // window draws is see-through, never the shadow's dark.
    if (state.shows != Shows::Pieces) XSetWindowBackground(d, window, 0);
    // The window's only children are its pieces.
    if (!state.piecesMapped) XMapSubwindows(d, window);
    state.piecesMapped = true;
    state.shows = Shows::Pieces;
    state.pictureFor.reset();
    return waited;
  }
  if (state.piecesMapped) XUnmapSubwindows(d, window);
  state.piecesMapped = false;
  if (state.shows == Shows::Picture && state.pictureFor && SameShadow(*state.pictureFor, *shadow) &&
      state.pictureW == width && state.pictureH == height)
    return waited;
  SetPicture(d, window, *tiles, width, height);
  state.shows = Shows::Picture;
  state.pictureFor = *shadow;
  state.pictureW = width;
  state.pictureH = height;
  return waited;
}

void ForgetX11ShadowTiles(Display* d) {
  std::lock_guard<std::mutex> lock(g_serverTilesMutex);
  std::vector<ServerTiles>& kept = ServerTilesKept();
  kept.erase(std::remove_if(kept.begin(), kept.end(), [d](const ServerTiles& t) { return t.dpy == d; }), kept.end());
}

}  // namespace plat::win
