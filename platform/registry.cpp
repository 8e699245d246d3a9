// The registry as files (see registry.h).
//
// A file:
//   lumora-registry 1
//   value "" sz "default value of the root"
//   key "CLSID\{...}"
//   value "" sz "text"
//   value "Count" dword 7
//   value "Blob" binary 00ff
//   key "CLSID\{...}\InprocServer32"
// Every key has a "key" line (empty keys too); the "value" lines after it
// are its values. Texts are quoted with the escapes \\ \" \n \r \t \0 and
// \u{hex} for other control characters and code points UTF-8 cannot carry.
#include "platform/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace plat {
namespace {

// Keeps a registry in one text file per root behind calls shaped like the Windows registry
// functions. A call checks its handle, builds a RootFile, which locks the root and parses its file
// into a tree of Key nodes, works on that tree, and after a change writes the whole file anew. The
// tree is not kept between calls: a handle stands for a root, a path and rights, and its key may
// have been deleted meanwhile. Threads share the handle table under g_handleMutex, while the last
// error text belongs to one thread.
constexpr LSTATUS kOk = 0;
constexpr LSTATUS kAccessDenied = 5;
constexpr LSTATUS kInvalidParameter = 87;

constexpr const char* kHeader = "lumora-registry 1";
constexpr size_t kMaxFileBytes = 64u << 20;
// Bounds the levels of a path, and so the recursion of WriteKey and of the Key destructor, which
// both go deeper with the tree.
constexpr size_t kMaxDepth = 512;
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

// Set by RootFile::Fail and cleared at the start of the registry calls other than RegCloseKey. A
// status that does not come from the files, such as access denied, leaves it empty, and closing a
// handle keeps the text readable.
thread_local std::string t_lastError;

// ---- Text.

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC, for example, gives E2 82 AC: the top 4 bits, the middle 6 and the low 6, with their
    // markers.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One code point of UTF-8 at text[i]; false for a malformed sequence.
bool NextUtf8(const std::string& text, size_t& i, char32_t& out) {
  // The caller makes sure that i is inside the text. i moves on success alone.
  const auto b0 = static_cast<unsigned char>(text[i]);
  int extra = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    out = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    return false;
  }
  // The last continuation byte is at i + extra, so a sequence cut off by the end of the text is
  // refused before it is read.
  if (i + extra >= text.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  // The smallest code point for each length, indexed by extra, to refuse overlong forms: C0 AF
  // would decode to 2F, which is below 0x80.
  static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  i += extra + 1;
  out = c;
  return true;
}

// Decides which characters stand in a file as they are. Quote escapes the others, and ValidKeyName
// refuses them in key names.
bool Printable(char32_t c) {
  return c >= 0x20 && c != 0x7F && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

std::string Quote(const std::wstring& text) {
  std::string out = "\"";
  for (wchar_t w : text) {
    const auto c = static_cast<char32_t>(w);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (Printable(c)) {
          AppendUtf8(out, c);
        } else {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
          out += buf;
        }
    }
  }
  return out + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text starting at line[i]; i ends after the closing quote.
bool Unquote(const std::string& line, size_t& i, std::wstring& out, std::string& why) {
  out.clear();
  if (i >= line.size() || line[i] != '"') {
    why = "a quoted text was expected";
    return false;
  }
  ++i;
  while (i < line.size()) {
    const char ch = line[i];
    if (ch == '"') {
      ++i;
      return true;
    }
    if (ch == '\\') {
      // A backslash at the very end leaves the loop and is reported as a text that is not closed.
      if (i + 1 >= line.size()) break;
      const char e = line[i + 1];
      i += 2;
      switch (e) {
        case '\\': out += L'\\'; break;
        case '"': out += L'"'; break;
        case 'n': out += L'\n'; break;
        case 'r': out += L'\r'; break;
        case 't': out += L'\t'; break;
        case '0': out += L'\0'; break;
        case 'u': {
          if (i >= line.size() || line[i] != '{') {
            why = "a \\u escape needs braces";
            return false;
          }
          ++i;
          std::uint64_t v = 0;
          size_t digits = 0;
          while (i < line.size() && line[i] != '}') {
            const int d = HexDigit(line[i]);
            // Eight hexadecimal digits at most keep v within the 32 bits that the cast below
            // retains.
            if (d < 0 || ++digits > 8) {
              why = "a \\u escape holds no valid number";
              return false;
            }
            v = v * 16 + static_cast<unsigned>(d);
            ++i;
          }
          if (i >= line.size() || digits == 0) {
            why = "a \\u escape is not closed";
            return false;
          }
          ++i;
          out += static_cast<wchar_t>(static_cast<std::uint32_t>(v));
          break;
        }
        default:
          why = "an unknown escape";
          return false;
      }
      continue;
    }
    char32_t c;
    if (!NextUtf8(line, i, c)) {
      why = "the text is not UTF-8";
      return false;
    }
    if (c < 0x20 || c == 0x7F) {
      why = "a control character inside a text";
      return false;
    }
    out += static_cast<wchar_t>(c);
  }
  why = "a quoted text is not closed";
  return false;
}

// Key and value names compare without regard to ASCII case.
std::wstring Fold(const std::wstring& name) {
  // The result is the lookup key of the maps; the spelling callers get back is in the name fields.
  // Letters outside A to Z stay as they are, so "Ä" and "ä" are two names.
  std::wstring out = name;
  for (auto& c : out)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return out;
}

// Judges one level of a path. The backslash separates levels and so cannot be part of a name.
bool ValidKeyName(const std::wstring& name) {
  if (name.empty() || name.size() > kMaxKeyName) return false;
  for (wchar_t w : name) {
    const auto c = static_cast<char32_t>(w);
    if (c == U'\\' || !Printable(c)) return false;
  }
  return true;
}

// ---- The tree.

struct Value {
  std::wstring name;
  DWORD type = REG_NONE;
  std::wstring text;   // string types (REG_MULTI_SZ with its inner zeros)
  std::string bytes;   // every other type
};

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Owns what is below it, so erasing one map entry removes a whole branch. The maps sort by folded
// name, which sets the order of the lines in a file and of enumeration.
struct Key {
  std::wstring name;
  std::map<std::wstring, std::unique_ptr<Key>> subkeys;  // by folded name
  std::map<std::wstring, Value> values;                  // by folded name
};

Key* Child(Key* key, const std::wstring& name) {
  auto it = key->subkeys.find(Fold(name));
  return it == key->subkeys.end() ? nullptr : it->second.get();
}

// An empty path gives root itself; the first missing level ends the walk with null.
Key* Find(Key* root, const std::vector<std::wstring>& path) {
  Key* k = root;
  for (const auto& part : path)
    if (!(k = Child(k, part))) return nullptr;
  return k;
}

// Creates what is missing; *created tells whether the last level was new.
Key* Make(Key* root, const std::vector<std::wstring>& path, bool* created) {
  Key* k = root;
  if (created) *created = false;
  for (const auto& part : path) {
    auto& slot = k->subkeys[Fold(part)];
    if (!slot) {
      slot = std::make_unique<Key>();
      // The key keeps the spelling it was first made with; a later path in another case finds this
      // same node.
      slot->name = part;
      if (created) *created = true;
    } else if (created) {
      *created = false;
    }
    k = slot.get();
  }
  return k;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::uint64_t LittleEndian(const std::string& bytes) {
  std::uint64_t v = 0;
  // Runs from the last byte down to index 0, so 02 01 00 00 gives 258 whatever the machine's byte
  // order. No bytes give 0.
  for (size_t i = bytes.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

std::string ToLittleEndian(std::uint64_t v, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  return out;
}

void WriteValues(std::string& out, const Key& key) {
  for (const auto& [folded, v] : key.values) {
    out += "value " + Quote(v.name) + " ";
    switch (v.type) {
      case REG_SZ: out += "sz " + Quote(v.text); break;
      case REG_EXPAND_SZ: out += "expand " + Quote(v.text); break;
      case REG_MULTI_SZ: out += "multi " + Quote(v.text); break;
      case REG_DWORD:
        // A number is written in decimal when its length fits the type. A REG_DWORD of 2 bytes
        // falls through to the default and is written by type number with its bytes in hex, which
        // ParseValueLine reads back as it was.
        if (v.bytes.size() == 4) {
          out += "dword " + std::to_string(LittleEndian(v.bytes));
          break;
        }
        [[fallthrough]];
      case REG_QWORD:
        if (v.type == REG_QWORD && v.bytes.size() == 8) {
          out += "qword " + std::to_string(LittleEndian(v.bytes));
          break;
        }
        [[fallthrough]];
      default:
        out += (v.type == REG_BINARY ? std::string("binary") : "type" + std::to_string(v.type));
        if (!v.bytes.empty()) out += " " + Hex(v.bytes);
    }
    out += "\n";
  }
}

void WriteKey(std::string& out, const Key& key, const std::wstring& path) {
  for (const auto& [folded, child] : key.subkeys) {
    const std::wstring childPath = path.empty() ? child->name : path + L"\\" + child->name;
    out += "key " + Quote(childPath) + "\n";
    // The values must directly follow their key line and come before the subkeys, because Parse
    // gives a value to the key named last.
    WriteValues(out, *child);
    WriteKey(out, *child, childPath);
  }
}

std::string Serialize(const Key& root) {
  std::string out = std::string(kHeader) + "\n";
  // Written ahead of the first key line, where Parse still counts values as the root's.
  WriteValues(out, root);
  WriteKey(out, root, L"");
  return out;
}

// An empty path is valid and gives no levels, meaning the key itself. "A\B" gives two; "\A", "A\"
// and "A\\B" are refused for their empty level.
bool SplitPath(const std::wstring& path, std::vector<std::wstring>& out) {
  out.clear();
  if (path.empty()) return true;
  size_t start = 0;
  while (true) {
    const size_t bs = path.find(L'\\', start);
    const std::wstring part = path.substr(start, bs == std::wstring::npos ? std::wstring::npos : bs - start);
    if (!ValidKeyName(part)) return false;
    out.push_back(part);
    if (out.size() > kMaxDepth) return false;
    if (bs == std::wstring::npos) return true;
    start = bs + 1;
  }
}

bool ParseNumber(const std::string& text, std::uint64_t max, std::uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it can happen. With max 4294967295 and v 429496729, the digit 5
    // passes, since (max - 5) / 10 is 429496729, while 6 gives 429496728 and is refused.
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool ParseHex(const std::string& text, std::string& out) {
  out.clear();
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// The caller has checked the "value " prefix and passes a fresh v and why. In value "Count" dword
// 7 the name ends at i = 13, the type is "dword" and rest is "7".
bool ParseValueLine(const std::string& line, Value& v, std::string& why) {
  size_t i = 6;  // after "value "
  if (!Unquote(line, i, v.name, why)) return false;
  if (v.name.size() > kMaxValueName) {
    why = "a value name is too long";
    return false;
  }
  if (i >= line.size() || line[i] != ' ') {
    why = "a value has no type";
    return false;
  }
  ++i;
  const size_t end = line.find(' ', i);
  const std::string type = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
  const std::string rest = end == std::string::npos ? std::string() : line.substr(end + 1);
  const bool hasRest = end != std::string::npos;
  if (type == "sz" || type == "expand" || type == "multi") {
    v.type = type == "sz" ? REG_SZ : type == "expand" ? REG_EXPAND_SZ : REG_MULTI_SZ;
    size_t j = 0;
    if (!hasRest || !Unquote(rest, j, v.text, why)) {
      // why is still empty when there is no text at all; otherwise Unquote has said what is wrong
      // with it.
      if (why.empty()) why = "a text value has no text";
      return false;
    }
    if (j != rest.size()) {
      why = "something follows a text value";
      return false;
    }
    return true;
  }
  if (type == "dword" || type == "qword") {
    std::uint64_t n;
    const bool dword = type == "dword";
    if (!hasRest || !ParseNumber(rest, dword ? 0xFFFFFFFFull : ~0ull, n)) {
      why = "a number value is not a number";
      return false;
    }
    v.type = dword ? REG_DWORD : REG_QWORD;
    v.bytes = ToLittleEndian(n, dword ? 4 : 8);
    return true;
  }
  // Stays REG_BINARY for "binary"; a type such as "type12" overwrites it with 12.
  std::uint64_t number = REG_BINARY;
  if (type != "binary" && !(type.compare(0, 4, "type") == 0 && ParseNumber(type.substr(4), 0xFFFFFFFFull, number))) {
    why = "an unknown value type";
    return false;
  }
  // "binary" alone is a value of no bytes, but a space after it must be followed by at least one
  // pair of digits.
  if (hasRest && (rest.empty() || !ParseHex(rest, v.bytes))) {
    why = "a binary value is not hexadecimal";
    return false;
  }
  v.type = static_cast<DWORD>(number);
  return true;
}

// Starts root from scratch. After a failure it holds the part read so far and must not be used.
bool Parse(const std::string& text, Key& root, std::string& error) {
  root = Key();
  if (text.size() > kMaxFileBytes) {
    error = "the file is too large";
    return false;
  }
  // The key that value lines go to: the root until the first key line, then the key named last.
  Key* current = &root;
  // Records the key lines read, not the nodes made. Make adds missing parents, so "A\B" followed
  // by "A" is accepted, while "A" and "a" clash.
  std::map<std::wstring, bool> seenKeys;
  size_t pos = 0;
  int lineNo = 0;
  bool headerSeen = false;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) {
      // Serialize ends its lines with a line feed, so a last line without one shows a file that
      // was cut short.
      error = "line " + std::to_string(lineNo + 1) + ": the file ends inside a line";
      return false;
    }
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNo;
    std::string why;
    if (!headerSeen) {
      if (line != kHeader) {
        error = "line 1: not a registry file of this program";
        return false;
      }
      headerSeen = true;
      continue;
    }
    if (line.empty()) continue;
    if (line.compare(0, 4, "key ") == 0) {
      size_t i = 4;
      std::wstring path;
      std::vector<std::wstring> parts;
      // The branch is empty because Unquote has filled why; the exit at the end of the loop adds
      // the line number.
      if (!Unquote(line, i, path, why)) {
      } else if (i != line.size()) {
        why = "something follows a key";
      } else if (path.empty() || !SplitPath(path, parts)) {
        why = "not a valid key path";
      } else if (seenKeys[Fold(path)]) {
        why = "a key is listed twice";
      } else {
        seenKeys[Fold(path)] = true;
        current = Make(&root, parts, nullptr);
        continue;
      }
    } else if (line.compare(0, 6, "value ") == 0) {
      Value v;
      if (ParseValueLine(line, v, why)) {
        if (current->values.count(Fold(v.name))) {
          why = "a value is listed twice";
        } else {
          current->values[Fold(v.name)] = std::move(v);
          continue;
        }
      }
    } else {
      why = "an unknown line";
    }
    // Accepted lines have left through continue, so why is set here.
    error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  }
  // Reached by an empty text, for which the loop does not run.
  if (!headerSeen) {
    error = "line 1: not a registry file of this program";
    return false;
  }
  return true;
}

// ---- Files.

const char* RootFileName(HKEY root) {
  // Gives the stem of a root's file names and, through IsRoot, the test for a root handle.
  // RootFile puts the result into a path unchecked, so it must be made with one of these three.
  if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return nullptr;
}

// Climbs to the nearest existing folder and makes the missing ones on the way back. That folder
// must belong to the effective user, and lstat does not accept a symbolic link for it.
bool MakeFolder(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolder(path.substr(0, slash))) return false;
  // Another process may make the folder after the first lstat, so EEXIST passes and the second
  // lstat looks at what is there.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The lock and the tree of one root for the length of one call.
class RootFile {
 public:
  // Load must succeed before tree or Save is used. Two objects on one root must not be nested in a
  // thread when either of them writes: they open the lock file separately, so the second would
  // wait for the first without end.
  explicit RootFile(HKEY root) : root_(root) {}
  ~RootFile() {
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
  }

  // Takes the lock and reads the file. Without `forWriting` a missing
  // folder is an empty registry and nothing is made.
  LSTATUS Load(bool forWriting) {
    const std::string folder = RegistryFolder();
    if (folder.empty()) return Fail(ERROR_CANTOPEN, "no configuration folder ($XDG_CONFIG_HOME, $HOME) is set");
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) {
      // Returns with an empty tree and no lock, so merely looking does not create a folder.
      if (!forWriting) return kOk;
      if (!MakeFolder(folder)) return Fail(ERROR_CANTOPEN, folder + ": the folder cannot be made");
    } else if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
      return Fail(ERROR_CANTOPEN, folder + ": not a folder of this user");
    } else if (st.st_mode & 077) {
      ::chmod(folder.c_str(), 0700);
    }
    path_ = folder + "/" + RootFileName(root_) + ".reg";
    // The lock has a file of its own because Save replaces the .reg file by a rename; a lock on
    // the old file would not stop a process that opens the new one.
    const std::string lockPath = folder + "/" + RootFileName(root_) + ".lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return Fail(ERROR_CANTOPEN, lockPath + ": " + std::strerror(errno));
    int rc;
    do {
      // Readers share the lock. A writer holds it alone from before the read until the object
      // goes, so a change by another process cannot fall between its reading and its saving and
      // get lost.
      rc = ::flock(lockFd_, forWriting ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return Fail(ERROR_CANTOPEN, lockPath + ": " + std::strerror(errno));

    // Without blocking: a FIFO in the file's place would hold the open until
    // a writer comes; ReadAll refuses it then as no regular file.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      // No file yet means an empty root; the first Save makes it.
      if (errno == ENOENT) return kOk;
      return Fail(ERROR_BADDB, path_ + ": " + std::strerror(errno) + "; the file is left as it is");
    }
    std::string text;
    const LSTATUS status = ReadAll(fd, text);
    ::close(fd);
    if (status != kOk) return status;
    std::string why;
    // A damaged file must be an error and not an empty root, or the next Save would replace its
    // contents with almost nothing.
    if (!Parse(text, tree_, why)) return Fail(ERROR_BADDB, path_ + ": " + why + "; the file is left as it is");
    return kOk;
  }

  // Writes a temporary file in the same folder and renames it over the real one, so the name leads
  // to the old text or to the whole new one. Needs the exclusive lock that Load(true) takes.
  LSTATUS Save() {
    const std::string text = Serialize(tree_);
    const std::string tmp = path_ + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    // O_EXCL refuses an existing name, which is why a file left over from an earlier process with
    // the same id is unlinked first.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Fail(ERROR_CANTWRITE, tmp + ": " + std::strerror(errno));
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
    // Flushed before the rename; in the other order a power loss could leave the real name on a
    // file without its contents.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that it runs after a failed write too.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path_.c_str()) != 0) {
      // Kept because the unlink may change errno.
      const int err = errno;
      ::unlink(tmp.c_str());
      return Fail(ERROR_CANTWRITE, path_ + ": " + std::strerror(err));
    }
    const std::string folder = path_.substr(0, path_.rfind('/'));
    // Flushing the folder makes the rename itself last. The new file is already in place by then,
    // so a failure here is not reported.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return kOk;
  }

  Key& tree() { return tree_; }

 private:
  LSTATUS ReadAll(int fd, std::string& text) {
    struct stat st{};
    // Asks the open descriptor and not the path, so the file that is checked is the file that is
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
      return Fail(ERROR_BADDB, path_ + ": not a regular file; it is left as it is");
    if (st.st_uid != ::geteuid()) return Fail(ERROR_BADDB, path_ + ": the file belongs to another user");
    if (st.st_mode & 077) ::fchmod(fd, st.st_mode & 0600);
    if (static_cast<size_t>(st.st_size) > kMaxFileBytes)
      return Fail(ERROR_BADDB, path_ + ": the file is too large; it is left as it is");
    char buf[65536];
    while (true) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(ERROR_BADDB, path_ + ": " + std::strerror(errno));
      if (n == 0) break;
      text.append(buf, static_cast<size_t>(n));
      // Counted again because the file may grow after fstat.
      if (text.size() > kMaxFileBytes) return Fail(ERROR_BADDB, path_ + ": the file is too large; it is left as it is");
    }
    return kOk;
  }
  static LSTATUS Fail(LSTATUS status, const std::string& why) {
    t_lastError = why;
    return status;
  }

  HKEY root_;
  int lockFd_ = -1;
  std::string path_;
  Key tree_;
};

// ---- Handles.

struct OpenKey {
  HKEY root = nullptr;
  std::vector<std::wstring> path;
  REGSAM access = 0;
};

std::mutex g_handleMutex;
std::map<std::uintptr_t, OpenKey> g_handles;
// Counts up without reusing numbers, so a closed handle is reported as invalid instead of meaning
// a newer key.
std::uintptr_t g_nextHandle = 0x1000;

bool IsRoot(HKEY key) { return RootFileName(key) != nullptr; }

// Copies the entry out, so the mutex is not held during file access and a handle closed by another
// thread does not disturb a running call. Roots are not in the table and grant full access.
bool Lookup(HKEY key, OpenKey& out) {
  if (IsRoot(key)) {
    out = OpenKey{key, {}, KEY_ALL_ACCESS};
    return true;
  }
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == g_handles.end()) return false;
  out = it->second;
  return true;
}

HKEY NewHandle(OpenKey key) {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  const std::uintptr_t h = g_nextHandle++;
  g_handles[h] = std::move(key);
  return reinterpret_cast<HKEY>(h);
}

// The key and the full path of key + subKey.
LSTATUS Resolve(HKEY key, const wchar_t* subKey, OpenKey& out) {
  // Works on names alone; whether the key exists is for the caller to find out once the file is
  // loaded. A null or empty subKey means the key itself, and the depth limit applies to the joined
  // path.
  if (!Lookup(key, out)) return ERROR_INVALID_HANDLE;
  std::vector<std::wstring> parts;
  if (!SplitPath(subKey ? std::wstring(subKey) : std::wstring(), parts)) return kInvalidParameter;
  if (out.path.size() + parts.size() > kMaxDepth) return kInvalidParameter;
  out.path.insert(out.path.end(), parts.begin(), parts.end());
  return kOk;
}

// The key an open handle names; ERROR_KEY_DELETED when it went.
LSTATUS KeyOf(RootFile& file, const OpenKey& open, bool handleOnly, Key*& out) {
  out = Find(&file.tree(), open.path);
  if (!out) return handleOnly ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
  return kOk;
}

void SetLastOk() { t_lastError.clear(); }

}  // namespace

