/*
 * Turns byte buffers into enciphered blocks and back, and builds the hex tokens for saved
 * passwords on top of that. On the way in, bytes are packed into 32-bit words, a length word is
 * appended, the block is mixed in place and written out as whole words. The way back runs the same
 * steps in reverse and trusts the length word only after a range check. Both directions must agree
 * on byte order, key padding and round count, or stored tokens can no longer be read.
 */
#include "core/cipher.h"

#include <openssl/crypto.h>

#include <cstring>

#include "core/digest.h"

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

// Stored tokens depend on these two texts: never change them.
const char kTokenPrefix[] = "Lumora/token:v1#0b6e3f92c4a8d157e29f4c3";  // 39 characters
const char kTokenKey[] = "lumora.saved-password.key/v1!";                // 29 characters
// sizeof counts the closing zero, hence the minus 1. DecryptToken cuts off exactly this many
// characters.
static_assert(sizeof(kTokenPrefix) - 1 == 39, "token prefix length is part of the format");
static_assert(sizeof(kTokenKey) - 1 == 29, "token key length is part of the format");

// Packs bytes lowest first and fills the last word with zeros: 5 bytes give 2 words, the fifth
// byte landing in the low 8 bits of the second.
std::vector<uint32_t> ToWords(const void* data, size_t length) {
  std::vector<uint32_t> words((length + 3) / 4, 0);
  const auto* b = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) words[i / 4] |= static_cast<uint32_t>(b[i]) << (8 * (i % 4));
  return words;
}

void KeyWords(const void* key, size_t keyLength, uint32_t k[4]) {
  // A key shorter than 16 bytes is filled up with zeros.
  uint8_t bytes[16] = {};
  std::memcpy(bytes, key, keyLength < 16 ? keyLength : 16);
  for (int i = 0; i < 4; ++i)
    k[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
           static_cast<uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
  OPENSSL_cleanse(bytes, sizeof bytes);
}

// Both p & 3 and e lie in 0..3, so their XOR is always a valid index into k.
inline uint32_t Mx(uint32_t sum, uint32_t y, uint32_t z, size_t p, uint32_t e, const uint32_t k[4]) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void Encipher(std::vector<uint32_t>& v, const uint32_t k[4]) {
  size_t n = v.size();
  if (n < 2) return;
  // Short blocks get more rounds: 3 words give 6 + 52 / 3 = 23, and 53 words or more give 6.
  uint32_t rounds = static_cast<uint32_t>(6 + 52 / n), sum = 0, z = v[n - 1], y;
  do {
    sum += kDelta;
    uint32_t e = (sum >> 2) & 3;
    size_t p;
    for (p = 0; p < n - 1; ++p) {
      y = v[p + 1];
      // z takes the new value of this word, so each step feeds the next one.
      z = v[p] += Mx(sum, y, z, p, e, k);
    }
    // The last word's right-hand neighbour wraps round to v[0], already changed in this round. p
    // is n - 1 here.
    y = v[0];
    z = v[n - 1] += Mx(sum, y, z, p, e, k);
  } while (--rounds);
}

void Decipher(std::vector<uint32_t>& v, const uint32_t k[4]) {
  size_t n = v.size();
  if (n < 2) return;
  // Starts from the sum that Encipher ended with; the product wraps modulo 2^32 just as the
  // repeated additions did.
  uint32_t rounds = static_cast<uint32_t>(6 + 52 / n), sum = rounds * kDelta, y = v[0], z;
  do {
    uint32_t e = (sum >> 2) & 3;
    size_t p;
    // Words are undone last to first, so both neighbours hold the values they had when this word
    // was enciphered.
    for (p = n - 1; p > 0; --p) {
      z = v[p - 1];
      y = v[p] -= Mx(sum, y, z, p, e, k);
    }
    z = v[n - 1];
    y = v[0] -= Mx(sum, y, z, p, e, k);
    sum -= kDelta;
  } while (--rounds);
}

// count must not exceed 4 * words.size(). A smaller count drops the padding.
void WordsToBytes(const std::vector<uint32_t>& words, size_t count, std::vector<uint8_t>& out) {
  out.resize(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
}

}  // namespace

size_t XxteaEncrypt(std::vector<uint8_t>& out, const void* data, size_t length, const void* key, size_t keyLength) {
  // The length has to fit the single 32-bit word appended below.
  if (!data || length == 0 || !key || keyLength == 0 || length > 0xFFFFFFFFu) return 0;
  std::vector<uint32_t> v = ToWords(data, length);
  // With this word even one byte of data makes two words, the least Encipher works on. 5 bytes
  // become 3 words, so 12 bytes come out.
  v.push_back(static_cast<uint32_t>(length));
  uint32_t k[4];
  KeyWords(key, keyLength, k);
  Encipher(v, k);
  OPENSSL_cleanse(k, sizeof k);
  WordsToBytes(v, v.size() * 4, out);
  return out.size();
}

size_t XxteaDecrypt(std::vector<uint8_t>& out, const void* data, size_t length, const void* key, size_t keyLength) {
  if (!data || length == 0 || !key || keyLength == 0) return 0;
  std::vector<uint32_t> v = ToWords(data, length);
  uint32_t k[4];
  KeyWords(key, keyLength, k);
  Decipher(v, k);
  OPENSSL_cleanse(k, sizeof k);
  // The last word carries the plain length, which must fit the words before it.
  uint64_t plain = v.back();
  // A one-word block always fails here, since no words are left for data. On failure out keeps its
  // old content, so callers must go by the return value.
  if (plain == 0 || plain > 4 * static_cast<uint64_t>(v.size() - 1)) return 0;
  WordsToBytes(v, static_cast<size_t>(plain), out);
  OPENSSL_cleanse(v.data(), v.size() * sizeof(uint32_t));
  return out.size();
}

// An 8-character password makes 47 bytes, so 12 words plus the length word: 52 bytes, or 104 hex
// digits.
std::string EncryptToken(const std::string& password) {
  std::string plain = std::string(kTokenPrefix) + password;
  std::vector<uint8_t> out;
  size_t n = XxteaEncrypt(out, plain.data(), plain.size(), kTokenKey, sizeof(kTokenKey) - 1);
  OPENSSL_cleanse(plain.data(), plain.size());
  return n ? BytesToHex(out.data(), n) : std::string();
}

std::string DecryptToken(const std::string& token) {
  std::vector<uint8_t> bytes = HexToBytes(token);
  if (bytes.empty()) return std::string();
  std::vector<uint8_t> plain;
  size_t n = XxteaDecrypt(plain, bytes.data(), bytes.size(), kTokenKey, sizeof(kTokenKey) - 1);
  if (n == 0) return std::string();
  // Up to the first zero byte, without the prefix (dropped by its length).
  size_t end = 0;
  while (end < n && plain[end] != 0) ++end;
  constexpr size_t kPrefix = sizeof(kTokenPrefix) - 1;
  // An empty password gives the same empty string as a failure.
  std::string result = end > kPrefix ? std::string(plain.begin() + kPrefix, plain.begin() + end) : std::string();
  OPENSSL_cleanse(plain.data(), plain.size());
  return result;
}
