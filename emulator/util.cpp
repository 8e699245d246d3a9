/*
 * Provides the byte, text, date and file helpers that the emulator builds on: hex, digests, XXTEA,
 * URL handling, HTTP dates, checked parsing, private files and XML output. Most are plain
 * functions without shared state, and Md5Stream carries its digest between calls. Parsers return
 * false on bad input instead of throwing, and some may leave a partly filled output. The encoding
 * pairs mirror each other, so a change to one side, such as byte order or padding, needs the same
 * change in its partner.
 */
#include "emulator/util.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emu {

// The high half of a byte comes first, so 0x0a becomes "0a".
std::string HexLower(const void* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

std::string HexLower(std::string_view bytes) { return HexLower(bytes.data(), bytes.size()); }

// Changes ASCII letters alone, whatever the locale, so the bytes of UTF-8 text pass through
// unharmed.
std::string ToUpper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string ToLower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An odd length is refused before out is touched. A bad digit later on leaves the bytes decoded so
// far in out.
bool HexDecode(std::string_view hex, std::string* out) {
  if (hex.size() % 2) return false;
  out->clear();
  out->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// Key and data are raw bytes and may contain zeros. The result is 40 lower case digits.
std::string HmacSha1Hex(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len);
  return HexLower(md, len);
}

struct Md5Stream::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Md5Stream::Md5Stream() : impl_(new Impl) { EVP_DigestInit_ex(impl_->ctx, EVP_md5(), nullptr); }
// Defaulted here, below Impl, so that the destructor is generated where Impl is a complete type.
Md5Stream::~Md5Stream() = default;

void Md5Stream::Update(const void* data, size_t n) { EVP_DigestUpdate(impl_->ctx, data, n); }

// Ends the digest. The context is not set up again, so an object serves for one result and takes
// no Update afterwards.
std::string Md5Stream::FinalHex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, md, &len);
  return HexLower(md, len);
}

std::string Md5Hex(std::string_view data) {
  Md5Stream s;
  s.Update(data.data(), data.size());
  return s.FinalHex();
}

// Reads in blocks of 1 MiB, so large files need little memory. An empty result means the file
// could not be read, and size is then left alone; an empty file gives a real digest and size 0.
std::string Md5OfFile(const std::string& path, uint64_t* size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Md5Stream s;
  std::vector<char> buf(1 << 20);
  uint64_t total = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    auto got = in.gcount();
    // The last block is usually short and sets the stream's fail bit, but gcount still tells how
    // much arrived. Testing the stream first would lose that tail.
    if (got > 0) {
      s.Update(buf.data(), static_cast<size_t>(got));
      total += static_cast<uint64_t>(got);
    }
  }
  // The end of the file sets eof and fail as well. Only bad means a real read error.
  if (in.bad()) return {};
  if (size) *size = total;
  return s.FinalHex();
}

