/*
 * Keeps the remembered accounts in memory and moves them to and from userinfo.xml. Loading reads
 * the text and the installation key, parses the XML and opens the password tokens; saving runs the
 * other way, sealing the passwords again and replacing the old text as a whole. A single
 * CAccountInfo holds the list, the current names and a copy of the names last read or written,
 * guarded by one recursive lock. The sealing and XML functions keep no state and work on whatever
 * key and text they are given. Setting a current name touches memory only, so callers set both
 * names before SaveUser if the write is to carry them.
 */
#include "core/account_info.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <filesystem>
#include <sstream>

#include <pugixml.hpp>

#include "core/atomic_file.h"
#include "core/cipher.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/log.h"
#include "core/private_file.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

const char* const kOperatorMailSuffix = "@8210.cn";
const char* const kOperatorMailMarker = "@8210";

namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// The part before the mail-domain suffix when the name carries it after its
// first character; the whole name otherwise.
std::string LoginNameFromUser(const std::string& user) {
  size_t pos = user.find(kOperatorMailSuffix);
  if (pos != std::string::npos && pos >= 1) return user.substr(0, pos);
  return user;
}

// Empty text passes here and is turned away by the length check in OpenSealed. An upper-case token
// fails, which leaves it to the fixed-key form, where case does not matter.
bool IsLowerHex(const std::string& text) {
  return text.size() % 2 == 0 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The lambda takes an unsigned char because std::tolower is undefined for the negative values a
// plain char can hold.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// A GCM context for the key and nonce with the account as associated data;
// empty when it cannot be made.
CipherCtx StartGcm(bool encrypt, const std::vector<uint8_t>& key, const uint8_t* nonce, const std::string& user) {
  // The cipher reads 32 bytes from key.data() with no check here, so a caller must compare the key
  // with kPasswordKeySize first, as SealPassword and OpenSealed do.
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  const int enc = encrypt ? 1 : 0;
  int len = 0;
  // The order matters: the cipher, then the nonce length, then key and nonce, and the account name
  // before any password bytes. The update with a null output only authenticates the name. It is
  // not stored in the token, but the tag covers it, so a token moved to another account does not
  // open.
  const bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                  EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce, enc) == 1 &&
                  EVP_CipherUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(user.data()),
                                   static_cast<int>(user.size())) == 1;
  return ok ? std::move(ctx) : CipherCtx();
}

// The middle part of a GCM run: size bytes from in to out (none is fine).
bool GcmBytes(EVP_CIPHER_CTX* ctx, const uint8_t* in, size_t size, uint8_t* out) {
  // An empty password skips the update; the tag still covers the account name.
  int len = 0;
  return size == 0 || EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(size)) == 1;
}

bool OpenSealed(const std::string& token, const std::string& user, const std::vector<uint8_t>& key,
                std::string& password) {
  if (key.size() != kPasswordKeySize || !IsLowerHex(token)) return false;
  std::vector<uint8_t> bytes = HexToBytes(token);
  if (bytes.size() < kNonceSize + kTagSize) return false;
  // A token for "secret" has 68 digits, so 34 bytes, and 34 - 12 - 16 leaves 6 of cipher text. The
  // length check above keeps this unsigned subtraction from wrapping; exactly 28 bytes is accepted
  // and opens to an empty password.
  const size_t cipherSize = bytes.size() - kNonceSize - kTagSize;
  std::string plain(cipherSize, '\0');
  auto* out = reinterpret_cast<uint8_t*>(plain.data());
  CipherCtx ctx = StartGcm(false, key, bytes.data(), user);
  int len = 0;
  // GcmBytes writes plain text before anything is verified. The tag has to be set before
  // EVP_CipherFinal_ex, which makes the comparison and fails on a mismatch.
  const bool ok = ctx && GcmBytes(ctx.get(), bytes.data() + kNonceSize, cipherSize, out) &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                                      bytes.data() + kNonceSize + cipherSize) == 1 &&
                  EVP_CipherFinal_ex(ctx.get(), out + cipherSize, &len) == 1;
  // The caller sees the text only after the tag matched. The wipe then clears either the
  // unverified text or the string swapped out of password.
  if (ok) password.swap(plain);
  OPENSSL_cleanse(plain.data(), plain.size());
  return ok;
}

