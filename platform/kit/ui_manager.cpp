/*
 * Runs a window's tree of controls: it turns the window's messages into control events, lays the
 * tree out, paints it, and keeps the fonts, images, timers and notifications the controls use. A
 * queued message passes TranslateMessage and PreMessageHandler first, then MessageHandler once
 * dispatched; Paint calls UpdateLayout before it draws. Many members hold bare control pointers,
 * so ReapObjects has to clear them when a control dies, and deletions that could hit running code
 * wait for a posted message. Init must supply the window before timers and messages work, and
 * AttachDialog the root. The manager list and shared images are process-wide and locked;
 * per-window state has no lock.
 */
#include "platform/kit/ui_manager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/pathutil.h"
#include "core/strutil.h"
#include "platform/kit/text_engine.h"
#include "platform/kit/ui_control.h"
#include "platform/kit/ui_container.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"
#include "platform/kit/ui_resource.h"
#include "platform/kit/ui_window.h"
#include "platform/kit/win.h"

namespace DuiLib {

namespace {

// The registration lists hold each entry once; false when nothing changed.
template <typename T>
bool AddOnce(std::vector<T*>& list, T* item) {
  // Null is refused here, so code that walks these lists can call through each entry without
  // testing it.
  if (!item || std::find(list.begin(), list.end(), item) != list.end()) return false;
  list.push_back(item);
  return true;
}
template <typename T>
bool RemoveOnce(std::vector<T*>& list, T* item) {
  // Erasing keeps the order of the other entries, which matters for the filter, accelerator and
  // post-paint lists because they are walked front to back.
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// An event as the window's input hands it to a control.
TEventUI InputEvent(int type, CControlUI* sender, POINT pt, WPARAM wParam, LPARAM lParam, WORD keyState) {
  // The time stamp is taken here, so an event built once and sent twice, as SetHover does, carries
  // the same time both times.
  TEventUI event;
  event.Type = type;
  event.pSender = sender;
  event.ptMouse = pt;
  event.wParam = wParam;
  event.lParam = lParam;
  event.wKeyState = keyState;
  event.dwTimestamp = GetTickCount();
  return event;
}

// These settings belong to the process rather than to one window: a rotator or lookup installed
// through one manager serves the others too.
HINSTANCE g_instance = nullptr;
std::atomic<HMONITOR> g_mainMonitor{nullptr};
CPaintManagerUI::BitmapRotator g_rotator = nullptr;
CPaintManagerUI::NotifyLookup g_notifyLookup = nullptr;

// Held for each use of Managers(). It is not recursive, so code holding it must not construct or
// destroy a manager or call FromWindow, as these take it again.
std::mutex g_managersMutex;
// The list is a local static, built on first use, so a manager made during static initialisation
// still finds it ready. The function does not lock; the caller must already hold g_managersMutex.
std::vector<CPaintManagerUI*>& Managers() {
  static std::vector<CPaintManagerUI*> managers;
  return managers;
}

std::mutex g_sharedImagesMutex;
// Images by name for the managers of the process. The map owns them: an entry is freed when
// AddSharedImage replaces it or Term clears the map. Callers lock g_sharedImagesMutex first.
std::map<std::wstring, TImageInfo*>& SharedImages() {
  static std::map<std::wstring, TImageInfo*> images;
  return images;
}

// Rotation by cairo, used until a better rotator is installed.
HBITMAP RotateWithCairo(HBITMAP src, double angle) {
  // The result is a new bitmap just large enough for the turned source, and the source itself is
  // left as it was. Null comes back for a null source or when the new bitmap cannot be made.
  if (!src) return nullptr;
  double rad = angle * M_PI / 180.0;
  double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
  // The size is the bounding box of the turned rectangle, rounded up. The small subtraction
  // absorbs floating-point dust: 100 by 50 at 90 degrees gives a width a hair above 50, which
  // would round up to 51 without it, and now gives 50 by 100.
  int w = static_cast<int>(std::ceil(src->width * c + src->height * s - 1e-9));
  int h = static_cast<int>(std::ceil(src->width * s + src->height * c - 1e-9));
  HBITMAP out = CreateCompatibleBitmap(nullptr, std::max(1, w), std::max(1, h));
  if (!out) return nullptr;
  cairo_t* cr = cairo_create(out->surface);
  // Cairo applies these steps to the drawn points in reverse order: the source's centre moves to
  // the origin, is turned there, then moves to the centre of the output. Another order would swing
  // the picture about a corner and partly out of the bitmap.
  cairo_translate(cr, w / 2.0, h / 2.0);
  cairo_rotate(cr, rad);
  cairo_translate(cr, -src->width / 2.0, -src->height / 2.0);
  cairo_set_source_surface(cr, src->surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}

// Turns a name into a map key. Building a std::wstring from a null pointer is undefined, so null
// becomes the empty key, and null and "" therefore name the same entry.
std::wstring Key(LPCTSTR s) { return s ? std::wstring(s) : std::wstring(); }

// The visible controls that asked to be laid out again, outermost first; what
// a found control holds is laid out with it, so the walk stops there.
void CollectUpdateNeeded(CControlUI* c, std::vector<CControlUI*>& out) {
  // A hidden control ends the walk too, so requests made inside a hidden container are not
  // collected and stay pending.
  if (!c || !c->IsVisible()) return;
  if (c->IsUpdateNeeded()) {
    out.push_back(c);
    return;
  }
  auto* box = static_cast<CContainerUI*>(c->GetInterface(L"Container"));
  if (!box) return;
  for (int i = 0; i < box->GetOwnCount(); ++i) CollectUpdateNeeded(box->ItemAt(i), out);
}

}  // namespace

// Makes the 12 pixel default font, so GetFont has an answer before fonts are added, then registers
// the manager for TranslateMessage, FromWindow and FromHandle. The lock is taken last and held
// just for the registration.
CPaintManagerUI::CPaintManagerUI() {
  m_defaultFont.sFontName = DefaultFontFace();
  m_defaultFont.iSize = 12;
  LOGFONTW lf;
  // A negative height asks for the character height itself, in pixels, instead of the height of
  // the whole line cell.
  lf.lfHeight = -12;
  std::wcsncpy(lf.lfFaceName, DefaultFontFace(), LF_FACESIZE - 1);
  m_defaultFont.hFont = CreateFontIndirectW(&lf);
  std::lock_guard<std::mutex> lock(g_managersMutex);
  Managers().push_back(this);
}

// The alive flag goes false first, so a FlushAsyncNotify whose handler caused this destruction
// stops before touching members. Timers go before the controls their entries point to, and fonts
// and images go after the controls that may draw with them.
CPaintManagerUI::~CPaintManagerUI() {
  *m_alive = false;
  RemoveAllTimers();
  // Each death takes the control out of m_delayedCleanup: delete from a copy.
  std::vector<CControlUI*> doomed;
  doomed.swap(m_delayedCleanup);
  for (CControlUI* c : doomed) delete c;
  CControlUI* root = m_pRoot;
  // Cleared before the delete, so a control that calls back while it dies finds no root and cannot
  // search a half-destroyed tree.
  m_pRoot = nullptr;
  delete root;
  m_nameHash.clear();
  for (auto& img : m_images) CRenderEngine::FreeImage(img.second);
  for (auto& img : m_rotations) CRenderEngine::FreeImage(img.second);
  RemoveAllFonts();
  DeleteObject(m_defaultFont.hFont);
  // The context goes before its bitmap, because GDI does not allow a bitmap to be deleted while it
  // is still selected into a context.
  if (m_hDcOffscreen) DeleteDC(m_hDcOffscreen);
  if (m_hbmpOffscreen) DeleteObject(m_hbmpOffscreen);
  if (m_hDcPaint && m_hWndPaint) ReleaseDC(m_hWndPaint, m_hDcPaint);
  std::lock_guard<std::mutex> lock(g_managersMutex);
  auto& all = Managers();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// May be called again for another window: the old context is released against the old handle
// before that handle is overwritten. A null window leaves the manager without a context, and
// timers and message handling then refuse to work.
void CPaintManagerUI::Init(HWND hWnd, LPCTSTR pstrName) {
  if (m_hDcPaint && m_hWndPaint) ReleaseDC(m_hWndPaint, m_hDcPaint);
  m_hWndPaint = hWnd;
  m_hDcPaint = hWnd ? GetDC(hWnd) : nullptr;
  m_sName = pstrName;
}

LPCTSTR CPaintManagerUI::GetName() const { return m_sName; }

void CPaintManagerUI::NeedUpdate() { m_bUpdateNeeded = true; }

// Returns true when the repaint has been arranged for a layered window, and false when the caller
// must invalidate in the ordinary way. Both the manager's mode flag and the window's actual style
// have to agree.
bool CPaintManagerUI::PostLayeredPaint() {
  if (!m_bLayered && !m_bUpdateTransparent) return false;
  if (!(GetWindowLongPtrW(m_hWndPaint, GWL_EXSTYLE) & WS_EX_LAYERED)) return false;
  // The whole window is drawn again: UpdateLayeredWindow takes it whole.
  if (!m_bLayeredPaintPosted && PostMessageW(m_hWndPaint, WM_APP_LAYERED_PAINT, 0, 0)) m_bLayeredPaintPosted = true;
  InvalidateRect(m_hWndPaint, nullptr, 0);  // the first paint still comes as WM_PAINT
  return true;
}

void CPaintManagerUI::Invalidate() {
  if (m_hWndPaint && !PostLayeredPaint()) InvalidateRect(m_hWndPaint, nullptr, 0);
}

// On a layered window the rectangle is dropped and the whole client area is repainted; on other
// windows only this part is marked.
void CPaintManagerUI::Invalidate(const RECT& rcItem) {
  if (m_hWndPaint && !PostLayeredPaint()) InvalidateRect(m_hWndPaint, &rcItem, 0);
}

HDC CPaintManagerUI::GetPaintDC() const { return m_hDcPaint; }
HWND CPaintManagerUI::GetPaintWindow() const { return m_hWndPaint; }
POINT CPaintManagerUI::GetMousePos() const { return m_ptLastMousePos; }

SIZE CPaintManagerUI::GetClientSize() const {
  RECT rc{};
  if (m_hWndPaint) GetClientRect(m_hWndPaint, &rc);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

SIZE CPaintManagerUI::GetInitSize() { return m_szInitWindowSize; }
// The size is remembered in any case, but the window is resized only while no tree is attached, so
// a later call does not undo a size the user has chosen.
void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = SIZE{cx, cy};
  if (!m_pRoot && m_hWndPaint) SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}
RECT& CPaintManagerUI::GetSizeBox() { return m_rcSizeBox; }
// The sizing margins also decide whether the window has a resizable frame, so the style is brought
// into line at once.
void CPaintManagerUI::SetSizeBox(const RECT& rc) {
  m_rcSizeBox = rc;
  ApplySizingBorder();
}
// One positive margin is enough to make the window sizable: 4,0,0,0 adds WS_THICKFRAME, and four
// zeros take it away. Child windows are left alone, and the style is written only when it really
// changes. AttachDialog calls this again for margins set before the window was known.
void CPaintManagerUI::ApplySizingBorder() {
  if (!m_hWndPaint) return;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(m_hWndPaint, GWL_STYLE));
  if (style & WS_CHILD) return;
  const RECT& s = m_rcSizeBox;
  const bool sizable = s.left > 0 || s.top > 0 || s.right > 0 || s.bottom > 0;
  const DWORD wanted = sizable ? style | WS_THICKFRAME : style & ~WS_THICKFRAME;
  if (wanted != style) SetWindowLongPtrW(m_hWndPaint, GWL_STYLE, static_cast<LONG_PTR>(wanted));
}
RECT& CPaintManagerUI::GetCaptionRect() { return m_rcCaption; }
void CPaintManagerUI::SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
SIZE CPaintManagerUI::GetRoundCorner() const { return m_szRoundCorner; }
void CPaintManagerUI::SetRoundCorner(int cx, int cy) { m_szRoundCorner = SIZE{cx, cy}; }
SIZE CPaintManagerUI::GetMinInfo() const { return m_szMinWindow; }
// Negative limits become 0, and 0 means no limit: WM_GETMINMAXINFO then leaves the system's value
// in place.
void CPaintManagerUI::SetMinInfo(int cx, int cy) { m_szMinWindow = SIZE{std::max(0, cx), std::max(0, cy)}; }
SIZE CPaintManagerUI::GetMaxInfo() const { return m_szMaxWindow; }
void CPaintManagerUI::SetMaxInfo(int cx, int cy) { m_szMaxWindow = SIZE{std::max(0, cx), std::max(0, cy)}; }
bool CPaintManagerUI::IsShowUpdateRect() const { return m_bShowUpdateRect; }
void CPaintManagerUI::SetShowUpdateRect(bool show) { m_bShowUpdateRect = show; }
BYTE CPaintManagerUI::GetOpacity() const { return m_nOpacity; }
// In the two modes that go through UpdateLayeredWindow the value is just stored for Paint, because
// once SetLayeredWindowAttributes has been used on a window, UpdateLayeredWindow fails on it.
// Otherwise the style bit must be set before the attribute call, which needs it.
void CPaintManagerUI::SetOpacity(BYTE n) {
  m_nOpacity = n;
  if (m_hWndPaint && !m_bLayered && !m_bUpdateTransparent) {
    LONG_PTR ex = GetWindowLongPtrW(m_hWndPaint, GWL_EXSTYLE);
    SetWindowLongPtrW(m_hWndPaint, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    SetLayeredWindowAttributes(m_hWndPaint, 0, n, LWA_ALPHA);
  }
}
bool CPaintManagerUI::IsLayered() const { return m_bLayered; }
void CPaintManagerUI::SetLayered(bool b) {
  m_bLayered = b;
  if (m_hWndPaint && b) {
    LONG_PTR ex = GetWindowLongPtrW(m_hWndPaint, GWL_EXSTYLE);
    SetWindowLongPtrW(m_hWndPaint, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  }
  Invalidate();
}
void CPaintManagerUI::SetTransparentAndColor(BYTE alpha, DWORD dwKeyColor) {
  if (!m_hWndPaint) return;
  LONG_PTR ex = GetWindowLongPtrW(m_hWndPaint, GWL_EXSTYLE);
  SetWindowLongPtrW(m_hWndPaint, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  // The incoming colour has red in its third byte while COLORREF keeps red in the lowest, so the
  // bytes are taken apart and rebuilt: 0xFF112233 becomes 0x00332211. The top byte is dropped.
  const COLORREF key = RGB((dwKeyColor >> 16) & 0xFF, (dwKeyColor >> 8) & 0xFF, dwKeyColor & 0xFF);
  SetLayeredWindowAttributes(m_hWndPaint, key, alpha, LWA_ALPHA | LWA_COLORKEY);
}
// While this mode is on, Paint blends the window with this alpha instead of the one from
// SetOpacity.
void CPaintManagerUI::SetUpdateTransparent(bool b, BYTE alpha) {
  m_bUpdateTransparent = b;
  m_nUpdateAlpha = alpha;
  if (m_hWndPaint && b) {
    LONG_PTR ex = GetWindowLongPtrW(m_hWndPaint, GWL_EXSTYLE);
    SetWindowLongPtrW(m_hWndPaint, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  }
  Invalidate();
}
bool CPaintManagerUI::IsUpdateTransparent() const { return m_bUpdateTransparent; }
BYTE CPaintManagerUI::GetUpdateTransparentAlpha() const { return m_nUpdateAlpha; }
void CPaintManagerUI::SetMainMonitor(HMONITOR monitor) { g_mainMonitor.store(monitor); }
HMONITOR CPaintManagerUI::GetMainMonitor() { return g_mainMonitor.load(); }

HINSTANCE CPaintManagerUI::GetInstance() { return g_instance; }
void CPaintManagerUI::SetInstance(HINSTANCE h) { g_instance = h; }
CStdString CPaintManagerUI::GetInstancePath() { return CResourceStore::Get().GetInstancePath(); }
CStdString CPaintManagerUI::GetCurrentPath() {
  // With the error code the call does not throw; if the directory cannot be read the path is
  // empty.
  std::error_code ec;
  return CStdString(FromFsPath(std::filesystem::current_path(ec)));
}
CStdString CPaintManagerUI::GetResourcePath() { return CResourceStore::Get().GetResourcePath(); }
void CPaintManagerUI::SetResourcePath(LPCTSTR p) {
  CResourceStore::Get().SetResourcePath(Key(p));
  // Built from the path as the store returns it, not from the argument, and "icon" is appended
  // with no separator added in between.
  SetIconFolder((CResourceStore::Get().GetResourcePath() + L"icon").c_str());
}
CStdString CPaintManagerUI::GetResourceZip() { return CResourceStore::Get().GetResourceZip(); }
bool CPaintManagerUI::SetResourceZip(LPCTSTR z, bool cache) { return CResourceStore::Get().SetResourceZip(Key(z), cache); }
bool CPaintManagerUI::SetResourceZip(const void* data, size_t size) {
  return CResourceStore::Get().SetResourceZip(data, size);
}
bool CPaintManagerUI::IsCachedResourceZip() { return CResourceStore::Get().IsCachedResourceZip(); }

DWORD CPaintManagerUI::GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
void CPaintManagerUI::SetDefaultDisabledColor(DWORD c) { m_dwDefaultDisabledColor = c; }
DWORD CPaintManagerUI::GetDefaultFontColor() const { return m_dwDefaultFontColor; }
void CPaintManagerUI::SetDefaultFontColor(DWORD c) { m_dwDefaultFontColor = c; }
DWORD CPaintManagerUI::GetDefaultLinkFontColor() const { return m_dwDefaultLinkFontColor; }
void CPaintManagerUI::SetDefaultLinkFontColor(DWORD c) { m_dwDefaultLinkFontColor = c; }
DWORD CPaintManagerUI::GetDefaultLinkHoverFontColor() const { return m_dwDefaultLinkHoverFontColor; }
void CPaintManagerUI::SetDefaultLinkHoverFontColor(DWORD c) { m_dwDefaultLinkHoverFontColor = c; }
DWORD CPaintManagerUI::GetDefaultSelectedBkColor() const { return m_dwDefaultSelectedBkColor; }
void CPaintManagerUI::SetDefaultSelectedBkColor(DWORD c) { m_dwDefaultSelectedBkColor = c; }

// Fills the font record and creates its handle. The handle already in the record is overwritten
// and not deleted, so a caller that reuses a record must save the old one first, as SetDefaultFont
// does.
HFONT CPaintManagerUI::MakeFont(TFontInfo& info, LPCTSTR name, int size, bool bold, bool underline, bool italic) {
  LOGFONTW lf;
  // The name is copied to lf before the record is written, so it may point into the record itself.
  // Names longer than LF_FACESIZE - 1 characters are cut, and the record keeps the cut form.
  if (name && *name) std::wcsncpy(lf.lfFaceName, name, LF_FACESIZE - 1);
  else std::wcsncpy(lf.lfFaceName, DefaultFontFace(), LF_FACESIZE - 1);
  // Sizes are held between 1 and 200, and the record stores the held value: asking for 500 yields
  // a font of size 200, and GetFont by name finds it under 200 only.
  lf.lfHeight = -std::clamp(size, 1, 200);
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfUnderline = underline;
  lf.lfItalic = italic;
  info.hFont = CreateFontIndirectW(&lf);
  info.sFontName = lf.lfFaceName;
  info.iSize = std::clamp(size, 1, 200);
  info.bBold = bold;
  info.bUnderline = underline;
  info.bItalic = italic;
  return info.hFont;
}

TFontInfo* CPaintManagerUI::GetDefaultFontInfo() { return GetFontInfo(-1); }

// Replaces the handle that GetFont returns for an index out of range, so a default handle fetched
// earlier is dead after this call.
void CPaintManagerUI::SetDefaultFont(LPCTSTR name, int size, bool bold, bool underline, bool italic) {
  HFONT old = m_defaultFont.hFont;
  MakeFont(m_defaultFont, name, size, bold, underline, italic);
  DeleteObject(old);
}

DWORD CPaintManagerUI::GetCustomFontCount() const { return static_cast<DWORD>(m_customFonts.size()); }

// The records are held by pointer, so one handed out by GetFontInfo stays where it is while the
// list grows, until that font is removed. No search for an equal font is made: adding twice gives
// two entries.
HFONT CPaintManagerUI::AddFont(LPCTSTR name, int size, bool bold, bool underline, bool italic) {
  auto info = std::make_unique<TFontInfo>();
  HFONT f = MakeFont(*info, name, size, bold, underline, italic);
  m_customFonts.push_back(std::move(info));
  return f;
}

HFONT CPaintManagerUI::AddFontAt(int index, LPCTSTR name, int size, bool bold, bool underline, bool italic) {
  // An index equal to the count is allowed and appends: with three fonts, 3 is accepted and 4
  // returns null. Fonts at or after the index move up by one.
  if (index < 0 || index > static_cast<int>(m_customFonts.size())) return nullptr;
  auto info = std::make_unique<TFontInfo>();
  HFONT f = MakeFont(*info, name, size, bold, underline, italic);
  m_customFonts.insert(m_customFonts.begin() + index, std::move(info));
  return f;
}

HFONT CPaintManagerUI::GetFont(int index) {
  // An index out of range gives the default font, so -1 is the usual way to ask for it.
  if (index < 0 || index >= static_cast<int>(m_customFonts.size())) return m_defaultFont.hFont;
  return m_customFonts[static_cast<size_t>(index)]->hFont;
}

// Finds a font whose attributes match exactly. Unlike the lookup by index it returns null when
// there is none, so a caller can tell it must add the font.
HFONT CPaintManagerUI::GetFont(LPCTSTR name, int size, bool bold, bool underline, bool italic) {
  for (auto& f : m_customFonts)
    if (f->sFontName == name && f->iSize == size && f->bBold == bold && f->bUnderline == underline &&
        f->bItalic == italic)
      return f->hFont;
  return nullptr;
}

bool CPaintManagerUI::FindFont(HFONT hFont) { return GetFontIndex(hFont) >= 0; }

// The default font is not in the list, so its handle gives -1 here, FindFont says false for it,
// and RemoveFont refuses to delete it.
int CPaintManagerUI::GetFontIndex(HFONT hFont) {
  for (size_t i = 0; i < m_customFonts.size(); ++i)
    if (m_customFonts[i]->hFont == hFont) return static_cast<int>(i);
  return -1;
}

bool CPaintManagerUI::RemoveFont(HFONT hFont) {
  int i = GetFontIndex(hFont);
  return i >= 0 && RemoveFontAt(i);
}

// Later fonts move down by one, so indexes kept elsewhere then name a different font.
bool CPaintManagerUI::RemoveFontAt(int index) {
  if (index < 0 || index >= static_cast<int>(m_customFonts.size())) return false;
  DeleteObject(m_customFonts[static_cast<size_t>(index)]->hFont);
  m_customFonts.erase(m_customFonts.begin() + index);
  return true;
}

void CPaintManagerUI::RemoveAllFonts() {
  for (auto& f : m_customFonts) DeleteObject(f->hFont);
  m_customFonts.clear();
}

// An index out of range, -1 included, selects the default font, so the result is not null.
TFontInfo* CPaintManagerUI::GetFontInfo(int index) {
  TFontInfo* info = (index < 0 || index >= static_cast<int>(m_customFonts.size()))
                        ? &m_defaultFont
                        : m_customFonts[static_cast<size_t>(index)].get();
  // Metrics follow the text engine in use.
  FontMetrics m = GetTextEngine().Metrics(info->hFont->lf);
  info->tm.tmHeight = m.height;
  info->tm.tmAscent = m.ascent;
  info->tm.tmDescent = m.descent;
  info->tm.tmAveCharWidth = m.aveCharWidth;
  info->tm.tmMaxCharWidth = m.maxCharWidth;
  info->tm.tmWeight = info->hFont->lf.lfWeight;
  return info;
}

TFontInfo* CPaintManagerUI::GetFontInfo(HFONT hFont) {
  // An unknown handle gives -1, which the overload by index turns into the default font.
  int i = GetFontIndex(hFont);
  return GetFontInfo(i);
}

void CPaintManagerUI::CopyFontsFrom(CPaintManagerUI* other) {
  // Copying from itself has to be refused, since the next step empties the list that would be
  // read.
  if (!other || other == this) return;
  RemoveAllFonts();
  // The fonts are created anew rather than sharing handles, so each manager deletes its own. They
  // come in the same order and keep the other manager's indexes.
  for (auto& f : other->m_customFonts) AddFont(f->sFontName, f->iSize, f->bBold, f->bUnderline, f->bItalic);
  TFontInfo* d = &other->m_defaultFont;
  SetDefaultFont(d->sFontName, d->iSize, d->bBold, d->bUnderline, d->bItalic);
  m_dwDefaultFontColor = other->m_dwDefaultFontColor;
  m_dwDefaultDisabledColor = other->m_dwDefaultDisabledColor;
  m_dwDefaultLinkFontColor = other->m_dwDefaultLinkFontColor;
  m_dwDefaultLinkHoverFontColor = other->m_dwDefaultLinkHoverFontColor;
  m_dwDefaultSelectedBkColor = other->m_dwDefaultSelectedBkColor;
  // Attribute lists are merged, not replaced: an entry of the same name is overwritten, and names
  // found only here stay.
  for (auto& a : other->m_defaultAttrs) m_defaultAttrs[a.first] = a.second;
}

// Takes a copy of the parent's fonts, colours and attribute lists now, but looks images up in the
// parent live through GetImage. Null ends the link and keeps what was copied.
void CPaintManagerUI::UseParentResource(CPaintManagerUI* pm) {
  // A chain that comes back here would look images up for ever.
  for (CPaintManagerUI* up = pm; up; up = up->GetParentResource())
    if (up == this) return;
  if (pm) CopyFontsFrom(pm);
  m_pParentResourcePM = pm;
  // The weak pointer watches the parent's alive flag, so a parent that is destroyed first is not
  // followed; the raw pointer alone could not tell.
  m_parentResourceAlive = pm ? std::weak_ptr<bool>(pm->m_alive) : std::weak_ptr<bool>();
}

CPaintManagerUI* CPaintManagerUI::GetParentResource() const {
  return m_parentResourceAlive.expired() ? nullptr : m_pParentResourcePM;
}

// Looks in this manager first, then up the chain of parents, then among the shared images. An own
// image therefore hides a shared one of the same name. Nothing is loaded here.
const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap) {
  auto it = m_images.find(Key(bitmap));
  if (it != m_images.end()) return it->second;
  if (CPaintManagerUI* parent = GetParentResource())
    if (const TImageInfo* shared = parent->GetImage(bitmap)) return shared;
  return GetSharedImage(bitmap);
}

// Loads only when the name is found nowhere. The name alone is the key, so an image already held
// is returned even if it was loaded with another type or mask.
const TImageInfo* CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR type, DWORD mask) {
  const TImageInfo* data = GetImage(bitmap);
  if (!data) data = AddImage(bitmap, type, mask);
  return data;
}

const TImageInfo* CPaintManagerUI::AddImage(LPCTSTR bitmap, LPCTSTR type, DWORD mask) {
  if (!bitmap || !*bitmap) return nullptr;
  TImageInfo* data = CRenderEngine::LoadImage(bitmap, type, mask);
  if (!data) return nullptr;
  // Loading came first, so a failed load leaves the old image in place. A new name makes a null
  // slot; an existing one holds an image that is freed here, and pointers to it handed out earlier
  // die with it.
  auto& slot = m_images[Key(bitmap)];
  CRenderEngine::FreeImage(slot);
  slot = data;
  return data;
}

// The manager takes the bitmap over: it is released with the image record when the entry is
// replaced or removed or the manager dies. The width and height are stored as given and not
// checked against the bitmap.
const TImageInfo* CPaintManagerUI::AddImage(LPCTSTR bitmap, HBITMAP hBitmap, int iWidth, int iHeight, bool bAlpha) {
  if (!bitmap || !*bitmap || !hBitmap) return nullptr;
  auto* data = new TImageInfo;
  data->hBitmap = hBitmap;
  data->nX = iWidth;
  data->nY = iHeight;
  data->alphaChannel = bAlpha;
  auto& slot = m_images[Key(bitmap)];
  CRenderEngine::FreeImage(slot);
  slot = data;
  return data;
}

bool CPaintManagerUI::RemoveImage(LPCTSTR bitmap) {
  auto it = m_images.find(Key(bitmap));
  if (it == m_images.end()) return false;
  CRenderEngine::FreeImage(it->second);
  m_images.erase(it);
  return true;
}

void CPaintManagerUI::RemoveAllImages() {
  for (auto& img : m_images) CRenderEngine::FreeImage(img.second);
  m_images.clear();
}

const TImageInfo* CPaintManagerUI::GetSharedImage(LPCTSTR bitmap) {
  std::lock_guard<std::mutex> lock(g_sharedImagesMutex);
  auto& images = SharedImages();
  auto it = images.find(Key(bitmap));
  return it == images.end() ? nullptr : it->second;
}

// The shared counterpart of AddImage for a ready bitmap. The record is filled before the lock is
// taken, so the lock covers just the change to the map.
const TImageInfo* CPaintManagerUI::AddSharedImage(LPCTSTR bitmap, HBITMAP hBitmap, int iWidth, int iHeight,
                                                  bool bAlpha) {
  if (!bitmap || !*bitmap || !hBitmap) return nullptr;
  auto* data = new TImageInfo;
  data->hBitmap = hBitmap;
  data->nX = iWidth;
  data->nY = iHeight;
  data->alphaChannel = bAlpha;
  std::lock_guard<std::mutex> lock(g_sharedImagesMutex);
  auto& slot = SharedImages()[Key(bitmap)];
  CRenderEngine::FreeImage(slot);
  slot = data;
  return data;
}

// Returns a turned copy and keeps it, so the rotation is done once for each name and angle.
const TImageInfo* CPaintManagerUI::AddRotationImage(LPCTSTR bitmap, double angle) {
  // The angle is written with six decimals, so 45 gives a key ending in "|45.000000", and angles
  // that differ only beyond the sixth decimal share one image.
  std::wstring key = Key(bitmap) + L"|" + std::to_wstring(angle);
  auto it = m_rotations.find(key);
  if (it != m_rotations.end()) return it->second;
  const TImageInfo* base = GetImageEx(bitmap);
  if (!base) return nullptr;
  HBITMAP rotated = g_rotator ? g_rotator(base->hBitmap, angle) : RotateWithCairo(base->hBitmap, angle);
  if (!rotated) return nullptr;
  auto* data = new TImageInfo;
  data->hBitmap = rotated;
  data->nX = rotated->width;
  data->nY = rotated->height;
  data->alphaChannel = true;
  m_rotations[key] = data;
  return data;
}

void CPaintManagerUI::SetBitmapRotator(BitmapRotator rotator) { g_rotator = rotator; }

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR name, LPCTSTR list) { m_defaultAttrs[Key(name)] = Key(list); }

// The pointer leads into the stored string and holds only until that entry is set again or
// removed. Null means there is no entry, which differs from an entry with empty text.
LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR name) const {
  auto it = m_defaultAttrs.find(Key(name));
  return it == m_defaultAttrs.end() ? nullptr : it->second.c_str();
}

bool CPaintManagerUI::RemoveDefaultAttributeList(LPCTSTR name) { return m_defaultAttrs.erase(Key(name)) > 0; }
void CPaintManagerUI::RemoveAllDefaultAttributeList() { m_defaultAttrs.clear(); }
void CPaintManagerUI::AddWindowCustomAttribute(LPCTSTR name, LPCTSTR value) { m_windowAttrs[Key(name)] = Key(value); }
LPCTSTR CPaintManagerUI::GetWindowCustomAttribute(LPCTSTR name) const {
  auto it = m_windowAttrs.find(Key(name));
  return it == m_windowAttrs.end() ? nullptr : it->second.c_str();
}

// Makes the control the new root and asks for a fresh layout, a new windowinit notification and a
// first focus. The old focus is dropped while the old tree is still the root, so its control gets
// its kill-focus event in a complete tree.
bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
  if (!pControl) return false;
  SetFocus(nullptr, false);
  m_pEventKey = nullptr;
  m_pEventHover = nullptr;
  m_pEventClick = nullptr;
  // The old tree may be what is running right now: it goes later.
  if (m_pRoot) {
    m_postPaint.clear();
    AddDelayedCleanup(m_pRoot);
  }
  m_pRoot = pControl;
  m_bUpdateNeeded = true;
  // UpdateLayout or PaintTo clears this when it sends windowinit, so each attached root is
  // announced once, by whichever comes first.
  m_bFirstLayout = true;
  m_bFocusNeeded = true;
  ApplySizingBorder();
  return InitControls(pControl);
}

// Ties a control and what it holds to this manager and records the names. Without a parent
// argument the control keeps the parent it has, so this also serves for a root or for a subtree
// already in place.
bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
  if (!pControl) return false;
  pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
  UpdateControlNames(pControl);
  return true;
}

void CPaintManagerUI::UpdateControlNames(CControlUI* pControl) {
  if (!pControl) return;
  // FindControl serves as a plain walk here: the callback records the name and returns null, so
  // the search does not stop early.
  pControl->FindControl(CALLBACK_FindControlFromNameHash, this, UIFIND_ALL);
}

// Makes the manager forget a control. With keepNotifications its queued messages stay and will
// still carry the pointer, so the control must then live until they are delivered.
void CPaintManagerUI::ReapObjects(CControlUI* pControl, bool keepNotifications) {
  ResetControlRefs(pControl);
  if (!keepNotifications) DropNotifications(pControl);
}

// Also true while one of the control's queued messages is being delivered: such a message has
// already left the queue and is known only through m_notifying.
bool CPaintManagerUI::HasNotificationsFrom(CControlUI* pControl) const {
  return std::find(m_notifying.begin(), m_notifying.end(), pControl) != m_notifying.end() ||
         std::any_of(m_asyncNotify.begin(), m_asyncNotify.end(),
                     [pControl](const TNotifyUI& n) { return n.pSender == pControl; });
}

void CPaintManagerUI::DropNotifications(CControlUI* pControl) {
  m_asyncNotify.erase(std::remove_if(m_asyncNotify.begin(), m_asyncNotify.end(),
                                     [pControl](const TNotifyUI& n) { return n.pSender == pControl; }),
                      m_asyncNotify.end());
}

// Clears each place listed below that could hold a pointer to the control. A new member that
// stores control pointers needs a line here, or it would be left pointing at freed memory.
void CPaintManagerUI::ResetControlRefs(CControlUI* pControl) {
  if (!pControl) return;
  if (pControl == m_pEventKey) m_pEventKey = nullptr;
  if (pControl == m_pEventHover) m_pEventHover = nullptr;
  if (pControl == m_pEventClick) m_pEventClick = nullptr;
  if (pControl == m_pFocus) m_pFocus = nullptr;
  KillTimer(pControl);
  m_postPaint.erase(std::remove(m_postPaint.begin(), m_postPaint.end(), pControl), m_postPaint.end());
  // Searched by pointer rather than by name, so an entry made under a name the control no longer
  // has is removed as well.
  for (auto it = m_nameHash.begin(); it != m_nameHash.end();) {
    if (it->second == pControl) it = m_nameHash.erase(it);
    else ++it;
  }
  for (auto& g : m_optionGroups)
    g.second.erase(std::remove(g.second.begin(), g.second.end(), pControl), g.second.end());
  // A control deleted some other way while it waits for cleanup must leave this list, or it would
  // be deleted a second time.
  m_delayedCleanup.erase(std::remove(m_delayedCleanup.begin(), m_delayedCleanup.end(), pControl),
                         m_delayedCleanup.end());
}

CControlUI* CPaintManagerUI::GetRoot() const { return m_pRoot; }

// Gives the tree back without deleting it; the manager's destructor no longer will, so the caller
// owns it. The focus, hover and click pointers are cleared silently, with no leave or kill-focus
// events.
CControlUI* CPaintManagerUI::DetachRoot() {
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  m_pFocus = m_pEventHover = m_pEventClick = m_pEventKey = nullptr;
  m_nameHash.clear();
  m_postPaint.clear();
  return root;
}

// The group comes into being with its first member. A control is held once in a group, and false
// means it was already there.
bool CPaintManagerUI::AddOptionGroup(LPCTSTR group, CControlUI* pControl) {
  auto& members = m_optionGroups[Key(group)];
  if (std::find(members.begin(), members.end(), pControl) != members.end()) return false;
  members.push_back(pControl);
  return true;
}

CStdPtrArray* CPaintManagerUI::GetOptionGroup(LPCTSTR group) {
  auto it = m_optionGroups.find(Key(group));
  if (it == m_optionGroups.end()) return nullptr;
  // The result is copied to the manager's one scratch array, which FindSubControlsByClass fills
  // too, so it must be used before the next such call. An unknown group gives null instead of an
  // empty array.
  m_aFoundControls.Empty();
  for (CControlUI* c : it->second) m_aFoundControls.Add(c);
  return &m_aFoundControls;
}

void CPaintManagerUI::RemoveOptionGroup(LPCTSTR group, CControlUI* pControl) {
  auto it = m_optionGroups.find(Key(group));
  if (it == m_optionGroups.end()) return;
  it->second.erase(std::remove(it->second.begin(), it->second.end(), pControl), it->second.end());
  // An empty group is erased, so GetOptionGroup then reports it as unknown.
  if (it->second.empty()) m_optionGroups.erase(it);
}

void CPaintManagerUI::RemoveAllOptionGroups() { m_optionGroups.clear(); }

CControlUI* CPaintManagerUI::GetFocus() const { return m_pFocus; }

// Moves the keyboard: the old control is told first, then the new one, then the listeners. Asking
// for the control that already has the focus sends nothing. A target that is hidden, disabled or
// in another manager is refused after the old focus was dropped, which leaves no focus at all.
void CPaintManagerUI::SetFocus(CControlUI* pControl, bool bFocusWnd) {
  if (bFocusWnd && m_hWndPaint && pControl != m_pFocus) {
    HWND focusWnd = ::plat::GetFocus();
    if (focusWnd != m_hWndPaint) ::plat::SetFocus(m_hWndPaint);
  }
  if (pControl == m_pFocus) return;
  DropFocus(pControl);
  if (!pControl) return;
  if (pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
    m_pFocus = pControl;
    // The window's code chose where the keys go: its first layout leaves
    // them there instead of giving them to the first tab stop.
    m_bFocusNeeded = false;
    // The wParam tells the control how the focus came, by Tab or directly; PreMessageHandler sets
    // m_focusHow around its Tab handling.
    TEventUI event = InputEvent(UIEVENT_SETFOCUS, pControl, POINT{}, m_focusHow, 0, 0);
    pControl->Event(event);
    // The control's own handler may have moved the focus on, and announcing it as focused would
    // then be untrue.
    if (m_pFocus == pControl) SendNotify(pControl, L"setfocus", UINOTIFY_SETFOCUS);
  }
}

// The event's sender is the control that gets the focus next, or null, so the old one can see
// where it goes.
void CPaintManagerUI::DropFocus(CControlUI* pNext) {
  if (!m_pFocus) return;
  CControlUI* old = m_pFocus;
  // Cleared before the event, so a handler that calls SetFocus does not come back here for the
  // same control.
  m_pFocus = nullptr;
  TEventUI event = InputEvent(UIEVENT_KILLFOCUS, pNext, POINT{}, 0, 0, 0);
  old->Event(event);
  SendNotify(old, L"killfocus", UINOTIFY_KILLFOCUS);
}

// Unlike SetFocus this records the control without sending it a set-focus event and without
// testing that it is visible or enabled.
void CPaintManagerUI::SetFocusNeeded(CControlUI* pControl) {
  ::plat::SetFocus(m_hWndPaint);
  if (!pControl) return;
  DropFocus(pControl);
  m_pFocus = pControl;
  m_bFocusNeeded = true;
}

namespace {
// Carries the walk's result: the focused control and the candidates in the order in which the tree
// yields them.
struct TabInfo {
  CControlUI* focus;
  std::vector<CControlUI*> stops;
};
}  // namespace

CControlUI* CPaintManagerUI::CALLBACK_FindControlFromTab(CControlUI* pThis, LPVOID pData) {
  auto* info = static_cast<TabInfo*>(pData);
  // The focused control is kept even when it is no tab stop, because its place in the order is
  // where the search for the next stop begins.
  if ((pThis->GetControlFlags() & UIFLAG_TABSTOP) || pThis == info->focus) info->stops.push_back(pThis);
  return nullptr;
}

// Moves the focus to the next or previous tab stop, wrapping round at the ends. When the focus is
// on nothing, or on a control the walk did not reach because it is hidden or disabled, it starts
// at the first or the last stop. False means there is no stop to go to.
bool CPaintManagerUI::SetNextTabControl(bool bForward) {
  if (!m_pRoot) return false;
  m_bFocusNeeded = false;
  TabInfo info{m_pFocus, {}};
  m_pRoot->FindControl(CALLBACK_FindControlFromTab, &info, UIFIND_VISIBLE | UIFIND_ENABLED | UIFIND_ME_FIRST);
  std::vector<CControlUI*> stops;
  for (CControlUI* c : info.stops)
    if ((c->GetControlFlags() & UIFLAG_TABSTOP) || c == m_pFocus) stops.push_back(c);
  if (stops.empty()) return false;
  auto it = std::find(stops.begin(), stops.end(), m_pFocus);
  CControlUI* next = nullptr;
  if (it == stops.end()) {
    next = bForward ? stops.front() : stops.back();
  } else {
    size_t i = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    for (size_t step = 1; step <= n; ++step) {
      // Adding n before subtracting keeps the unsigned value from going below zero. With three
      // stops, forward from 2 gives (2+1)%3 = 0 and backward from 0 gives (0+3-1)%3 = 2. The last
      // step, n, comes back to the start, so a lone stop finds itself.
      CControlUI* c = stops[(bForward ? i + step : i + n - step) % n];
      if (c->GetControlFlags() & UIFLAG_TABSTOP) {
        next = c;
        break;
      }
    }
  }
  if (!next || !(next->GetControlFlags() & UIFLAG_TABSTOP)) return false;
  SetFocus(next);
  return true;
}

// Controls number their timers on their own, so two may both use 1. Each pair of control and
// number gets a window timer id of its own, and WM_TIMER maps it back. Setting a running timer
// again keeps its id and restarts it with the new period.
bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
  if (!pControl || !m_hWndPaint) return false;
  for (auto& t : m_timers) {
    if (t.control == pControl && t.localId == nTimerID) {
      ::plat::KillTimer(m_hWndPaint, t.winId);
      t.elapse = uElapse;
      return ::plat::SetTimer(m_hWndPaint, t.winId, uElapse, nullptr) != 0;
    }
  }
  UINT winId = m_nextTimerId++;
  // After the counter wraps, 0 and the low ids are skipped.
  if (m_nextTimerId == 0) m_nextTimerId = 0x1000;
  if (!::plat::SetTimer(m_hWndPaint, winId, uElapse, nullptr)) return false;
  m_timers.push_back(Timer{pControl, nTimerID, winId, uElapse});
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
    if (it->control == pControl && it->localId == nTimerID) {
      if (m_hWndPaint) ::plat::KillTimer(m_hWndPaint, it->winId);
      m_timers.erase(it);
      return true;
    }
  }
  return false;
}

