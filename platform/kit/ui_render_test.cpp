// Text layout, image strings, HTML text, resources and the GDI subset,
// with fixed text metrics (12px font: 6px narrow, 12px wide characters).
#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;

// fontconfig keeps the patterns of the font sets that pango's font map loads
// until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

class RenderTest : public KitTest {};

// A deflated ZIP of the named entries.
void WriteZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zf = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const auto& [name, content] : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
}

LOGFONTW Font12() {
  LOGFONTW lf;
  lf.lfHeight = -12;
  return lf;
}

std::string Lines(const std::vector<TextLine>& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += " | ";
    out += WideToUtf8(l.text) + "@" + std::to_string(l.x) + "," + std::to_string(l.y);
  }
  return out;
}

}  // namespace

TEST_F(RenderTest, TextLaysOutByTheDrawTextRules) {
  struct Case {
    const wchar_t* text;
    RECT rc;
    UINT format;
    const char* expected;
  } cases[] = {
      {L"abc", {0, 0, 100, 20}, DT_SINGLELINE | DT_CENTER | DT_VCENTER, "abc@41,4"},
      {L"abc", {0, 0, 100, 20}, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, "abc@82,8"},
      {L"aa bb cc", {0, 0, 30, 100}, DT_WORDBREAK, "aa bb@0,0 | cc@0,12"},
      {L"文件文件", {0, 0, 30, 100}, DT_WORDBREAK, "文件@0,0 | 文件@0,12"},
      {L"abcdefghij", {0, 0, 40, 20}, DT_SINGLELINE | DT_END_ELLIPSIS, "abc...@0,0"},
      {L"/home/user/file.txt", {0, 0, 80, 20}, DT_SINGLELINE | DT_PATH_ELLIPSIS, "/.../file.txt@0,0"},
      {L"aa bb cc dd", {0, 0, 30, 12}, DT_WORDBREAK | DT_END_ELLIPSIS, "aa...@0,0"},
      {L"&Save a&&b", {0, 0, 200, 20}, DT_SINGLELINE, "Save a&b@0,0"},
      {L"&Save", {0, 0, 200, 20}, DT_SINGLELINE | DT_NOPREFIX, "&Save@0,0"},
      {L"one\r\ntwo", {0, 0, 200, 40}, 0, "one@0,0 | two@0,12"},
      {L"one\r\ntwo", {0, 0, 200, 40}, DT_SINGLELINE, "onetwo@0,0"},
  };
  for (const auto& c : cases) {
    RECT rc = c.rc;
    EXPECT_EQ(Lines(LayoutText(Font12(), c.text, rc, c.format)), c.expected) << WideToUtf8(c.text);
  }
  RECT calc{10, 10, 10, 10};
  LayoutText(Font12(), L"abc\ndefg", calc, DT_CALCRECT);
  EXPECT_EQ(calc.right - calc.left, 24);
  EXPECT_EQ(calc.bottom - calc.top, 24);
  RECT empty{0, 0, 50, 50};
  LayoutText(Font12(), L"", empty, DT_CALCRECT);
  EXPECT_EQ(empty.right, 0);
  EXPECT_EQ(empty.bottom, 0);
}

// Real fonts: each run is shaped once and kept; measuring and drawing read
// the same shaped run, also after it was pushed out of the cache and made
// again.
TEST_F(RenderTest, PangoRunsMeasureAndDrawTheSameBeforeAndAfterTheirCacheMovesOn) {
  UsePangoText();
  LOGFONTW font;
  font.lfHeight = -13;
  const std::wstring texts[] = {L"Hello world", L"家庭相册 0001234.jpg", L"abc \u05e9\u05dc\u05d5\u05dd def",
                                L"cafe\u0301 au lait"};
  auto draw = [&](const std::wstring& text, int& inkRight) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 24);
    cairo_t* cr = cairo_create(surface);
    GetTextEngine().DrawRun(cr, font, text, 2, 2, 0xFF000000);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> pixels(data, data + stride * 24);
    inkRight = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 300; ++x)
        if (data[y * stride + x * 4 + 3] != 0) inkRight = std::max(inkRight, x + 1);
    cairo_surface_destroy(surface);
    return pixels;
  };
  std::vector<std::vector<int>> firstAdvances;
  std::vector<std::vector<unsigned char>> firstPixels;
  for (const std::wstring& text : texts) {
    SCOPED_TRACE(WideToUtf8(text));
    std::vector<int> advances;
    GetTextEngine().Advances(font, text, advances);
    ASSERT_EQ(advances.size(), text.size());
    EXPECT_TRUE(std::is_sorted(advances.begin(), advances.end()));
    EXPECT_GT(advances.back(), static_cast<int>(text.size()) * 3);
    int inkRight = 0;
    firstPixels.push_back(draw(text, inkRight));
    // The ink ends about where the measured width says (side bearings apart).
    EXPECT_NEAR(inkRight - 2, advances.back(), 3);
    firstAdvances.push_back(advances);
  }
  // The combining accent shares the cluster of its letter.
  EXPECT_EQ(firstAdvances[3][3], firstAdvances[3][4]);
  // Enough other runs to push every one of these out of the cache.
  for (int i = 0; i < 3000; ++i) MeasureTextWidth(font, L"row " + std::to_wstring(i));
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(WideToUtf8(texts[i]));
    std::vector<int> advances;
    GetTextEngine().Advances(font, texts[i], advances);
    EXPECT_EQ(advances, firstAdvances[i]);
    int inkRight = 0;
    EXPECT_TRUE(draw(texts[i], inkRight) == firstPixels[i]);
  }
  UseFixedTextMetrics();
}

