// The registrar (see registrar.h).
#include "platform/registrar.h"

#include <cwctype>
#include <memory>

namespace plat {
namespace {

// Turns a registration script into a tree of roots, keys and values, then carries that tree out
// through the registry calls. ScriptParser looks one token ahead: Next fills tok_, and the Parse
// methods read from tok_ and leave it on the token after their own part. Runner walks the finished
// tree with one open handle per level, forward to register and backward to unregister.
// RunRegistrarScript starts Runner after the whole script has parsed, so a script error leaves the
// registry untouched. When a registry call fails midway, nothing is rolled back.
constexpr LSTATUS kRegistrarOk = 0;
constexpr LSTATUS kBadScript = 87;
// Bounds the recursion of ParseKey, and with it that of Runner, which descends the same tree. A
// key directly under a root has depth 1, so 64 levels parse and a 65th is refused.
constexpr size_t kMaxNesting = 64;

// kWord and kQuoted are kept apart because roots, flags, "val" and value types count only as bare
// words; in quotes the same text is a plain name.
enum class Tok { kWord, kQuoted, kOpen, kClose, kEquals, kEnd };

struct Token {
  // The line below is where the token starts, so an error in a quoted text that runs over several
  // lines names the first of them.
  Tok kind = Tok::kEnd;
  std::wstring text;
  int line = 0;
};

bool SameWord(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  // The loop stops at the shorter end, so this test is what tells "HKCR" from "HKCRX".
  return i == a.size() && !b[i];
}

// For messages: the text with every character outside printable ASCII as "?".
std::string Ascii(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

// Keeps references to the script and the replacements, so both must outlive the parser. An object
// serves one Run, since the position and the first error stay in it.
class ScriptParser {
 public:
  ScriptParser(const std::wstring& script, const std::map<std::wstring, std::wstring>& replacements)
      : script_(script), replacements_(replacements) {}

  // An empty script succeeds with no roots. On failure out still holds the roots finished before
  // the error; ParseRegistrarScript clears them.
  bool Run(std::vector<RegistrarRoot>& out) {
    out.clear();
    if (!Next()) return false;
    while (tok_.kind != Tok::kEnd) {
      RegistrarRoot root;
      if (tok_.kind != Tok::kWord || !(root.root = RootOf(tok_.text))) return Fail("a root key (HKCR, HKCU, HKLM) was expected");
      if (!Next() || !Expect(Tok::kOpen, "\"{\" after the root")) return false;
      while (tok_.kind != Tok::kClose) {
        if (tok_.kind == Tok::kEnd) return Fail("the root is not closed");
        RegistrarKey key;
        if (!ParseKey(key, 1)) return false;
        root.keys.push_back(std::move(key));
      }
      if (!Next()) return false;
      out.push_back(std::move(root));
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  static HKEY RootOf(const std::wstring& name) {
    if (SameWord(name, L"HKCR") || SameWord(name, L"HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
    if (SameWord(name, L"HKCU") || SameWord(name, L"HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
    if (SameWord(name, L"HKLM") || SameWord(name, L"HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
    return nullptr;
  }

  // Keeps the first message, so the innermost failure is the one reported when callers further up
  // fail in turn.
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = "line " + std::to_string(tok_.line) + ": " + why;
    return false;
  }

  bool Expect(Tok kind, const char* what) {
    if (tok_.kind != kind) return Fail(std::string(what) + " was expected");
    return Next();
  }

  // Replaces %NAME% inside a token's text.
  bool Replace(std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != L'%') {
        out += text[i];
        continue;
      }
      // With X replaced by "ab", "%X%c" has its closing sign at index 2; i = end then lets the
      // loop go on at "c", so inserted text is not searched for further signs. "%%" has an empty
      // name and gives one "%". Names are looked up exactly, case included.
      const size_t end = text.find(L'%', i + 1);
      if (end == std::wstring::npos) return Fail("a \"%\" without its closing \"%\"");
      const std::wstring name = text.substr(i + 1, end - i - 1);
      if (name.empty()) {
        out += L'%';
      } else {
        auto it = replacements_.find(name);
        if (it == replacements_.end()) return Fail("no replacement for %" + Ascii(name) + "%");
        out += it->second;
      }
      i = end;
    }
    text = std::move(out);
    return true;
  }

  // Reaching the end of the script is a success with kind kEnd, and the callers decide whether it
  // may come there. False means a malformed token, with the error already set.
  bool Next() {
    while (pos_ < script_.size() && std::iswspace(static_cast<wint_t>(script_[pos_]))) {
      if (script_[pos_] == L'\n') ++line_;
      ++pos_;
    }
    tok_ = Token();
    tok_.line = line_;
    if (pos_ >= script_.size()) return true;
    if (script_[pos_] == L'\'') {
      ++pos_;
      while (true) {
        if (pos_ >= script_.size()) return Fail("a quoted text is not closed");
        const wchar_t c = script_[pos_++];
        if (c == L'\'') {
          // A doubled quote stands for one: 'it''s' gives it's. A single one ends the text, even
          // when no space follows.
          if (pos_ < script_.size() && script_[pos_] == L'\'') {
            tok_.text += L'\'';
            ++pos_;
            continue;
          }
          break;
        }
        if (c == L'\n') ++line_;
        tok_.text += c;
      }
      tok_.kind = Tok::kQuoted;
      return Replace(tok_.text);
    }
    while (pos_ < script_.size() && !std::iswspace(static_cast<wint_t>(script_[pos_]))) tok_.text += script_[pos_++];
    // Structure is decided on the text before replacement, so a word %X% that becomes "{" is still
    // a word. White space alone ends a bare word, which makes "key{" one word too.
    if (tok_.text == L"{") tok_.kind = Tok::kOpen;
    else if (tok_.text == L"}") tok_.kind = Tok::kClose;
    else if (tok_.text == L"=") tok_.kind = Tok::kEquals;
    else {
      tok_.kind = Tok::kWord;
      return Replace(tok_.text);
    }
    return true;
  }

  bool ParseName(std::wstring& name) {
    if (tok_.kind != Tok::kWord && tok_.kind != Tok::kQuoted) return Fail("a name was expected");
    name = tok_.text;
    return Next();
  }

  // Expects tok_ on the type and leaves it after the quoted text. v must be fresh because d and b
  // append to v.bytes. v.name is not touched, so a default value keeps its empty name.
  bool ParseValue(RegistrarValue& v) {
    if (tok_.kind != Tok::kWord) return Fail("a value type (s, e, d, b) was expected");
    const std::wstring type = tok_.text;
    if (!Next()) return false;
    if (tok_.kind != Tok::kQuoted) return Fail("a value in quotes was expected");
    const std::wstring text = tok_.text;
    if (SameWord(type, L"s") || SameWord(type, L"e")) {
      v.type = SameWord(type, L"s") ? REG_SZ : REG_EXPAND_SZ;
      v.text = text;
    } else if (SameWord(type, L"d")) {
      std::uint64_t n = 0;
      const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
      const size_t start = hex ? 2 : 0;
      // The digit limit keeps n far from 64-bit overflow: ten decimal digits reach at most
      // 9999999999, which the 32-bit test after the loop refuses. Leading zeros count as digits.
      if (text.size() == start || text.size() - start > (hex ? 8u : 10u)) return Fail("d needs a number");
      for (size_t i = start; i < text.size(); ++i) {
        const wchar_t c = text[i];
        int d = -1;
        if (c >= L'0' && c <= L'9') d = c - L'0';
        else if (hex && c >= L'a' && c <= L'f') d = c - L'a' + 10;
        else if (hex && c >= L'A' && c <= L'F') d = c - L'A' + 10;
        if (d < 0) return Fail("d needs a number");
        n = n * (hex ? 16 : 10) + static_cast<unsigned>(d);
      }
      if (n > 0xFFFFFFFFull) return Fail("d needs a 32-bit number");
      v.type = REG_DWORD;
      // Lowest byte first: d '258' is 0x102 and gives the bytes 02 01 00 00.
      for (int i = 0; i < 4; ++i) v.bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
    } else if (SameWord(type, L"b")) {
      if (text.size() % 2) return Fail("b needs pairs of hexadecimal digits");
      v.type = REG_BINARY;
      for (size_t i = 0; i < text.size(); i += 2) {
        int pair = 0;
        for (size_t k = i; k < i + 2; ++k) {
          const wchar_t c = text[k];
          int d = -1;
          if (c >= L'0' && c <= L'9') d = c - L'0';
          else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
          else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
          if (d < 0) return Fail("b needs pairs of hexadecimal digits");
          pair = pair * 16 + d;
        }
        v.bytes += static_cast<char>(pair);
      }
    } else {
      return Fail("an unknown value type \"" + Ascii(type) + "\"");
    }
    return Next();
  }

  // Leaves tok_ on the token after the key, past the closing brace when there is a body. key must
  // be fresh, because a kind other than kNormal is taken below as a flag just read.
  bool ParseKey(RegistrarKey& key, size_t depth) {
    if (depth > kMaxNesting) return Fail("keys nest too deep");
    if (tok_.kind == Tok::kWord) {
      if (SameWord(tok_.text, L"NoRemove")) key.kind = RegistrarKey::kNoRemove;
      else if (SameWord(tok_.text, L"ForceRemove")) key.kind = RegistrarKey::kForceRemove;
      else if (SameWord(tok_.text, L"Delete")) key.kind = RegistrarKey::kDelete;
      if (key.kind != RegistrarKey::kNormal && !Next()) return false;
    }
    // Saved because ParseName moves tok_ on, perhaps to a later line, before the name is checked.
    const int line = tok_.line;
    if (!ParseName(key.name)) return false;
    // The registry calls take paths, so a backslash, even one from a replacement, would make
    // several levels from one node, and Unregister would delete just the last of them.
    if (key.name.empty() || key.name.find(L'\\') != std::wstring::npos) {
      error_ = "line " + std::to_string(line) + ": a key name must be one level, not empty";
      return false;
    }
    if (tok_.kind == Tok::kEquals) {
      if (!Next() || !ParseValue(key.defaultValue)) return false;
      key.hasDefault = true;
    }
    if (tok_.kind != Tok::kOpen) return true;
    if (!Next()) return false;
    while (tok_.kind != Tok::kClose) {
      if (tok_.kind == Tok::kEnd) return Fail("a key is not closed");
      if (tok_.kind == Tok::kWord && SameWord(tok_.text, L"val")) {
        RegistrarValue v;
        if (!Next() || !ParseName(v.name) || !Expect(Tok::kEquals, "\"=\" after a value name") || !ParseValue(v))
          return false;
        key.values.push_back(std::move(v));
        continue;
      }
      RegistrarKey child;
      if (!ParseKey(child, depth + 1)) return false;
      key.keys.push_back(std::move(child));
    }
    return Next();
  }

  const std::wstring& script_;
  const std::map<std::wstring, std::wstring>& replacements_;
  size_t pos_ = 0;
  int line_ = 1;
  Token tok_;
  std::string error_;
};

// ---- Running.

struct KeyCloser {
  // Stays null when opening fails, and then nothing is closed. Otherwise the handle is closed on
  // the early returns and continue statements of Runner too.
  HKEY key = nullptr;
  ~KeyCloser() {
    if (key) RegCloseKey(key);
  }
};

LSTATUS SetValue(HKEY key, const RegistrarValue& v) {
  if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
    // The terminating zero is counted in the size, which is in bytes: "ab" is 3 characters, so 12
    // bytes where wchar_t has 4.
    return RegSetValueExW(key, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.text.c_str()),
                          static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t)));
  }
  return RegSetValueExW(key, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.bytes.data()),
                        static_cast<DWORD>(v.bytes.size()));
}

// The error string may be null; otherwise it must start empty, since Failed takes an empty string
// as the sign that no message was written yet.
class Runner {
 public:
  explicit Runner(std::string* error) : error_(error) {}

  // Goes in script order, a parent before its children, and stops at the first failure. path
  // serves the messages; the calls themselves work relative to parent.
  LSTATUS Register(HKEY parent, const std::vector<RegistrarKey>& keys, const std::wstring& path) {
    for (const auto& key : keys) {
      const std::wstring keyPath = path + L"\\" + key.name;
      if (key.kind == RegistrarKey::kForceRemove || key.kind == RegistrarKey::kDelete) {
        // A ForceRemove key is created anew below, so old subkeys and values do not survive. Not
        // found is the usual answer on a first registration.
        const LSTATUS s = RegDeleteTreeW(parent, key.name.c_str());
        if (s != kRegistrarOk && s != ERROR_FILE_NOT_FOUND) return Failed(s, "deleting", keyPath);
        if (key.kind == RegistrarKey::kDelete) continue;
      }
      KeyCloser k;
      if (LSTATUS s = RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                      nullptr, &k.key, nullptr);
          s != kRegistrarOk)
        return Failed(s, "writing", keyPath);
      if (key.hasDefault)
        if (LSTATUS s = SetValue(k.key, key.defaultValue); s != kRegistrarOk) return Failed(s, "writing", keyPath);
      for (const auto& v : key.values)
        if (LSTATUS s = SetValue(k.key, v); s != kRegistrarOk) return Failed(s, "writing", keyPath);
      if (LSTATUS s = Register(k.key, key.keys, keyPath); s != kRegistrarOk) return s;
    }
    return kRegistrarOk;
  }

  // Goes on past what is gone; the first other failure is the result.
  LSTATUS Unregister(HKEY parent, const std::vector<RegistrarKey>& keys, const std::wstring& path) {
    LSTATUS first = kRegistrarOk;
    // Must directly follow the registry call it judges, because Failed reads the last error text.
    // The status of a nested Unregister passes through as well, but then the message is already
    // set and stays.
    auto note = [&](LSTATUS s, const char* what, const std::wstring& where) {
      if (s != kRegistrarOk && s != ERROR_FILE_NOT_FOUND && first == kRegistrarOk) first = Failed(s, what, where);
    };
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      const RegistrarKey& key = *it;
      const std::wstring keyPath = path + L"\\" + key.name;
      if (key.kind == RegistrarKey::kDelete) continue;
      if (key.kind == RegistrarKey::kForceRemove) {
        note(RegDeleteTreeW(parent, key.name.c_str()), "deleting", keyPath);
        continue;
      }
      KeyCloser k;
      const LSTATUS opened = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &k.key);
      if (opened != kRegistrarOk) {
        note(opened, "opening", keyPath);
        continue;
      }
      note(Unregister(k.key, key.keys, keyPath), "deleting", keyPath);
      // The subkeys have been handled above; the key's own values stay, including those the script
      // wrote.
      if (key.kind == RegistrarKey::kNoRemove) continue;
      if (key.hasDefault) note(RegDeleteValueW(k.key, L""), "deleting", keyPath);
      for (const auto& v : key.values) note(RegDeleteValueW(k.key, v.name.c_str()), "deleting", keyPath);
      wchar_t name[256];
      DWORD chars = 256;
      DWORD valueChars = 256;
      // An answer other than "no more items" counts as something left, so a failed enumeration or
      // a value name too long for the buffer keeps the key. 256 characters hold the longest key
      // name, 255, and its zero.
      const bool hasKeys = RegEnumKeyExW(k.key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_NO_MORE_ITEMS;
      const bool hasValues =
          RegEnumValueW(k.key, 0, name, &valueChars, nullptr, nullptr, nullptr, nullptr) != ERROR_NO_MORE_ITEMS;
      if (!hasKeys && !hasValues) note(RegDeleteKeyW(parent, key.name.c_str()), "deleting", keyPath);
    }
    return first;
  }