std::string RegistryFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative path is ignored, here and for HOME. With neither usable the result is empty, and
  // Load fails with ERROR_CANTOPEN.
  if (config && config[0] == '/') return std::string(config) + "/lumora-registry";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/lumora-registry";
  return std::string();
}

std::string RegLastErrorText() { return t_lastError; }

// Uses no file and no lock. The rewritten text is sorted by folded name and lists parents the
// input merely implied, so it can differ from the input.
bool ParseRegistryFile(const std::string& text, std::string* error, std::string* rewritten) {
  Key root;
  std::string why;
  if (!Parse(text, root, why)) {
    if (error) *error = why;
    return false;
  }
  if (rewritten) *rewritten = Serialize(root);
  return true;
}

LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD, wchar_t*, DWORD, REGSAM access, const void*,
                        HKEY* result, DWORD* disposition) {
  SetLastOk();
  if (!result) return kInvalidParameter;
  *result = nullptr;
  OpenKey open, base;
  if (!Lookup(key, base)) return ERROR_INVALID_HANDLE;
  if (LSTATUS s = Resolve(key, subKey, open); s != kOk) return s;
  // Asked for even when the subkey turns out to exist, since that is not known until the file is
  // loaded.
  if (subKey && *subKey && !(base.access & KEY_CREATE_SUB_KEY)) return kAccessDenied;
  RootFile file(open.root);
  if (LSTATUS s = file.Load(true); s != kOk) return s;
  // Without this test Make would bring a deleted parent back along with the new key. A root has no
  // entry that could be missing.
  if (!IsRoot(key) && !Find(&file.tree(), base.path)) return ERROR_KEY_DELETED;
  bool created = false;
  Make(&file.tree(), open.path, &created);
  // Opening an existing key leaves the file unwritten.
  if (created) {
    if (LSTATUS s = file.Save(); s != kOk) return s;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  open.access = access;
  *result = NewHandle(std::move(open));
  return kOk;
}

LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD, REGSAM access, HKEY* result) {
  SetLastOk();
  if (!result) return kInvalidParameter;
  *result = nullptr;
  OpenKey open;
  if (LSTATUS s = Resolve(key, subKey, open); s != kOk) return s;
  RootFile file(open.root);
  if (LSTATUS s = file.Load(false); s != kOk) return s;
  // A handle whose own key was deleted gives this same status, not ERROR_KEY_DELETED.
  if (!Find(&file.tree(), open.path)) return ERROR_FILE_NOT_FOUND;
  open.access = access;
  *result = NewHandle(std::move(open));
  return kOk;
}

