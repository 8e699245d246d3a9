#pragma once
// The GDI subset the windows draw with, over cairo: memory DCs, bitmaps as
// cairo image surfaces (32-bit DIB sections share their pixels with the
// surface), brushes, fonts, text drawing with the DrawText rules, and
// icons loaded by number from the skin's "icon" folder.
//
// Pixels are 32-bit premultiplied BGRA in memory (0xAARRGGBB as a uint32_t),
// which is both cairo's ARGB32 and a top-down 32-bit DIB's layout.
#include <cstdint>
#include <string>

#include "platform/kit/kit_api.h"
#include "platform/kit/win.h"

namespace plat {

// DrawText formats.
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_EXPANDTABS = 0x40;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_EXTERNALLEADING = 0x200;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;
constexpr UINT DT_EDITCONTROL = 0x2000;
constexpr UINT DT_PATH_ELLIPSIS = 0x4000;
constexpr UINT DT_END_ELLIPSIS = 0x8000;
constexpr UINT DT_WORD_ELLIPSIS = 0x40000;

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
  LONG lfHeight = 0;  // negative: character height in pixels; positive: cell height
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = FW_NORMAL;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 1;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  wchar_t lfFaceName[LF_FACESIZE] = {};
};

struct TEXTMETRICW {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
};

struct RGBQUAD {
  BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
struct BITMAPINFOHEADER {
  DWORD biSize = sizeof(BITMAPINFOHEADER);
  LONG biWidth = 0;
  LONG biHeight = 0;  // negative: top-down rows
  WORD biPlanes = 1;
  WORD biBitCount = 32;
  DWORD biCompression = 0;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 1;
  WORD bmBitsPixel = 32;
  void* bmBits = nullptr;
};
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;

// Line styles of the kit's borders.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;

// GDI objects of the kit, registered with the window layer's object table
// (DeleteObject and GetObjectType are the window layer's).
struct UILIB_API HBITMAP__ : GdiObject {
  HBITMAP__() : GdiObject(OBJ_BITMAP) {}
  ~HBITMAP__() override;
  cairo_surface_t* surface = nullptr;  // ARGB32 image surface
  int width = 0;
  int height = 0;
};
struct UILIB_API HFONT__ : GdiObject {
  HFONT__() : GdiObject(OBJ_FONT) {}
  LOGFONTW lf;
};
struct UILIB_API HBRUSH__ : GdiObject {
  HBRUSH__() : GdiObject(OBJ_BRUSH) {}
  bool GetSolidColor(COLORREF* color) const override;
  COLORREF color = 0;
  bool hollow = false;
};

// Device contexts.
UILIB_API HDC CreateCompatibleDC(HDC hdc);
UILIB_API BOOL DeleteDC(HDC hdc);
UILIB_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
UILIB_API int GetObjectW(HGDIOBJ obj, int size, void* out);
UILIB_API int SaveDC(HDC hdc);
UILIB_API BOOL RestoreDC(HDC hdc, int saved);
UILIB_API int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);

// Bitmaps. Only 32-bit top-down DIB sections are made (a positive height is refused).
UILIB_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits,
                                   void* section, DWORD offset);
UILIB_API HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// Reads 32-bit rows; a negative biHeight asks for top-down order.
UILIB_API int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
                        UINT usage);
UILIB_API BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD rop);
UILIB_API BOOL AlphaBlend(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx,
                          int scy, BLENDFUNCTION blend);
UILIB_API COLORREF GetPixel(HDC hdc, int x, int y);

// Brushes and shapes.
UILIB_API HBRUSH CreateSolidBrush(COLORREF color);
UILIB_API int FillRect(HDC hdc, const RECT* rc, HBRUSH brush);
UILIB_API BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int w, int h);

// Text.
UILIB_API COLORREF SetTextColor(HDC hdc, COLORREF color);
UILIB_API COLORREF GetTextColor(HDC hdc);
UILIB_API COLORREF SetBkColor(HDC hdc, COLORREF color);
UILIB_API int SetBkMode(HDC hdc, int mode);
UILIB_API HFONT CreateFontIndirectW(const LOGFONTW* lf);
UILIB_API HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                            DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                            DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                            DWORD pitchAndFamily, LPCWSTR face);
UILIB_API BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* size);
UILIB_API int DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rc, UINT format);

// Icons by number: "<icon folder>/<id>.png" (the paint manager's resource
// path sets the folder to its "icon" subfolder).
UILIB_API void SetIconFolder(const wchar_t* folder);
UILIB_API std::wstring GetIconFolder();
// Null when the picture is missing or damaged.
UILIB_API HICON LoadIconById(unsigned int id);
UILIB_API BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH bk,
                          UINT flags);

// A memory DC over a fresh cairo image surface: what tests and the gallery
// paint into when no window is involved. The caller deletes it with DeleteDC;
// the bitmap stays selected and goes with it.
UILIB_API HDC CreateImageDC(int width, int height);
// Adds a rectangle with elliptic corners (radii rx, ry; none when either is
// 0) to the current path as a closed sub-path.
void AddRoundedRectPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry);
// The surface a DC draws into (for saving as PNG).
UILIB_API cairo_surface_t* GetDCSurface(HDC hdc);

}  // namespace plat
