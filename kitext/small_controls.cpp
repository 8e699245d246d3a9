/*
 * Draws a progress bar with two fills and a ring-shaped progress, and sizes a button and a label
 * by their text. The progress controls keep the base class's range and value and override how the
 * status is painted; unusual ranges are dealt with at that point, not when values are set. The
 * text controls share one estimate, which measures on the desktop's device context and then
 * applies padding and fixed sizes. Attributes and interface names not handled here go on to the
 * base class.
 */
#include "kitext/small_controls.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_render.h"

namespace DuiLib {

// ---------------------------------------------------------------- two colours

CTwoFgPorgressUI::CTwoFgPorgressUI() = default;
CTwoFgPorgressUI::~CTwoFgPorgressUI() = default;

LPCTSTR CTwoFgPorgressUI::GetClass() const { return L"TwoProgressUI"; }

LPVOID CTwoFgPorgressUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"TwoProgress")) return static_cast<CTwoFgPorgressUI*>(this);
  return CProgressUI::GetInterface(pstrName);
}

// Stored as given; the range is applied when the control paints.
void CTwoFgPorgressUI::SetTwoValue(int nValue) {
  m_nTwoValue = nValue;
  Invalidate();
}

int CTwoFgPorgressUI::GetTwoValue() const { return m_nTwoValue; }

void CTwoFgPorgressUI::SetTwoFgImage(LPCTSTR pStrImage, bool bRepaint) {
  // Null counts as empty, so clearing an image that is already empty returns without a repaint.
  if (m_sTwoFgImage == (pStrImage ? pStrImage : L"")) return;
  m_sTwoFgImage = pStrImage;
  if (bRepaint) Invalidate();
}

LPCTSTR CTwoFgPorgressUI::GetTwoFgImage() const { return m_sTwoFgImage; }

void CTwoFgPorgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (internal::NameIs(pstrName, L"twofgimage")) SetTwoFgImage(pstrValue, false);
  else if (internal::NameIs(pstrName, L"twovalue")) SetTwoValue(attr::ToInt(pstrValue));
  else CProgressUI::SetAttribute(pstrName, pstrValue);
}

// Paints both fills end to end, the second starting where the first stops. The adjusted values are
// written back to the members, so the getters can return something different after a paint.
void CTwoFgPorgressUI::PaintStatusImage(HDC hDC) {
  int lo = m_nMin, hi = m_nMax;
  // An empty or reversed range becomes one unit long, which keeps the divisions below from
  // dividing by zero.
  if (hi <= lo) hi = lo + 1;
  int v = std::clamp(m_nValue, lo, hi);
  int t = std::clamp(m_nTwoValue, lo, hi);
  // The second value gives way when both do not fit: in a range of 0 to 100, values 70 and 50
  // become 70 and 30.
  if (t + v > hi) t = hi - v;
  m_nMax = hi;
  m_nValue = v;
  m_nTwoValue = t;
  int W = m_rcItem.right - m_rcItem.left, H = m_rcItem.bottom - m_rcItem.top;
  RECT first{}, second{};
  if (m_bHorizontal) {
    // Multiplied in 64 bits so that large values times the width cannot overflow. With 70 and 30
    // of 100 on 200 pixels the fills are 140 and 60 wide.
    int w1 = static_cast<int>(static_cast<long long>(v - lo) * W / (hi - lo));
    int w2 = static_cast<int>(static_cast<long long>(t - lo) * W / (hi - lo));
    first = RECT{0, 0, w1, H};
    second = RECT{w1, 0, w1 + w2, H};
  } else {
    // Here h1 is the gap above the first fill, since y grows downwards. With 70 and 30 of 100 on a
    // height of 200, the first fill spans 60 to 200 and the second 0 to 60.
    int h1 = static_cast<int>(static_cast<long long>(hi - v) * H / (hi - lo));
    int h2 = static_cast<int>(static_cast<long long>(t - lo) * H / (hi - lo));
    first = RECT{0, h1, W, H};
    second = RECT{0, h1 - h2, W, h1};
  }
  if (!m_sForeImage.IsEmpty()) {
    m_sForeImageModify.Format(L"dest='%d,%d,%d,%d'", first.left, first.top, first.right, first.bottom);
    // An image that fails to draw is dropped, so later paints do not try it again.
    if (!DrawImage(hDC, m_sForeImage, m_sForeImageModify)) m_sForeImage.Empty();
  }
  if (!m_sTwoFgImage.IsEmpty()) {
    m_sTwoFgImageModify.Format(L"dest='%d,%d,%d,%d'", second.left, second.top, second.right, second.bottom);
    if (!DrawImage(hDC, m_sTwoFgImage, m_sTwoFgImageModify)) m_sTwoFgImage.Empty();
  }
}

// ---------------------------------------------------------------- text sized