LSTATUS RegCloseKey(HKEY key) {
  if (IsRoot(key)) return kOk;
  std::lock_guard<std::mutex> lock(g_handleMutex);
  return g_handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? kOk : ERROR_INVALID_HANDLE;
}

LSTATUS RegSetValueExW(HKEY key, const wchar_t* name, DWORD, DWORD type, const BYTE* data, DWORD bytes) {
  SetLastOk();
  OpenKey open;
  if (!Lookup(key, open)) return ERROR_INVALID_HANDLE;
  if (!(open.access & KEY_SET_VALUE)) return kAccessDenied;
  if (bytes && !data) return kInvalidParameter;
  Value v;
  v.name = name ? name : L"";
  if (v.name.size() > kMaxValueName) return kInvalidParameter;
  v.type = type;
  if (IsTextType(type)) {
    // The size is in bytes, and the division drops an incomplete last character. One ending zero
    // is taken off below and CopyValue puts it back, so a REG_SZ reads the same whether it was set
    // with its zero or without.
    v.text.assign(reinterpret_cast<const wchar_t*>(data), bytes / sizeof(wchar_t));
    if (!v.text.empty() && v.text.back() == L'\0') v.text.pop_back();
  } else {
    v.bytes.assign(reinterpret_cast<const char*>(data), bytes);
  }
  RootFile file(open.root);
  if (LSTATUS s = file.Load(true); s != kOk) return s;
  Key* k;
  if (LSTATUS s = KeyOf(file, open, true, k); s != kOk) return s;
  // Replaces a value of the same folded name whatever its type, and takes over the new spelling of
  // the name.
  k->values[Fold(v.name)] = std::move(v);
  return file.Save();
}