// Stops the timers of one control whatever their numbers; ResetControlRefs relies on this so that
// no later tick reaches a dead control.
void CPaintManagerUI::KillTimer(CControlUI* pControl) {
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->control == pControl) {
      if (m_hWndPaint) ::plat::KillTimer(m_hWndPaint, it->winId);
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
}

void CPaintManagerUI::RemoveAllTimers() {
  for (auto& t : m_timers)
    if (m_hWndPaint) ::plat::KillTimer(m_hWndPaint, t.winId);
  m_timers.clear();
}

bool CPaintManagerUI::HasTimer(CControlUI* pControl, UINT nTimerID) const {
  for (const auto& t : m_timers)
    if (t.control == pControl && t.localId == nTimerID) return true;
  return false;
}

void CPaintManagerUI::SetCapture() {
  if (m_hWndPaint) ::plat::SetCapture(m_hWndPaint);
  m_bMouseCapture = true;
}

// The system's capture is released only when the flag says this manager took it, so a capture held
// by another window is not disturbed.
void CPaintManagerUI::ReleaseCapture() {
  if (m_bMouseCapture) ::plat::ReleaseCapture();
  m_bMouseCapture = false;
}

bool CPaintManagerUI::IsCaptured() const { return m_bMouseCapture; }

bool CPaintManagerUI::AddNotifier(INotifyUI* p) { return AddOnce(m_notifiers, p); }

