/*
 * Sets up what an HTTPS test needs: a temporary directory, a fresh certificate authority with a
 * server certificate signed by it, and a loopback server on its own thread. The steps depend on
 * each other, as MakeTestPki writes PEM files into an existing directory and HttpsServer loads
 * certificate and key from those paths in its constructor. Routes are added through Raw, and the
 * port and Url are meaningful once Start has succeeded.
 */
#pragma once
// Test-only helpers: a throw-away certificate authority and a loopback HTTPS
// server. Included by tests only.

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "core/test_gate.h"

namespace httptest {

inline std::filesystem::path MakeTempDir(const std::string& prefix) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

struct TestPki {
  std::filesystem::path ca_cert, server_cert, server_key;
};

namespace detail {
struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

inline void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext) {
    // OpenSSL adds a copy, at the end of the list for -1, so the original is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
}

// Without an issuer the result is a CA that names itself as issuer, and the caller passes its own
// key as signer. With one it is a server certificate, and signer must be the issuer's key.
inline X509Ptr NewCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* signer) {
  X509Ptr cert(X509_new());
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit, so 0xF3 becomes 0x73 and the serial is encoded without an extra leading
  // zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting an hour back tolerates clocks that differ a little.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* iss = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(iss));
  if (!issuer) {
    AddExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The hash is computed from the certificate's public key, so the key has to be set before
    // this.
    AddExt(cert.get(), iss, NID_subject_key_identifier, "hash");
  } else {
    AddExt(cert.get(), iss, NID_basic_constraints, "CA:FALSE");
    // Clients connect to an IP address, which is matched against the IP entry and not the DNS one.
    AddExt(cert.get(), iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExt(cert.get(), iss, NID_ext_key_usage, "serverAuth");
  }
  // Comes last because the signature covers all the fields set above.
  X509_sign(cert.get(), signer, EVP_sha256());
  return cert;
}

inline void WritePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (cert) PEM_write_X509(f, cert);
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}
}  // namespace detail

// A fresh CA and a server certificate for 127.0.0.1 / localhost, in dir.
inline TestPki MakeTestPki(const std::filesystem::path& dir) {
  using namespace detail;
  PkeyPtr caKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  X509Ptr ca = NewCert(caKey.get(), "Test CA", nullptr, caKey.get());
  PkeyPtr srvKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  X509Ptr srv = NewCert(srvKey.get(), "127.0.0.1", ca.get(), caKey.get());
  TestPki pki{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  WritePem(pki.ca_cert, ca.get(), nullptr);
  WritePem(pki.server_cert, srv.get(), nullptr);
  WritePem(pki.server_key, nullptr, srvKey.get());
  return pki;
}

// An HTTPS server on an ephemeral loopback port, run on its own thread.
class HttpsServer {
 public:
  explicit HttpsServer(const TestPki& pki)
      : server_(pki.server_cert.c_str(), pki.server_key.c_str()) {}
  ~HttpsServer() { Stop(); }

  httplib::SSLServer& Raw() { return server_; }

  bool Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Up to 20000 sleeps of at least 1 ms, so roughly 20 seconds or more before giving up. Waiting
    // here keeps requests from arriving before the server accepts them.
    for (int i = 0; i < 20000 && !server_.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server_.is_running();
  }
  void Stop() {
    // False when Start did not launch the thread or an earlier Stop has joined it, so the
    // destructor may call Stop again.
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
};

// A latch a handler can wait on without hanging a test forever.
using Gate = TestGate;

}  // namespace httptest
