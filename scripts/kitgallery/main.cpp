// kit-gallery: shows every stock control of the kit and the kit extensions'
// own controls in one frameless window, and saves what it looks like: the
// headless back end's picture of the window, and the same window shown by
// an X server (the one $DISPLAY names, else an Xvfb started here) with the
// pixels read back from the server.
//
//   kit-gallery [--out DIR] [--headless-only] [--x11-only]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/pathutil.h"
#include "core/strutil.h"
#include "kitext/menu_wnd.h"
#include "kitext/register_lists.h"
#include "kitext/register.h"
#include "kitext/small_controls.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/UIlib.h"
#include "platform/win/test_xserver.h"
#include "platform/win/win.h"
#include "scripts/kitgallery/controls_page.h"
#include "scripts/kitgallery/lists_page.h"

using namespace DuiLib;

namespace {

struct Row {
  const wchar_t* icon;
  const wchar_t* name;
  const wchar_t* size;
  const wchar_t* time;
};

// Fill uses these rows twice, for the file list and for the tiles. The file list's selected row is
// index 4, the sunset picture.
const Row kRows[] = {
    {L"common/folder.png", L"家庭相册", L"—", L"2024-05-18 20:31"},
    {L"common/folder.png", L"孩子的作业", L"—", L"2024-05-16 09:12"},
    {L"common/folder.png", L"Documents", L"—", L"2024-05-02 14:47"},
    {L"common/file_doc.png", L"年度计划 2024.docx", L"86.4 KB", L"2024-04-28 11:05"},
    {L"common/file_pic.png", L"海边日落.jpg", L"3.2 MB", L"2024-04-21 18:40"},
    {L"common/file_pic.png", L"IMG_20240407_102233.png", L"5.8 MB", L"2024-04-07 10:22"},
    {L"common/file.png", L"家庭账单-四月.xlsx", L"42.1 KB", L"2024-04-01 08:15"},
    {L"common/file.png", L"README.txt", L"1.2 KB", L"2024-03-30 22:03"},
    {L"common/file_doc.png", L"旅行清单.pdf", L"512 KB", L"2024-03-12 16:55"},
    {L"common/file_pic.png", L"生日派对.heic", L"2.7 MB", L"2024-03-09 19:30"},
};

// A width of 0 sets no fixed width and leaves the size to the parent's layout. A colour of 0 keeps
// the control's default, so 0 cannot be used to ask for a colour.
CControlUI* Label(const wchar_t* text, int width, DWORD color = 0, UINT align = DT_LEFT) {
  auto* l = new CLabelUI;
  l->SetText(text);
  if (width > 0) l->SetFixedWidth(width);
  if (color) l->SetTextColor(color);
  l->SetTextStyle(DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | align);
  return l;
}

CControlUI* Icon(const wchar_t* image, int size, RECT padding) {
  auto* c = new CControlUI;
  c->SetBkImage(image);
  c->SetFixedWidth(size);
  c->SetFixedHeight(size);
  c->SetPadding(padding);
  return c;
}

// The gallery's window. Its content is built while WM_CREATE is handled, so the layout path is
// taken by the constructor, before Create. Notify then turns tab selections into page changes,
// which is also how the capture code switches pages.
class GalleryWindow : public CWndFram, public INotifyUI {
 public:
  explicit GalleryWindow(std::wstring layout) : m_layout(std::move(layout)) {}
  LPCTSTR GetWindowClassName() const override { return L"KitGalleryWnd"; }
  // Without CS_DBLCLKS a window gets no double-click messages.
  UINT GetClassStyle() const override { return CS_DBLCLKS; }
  void Notify(TNotifyUI& msg) override {
    if (msg.sType == L"click" && msg.pSender->GetName() == L"closebtn") Close();
    if (msg.sType == L"selectchanged") {
      // The number given to SelectItem is the page's place among the children of "pages" in the
      // layout; reordering the pages there means changing these numbers too.
      auto* pages = static_cast<CTabLayoutUI*>(m_pm.FindControl(L"pages"));
      CStdString name = msg.pSender->GetName();
      if (pages && name == L"tab_files") pages->SelectItem(0, false);
      if (pages && name == L"tab_trans") pages->SelectItem(1, false);
      if (pages && name == L"tab_tiles") pages->SelectItem(2, false);
      if (pages && name == L"tab_lists") pages->SelectItem(3, false);
      if (pages && name == L"tab_icons") pages->SelectItem(4, false);
      if (pages && name == L"tab_trees") pages->SelectItem(5, false);
    }
  }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // WM_CREATE is answered here in full and does not reach CWndFram::HandleMessage.
    if (uMsg == WM_CREATE) {
      LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
      // The window is created with WS_OVERLAPPEDWINDOW. Taking the caption and the maximise box
      // off leaves the kit's layout to draw the title area.
      SetWindowLongPtrW(m_hWnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_CAPTION | WS_MAXIMIZEBOX)) |
                                               WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
      m_pm.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(m_layout.c_str(), nullptr, nullptr, &m_pm);
      if (!root) {
        std::fprintf(stderr, "kit-gallery: %s\n", WideToUtf8(builder.GetLastErrorMessage().str()).c_str());
        // Returning -1 from WM_CREATE cancels the window's creation.
        return -1;
      }
      // Fill looks controls up by name through m_pm, so the root has to be attached before it
      // runs.
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(this);
      Fill();
      // The shadow class needs the module instance before a shadow can be created.
      CWndShadow::Initialize(CPaintManagerUI::GetInstance());
      m_shadow.Create(m_hWnd);
      m_shadow.SetSize(7);
      m_shadow.SetSharpness(20);
      m_shadow.SetDarkness(70);
      m_shadow.SetPosition(0, 5);
      m_shadow.SetColor(0);
      return 0;
    }
    return CWndFram::HandleMessage(uMsg, wParam, lParam);
  }
  // Pairs with AddNotifier in WM_CREATE.
  void OnFinalMessage(HWND) override { m_pm.RemoveNotifier(this); }

 private:
  // The layout must contain "filelist", "transfer_title" and "tiles": their lookups are used
  // directly. The "transfer_title" control must also have a container as its parent.
  void Fill() {
    auto* list = static_cast<CListUI*>(m_pm.FindControl(L"filelist"));
    for (const Row& r : kRows) {
      auto* row = new CListContainerElementUI;
      row->SetFixedHeight(34);
      auto* cells = new CHorizontalLayoutUI;
      // The icon fills the row's height exactly: 9 + 16 + 9 = 34. With its side padding it takes
      // 36 pixels, so icon and name together make a first column of 230.
      cells->Add(Icon(r.icon, 16, RECT{10, 9, 10, 9}));
      cells->Add(Label(r.name, 194));
      cells->Add(Label(r.size, 80, 0xFF6B7380, DT_CENTER));
      cells->Add(Label(r.time, 140, 0xFF6B7380, DT_CENTER));
      row->Add(cells);
      list->Add(row);
    }
    list->SelectItem(4);
    // The transfer rows go into the container that holds the title, after whatever it already has.
    auto* trans = static_cast<CContainerUI*>(m_pm.FindControl(L"transfer_title")->GetParent());
    // `done` drives both the circle and the bar's first value, `next` the bar's second value.
    const struct {
      const wchar_t* name;
      int done, next;
      const wchar_t* state;
    } tasks[] = {{L"海边日落.jpg", 64, 12, L"2.1 MB/s"}, {L"年度计划 2024.docx", 100, 0, L"已完成"},
                 {L"IMG_20240407_102233.png", 18, 30, L"等待中"}};
    for (const auto& t : tasks) {
      auto* row = new CHorizontalLayoutUI;
      row->SetFixedHeight(44);
      row->SetChildPadding(10);
      row->SetBkColor(0xFFF7F9FC);
      row->SetInset(RECT{10, 0, 10, 0});
      auto* circle = new CCircleProgressUI;
      circle->SetFixedWidth(28);
      circle->SetFixedHeight(28);
      // 8 + 28 + 8 makes up the row height of 44.
      circle->SetPadding(RECT{0, 8, 0, 8});
      circle->SetValue(t.done);
      row->Add(circle);
      auto* middle = new CVerticalLayoutUI;
      // The inset leaves 30 of the 44 pixels; the bar takes 6 of them and the name label gets the
      // remaining 24.
      middle->SetInset(RECT{0, 7, 0, 7});
      middle->Add(Label(t.name, 0));
      auto* bar = new CTwoFgPorgressUI;
      bar->SetFixedHeight(6);
      bar->SetBkImage(L"file='common/progress_bk.png' corner='4,0,4,0'");
      bar->SetForeImage(L"file='common/progress_fg.png' corner='4,0,4,0'");
      bar->SetTwoFgImage(L"file='common/progress_fg2.png' corner='4,0,4,0'", false);
      bar->SetValue(t.done);
      bar->SetTwoValue(t.next);
      middle->Add(bar);
      row->Add(middle);
      row->Add(Label(t.state, 70, 0xFF6B7380, DT_RIGHT));
      trans->Add(row);
    }
    auto* tiles = static_cast<CContainerUI*>(m_pm.FindControl(L"tiles"));
    for (const Row& r : kRows) {
      auto* tile = new CContainerUI;
      // Of the 86 pixels, 14 go to the inset, 32 to the icon row and 8 to the gap, which leaves 32
      // for the name.
      tile->SetFixedHeight(86);
      auto* body = new CVerticalLayoutUI;
      body->SetInset(RECT{4, 10, 4, 4});
      body->SetChildPadding(8);
      body->SetBkColor(0xFFF7F9FC);
      body->SetBorderRound(SIZE{8, 8});
      auto* icon = new CHorizontalLayoutUI;
      icon->SetFixedHeight(32);
      // Two empty controls without a fixed width share the spare room on both sides and so centre
      // the icon.
      icon->Add(new CControlUI);
      icon->Add(Icon(r.icon, 32, RECT{}));
      icon->Add(new CControlUI);
      body->Add(icon);
      body->Add(Label(r.name, 0, 0, DT_CENTER));
      tile->Add(body);
      tiles->Add(tile);
    }
    // These look their controls up in the same paint manager, so they too need the attached root.
    gallery::FillListsPage(m_pm);
    gallery::FillControlsPage(m_pm);
  }

  std::wstring m_layout;
  CWndShadow m_shadow;
};