bool CPaintManagerUI::RemoveNotifier(INotifyUI* p) { return RemoveOnce(m_notifiers, p); }

void CPaintManagerUI::SetNotifyLookup(NotifyLookup lookup) { g_notifyLookup = lookup; }

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, int nCode, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
  TNotifyUI msg;
  msg.pSender = pControl;
  msg.sType = pstrMessage;
  msg.nCode = nCode;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, bAsync);
}

// Stamps the message with the mouse position and time of sending, then queues it or delivers it
// now. An asynchronous message without a window to post to is delivered at once.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
  Msg.ptMouse = m_ptLastMousePos;
  Msg.dwTimestamp = GetTickCount();
  if (Msg.sVirtualWnd.IsEmpty() && Msg.pSender) Msg.sVirtualWnd = Msg.pSender->GetVirtualWnd();
  if (bAsync && m_hWndPaint) {
    m_asyncNotify.push_back(Msg);
    // One posted message stands for the whole queue, so further notifications only join the queue
    // until FlushAsyncNotify clears the flag.
    if (!m_bAsyncPosted) m_bAsyncPosted = PostMessageW(m_hWndPaint, WM_APP_ASYNC_NOTIFY, 0, 0) != 0;
    if (!m_bAsyncPosted) FlushAsyncNotify();  // the window cannot take it: deliver now
    return;
  }
  // Only direct notifications consult the lookup; queued ones go straight to the notifiers. A
  // handler found here takes the message alone and the notifiers are not told.
  if (!bAsync && g_notifyLookup && Msg.pSender) {
    // Room for the longest window class name, 256 characters, and its terminator. Without a window
    // the name stays empty.
    wchar_t cls[257] = {};
    if (m_hWndPaint) GetClassNameW(m_hWndPaint, cls, 257);
    CStdString name = Msg.pSender->GetName();
    NotifyHandler handler = g_notifyLookup(Msg.nCode, name, cls);
    if (handler) {
      handler(Msg);
      return;
    }
  }
  DeliverNotify(Msg);
}