namespace {

// XXTEA's round constant. Encode adds it and Decode subtracts it.
constexpr uint32_t kDelta = 0x9E3779B9u;

// Packs little-endian and fills the last word with zeros: "abcde" becomes 0x64636261 and
// 0x00000065.
std::vector<uint32_t> ToWords(std::string_view bytes) {
  std::vector<uint32_t> w((bytes.size() + 3) / 4, 0);
  for (size_t i = 0; i < bytes.size(); ++i)
    w[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << ((i % 4) * 8);
  return w;
}

// Brings the key to exactly 16 bytes, so a shorter one is padded with zeros and bytes after the
// sixteenth have no effect.
void KeyWords(std::string_view key, uint32_t k[4]) {
  std::string padded(key.substr(0, 16));
  padded.resize(16, '\0');
  auto w = ToWords(padded);
  for (int i = 0; i < 4; ++i) k[i] = w[i];
}

// Mixes a word's right neighbour y and left neighbour z with the round sum and one key word,
// picked by position p and by e.
inline uint32_t Mx(uint32_t y, uint32_t z, uint32_t sum, unsigned p, unsigned e, const uint32_t k[4]) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

// Changes the words in place. Short blocks get more rounds: 32 for 2 words, 6 from 53 words on.
// Fewer than 2 words stay as they are, since the cipher needs neighbours.
void Encode(std::vector<uint32_t>& v, const uint32_t k[4]) {
  const unsigned n = static_cast<unsigned>(v.size());
  if (n < 2) return;
  unsigned rounds = 6 + 52 / n;
  uint32_t sum = 0, z = v[n - 1], y;
  do {
    sum += kDelta;
    unsigned e = (sum >> 2) & 3, p;
    for (p = 0; p < n - 1; ++p) {
      y = v[p + 1];
      // z takes the new value of this word and is the left neighbour for the next step. Decode
      // relies on this order.
      z = v[p] += Mx(y, z, sum, p, e, k);
    }
    y = v[0];
    // The loop leaves p at n - 1, which picks the key word here.
    z = v[n - 1] += Mx(y, z, sum, p, e, k);
  } while (--rounds);
}

void Decode(std::vector<uint32_t>& v, const uint32_t k[4]) {
  const unsigned n = static_cast<unsigned>(v.size());
  if (n < 2) return;
  unsigned rounds = 6 + 52 / n;
  // Starts from the sum that Encode ended on, wrapping at 32 bits in the same way, then undoes the
  // rounds from the last word to the first.
  uint32_t sum = rounds * kDelta, y = v[0], z;
  do {
    unsigned e = (sum >> 2) & 3, p;
    for (p = n - 1; p > 0; --p) {
      z = v[p - 1];
      y = v[p] -= Mx(y, z, sum, p, e, k);
    }
    z = v[n - 1];
    y = v[0] -= Mx(y, z, sum, p, e, k);
    sum -= kDelta;
  } while (--rounds);
}

}  // namespace

// Runs the bare cipher on whole words, with no length word and no key padding.
void XxteaWords(std::vector<uint32_t>& v, const uint32_t key[4], bool encipher) {
  if (encipher) Encode(v, key);
  else Decode(v, key);
}

std::string XxteaEncrypt(std::string_view data, std::string_view key) {
  if (data.empty() || key.empty()) return {};
  auto v = ToWords(data);
  // The byte length goes in as a last word, so that XxteaDecrypt can drop the padding. 5 bytes
  // become 2 + 1 words, or 12 bytes of output, and even a single byte gives the 2 words Encode
  // needs.
  v.push_back(static_cast<uint32_t>(data.size()));
  uint32_t k[4];
  KeyWords(key, k);
  Encode(v, k);
  std::string out(v.size() * 4, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((v[i / 4] >> ((i % 4) * 8)) & 0xff);
  return out;
}

bool XxteaDecrypt(std::string_view data, std::string_view key, std::string* out) {
  if (data.empty() || key.empty() || data.size() % 4 != 0 || data.size() < 8) return false;
  auto v = ToWords(data);
  uint32_t k[4];
  KeyWords(key, k);
  Decode(v, k);
  uint32_t len = v.back();
  // The length must fit into the words before it: for 12 bytes of input it may be at most 8. This
  // also keeps the loop below inside v.
  if (len > (v.size() - 1) * 4) return false;
  out->assign(len, '\0');
  for (size_t i = 0; i < len; ++i) (*out)[i] = static_cast<char>((v[i / 4] >> ((i % 4) * 8)) & 0xff);
  return true;
}

bool UrlDecode(std::string_view in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out->push_back(' ');
    } else if (c == '%') {
      // Both digits must be there: "%41" passes, "%4" at the end fails.
      if (i + 2 >= in.size()) return false;
      int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out->push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out->push_back(c);
    }
  }
  return true;
}

// Writes a space as '+' and other bytes outside the list as lower case hex, so "a b/%" becomes
// "a+b%2f%25". UrlDecode reverses it.
std::string UrlEncode(std::string_view in) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : in) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '!' || c == '*' || c == '(' || c == ')') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

// The result points into target, so it must not outlive that text.
std::string_view QueryOf(std::string_view target) {
  auto q = target.find('?');
  return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

std::string_view PathOf(std::string_view target) {
  auto q = target.find('?');
  return q == std::string_view::npos ? target : target.substr(0, q);
}

bool ParseQuery(std::string_view query, Query* out) {
  out->clear();
  size_t pos = 0;
  // The last item ends at size, which puts pos one past it and stops the loop. Empty items are
  // skipped: "a=1&&b" gives a with "1" and b with an empty value.
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string_view::npos) amp = query.size();
    auto item = query.substr(pos, amp - pos);
    if (!item.empty()) {
      auto eq = item.find('=');
      std::string name, value;
      if (!UrlDecode(item.substr(0, eq), &name)) return false;
      if (eq != std::string_view::npos && !UrlDecode(item.substr(eq + 1), &value)) return false;
      out->emplace(std::move(name), std::move(value));
    }
    pos = amp + 1;
  }
  return true;
}

std::string UriOf(const std::string& url) {
  auto scheme = url.find("//");
  if (scheme == std::string::npos) return {};
  auto slash = url.find('/', scheme + 2);
  return slash == std::string::npos ? std::string() : url.substr(slash);
}

// A target may add parameters to the issued address but not alter it. Issued "/u?id=1" matches
// "/u?id=1&x=2", while "/u?id=12" fails on the character after the prefix.
bool TargetMatches(const std::string& target, const std::string& issued_url) {
  std::string uri = UriOf(issued_url);
  if (uri.empty() || target.compare(0, uri.size(), uri) != 0) return false;
  if (target.size() == uri.size()) return true;
  char next = target[uri.size()];
  return next == '&' || (next == '?' && uri.find('?') == std::string::npos);
}

