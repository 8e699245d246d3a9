#pragma once
// What the kit benchmarks share: a window holding one control built from a
// layout, and the cairo and pango drawing they compare the kit against.

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/kit/UIlib.h"
#include "platform/win/win.h"

namespace bench {

// A window built from `layout` that keeps its control `name` as `list`.
template <class T>
class KitWindow : public DuiLib::CWindowWnd {
 public:
  KitWindow(DuiLib::LPCTSTR className, const wchar_t* layout, DuiLib::LPCTSTR name)
      : m_className(className), m_layout(layout), m_name(name) {}
  DuiLib::LPCTSTR GetWindowClassName() const override { return m_className; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    if (uMsg == plat::WM_CREATE) {
      m_pm.Init(m_hWnd);
      DuiLib::CDialogBuilder builder;
      DuiLib::CControlUI* root = builder.Create(m_layout, nullptr, nullptr, &m_pm);
      if (!root) return -1;
      m_pm.AttachDialog(root);
      list = static_cast<T*>(m_pm.FindControl(m_name));
      return 0;
    }
    plat::LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return DuiLib::CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  void Paint() {
    plat::InvalidateRect(m_hWnd, nullptr, FALSE);
    plat::UpdateWindow(m_hWnd);
    plat::MSG msg;
    while (plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessageW(&msg);  // what was left behind goes
  }
  DuiLib::CPaintManagerUI m_pm;
  T* list = nullptr;

 private:
  DuiLib::LPCTSTR m_className;
  const wchar_t* m_layout;
  DuiLib::LPCTSTR m_name;
};

// Direct drawing with one ellipsizing single-line pango layout, made on the
// first frame's cairo context.
class PangoPainter {
 public:
  PangoPainter(const char* face, int px) {
    m_desc = pango_font_description_new();
    pango_font_description_set_family(m_desc, face);
    pango_font_description_set_absolute_size(m_desc, px * PANGO_SCALE);
  }
  ~PangoPainter() {
    if (m_layout) g_object_unref(m_layout);
    pango_font_description_free(m_desc);
  }
  PangoPainter(const PangoPainter&) = delete;
  PangoPainter& operator=(const PangoPainter&) = delete;

 protected:
  void EnsureLayout(cairo_t* cr) {
    if (m_layout) return;
    m_layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(m_layout, m_desc);
    pango_layout_set_ellipsize(m_layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_single_paragraph_mode(m_layout, TRUE);
  }
  static void Fill(cairo_t* cr, int x, int y, int w, int h, unsigned rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  }
  // `utf8` in the box, vertically centred, cut with an ellipsis at width w.
  void Text(cairo_t* cr, const char* utf8, int x, int y, int w, int h, unsigned rgb) {
    pango_layout_set_text(m_layout, utf8, -1);
    pango_layout_set_width(m_layout, w * PANGO_SCALE);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(m_layout, &tw, &th);
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    cairo_move_to(cr, x, y + (h - th) / 2);
    pango_cairo_show_layout(cr, m_layout);
  }

  PangoFontDescription* m_desc = nullptr;
  PangoLayout* m_layout = nullptr;
};

}  // namespace bench