TEST_F(RenderTest, ImageStringsDrawWhereAndWhatTheySay) {
  HDC dc = CreateImageDC(200, 100);
  DrawLog draw;
  RECT item{10, 10, 110, 40};
  RECT all{0, 0, 200, 100};
  EXPECT_TRUE(CRenderEngine::DrawImageString(dc, nullptr, item, all, L"btn.png"));
  EXPECT_TRUE(CRenderEngine::DrawImageString(dc, nullptr, item, all,
                                             L"file='btn.png' source='0,0,10,10' dest='5,5,500,15'"));
  EXPECT_TRUE(CRenderEngine::DrawImageString(dc, nullptr, item, all, L"file='btn.png'", L"dest='0,0,16,16'"));
  EXPECT_TRUE(CRenderEngine::DrawImageString(dc, nullptr, item, all, L"file='fg.png' file='sub\\icon.png'"));
  EXPECT_FALSE(CRenderEngine::DrawImageString(dc, nullptr, item, all, L"missing.png"));
  EXPECT_TRUE(CRenderEngine::DrawImageString(dc, nullptr, item, RECT{150, 50, 200, 100}, L"btn.png"));
  auto images = draw.Images();
  ASSERT_EQ(images.size(), 5u);  // the last one is outside the paint area
  EXPECT_EQ(images[0].rc.right, 110);
  EXPECT_EQ(images[0].source.right, 30);  // the whole picture
  EXPECT_EQ(images[1].rc.left, 15);
  EXPECT_EQ(images[1].rc.right, 110);  // cut to the item
  EXPECT_EQ(images[1].source.right, 10);
  EXPECT_EQ(images[2].rc.bottom, 26);
  EXPECT_EQ(images[3].name, L"fg.png");
  EXPECT_EQ(images[4].name, L"sub\\icon.png");
  // Pixels: the grey picture, drawn last, covers the item.
  EXPECT_EQ(GetPixel(dc, 60, 20), RGB(0x88, 0x88, 0x88));
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 0));
  {
    // Another resource folder: the same name is another picture.
    SkinDir other;
    WritePng(other.path() / "btn.png", 30, 10, 0xFFFF0000);
    EXPECT_TRUE(CRenderEngine::DrawImageString(dc, nullptr, item, all, L"btn.png"));
    EXPECT_EQ(GetPixel(dc, 60, 20), RGB(0xFF, 0, 0));
  }
  DeleteDC(dc);
}

