#pragma once
// Display helpers the program's lists, previews and controllers share:
// fitting a picture into a rectangle, short size texts, the destination part
// of a kit image attribute, one XML node's text, and calendar fields of a
// time stamp.

#include <cstdint>
#include <string>

#include "core/timeutil.h"
#include "platform/win/types.h"

namespace DuiLib {
class CPaintManagerUI;
}

// The rectangle a picture of width x height takes inside rc with its aspect
// ratio kept: centred at its own size when it fits, else scaled down.
plat::RECT FitRectToAspect(const plat::RECT& rc, int width, int height);
// "%.2fGB", "%.1fMB", "%.0fKB" or "%.0fB".
std::wstring FormatSizeText(std::int64_t bytes);
// "' dest='l,t,r,b'" (closing the file's quote) for the named picture fitted into rc (rc becomes the
// fitted rectangle); empty, rc untouched, without a manager or picture.
std::wstring BuildFittedImageAttr(DuiLib::CPaintManagerUI* pm, plat::RECT& rc, const std::wstring& image,
                                  bool swapSides);
// The text of the node the XPath selects from the root of an existing file
// whose root element is rootName; empty on any failure.
std::wstring ReadXmlNodeText(const std::wstring& path, const std::wstring& xpath, const std::wstring& rootName);
// Local calendar fields of seconds since 1970; false, record untouched, when
// the time cannot be converted.
bool TimeToSystemTime(std::int64_t seconds, SYSTEMTIME* out);
