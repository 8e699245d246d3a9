// Display helpers (see display_funcs.h).
#include "app/display_funcs.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/strutil.h"
#include "core/xmlconfig.h"
#include "platform/kit/ui_manager.h"

using plat::RECT;

RECT FitRectToAspect(const RECT& rc, int width, int height) {
  RECT out = rc;
  const double W = static_cast<double>(rc.right) - rc.left;
  const double H = static_cast<double>(rc.bottom) - rc.top;
  const double w = width;
  const double h = height;
  // Moves opposite sides inward by the same whole number of pixels. A 100 x 50 picture in a 300 x
  // 300 box gives dx 100 and dy 125, hence 100,125,200,175. Halves are cut to integers, so an odd
  // spare pixel stays inside the rectangle.
  auto centreAtOwnSize = [&] {
    const int dx = static_cast<int>(W - w) / 2;
    const int dy = static_cast<int>(H - h) / 2;
    out.left += dx;
    out.right -= dx;
    out.top += dy;
    out.bottom -= dy;
  };
  // Both sides must be strictly larger than the picture. If one side is equal, the ratio branches
  // below do the work: 100 x 50 in a 100 x 100 box gets height 50 and top 25, which is again its
  // own size, centred.
  if (H > h && W > w) {
    centreAtOwnSize();
    return out;
  }
  if (h == 0 || H == 0) return out;  // no ratio to keep
  const double r = w / h;
  const double ratio = W / H;
  if (ratio < r) {
    // The box is too narrow for the ratio, so the width stays and the height shrinks: 400 x 200 in
    // 200 x 200 has r = 2, newHeight = 100 and top = 50. The bottom is counted from the new top,
    // so the height is exact even when the spare space is odd.
    const int newHeight = static_cast<int>(std::floor(W / r));
    out.top += static_cast<int>(std::floor(H - newHeight)) / 2;
    out.bottom = out.top + newHeight;
  } else if (ratio > r) {
    // The box is too wide, so the height stays: 64 x 64 in 100 x 50 has r = 1, newWidth = 50 and
    // left = 25.
    const int newWidth = static_cast<int>(std::floor(H * r));
    out.left += static_cast<int>(std::floor(W - newWidth)) / 2;
    out.right = out.left + newWidth;
  } else if (W > w) {
    centreAtOwnSize();
  }
  return out;
}

std::wstring FormatSizeText(std::int64_t bytes) {
  char buf[64];
  const double b = static_cast<double>(bytes);
  // The unit is chosen before rounding, so 1073741823 bytes read "1024.0MB". The megabyte limit is
  // exclusive, unlike the other two: exactly 1048576 bytes read "1024KB" and one byte more
  // "1.0MB". Negative counts fall through to plain bytes.
  if (bytes >= (std::int64_t{1} << 30)) std::snprintf(buf, sizeof buf, "%.2fGB", b / 1073741824.0);
  else if (bytes > (std::int64_t{1} << 20)) std::snprintf(buf, sizeof buf, "%.1fMB", b / 1048576.0);
  else if (bytes >= 1024) std::snprintf(buf, sizeof buf, "%.0fKB", b / 1024.0);
  else std::snprintf(buf, sizeof buf, "%.0fB", b);
  return Utf8ToWide(buf);
}

std::wstring BuildFittedImageAttr(DuiLib::CPaintManagerUI* pm, RECT& rc, const std::wstring& image, bool swapSides) {
  if (image.empty() || !pm) return std::wstring();
  const DuiLib::TImageInfo* info = pm->GetImageEx(image.c_str(), nullptr, 0);
  if (!info) return std::wstring();
  // swapSides exchanges only the picture's width and height before the fit; the resulting
  // rectangle is not turned back.
  const int w = swapSides ? info->nY : info->nX;
  const int h = swapSides ? info->nX : info->nY;
  rc = FitRectToAspect(rc, w, h);
  return L"' dest='" + std::to_wstring(rc.left) + L"," + std::to_wstring(rc.top) + L"," +
         std::to_wstring(rc.right) + L"," + std::to_wstring(rc.bottom) + L"'";
}

namespace {
// Appends text depth first in document order, so "one<b>two</b>" becomes "onetwo". Comments and
// other node kinds add nothing.
void CollectText(const pugi::xml_node& node, std::string* out) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) *out += child.value();
    else if (child.type() == pugi::node_element) CollectText(child, out);
  }
}
}  // namespace

std::wstring ReadXmlNodeText(const std::wstring& path, const std::wstring& xpath, const std::wstring& rootName) {
  if (path.empty()) return std::wstring();
  CMsXmlDoc doc;
  if (!doc.Open(path, true, rootName)) return std::wstring();
  const pugi::xml_node root = doc.GetRootNode();
  // An empty rootName lets this check accept any root element.
  if (!root || (!rootName.empty() && Utf8ToWide(root.name()) != rootName)) return std::wstring();
  try {
    // The path is evaluated from the root element, so "c" means a child of the root. An attribute
    // match answers its value; with no match both the attribute and the node are null, and the
    // walk over a null node leaves the text empty. A malformed path throws and ends in the catch
    // below.
    const pugi::xpath_node found = root.select_node(WideToUtf8(xpath).c_str());
    if (found.attribute()) return Utf8ToWide(found.attribute().value());
    std::string text;
    CollectText(found.node(), &text);
    return Utf8ToWide(text);
  } catch (const pugi::xpath_exception&) {
    return std::wstring();
  }
}

bool TimeToSystemTime(std::int64_t seconds, SYSTEMTIME* out) {
  if (!out) return false;
  const time_t t = static_cast<time_t>(seconds);
  struct tm local{};
  // Comparing the cast value with the original catches a time_t too narrow for the number, and
  // localtime_r fails when the year does not fit its int. These checks stand before the first
  // write, which is what keeps the record unchanged on failure.
  if (static_cast<std::int64_t>(t) != seconds || !localtime_r(&t, &local)) return false;
  // The record's year has 16 bits.
  if (local.tm_year + 1900 < 0 || local.tm_year + 1900 > 65535) return false;
  // tm_year counts from 1900 and tm_mon from 0, so 117 and 7 become 2017 and 8. The weekday needs
  // no shift, as both records count from Sunday = 0.
  out->wYear = static_cast<uint16_t>(local.tm_year + 1900);
  out->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  out->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  out->wDay = static_cast<uint16_t>(local.tm_mday);
  out->wHour = static_cast<uint16_t>(local.tm_hour);
  out->wMinute = static_cast<uint16_t>(local.tm_min);
  out->wSecond = static_cast<uint16_t>(local.tm_sec);
  out->wMilliseconds = 0;
  return true;
}
