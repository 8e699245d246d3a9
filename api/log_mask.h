#pragma once
// Hides credentials (passwords, session secrets, access tokens) in texts
// that go to the log: request URLs and answer bodies.

#include <initializer_list>
#include <string>

#include "core/export.h"

// What a hidden value is replaced with.
LUMORA_API extern const char* const kMaskedValue;  // "***"

// The URL with the values of the named query items replaced.
LUMORA_API std::string MaskQueryItems(const std::string& url,
                                      std::initializer_list<const char*> names);
// The XML text with the contents of every element of the given names
// replaced (elements written <name>...</name>).
LUMORA_API std::string MaskXmlElements(const std::string& xml,
                                       std::initializer_list<const char*> names);
// The JSON text with the values of every member of the given names replaced
// (string, number or literal values; the text stays JSON).
LUMORA_API std::string MaskJsonMembers(const std::string& json,
                                       std::initializer_list<const char*> names);