namespace {

// Copies a value out with the size rules of the query calls.
LSTATUS CopyValue(const Value& v, DWORD* type, BYTE* data, DWORD* bytes) {
  std::string raw;
  if (IsTextType(v.type)) {
    std::wstring units = v.text;
    units += L'\0';
    // A list needs two zeros at its end. "a\0b\0\0" is stored as "a\0b\0" and gets one back; set
    // with a single final zero it is stored as "a\0b" and gets two.
    if (v.type == REG_MULTI_SZ && (v.text.empty() || v.text.back() != L'\0')) units += L'\0';
    raw.assign(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t));
  } else {
    raw = v.bytes;
  }
  if (type) *type = v.type;
  if (!bytes) return data ? kInvalidParameter : kOk;
  // Must be read before *bytes is overwritten with the full size. The caller gets that size for a
  // null data pointer and for a buffer that is too small, and in neither case is data written.
  const DWORD have = *bytes;
  *bytes = static_cast<DWORD>(raw.size());
  if (!data) return kOk;
  if (have < raw.size()) return ERROR_MORE_DATA;
  std::memcpy(data, raw.data(), raw.size());
  return kOk;
}

}  // namespace

namespace {

// Runs read(key) on the key behind a handle that grants `right`, its root
// file loaded for reading.
template <typename Read>
LSTATUS ReadKey(HKEY key, REGSAM right, Read read) {
  // The shared lock is held while read runs, so read must not call a function that changes the
  // same root: that call would wait for this lock.
  SetLastOk();
  OpenKey open;
  if (!Lookup(key, open)) return ERROR_INVALID_HANDLE;
  if (!(open.access & right)) return kAccessDenied;
  RootFile file(open.root);
  if (LSTATUS s = file.Load(false); s != kOk) return s;
  Key* k;
  if (LSTATUS s = KeyOf(file, open, true, k); s != kOk) return s;
  return read(*k);
}

}  // namespace

