/*
 * Turns a font and a string into measured, wrapped, shortened and drawn text for a cairo surface.
 * LayoutDrawText asks LayoutText for placed lines, and both get their widths through
 * GetTextEngine, which picks either the pango engine or a fixed-metrics one by a process-wide
 * flag. Engines report cumulative advances (the pixel end of every character), so wrapping and
 * ellipsis measure a string once and subtract. The pango engine keeps its context, font
 * descriptions and shaped lines in per-thread caches, where one line is shaped once and then found
 * again for measuring and painting.
 */
#include "platform/kit/text_engine.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plat {

namespace {

constexpr const wchar_t* kDefaultFace = L"Noto Sans CJK SC";

// From U+2E80 up, where the CJK radicals begin, a character counts as wide. Line breaking uses
// this test under both engines, so moving the limit changes wrapping as well as fixed widths.
bool IsWide(wchar_t c) { return static_cast<std::uint32_t>(c) >= 0x2E80; }

void SetArgb(cairo_t* cr, std::uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
}

// Fixed metrics: exact and machine-independent.
class FixedEngine : public TextEngine {
 public:
  // Ascent is taken as the remainder, so ascent + descent equals height whatever the rounding:
  // size 12 gives descent 2, ascent 10, average width 6.
  FontMetrics Metrics(const LOGFONTW& font) override {
    int s = FontPixelSize(font);
    FontMetrics m;
    m.height = s;
    m.descent = s / 5;
    m.ascent = s - m.descent;
    m.aveCharWidth = s / 2;
    m.maxCharWidth = s;
    return m;
  }
  // Fills in running ends, not single widths: at size 12 an "a" followed by one CJK character
  // gives 6, 18.
  void Advances(const LOGFONTW& font, std::wstring_view text, std::vector<int>& advances) override {
    int s = FontPixelSize(font);
    advances.resize(text.size());
    int x = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      x += IsWide(text[i]) ? s : s / 2;
      advances[i] = x;
    }
  }
  // Draws a bar for each character that is not a blank or tab, stepping by the same widths as
  // Advances so that picture and measurement agree. At size 12 a narrow bar is 4 wide and 7 high
  // and stands on the baseline.
  void DrawRun(cairo_t* cr, const LOGFONTW& font, std::wstring_view text, double x, double top,
               std::uint32_t argb) override {
    int s = FontPixelSize(font);
    FontMetrics m = Metrics(font);
    SetArgb(cr, argb);
    double cx = x;
    for (wchar_t c : text) {
      int w = IsWide(c) ? s : s / 2;
      // The bar leaves a pixel free on either side, so a cell of 2 pixels or less has nothing to
      // show.
      if (c != L' ' && c != L'\t' && w > 2) {
        double h = m.ascent * 0.7;
        cairo_rectangle(cr, cx + 1, top + m.ascent - h, w - 2, h);
      }
      cx += w;
    }
    cairo_fill(cr);
  }
};