// Reads the window's pixels back from the X server.
bool GrabX11Window(HWND hwnd, const std::string& path) {
  auto* display = static_cast<Display*>(plat::GetX11Display());
  Window xw = static_cast<Window>(plat::GetX11Window(hwnd));
  // No display or no X window means there is nothing to read, and the caller reports the picture
  // as failed.
  if (!display || !xw) return false;
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(display, xw, &attrs)) return false;
  // This reads the window's own drawable, so a pop-up, being a window of its own, is not part of
  // the picture; GrabX11Screen is for that.
  XImage* image = XGetImage(display, xw, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, attrs.width, attrs.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < attrs.height; ++y) {
    // The stride is in bytes and may exceed width * 4, so it is added before the cast to 32-bit
    // pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    // XGetPixel takes care of the image's byte order. The mask clears the top byte, which
    // CAIRO_FORMAT_RGB24 does not use. Copying the value straight over requires a visual with red
    // in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
    for (int x = 0; x < attrs.width; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
  }
  // Cairo has to be told that the pixels were changed behind its back, as it was told to flush
  // before they were touched.
  cairo_surface_mark_dirty(s);
  // Frees the pixel data along with the image, so nothing may read from it afterwards.
  XDestroyImage(image);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// Reads what the screen shows over the window (pop-ups above it included).
bool GrabX11Screen(HWND hwnd, const std::string& path) {
  auto* display = static_cast<Display*>(plat::GetX11Display());
  RECT rc{};
  if (!display || !GetWindowRect(hwnd, &rc)) return false;
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // The root window's image includes the windows shown on it. The rectangle must lie wholly on the
  // screen or the X server rejects the request; a centred 820x580 window on the 1280x800 Xvfb
  // screen spans (230, 110) to (1050, 690) and fits.
  XImage* image = XGetImage(display, DefaultRootWindow(display), rc.left, rc.top, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
  }
  cairo_surface_mark_dirty(s);
  XDestroyImage(image);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// Builds the gallery window and gives it time to lay out and paint.
HWND OpenGallery(GalleryWindow& w, const std::wstring& layout) {
  (void)layout;
  CPoint pt = w.CenterWindowPoint(820, 580);
  // WM_CREATE is handled within this call, so the pages are already filled when it returns. The
  // handle is null when the window could not be made.
  w.Create(nullptr, L"Kit gallery", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, pt.x, pt.y, 820, 580);
  return w.GetHWND();
}

void Pump();

// Puts a page in a state worth a picture and lets its animations run a while.
void PosePage(CPaintManagerUI& pm, const std::wstring& tab) {
  // A tab without a pose returns at once, without the wait below. The page must already be the
  // selected one, since the poses use laid-out positions.
  if (tab == L"tab_icons") gallery::PoseIconsPage(pm);
  else if (tab == L"tab_trees") gallery::PoseTreesPage(pm);
  else return;
  // The condition is never true, so this handles messages for the full 400 ms and the animation
  // timers get to run.
  plat::PumpUntil([] { return false; }, 400);
}

// Handles what is queued now and returns without waiting; use PumpUntil where time has to pass.
void Pump() {
  MSG msg;
  while (plat::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // The kit sees a message first, and one it has consumed is not dispatched again.
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      plat::TranslateMessage(&msg);
      plat::DispatchMessageW(&msg);
    }
  }
}

// Saves the start page, the other tabs, the path bar's pop-up and a menu. A failed picture makes
// the result false but does not stop the rest.
bool Headless(const std::wstring& layout, const std::filesystem::path& out) {
  // The back end has to be chosen before the window is created.
  plat::UseHeadlessBackend();
  GalleryWindow w(layout);
  HWND hwnd = OpenGallery(w, layout);
  if (!hwnd) return false;
  Pump();
  std::string main = (out / "gallery-headless.png").string();
  bool ok = plat::SaveWindowPng(hwnd, main);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", main.c_str());
  // The other pages of the tab layout.
  for (const wchar_t* tab : {L"tab_trans", L"tab_tiles", L"tab_lists", L"tab_icons", L"tab_trees"}) {
    auto* option = static_cast<COptionUI*>(w.GetPaintManager().FindControl(tab));
    // A tab missing from the layout is passed over and does not count as a failure.
    if (!option) continue;
    // Selecting the option raises "selectchanged", and GalleryWindow::Notify then shows the
    // matching page.
    option->Selected(true);
    Pump();
    PosePage(w.GetPaintManager(), tab);
    // Skipping four characters drops "tab_", so "tab_trans" is saved as
    // "gallery-headless-trans.png".
    std::string page = (out / ("gallery-headless-" + WideToUtf8(tab + 4) + ".png")).string();
    bool pageOk = plat::SaveWindowPng(hwnd, page);
    std::printf("%s %s\n", pageOk ? "wrote" : "FAILED", page.c_str());
    ok = ok && pageOk;
    // The pose is ended after its picture is saved and before the next tab is selected, so the
    // open drag does not carry over to another page.
    if (std::wstring(tab) == L"tab_icons") gallery::EndIconsPose(w.GetPaintManager());
  }
  // The path bar's pop-up of hidden levels, over the lists page.
  if (HWND popup = gallery::OpenPathPopup(w.GetPaintManager())) {
    Pump();
    std::string path = (out / "gallery-headless-pathbar-popup.png").string();
    bool popupOk = plat::SaveWindowPng(popup, path);
    std::printf("%s %s\n", popupOk ? "wrote" : "FAILED", path.c_str());
    ok = ok && popupOk;
    // The close is only posted; the Pump after it delivers it before the menu is opened.
    PostMessageW(popup, WM_CLOSE, 0, 0);
    Pump();
  }
  // The menu window beside it.
  std::filesystem::path menuXml = out / "gallery-menu.xml";
  {
    // The menu is loaded from a file, so its description is written to the output folder first. It
    // stays there after the run.
    FILE* f = std::fopen(menuXml.string().c_str(), "wb");
    if (f) {
      std::fputs(R"(<Window><Menu inset="1,5,1,5" itemtextpadding="36,0,24,0" bkcolor="#FFFFFFFF" bordercolor="#FFD5DAE1" bordersize="1">
  <MenuElement name="menu_open" text="打开主界面" icon="common/menu_open.png" height="30" width="172"/>
  <MenuElement name="menu_setting" text="设置" icon="common/menu_setting.png" height="30"/>
  <MenuElement name="menu_sort" text="按名称排序" checked="true" height="30"/>
  <MenuElement name="line3" line="true"/>
  <MenuElement name="menu_exit" text="退出" icon="common/menu_exit.png" height="30"/>
</Menu></Window>)",
                 f);
      std::fclose(f);
    }
  }
  CMenuWnd menu(hwnd);
  POINT at{120, 120};
  menu.Init(nullptr, FromFsPath(menuXml).c_str(), L"xml", at);
  menu.ResizeMenu();
  Pump();
  // If no menu window came up, its picture is skipped and `ok` stays as it was.
  if (menu.GetHWND()) {
    std::string path = (out / "gallery-menu.png").string();
    bool menuOk = plat::SaveWindowPng(menu.GetHWND(), path);
    std::printf("%s %s\n", menuOk ? "wrote" : "FAILED", path.c_str());
    ok = ok && menuOk;
    menu.Close();
    menu.DoModal();
  }
  // The window is destroyed and its last messages are handled while `w` still exists, since `w`
  // goes out of scope on return.
  DestroyWindow(hwnd);
  Pump();
  return ok;
}

