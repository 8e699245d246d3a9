#include "core/log_mask.h"

#include <algorithm>
#include <cstring>

const char* const kMaskedValue = "***";

std::string MaskValue(const std::string& value, size_t keep) {
  if (keep > 0 && value.size() <= keep) {
    // Too short to keep a part of: all of it goes.
    return kMaskedValue;
  }
  return value.substr(0, keep) + kMaskedValue;
}

bool IsSessionSecretName(const std::string& name) {
  static const char* const kNames[] = {"sessionkey",       "signature", "appsignature", "accesstoken",
                                       "eaccesstoken", "ekorvaccesstoken", "paras",     "sign"};
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* n : kNames) {
    if (lower == n) {
      return true;
    }
  }
  return false;
}

std::string MaskSessionSecrets(const std::string& url) {
  return MaskQueryItems(url,
                        {"SessionKey", "Signature", "AppSignature", "accessToken", "eAccessToken",
                         "eKorvAccessToken", "paras", "sign"},
                        kKeptSecretChars);
}

std::string MaskQueryItems(const std::string& url, std::initializer_list<const char*> names,
                           size_t keep) {
  size_t query = url.find('?');
  if (query == std::string::npos) {
    return url;
  }
  std::string out = url.substr(0, query + 1);
  size_t pos = query + 1;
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
      item = name + "=" + MaskValue(item.substr(eq + 1), keep);
    }
    out += item;
    if (amp < url.size()) {
      out += '&';
    }
    pos = amp + 1;
  }
  return out;
}

std::string MaskXmlElements(const std::string& xml, std::initializer_list<const char*> names,
                            size_t keep) {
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
      const std::string masked = MaskValue(out.substr(start, end - start), keep);
      out.replace(start, end - start, masked);
      pos = start + masked.size() + close.size();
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

std::string MaskJsonMembers(const std::string& json, std::initializer_list<const char*> names,
                            size_t keep) {
  std::string out = json;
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
      std::string value = out.substr(i, end - i);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      // Kept characters never split an escape.
      size_t kept = std::min(keep, value.find('\\'));
      const std::string masked = "\"" + MaskValue(value, kept) + "\"";
      out.replace(i, end - i, masked);
      pos = i + masked.size();
    }
  }
  return out;
}
