/*
 * Provides the emulator's TLS identity: a private CA and a server certificate for the local host,
 * kept as PEM files. EnsureTlsFiles reuses the files when Loadable accepts them; otherwise it
 * makes two new keys, a self-signed CA and a server certificate signed by it, and writes them out.
 * The CA must be complete before the server certificate is built, because that one copies its name
 * and key identifier.
 */
#include "emulator/tlscert.h"

#include "emulator/util.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emu {
namespace {

// These deleters let the early returns below release their OpenSSL objects.
struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

PkeyPtr NewKey() { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

// The context names issuer and subject because some values are computed from them: "hash" needs
// the subject's public key already set, and "keyid" reads the issuer's key identifier.
// X509_add_ext stores a copy, so ext is freed here either way.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A null issuer makes a self-signed CA, anything else a server certificate. issuer and issuer_key
// go together: with no issuer_key the certificate is signed by its own key.
X509Ptr NewCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key) {
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  // The field counts from zero, so 2 means version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit, turning 0xff into 0x7f, so the serial stays positive in DER without an
  // extra leading byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting a day early tolerates a client clock that runs behind. The end is 3650 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400L);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 3650);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Lumora Emulator"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // A CA is its own issuer. The subject has to be filled in by now, since its name is copied on
  // the next line.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok;
  if (!issuer) {
    ok = AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         AddExt(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    ok = AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExt(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         AddExt(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExt(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
         AddExt(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  if (!ok) return nullptr;
  // Signing comes last because the signature covers all fields set above. Success returns the
  // signature's length, hence the test for a positive value.
  if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

// Writes cert if given, otherwise key. The rename puts a finished file in place in one step, so a
// reader never meets half a file under the final name.
bool WritePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  std::string tmp = path.string() + ".tmp";
  // The mode here applies only when the file is created; the fchmod below also covers a .tmp left
  // by an earlier run.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    return false;
  }
  bool ok = cert ? PEM_write_X509(f, cert) == 1
                 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose stands first so that it runs even after a failed write. It flushes the buffer, so a
  // full disk may only show up here.
  ok = (std::fclose(f) == 0) && ok;
  return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Accepts the set only if all three files parse, the server key belongs to the server certificate
// and that certificate has not expired.
bool Loadable(const TlsFiles& f) {
  FILE* c = std::fopen(f.server_cert.c_str(), "rb");
  FILE* k = std::fopen(f.server_key.c_str(), "rb");
  FILE* a = std::fopen(f.ca_cert.c_str(), "rb");
  bool ok = c && k && a;
  if (ok) {
    X509* cert = PEM_read_X509(c, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_PrivateKey(k, nullptr, nullptr, nullptr);
    X509* ca = PEM_read_X509(a, nullptr, nullptr, nullptr);
    // X509_cmp_current_time returns 0 on error, so an unreadable date also counts as unusable.
    ok = cert && key && ca && X509_check_private_key(cert, key) == 1 && X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
    X509_free(cert);
    EVP_PKEY_free(key);
    X509_free(ca);
  }
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  if (a) std::fclose(a);
  return ok;
}

}  // namespace

bool EnsureTlsFiles(const std::filesystem::path& dir, TlsFiles* files, std::string* error) {
  if (!MakePrivateDir(dir)) {
    *error = "cannot create " + dir.string();
    return false;
  }
  files->ca_cert = dir / "ca.pem";
  files->server_cert = dir / "server.pem";
  files->server_key = dir / "server.key";
  if (Loadable(*files)) return true;

  // Both keys are new, so the CA changes as well, and clients have to load the new ca.pem.
  PkeyPtr ca_key = NewKey(), key = NewKey();
  if (!ca_key || !key) {
    *error = "key generation failed";
    return false;
  }
  X509Ptr ca = NewCert(ca_key.get(), "Lumora Emulator Test CA", nullptr, nullptr);
  if (!ca) {
    *error = "CA certificate creation failed";
    return false;
  }
  X509Ptr cert = NewCert(key.get(), "localhost", ca.get(), ca_key.get());
  if (!cert) {
    *error = "server certificate creation failed";
    return false;
  }
  // If the run stops between the server key and its certificate, the two no longer match, and
  // Loadable makes the next start generate a new set.
  if (!WritePem(dir / "ca.key", nullptr, ca_key.get()) || !WritePem(files->ca_cert, ca.get(), nullptr) ||
      !WritePem(files->server_key, nullptr, key.get()) || !WritePem(files->server_cert, cert.get(), nullptr)) {
    *error = "cannot write certificate files under " + dir.string();
    return false;
  }
  return true;
}

}  // namespace emu
