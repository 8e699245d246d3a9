#pragma once
// MD5, SHA-1 and HMAC-SHA1 (OpenSSL libcrypto) and hexadecimal texts.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "core/export.h"

// Streaming MD5: construct, Update any number of times, Final, then read.
class LUMORA_API CMd5Hash {
 public:
  CMd5Hash();
  ~CMd5Hash();
  CMd5Hash(const CMd5Hash&) = delete;
  CMd5Hash& operator=(const CMd5Hash&) = delete;

  // Ignored once finished.
  void Update(const void* data, size_t count);
  // Pads and stores the digest; a second call does nothing.
  void Final();
  bool IsFinished() const { return m_finished; }
  // 32 lower-case hexadecimal characters; only valid after Final.
  std::string HexDigest() const;
  const uint8_t* Digest() const { return m_digest; }

 private:
  void* m_ctx = nullptr;  // EVP_MD_CTX
  uint8_t m_digest[16] = {};
  bool m_finished = false;
};

// One-shot SHA-1 into out[20].
LUMORA_API void Sha1(uint8_t out[20], const void* data, size_t length);
// HMAC-SHA1 (RFC 2104); copies min(outLength, 20) bytes of the MAC.
LUMORA_API void HmacSha1(const void* key, size_t keyLength, const void* data, size_t dataLength, uint8_t* out,
                         size_t outLength);
// 40 lower-case hex characters of HMAC-SHA1(key, data); plain SHA-1 of data
// when key is empty.
LUMORA_API std::string HmacSha1Hex(const std::string& key, const std::string& data);

// "%02x" per byte.
LUMORA_API std::string BytesToHex(const void* bytes, size_t count);
// Two characters per byte; a pair that is not hexadecimal gives 0, a lone
// last character is not counted.
LUMORA_API std::vector<uint8_t> HexToBytes(const std::string& text);

// MD5 of a file as 32 upper-case hex characters. Reads in large blocks; when
// transfercfg.xml md5_delay_time is positive it pauses that many milliseconds
// after each full block. Open/read failures come back as errno values in the
// generic category, cancellation (cancel set) as generic 60000; hex is only
// written on success.
LUMORA_API std::error_code CalcFileMd5(const std::wstring& path, std::string& hex,
                                       const std::atomic<bool>* cancel = nullptr);
// MD5 of data as 32 lower-case hex characters; empty data leaves hex unchanged.
LUMORA_API std::error_code CalcStringMd5(const std::string& data, std::string& hex);
