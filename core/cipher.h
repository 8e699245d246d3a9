#pragma once
// XXTEA (Corrected Block TEA) with a length-carrying wrapper, and the saved
// password tokens built on it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/export.h"

// Enciphers data followed by a word holding its length; returns the number of
// bytes in out (4 per word), 0 for empty data or an empty key. Only the first
// 16 key bytes take part.
LUMORA_API size_t XxteaEncrypt(std::vector<uint8_t>& out, const void* data, size_t length, const void* key,
                               size_t keyLength);
// Deciphers a block made by XxteaEncrypt; returns the number of plain bytes
// in out, 0 on failure (empty input or key, a length word that does not fit
// the block, or a length of 0).
LUMORA_API size_t XxteaDecrypt(std::vector<uint8_t>& out, const void* data, size_t length, const void* key,
                               size_t keyLength);

// Lower-case hex token of a password; "" when enciphering fails.
LUMORA_API std::string EncryptToken(const std::string& password);
// The password of a token; "" for anything that is not a token of ours.
LUMORA_API std::string DecryptToken(const std::string& token);
