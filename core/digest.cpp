/*
 * Computes MD5, SHA-1 and HMAC-SHA1 with OpenSSL and converts between bytes and hexadecimal text.
 * CMd5Hash carries the running MD5 state, and both the string and the file digest go through its
 * Update, Final and HexDigest in that order. The file digest reads block by block, so it can be
 * cancelled or slowed down, and is the one result turned into upper case.
 */
#include "core/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "core/pathutil.h"
#include "core/regular_file.h"
#include "core/xmlconfig.h"

CMd5Hash::CMd5Hash() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // A context that cannot be started is freed at once, so a non-null m_ctx means one that is ready
  // for Update.
  if (ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    ctx = nullptr;
  }
  m_ctx = ctx;
}

CMd5Hash::~CMd5Hash() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx)); }

void CMd5Hash::Update(const void* data, size_t count) {
  // A finished context takes no more data until it is started again, which this class never does.
  // With a count of 0, data is not looked at and may be null.
  if (m_finished || !m_ctx || count == 0) return;
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data, count);
}

void CMd5Hash::Final() {
  // Keeps the first digest: the context must not be finalised twice.
  if (m_finished) return;
  unsigned int len = 0;
  if (m_ctx) EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_ctx), m_digest, &len);
  m_finished = true;
}

std::string CMd5Hash::HexDigest() const { return BytesToHex(m_digest, sizeof m_digest); }

void Sha1(uint8_t out[20], const void* data, size_t length) {
  SHA1(static_cast<const unsigned char*>(data), length, out);
}

void HmacSha1(const void* key, size_t keyLength, const void* data, size_t dataLength, uint8_t* out,
              size_t outLength) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  // For an empty key or text OpenSSL gets the address of this byte with length 0, so the caller's
  // pointer may be null then.
  static const unsigned char kEmpty = 0;
  if (!HMAC(EVP_sha1(), keyLength ? key : &kEmpty, static_cast<int>(keyLength),
            dataLength ? static_cast<const unsigned char*>(data) : &kEmpty, dataLength, mac, &macLength))
    macLength = 0;
  // An outLength of 12 gets the first 12 bytes; with 32, 20 are copied and the last 12 stay as
  // they were.
  size_t n = outLength < macLength ? outLength : macLength;
  if (out && n) std::memcpy(out, mac, n);
  // Wipes the stack copy; a plain memset just before the return could be optimised away.
  OPENSSL_cleanse(mac, sizeof mac);
}

std::string HmacSha1Hex(const std::string& key, const std::string& data) {
  uint8_t out[20];
  // HMAC with an empty key is not the same value as plain SHA-1, so without this branch the
  // results for an empty key would change.
  if (key.empty())
    Sha1(out, data.data(), data.size());
  else
    HmacSha1(key.data(), key.size(), data.data(), data.size(), out, sizeof out);
  return BytesToHex(out, sizeof out);
}

std::string BytesToHex(const void* bytes, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  const auto* b = static_cast<const uint8_t*>(bytes);
  std::string out;
  out.resize(count * 2);
  for (size_t i = 0; i < count; ++i) {
    // The bytes are unsigned, so both halves index 0 to 15: 0xa5 gives 'a' and '5'.
    out[2 * i] = kHex[b[i] >> 4];
    out[2 * i + 1] = kHex[b[i] & 0x0F];
  }
  return out;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ToUpperHex(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

std::vector<uint8_t> HexToBytes(const std::string& text) {
  // The halving rounds down, so "abc" gives one byte, 0xab, and 2 * i + 1 stays inside the text.
  std::vector<uint8_t> out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    // Like "%02x": a leading digit alone still counts, a non-digit gives 0.
    if (hi < 0)
      out[i] = 0;
    else if (lo < 0)
      out[i] = static_cast<uint8_t>(hi);
    else
      out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

std::error_code CalcFileMd5(const std::wstring& path, std::string& hex, const std::atomic<bool>* cancel) {
  // Blocks of 512 KiB (the unit of cancellation and of the optional pause),
  // each read in pieces small enough to be hashed while still in cache.
  constexpr size_t kBlock = 512 * 1024;
  constexpr size_t kPiece = 128 * 1024;
  int delayMs = 0;
  GetXmlConfigInt(delayMs, L"md5_delay_time", L"transfercfg.xml", L"value", L"id");

  // A FIFO would block the open, a device never reach its end.
  int openError = 0;
  int fd = OpenRegularFile(path, O_RDONLY, openError);
  if (fd < 0 && openError == kNotRegularFile) {
    struct stat st {};
    // The open error does not say what the path is, so a second look tells a folder from other
    // special files.
    const bool folder = ::stat(ToFsPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return std::error_code(folder ? EISDIR : EINVAL, std::generic_category());
  }
  if (fd < 0) return std::error_code(openError, std::generic_category());
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kPiece]);
  CMd5Hash md5;
  std::error_code result;
  // Relaxed order is enough, as the flag announces no other data.
  auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  bool eof = false;
  // The flag is looked at between blocks, so after it is set up to 512 KiB may still be read.
  while (!eof && !cancelled()) {
    size_t inBlock = 0;
    while (inBlock < kBlock) {
      ssize_t n = ::read(fd, buffer.get(), std::min(kPiece, kBlock - inBlock));
      if (n < 0) {
        // A signal interrupted the read before it delivered data, so it is tried again.
        if (errno == EINTR) continue;
        result = std::error_code(errno, std::generic_category());
        // Leaves the inner loop only; the check of result after it ends the outer one, so an error
        // still reaches the close.
        break;
      }
      if (n == 0) {
        eof = true;
        break;
      }
      md5.Update(buffer.get(), static_cast<size_t>(n));
      inBlock += static_cast<size_t>(n);
    }
    if (result) break;
    // A file of 1 MiB and 100 bytes pauses twice, not after its tail.
    if (inBlock == kBlock && delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  }
  ::close(fd);
  if (result) return result;
  // A read error is reported ahead of a cancellation. A flag set during the last block still
  // discards the digest, although the whole file was read.
  if (cancelled()) return std::error_code(60000, std::generic_category());
  md5.Final();
  hex = ToUpperHex(md5.HexDigest());
  return std::error_code();
}

// Lower case, unlike CalcFileMd5, so the two texts for the same bytes can differ when compared
// directly.
std::error_code CalcStringMd5(const std::string& data, std::string& hex) {
  if (data.empty()) return std::error_code();
  CMd5Hash md5;
  md5.Update(data.data(), data.size());
  md5.Final();
  hex = md5.HexDigest();
  return std::error_code();
}