void CPaintManagerUI::DeliverNotify(TNotifyUI& msg) {
  // A notifier may remove itself (or others) while being told.
  std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* n : notifiers) {
    // The walk runs over a copy, so this test skips a notifier that was removed, and perhaps
    // deleted, by an earlier one. One added meanwhile is first told of the next message.
    if (std::find(m_notifiers.begin(), m_notifiers.end(), n) == m_notifiers.end()) continue;
    n->Notify(msg);
  }
}

void CPaintManagerUI::FlushAsyncNotify() {
  // Cleared before delivery, so a notification queued by a handler posts a new message instead of
  // waiting for one that has already been taken.
  m_bAsyncPosted = false;
  // This copy of the shared flag outlives the manager, so it can still be read after a handler has
  // destroyed it.
  auto alive = m_alive;
  // Those queued now, taken one at a time: the rest stays in the queue,
  // where a control that goes while a handler runs takes its own along.
  for (size_t n = m_asyncNotify.size(); n > 0 && !m_asyncNotify.empty(); --n) {
    TNotifyUI msg = m_asyncNotify.front();
    m_asyncNotify.erase(m_asyncNotify.begin());
    m_notifying.push_back(msg.pSender);
    DeliverNotify(msg);
    // The manager is gone, so m_notifying must not be touched either, and the function leaves
    // before popping it.
    if (!*alive) return;
    m_notifying.pop_back();
  }
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* f) { return AddOnce(m_preMessageFilters, f); }
bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* f) { return RemoveOnce(m_preMessageFilters, f); }
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* f) { return AddOnce(m_messageFilters, f); }
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* f) { return RemoveOnce(m_messageFilters, f); }

