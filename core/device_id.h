#pragma once
// The device identifier sent with every sign-in: the MD5 (32 lower-case hex
// characters) of four hardware texts joined in this order: disk serial, BIOS
// text, processor text, adapter text. A text that cannot be read is empty,
// so an identifier is always produced. Also the OS version code.
//
// On Linux the facts come from sysfs, /etc/machine-id, CPUID and the
// interface list; they are read through IDeviceFacts so tests can set them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/export.h"

struct LUMORA_API NetAdapter {
  std::string name;
  unsigned index = 0;            // interface index: the system's list order
  std::vector<uint8_t> address;  // hardware address
  bool physical = false;         // backed by a device (not virtual)
};

class LUMORA_API IDeviceFacts {
 public:
  virtual ~IDeviceFacts() = default;
  // A file's contents; "" when it cannot be read.
  virtual std::string ReadFile(const std::string& path) const = 0;
  // Entry names of a folder; empty when it cannot be read.
  virtual std::vector<std::string> ListDir(const std::string& path) const = 0;
  // Target of a symbolic link; "" when it is none.
  virtual std::string ReadLink(const std::string& path) const = 0;
  // CPUID of a leaf into eax, ebx, ecx, edx; false when the processor has none.
  virtual bool Cpuid(uint32_t leaf, uint32_t regs[4]) const = 0;
  virtual std::vector<NetAdapter> Adapters() const = 0;
  // uname: system name, release and machine; false when it fails.
  virtual bool Uname(std::string& sysname, std::string& release, std::string& machine) const = 0;
};

// The running system's facts.
LUMORA_API std::shared_ptr<IDeviceFacts> MakeSystemDeviceFacts();
// The facts the readers below use; tests replace them (nullptr restores the
// system's).
LUMORA_API std::shared_ptr<IDeviceFacts> GetDeviceFacts();
LUMORA_API void SetDeviceFacts(std::shared_ptr<IDeviceFacts> facts);

// Serials of the fixed disks (sysfs), then the machine id of the installation.
class LUMORA_API CDiskSerialNumber {
 public:
  explicit CDiskSerialNumber(std::shared_ptr<IDeviceFacts> facts = GetDeviceFacts());
  virtual ~CDiskSerialNumber() = default;
  // Fills the list of serials and gives its first entry ("" when none).
  std::string ReadSerialNumbers();
  const std::vector<std::string>& Serials() const { return serials_; }

 private:
  std::shared_ptr<IDeviceFacts> facts_;
  std::vector<std::string> serials_;
};

// The firmware's date text ("MM/DD/YYYY" from DMI).
class LUMORA_API CBiosInformation {
 public:
  explicit CBiosInformation(std::shared_ptr<IDeviceFacts> facts = GetDeviceFacts());
  virtual ~CBiosInformation() = default;
  // At most capacity - 1 characters; "" when there is no usable text.
  std::string ReadBiosText(size_t capacity);

 private:
  std::shared_ptr<IDeviceFacts> facts_;
};

// "%08X-%08X-%08X": CPUID leaf 1 EAX (the processor signature), leaf 3 EDX, ECX.
class LUMORA_API CCPUID {
 public:
  explicit CCPUID(std::shared_ptr<IDeviceFacts> facts = GetDeviceFacts());
  virtual ~CCPUID() = default;
  std::string ReadProcessorText();

 private:
  std::shared_ptr<IDeviceFacts> facts_;
};

// "%02X%02X-%02X%02X-%02X%02X" of the first physical adapter's address.
class LUMORA_API CEthernetMac {
 public:
  explicit CEthernetMac(std::shared_ptr<IDeviceFacts> facts = GetDeviceFacts());
  virtual ~CEthernetMac() = default;
  std::string ReadAdapterText();

 private:
  std::shared_ptr<IDeviceFacts> facts_;
};

// Writes the identifier and a terminating zero into buffer (at least 33
// characters); 1, or 0 for a null buffer.
LUMORA_API int GetMachineId(char* buffer);
LUMORA_API std::string GetMachineId();

// Version facts in the form the code table reads them.
struct LUMORA_API OsVersionFacts {
  bool nt_based = true;
  uint32_t major = 0;
  uint32_t minor = 0;
  bool workstation = true;
  uint32_t suite_mask = 0;
  bool server_r2 = false;
  bool x64 = false;      // processor: x64 (or another 64-bit one)
  bool itanium = false;
};

// Suite bits the table looks at.
constexpr uint32_t kSuiteEnterprise = 0x0002;
constexpr uint32_t kSuiteDatacenter = 0x0080;
constexpr uint32_t kSuitePersonal = 0x0200;
constexpr uint32_t kSuiteStorageServer = 0x2000;
constexpr uint32_t kSuiteHomeServer = 0x8000;

// The code of a version (500 ... 620, 0 for anything else) and whether it
// counts as 64-bit.
LUMORA_API int VersionCodeOf(const OsVersionFacts& facts, bool& is64);

// The code of the running system: 1 after filling code (0 when the version
// cannot be read); 0 with code 0 for a system the table does not cover.
// A Linux system is a current workstation (6.2 in the table's terms); its
// 64-bit flag comes from the machine uname reports.
LUMORA_API int GetWindowsVersionCode(int& code, bool& is64);
