/*
 * Lays out a row's cells and paints the text beside them. SetPos first measures the children that
 * take room, splits the spare width among those with no width of their own, and then places them
 * through PlaceChild, which leaves the left edge of the last one in m_nTextLimit. PaintText ends
 * its text there, so it depends on a layout having run after the children changed. Add records a
 * hover bit by child position; ChildVisible and HoldsRoom read these bits, which remember what is
 * to come back after the air items were hidden.
 */
#include "kitext/list_element_ex.h"

#include <algorithm>
#include <cwchar>

#include "kitext/list_util.h"
#include "kitext/small_controls.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_render.h"

namespace DuiLib {

CListElementEx::CListElementEx() {
  m_dwTextColor = 0x00000001;
  m_dwDisabledTextColor = 0x00000001;
  // Neither single-line nor word-break is set here: PaintText adds one of them when it draws, by
  // m_bSingleLine.
  m_uTextStyle = DT_VCENTER;
}
CListElementEx::~CListElementEx() = default;

LPCTSTR CListElementEx::GetClass() const { return L"ListElementEx"; }

LPVOID CListElementEx::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"ListElementEx")) return static_cast<CListElementEx*>(this);
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

// The visibility on entry becomes the child's hover bit, so an air item added hidden stays hidden
// on hover until SetChildAirItemVisible sets its bit. A refused child leaves no bit, or the bits
// after it would belong to the wrong positions.
bool CListElementEx::Add(CControlUI* pControl) {
  bool visible = pControl && pControl->IsVisible();
  if (!CHorizontalLayoutUI::Add(pControl)) return false;
  m_hoverSet.push_back(visible);
  return true;
}

bool CListElementEx::GetHoverBit(int n) const {
  return n >= 0 && n < static_cast<int>(m_hoverSet.size()) && m_hoverSet[static_cast<size_t>(n)];
}

void CListElementEx::ChildVisible(bool show) {
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c || c->IsFloat() || !c->IsAirLayout()) continue;
    c->SetVisible(show && GetHoverBit(i));
  }
}

void CListElementEx::ChildVisible(bool show, bool) { ChildVisible(show); }

// Changes the bit alone; the child itself follows at the next ChildVisible(true). Bits missing
// before this position are filled in as clear.
void CListElementEx::SetChildAirItemVisible(int n, bool b) {
  if (n < 0 || n >= GetCount()) return;
  if (static_cast<int>(m_hoverSet.size()) <= n) m_hoverSet.resize(static_cast<size_t>(n) + 1, false);
  m_hoverSet[static_cast<size_t>(n)] = b;
}

void CListElementEx::SetChildItemVisible(int n, bool b) {
  if (CControlUI* c = GetChildItemControl(n)) c->SetVisible(b);
}

void CListElementEx::SetChildItemText(int n, CStdString text) {
  if (CControlUI* c = GetChildItemControl(n)) c->SetText(text);
}

CControlUI* CListElementEx::GetChildItemControl(int n) {
  if (GetCount() == 0 || n < 0 || n >= GetCount()) return nullptr;
  return ItemAt(n);
}

void CListElementEx::SetForeImage(LPCTSTR p) {
  m_sForeImage = p;
  Invalidate();
}
LPCTSTR CListElementEx::GetForeImage() const { return m_sForeImage; }
void CListElementEx::SetFgBkImage(LPCTSTR p) {
  m_sFgBkImage = p;
  Invalidate();
}
LPCTSTR CListElementEx::GetFgBkImage() const { return m_sFgBkImage; }
// A count of 1 selects PaintText's single-line branch. Zero selects the multi-line one without a
// limit, because PaintText stops early just for a positive count.
void CListElementEx::SetShowLines(int n) {
  m_nShowLines = n;
  m_bShowLinesSet = true;
  m_bSingleLine = n == 1;
}
int CListElementEx::GetShowLines() const { return m_nShowLines; }
void CListElementEx::SetLineSpace(int n) { m_nLineSpace = n; }
int CListElementEx::GetLineSpace() const { return m_nLineSpace; }

bool CListElementEx::HoldsRoom(int n) const {
  const CControlUI* c = m_bHoldHover && n >= 0 && n < m_items.GetSize() ? ItemAt(n) : nullptr;
  return c && !c->IsFloat() && c->IsAirLayout() && GetHoverBit(n);
}