// Encodes one wchar_t as one code point. charStarts, when given, receives the byte offset of every
// character: "a", a CJK character and "b" give 0, 1, 4. Measure relies on this to get from pango's
// byte indexes back to characters.
std::string Utf8Of(std::wstring_view text, std::vector<int>* charStarts) {
  std::string out;
  out.reserve(text.size());
  if (charStarts) charStarts->clear();
  for (wchar_t wc : text) {
    if (charStarts) charStarts->push_back(static_cast<int>(out.size()));
    std::uint32_t c = static_cast<std::uint32_t>(wc);
    // Surrogates and values past U+10FFFF are no valid UTF-8; they become U+FFFD, which still
    // yields one start per character.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Holds just what changes the shaping: face, pixel size, bold and italic, as in "Arial|12nr".
// Underline and strikeout are left out because LayoutDrawText strokes them itself. The bold limit
// of 600 must match the one in Desc, or two weights would share a cache entry.
std::string FontKey(const LOGFONTW& font) {
  std::string key = Utf8Of(font.lfFaceName, nullptr);
  key += '|';
  key += std::to_string(FontPixelSize(font));
  key += font.lfWeight >= 600 ? "b" : "n";
  key += font.lfItalic ? "i" : "r";
  return key;
}

// Real fonts through pango; one context per thread (pango objects are not
// shared between threads).
class PangoEngine : public TextEngine {
 public:
  FontMetrics Metrics(const LOGFONTW& font) override {
    auto& t = State();
    // A reference into the thread's lastFontKey, which the next KeyOf call for another font
    // overwrites. It holds here because Desc builds its own key.
    const std::string& key = KeyOf(font);
    auto it = t.metrics.find(key);
    if (it != t.metrics.end()) return it->second;
    PangoFontDescription* desc = Desc(font);
    PangoFontMetrics* pm = pango_context_get_metrics(t.context, desc, pango_language_from_string("zh-cn"));
    FontMetrics m;
    // Ascent and descent are rounded up separately and then added, so lines stack in whole pixels
    // and the baseline stays at an integer offset.
    m.ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(pm));
    m.descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(pm));
    m.height = m.ascent + m.descent;
    m.aveCharWidth = std::max(1, PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(pm)));
    m.maxCharWidth = std::max(m.aveCharWidth, FontPixelSize(font));
    pango_font_metrics_unref(pm);
    t.metrics.emplace(key, m);
    return m;
  }

  void Advances(const LOGFONTW& font, std::wstring_view text, std::vector<int>& advances) override {
    advances.assign(text.size(), 0);
    if (text.empty()) return;
    ShapedRun& run = Shaped(font, text);
    // Advances are computed on the first request, since drawing does not need them. Equal keys
    // mean equal character counts, so a cached array fits the text.
    if (!run.measured) Measure(run, text);
    advances = run.advances;
  }

  void DrawRun(cairo_t* cr, const LOGFONTW& font, std::wstring_view text, double x, double top,
               std::uint32_t argb) override {
    if (text.empty()) return;
    FontMetrics m = Metrics(font);
    ShapedRun& run = Shaped(font, text);
    SetArgb(cr, argb);
    // Glyph strings are drawn from the left end of their baseline.
    for (const GlyphRun& piece : run.pieces) {
      // Piece positions are in pango units, 1024 to the pixel, so x = 2560 lands 2.5 pixels in.
      // The ascent is that of the requested font, which keeps pieces in fallback fonts on one
      // baseline.
      cairo_move_to(cr, x + piece.x / static_cast<double>(PANGO_SCALE), top + m.ascent);
      pango_cairo_show_glyph_string(cr, piece.font, piece.glyphs);
    }
  }

 private:
  // One item of a line (one font, one script, one direction) as glyphs, at
  // x (pango units) from the line's left end.
  struct GlyphRun {
    // The piece holds a reference to the font and owns the glyph string; ShapedRun::Release gives
    // both back.
    PangoFont* font = nullptr;
    PangoGlyphString* glyphs = nullptr;
    int x = 0;
    int offset = 0;  // of the item's text in the line, in bytes
  };
  // One line of text shaped once, kept to be measured and drawn again: a
  // list of files paints the same names frame after frame. Lines are the
  // kit's own (it breaks and cuts them), so they are itemized and shaped
  // without pango's paragraph layout, and no width is ever set.
  struct ShapedRun {
    // runIndex keys are views into this string, so it must not change while the run is indexed.
    std::string key;  // font, then the text in UTF-8
    std::vector<GlyphRun> pieces;  // in visual order
    bool measured = false;
    std::vector<int> advances;
    // There is no destructor doing this: whoever drops or reuses a run must call it. Clearing the
    // pieces makes a second call harmless.
    void Release() {
      for (GlyphRun& piece : pieces) {
        pango_glyph_string_free(piece.glyphs);
        g_object_unref(piece.font);
      }
      pieces.clear();
    }
  };
  // Enough for every string of a few full screens of lists; the least
  // recently used run goes first.
  static constexpr std::size_t kMaxShapedRuns = 1024;

  struct ThreadState {
    PangoContext* context = nullptr;
    std::map<std::string, PangoFontDescription*> descs;
    std::map<std::string, PangoAttrList*> fontAttrs;
    std::map<std::string, FontMetrics> metrics;
    std::list<ShapedRun> runs;  // most recently used first
    // Views and iterators stay valid because list nodes never move in memory; splice only relinks
    // them.
    std::unordered_map<std::string_view, std::list<ShapedRun>::iterator> runIndex;
    LOGFONTW lastFont{};
    std::string lastFontKey;
    ~ThreadState() {
      for (auto& run : runs) run.Release();
      for (auto& a : fontAttrs) pango_attr_list_unref(a.second);
      for (auto& d : descs) pango_font_description_free(d.second);
      if (context) g_object_unref(context);
    }
  };

  // Returns the shaped line for font and text, from the cache or newly shaped, and leaves it at
  // the front of the list. The reference points into the cache, and a later call can reuse the
  // node for another text.
  ShapedRun& Shaped(const LOGFONTW& font, std::wstring_view text) {
    auto& t = State();
    std::string key = KeyOf(font);
    key += '\x01';
    // Shape reads the text from the stored key, starting here, so no second UTF-8 copy is needed.
    const std::size_t textStart = key.size();
    key += Utf8Of(text, nullptr);
    auto hit = t.runIndex.find(key);
    if (hit != t.runIndex.end()) {
      t.runs.splice(t.runs.begin(), t.runs, hit->second);
      return t.runs.front();
    }
    if (t.runs.size() >= kMaxShapedRuns) {
      // When full, the oldest node is moved to the front and reused, so the list does not grow
      // past the limit.
      t.runs.splice(t.runs.begin(), t.runs, std::prev(t.runs.end()));
      // Must come before the key is replaced: the index entry looks at this very string.
      t.runIndex.erase(t.runs.front().key);
      t.runs.front().Release();
    } else {
      t.runs.emplace_front();
    }
    ShapedRun& run = t.runs.front();
    run.key = std::move(key);
    run.measured = false;
    run.advances.clear();
    Shape(t, font, run.key.c_str() + textStart, static_cast<int>(run.key.size() - textStart), run.pieces);
    // Indexed last, from the node's own key. A view of the local string would dangle after return.
    t.runIndex.emplace(run.key, t.runs.begin());
    return run;
  }

  // Items in logical order, each shaped with the whole line as its context,
  // then placed in visual order as pango's layout would place them. The
  // context's weak left-to-right base lets the first strongly directed
  // character choose the line's direction, as the layout's does.
  void Shape(ThreadState& t, const LOGFONTW& font, const char* text, int length, std::vector<GlyphRun>& pieces) {
    // The attribute list belongs to the cache; the returned items belong to this function and are
    // freed at its end.
    GList* items = pango_itemize(t.context, text, 0, length, FontAttrs(font), nullptr);
    const PangoShapeFlags flags =
        pango_context_get_round_glyph_positions(t.context) ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE;
    std::vector<std::pair<PangoItem*, PangoGlyphString*>> shaped;
    for (GList* it = items; it; it = it->next) {
      auto* item = static_cast<PangoItem*>(it->data);
      PangoGlyphString* glyphs = pango_glyph_string_new();
      pango_shape_with_flags(text + item->offset, item->length, text, length, &item->analysis, glyphs, flags);
      shaped.emplace_back(item, glyphs);
    }
    // A new list over the same items, so both lists are freed as lists but the items only once.
    GList* visual = pango_reorder_items(items);
    int x = 0;
    for (GList* it = visual; it; it = it->next) {
      for (auto& [item, glyphs] : shaped) {
        if (item != it->data || !glyphs) continue;
        // The piece takes its own font reference, because freeing the item below drops the item's.
        pieces.push_back(GlyphRun{PANGO_FONT(g_object_ref(item->analysis.font)), glyphs, x, item->offset});
        x += pango_glyph_string_get_width(glyphs);
        // Null marks the glyphs as handed over to pieces. The cleanup loop then frees only those
        // that found no place.
        glyphs = nullptr;
      }
    }
    for (auto& [item, glyphs] : shaped) {
      if (glyphs) pango_glyph_string_free(glyphs);
      pango_item_free(item);
    }
    g_list_free(visual);
    g_list_free(items);
  }

  // Each character's end in pixels from the run's clusters; characters
  // inside a cluster share its end.
  static void Measure(ShapedRun& run, std::wstring_view text) {
    std::vector<int> starts;
    const std::string utf8 = Utf8Of(text, &starts);
    // Indexed by byte offset in the line; -1 means that no cluster starts at that byte.
    std::vector<int> endOfByte(utf8.size() + 1, -1);
    for (const GlyphRun& piece : run.pieces) {
      const PangoGlyphString* g = piece.glyphs;
      int x = piece.x;
      for (int i = 0; i < g->num_glyphs;) {
        // The glyphs of one cluster follow each other.
        const int cluster = g->log_clusters[i];
        int width = 0;
        int j = i;
        for (; j < g->num_glyphs && g->log_clusters[j] == cluster; ++j) width += g->glyphs[j].geometry.width;
        // Cluster indexes count from the item's start, so the item's offset makes them relative to
        // the line.
        const int index = piece.offset + cluster;
        if (index >= 0 && static_cast<size_t>(index) < utf8.size())
          endOfByte[static_cast<size_t>(index)] = PANGO_PIXELS(x + width);
        x += width;
        i = j;
      }
    }
    run.advances.assign(text.size(), 0);
    int last = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      int e = endOfByte[static_cast<size_t>(starts[i])];
      // Keeps the ends from falling. An "fi" ligature ending at 12 gives 12, 12, and right-to-left
      // ends of 20 and 10 become 20, 20. Span would return negative widths without this.
      if (e >= 0) last = std::max(last, e);
      run.advances[i] = last;
    }
    run.measured = true;
  }

  // FontKey of the font, remembered for the font used last: text comes in
  // long stretches of one font.
  static const std::string& KeyOf(const LOGFONTW& font) {
    auto& t = State();
    // The empty check matters on first use, when an all-zero font would equal the zeroed lastFont.
    // Bytes after the face name's terminator are compared too; a difference there just rebuilds
    // the same key.
    if (t.lastFontKey.empty() || std::memcmp(&t.lastFont, &font, sizeof font) != 0) {
      t.lastFont = font;
      t.lastFontKey = FontKey(font);
    }
    return t.lastFontKey;
  }

  // The list is owned by the thread's cache, so callers must not unref it. Its single attribute
  // covers the whole text, as pango attributes do by default.
  PangoAttrList* FontAttrs(const LOGFONTW& font) {
    auto& t = State();
    const std::string key = KeyOf(font);
    auto it = t.fontAttrs.find(key);
    if (it != t.fontAttrs.end()) return it->second;
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_desc_new(Desc(font)));
    t.fontAttrs.emplace(key, attrs);
    return attrs;
  }

  // Creates the context on a thread's first use. The font options belong here, before anything is
  // measured, because cached metrics and runs are not rebuilt when options change.
  static ThreadState& State() {
    thread_local ThreadState state;
    if (!state.context) {
      state.context = pango_font_map_create_context(pango_cairo_font_map_get_default());
      cairo_font_options_t* options = cairo_font_options_create();
      cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
      cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
      pango_cairo_context_set_font_options(state.context, options);
      cairo_font_options_destroy(options);
      // Picks Chinese glyph forms for Han characters that languages share; Metrics asks with the
      // same language.
      pango_context_set_language(state.context, pango_language_from_string("zh-cn"));
    }
    return state;
  }

  // Names are matched exactly, including case. The cache key keeps the original name, so "Arial"
  // and "Tahoma" have separate entries that lead to the same family.
  static std::string FaceOf(const LOGFONTW& font) {
    std::wstring face = font.lfFaceName;
    // Faces of other systems' skins go to the CJK face we ship with.
    static const wchar_t* kMapped[] = {L"微软雅黑", L"Microsoft YaHei", L"宋体", L"SimSun", L"新宋体", L"黑体",
                                       L"SimHei", L"Tahoma", L"Arial"};
    if (face.empty()) face = kDefaultFace;
    for (const wchar_t* m : kMapped)
      if (face == m) face = kDefaultFace;
    return Utf8Of(face, nullptr);
  }

  // The description stays owned by the cache; callers borrow it.
  PangoFontDescription* Desc(const LOGFONTW& font) {
    auto& t = State();
    std::string key = FontKey(font);
    auto it = t.descs.find(key);
    if (it != t.descs.end()) return it->second;
    PangoFontDescription* d = pango_font_description_new();
    std::string family = FaceOf(font) + ",Noto Sans CJK SC,Noto Sans,DejaVu Sans,sans-serif";
    pango_font_description_set_family(d, family.c_str());
    // An absolute size is in device units, not points, so a 12-pixel font does not depend on the
    // resolution.
    pango_font_description_set_absolute_size(d, FontPixelSize(font) * PANGO_SCALE);
    pango_font_description_set_weight(d, font.lfWeight >= 600 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, font.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    t.descs.emplace(key, d);
    return d;
  }
};