// A token of the older form is exactly what the fixed-key cipher makes of
// its password; anything else that happens to decipher is not one.
bool OpenFixedKeyToken(const std::string& token, std::string& password) {
  std::string plain = DecryptToken(token);
  if (plain.empty()) return false;
  // The check relies on EncryptToken giving the same text for the same password each time. Only
  // the given token is lowered, so a token stored in upper case still matches.
  std::string again = EncryptToken(plain);
  if (again.empty() || again != Lower(token)) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return false;
  }
  password.swap(plain);
  return true;
}

// --- installation key -------------------------------------------------------

std::wstring KeyPath() {
  // The name is appended directly, so the folder text must end with a separator. An empty result
  // means there is no data folder.
  std::wstring folder = GetDataFolder(true);
  return folder.empty() ? std::wstring() : folder + L"userinfo.key";
}

// A key of the wrong size counts as none: 31 bytes give an empty vector, just like an absent key.
// The string that held the bytes is wiped on both paths.
std::vector<uint8_t> ReadKey() {
  std::string data;
  std::wstring path = KeyPath();
  if (path.empty() || !ReadWholeFile(path, data) || data.size() != kPasswordKeySize) {
    OPENSSL_cleanse(data.data(), data.size());
    return {};
  }
  std::vector<uint8_t> key(data.begin(), data.end());
  OPENSSL_cleanse(data.data(), data.size());
  return key;
}

// The key, made when there is none. Two processes making it at once agree
// on the first one linked into place.
std::vector<uint8_t> EnsureKey() {
  std::vector<uint8_t> key = ReadKey();
  if (!key.empty()) return key;
  const std::wstring path = KeyPath();
  if (path.empty()) return {};
  std::vector<uint8_t> fresh(kPasswordKeySize);
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return {};
  const std::string target = ToFsPath(path).string();
  std::string temp = target + ".XXXXXX";
  // mkstemp replaces the six X in place, so temp holds the real name for the link, rename and
  // unlink below. It lies beside the target because link and rename cannot cross file systems.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return {};
  // The bytes are flushed before the key gets its final name, so the name does not appear ahead of
  // its content.
  bool ok = ::fchmod(fd, 0600) == 0 &&
            ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && ::fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even when an earlier
  // step failed.
  ok = (::close(fd) == 0) && ok;
  // link refuses an existing target, whereas rename would replace it. With rename here, a second
  // process could overwrite a key under which the first has already sealed passwords.
  if (ok && ::link(temp.c_str(), target.c_str()) != 0) {
    // Either another process was first, or the file there is damaged.
    if (errno == EEXIST) {
      // A readable key means another process won, and its key must be used instead of the fresh
      // one. An unreadable one is replaced by the rename, after which tokens sealed under the
      // former key no longer open.
      key = ReadKey();
      if (!key.empty()) {
        ::unlink(temp.c_str());
        OPENSSL_cleanse(fresh.data(), fresh.size());
        return key;
      }
      ok = ::rename(temp.c_str(), target.c_str()) == 0;
    } else {
      ok = false;
    }
  }
  ::unlink(temp.c_str());
  if (!ok) {
    OPENSSL_cleanse(fresh.data(), fresh.size());
    return {};
  }
  return fresh;
}

// Gives true for "1" only; a missing attribute, "0" and "2" all give false.
bool ReadFlag(const pugi::xml_node& node, const char* name) {
  pugi::xml_attribute attr = node.attribute(name);
  if (!attr) return false;
  int value = 0;
  return ParseXmlInt(Utf8ToWide(attr.value()), value) && value == 1;
}

}  // namespace

// Lays out nonce, cipher text and tag in one buffer and returns it as hex. An 11-byte password
// takes 12 + 11 + 16 = 39 bytes, so 78 digits. The nonce is drawn anew at each call because GCM
// must not use one twice under the same key.
std::string SealPassword(const std::string& password, const std::string& user, const std::vector<uint8_t>& key) {
  if (key.size() != kPasswordKeySize) return {};
  std::vector<uint8_t> out(kNonceSize + password.size() + kTagSize);
  if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1) return {};
  uint8_t* tag = out.data() + kNonceSize + password.size();
  CipherCtx ctx = StartGcm(true, key, out.data(), user);
  int len = 0;
  // The tag exists only after EVP_CipherFinal_ex, which writes no bytes of its own in GCM mode;
  // the last call then fills the final 16 bytes.
  const bool ok = ctx &&
                  GcmBytes(ctx.get(), reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                           out.data() + kNonceSize) &&
                  EVP_CipherFinal_ex(ctx.get(), tag, &len) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
  std::string token = ok ? BytesToHex(out.data(), out.size()) : std::string();
  OPENSSL_cleanse(out.data(), out.size());
  return token;
}

