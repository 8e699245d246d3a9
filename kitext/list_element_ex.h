#pragma once
// The cell strip of a detail-list row: a horizontal layout whose own text
// runs from the left while its children are placed from the right edge
// (or, with "showdirect", the plain ones from the left). Children marked as
// air items show only while the mouse is over the row (ChildVisible); with
// "holdhover" those that would show keep their room while hidden, so that
// nothing else in the strip moves when they come and go.
#include <vector>

#include "platform/kit/ui_container.h"
#include "platform/kit/ui_styled_text.h"

namespace DuiLib {

// XML tag "ListElementEx".
class UILIB_API CListElementEx : public CStyledTextUI<CHorizontalLayoutUI> {
 public:
  CListElementEx();
  ~CListElementEx() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool Add(CControlUI* pControl) override;

  // Shows the air items whose hover bit is set (show) or hides them all.
  void ChildVisible(bool show);
  // The same; the second flag is carried for callers that pass it.
  void ChildVisible(bool show, bool second);
  void SetChildAirItemVisible(int n, bool b);
  void SetChildItemVisible(int n, bool b);
  void SetChildItemText(int n, CStdString text);
  CControlUI* GetChildItemControl(int n);

  void SetForeImage(LPCTSTR pStrImage);
  LPCTSTR GetForeImage() const;
  void SetFgBkImage(LPCTSTR pStrImage);
  LPCTSTR GetFgBkImage() const;
  void SetShowLines(int n);
  int GetShowLines() const;
  void SetLineSpace(int n);
  int GetLineSpace() const;
  void SetLeavePos(int n) { m_nLeavePos = n; }
  int GetLeavePos() const { return m_nLeavePos; }
  void SetShowDirect(bool b) { m_bShowDirect = b; }
  bool IsShowDirect() const { return m_bShowDirect; }
  void SetHoldHover(bool b) { m_bHoldHover = b; }
  bool IsHoldHover() const { return m_bHoldHover; }
  // Right edge of the text after the last layout (0: the element's own).
  int GetTextLimit() const { return m_nTextLimit; }
  bool GetHoverBit(int n) const;

  void SetPos(RECT rc) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;

 protected:
  // Places one child with its right edge at `edge` (or its left edge at
  // `edge` when fromLeft) and returns the edge for the next one; a child
  // that only holds its room (place false) is measured, not moved.
  int PlaceChild(CControlUI* child, int width, int edge, bool fromLeft, const RECT& inner, bool place = true);
  // A hover child that keeps its room while hidden ("holdhover").
  bool HoldsRoom(int n) const;

  CStdString m_sForeImage;
  CStdString m_sFgBkImage;
  int m_nLeavePos = 0;
  std::vector<bool> m_hoverSet;
  int m_nTextLimit = 0;
  bool m_bSingleLine = true;
  int m_nLineSpace = 0;
  int m_nShowLines = 0;
  bool m_bShowLinesSet = false;
  bool m_bShowDirect = false;
  bool m_bHoldHover = false;
};

}  // namespace DuiLib