int CPaintManagerUI::GetPostPaintCount() const { return static_cast<int>(m_postPaint.size()); }
bool CPaintManagerUI::AddPostPaint(CControlUI* c) { return AddOnce(m_postPaint, c); }
bool CPaintManagerUI::RemovePostPaint(CControlUI* c) { return RemoveOnce(m_postPaint, c); }
bool CPaintManagerUI::SetPostPaintIndex(CControlUI* c, int iIndex) {
  if (!RemovePostPaint(c)) return false;
  // The range is taken after the control has been removed: moving the first of three to index 5 is
  // held to 2 and puts it last. Later entries are drawn over earlier ones.
  iIndex = std::clamp(iIndex, 0, static_cast<int>(m_postPaint.size()));
  m_postPaint.insert(m_postPaint.begin() + iIndex, c);
  return true;
}
bool CPaintManagerUI::IsInPostPaint(CControlUI* c) const {
  return std::find(m_postPaint.begin(), m_postPaint.end(), c) != m_postPaint.end();
}

// Puts the deletion off until the posted message is handled, so a control can be discarded from
// inside its own event. Without a window nothing is posted and the destructor deletes it.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
  if (!pControl) return;
  pControl->SetManager(this, nullptr, false);
  m_delayedCleanup.push_back(pControl);
  if (m_hWndPaint) PostMessageW(m_hWndPaint, WM_APP_DELAYED_CLEANUP, 0, 0);
}

bool CPaintManagerUI::AddTranslateAccelerator(ITranslateAccelerator* p) {
  return AddOnce(m_translateAccelerators, p);
}
bool CPaintManagerUI::RemoveTranslateAccelerator(ITranslateAccelerator* p) {
  return RemoveOnce(m_translateAccelerators, p);
}
bool CPaintManagerUI::TranslateAccelerator(MSG* pMsg) {
  for (ITranslateAccelerator* a : m_translateAccelerators)
    if (a->TranslateAccelerator(pMsg) == 0) return true;  // S_OK: taken
  return false;
}