bool OpenSavedPassword(const std::string& token, const std::string& user, const std::vector<uint8_t>& key,
                       std::string& password) {
  password.clear();
  if (token.empty()) return false;
  // The sealed form is tried first. With an empty key it fails at once, so older tokens still load
  // before an installation key exists.
  return OpenSealed(token, user, key, password) || OpenFixedKeyToken(token, password);
}

bool ParseUserInfoXml(const std::string& xml, const std::vector<uint8_t>& key, UserInfoFileContent& content) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto)) return false;
  pugi::xml_node root = doc.child("info");
  if (!root) return false;

  // Everything is gathered in a local value and moved out at the end, which leaves the caller's
  // content as it was on the failing returns above.
  UserInfoFileContent read;
  read.curUser = root.child("cur_user").text().as_string();
  read.curLoginName = root.child("cur_loginName").text().as_string();
  if (read.curLoginName.empty()) read.curLoginName = LoginNameFromUser(read.curUser);

  // Any element below acc_list counts as an account whatever its name, in document order and
  // without merging duplicates. Entries without a user are skipped, so they vanish at the next
  // write.
  for (pugi::xml_node acc : root.child("acc_list").children()) {
    if (acc.type() != pugi::node_element) continue;
    _userInfo account;
    account.user = acc.attribute("user").as_string();
    if (account.user.empty()) continue;
    account.loginName = acc.attribute("loginName").as_string();
    if (account.loginName.empty()) account.loginName = LoginNameFromUser(account.user);
    account.mobile = acc.attribute("mobile").as_string();
    account.uploadpath = Utf8ToWide(acc.attribute("uploadpath").as_string());
    account.auto_login = ReadFlag(acc, "auto_login");
    account.firstlogin = ReadFlag(acc, "firstlogin");
    const std::string token = acc.attribute("cached_token").as_string();
    // A token that opens neither way: no saved password, so nothing to sign
    // in with automatically either.
    if (!token.empty() && !OpenSavedPassword(token, account.user, key, account.password))
      account.auto_login = false;
    read.accounts.push_back(std::move(account));
  }
  content = std::move(read);
  return true;
}

std::string BuildUserInfoXml(const UserInfoFileContent& content, const std::vector<uint8_t>& key) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("info");
  root.append_child("cur_user").text().set(content.curUser.c_str());
  root.append_child("cur_loginName").text().set(content.curLoginName.c_str());
  pugi::xml_node list = root.append_child("acc_list");
  for (const _userInfo& account : content.accounts) {
    pugi::xml_node acc = list.append_child("acc");
    acc.append_attribute("user") = account.user.c_str();
    acc.append_attribute("loginName") = account.loginName.c_str();
    acc.append_attribute("mobile") = account.mobile.c_str();
    // Written as a number because pugixml stores a bool as "true" or "false", which ReadFlag would
    // not take as set.
    acc.append_attribute("auto_login") = account.auto_login ? 1 : 0;
    acc.append_attribute("firstlogin") = account.firstlogin ? 1 : 0;
    acc.append_attribute("uploadpath") = WideToUtf8(account.uploadpath).c_str();
    // No password gives an empty token, and loading that leaves auto_login as stored. An empty key
    // also gives an empty token here, since SealPassword rejects it.
    std::string token = account.password.empty() ? std::string() : SealPassword(account.password, account.user, key);
    acc.append_attribute("cached_token") = token.c_str();
  }
  std::ostringstream out;
  doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

CAccountInfo& CAccountInfo::Get() {
  static CAccountInfo info;
  return info;
}

void CAccountInfo::Load() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Clearing comes before the early returns, so a missing or unparsable text leaves an empty list
  // while the current names stay.
  m_accounts.clear();
  const std::wstring folder = GetDataFolder(true);
  std::string xml;
  if (folder.empty() || !ReadWholeFile(folder + L"userinfo.xml", xml)) return;
  std::vector<uint8_t> key = ReadKey();
  UserInfoFileContent content;
  const bool parsed = ParseUserInfoXml(xml, key, content);
  OPENSSL_cleanse(key.data(), key.size());
  if (!parsed) {
    LogError(L"CAccountInfo::Load userinfo.xml is not an account list; no accounts loaded\n");
    return;
  }
  m_curUserName = std::move(content.curUser);
  m_curLoginName = std::move(content.curLoginName);
  m_accounts = std::move(content.accounts);
  // SaveUser compares against these copies to tell whether the current names still need writing.
  m_fileCurUserName = m_curUserName;
  m_fileCurLoginName = m_curLoginName;
}