// Read on each GetTextEngine call, so a switch affects all threads from their next call on.
std::atomic<bool> g_fixed{false};

FixedEngine& Fixed() {
  static FixedEngine engine;
  return engine;
}

// One engine serves all threads, as it has no fields of its own; what it remembers is in
// ThreadState.
PangoEngine& Pango() {
  static PangoEngine engine;
  return engine;
}

}  // namespace

TextEngine& GetTextEngine() {
  if (g_fixed.load()) return Fixed();
  return Pango();
}

void UseFixedTextMetrics() { g_fixed = true; }
void UsePangoText() { g_fixed = false; }
bool IsFixedTextMetrics() { return g_fixed.load(); }

// Treats negative and positive heights alike: -12 and 12 both give 12. Zero means 12, and anything
// larger than 1000 is cut to 1000.
int FontPixelSize(const LOGFONTW& font) {
  int h = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
  return h == 0 ? 12 : std::min(h, 1000);
}

const wchar_t* DefaultFontFace() { return kDefaultFace; }

int MeasureTextWidth(const LOGFONTW& font, std::wstring_view text) {
  if (text.empty()) return 0;
  std::vector<int> adv;
  GetTextEngine().Advances(font, text, adv);
  return adv.empty() ? 0 : adv.back();
}

namespace {

struct Line {
  std::wstring text;
  int width = 0;
};

// The width of text[from, to) given the advances of the whole text.
int Span(const std::vector<int>& adv, size_t from, size_t to) {
  // With advances 6, 12, 18, Span(1, 3) is 18 - 6 = 12.
  if (to <= from) return 0;
  return adv[to - 1] - (from > 0 ? adv[from - 1] : 0);
}

bool BreakAfter(wchar_t c) { return c == L' ' || c == L'-' || IsWide(c); }

// Breaks one paragraph into lines no wider than width (a word wider than a
// line stays whole unless charBreak).
void WrapParagraph(const LOGFONTW& font, const std::wstring& para, int width, bool charBreak,
                   std::vector<Line>& out) {
  // An empty paragraph still yields a line, so blank lines keep their height.
  if (para.empty()) {
    out.push_back(Line{});
    return;
  }
  std::vector<int> adv;
  GetTextEngine().Advances(font, para, adv);
  size_t start = 0;
  const size_t n = para.size();
  while (start < n) {
    // Skip blanks at the start of a wrapped line.
    if (start > 0)
      while (start < n && para[start] == L' ') ++start;
    if (start >= n) break;
    size_t end = start;
    size_t lastBreak = std::wstring::npos;
    // Takes characters while they fit and remembers the last place to break. With fixed metrics at
    // size 12 and width 20, "ab cd" stops at "c" (24 > 20) with the break after the blank, giving
    // "ab" and "cd".
    while (end < n && Span(adv, start, end + 1) <= width) {
      // A break is also allowed in front of a wide character, so Latin text can be split from CJK
      // text following it.
      if (BreakAfter(para[end]) || (end + 1 < n && IsWide(para[end + 1]))) lastBreak = end + 1;
      ++end;
    }
    if (end >= n) {
      out.push_back(Line{para.substr(start), Span(adv, start, n)});
      break;
    }
    size_t cut;
    if (para[end] == L' ' && end > start) {
      cut = end + 1;  // the blank that does not fit ends the line and goes
    } else if (lastBreak != std::wstring::npos && lastBreak > start) {
      cut = lastBreak;
    } else if (charBreak) {
      // Takes at least one character even if none fits, or the loop would never advance.
      cut = std::max(end, start + 1);
    } else {
      // The word does not fit: keep it whole on its own line.
      cut = end;
      while (cut < n && !BreakAfter(para[cut])) ++cut;
      if (cut < n) ++cut;
      if (cut == start) cut = start + 1;
    }
    // Blanks at the break leave both text and width, so centred and right-aligned lines are not
    // shifted by them.
    size_t visibleEnd = cut;
    while (visibleEnd > start && para[visibleEnd - 1] == L' ') --visibleEnd;
    out.push_back(Line{para.substr(start, visibleEnd - start), Span(adv, start, visibleEnd)});
    start = cut;
  }
}

const std::wstring kEllipsis = L"...";

// Cuts text at its end so that text + "..." fits width.
std::wstring EndEllipsis(const LOGFONTW& font, const std::wstring& text, int width) {
  // The dots' width is reserved first: at fixed size 12 and width 36 they take 18, so "abcdef"
  // becomes "abc...". If not even the dots fit, they are returned alone and exceed the width.
  int ew = MeasureTextWidth(font, kEllipsis);
  std::vector<int> adv;
  GetTextEngine().Advances(font, text, adv);
  size_t keep = 0;
  while (keep < text.size() && adv[keep] + ew <= width) ++keep;
  return text.substr(0, keep) + kEllipsis;
}

// Keeps the last path component and as much of the head as fits.
std::wstring PathEllipsis(const LOGFONTW& font, const std::wstring& text, int width) {
  // The tail keeps its separator. At fixed size 12 and width 66, "C:\dir\a.txt" needs 54 for the
  // dots and "\a.txt", leaving room for two head characters: "C:...\a.txt". Without a head, or
  // with a tail too wide, the text is cut at its end instead.
  size_t sep = text.find_last_of(L"\\/");
  if (sep == std::wstring::npos || sep == 0) return EndEllipsis(font, text, width);
  std::wstring tail = text.substr(sep);
  int tw = MeasureTextWidth(font, kEllipsis + tail);
  if (tw > width) return EndEllipsis(font, text, width);
  std::vector<int> adv;
  std::wstring head = text.substr(0, sep);
  GetTextEngine().Advances(font, head, adv);
  size_t keep = 0;
  while (keep < head.size() && adv[keep] + tw <= width) ++keep;
  return head.substr(0, keep) + kEllipsis + tail;
}

// Applies the prefix rule unless DT_NOPREFIX is set: "a&b&&c" becomes "ab&c". Tabs turn into a
// fixed number of blanks, not tab stops, and a NUL ends the text even inside the view.
std::wstring Prepare(std::wstring_view in, UINT format) {
  std::wstring out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    wchar_t c = in[i];
    if (!(format & DT_NOPREFIX) && c == L'&') {
      if (i + 1 < in.size() && in[i + 1] == L'&') {
        out += L'&';
        ++i;
      }
      continue;
    }
    if (c == L'\t') {
      out.append((format & DT_EXPANDTABS) ? 8 : 4, L' ');
      continue;
    }
    if (c == L'\0') break;
    out += c;
  }
  return out;
}

}  // namespace