CControlUI* CPaintManagerUI::CALLBACK_FindControlFromName(CControlUI* pThis, LPVOID pData) {
  const auto* name = static_cast<const wchar_t*>(pData);
  // Returning the control ends the search, and null lets it go on; the other callbacks follow the
  // same contract.
  return pThis->GetName() == name ? pThis : nullptr;
}

CControlUI* CPaintManagerUI::CALLBACK_FindControlFromPoint(CControlUI* pThis, LPVOID pData) {
  const auto* pt = static_cast<const POINT*>(pData);
  return PtInRect(&pThis->GetPos(), *pt) ? pThis : nullptr;
}

CControlUI* CPaintManagerUI::CALLBACK_FindControlFromShortcut(CControlUI* pThis, LPVOID pData) {
  // The search for shortcuts does not ask for visible controls only, so the test is made here.
  if (!pThis->IsVisible()) return nullptr;
  auto ch = *static_cast<const TCHAR*>(pData);
  return pThis->GetShortcut() == ch ? pThis : nullptr;
}

CControlUI* CPaintManagerUI::CALLBACK_FindControlsFromUpdate(CControlUI* pThis, LPVOID) {
  return pThis->IsUpdateNeeded() ? pThis : nullptr;
}

CControlUI* CPaintManagerUI::CALLBACK_FindControlFromNameHash(CControlUI* pThis, LPVOID pData) {
  auto* manager = static_cast<CPaintManagerUI*>(pData);
  CStdString name = pThis->GetName();
  if (!name.IsEmpty()) manager->m_nameHash.emplace(name.str(), pThis);  // the first of a name wins
  return nullptr;
}

CControlUI* CPaintManagerUI::CALLBACK_FindControlsFromClass(CControlUI* pThis, LPVOID pData) {
  auto* args = static_cast<std::pair<CPaintManagerUI*, const wchar_t*>*>(pData);
  // Collects instead of finding: the match goes to the manager's scratch array, and the null
  // returned keeps the walk going. The class name must match exactly.
  if (std::wcscmp(pThis->GetClass(), args->second) == 0) args->first->m_aFoundControls.Add(pThis);
  return nullptr;
}

CControlUI* CPaintManagerUI::CALLBACK_FindSubControlFromName(CControlUI* pThis, LPVOID pData) {
  return CALLBACK_FindControlFromName(pThis, pData);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  if (!m_pRoot) return nullptr;
  return m_pRoot->FindControl(CALLBACK_FindControlFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
  if (!m_pRoot || !pstrName) return nullptr;
  // The table answers quickly for names known when the tree was attached; the walk below finds
  // controls it does not list, such as those named later.
  auto it = m_nameHash.find(pstrName);
  if (it != m_nameHash.end()) return it->second;
  return m_pRoot->FindControl(CALLBACK_FindControlFromName, const_cast<wchar_t*>(pstrName), UIFIND_ALL);
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
  if (!pParent) pParent = m_pRoot;
  if (!pParent) return nullptr;
  return pParent->FindControl(CALLBACK_FindControlFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

// Walks the subtree and leaves the name table aside, since the table covers the whole window and
// could return a control outside pParent. A null parent means the root.
CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
  if (!pParent) pParent = m_pRoot;
  if (!pParent || !pstrName) return nullptr;
  return pParent->FindControl(CALLBACK_FindSubControlFromName, const_cast<wchar_t*>(pstrName), UIFIND_ALL);
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex) {
  CStdPtrArray* all = FindSubControlsByClass(pParent, pstrClass);
  return all ? static_cast<CControlUI*>(all->GetAt(iIndex)) : nullptr;
}

// The array belongs to the manager and is emptied at each call, so an earlier result is lost. It
// is returned empty, not null, when there is nothing to search.
CStdPtrArray* CPaintManagerUI::FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass) {
  if (!pParent) pParent = m_pRoot;
  m_aFoundControls.Empty();
  if (!pParent || !pstrClass) return &m_aFoundControls;
  std::pair<CPaintManagerUI*, const wchar_t*> args{this, pstrClass};
  pParent->FindControl(CALLBACK_FindControlsFromClass, &args, UIFIND_ALL);
  return &m_aFoundControls;
}

CStdPtrArray* CPaintManagerUI::GetSubControlsByClass() { return &m_aFoundControls; }

void CPaintManagerUI::MessageLoop() {
  MSG msg;
  // Ends on WM_QUIT, which gives 0, and on an error, which gives -1; testing for non-zero alone
  // would spin on an error.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The class has a member of the same name, so the system's function has to be called with its
    // namespace.
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::plat::TranslateMessage(&msg);
      ::plat::DispatchMessageW(&msg);
    }
  }
}

// The flag is held by reference, so a handler run by DispatchMessageW can end the loop by clearing
// it. It is read again only after a message has come through, so clearing it from elsewhere takes
// effect with the next message.
void CPaintManagerUI::DlgMessageLoop(const bool& bLoopRunning) {
  MSG msg;
  while (bLoopRunning) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (CPaintManagerUI::TranslateMessage(&msg)) continue;
    ::plat::TranslateMessage(&msg);
    ::plat::DispatchMessageW(&msg);
  }
}

// Offers a queued message to the manager whose window it belongs to, before it is dispatched. True
// means it was used up and must not be dispatched.
bool CPaintManagerUI::TranslateMessage(const MSG* pMsg) {
  if (!pMsg || !pMsg->hwnd) return false;
  std::vector<CPaintManagerUI*> managers;
  {
    std::lock_guard<std::mutex> lock(g_managersMutex);
    // The list is copied and the lock released before handlers run, because a handler that opens
    // or closes a window takes the same lock.
    managers = Managers();
  }
  DWORD thread = GetCurrentThreadId();
  LRESULT lRes = 0;
  for (CPaintManagerUI* m : managers) {
    if (!m->m_hWndPaint || GetWindowThreadProcessId(m->m_hWndPaint, nullptr) != thread) continue;
    // The window itself or one of its child windows; never the windows that
    // merely own it (GetParent of a top-level window names its owner).
    bool mine = pMsg->hwnd == m->m_hWndPaint;
    // Climbs from a native child, such as an edit box, to its parents, so Tab and shortcuts work
    // while the child has the keyboard. The climb stops at the first window without WS_CHILD.
    for (HWND w = pMsg->hwnd; !mine && w && (GetWindowLongPtrW(w, GWL_STYLE) & WS_CHILD);) {
      w = GetParent(w);
      mine = w == m->m_hWndPaint;
    }
    if (!mine) continue;
    // Accelerators receive a message they may write to, while the caller's is const.
    MSG copy = *pMsg;
    if (m->TranslateAccelerator(&copy)) return true;
    if (m->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes)) return true;
  }
  return false;
}

// Frees what the process shares. Pointers from GetSharedImage are dead afterwards, so windows that
// draw with them should be gone first.
void CPaintManagerUI::Term() {
  {
    std::lock_guard<std::mutex> lock(g_sharedImagesMutex);
    for (auto& img : SharedImages()) CRenderEngine::FreeImage(img.second);
    SharedImages().clear();
  }
  CResourceStore::Get().ClearResourceZip();
}

