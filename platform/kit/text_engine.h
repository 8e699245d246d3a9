#pragma once
// The text seam. Every measurement and every glyph of the kit goes through
// one process-wide text engine:
// - fixed metrics (unit tests): a character below 128 is half the font's pixel
//   size wide, any other character the full size; lines are the pixel size
//   high. Layouts come out exact and the same on every machine. Glyphs are
//   drawn as small boxes.
// - pango (the default): real fonts through fontconfig, Noto Sans CJK for
//   Chinese text; what screenshots and the X11 back end show.
// Line breaking, alignment and ellipses are the kit's own (DrawText rules),
// built on the engine's per-character advances, so both engines lay out alike.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/gdi.h"
#include "platform/kit/kit_api.h"

namespace plat {

struct FontMetrics {
  int height = 0;  // ascent + descent
  int ascent = 0;
  int descent = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
};

class UILIB_API TextEngine {
 public:
  virtual ~TextEngine() = default;
  virtual FontMetrics Metrics(const LOGFONTW& font) = 0;
  // advances[i] = x after character i; advances.size() == text.size().
  virtual void Advances(const LOGFONTW& font, std::wstring_view text, std::vector<int>& advances) = 0;
  // Draws one line of text with its top-left corner at (x, top).
  virtual void DrawRun(cairo_t* cr, const LOGFONTW& font, std::wstring_view text, double x, double top,
                       std::uint32_t argb) = 0;
};

// The engine in use (pango unless a test chose fixed metrics).
UILIB_API TextEngine& GetTextEngine();
UILIB_API void UseFixedTextMetrics();
UILIB_API void UsePangoText();
UILIB_API bool IsFixedTextMetrics();

// Font of a LOGFONTW in pixels: |lfHeight|, 12 when 0.
UILIB_API int FontPixelSize(const LOGFONTW& font);
// The face used when a LOGFONTW names none.
UILIB_API const wchar_t* DefaultFontFace();

// Width of one line of text (no breaking, no prefix processing).
UILIB_API int MeasureTextWidth(const LOGFONTW& font, std::wstring_view text);

// One line of laid-out text: what is drawn, where its top-left corner is.
struct TextLine {
  std::wstring text;
  int x = 0;
  int y = 0;
  int width = 0;
};
// Lays out text in rc by the DT_ format (line breaks, ellipses, alignment);
// with DT_CALCRECT rc receives the text's extent and the lines stay at rc.
UILIB_API std::vector<TextLine> LayoutText(const LOGFONTW& font, std::wstring_view text, RECT& rc, UINT format);

// DrawText on cairo: lays out text in rc by the DT_ format and draws it in
// argb (cr may be null with DT_CALCRECT). With DT_CALCRECT rc receives the
// text's extent and nothing is drawn. Returns the height of the text.
UILIB_API int LayoutDrawText(cairo_t* cr, const LOGFONTW& font, std::wstring_view text, RECT& rc,
                             UINT format, std::uint32_t argb);

}  // namespace plat