// Returns lines with their positions; rc is changed only under DT_CALCRECT.
std::vector<TextLine> LayoutText(const LOGFONTW& font, std::wstring_view textIn, RECT& rc, UINT format) {
  TextEngine& engine = GetTextEngine();
  FontMetrics m = engine.Metrics(font);
  const int lineHeight = m.height;
  const int width = rc.right - rc.left;
  std::wstring text = Prepare(textIn, format);
  std::vector<Line> lines;
  // Line ends are removed without a blank in their place: "a\nb" becomes "ab".
  if (format & DT_SINGLELINE) {
    std::wstring one;
    for (wchar_t c : text)
      if (c != L'\r' && c != L'\n') one += c;
    lines.push_back(Line{one, MeasureTextWidth(font, one)});
  } else {
    size_t pos = 0;
    // The <= lets text that ends in a newline produce a last empty line: "a\n" gives "a" and "".
    while (pos <= text.size()) {
      size_t nl = text.find(L'\n', pos);
      std::wstring para = text.substr(pos, nl == std::wstring::npos ? std::wstring::npos : nl - pos);
      if (!para.empty() && para.back() == L'\r') para.pop_back();
      if (format & DT_WORDBREAK)
        WrapParagraph(font, para, std::max(width, 1), (format & DT_EDITCONTROL) != 0, lines);
      else
        lines.push_back(Line{para, MeasureTextWidth(font, para)});
      if (nl == std::wstring::npos) break;
      pos = nl + 1;
    }
  }
  // The loop above makes one empty line even from empty text; dropping it gives such text zero
  // height.
  if (text.empty()) lines.clear();

  const bool ellipsis = (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) != 0;
  if (ellipsis && !(format & DT_CALCRECT) && !lines.empty()) {
    // Lines past the rectangle's height: the last visible one takes the rest.
    int fit = std::max(1, (rc.bottom - rc.top) / std::max(lineHeight, 1));
    // With height 30 and line height 12, two lines fit: the second receives all later text joined
    // by blanks, and the loop below shortens it if it is too wide.
    if (!(format & DT_SINGLELINE) && static_cast<int>(lines.size()) > fit) {
      std::wstring rest;
      for (size_t i = static_cast<size_t>(fit - 1); i < lines.size(); ++i) {
        if (!rest.empty()) rest += L' ';
        rest += lines[i].text;
      }
      lines.resize(static_cast<size_t>(fit));
      lines.back().text = rest;
      lines.back().width = MeasureTextWidth(font, rest);
    }
    for (auto& line : lines) {
      if (line.width <= width) continue;
      line.text = (format & DT_PATH_ELLIPSIS) ? PathEllipsis(font, line.text, width)
                                              : EndEllipsis(font, line.text, width);
      // Measured again because alignment below uses the width of the shortened text.
      line.width = MeasureTextWidth(font, line.text);
    }
  }

  int maxWidth = 0;
  for (const auto& l : lines) maxWidth = std::max(maxWidth, l.width);
  const int total = static_cast<int>(lines.size()) * lineHeight;
  std::vector<TextLine> out;
  if (format & DT_CALCRECT) {
    // The rectangle takes the size of the text, growing or shrinking from its top-left corner.
    // Alignment flags have no effect here.
    rc.right = rc.left + maxWidth;
    rc.bottom = rc.top + total;
    for (size_t i = 0; i < lines.size(); ++i)
      out.push_back(TextLine{lines[i].text, static_cast<int>(rc.left), static_cast<int>(rc.top + i * lineHeight),
                             lines[i].width});
    return out;
  }
  int y = rc.top;
  // Applies to several lines as a block. If they are taller than the rectangle, the offset is
  // negative and the block overflows at top and bottom.
  if (format & DT_VCENTER) y = rc.top + ((rc.bottom - rc.top) - total) / 2;
  else if (format & DT_BOTTOM) y = rc.bottom - total;
  for (const auto& line : lines) {
    int x = rc.left;
    if (format & DT_CENTER) x = rc.left + (width - line.width) / 2;
    else if (format & DT_RIGHT) x = rc.right - line.width;
    out.push_back(TextLine{line.text, x, y, line.width});
    y += lineHeight;
  }
  return out;
}