bool X11(const std::wstring& layout, const std::filesystem::path& out) {
  // Declared first so that the server outlives everything below that uses it; it is started only
  // when $DISPLAY gives no name.
  plat::testing::XvfbServer xvfb;
  const char* display = std::getenv("DISPLAY");
  // An empty $DISPLAY counts as unset.
  std::string name = display && *display ? display : "";
  if (name.empty()) {
    if (!xvfb.Start(1280, 800, 24)) {
      std::fprintf(stderr, "kit-gallery: no DISPLAY and Xvfb does not start\n");
      return false;
    }
    name = xvfb.DisplayName();
  }
  if (!plat::UseX11Backend(name.c_str())) {
    std::fprintf(stderr, "kit-gallery: cannot open display %s\n", name.c_str());
    return false;
  }
  bool ok = false;
  {
    // The inner block ends the window's life before the back end is switched below.
    GalleryWindow w(layout);
    HWND hwnd = OpenGallery(w, layout);
    if (hwnd) {
      // A fixed wait of 1.5 seconds, because the condition stays false throughout.
      plat::PumpUntil([] { return false; }, 1500);  // mapped, laid out, painted, shown
      plat::SyncBackend();
      std::string grab = (out / "gallery-x11.png").string();
      ok = GrabX11Window(hwnd, grab);
      std::printf("%s %s (pixels read from %s)\n", ok ? "wrote" : "FAILED", grab.c_str(), name.c_str());
      if (auto* option = static_cast<COptionUI*>(w.GetPaintManager().FindControl(L"tab_lists"))) {
        option->Selected(true);
        plat::PumpUntil([] { return false; }, 500);
        // The result is not needed: the screen is read at the gallery window's place, with or
        // without a pop-up over it.
        gallery::OpenPathPopup(w.GetPaintManager());
        plat::PumpUntil([] { return false; }, 800);
        plat::SyncBackend();
        std::string lists = (out / "gallery-x11-lists.png").string();
        // The pop-up is a window of its own, so the screen is read here instead of the gallery
        // window.
        bool listsOk = GrabX11Screen(hwnd, lists);
        std::printf("%s %s (pixels read from %s)\n", listsOk ? "wrote" : "FAILED", lists.c_str(), name.c_str());
        ok = ok && listsOk;
      }
      // The remaining two pages with poses; "tab_trans" and "tab_tiles" are saved by the headless
      // run only.
      for (const wchar_t* tab : {L"tab_icons", L"tab_trees"}) {
        auto* option = static_cast<COptionUI*>(w.GetPaintManager().FindControl(tab));
        if (!option) continue;
        option->Selected(true);
        plat::PumpUntil([] { return false; }, 500);
        PosePage(w.GetPaintManager(), tab);
        plat::SyncBackend();
        std::string page = (out / ("gallery-x11-" + WideToUtf8(tab + 4) + ".png")).string();
        bool pageOk = GrabX11Window(hwnd, page);
        std::printf("%s %s (pixels read from %s)\n", pageOk ? "wrote" : "FAILED", page.c_str(), name.c_str());
        ok = ok && pageOk;
        if (std::wstring(tab) == L"tab_icons") gallery::EndIconsPose(w.GetPaintManager());
      }
      DestroyWindow(hwnd);
      Pump();
    }
  }
  // Done while `xvfb` is still in scope, so the X back end is left before the server object is
  // destroyed on return.
  plat::UseHeadlessBackend();
  return ok;
}

}  // namespace

// Exits with 0 when every picture attempted was written, 1 when a run reported failure and 2 on a
// bad argument.
int main(int argc, char** argv) {
  std::filesystem::path out = "out/gallery";
  bool headless = true, x11 = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // "--out" as the last argument has no folder to take, so it falls through to the usage
    // message.
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--headless-only") x11 = false;
    else if (a == "--x11-only") headless = false;
    else {
      std::fprintf(stderr, "usage: kit-gallery [--out DIR] [--headless-only] [--x11-only]\n");
      return 2;
    }
  }
  std::filesystem::create_directories(out);
  // The layout builder makes controls from their tags, so the extensions' tags are registered
  // before a window loads the layout.
  RegisterKitextControls();
  RegisterListControls();
  std::wstring layout = GetModuleDirectory(true) + L"gallery/gallery.xml";
  bool ok = true;
  // The call stands to the left of `&&`, so the X11 run below still takes place after a failed
  // headless run, and either failure is kept in `ok`.
  if (headless) ok = Headless(layout, out) && ok;
  if (x11) ok = X11(layout, out) && ok;
  return ok ? 0 : 1;
}
