// Regions as banded lists of disjoint rectangles: the algebra behind
// CombineRgn, window shapes and update regions.
#include <algorithm>
#include <cmath>

#include "platform/win/window_table.h"

namespace plat {

using namespace win;

namespace win {
namespace {

using Span = std::pair<LONG, LONG>;  // [left, right)

// The x-spans of a list that cover the band [y0, y1) (every rectangle edge
// is a band edge, so a rectangle either covers a band or misses it).
std::vector<Span> SpansIn(const RectList& rects, LONG y0, LONG y1) {
  std::vector<Span> spans;
  for (const RECT& r : rects)
    if (r.top <= y0 && r.bottom >= y1 && r.left < r.right) spans.emplace_back(r.left, r.right);
  // Sorting by left edge lets the merge look at the last span only. Touching spans join as well:
  // [0, 5) and [5, 9) become [0, 9).
  std::sort(spans.begin(), spans.end());
  std::vector<Span> merged;
  for (const Span& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, s.second);
    else
      merged.push_back(s);
  }
  return merged;
}

// Decides one cell from its membership in each operand. A mode outside the four listed follows the
// first operand alone.
bool Keep(bool inA, bool inB, int mode) {
  switch (mode) {
    case RGN_AND: return inA && inB;
    case RGN_OR: return inA || inB;
    case RGN_XOR: return inA != inB;
    case RGN_DIFF: return inA && !inB;
    default: return inA;
  }
}

bool Inside(const std::vector<Span>& spans, LONG x) {
  for (const Span& s : spans)
    if (x >= s.first && x < s.second) return true;
  return false;
}

}  // namespace

// An inverted or zero-size rectangle gives an empty list, so no rectangle without area gets in
// here.
RectList RectsOf(const RECT& r) {
  if (r.right <= r.left || r.bottom <= r.top) return {};
  return RectList{r};
}

// Cuts the plane at every top and bottom edge, combines the x-spans within each band, then joins
// equal bands that touch. For [0, 10) squared minus [5, 15) squared the bands start at 0, 5 and
// 10: the first keeps x 0 to 10, the second x 0 to 5, the third nothing, giving two rectangles.
// The output is sorted, disjoint and the same for equal areas, however the input was split.
RectList RectsCombine(const RectList& a, const RectList& b, int mode) {
  std::vector<LONG> ys;
  for (const RectList* list : {&a, &b})
    for (const RECT& r : *list)
      if (r.right > r.left && r.bottom > r.top) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
      }
  std::sort(ys.begin(), ys.end());
  // Duplicate edges would make bands of zero height.
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  RectList out;
  std::vector<Span> previous;
  // Index in the output of the last band's first rectangle; everything from there on can be
  // stretched if the next band matches.
  size_t previousStart = 0;
  LONG previousBottom = 0;
  // Written as i + 1 because size() - 1 would wrap around for an empty list.
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const LONG y0 = ys[i];
    const LONG y1 = ys[i + 1];
    const auto sa = SpansIn(a, y0, y1);
    const auto sb = SpansIn(b, y0, y1);
    std::vector<LONG> xs;
    for (const auto* spans : {&sa, &sb})
      for (const Span& s : *spans) {
        xs.push_back(s.first);
        xs.push_back(s.second);
      }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<Span> band;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
      // No span starts or ends inside a cell, so testing its left edge settles the whole cell.
      if (!Keep(Inside(sa, xs[k]), Inside(sb, xs[k]), mode)) continue;
      // Joins kept cells that touch: for OR, [0, 5), [5, 10) and [10, 15) end up as one span.
      if (!band.empty() && band.back().second == xs[k]) band.back().second = xs[k + 1];
      else band.emplace_back(xs[k], xs[k + 1]);
    }
    // Forgetting the previous band keeps a later one with the same spans from being stretched
    // across this gap.
    if (band.empty()) {
      previous.clear();
      continue;
    }
    if (!previous.empty() && previousBottom == y0 && band == previous) {
      // Same spans as the band above: stretch its rectangles down.
      for (size_t k = previousStart; k < out.size(); ++k) out[k].bottom = y1;
    } else {
      previousStart = out.size();
      for (const Span& s : band) out.push_back(RECT{s.first, y0, s.second, y1});
      previous = band;
    }
    previousBottom = y1;
  }
  return out;
}

