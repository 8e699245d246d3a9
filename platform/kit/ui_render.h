#pragma once
// Drawing for the controls: image strings, pictures with corners and tiling,
// colours, lines, text with the DrawText rules, and the kit's HTML text.
//
// Image strings: a bare file name, or key='value' pairs separated by blanks:
// file, res, restype, dest (l,t,r,b relative to the item), source, corner,
// mask (hex ARGB), fade (0-255), hole, xtiled, ytiled ("true").
//
// HTML text, with <tag> or {tag} alike: <b>..</b> bold, <i>..</i> italic,
// <i picture> a picture, <u>..</u> underline, <s>..</s> strike-out,
// <c #AARRGGBB>..</c> colour, <f n>..</f> font n of the paint manager,
// <a [link]>..</a> a link, <x n> n pixels of space, <y n> a line at least n
// high, <n> new line, <p [n]> new paragraph (n pixels apart), <r>..</r> raw text.
#include <functional>

#include "platform/kit/ui_base.h"

namespace DuiLib {

// One drawing operation, as tests see it through the recorder.
struct DrawRecord {
  enum Kind { Image, Text, Color, Line, Rect, Gradient, Arc };  // Arc: style = share in per mille
  Kind kind = Image;
  CStdString name;  // image name, or the text
  RECT rc{};        // destination
  RECT source{};    // image source part
  DWORD color = 0;
  UINT style = 0;
  bool html = false;
};

// One picture an image string names, with where and how to draw it.
struct TImageDrawState {
  CStdString name;
  CStdString type;
  RECT dest{};
  RECT source{};
  RECT corner{};
  DWORD mask = 0;
  BYTE fade = 255;
  bool hole = false;
  bool xtiled = false;
  bool ytiled = false;
};

class UILIB_API CRenderClip {
 public:
  ~CRenderClip();
  RECT rcItem{};
  HDC hDC = nullptr;
  bool active = false;
  bool round = false;
  int roundW = 0, roundH = 0;
  RECT rcRound{};

  static void GenerateClip(HDC hDC, RECT rc, CRenderClip& clip);
  static void GenerateRoundClip(HDC hDC, RECT rc, RECT rcItem, int width, int height, CRenderClip& clip);
  // Drawing between these two calls is not limited by the clip.
  static void UseOldClipBegin(HDC hDC, CRenderClip& clip);
  static void UseOldClipEnd(HDC hDC, CRenderClip& clip);

 private:
  void Apply();
};

class UILIB_API CRenderEngine {
 public:
  // Loads a picture through the resource store; null on failure. A non-zero
  // mask colour (ARGB, alpha ignored) becomes transparent.
  static TImageInfo* LoadImage(STRINGorID bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
  static void FreeImage(TImageInfo* image);
  // Premultiplied ARGB bitmap from straight RGBA pixels.
  static HBITMAP CreateBitmap(int width, int height, const std::uint8_t* rgba, DWORD mask, bool* hasAlpha);

  static void DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint, const RECT& rcBmpPart,
                        const RECT& rcCorners, bool alphaChannel, BYTE fade = 255, bool hole = false,
                        bool xtiled = false, bool ytiled = false);
  // Draws an image string (and a modifier string applied on top of it).
  // False when the picture could not be loaded; callers then forget the string.
  static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                              LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr, double rotation = 0);

  // Reads an image string and its modifier and calls draw for each picture
  // they name, in order (dest placed in rcItem); the last call's answer.
  static bool ForEachImageInString(LPCTSTR pStrImage, LPCTSTR pStrModify, const RECT& rcItem,
                                   const std::function<bool(const TImageDrawState&)>& draw);

  static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
  static void DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical, int nSteps);
  static void DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle = PS_SOLID);
  static void DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
  static void DrawRoundRect(HDC hDC, const RECT& rc, int width, int height, int nSize, DWORD dwPenColor);
  // Text in the manager's font iFont (-1: the default font), ARGB colour,
  // DT_ style; with DT_CALCRECT rc receives the extent.
  static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                       int iFont, UINT uStyle);
  // HTML text; links' rectangles and texts go to prcLinks/sLinks (nLinkRects:
  // capacity in, count out).
  static void DrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                           RECT* prcLinks, CStdString* sLinks, int& nLinkRects, UINT uStyle, int iFont = -1);
  // The control painted into a new bitmap of rc's size.
  static HBITMAP GenerateBitmap(CPaintManagerUI* pManager, CControlUI* pControl, RECT rc);

  // Tests: sees every drawing operation (null stops recording).
  static void SetDrawRecorder(std::function<void(const DrawRecord&)> recorder);
  static void Record(const DrawRecord& record);
};

}  // namespace DuiLib
