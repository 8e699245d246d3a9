// The emulator's test certificate authority and its loopback server
// certificate, made once in the data folder and reused afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace emu {

struct TlsFiles {
  std::filesystem::path ca_cert;      // PEM, handed to clients as their CA bundle
  std::filesystem::path server_cert;  // PEM chain: server certificate
  std::filesystem::path server_key;   // PEM private key (mode 0600)
};

// Creates the CA and the server certificate (SAN IP:127.0.0.1, DNS:localhost)
// under dir when they are missing or unreadable. False with a reason on failure.
bool EnsureTlsFiles(const std::filesystem::path& dir, TlsFiles* files, std::string* error);

}  // namespace emu