RECT RectsBox(const RectList& rects) {
  // An empty list gives an all-zero box, and front() below needs at least one element.
  if (rects.empty()) return RECT{};
  RECT box = rects.front();
  for (const RECT& r : rects) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

void RectsOffset(RectList* rects, int dx, int dy) {
  for (RECT& r : *rects) OffsetRect(&r, dx, dy);
}

// Right and bottom edges are outside, so a point on the border of two touching rectangles belongs
// to just one.
bool RectsContain(const RectList& rects, int x, int y) {
  for (const RECT& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

}  // namespace win

namespace {

int KindOf(const HRGN__* r) {
  // Counts rectangles, so it relies on the merged form: one rectangle stored as two halves would
  // be reported as complex.
  return r->rects.empty() ? NULLREGION : r->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The functions below that take a region handle look it up here and test the result for null
// before use.
HRGN__* Rgn(HRGN h) { return GdiCast<HRGN__>(h, OBJ_REGION); }

void Normalise(RECT* r) {
  if (r->left > r->right) std::swap(r->left, r->right);
  if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

// Rows of a rectangle whose corners (or whole outline, for an ellipse) are
// cut by an ellipse of radii rx, ry; one rectangle per row, merged.
RectList RoundRows(RECT r, double rx, double ry, bool whole) {
  RectList rows;
  const LONG height = r.bottom - r.top;
  for (LONG y = 0; y < height; ++y) {
    // Each row is measured at its middle, which treats top and bottom alike.
    const double cy = y + 0.5;
    double dy = 0;
    // An ellipse measures from its centre in every row; a rounded rectangle only in the rows
    // within ry of the top or bottom, leaving dy at 0 between them.
    if (whole) dy = cy - height / 2.0;
    else if (cy < ry) dy = ry - cy;
    else if (cy > height - ry) dy = cy - (height - ry);
    double inset = 0;
    if (ry > 0 && dy != 0) {
      // The clamp keeps rounding or a row beyond the radius from giving a negative square root.
      const double t = std::max(0.0, 1.0 - (dy / ry) * (dy / ry));
      // The ellipse is rx * sqrt(t) wide on each side at this height, and the inset is what
      // remains. With rx 3, ry 2 and row 0, dy is 1.5, t is 0.4375 and the inset about 1.02, which
      // rounds to 1.
      inset = rx - rx * std::sqrt(t);
    } else if (whole) {
      inset = 0;
    }
    const LONG in = static_cast<LONG>(std::lround(inset));
    RECT row{r.left + in, r.top + y, r.right - in, r.top + y + 1};
    if (row.right > row.left) rows.push_back(row);
  }
  // Combining with an empty list merges equal rows. A height of 60 with those radii shrinks from
  // 60 rows to three rectangles.
  return RectsCombine(rows, {}, RGN_OR);
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  HRGN__* r = NewGdiObject<HRGN__>();
  RECT box{left, top, right, bottom};
  Normalise(&box);
  r->rects = RectsOf(box);
  // The bounds keep the given coordinates even when the box has no area and the rectangle list is
  // empty.
  r->shapeBounds = box;
  return r;
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
  RECT box{left, top, right, bottom};
  Normalise(&box);
  HRGN__* r = NewGdiObject<HRGN__>();
  r->shape = HRGN__::Shape::RoundRect;
  r->shapeBounds = box;
  r->ellipseWidth = ellipseWidth;
  r->ellipseHeight = ellipseHeight;
  // The outline's right and bottom edges lie outside, as drawn shapes do.
  RECT area{box.left, box.top, box.right - 1, box.bottom - 1};
  // Too small to hold a pixel: the caller still gets a valid handle, to a region without
  // rectangles.
  if (IsRectEmpty(&area)) return r;
  // The ellipse is limited to the area before halving, so opposite corners can meet but not
  // overlap.
  const double rx = std::min<double>(std::abs(ellipseWidth), area.right - area.left) / 2.0;
  const double ry = std::min<double>(std::abs(ellipseHeight), area.bottom - area.top) / 2.0;
  // A radius below one pixel in either direction is treated as a square corner, which keeps the
  // region a single rectangle.
  r->rects = rx < 1 || ry < 1 ? RectsOf(area) : RoundRows(area, rx, ry, false);
  return r;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  RECT box{left, top, right, bottom};
  Normalise(&box);
  HRGN__* r = NewGdiObject<HRGN__>();
  r->shape = HRGN__::Shape::Ellipse;
  r->shapeBounds = box;
  r->ellipseWidth = box.right - box.left;
  r->ellipseHeight = box.bottom - box.top;
  RECT area{box.left, box.top, box.right - 1, box.bottom - 1};
  if (IsRectEmpty(&area)) return r;
  r->rects = RoundRows(area, (area.right - area.left) / 2.0, (area.bottom - area.top) / 2.0, true);
  return r;
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  HRGN__* d = Rgn(dest);
  HRGN__* ra = Rgn(a);
  // The range test depends on the mode constants running in order from RGN_AND to RGN_COPY. The
  // destination must already be a region.
  if (!d || !ra || mode < RGN_AND || mode > RGN_COPY) return RGN_ERROR;
  // Copy does not look at b, which may be null, and it is the one mode that carries the shape and
  // its ellipse over.
  if (mode == RGN_COPY) {
    if (d != ra) {
      d->rects = ra->rects;
      d->shape = ra->shape;
      d->shapeBounds = ra->shapeBounds;
      d->ellipseWidth = ra->ellipseWidth;
      d->ellipseHeight = ra->ellipseHeight;
    }
    return KindOf(d);
  }
  HRGN__* rb = Rgn(b);
  if (!rb) return RGN_ERROR;
  // Built apart from the operands, so the destination may be either of them.
  RectList result = RectsCombine(ra->rects, rb->rects, mode);
  d->rects = std::move(result);
  // The result is no longer a known outline, so its bounds are taken from the rectangles.
  d->shape = HRGN__::Shape::Rectangles;
  d->shapeBounds = RectsBox(d->rects);
  return KindOf(d);
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  HRGN__* r = Rgn(rgn);
  if (!r) return FALSE;
  RECT box{left, top, right, bottom};
  Normalise(&box);
  r->rects = RectsOf(box);
  r->shape = HRGN__::Shape::Rectangles;
  r->shapeBounds = box;
  return TRUE;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  HRGN__* r = Rgn(rgn);
  if (!r) return RGN_ERROR;
  RectsOffset(&r->rects, dx, dy);
  // The outline's bounds must move with the rectangles, or the two would describe different
  // places.
  OffsetRect(&r->shapeBounds, dx, dy);
  return KindOf(r);
}

int GetRgnBox(HRGN rgn, RECT* box) {
  HRGN__* r = Rgn(rgn);
  // On failure the caller's box is left untouched; an empty region sets it to zeros.
  if (!r || !box) return RGN_ERROR;
  *box = RectsBox(r->rects);
  return KindOf(r);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  HRGN__* r = Rgn(rgn);
  return r && RectsContain(r->rects, x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) {
  HRGN__* r = Rgn(rgn);
  if (!r || !rect) return FALSE;
  RECT box = *rect;
  Normalise(&box);
  for (const RECT& part : r->rects) {
    RECT i;
    // True only for an overlap with area, so a rectangle that merely touches the region does not
    // count.
    if (IntersectRect(&i, &part, &box)) return TRUE;
  }
  return FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  HRGN__* ra = Rgn(a);
  HRGN__* rb = Rgn(b);
  if (!ra || !rb) return RGN_ERROR;
  // Both lists are in the canonical banded form.
  const RectList x = RectsCombine(ra->rects, {}, RGN_OR);
  const RectList y = RectsCombine(rb->rects, {}, RGN_OR);
  // Equal areas have equal merged lists, so a different count already settles it. Only the area
  // matters: the shape tag is not compared.
  if (x.size() != y.size()) return FALSE;
  for (size_t i = 0; i < x.size(); ++i)
    if (!EqualRect(&x[i], &y[i])) return FALSE;
  return TRUE;
}

}  // namespace plat
