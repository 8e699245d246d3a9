/*
 * Masks by plain text search on a copy of the input, with no URL, XML or JSON parser, so text that
 * is malformed or cut off can still be masked. Each function returns the copy and leaves its
 * argument alone. Names are compared byte by byte, so case matters.
 */
#include "api/log_mask.h"

#include <cstring>

const char* const kMaskedValue = "***";

// With the name "SessionKey", "h?a=1&SessionKey=x&b" becomes "h?a=1&SessionKey=***&b". An item
// without "=" has no value to hide and stays as it is.
std::string MaskQueryItems(const std::string& url, std::initializer_list<const char*> names) {
  size_t query = url.find('?');
  if (query == std::string::npos) {
    return url;
  }
  std::string out = url.substr(0, query + 1);
  size_t pos = query + 1;
  // The bound includes url.size(): a URL ending in "?" or "&" yields one last empty item, and pos
  // then moves past the end and stops the loop before substr could throw.
  while (pos <= url.size()) {
    size_t amp = url.find('&', pos);
    if (amp == std::string::npos) {
      amp = url.size();
    }
    std::string item = url.substr(pos, amp - pos);
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq);
    bool hide = false;
    for (const char* n : names) {
      hide = hide || name == n;
    }
    if (hide && eq != std::string::npos) {
      item = name + "=" + kMaskedValue;
    }
    out += item;
    if (amp < url.size()) {
      out += '&';
    }
    pos = amp + 1;
  }
  return out;
}

std::string MaskXmlElements(const std::string& xml, std::initializer_list<const char*> names) {
  std::string out = xml;
  for (const char* n : names) {
    const std::string open = std::string("<") + n;
    const std::string close = std::string("</") + n;
    size_t pos = 0;
    while ((pos = out.find(open, pos)) != std::string::npos) {
      size_t after = pos + open.size();
      if (after >= out.size() || std::strchr("> \t\r\n/", out[after]) == nullptr) {
        pos = after;  // a longer name that starts the same way
        continue;
      }
      size_t tagEnd = out.find('>', after);
      if (tagEnd == std::string::npos) {
        // The text ends inside the opening tag, so its attributes and everything after them are
        // hidden.
        out.replace(after, std::string::npos, kMaskedValue);
        break;
      }
      if (out[tagEnd - 1] == '/') {
        pos = tagEnd;  // empty element
        continue;
      }
      size_t start = tagEnd + 1;
      size_t end = out.find(close, start);
      if (end == std::string::npos) {
        // Never closed: hide everything after it.
        out.replace(start, std::string::npos, kMaskedValue);
        break;
      }
      out.replace(start, end - start, kMaskedValue);
      // Resumes behind the closing name, so the replacement is not searched again. For
      // "<k>abc</k>" start is 3, the text becomes "<k>***</k>" and pos is 9, its last ">".
      pos = start + std::strlen(kMaskedValue) + close.size();
    }
  }
  return out;
}

namespace {

// End of the JSON value that starts at pos (a string, or a bare token).
size_t JsonValueEnd(const std::string& text, size_t pos) {
  if (pos < text.size() && text[pos] == '"') {
    size_t i = pos + 1;
    while (i < text.size() && text[i] != '"') {
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      // This can step past the end, which the return below caps at text.size().
      i += text[i] == '\\' ? 2 : 1;
    }
    return i < text.size() ? i + 1 : text.size();
  }
  size_t i = pos;
  while (i < text.size() && std::strchr(",}] \t\r\n", text[i]) == nullptr) {
    ++i;
  }
  return i;
}

}  // namespace

std::string MaskJsonMembers(const std::string& json, std::initializer_list<const char*> names) {
  std::string out = json;
  // The quotes belong to the replacement: a number or literal turns into a string.
  const std::string masked = std::string("\"") + kMaskedValue + "\"";
  for (const char* n : names) {
    const std::string key = std::string("\"") + n + "\"";
    size_t pos = 0;
    while ((pos = out.find(key, pos)) != std::string::npos) {
      size_t i = pos + key.size();
      while (i < out.size() && std::strchr(" \t\r\n", out[i]) != nullptr) {
        ++i;
      }
      if (i >= out.size() || out[i] != ':') {
        pos += key.size();  // a value that merely reads like the name
        continue;
      }
      ++i;
      while (i < out.size() && std::strchr(" \t\r\n", out[i]) != nullptr) {
        ++i;
      }
      size_t end = JsonValueEnd(out, i);
      out.replace(i, end - i, masked);
      pos = i + masked.size();
    }
  }
  return out;
}
