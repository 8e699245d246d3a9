// The default window procedure: non-client area, system commands, the move
// and size loops, text, painting defaults and the messages a child passes on
// to its parent.
#include <algorithm>

#include "core/strutil.h"
#include "platform/win/display.h"
#include "platform/win/window_table.h"

namespace plat {

using namespace win;

namespace win {
// Both functions are declared by hand here, so a change to either signature has to be repeated in
// these lines.
void WindowPosChanged(HWND hwnd, const WINDOWPOS* wp);
// Returning true means the backend runs the drag itself, and DragLoop then leaves without sending
// any messages of its own.
bool BackendStartMoveResize(HWND hwnd, int mode, POINT screen);
}  // namespace win

namespace {

constexpr WPARAM kIconSmall = 0;
// The icon messages compare wParam with this value alone; anything else selects the small icon.
constexpr WPARAM kIconBig = 1;

// Non-client borders of a style: left/top/right/bottom thickness.
RECT Borders(DWORD style, DWORD exStyle) {
  // Growing an empty rectangle leaves the borders as its edges, with left and top negative: -4,
  // -24, 4, 4 becomes thicknesses 4, 24, 4, 4.
  RECT r{0, 0, 0, 0};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return RECT{-r.left, -r.top, r.right, r.bottom};
}

// Classifies a screen point from the outside in: outside the window, client area, sizing frame,
// caption, then plain border. The style fields are copied under the lock and used after it is
// released.
LRESULT HitTest(HWND hwnd, POINT screen) {
  RECT wr;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT client;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return HTNOWHERE;
    style = w->style;
    exStyle = w->exStyle;
    client = w->client;
  }
  GetWindowRect(hwnd, &wr);
  if (!PtInRect(&wr, screen)) return HTNOWHERE;
  // The stored client rectangle is relative to the window's top-left corner, so the point is
  // converted to match before the test.
  const POINT p{screen.x - wr.left, screen.y - wr.top};
  if (PtInRect(&client, p)) return HTCLIENT;
  const RECT b = Borders(style, exStyle);
  const int width = wr.right - wr.left;
  const int height = wr.bottom - wr.top;
  if ((style & WS_THICKFRAME) && !(style & (WS_MAXIMIZE | WS_MINIMIZE))) {
    const int frame = GetSystemMetrics(SM_CXFRAME);
    // Corners reach further along an edge than the frame is thick, which makes them easier to
    // grab. With width 300, frame 4 and corner 20, the point (10, 2) is top-left, (150, 2) top and
    // (290, 2) top-right.
    const int corner = GetSystemMetrics(SM_CYCAPTION);
    const bool left = p.x < frame;
    const bool right = p.x >= width - frame;
    const bool top = p.y < frame;
    const bool bottom = p.y >= height - frame;
    if (top) return p.x < corner ? HTTOPLEFT : p.x >= width - corner ? HTTOPRIGHT : HTTOP;
    if (bottom) return p.x < corner ? HTBOTTOMLEFT : p.x >= width - corner ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return p.y < corner ? HTTOPLEFT : p.y >= height - corner ? HTBOTTOMLEFT : HTLEFT;
    if (right) return p.y < corner ? HTTOPRIGHT : p.y >= height - corner ? HTBOTTOMRIGHT : HTRIGHT;
  }
  // The caption is the strip of caption height that ends where the top border does; anything above
  // it falls through to HTBORDER.
  if ((style & WS_CAPTION) == WS_CAPTION && p.y < b.top && p.y >= b.top - GetSystemMetrics(SM_CYCAPTION)) {
    const int button = GetSystemMetrics(SM_CYCAPTION);
    // The close button is a square as wide as the caption is high, set against the right border.
    if ((style & WS_SYSMENU) && p.x >= width - b.right - button) return HTCLOSE;
    return HTCAPTION;
  }
  return HTBORDER;
}

// Cairo takes components from 0 to 1, so 255 maps to 1.0.
void SetColor(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// A plain frame and caption bar for windows that have a non-client area and
// leave its painting to the default.
void PaintFrame(HWND hwnd) {
  RECT client;
  DWORD style = 0;
  bool active = false;
  std::wstring title;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return;
    client = w->client;
    style = w->style;
    title = w->text;
    // Compares root windows, so a framed child is drawn as active while its top-level window is
    // the thread's active one.
    active = StateOf(w->thread).active == RootOf(hwnd);
  }
  RECT wr;
  GetWindowRect(hwnd, &wr);
  const int width = wr.right - wr.left;
  const int height = wr.bottom - wr.top;
  // The client area covers the whole window, so there is no frame to draw.
  if (client.left == 0 && client.top == 0 && client.right == width && client.bottom == height) return;
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  cairo_t* cr = dc->cr;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  // With the even-odd rule this second rectangle cuts a hole in the first, so the fills below
  // cannot touch client pixels.
  cairo_rectangle(cr, client.left, client.top, client.right - client.left, client.bottom - client.top);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  SetColor(cr, GetSysColor(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER));
  cairo_paint(cr);
  if ((style & WS_CAPTION) == WS_CAPTION) {
    const RECT b = Borders(style, 0);
    const int capTop = b.top - GetSystemMetrics(SM_CYCAPTION);
    SetColor(cr, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    cairo_rectangle(cr, b.left, capTop, width - b.left - b.right, GetSystemMetrics(SM_CYCAPTION));
    cairo_fill(cr);
    if (!title.empty()) {
      const std::string utf8 = WideToUtf8(title);
      SetColor(cr, GetSysColor(COLOR_CAPTIONTEXT));
      cairo_set_font_size(cr, 12);
      // Cairo places text by its baseline, hence the offset up from the bottom of the caption.
      cairo_move_to(cr, b.left + 6, capTop + GetSystemMetrics(SM_CYCAPTION) - 7);
      cairo_show_text(cr, utf8.c_str());
    }
  }
  // Also drops the clip, which would otherwise stay on the context.
  cairo_restore(cr);
  ReleaseDC(hwnd, dc);
}

// A class brush is either a small number, colour index plus one, or a real brush object. Returns
// false for null and for brushes without a single solid colour.
bool ColorOfBrush(HBRUSH brush, COLORREF* color) {
  const auto value = reinterpret_cast<std::uintptr_t>(brush);
  if (!brush) return false;
  // The value 6 means index 5, COLOR_WINDOW. The limit is 31, and larger values are looked up as
  // objects.
  if (value <= static_cast<std::uintptr_t>(COLOR_MENUBAR) + 1) {
    *color = GetSysColor(static_cast<int>(value) - 1);
    return true;
  }
  GdiObject* object = LookupGdiObject(brush);
  return object && object->GetSolidColor(color);
}

// Returns 1 when the background was filled. With no window, context or solid class brush it
// returns 0, which tells the caller that nothing was erased.
LRESULT EraseBackground(HWND hwnd, HDC dc) {
  HBRUSH brush = nullptr;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return 0;
    brush = w->cls->wc.hbrBackground;
  }
  COLORREF color;
  if (!dc || !dc->cr || !ColorOfBrush(brush, &color)) return 0;
  RECT c;
  GetClientRect(hwnd, &c);
  cairo_save(dc->cr);
  SetColor(dc->cr, color);
  cairo_rectangle(dc->cr, 0, 0, c.right, c.bottom);
  cairo_fill(dc->cr);
  cairo_restore(dc->cr);
  return 1;
}

// Moves or sizes the window with the pointer until the button comes up.
// mode 0 moves; 1-8 size by an edge (WMSZ_ numbering).
void DragLoop(HWND hwnd, int mode, POINT start) {
  // Bit 0x8000 says the button is down now. Without a held button there would be no release to end
  // the loop, so a move command that comes without one does nothing.
  if (!IsWindowVisible(hwnd) || !(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
  if (BackendStartMoveResize(hwnd, mode, start)) return;
  RECT orig;
  GetWindowRect(hwnd, &orig);
  SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  // Holding the capture keeps mouse messages coming when the pointer leaves the window, and it is
  // also the loop's running condition: whoever takes the capture ends the drag.
  SetCapture(hwnd);
  MSG msg;
  bool cancelled = false;
  while (GetCapture() == hwnd && IsWindow(hwnd)) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // This nested loop has swallowed the quit message, so it is posted again with its exit code
      // for the outer loop to find.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_LBUTTONUP) break;
    if (msg.message == WM_KEYDOWN && msg.wParam == static_cast<WPARAM>(VK_ESCAPE)) {
      cancelled = true;
      break;
    }
    // Other messages are dispatched as usual, so timers and painting go on. A handler may destroy
    // the window here, which is why the code after this checks IsWindow.
    if (msg.message != WM_MOUSEMOVE) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    const int dx = msg.pt.x - start.x;
    const int dy = msg.pt.y - start.y;
    // Each step starts again from the original rectangle and the total pointer offset, so clamping
    // or a handler's change does not build up over the drag.
    RECT r = orig;
    if (mode == 0) {
      OffsetRect(&r, dx, dy);
      // The handler gets a pointer to r and may change it; SetWindowPos below uses whatever it
      // leaves.
      SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
    } else {
      if (mode == 1 || mode == 4 || mode == 7) r.left += dx;
      if (mode == 2 || mode == 5 || mode == 8) r.right += dx;
      if (mode == 3 || mode == 4 || mode == 5) r.top += dy;
      if (mode == 6 || mode == 7 || mode == 8) r.bottom += dy;
      const int minW = GetSystemMetrics(SM_CXMINTRACK);
      const int minH = GetSystemMetrics(SM_CYMINTRACK);
      // Clamping moves the dragged edge and keeps the opposite one still. With left 100, right
      // 300, a minimum of 120 and dx 150, left becomes 250 and is then pulled back to 180.
      if (r.right - r.left < minW) {
        if (mode == 1 || mode == 4 || mode == 7) r.left = r.right - minW;
        else r.right = r.left + minW;
      }
      if (r.bottom - r.top < minH) {
        if (mode == 3 || mode == 4 || mode == 5) r.top = r.bottom - minH;
        else r.bottom = r.top + minH;
      }
      // Sent after clamping, so the handler has the last word on the size.
      SendMessageW(hwnd, WM_SIZING, static_cast<WPARAM>(mode), reinterpret_cast<LPARAM>(&r));
    }
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (mode == 0 ? SWP_NOSIZE : 0));
  }
  // Escape puts back the rectangle from before the drag, ahead of WM_EXITSIZEMOVE, so the handler
  // sees the final position.
  if (cancelled && IsWindow(hwnd))
    SetWindowPos(hwnd, nullptr, orig.left, orig.top, orig.right - orig.left, orig.bottom - orig.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  if (GetCapture() == hwnd) ReleaseCapture();
  if (IsWindow(hwnd)) SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

LRESULT SysCommand(HWND hwnd, WPARAM cmd, LPARAM lParam) {
  // The low four bits carry the hit code or edge number and must be removed before comparing.
  switch (cmd & 0xFFF0) {
    case SC_CLOSE: {
      UINT classStyle = 0;
      {
        Lock lock = LockTable();
        Window* w = Find(hwnd);
        if (w) classStyle = w->cls->wc.style;
      }
      // Sends WM_CLOSE rather than destroying the window, so its procedure can ask the user or
      // refuse.
      if (!(classStyle & CS_NOCLOSE)) SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    }
    case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
    case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
    case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
    case SC_MOVE: {
      POINT pt;
      GetCursorPos(&pt);
      if (!IsZoomed(hwnd)) DragLoop(hwnd, 0, pt);
      return 0;
    }
    case SC_SIZE: {
      POINT pt;
      GetCursorPos(&pt);
      // Edge numbers run from 1 to 8. A bare SC_SIZE gives 0 and starts no drag.
      const int edge = static_cast<int>(cmd & 0x0F);
      if (edge >= 1 && edge <= 8 && !IsZoomed(hwnd)) DragLoop(hwnd, edge, pt);
      return 0;
    }
    default:
      (void)lParam;
      return 0;
  }
}

}  // namespace

// Handles what a window procedure passes on. Follow-up actions are sent as new messages, so the
// window can step in at each stage: a caption press becomes WM_SYSCOMMAND, and a close click
// becomes SC_CLOSE and then WM_CLOSE. Cases that send messages release the table lock first,
// because the handlers can come back here and take it again.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // A name may be a resource number packed into the pointer, which must not be read as a
      // string.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        Lock lock = LockTable();
        if (Window* w = Find(hwnd)) w->text = cs->lpszName;
      }
      // A zero answer would make window creation fail.
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                       : reinterpret_cast<RECT*>(lParam);
      if (!r) return 0;
      DWORD style = 0;
      DWORD exStyle = 0;
      {
        Lock lock = LockTable();
        Window* w = Find(hwnd);
        if (!w) return 0;
        style = w->style;
        exStyle = w->exStyle;
      }
      if (style & WS_MINIMIZE) return 0;
      const RECT b = Borders(style, exStyle);
      r->left += b.left;
      r->top += b.top;
      r->right -= b.right;
      r->bottom -= b.bottom;
      // A window smaller than its borders gets an empty client area, not an inverted one: with
      // left 0, right 5 and borders of 4, left is 4 and right is 1, so right becomes 4.
      if (r->right < r->left) r->right = r->left;
      if (r->bottom < r->top) r->bottom = r->top;
      return 0;
    }
    case WM_NCHITTEST:
      // The coordinates are extracted as signed values, since a monitor left of or above the
      // primary one has negative positions.
      return HitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCPAINT:
      PaintFrame(hwnd);
      return 0;
    case WM_NCACTIVATE:
      PaintFrame(hwnd);
      return TRUE;
    case WM_ERASEBKGND:
      return EraseBackground(hwnd, reinterpret_cast<HDC>(wParam));
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty pair marks the window as painted; without it the update region would stay and
      // WM_PAINT would keep coming.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT: {
      {
        Lock lock = LockTable();
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        // A null pointer clears the title.
        w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      }
      PaintFrame(hwnd);
      // The new title goes to both backend kinds, and a kind that has no backend is skipped.
      for (int kind : {0, 1})
        if (BackendImpl* b = BackendFor(kind)) b->Configure(hwnd);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      const int max = static_cast<int>(wParam);
      if (!buffer || max <= 0) return 0;
      Lock lock = LockTable();
      Window* w = Find(hwnd);
      if (!w) return 0;
      // One place is kept for the terminator: for a 10-character title and a buffer of 5, 4
      // characters are copied and 4 is returned.
      const int n = std::min<int>(static_cast<int>(w->text.size()), max - 1);
      std::copy_n(w->text.data(), n, buffer);
      buffer[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH: {
      Lock lock = LockTable();
      Window* w = Find(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_WINDOWPOSCHANGED:
      WindowPosChanged(hwnd, reinterpret_cast<const WINDOWPOS*>(lParam));
      return 0;
    case WM_SYSCOMMAND:
      return SysCommand(hwnd, wParam, lParam);
    case WM_NCLBUTTONDOWN: {
      const auto ht = static_cast<LRESULT>(wParam);
      if (ht == HTCAPTION) {
        // The value sent is 0xF012; SysCommand masks it back to SC_MOVE.
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
      } else if (ht >= HTLEFT && ht <= HTBOTTOMRIGHT) {
        DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
        // Edge codes become SC_SIZE plus 1 to 8, so HTBOTTOMRIGHT sends 0xF008. Without a sizing
        // frame the press is ignored.
        if (style & WS_THICKFRAME)
          SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE + static_cast<WPARAM>(ht - HTLEFT + 1), lParam);
      }
      return 0;
    }
    case WM_NCLBUTTONUP:
      // Closing waits for the release, so pressing on the button and letting go elsewhere does not
      // close the window.
      if (static_cast<LRESULT>(wParam) == HTCLOSE) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
      return 0;
    case WM_NCLBUTTONDBLCLK: {
      const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
      if (static_cast<LRESULT>(wParam) == HTCAPTION && (style & WS_MAXIMIZEBOX))
        SendMessageW(hwnd, WM_SYSCOMMAND, (style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
        HWND focus = GetFocus();
        // Focus that is already on this window or one of its descendants stays there, so
        // activation does not take it from a control.
        if (!focus || (focus != hwnd && !IsChild(hwnd, focus))) SetFocus(hwnd);
      }
      return 0;
    case WM_MOUSEACTIVATE: {
      HWND parent = nullptr;
      DWORD exStyle = 0;
      {
        Lock lock = LockTable();
        Window* w = Find(hwnd);
        if (!w) return MA_NOACTIVATE;
        if (w->style & WS_CHILD) parent = w->parent;
        exStyle = w->exStyle;
      }
      if (parent) {
        // The parent is asked first and a nonzero answer wins. A parent that falls through to this
        // default asks its own parent in turn.
        const LRESULT r = SendMessageW(parent, msg, wParam, lParam);
        if (r) return r;
      }
      return (exStyle & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE;
    }
    case WM_SETCURSOR: {
      HWND parent = GetParent(hwnd);
      const bool child = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0;
      // A parent that returns nonzero has set the cursor, and the child must not replace it.
      if (child && parent && SendMessageW(parent, msg, wParam, lParam)) return TRUE;
      const auto ht = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)));
      LPCWSTR shape = IDC_ARROW;
      switch (ht) {
        case HTLEFT:
        case HTRIGHT: shape = IDC_SIZEWE; break;
        case HTTOP:
        case HTBOTTOM: shape = IDC_SIZENS; break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT: shape = IDC_SIZENWSE; break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT: shape = IDC_SIZENESW; break;
        case HTCLIENT: {
          HCURSOR own = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd, GCLP_HCURSOR));
          // With no class cursor the current shape is left alone, and FALSE says that nothing was
          // set.
          if (!own) return FALSE;
          SetCursor(own);
          return TRUE;
        }
        default: break;
      }
      SetCursor(LoadCursorW(nullptr, shape));
      return TRUE;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU: {
      const bool child = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0;
      // Passes the message up one level; if the parent also leaves it to this default, it climbs
      // on until a window without WS_CHILD returns 0.
      if (child) return SendMessageW(GetParent(hwnd), msg, wParam, lParam);
      return 0;
    }
    case WM_RBUTTONUP: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // The button message has client coordinates, while WM_CONTEXTMENU carries screen
      // coordinates.
      ClientToScreen(hwnd, &pt);
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MakePointLParam(pt.x, pt.y));
      return 0;
    }
    case WM_SYSKEYDOWN:
      // The Alt bit is checked because system key messages can also arrive without Alt held. The
      // close goes to the root window, as the focus may be on a child.
      if ((lParam & KF_ALTDOWN_BIT) && wParam == static_cast<WPARAM>(VK_F4))
        SendMessageW(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_SETREDRAW: {
      Lock lock = LockTable();
      if (Window* w = Find(hwnd)) w->redraw = wParam != 0;
      return 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The handle is checked as either kind of device context before its fields are written. The
      // colours are set here, but the zero result supplies no brush.
      if (GdiCast<HDC__>(dc, OBJ_DC) || GdiCast<HDC__>(dc, OBJ_MEMDC)) {
        dc->textColor = GetSysColor(COLOR_WINDOWTEXT);
        dc->bkColor = GetSysColor(msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX ? COLOR_WINDOW
                                                                                      : COLOR_BTNFACE);
      }
      return 0;
    }
    case WM_QUERYENDSESSION:
      // Agrees to the end of the session; a window with unsaved work has to answer for itself.
      return TRUE;
    case WM_QUERYDRAGICON:
      return static_cast<LRESULT>(GetClassLongPtrW(hwnd, GCLP_HICON));
    case WM_GETICON: {
      Lock lock = LockTable();
      Window* w = Find(hwnd);
      if (!w) return 0;
      return reinterpret_cast<LRESULT>(wParam == kIconBig ? w->iconBig : w->iconSmall);
    }
    case WM_SETICON: {
      Lock lock = LockTable();
      Window* w = Find(hwnd);
      if (!w) return 0;
      // A reference to the chosen slot lets the same lines read the old icon and store the new
      // one. The old handle is returned and not destroyed here, so it stays the caller's concern.
      HICON& slot = wParam == kIconBig ? w->iconBig : w->iconSmall;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    default:
      (void)kIconSmall;
      return 0;
  }
}

}  // namespace plat