// Sees keys before they are dispatched: filters first, then Tab to move the focus, then Alt with a
// letter for shortcuts. The filters are walked from a copy, since one may remove itself while it
// runs.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  for (IMessageFilterUI* f : std::vector<IMessageFilterUI*>(m_preMessageFilters)) {
    bool handled = false;
    LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  switch (uMsg) {
    case WM_KEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_TAB)) {
        // A rich edit that wants Return keeps Tab as well, so the key is passed on to it as text
        // input.
        if (m_pFocus && m_pFocus->IsVisible() && m_pFocus->IsEnabled() &&
            (m_pFocus->GetControlFlags() & UIFLAG_WANTRETURN) && std::wcsstr(m_pFocus->GetClass(), L"RichEdit"))
          return false;
        m_focusHow = UIFOCUS_TAB;
        // The first Tab turns focus cues on, and the control that is about to lose the focus is
        // redrawn as its look may depend on them.
        if (!m_bFocusCues && m_pFocus) m_pFocus->Invalidate();
        m_bFocusCues = true;
        // GetKeyState is negative while the key is down, so a value of 0 or more means Shift is up
        // and the move goes forward.
        SetNextTabControl(GetKeyState(VK_SHIFT) >= 0);
        m_focusHow = UIFOCUS_DIRECT;
        return true;
      }
      break;
    case WM_SYSCHAR: {
      if (!m_pRoot) break;
      // Raised to upper case, so Alt+s and Alt+S both look for 'S'; the callback compares exactly,
      // so a shortcut stored in lower case is not found.
      TCHAR ch = static_cast<TCHAR>(std::towupper(static_cast<wint_t>(wParam)));
      CControlUI* c = m_pRoot->FindControl(CALLBACK_FindControlFromShortcut, &ch,
                                           UIFIND_ENABLED | UIFIND_ME_FIRST | UIFIND_TOP_FIRST);
      if (c) {
        c->SetFocus();
        c->Activate();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return false;
}

// Builds the key flags for messages whose wParam does not carry them. Mouse button and move
// messages do carry them, and there wParam is used instead.
WORD CPaintManagerUI::MapKeyState() {
  WORD state = 0;
  if (GetKeyState(VK_CONTROL) < 0) state |= MK_CONTROL;
  if (GetKeyState(VK_RBUTTON) < 0) state |= MK_RBUTTON;
  if (GetKeyState(VK_LBUTTON) < 0) state |= MK_LBUTTON;
  if (GetKeyState(VK_SHIFT) < 0) state |= MK_SHIFT;
  if (GetKeyState(VK_MENU) < 0) state |= MK_ALT;
  return state;
}

// For events with no position of their own: the last known mouse position is filled in.
void CPaintManagerUI::SendEvent(CControlUI* pControl, int type, WPARAM wParam, LPARAM lParam) {
  if (!pControl) return;
  TEventUI event = InputEvent(type, pControl, m_ptLastMousePos, wParam, lParam, MapKeyState());
  pControl->Event(event);
}

// The old control hears that the pointer left before the new one hears that it entered.
// m_pEventHover is changed before each event, so a handler that asks sees the state it is being
// told about.
void CPaintManagerUI::SetHover(CControlUI* control, POINT pt) {
  if (control == m_pEventHover) return;
  TEventUI event = InputEvent(0, nullptr, pt, 0, 0, MapKeyState());
  if (m_pEventHover) {
    CControlUI* old = m_pEventHover;
    m_pEventHover = nullptr;
    event.Type = UIEVENT_MOUSELEAVE;
    event.pSender = old;
    old->Event(event);
  }
  if (control) {
    m_pEventHover = control;
    event.Type = UIEVENT_MOUSEENTER;
    event.pSender = control;
    control->Event(event);
  }
}

// A layout can move controls under a pointer that did not move, and no mouse message reports that,
// so the hover is worked out again from the last position.
void CPaintManagerUI::HoverUnderStillPointer() {
  // Tracking ends when the pointer leaves the window or a window covers it.
  if (!m_bMouseTracking || !m_pRoot) return;
  CControlUI* hover = FindControl(m_ptLastMousePos);
  if (hover && hover->GetManager() != this) return;
  SetHover(hover, m_ptLastMousePos);
}

void CPaintManagerUI::DispatchMouse(int type, WPARAM wParam, LPARAM lParam) {
  // The coordinates are read as signed, because a captured mouse can be left of or above the
  // window: a low word of 0xFFFB means -5.
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  m_ptLastMousePos = pt;
  TEventUI event = InputEvent(type, nullptr, pt, wParam, lParam, static_cast<WORD>(wParam));
  switch (type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
    case UIEVENT_RBUTTONDOWN: {
      if (m_hWndPaint) ::plat::SetFocus(m_hWndPaint);
      CControlUI* control = FindControl(pt);
      if (!control || control->GetManager() != this) return;
      // Remembers who was pressed, so that moves and the release go to this control even when the
      // pointer has left it. The capture taken below brings those messages in from outside the
      // window as well.
      m_pEventClick = control;
      control->SetFocus();
      SetCapture();
      event.pSender = control;
      control->Event(event);
      return;
    }
    case UIEVENT_BUTTONUP:
    case UIEVENT_RBUTTONUP: {
      ReleaseCapture();
      // The release goes to the pressed control, not the one under the pointer, and the pointer to
      // it is cleared first so that the handler may delete the control.
      CControlUI* control = m_pEventClick;
      m_pEventClick = nullptr;
      if (!control) return;
      event.pSender = control;
      control->Event(event);
      return;
    }
    default:
      break;
  }
}

// True means the message is finished and lRes is its result; false lets the window's further
// processing run. Much of the input below is sent to a control and still returns false.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (!m_hWndPaint) return false;
  for (IMessageFilterUI* f : std::vector<IMessageFilterUI*>(m_messageFilters)) {
    bool handled = false;
    LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  switch (uMsg) {
    case WM_APP_DELAYED_CLEANUP: {
      std::vector<CControlUI*> doomed;
      // Controls queued while these are being deleted go to the emptied list and wait for the
      // message posted with them.
      doomed.swap(m_delayedCleanup);
      for (CControlUI* c : doomed) delete c;
      return true;
    }
    case WM_APP_ASYNC_NOTIFY:
      FlushAsyncNotify();
      return true;
    case WM_APP_LAYERED_PAINT:
      // Cleared before painting, so a repaint requested while painting posts a new message instead
      // of being lost.
      m_bLayeredPaintPosted = false;
      if (IsWindowVisible(m_hWndPaint)) Paint();
      return true;
    case WM_CLOSE: {
      // Nothing may point into the tree once the window goes.
      SetHover(nullptr, m_ptLastMousePos);
      // The pressed control gets a release, so it can end its pressed state before the window
      // closes.
      if (m_pEventClick) {
        CControlUI* c = m_pEventClick;
        m_pEventClick = nullptr;
        SendEvent(c, UIEVENT_BUTTONUP);
      }
      SetFocus(nullptr, false);
      break;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased: Paint covers the area itself, and a separate erase would
      // flicker.
      lRes = 1;
      return true;
    case WM_ACTIVATE:
      // Waits until the first layout is done; before that, UpdateLayout gives out the first focus.
      if (LOWORD(wParam) != WA_INACTIVE && m_bFocusNeeded && m_pRoot && !m_bFirstLayout) SetNextTabControl();
      break;
    case WM_SETFOCUS: {
      // The keyboard came back from another window or from none (a box over
      // this one went): the control that had it takes it again. From a
      // window of our own (an edit's native window) it is only passing by.
      const auto from = reinterpret_cast<HWND>(wParam);
      if (m_pFocus && (!from || (from != m_hWndPaint && !IsChild(m_hWndPaint, from))) &&
          m_pFocus->IsVisible() && m_pFocus->IsEnabled()) {
        TEventUI event = InputEvent(UIEVENT_SETFOCUS, m_pFocus, POINT{}, UIFOCUS_RETURNED, 0, 0);
        m_pFocus->Event(event);
      }
      break;
    }
    case WM_PAINT:
      Paint();
      return true;
    case WM_PRINTCLIENT: {
      RECT rc{};
      GetClientRect(m_hWndPaint, &rc);
      // Draws the whole client area straight into the context supplied, without the offscreen
      // bitmap.
      PaintTo(reinterpret_cast<HDC>(wParam), rc, rc);
      return true;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      if (!info) break;
      if (m_szMinWindow.cx > 0) info->ptMinTrackSize.x = m_szMinWindow.cx;
      if (m_szMinWindow.cy > 0) info->ptMinTrackSize.y = m_szMinWindow.cy;
      if (m_szMaxWindow.cx > 0) info->ptMaxTrackSize.x = m_szMaxWindow.cx;
      if (m_szMaxWindow.cy > 0) info->ptMaxTrackSize.y = m_szMaxWindow.cy;
      break;
    }
    case WM_SIZE:
      if (m_pFocus) SendEvent(m_pFocus, UIEVENT_WINDOWSIZE);
      // With the root asking for an update, the next UpdateLayout places the whole tree again
      // rather than single controls.
      if (m_pRoot) m_pRoot->NeedUpdate();
      m_bUpdateNeeded = true;
      Invalidate();
      return true;
    case WM_TIMER: {
      for (const auto& t : m_timers) {
        if (t.winId != wParam) continue;
        // Copied out of the entry because the handler may stop or start timers and so change
        // m_timers. The function returns right after the event for the same reason: the loop must
        // not go on.
        CControlUI* control = t.control;
        UINT localId = t.localId;
        SendEvent(control, UIEVENT_TIMER, localId, static_cast<LPARAM>(GetTickCount()));
        return true;
      }
      break;
    }
    case WM_MOUSEHOVER:
      return true;
    case WM_MOUSELEAVE:
      m_bMouseTracking = false;
      // The pointer is off the window (or a window covers it) even when it
      // has not moved: the control left must not find it still inside.
      if (!m_pEventClick) SetHover(nullptr, POINT{-1, -1});
      return true;
    case WM_MOUSEMOVE: {
      // Tracking is a single request that ends with the leave message, so it is made again at the
      // first move after the pointer returns.
      if (!m_bMouseTracking) {
        TRACKMOUSEEVENT tme;
        tme.dwFlags = TME_LEAVE | TME_HOVER;
        tme.hwndTrack = m_hWndPaint;
        tme.dwHoverTime = 400;
        TrackMouseEvent(&tme);
        m_bMouseTracking = true;
      }
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_ptLastMousePos = pt;
      CControlUI* hover = FindControl(pt);
      if (hover && hover->GetManager() != this) break;
      SetHover(hover, pt);
      // During a press the moves go to the pressed control, which lets it follow a drag, while the
      // hover above still changes with the pointer.
      CControlUI* target = m_pEventClick ? m_pEventClick : hover;
      if (target) {
        TEventUI event = InputEvent(UIEVENT_MOUSEMOVE, target, pt, wParam, lParam, static_cast<WORD>(wParam));
        target->Event(event);
      }
      break;
    }
    case WM_LBUTTONDOWN:
      DispatchMouse(UIEVENT_BUTTONDOWN, wParam, lParam);
      break;
    case WM_LBUTTONDBLCLK:
      DispatchMouse(UIEVENT_DBLCLICK, wParam, lParam);
      break;
    case WM_LBUTTONUP:
      DispatchMouse(UIEVENT_BUTTONUP, wParam, lParam);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:  // a second right press soon after the first is a right press too
      DispatchMouse(UIEVENT_RBUTTONDOWN, wParam, lParam);
      break;
    case WM_RBUTTONUP:
      DispatchMouse(UIEVENT_RBUTTONUP, wParam, lParam);
      break;
    case WM_CONTEXTMENU: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // This message and the wheel message give screen coordinates, unlike the other mouse
      // messages, so they are converted before the search.
      ScreenToClient(m_hWndPaint, &pt);
      m_ptLastMousePos = pt;
      ReleaseCapture();
      CControlUI* control = FindControl(pt);
      if (!control) break;
      TEventUI event =
          InputEvent(UIEVENT_CONTEXTMENU, control, pt, reinterpret_cast<WPARAM>(control), lParam, MapKeyState());
      control->Event(event);
      break;
    }
    case WM_MOUSEWHEEL: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(m_hWndPaint, &pt);
      m_ptLastMousePos = pt;
      CControlUI* control = FindControl(pt);
      if (!control || control->GetManager() != this) break;
      int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      // Only the direction is passed on, not the distance: a delta of 120 or 240 gives one
      // SB_LINEUP, and -120 one SB_LINEDOWN. The control under the pointer gets it, whoever has
      // the keyboard.
      TEventUI event = InputEvent(UIEVENT_SCROLLWHEEL, control, pt, MAKEWPARAM(delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0),
                                  lParam, MapKeyState());
      control->Event(event);
      lRes = 0;
      return true;
    }
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      if (!m_pFocus) break;
      int type = uMsg == WM_CHAR ? UIEVENT_CHAR : (uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : UIEVENT_SYSKEY);
      TEventUI event = InputEvent(type, m_pFocus, m_ptLastMousePos, wParam, lParam, MapKeyState());
      event.chKey = static_cast<TCHAR>(wParam);
      // Remembered so that the key-up goes to the control that saw the key go down, even if that
      // key moved the focus. It is set before the event, so a control that dies in its handler is
      // cleared from it as well.
      if (uMsg == WM_KEYDOWN) m_pEventKey = m_pFocus;
      m_pFocus->Event(event);
      break;
    }
    case WM_KEYUP: {
      if (!m_pEventKey) break;
      TEventUI event = InputEvent(UIEVENT_KEYUP, m_pEventKey, m_ptLastMousePos, wParam, lParam, MapKeyState());
      event.chKey = static_cast<TCHAR>(wParam);
      CControlUI* c = m_pEventKey;
      m_pEventKey = nullptr;
      c->Event(event);
      break;
    }
    case WM_SETCURSOR: {
      if (LOWORD(static_cast<std::uintptr_t>(lParam)) != HTCLIENT) break;
      // While the mouse is captured the cursor stays as it is, even when the pointer crosses other
      // controls.
      if (m_bMouseCapture) return true;
      POINT pt{};
      GetCursorPos(&pt);
      ScreenToClient(m_hWndPaint, &pt);
      CControlUI* control = FindControl(pt);
      if (!control || !(control->GetControlFlags() & UIFLAG_SETCURSOR)) break;
      TEventUI event = InputEvent(UIEVENT_SETCURSOR, control, pt, wParam, lParam, MapKeyState());
      control->Event(event);
      lRes = 1;
      return true;
    }
    case WM_CAPTURECHANGED:
      // Another window has the capture now; dropping the flag keeps ReleaseCapture from taking it
      // away from that window.
      if (reinterpret_cast<HWND>(lParam) != m_hWndPaint) m_bMouseCapture = false;
      break;
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      // Native children hear their own notifications back (reflection).
      auto child = reinterpret_cast<HWND>(lParam);
      // Commands from menus and accelerators have no child window in lParam and go on to the
      // window's own handling.
      if (!child || child == m_hWndPaint) break;
      lRes = SendMessageW(child, OCM__BASE + uMsg, wParam, lParam);
      return true;
    }
    default:
      break;
  }
  return false;
}