int CListElementEx::PlaceChild(CControlUI* c, int width, int edge, bool fromLeft, const RECT& inner, bool place) {
  RECT pad = c->GetPadding();
  int height = c->GetFixedHeight();
  if (height == 0) height = std::max(0, static_cast<int>(inner.bottom - inner.top - pad.top - pad.bottom));
  height = listutil::Clamp(height, c->GetMinHeight(), c->GetMaxHeight());
  int top = inner.top + pad.top;
  // With no top padding the child is centred by the element's height: 30 high and a child of 10
  // gives an offset of 10. A child taller than the element starts at the inner top.
  if (pad.top == 0) {
    int elementHeight = m_rcItem.bottom - m_rcItem.top;
    top = inner.top + std::max(0, (elementHeight - height) / 2);
  }
  RECT rc{};
  if (fromLeft) {
    rc.left = edge + pad.left;
    rc.right = rc.left + width;
    edge = rc.right + pad.right + m_iChildPadding;
  } else {
    rc.right = edge - pad.right;
    rc.left = rc.right - width;
    edge = rc.left - pad.left - m_iChildPadding;
  }
  rc.top = top;
  rc.bottom = top + height;
  if (place) c->SetPos(rc);
  // Written for a child that merely holds its room too, so the text does not spread into that room
  // while the hover items are away.
  m_nTextLimit = rc.left;
  return edge;
}

void CListElementEx::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  m_nTextLimit = 0;
  if (m_items.IsEmpty()) return;
  RECT inner = listutil::Deflate(m_rcItem, m_rcInset);
  SIZE available{inner.right - inner.left, inner.bottom - inner.top};

  // First pass: fixed widths and the number of children that share the rest.
  int adjustables = 0, fixedWidth = 0, estimated = 0;
  // A width of 0 stays with children that are skipped; -1 marks one that waits for its share.
  std::vector<int> widths(static_cast<size_t>(m_items.GetSize()), 0);
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if ((!c->IsVisible() && !HoldsRoom(i)) || c->IsFloat()) continue;
    SIZE sz = c->EstimateSize(available);
    if (sz.cx == 0) {
      ++adjustables;
      widths[static_cast<size_t>(i)] = -1;
    } else {
      sz.cx = listutil::Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
      widths[static_cast<size_t>(i)] = sz.cx;
      fixedWidth += sz.cx;
    }
    RECT pad = c->GetPadding();
    fixedWidth += pad.left + pad.right;
    ++estimated;
  }
  if (estimated > 1) fixedWidth += (estimated - 1) * m_iChildPadding;
  int share = adjustables > 0 ? std::max(0, (static_cast<int>(available.cx) - fixedWidth) / adjustables) : 0;
  // The last sharing child takes what the division leaves: 100 pixels among three give 33, 33 and
  // 34. What the width limits add or cut afterwards is not balanced out among the others.
  int rest = std::max(0, static_cast<int>(available.cx) - fixedWidth - share * std::max(0, adjustables - 1));
  int seen = 0;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    int& w = widths[static_cast<size_t>(i)];
    if (w != -1) continue;
    CControlUI* c = ItemAt(i);
    w = ++seen == adjustables ? rest : share;
    w = listutil::Clamp(w, c->GetMinWidth(), c->GetMaxWidth());
  }

  int right = inner.right - m_nLeavePos;
  int left = inner.left + m_nLeavePos;
  if (m_bShowDirect) {
    for (int i = 0; i < m_items.GetSize(); ++i) {
      CControlUI* c = ItemAt(i);
      if (!c->IsVisible() || c->IsFloat() || c->IsAirLayout()) continue;
      left = PlaceChild(c, widths[static_cast<size_t>(i)], left, true, inner);
    }
  }
  // Runs in index order from the right edge, so the first child placed ends up rightmost. A hidden
  // child with held room moves the edge but keeps its old rectangle.
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() && !HoldsRoom(i)) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    if (m_bShowDirect && !c->IsAirLayout()) continue;
    right = PlaceChild(c, widths[static_cast<size_t>(i)], right, false, inner, c->IsVisible());
  }
}