bool CAccountInfo::Save() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return SaveLocked();
}

// Expects m_lock to be held by the caller, as Save, SaveUser and RemoveFirst do.
bool CAccountInfo::SaveLocked() {
  const std::wstring folder = GetDataFolder(true);
  if (folder.empty()) return false;
  CreatePrivateDirectory(ToFsPath(folder));

  // The key is created only when some account has a password, so a list without any makes no
  // userinfo.key.
  const bool anyPassword =
      std::any_of(m_accounts.begin(), m_accounts.end(), [](const _userInfo& a) { return !a.password.empty(); });
  std::vector<uint8_t> key = anyPassword ? EnsureKey() : std::vector<uint8_t>();
  if (anyPassword && key.empty())
    LogError(L"CAccountInfo::Save no installation key; saved passwords are not written\n");
  // This copies the plain passwords too, which is why the copies are wiped once the XML is built;
  // m_accounts keeps its own.
  UserInfoFileContent content{m_curUserName, m_curLoginName, m_accounts};
  std::string xml = BuildUserInfoXml(content, key);
  OPENSSL_cleanse(key.data(), key.size());
  for (_userInfo& account : content.accounts) OPENSSL_cleanse(account.password.data(), account.password.size());
  if (!ReplaceFileAtomically(folder + L"userinfo.xml", xml)) {
    LogError(L"CAccountInfo::Save cannot write userinfo.xml (errno %d)\n", errno);
    return false;
  }
  // Updated only after the replacement succeeded; on failure they go on naming what was last read
  // or written.
  m_fileCurUserName = m_curUserName;
  m_fileCurLoginName = m_curLoginName;
  return true;
}

std::vector<_userInfo> CAccountInfo::GetUserInfoList() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_accounts;
}

std::string CAccountInfo::GetCurUserName() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_curUserName;
}

void CAccountInfo::SetCurUserName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_curUserName = name;
}

std::string CAccountInfo::GetCurLoginName() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_curLoginName;
}

void CAccountInfo::SetCurLoginName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_curLoginName = name;
}

std::shared_ptr<std::wstring> CAccountInfo::GetCurUserNamePtr() const {
  // The lock is held only inside GetCurUserName; the conversion works on the returned copy.
  return std::make_shared<std::wstring>(AnsiToWide(GetCurUserName()));
}

void CAccountInfo::SaveUser(const _userInfo& account) {
  if (account.user.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Both names must match. With "a"/"a" known, an account with login name "a" and user "a2" is
  // appended as a second entry.
  auto it = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const _userInfo& a) {
    return a.loginName == account.loginName && a.user == account.user;
  });
  if (it != m_accounts.end()) {
    // An account signing in again as it was still makes the file name it
    // the current one.
    if (*it == account && m_curUserName == m_fileCurUserName && m_curLoginName == m_fileCurLoginName) return;
    *it = account;
  } else {
    m_accounts.push_back(account);
  }
  SaveLocked();
}

void CAccountInfo::RemoveFirst(bool byLoginName, const std::string& value) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto it = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const _userInfo& a) {
    return (byLoginName ? a.loginName : a.user) == value;
  });
  // Without a match it returns before the current names are cleared, and nothing is written.
  if (it == m_accounts.end()) return;
  // The password is wiped before erase, which moves the later accounts down over this one.
  OPENSSL_cleanse(it->password.data(), it->password.size());
  m_accounts.erase(it);
  m_curUserName.clear();
  m_curLoginName.clear();
  SaveLocked();
}

void CAccountInfo::RemoveLoginName(const std::string& loginName) { RemoveFirst(true, loginName); }

void CAccountInfo::RemoveUser(const std::string& user) { RemoveFirst(false, user); }

// Several users can share a login name; the one earliest in the list wins. The result is a copy,
// so it stays valid when the list changes later.
std::optional<_userInfo> CAccountInfo::FindUserInfWithLoginName(const std::string& loginName) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (const _userInfo& a : m_accounts)
    if (a.loginName == loginName) return a;
  return std::nullopt;
}

std::optional<_userInfo> CAccountInfo::FindUserInf(const std::string& loginName, const std::string& user) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (const _userInfo& a : m_accounts)
    if (a.loginName == loginName && a.user == user) return a;
  return std::nullopt;
}

std::optional<_userInfo> CAccountInfo::FindUserInf(const std::string& user) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (const _userInfo& a : m_accounts)
    if (a.user == user) return a;
  return std::nullopt;
}
