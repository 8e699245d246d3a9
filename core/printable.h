#pragma once
// Texts from outside (file names, lines of a list) put into one-line
// messages.

#include <string>

#include "core/export.h"

// The text with its control characters written as "\n", "\t" or "\xNN", so
// a newline in a name cannot break the line, and each byte that is not part
// of UTF-8 text as "\xNN", so the line stays text; everything else stays.
LUMORA_API std::string PrintableLine(const std::string& text);