std::string RandomToken(size_t n) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string bytes(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<char>(rd());
  }
  std::string out(n, 'a');
  // The cast matters: char may be signed, and a byte from 128 up would give a negative index.
  for (size_t i = 0; i < n; ++i) out[i] = alphabet[static_cast<unsigned char>(bytes[i]) % 62];
  return out;
}

// Fixed English names, indexed by tm_wday and tm_mon, keep the dates independent of the locale.
static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string FormatHttpDate(std::time_t t) {
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool ParseHttpDate(const std::string& text, std::time_t* out) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  if (text.size() != 29 || text.compare(25, 4, " GMT") != 0 || text[3] != ',' || text[4] != ' ') return false;
  std::tm tm{};
  int day = 0, year = 0, h = 0, m = 0, s = 0;
  char mon[4] = {0};
  // %3c stores no terminator, so the zeros in mon supply it.
  if (std::sscanf(text.c_str() + 5, "%2d %3c %4d %2d:%2d:%2d", &day, mon, &year, &h, &m, &s) != 6) return false;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (std::strncmp(mon, kMonths[i], 3) == 0) month = i;
  bool day_ok = false;
  for (auto* d : kDays)
    if (text.compare(0, 3, d) == 0) day_ok = true;
  // 60 seconds is let through for a leap second. The weekday must be a known name but is not
  // compared with the date.
  if (month < 0 || !day_ok || day < 1 || day > 31 || h > 23 || m > 59 || s > 60) return false;
  tm.tm_mday = day;
  tm.tm_mon = month;
  tm.tm_year = year - 1900;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  *out = timegm(&tm);
  return true;
}

// The stamp is in UTC, as it comes from gmtime_r, and does not follow the machine's time zone.
std::string FormatLocalStamp(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    uint32_t cp = 0, min = 0;
    // n counts the continuation bytes, and min is the smallest code point that needs this length.
    if ((c & 0xe0) == 0xc0) n = 1, cp = c & 0x1f, min = 0x80;
    else if ((c & 0xf0) == 0xe0) n = 2, cp = c & 0x0f, min = 0x800;
    else if ((c & 0xf8) == 0xf0) n = 3, cp = c & 0x07, min = 0x10000;
    else return false;
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Refuses overlong forms, such as c0 af for '/' (0x2f is below 0x80), surrogates and values
    // past the Unicode range.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}

// The explicit length 5 keeps the zero byte in the forbidden set; a plain C string would end there
// and lose CR and LF too.
bool ValidItemName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0\r\n", 5)) == std::string_view::npos && IsUtf8(name);
}

bool ParseInt64(std::string_view s, int64_t* out) {
  // 19 digits and a sign make 20 characters, the longest value that can fit.
  if (s.empty() || s.size() > 20) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
    if (s.size() == 1) return false;
  }
  unsigned long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    unsigned d = static_cast<unsigned>(s[i] - '0');
    // Tests before multiplying, so v cannot wrap. After 922337203685477580 a 7 is accepted and an
    // 8 refused, which also rules out the lowest int64_t value.
    if (v > (9223372036854775807ULL - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

// A missing file and an empty one both give an empty string.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a temporary file beside the target and renames it over. A reader sees the old text or the
// new one in full, and a failed write leaves the old file alone.
bool WriteFileText(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A leftover of an earlier run may have been wider.
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Treating a write of 0 bytes as a failure keeps the loop from running forever.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // close stands first so that the descriptor is released even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool MakePrivateDir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  struct stat st {};
  // The outcome is judged here rather than by ec. lstat does not follow links, so a link to a
  // directory is refused.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & 07777) == 0700 || ::chmod(dir.c_str(), 0700) == 0;
}

void NarrowTree(const std::filesystem::path& dir) {
  auto narrow = [](const std::filesystem::path& p, mode_t want) {
    struct stat st {};
    // chmod follows links and would change a file outside the tree, so links are skipped.
    if (::lstat(p.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 07777) != want)
      ::chmod(p.c_str(), want);
  };
  narrow(dir, 0700);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // symlink_status describes the link itself, so a link to a file does not count as a regular
    // file.
    auto type = it->symlink_status(ec).type();
    if (type == std::filesystem::file_type::directory) narrow(it->path(), 0700);
    else if (type == std::filesystem::file_type::regular) narrow(it->path(), 0600);
  }
}

std::string DocText(const pugi::xml_document& doc) {
  std::ostringstream os;
  doc.save(os, "", pugi::format_raw, pugi::encoding_utf8);
  return os.str();
}

// Adds the declaration first, as XML requires, and returns the root for Add to fill. The node is a
// handle into doc and is valid only while doc lives.
pugi::xml_node NewDoc(pugi::xml_document& doc, const char* root) {
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  return doc.append_child(root);
}

void Add(pugi::xml_node n, const char* name, const std::string& v) { n.append_child(name).text().set(v.c_str()); }
void Add(pugi::xml_node n, const char* name, int64_t v) {
  n.append_child(name).text().set(std::to_string(v).c_str());
}

}  // namespace emu