 private:
  LSTATUS Failed(LSTATUS status, const char* what, const std::wstring& where) {
    // Paths start with a backslash, which substr(1) drops: "\CLSID\X" gives "writing CLSID\X
    // failed (5)". The registry's own text is added when there is one.
    if (error_ && error_->empty()) {
      *error_ = std::string(what) + " " + Ascii(where.substr(1)) + " failed (" + std::to_string(status) + ")";
      const std::string file = RegLastErrorText();
      if (!file.empty()) *error_ += ": " + file;
    }
    return status;
  }

  std::string* error_;
};

}  // namespace

bool ParseRegistrarScript(const std::wstring& script, const std::map<std::wstring, std::wstring>& replacements,
                          std::vector<RegistrarRoot>& out, std::string* error) {
  ScriptParser parser(script, replacements);
  if (parser.Run(out)) return true;
  out.clear();
  if (error) *error = parser.error();
  return false;
}

LSTATUS RunRegistrarScript(const std::wstring& script, const std::map<std::wstring, std::wstring>& replacements,
                           bool doRegister, std::string* error) {
  std::string local;
  std::string* message = error ? error : &local;
  message->clear();
  std::vector<RegistrarRoot> roots;
  if (!ParseRegistrarScript(script, replacements, roots, message)) return kBadScript;
  Runner runner(message);
  LSTATUS first = kRegistrarOk;
  for (const auto& root : roots) {
    const LSTATUS s = doRegister ? runner.Register(root.root, root.keys, L"") : runner.Unregister(root.root, root.keys, L"");
    if (s != kRegistrarOk && first == kRegistrarOk) first = s;
    // Registering stops at the first root that fails. Unregistering tries the remaining roots and
    // still returns the first failure.
    if (s != kRegistrarOk && doRegister) break;
  }
  return first;
}

}  // namespace plat