// Returns the text's height in pixels, also when nothing is drawn: with DT_CALCRECT, without a
// cairo context or without lines.
int LayoutDrawText(cairo_t* cr, const LOGFONTW& font, std::wstring_view text, RECT& rc, UINT format,
                   std::uint32_t argb) {
  FontMetrics m = GetTextEngine().Metrics(font);
  RECT area = rc;
  std::vector<TextLine> lines = LayoutText(font, text, rc, format);
  int total = static_cast<int>(lines.size()) * m.height;
  if ((format & DT_CALCRECT) || !cr || lines.empty()) return total;
  // Paired with the restore at the end, so the clip does not outlive this call.
  cairo_save(cr);
  if (!(format & DT_NOCLIP)) {
    // An inverted rectangle is clamped to zero size, which clips everything away.
    cairo_rectangle(cr, area.left, area.top, std::max(0, static_cast<int>(area.right - area.left)),
                    std::max(0, static_cast<int>(area.bottom - area.top)));
    cairo_clip(cr);
  }
  for (const auto& line : lines) {
    GetTextEngine().DrawRun(cr, font, line.text, line.x, line.y, argb);
    if (font.lfUnderline || font.lfStrikeOut) {
      SetArgb(cr, argb);
      // For ascent 10 the underline lies 11.5 below the line's top and the strikeout 6.5. The half
      // pixel centres a one-pixel stroke on a single pixel row instead of blurring it over two.
      double ly = font.lfUnderline ? line.y + m.ascent + 1.5 : line.y + m.ascent * 0.6 + 0.5;
      cairo_set_line_width(cr, 1.0);
      cairo_move_to(cr, line.x, ly);
      cairo_line_to(cr, line.x + line.width, ly);
      cairo_stroke(cr);
    }
  }
  cairo_restore(cr);
  return total;
}

}  // namespace plat