LSTATUS RegQueryValueExW(HKEY key, const wchar_t* name, DWORD*, DWORD* type, BYTE* data, DWORD* bytes) {
  return ReadKey(key, KEY_QUERY_VALUE, [&](Key& k) {
    auto it = k.values.find(Fold(name ? name : L""));
    // The cast gives both returns one type, which the lambda's deduced return type requires.
    if (it == k.values.end()) return LSTATUS(ERROR_FILE_NOT_FOUND);
    return CopyValue(it->second, type, data, bytes);
  });
}

LSTATUS RegDeleteValueW(HKEY key, const wchar_t* name) {
  SetLastOk();
  OpenKey open;
  if (!Lookup(key, open)) return ERROR_INVALID_HANDLE;
  if (!(open.access & KEY_SET_VALUE)) return kAccessDenied;
  RootFile file(open.root);
  if (LSTATUS s = file.Load(true); s != kOk) return s;
  Key* k;
  if (LSTATUS s = KeyOf(file, open, true, k); s != kOk) return s;
  if (!k->values.erase(Fold(name ? name : L""))) return ERROR_FILE_NOT_FOUND;
  return file.Save();
}

LSTATUS RegDeleteKeyW(HKEY key, const wchar_t* subKey) {
  SetLastOk();
  OpenKey open;
  if (LSTATUS s = Resolve(key, subKey, open); s != kOk) return s;
  if (open.path.empty()) return kAccessDenied;  // a root stays
  RootFile file(open.root);
  if (LSTATUS s = file.Load(true); s != kOk) return s;
  // Erasing goes through the parent's map, so the path is split into the parent and the last name.
  std::vector<std::wstring> parentPath(open.path.begin(), open.path.end() - 1);
  Key* parent = Find(&file.tree(), parentPath);
  Key* k = parent ? Child(parent, open.path.back()) : nullptr;
  if (!k) return ERROR_FILE_NOT_FOUND;
  // A key with subkeys stays, while mere values go with it. RegDeleteTreeW takes whole branches.
  if (!k->subkeys.empty()) return kAccessDenied;
  parent->subkeys.erase(Fold(open.path.back()));
  return file.Save();
}