SIZE MeasureTextOnDesktop(CPaintManagerUI* pManager, const CStdString& text, int font, UINT style, int width) {
  // Using the desktop's context lets text be measured without the control's own window. Without a
  // context the size is zero, and the estimate falls back on padding and fixed sizes.
  HWND desktop = GetDesktopWindow();
  if (!desktop) return SIZE{0, 0};
  HDC dc = GetDC(desktop);
  if (!dc) return SIZE{0, 0};
  RECT rc{0, 0, width, 9999};
  // DT_CALCRECT makes the call fit rc to the text instead of painting it, and the size is read
  // from rc afterwards.
  CRenderEngine::DrawText(dc, pManager, rc, text, 0, font, (style & ~(DT_CENTER | DT_RIGHT)) | DT_CALCRECT);
  ReleaseDC(desktop, dc);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

namespace {
SIZE EstimateByText(CPaintManagerUI* pm, const CStdString& text, int font, UINT style, RECT padding, SIZE fixed,
                    SIZE available) {
  SIZE measured = MeasureTextOnDesktop(pm, text, font, style, std::max(available.cx, fixed.cx));
  SIZE out;
  // The fixed width is only a minimum, while a nonzero fixed height wins outright. Text 50 wide
  // with padding 4 + 4 and a fixed width of 40 gives 58.
  out.cx = std::max(static_cast<int>(padding.left + padding.right + measured.cx), static_cast<int>(fixed.cx));
  out.cy = fixed.cy != 0 ? fixed.cy : padding.top + padding.bottom + measured.cy;
  return out;
}
}  // namespace

CTextButton::~CTextButton() = default;

LPCTSTR CTextButton::GetClass() const { return L"TextButton"; }

LPVOID CTextButton::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"TextButton")) return static_cast<CTextButton*>(this);
  return CButtonUI::GetInterface(pstrName);
}

// Replaces the base class's flags instead of adding to them.
UINT CTextButton::GetControlFlags() const { return UIFLAG_TABSTOP; }

SIZE CTextButton::EstimateSize(SIZE szAvailable) {
  return EstimateByText(m_pManager, m_sText, m_iFont, m_uTextStyle, m_rcTextPadding, m_cxyFixed, szAvailable);
}

CTextLabel::~CTextLabel() = default;

LPCTSTR CTextLabel::GetClass() const { return L"TextLabel"; }

LPVOID CTextLabel::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"TextLabel")) return static_cast<CTextLabel*>(this);
  return CLabelUI::GetInterface(pstrName);
}

SIZE CTextLabel::EstimateSize(SIZE szAvailable) {
  return EstimateByText(m_pManager, m_sText, m_iFont, m_uTextStyle, m_rcTextPadding, m_cxyFixed, szAvailable);
}

// ---------------------------------------------------------------- circle

CCircleProgressUI::CCircleProgressUI() {
  SetFixedHeight(0);
  m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER;
}

LPCTSTR CCircleProgressUI::GetClass() const { return L"CircleProgressUI"; }

LPVOID CCircleProgressUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"CircleProgress")) return static_cast<CCircleProgressUI*>(this);
  return CProgressUI::GetInterface(pstrName);
}

// The completed part of the range, from 0 to 1. An empty or reversed range gives 0 before any
// division; 50 in a range of 0 to 200 gives 0.25.
double CCircleProgressUI::GetShare() const {
  if (m_nMax <= m_nMin) return 0;
  int v = std::clamp(m_nValue, m_nMin, m_nMax);
  return static_cast<double>(v - m_nMin) / (m_nMax - m_nMin);
}

void CCircleProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (internal::NameIs(pstrName, L"ringcolor")) m_dwRingColor = attr::ToColor(pstrValue);
  else if (internal::NameIs(pstrName, L"arccolor")) m_dwArcColor = attr::ToColor(pstrValue);
  else if (internal::NameIs(pstrName, L"ringwidth")) m_nRingWidth = std::clamp(attr::ToInt(pstrValue), 1, 64);
  else CProgressUI::SetAttribute(pstrName, pstrValue);
}

void CCircleProgressUI::PaintStatusImage(HDC hDC) {
  if (!hDC || !hDC->cr) return;
  int w = m_rcItem.right - m_rcItem.left, h = m_rcItem.bottom - m_rcItem.top;
  // A stroke lies half on each side of its path, so the radius shrinks by half the ring width. In
  // 60 x 40 with width 4 it is 18, and the outer edge reaches exactly 20.
  double r = std::min(w, h) / 2.0 - m_nRingWidth / 2.0;
  if (r <= 0) return;
  double cx = m_rcItem.left + w / 2.0, cy = m_rcItem.top + h / 2.0;
  double share = GetShare();
  RECT bounds{static_cast<LONG>(cx - r), static_cast<LONG>(cy - r), static_cast<LONG>(cx + r),
              static_cast<LONG>(cy + r)};
  DrawRecord rec;
  rec.kind = DrawRecord::Arc;
  rec.name = L"arc";
  rec.rc = bounds;
  rec.color = m_dwArcColor;
  // The record carries the share in thousandths, so a quarter is stored as 250.
  rec.style = static_cast<UINT>(std::lround(share * 1000));
  CRenderEngine::Record(rec);
  cairo_t* cr = hDC->cr;
  cairo_save(cr);
  cairo_set_line_width(cr, m_nRingWidth);
  auto set = [cr](DWORD c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          ((c >> 24) & 0xFF) / 255.0);
  };
  set(m_dwRingColor);
  // cairo_save does not cover the path, and a leftover current point would be joined to the arc by
  // a line.
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_stroke(cr);
  // With round caps even an arc of no length would leave a dot, so nothing is drawn at 0.
  if (share > 0) {
    set(m_dwArcColor);
    cairo_new_path(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Angle 0 points right and angles grow clockwise on screen, so the arc starts at the top; a
    // share of 0.25 ends at the right.
    cairo_arc(cr, cx, cy, r, -M_PI / 2, -M_PI / 2 + share * 2 * M_PI);
    cairo_stroke(cr);
  }
  // Undoes the line width, cap and colour for whatever is drawn next on this context.
  cairo_restore(cr);
}

}  // namespace DuiLib