TEST_F(RenderTest, HtmlTextPlacesPicturesSpacesLinksAndStyles) {
  CPaintManagerUI pm;
  pm.SetDefaultFont(nullptr, 12, false, false, false);
  HDC dc = CreateImageDC(300, 50);
  const wchar_t* html = L"<x 8>{i sub/icon.png}{x 2}<b>bold</b><a link1>go</a><c #FFFF0000>red</c>";
  RECT calc{0, 0, 300, 50};
  int n = 0;
  CRenderEngine::DrawHtmlText(dc, &pm, calc, html, 0xFF000000, nullptr, nullptr, n, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(calc.right, 8 + 16 + 2 + 24 + 12 + 18);
  EXPECT_EQ(calc.bottom, 16);  // as tall as the picture
  RECT rc{0, 0, 300, 50};
  RECT links[4];
  CStdString texts[4];
  n = 4;
  CRenderEngine::DrawHtmlText(dc, &pm, rc, html, 0xFF000000, links, texts, n, DT_SINGLELINE);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(links[0].left, 50);
  EXPECT_EQ(links[0].right, 62);
  EXPECT_EQ(texts[0], L"link1");
  // "<" that opens no known tag is text; a wrapped line starts a new row.
  RECT wrap{0, 0, 40, 100};
  n = 0;
  CRenderEngine::DrawHtmlText(dc, &pm, wrap, L"a<z c<n>dd", 0, nullptr, nullptr, n, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(wrap.bottom, 24);
  EXPECT_EQ(wrap.right, 30);
  DeleteDC(dc);
}

TEST_F(RenderTest, ResourcesComeFromAZipInPlaceOfTheFolder) {
  std::filesystem::path zipPath = skin.path() / "skin.zip";
  std::string layout = "<Label name=\"z\"/>";
  ASSERT_NO_FATAL_FAILURE(WriteZip(zipPath, {{"Dir/Layout.xml", layout}}));
  ASSERT_TRUE(CPaintManagerUI::SetResourceZip(L"skin.zip"));
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(CResourceStore::Get().Read(L"dir\\layout.XML", bytes));  // either separator, any case
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), layout);
  EXPECT_FALSE(CResourceStore::Get().Exists(L"btn.png"));  // the zip stands for the folder
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> c(builder.Create(L"Dir/Layout.xml"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetName(), L"z");
  // The same archive from memory.
  std::ifstream in(zipPath, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(CPaintManagerUI::SetResourceZip(raw.data(), raw.size()));
  EXPECT_TRUE(CResourceStore::Get().Exists(L"Dir/Layout.xml"));
  EXPECT_FALSE(CPaintManagerUI::SetResourceZip("not a zip", 9));
  EXPECT_TRUE(CResourceStore::Get().Exists(L"btn.png"));  // a failed zip leaves the folder
}

TEST_F(RenderTest, ZipEntriesWithLongNamesAreRead) {
  // Past minizip's own name look-up (256 bytes) and past a name buffer of 1 KiB.
  const std::string names[] = {std::string(300, 'a') + ".xml", "d/" + std::string(1100, 'b') + ".xml", "short.xml"};
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& name : names) entries.emplace_back(name, name);
  ASSERT_NO_FATAL_FAILURE(WriteZip(skin.path() / "long.zip", entries));
  ASSERT_TRUE(CPaintManagerUI::SetResourceZip(L"long.zip"));
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(CResourceStore::Get().Read(AnsiToWide(name), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), name);
  }
  // A name that is only the start of a long one is not it.
  EXPECT_FALSE(CResourceStore::Get().Exists(AnsiToWide(names[1].substr(0, 1023))));
}

TEST_F(RenderTest, GdiSubsetOverCairo) {
  BITMAPINFO bottomUp{};
  bottomUp.bmiHeader.biWidth = 4;
  bottomUp.bmiHeader.biHeight = 4;
  void* bits = nullptr;
  EXPECT_EQ(CreateDIBSection(nullptr, &bottomUp, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  BITMAPINFO topDown = bottomUp;
  topDown.bmiHeader.biHeight = -4;
  HBITMAP bmp = CreateDIBSection(nullptr, &topDown, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  static_cast<std::uint32_t*>(bits)[5] = 0xFF102030;  // row 1, column 1
  cairo_surface_mark_dirty(bmp->surface);
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, bmp);
  HDC dst = CreateImageDC(10, 10);
  EXPECT_TRUE(BitBlt(dst, 5, 5, 4, 4, src, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(dst, 6, 6), RGB(0x10, 0x20, 0x30));
  // Rounded corners on a rectangle too thin for them leave the DC usable.
  EXPECT_TRUE(RoundRect(dst, 0, 0, 1, 10, 8, 8));
  EXPECT_EQ(cairo_status(dst->cr), CAIRO_STATUS_SUCCESS);
  SelectObject(src, old);
  DeleteDC(src);
  EXPECT_TRUE(DeleteObject(bmp));
  HFONT f = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"Any");
  SelectObject(dst, f);
  SIZE ext{};
  GetTextExtentPoint32W(dst, L"ab文", -1, &ext);
  EXPECT_EQ(ext.cx, 10 + 10 + 20);
  EXPECT_EQ(ext.cy, 20);
  SetTextColor(dst, RGB(1, 2, 3));
  int saved = SaveDC(dst);
  SetTextColor(dst, RGB(9, 9, 9));
  IntersectClipRect(dst, 0, 0, 2, 2);
  RestoreDC(dst, saved);
  EXPECT_EQ(GetTextColor(dst), RGB(1, 2, 3));
  EXPECT_EQ(dst->clip, nullptr);
  RECT rc{0, 0, 100, 100};
  EXPECT_EQ(DrawTextW(dst, L"x\ny", -1, &rc, DT_CALCRECT), 40);
  DeleteDC(dst);
  DeleteObject(f);
  HICON icon = LoadIconById(101);
  ASSERT_NE(icon, nullptr);
  int w = 0, h = 0;
  std::vector<std::uint32_t> argb;
  ASSERT_TRUE(GetIconArgb(icon, &w, &h, &argb));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(argb[0], 0xFF2F80EDu);
  DestroyIcon(icon);
  EXPECT_EQ(LoadIconById(102), nullptr);
}
