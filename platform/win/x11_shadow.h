#pragma once
// A window's drop shadow on the X server, in the margin of its own ARGB X
// window (see ShowX11Shadow).

#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "platform/win/window.h"

namespace plat::win {

// What the server holds of one window's shadow.
struct X11Shadow {
  enum class Shows { Nothing, Pieces, Picture };
  Shows shows = Shows::Nothing;
  // Child windows holding the margin's pieces, made for this shadow.
  std::optional<DropShadow> piecesFor;
  std::vector<XID> pieces;
  bool piecesMapped = false;
  // The whole window's background picture, for this shadow and face size.
  std::optional<DropShadow> pictureFor;
  int pictureW = 0, pictureH = 0;
};

// Shows `shadow` in the margin `margin` around a face of width x height in
// the ARGB window `window`, whose background shows it so that the server
// draws it at once as the window maps, resizes or is exposed; the face's
// background is see-through. Without a shadow or margin, nothing. Done as
// the window shows (`visible`), not for each setting made before. True when
// it waited for the server's answer (events may wait in Xlib's queue).
bool ShowX11Shadow(Display* d, XID window, X11Shadow& state, const DropShadow* shadow, const RECT& margin, int width,
                   int height, bool visible);
// The connection `d` closes: the tiles it held for shadows go with it.
void ForgetX11ShadowTiles(Display* d);

}  // namespace plat::win
