/*
 * Checks the digests, the hexadecimal conversions and the file MD5 against known answers, and also
 * the XXTEA cipher and the password tokens built with it. Most tests walk a table of inputs and
 * expected texts and then add the edge cases: empty input, truncation, cancellation, wrong keys.
 * The file tests write into temporary folders, and one of them sets the configuration folder for
 * the whole process and has to reset it.
 */
#include "core/digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/cipher.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "core/xmlconfig.h"

namespace {

// Runs the whole sequence in one go, as the reference for the byte-by-byte feeding below.
std::string Md5Hex(const std::string& data) {
  CMd5Hash md5;
  md5.Update(data.data(), data.size());
  md5.Final();
  return md5.HexDigest();
}

std::string Sha1Hex(const std::string& data) {
  uint8_t out[20];
  Sha1(out, data.data(), data.size());
  return BytesToHex(out, sizeof out);
}

// The 62-character text does not fit one 64-byte block together with its padding, and the
// 80-character one is longer than a block, so both need a second block.
TEST(Digests, Md5MeetsRfc1321) {
  struct Case {
    std::string in;
    std::string md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Md5Hex(c.in), c.md5) << c.in;
    // Fed in pieces, the digest is the same; Update after Final is ignored.
    CMd5Hash md5;
    // One byte at a time makes the 80-character text cross the block edge between two calls.
    for (char ch : c.in) md5.Update(&ch, 1);
    md5.Final();
    md5.Update("junk", 4);
    md5.Final();
    EXPECT_EQ(md5.HexDigest(), c.md5);
  }
  std::string hex = "unchanged";
  // An error code counts as true when it holds an error, so EXPECT_FALSE means success here.
  EXPECT_FALSE(CalcStringMd5("", hex));
  EXPECT_EQ(hex, "unchanged");
  EXPECT_FALSE(CalcStringMd5("abc", hex));
  EXPECT_EQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Digests, Sha1MeetsFips180) {
  struct Case {
    std::string in;
    std::string sha1;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // The message is cut to 20 characters because one input is a million long.
  for (const auto& c : cases) EXPECT_EQ(Sha1Hex(c.in), c.sha1) << c.in.substr(0, 20);
}

TEST(Digests, HmacSha1MeetsRfc2202) {
  std::string key25;
  // The bytes 0x01 to 0x19, which cannot be typed as readable text.
  for (int i = 1; i <= 25; ++i) key25 += static_cast<char>(i);
  struct Case {
    std::string key;
    std::string data;
    std::string mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {key25, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const auto& c : cases) EXPECT_EQ(HmacSha1Hex(c.key, c.data), c.mac) << c.data;

  // Truncated output copies only what fits.
  uint8_t out[12] = {};
  // Uses row 4, the truncation vector, so rows must not be inserted before it. The 12 bytes are
  // the first 24 of its 40 hex digits.
  HmacSha1(cases[4].key.data(), cases[4].key.size(), cases[4].data.data(), cases[4].data.size(), out, sizeof out);
  EXPECT_EQ(BytesToHex(out, sizeof out), "4c1a03424b55e07fe7f27be1");
  // A key longer than a block acts as its SHA-1.
  std::string longKey(100, 'k');
  uint8_t keyDigest[20];
  Sha1(keyDigest, longKey.data(), longKey.size());
  // The length 20 is given explicitly because a digest may contain a zero byte, which would
  // otherwise end the string early.
  EXPECT_EQ(HmacSha1Hex(longKey, "data"), HmacSha1Hex(std::string(reinterpret_cast<char*>(keyDigest), 20), "data"));
  // No key: plain SHA-1.
  EXPECT_EQ(HmacSha1Hex("", "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(HexText, BothDirections) {
  const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(BytesToHex(bytes, 4), "000fa5ff");
  // A null pointer is fine as long as the count is 0, since nothing is read.
  EXPECT_EQ(BytesToHex(nullptr, 0), "");
  // In "zz1g" the first pair has no leading digit and gives 0x00, while the second keeps its 1 and
  // gives 0x01.
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"000fa5FF", {0x00, 0x0f, 0xa5, 0xff}},
      {"abc", {0xab}},  // lone last character not counted
      {"zz1g", {0x00, 0x01}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(HexToBytes(c.text), c.bytes) << c.text;
}

TEST(FileMd5, WholeFilesCancellationAndErrors) {
  TestTempDir dir;
  std::string pattern;
  // Makes 1,048,676 bytes that start 3, 10, 17. As 7 is odd, they run through all 256 byte values,
  // zero included.
  for (size_t i = 0; i < 1048576 + 100; ++i) pattern += static_cast<char>((i * 7 + 3) & 0xff);
  struct Case {
    std::string name;
    std::string content;
    std::string md5;
  } cases[] = {
      {"empty", "", "D41D8CD98F00B204E9800998ECF8427E"},
      {"small", "abc", "900150983CD24FB0D6963F7D28E17F72"},
      // Two full blocks and a tail.
      {"large", pattern, "906A2D56ECA70CBEF9586883687D6617"},
  };
  for (const auto& c : cases) {
    std::string hex;
    auto p = dir.Write(c.name, c.content);
    EXPECT_FALSE(CalcFileMd5(FromFsPath(p), hex)) << c.name;
    EXPECT_EQ(hex, c.md5) << c.name;
  }
  // With a pause configured the digest is the same.
  TestTempDir cfg;
  // The setting is read on each CalcFileMd5 call, so writing the file and pointing the override at
  // it is enough; the large file then pauses twice for one millisecond.
  cfg.Write("transfercfg.xml", "<c><i id=\"md5_delay_time\" value=\"1\"/></c>");
  SetConfigDirectoryOverride(cfg.wpath());
  std::string paused;
  EXPECT_FALSE(CalcFileMd5(FromFsPath(dir.path() / "large"), paused));
  // Must be reset before the calls below, or they would go on using this folder.
  SetConfigDirectoryOverride(L"");
  EXPECT_EQ(paused, "906A2D56ECA70CBEF9586883687D6617");

  // Set before the call, so not a single block is read.
  std::atomic<bool> cancel{true};
  // The same text is passed to each failing call from here on, and the last check shows that none
  // of them wrote to it.
  std::string hex = "kept";
  auto ec = CalcFileMd5(FromFsPath(dir.path() / "large"), hex, &cancel);
  EXPECT_EQ(ec, std::error_code(60000, std::generic_category()));
  EXPECT_EQ(hex, "kept");
  ec = CalcFileMd5(FromFsPath(dir.path() / "missing"), hex);
  // Here the error of the open itself comes back unchanged.
  EXPECT_EQ(ec, std::error_code(ENOENT, std::generic_category()));
  ec = CalcFileMd5(dir.wpath(), hex);  // a folder cannot be read as a file
  EXPECT_EQ(ec, std::error_code(EISDIR, std::generic_category()));
  // Neither a FIFO (whose open would wait for a writer) nor a device that
  // never ends is read.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  // The type is judged after following the link, so this counts as a device and not as a link or a
  // regular file.
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero");
  for (const char* special : {"fifo", "zero"}) {
    ec = CalcFileMd5(FromFsPath(dir.path() / special), hex);
    EXPECT_EQ(ec, std::error_code(EINVAL, std::generic_category())) << special;
  }
  EXPECT_EQ(hex, "kept");
}

TEST(Xxtea, KnownAnswersAndRoundTrips) {
  struct Case {
    std::string data;
    std::string key;
    std::string cipherHex;  // from an independent implementation
  } cases[] = {
      {"hello", "0123456789abcdef", "44b08d5d74d5d9c96a2daedd"},
      {"The quick brown fox jumps over the lazy dog", "key",
       "cf151c76c90944263db61660ccef37a427e5d861d34058eba77aeb4e7b68d7e1a87a20e459f86d8ad44f0f9f2cec547c"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> enc, dec;
    size_t n = XxteaEncrypt(enc, c.data.data(), c.data.size(), c.key.data(), c.key.size());
    // The data is rounded up to whole 4-byte words and one more word is added: 5 bytes become 8 +
    // 4 = 12, the 24 hex digits of the first row.
    ASSERT_EQ(n, (c.data.size() + 3) / 4 * 4 + 4);
    EXPECT_EQ(BytesToHex(enc.data(), n), c.cipherHex);
    // Decryption returns the exact size, 5 and not the padded 8, so the padding does not show up
    // in the text.
    ASSERT_EQ(XxteaDecrypt(dec, enc.data(), n, c.key.data(), c.key.size()), c.data.size());
    EXPECT_EQ(std::string(dec.begin(), dec.end()), c.data);
  }
  // Only the first 16 key bytes take part.
  std::vector<uint8_t> a, b, out;
  // The two keys differ only after their sixteenth character, so the results must be equal.
  XxteaEncrypt(a, "payload", 7, "0123456789abcdefXYZ", 19);
  XxteaEncrypt(b, "payload", 7, "0123456789abcdefQ", 17);
  EXPECT_EQ(a, b);
  // Failures.
  EXPECT_EQ(XxteaEncrypt(out, "", 0, "k", 1), 0u);
  // Empty data and an empty key are both refused with size 0.
  EXPECT_EQ(XxteaEncrypt(out, "x", 1, "", 0), 0u);
  // A wrong key is noticed and gives 0 instead of scrambled bytes.
  EXPECT_EQ(XxteaDecrypt(out, a.data(), a.size(), "wrong key", 9), 0u);
  // Four bytes are one word, while the shortest output of XxteaEncrypt is two.
  EXPECT_EQ(XxteaDecrypt(out, "abcd", 4, "k", 1), 0u);
}

// The fixed token guards the key and the format: if both functions changed together, the round
// trips below would still pass, but passwords stored earlier would be lost.
TEST(Tokens, PasswordsComeBackAndJunkGivesNothing) {
  // Stored tokens must stay readable: this one was made by an earlier build.
  EXPECT_EQ(DecryptToken("29579a42c5643f849f3a8c112e518865d2ff957bb7ae27202b125fb49e315093d19a21568a927ec4095c0c1863ab"
                         "29dd2eb50507"),
            "secret");
  struct Case {
    std::string password;
    std::string back;
  } cases[] = {
      {"secret", "secret"},
      {"", ""},
      {"pässwörd 网络 !@#$%^&*()", "pässwörd 网络 !@#$%^&*()"},
      {std::string("ab\0cd", 5), "ab"},  // cut at a zero byte
      {std::string(300, 'p'), std::string(300, 'p')},
  };
  for (const auto& c : cases) {
    std::string token = EncryptToken(c.password);
    // Each 4-byte word takes 8 hex digits. For "secret" that is (39 + 6 + 3) / 4 = 12 words and
    // one more, so 104 digits. The size counts bytes, so an accented letter in UTF-8 adds two.
    EXPECT_EQ(token.size(), 8 * ((39 + c.password.size() + 3) / 4 + 1));
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(DecryptToken(token), c.back);
  }
  // Texts that are not tokens, or whose plain text is shorter than the prefix.
  std::vector<uint8_t> shortBlock;
  // This is proper cipher text of five characters, so decrypting alone does not rule it out; the
  // plain text has to be checked as well.
  XxteaEncrypt(shortBlock, "short", 5, "lumora.saved-password.key/v1!", 29);
  // The third text is valid hexadecimal but stands for 10 bytes, which is no whole number of
  // 4-byte words.
  for (const std::string& junk : {std::string(""), std::string("zz"), std::string("00112233445566778899"),
                                  BytesToHex(shortBlock.data(), shortBlock.size())})
    EXPECT_EQ(DecryptToken(junk), "") << junk;
}

}  // namespace