void CListElementEx::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"align") m_uTextStyle = listutil::ApplyAlignWords(pstrValue, m_uTextStyle);
  else if (n == L"foreimage") SetForeImage(pstrValue);
  else if (n == L"fgbkimage") SetFgBkImage(pstrValue);
  else if (n == L"showlines") SetShowLines(attr::ToInt(pstrValue));
  else if (n == L"linespace") SetLineSpace(attr::ToInt(pstrValue));
  else if (n == L"leavepos") m_nLeavePos = attr::ToInt(pstrValue);
  else if (n == L"showdirect") m_bShowDirect = attr::ParseBool(pstrValue);
  else if (n == L"holdhover") m_bHoldHover = attr::ParseBool(pstrValue);
  else if (!SetTextAttribute(pstrName, pstrValue)) CHorizontalLayoutUI::SetAttribute(pstrName, pstrValue);
}

void CListElementEx::PaintStatusImage(HDC hDC) {
  listutil::DrawOrForget(this, hDC, m_sFgBkImage);
  listutil::DrawOrForget(this, hDC, m_sForeImage);
}

void CListElementEx::PaintText(HDC hDC) {
  if (m_sText.IsEmpty()) return;
  const DWORD color = StateTextColor();
  RECT rc = TextRect();
  if (m_nTextLimit != 0) rc.right = m_nTextLimit - m_rcTextPadding.right;

  if (m_bSingleLine) {
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle | DT_SINGLELINE);
    return;
  }
  const UINT style = m_uTextStyle | DT_WORDBREAK | DT_EXTERNALLEADING;
  const int rectWidth = rc.right - rc.left;
  SIZE measured = MeasureTextOnDesktop(m_pManager, m_sText, m_iFont, m_uTextStyle, 9999);
  // Rounds up the number of rectangle widths the text needs: 150 pixels in 60 give 3 and go on to
  // the breaking below, 30 give 1 and are drawn in one call. The check of the width also prevents
  // a division by zero.
  if (rectWidth > 0 && (measured.cx + rectWidth - 1) / rectWidth <= 1) {
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, style);
    return;
  }

  // Lines by estimated widths from the font's metrics.
  const TFontInfo* font = m_pManager ? m_pManager->GetFontInfo(m_iFont) : nullptr;
  const int ave = font ? font->tm.tmAveCharWidth : 6;
  const int widest = font ? font->tm.tmMaxCharWidth : 12;
  const int lineHeight = font ? font->tm.tmHeight : 12;
  const std::wstring& text = m_sText.str();
  std::vector<std::pair<size_t, size_t>> lines;  // start, length
  size_t start = 0;
  int x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t ch = text[i];
    if (ch == L'\r' || ch == L'\n') {
      if (ch == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      // The piece keeps its break characters, and a carriage return followed by a line feed is one
      // break: two letters and such a pair make a piece of 4.
      lines.emplace_back(start, i + 1 - start);
      start = i + 1;
      x = 0;
      continue;
    }
    int w = ch == L'\t' ? 4 * ave : (ch < 128 ? ave : widest);
    // A piece takes at least one character, even one wider than the rectangle, so the loop moves
    // on. At 6 pixels a character, 30 pixels hold five.
    if (x + w > rectWidth && i > start) {
      lines.emplace_back(start, i - start);
      start = i;
      x = 0;
    }
    x += w;
  }
  if (start < text.size()) lines.emplace_back(start, text.size() - start);

  for (size_t i = 0; i < lines.size(); ++i) {
    RECT line = rc;
    line.top = rc.top + static_cast<int>(i) * (lineHeight + m_nLineSpace);
    line.bottom = line.top + lineHeight;
    // The last permitted line gets the whole remaining text, not just its own piece: with a limit
    // of 2, three pieces are drawn as the first and then the other two together.
    bool last = m_bShowLinesSet && m_nShowLines > 0 && static_cast<int>(i) == m_nShowLines - 1;
    std::wstring part = last ? text.substr(lines[i].first) : text.substr(lines[i].first, lines[i].second);
    CRenderEngine::DrawText(hDC, m_pManager, line, part.c_str(), color, m_iFont, style);
    if (last) break;
  }
}

}  // namespace DuiLib