// The owner link is tried over the whole list before the handles, so an owner match wins over a
// handle match that stands earlier in the list, and works before the window has a handle. Null is
// refused because it would match a manager without an owner.
CPaintManagerUI* CPaintManagerUI::FromWindow(const CWindowWnd* window) {
  if (!window) return nullptr;
  HWND hwnd = window->GetHWND();
  std::lock_guard<std::mutex> lock(g_managersMutex);
  for (CPaintManagerUI* m : Managers())
    if (m->m_pOwnerWnd == window) return m;
  if (!hwnd) return nullptr;
  for (CPaintManagerUI* m : Managers())
    if (m->m_hWndPaint == hwnd) return m;
  return nullptr;
}

CPaintManagerUI* CPaintManagerUI::FromHandle(HWND hWnd) {
  if (!hWnd || !IsWindow(hWnd)) return nullptr;
  // This call must come before the lock below, since FromWindow takes the same non-recursive
  // mutex.
  if (CPaintManagerUI* m = FromWindow(CWindowWnd::FromHandle(hWnd))) return m;
  std::lock_guard<std::mutex> lock(g_managersMutex);
  for (CPaintManagerUI* m : Managers())
    if (m->m_hWndPaint == hWnd) return m;
  return nullptr;
}

void CPaintManagerUI::SetOwnerWindow(CWindowWnd* window) { m_pOwnerWnd = window; }
CWindowWnd* CPaintManagerUI::GetOwnerWindow() const { return m_pOwnerWnd; }

// Brings positions up to date before painting, announces the first layout, and gives out the first
// focus when that is due.
void CPaintManagerUI::UpdateLayout() {
  if (!m_pRoot) return;
  RECT rc{};
  if (m_hWndPaint) GetClientRect(m_hWndPaint, &rc);
  // Placing controls or handling windowinit can ask for another layout, so it is repeated, but at
  // most three times, which stops controls that keep asking from hanging the paint. What is still
  // asked for then waits for the next paint.
  for (int pass = 0; pass < 3 && (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded() || m_bHoverStale); ++pass) {
    // Cleared before the work, so a request made during SetPos is kept for the next pass.
    m_bUpdateNeeded = false;
    // An empty client area, as in a minimised window, places nothing, so the controls keep their
    // last positions.
    if (!IsRectEmpty(&rc)) {
      const RECT& pos = m_pRoot->GetPos();
      if (m_pRoot->IsUpdateNeeded() || !EqualRect(&pos, &rc)) {
        m_pRoot->SetPos(rc);
      } else {
        // Only the controls that asked are laid out again (with what they
        // hold): lists that build rows in SetPos must not rebuild them
        // because some other control changed.
        std::vector<CControlUI*> asked;
        CollectUpdateNeeded(m_pRoot, asked);
        for (CControlUI* c : asked) c->SetPos(c->GetPos());
      }
    }
    if (m_bFirstLayout) {
      m_bFirstLayout = false;
      SendNotify(m_pRoot, L"windowinit", UINOTIFY_WINDOWINIT);
    }
    // What the hovered control shows may ask for another pass.
    if (m_bHoverStale) {
      m_bHoverStale = false;
      HoverUnderStillPointer();
    }
  }
  // The first tab stop takes the keyboard once the window is the active
  // one: a window laid out while another holds the keys (a message shown
  // beside a picker) would take them from it.
  if (m_bFocusNeeded && HoldsActivation()) SetNextTabControl();
}

// For a child window the top-level window above it decides, since only top-level windows become
// active.
bool CPaintManagerUI::HoldsActivation() const {
  const HWND root = m_hWndPaint ? GetAncestor(m_hWndPaint, GA_ROOT) : nullptr;
  return root && GetActiveWindow() == root;
}

void CPaintManagerUI::EnsureOffscreen(int cx, int cy) {
  // The bitmap is made anew only when the size changes. The size asked for is stored, not the one
  // raised to 1, so a 0 by 0 request matches the next time too.
  if (m_hDcOffscreen && m_szOffscreen.cx == cx && m_szOffscreen.cy == cy) return;
  if (m_hDcOffscreen) DeleteDC(m_hDcOffscreen);
  if (m_hbmpOffscreen) DeleteObject(m_hbmpOffscreen);
  m_hDcOffscreen = CreateCompatibleDC(m_hDcPaint);
  m_hbmpOffscreen = CreateCompatibleBitmap(m_hDcPaint, std::max(1, cx), std::max(1, cy));
  if (m_hbmpOffscreen) SelectObject(m_hDcOffscreen, m_hbmpOffscreen);
  m_szOffscreen = SIZE{cx, cy};
}

void CPaintManagerUI::Paint() {
  // Layout and drawing run handlers that could lead back here; a nested paint would draw into the
  // offscreen context already in use.
  if (m_bInPaint) return;
  m_bInPaint = true;
  // Done before BeginPaint, so areas the layout invalidates are still part of the region this
  // paint collects.
  UpdateLayout();
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(m_hWndPaint, &ps);
  if (!hdc || !m_pRoot) {
    if (hdc) EndPaint(m_hWndPaint, &ps);
    m_bInPaint = false;
    return;
  }
  RECT client{};
  GetClientRect(m_hWndPaint, &client);
  EnsureOffscreen(client.right - client.left, client.bottom - client.top);
  RECT rcPaint = ps.rcPaint;
  // A paint started by the posted layered message can find no invalid region, and then the whole
  // client area is drawn.
  if (IsRectEmpty(&rcPaint)) rcPaint = client;
  cairo_t* cr = m_hDcOffscreen->cr;
  cairo_save(cr);
  cairo_rectangle(cr, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left, rcPaint.bottom - rcPaint.top);
  cairo_clip(cr);
  // The area is first wiped to full transparency; otherwise translucent drawing would pile up on
  // the previous picture. The operator is then set back so the controls blend normally.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  m_pRoot->DoPaint(m_hDcOffscreen, rcPaint);
  for (CControlUI* c : std::vector<CControlUI*>(m_postPaint))
    if (IsInPostPaint(c)) c->DoPostPaint(m_hDcOffscreen, rcPaint);
  cairo_restore(cr);
  if (m_bLayered || m_bUpdateTransparent) {
    RECT wr{};
    GetWindowRect(m_hWndPaint, &wr);
    POINT dst{wr.left, wr.top};
    SIZE size{client.right - client.left, client.bottom - client.top};
    POINT src{0, 0};
    BLENDFUNCTION blend;
    blend.AlphaFormat = AC_SRC_ALPHA;
    blend.SourceConstantAlpha = m_bUpdateTransparent ? m_nUpdateAlpha : m_nOpacity;
    // Hands over the whole offscreen picture with its own alpha, combined with the window's
    // constant alpha, together with the window's present position.
    UpdateLayeredWindow(m_hWndPaint, hdc, &dst, &size, m_hDcOffscreen, &src, 0, &blend, ULW_ALPHA);
  } else {
    BitBlt(hdc, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left, rcPaint.bottom - rcPaint.top,
           m_hDcOffscreen, rcPaint.left, rcPaint.top, SRCCOPY);
  }
  EndPaint(m_hWndPaint, &ps);
  m_bInPaint = false;
}

// Paints the tree into any context, laying it out for the given size if needed. Unlike Paint it
// neither clips nor clears, so the target's earlier content can show through translucent controls.
void CPaintManagerUI::PaintTo(HDC hDC, const RECT& rcClient, const RECT& rcPaint) {
  if (!m_pRoot || !hDC) return;
  const RECT& pos = m_pRoot->GetPos();
  if (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded() || !EqualRect(&pos, &rcClient)) {
    m_bUpdateNeeded = false;
    m_pRoot->SetPos(rcClient);
  }
  if (m_bFirstLayout) {
    m_bFirstLayout = false;
    SendNotify(m_pRoot, L"windowinit", UINOTIFY_WINDOWINIT);
    // Handlers of windowinit often change the tree, so it is placed once more and the first
    // picture shows their changes.
    if (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded()) {
      m_bUpdateNeeded = false;
      m_pRoot->SetPos(rcClient);
    }
  }
  m_pRoot->DoPaint(hDC, rcPaint);
  for (CControlUI* c : std::vector<CControlUI*>(m_postPaint))
    if (IsInPostPaint(c)) c->DoPostPaint(hDC, rcPaint);
}

}  // namespace DuiLib