LSTATUS RegDeleteTreeW(HKEY key, const wchar_t* subKey) {
  SetLastOk();
  OpenKey open;
  if (LSTATUS s = Resolve(key, subKey, open); s != kOk) return s;
  RootFile file(open.root);
  if (LSTATUS s = file.Load(true); s != kOk) return s;
  // Null and "" differ: null empties the key and leaves it in place, which works on a root too,
  // while "" names the key itself for deletion, which is refused for a root.
  if (!subKey) {
    Key* k;
    if (LSTATUS s = KeyOf(file, open, true, k); s != kOk) return s;
    k->subkeys.clear();
    k->values.clear();
    return file.Save();
  }
  if (open.path.empty()) return kAccessDenied;
  std::vector<std::wstring> parentPath(open.path.begin(), open.path.end() - 1);
  Key* parent = Find(&file.tree(), parentPath);
  if (!parent || !parent->subkeys.erase(Fold(open.path.back()))) return ERROR_FILE_NOT_FOUND;
  return file.Save();
}

namespace {

LSTATUS CopyName(const std::wstring& text, wchar_t* name, DWORD* chars) {
  if (!name || !chars) return kInvalidParameter;
  // The count includes the zero when the buffer is too small and leaves it out on success: "CLSID"
  // asks for 6 and then reports 5.
  if (*chars < text.size() + 1) {
    *chars = static_cast<DWORD>(text.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  *chars = static_cast<DWORD>(text.size());
  return kOk;
}

}  // namespace

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD*, wchar_t*, DWORD*, void*) {
  return ReadKey(key, KEY_ENUMERATE_SUB_KEYS, [&](Key& k) {
    // Indexes follow the folded names as they are at this call. Deleting entry 0 moves the next
    // one to 0, so a loop that deletes must not count upward.
    if (index >= k.subkeys.size()) return LSTATUS(ERROR_NO_MORE_ITEMS);
    auto it = k.subkeys.begin();
    std::advance(it, index);
    return CopyName(it->second->name, name, nameChars);
  });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD*, DWORD* type, BYTE* data,
                      DWORD* bytes) {
  return ReadKey(key, KEY_QUERY_VALUE, [&](Key& k) {
    if (index >= k.values.size()) return LSTATUS(ERROR_NO_MORE_ITEMS);
    auto it = k.values.begin();
    std::advance(it, index);
    // The name goes first; when its buffer is too small, type, data and bytes stay untouched.
    if (LSTATUS s = CopyName(it->second.name, name, nameChars); s != kOk) return s;
    return CopyValue(it->second, type, data, bytes);
  });
}

}  // namespace plat
