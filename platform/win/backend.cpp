// Set-up of the window layer, the choice of back end, the headless back end,
// window buffers as PNG files and test pumping.
#include "platform/win/backend.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/msgloop_seams.h"
#include "platform/win/tray_internal.h"
#include "platform/win/window_table.h"

namespace plat {

using namespace win;

namespace win {

void RegisterDialogClass();
void ThreadEnding(DWORD thread);
bool X11StartMoveResize(HWND hwnd, int mode, POINT screen);

BackendImpl::~BackendImpl() = default;

namespace {

// 1 stands for X11 and 0 for headless. Each window also records its own kind, so a change here
// does not move existing windows.
std::atomic<int> g_backendKind{0};

// Nothing to show: the buffers are the windows.
class HeadlessBackend : public BackendImpl {
 public:
  void Created(HWND) override {}
  void Destroyed(HWND, unsigned long) override {}
  void Configure(HWND) override {}
  void Present(HWND, const RECT&) override {}
  void SetForeground(HWND, HWND) override {}
  void TakeFreeKeyboard(HWND) override {}
  void PointerHoldChanged() override {}
  void SetCursorShape(HCURSOR) override {}
  void WarpPointer(int, int) override {}
  void ClipboardChanged() override {}
  // The string is left untouched, as there is no other client to read from.
  bool ReadForeignClipboard(std::wstring*) override { return false; }
};

// Gives 0 without calling the procedure when the window is gone, is a system window or belongs to
// another thread. The lock ends with the inner block, so this call does not hold the table while
// the procedure runs.
LRESULT Dispatch(const MSG* msg) {
  {
    Lock lock = LockTable();
    Window* w = Find(msg->hwnd);
    if (!w || w->system || w->thread != GetCurrentThreadId()) return 0;
  }
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// The filter is passed as the parent and the message's window as the possible child; swapped, the
// test would look up the tree instead of down.
bool WindowMatches(HWND filter, HWND msgHwnd) { return IsChild(filter, msgHwnd) != FALSE; }

thread_local bool t_initialising = false;

}  // namespace

BackendImpl* BackendFor(int kind) {
  // Held by a plain pointer that no static destructor frees, so the object stays usable while the
  // process exits.
  static HeadlessBackend* headless = new HeadlessBackend;
  if (kind == 1) return X11Backend();
  return headless;
}

int ActiveBackendKind() { return g_backendKind.load(std::memory_order_acquire); }

void EnsureInit() {
  static std::once_flag once;
  // Must come before call_once: set-up code that calls back here on the same thread would
  // otherwise wait for itself. The flag is per thread, so other threads still wait until the
  // set-up is done.
  if (t_initialising) return;
  std::call_once(once, [] {
    t_initialising = true;
    WindowSeams seams;
    seams.dispatch = Dispatch;
    seams.translate = TranslateInput;
    seams.retrieved = RetrieveInput;
    seams.windowMatches = WindowMatches;
    seams.nextPaint = NextPaint;
    seams.threadEnding = ThreadEnding;
    SetWindowSeams(seams);
    RegisterDialogClass();
    {
      Lock lock = LockTable();
      SyncSystemWindowsLocked();
    }
    t_initialising = false;
  });
}

bool BackendStartMoveResize(HWND hwnd, int mode, POINT screen) {
  int kind = 0;
  {
    Lock lock = LockTable();
    Window* w = Find(RootOf(hwnd));
    if (!w) return false;
    // The window's own kind decides, not the one now active. It is copied out so that the X11 call
    // is made after the lock ends.
    kind = w->backend;
  }
  return kind == 1 && X11StartMoveResize(hwnd, mode, screen);
}

}  // namespace win

bool UseX11Backend(const char* displayName) {
  EnsureInit();
  if (!X11Open(displayName)) return false;
  // Stored after the open has succeeded; the release pairs with the acquire in ActiveBackendKind,
  // so a thread that reads 1 also sees what the open wrote.
  g_backendKind.store(1, std::memory_order_release);
  return true;
}

void UseHeadlessBackend() {
  EnsureInit();
  g_backendKind.store(0, std::memory_order_release);
  // The tray's connection was opened on the display being left.
  win::tray::X11StopAndWait();
  X11CloseIfUnused();
}

Backend ChooseBackendFromEnvironment() {
  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as unset.
  if (display && *display && UseX11Backend(display)) return Backend::X11;
  UseHeadlessBackend();
  return Backend::Headless;
}

Backend CurrentBackend() { return ActiveBackendKind() == 1 ? Backend::X11 : Backend::Headless; }

// For a child this is the whole top-level buffer, so a caller must add the child's offset, as
// SaveWindowPng does.
cairo_surface_t* GetWindowSurface(HWND hwnd) {
  Lock lock = LockTable();
  Window* top = Find(RootOf(hwnd));
  if (!top || top->system || top->messageOnly) return nullptr;
  return BufferLocked(top);
}

bool SaveWindowPng(HWND hwnd, const std::string& path) {
  HWND root = nullptr;
  DWORD owner = 0;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || w->system || w->messageOnly) return false;
    root = RootOf(hwnd);
    owner = w->thread;
  }
  // Painting can run window procedures, so it happens between the two locked blocks, and both
  // windows are looked up again afterwards. Called from another thread, the buffer is saved as it
  // stands.
  if (owner == GetCurrentThreadId()) UpdateWindow(root);
  cairo_surface_t* copy = nullptr;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    Window* top = Find(root);
    if (!w || !top) return false;
    cairo_surface_t* buffer = BufferLocked(top);
    const POINT at = BufferOffset(hwnd);
    // An empty window still gives an image of 1 by 1.
    const int width = std::max<int>(1, w->rect.right - w->rect.left);
    const int height = std::max<int>(1, w->rect.bottom - w->rect.top);
    copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(copy);
    // The window's shape and opacity show as transparency.
    if (hwnd == root && top->shape) {
      // The rectangles form one clip path. What lies outside stays transparent, since a new ARGB32
      // surface starts cleared.
      for (const RECT& r : top->shape->rects) cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
      cairo_clip(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Shifts the buffer so that the window's corner lands on 0,0: for a child at 30,40, buffer
    // pixel 30,40 becomes the image's first.
    cairo_set_source_surface(cr, buffer, -at.x, -at.y);
    if (hwnd == root && top->layeredAttrs && (top->layeredFlags & LWA_ALPHA))
      cairo_paint_with_alpha(cr, top->layeredAlpha / 255.0);
    else
      cairo_paint(cr);
    cairo_destroy(cr);
    // So does its colour key.
    std::uint32_t key = 0;
    if (hwnd == root && ColorKeyLocked(top, &key)) {
      // Pending drawing must reach memory before the pixels are read directly.
      cairo_surface_flush(buffer);
      cairo_surface_flush(copy);
      const unsigned char* from = cairo_image_surface_get_data(buffer);
      unsigned char* to = cairo_image_surface_get_data(copy);
      const int fromWidth = cairo_image_surface_get_width(buffer);
      const int fromHeight = cairo_image_surface_get_height(buffer);
      for (int y = 0; y < height && y < fromHeight; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(from + y * cairo_image_surface_get_stride(buffer));
        auto* dst = reinterpret_cast<std::uint32_t*>(to + y * cairo_image_surface_get_stride(copy));
        // The key is compared with the buffer, because opacity may have changed the colours in the
        // copy. The mask drops alpha: 0xFFFF00FF matches a key of 0xFF00FF, and its pixel becomes
        // fully transparent.
        for (int x = 0; x < width && x < fromWidth; ++x)
          if ((src[x] & 0xFFFFFFu) == key) dst[x] = 0;
      }
      cairo_surface_mark_dirty(copy);
    }
  }
  // The copy is private to this call, so the slow file write needs no lock.
  const cairo_status_t status = cairo_surface_write_to_png(copy, path.c_str());
  cairo_surface_destroy(copy);
  return status == CAIRO_STATUS_SUCCESS;
}

void SyncBackend() {
  if (ActiveBackendKind() == 1) X11Sync();
}

bool PumpUntil(const std::function<bool()>& pred, unsigned timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  MSG msg;
  for (;;) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The quit message was taken off the queue, so it is posted again for the caller's own
        // loop to end on.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return pred();
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Tested once the queue is empty, not between messages.
    if (pred()) return true;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    if (spent >= static_cast<long long>(timeoutMs)) return pred();
    SyncBackend();
    // Waits at most 20 ms at a time, so a condition that changes without a message is still
    // noticed. With 50 ms allowed and 45 spent, it waits 5.
    WaitMessageTimeout(static_cast<DWORD>(std::min<long long>(20, timeoutMs - spent)));
  }
}

}  // namespace plat
