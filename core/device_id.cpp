/*
 * Derives a stable machine identifier from hardware facts and maps the running system to a numeric
 * version code. All facts come through IDeviceFacts, so the readers work the same on the real
 * system or on a substitute installed with SetDeviceFacts. GetMachineId joins the texts of the
 * disk, BIOS, processor and adapter readers in that order and hashes them with MD5. Any change to
 * a text's format, the choice of device or the order therefore changes the identifier of existing
 * machines.
 */
#include "core/device_id.h"

#include <ifaddrs.h>
#include <limits.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/digest.h"
#include "core/strutil.h"

namespace {

namespace fs = std::filesystem;

// Reads the facts from the running Linux system. Failures show as an empty result or false, so the
// readers above it need no error handling of their own.
class SystemDeviceFacts : public IDeviceFacts {
 public:
  std::string ReadFile(const std::string& path) const override {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string data;
    char buf[4096];
    // sysfs files are small; a cap keeps a strange file from flooding us.
    while (data.size() < 65536 && in.read(buf, sizeof buf).gcount() > 0) {
      // The last block is usually short and puts the stream in a failed state, but gcount still
      // tells how much arrived. A 200-byte file adds 200 bytes, then the next read yields 0 and
      // ends the loop.
      data.append(buf, static_cast<size_t>(in.gcount()));
    }
    return data;
  }

  std::vector<std::string> ListDir(const std::string& path) const override {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads keep a directory that cannot be opened from throwing; it gives an
    // empty list. Entries come in no fixed order, so callers that need one must sort.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    return names;
  }

  std::string ReadLink(const std::string& path) const override {
    char buf[PATH_MAX];
    // readlink adds no closing zero, so the string is built from the returned length. An error
    // gives -1 and ends as an empty string.
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

  bool Cpuid(uint32_t leaf, uint32_t regs[4]) const override {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Returns 0 when the processor does not offer the leaf; regs is then left untouched.
    if (__get_cpuid(leaf, &a, &b, &c, &d) == 0) return false;
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return true;
#else
    (void)leaf;
    (void)regs;
    return false;
#endif
  }

  std::vector<NetAdapter> Adapters() const override {
    std::vector<NetAdapter> list;
    ifaddrs* addrs = nullptr;
    if (getifaddrs(&addrs) != 0) return list;
    for (ifaddrs* ifa = addrs; ifa != nullptr; ifa = ifa->ifa_next) {
      // An interface appears once per address it has, and only its AF_PACKET entry carries the
      // hardware address. Entries without an address have a null ifa_addr, which must be tested
      // first.
      if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_PACKET) continue;
      if (ifa->ifa_flags & IFF_LOOPBACK) continue;
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
      NetAdapter a;
      a.name = ifa->ifa_name;
      a.index = static_cast<unsigned>(ll->sll_ifindex);
      // Some link types report a hardware address longer than the array in sockaddr_ll; the cap
      // keeps the copy inside it.
      size_t len = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
      a.address.assign(ll->sll_addr, ll->sll_addr + len);
      std::error_code ec;
      // sysfs shows a device entry only for interfaces backed by a device. A failed lookup counts
      // as not physical.
      a.physical = fs::exists("/sys/class/net/" + a.name + "/device", ec);
      list.push_back(std::move(a));
    }
    freeifaddrs(addrs);
    return list;
  }

  bool Uname(std::string& sysname, std::string& release, std::string& machine) const override {
    utsname u{};
    if (uname(&u) != 0) return false;
    sysname = u.sysname;
    release = u.release;
    machine = u.machine;
    return true;
  }
};

// Guards g_facts, which stays null until first asked for.
std::mutex g_facts_mu;
std::shared_ptr<IDeviceFacts> g_facts;

// A serial as the identifier takes it: printable characters without blanks,
// counted only when it starts with a letter or digit.
std::string CleanSerial(const std::string& raw) {
  std::string out;
  for (char c : raw) {
    auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F) out += c;
  }
  // The blanks are already gone here: " S3Z 9NX" followed by a newline gives "S3Z9NX", while "-A1"
  // is refused as a whole.
  if (out.empty() || !std::isalnum(static_cast<unsigned char>(out[0]))) return {};
  return out;
}

// Keeps an empty or placeholder id file from being taken for a machine id.
bool IsHex32(const std::string& s) {
  return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// Block devices that are no fixed disk of this machine.
bool SkipBlockDevice(const std::string& name) {
  static const char* const kPrefixes[] = {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"};
  for (const char* p : kPrefixes) {
    // rfind with position 0 matches only at the start of the name: "sr0" is skipped, "sda" is not.
    if (name.rfind(p, 0) == 0) return true;
  }
  return false;
}

// Always eight digits, so 0x6A0 becomes "000006A0"; the ninth byte holds the closing zero.
std::string Hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

bool Is64BitMachine(const std::string& machine) {
  static const char* const k64[] = {"x86_64", "aarch64", "ia64", "ppc64", "ppc64le",
                                    "s390x",  "riscv64", "mips64", "loongarch64", "sparc64"};
  return std::find_if(std::begin(k64), std::end(k64),
                      [&](const char* m) { return machine == m; }) != std::end(k64);
}

}  // namespace

std::shared_ptr<IDeviceFacts> MakeSystemDeviceFacts() { return std::make_shared<SystemDeviceFacts>(); }

std::shared_ptr<IDeviceFacts> GetDeviceFacts() {
  std::lock_guard<std::mutex> lock(g_facts_mu);
  if (!g_facts) g_facts = MakeSystemDeviceFacts();
  // The caller gets shared ownership, so a source replaced meanwhile lives on until its last user
  // is done.
  return g_facts;
}

// Passing null makes the next GetDeviceFacts build the system source again.
void SetDeviceFacts(std::shared_ptr<IDeviceFacts> facts) {
  std::lock_guard<std::mutex> lock(g_facts_mu);
  g_facts = std::move(facts);
}

// ---- disk serial ----

CDiskSerialNumber::CDiskSerialNumber(std::shared_ptr<IDeviceFacts> facts) : facts_(std::move(facts)) {}

std::string CDiskSerialNumber::ReadSerialNumbers() {
  // Starts afresh, so a second call does not pile up serials from the first.
  serials_.clear();
  std::vector<std::string> disks = facts_->ListDir("/sys/block");
  // The first serial found is the one returned, so a fixed order is needed for the same disk to
  // win each time.
  std::sort(disks.begin(), disks.end());
  for (const auto& disk : disks) {
    if (SkipBlockDevice(disk)) continue;
    const std::string base = "/sys/block/" + disk;
    // Virtual and USB-attached disks come and go; only fixed ones count.
    const std::string link = facts_->ReadLink(base);
    if (link.find("/virtual/") != std::string::npos || link.find("/usb") != std::string::npos) {
      continue;
    }
    if (TrimBlanks(facts_->ReadFile(base + "/removable")) == "1") continue;
    std::string serial = CleanSerial(facts_->ReadFile(base + "/device/serial"));
    // The serial sits in one of two places depending on the kind of disk; the second is tried only
    // when the first gives nothing usable.
    if (serial.empty()) serial = CleanSerial(facts_->ReadFile(base + "/serial"));
    if (!serial.empty()) serials_.push_back(serial);
  }
  // Disks that tell no serial (many virtual machines): the installation's
  // machine id is the next most stable fact.
  if (serials_.empty()) {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
      std::string id = TrimBlanks(facts_->ReadFile(path));
      if (IsHex32(id)) {
        serials_.push_back(id);
        break;
      }
    }
  }
  // Only the first serial goes to the caller; the others stay in serials_.
  return serials_.empty() ? std::string() : serials_.front();
}

// ---- BIOS ----

CBiosInformation::CBiosInformation(std::shared_ptr<IDeviceFacts> facts) : facts_(std::move(facts)) {}

std::string CBiosInformation::ReadBiosText(size_t capacity) {
  // Without this test capacity - 1 would wrap round to a huge number below.
  if (capacity == 0) return {};
  // A date: at least 7 characters with "/" at positions 2 and 5.
  std::string date = TrimBlanks(facts_->ReadFile("/sys/class/dmi/id/bios_date"));
  // The size test comes first so that positions 2 and 5 exist. "04/01/2014" passes.
  if (date.size() < 7 || date[2] != '/' || date[5] != '/') return {};
  // capacity leaves room for a closing zero: 260 allows 259 characters, and 8 would cut
  // "04/01/2014" to "04/01/2".
  if (date.size() > capacity - 1) date.resize(capacity - 1);
  return date;
}

// ---- processor ----

CCPUID::CCPUID(std::shared_ptr<IDeviceFacts> facts) : facts_(std::move(facts)) {}

// Joins EAX of leaf 1 with EDX and ECX of leaf 3, as in "000306A9-00000000-00000000". Without leaf
// 1 the whole text is empty.
std::string CCPUID::ReadProcessorText() {
  uint32_t leaf1[4] = {0, 0, 0, 0};
  if (!facts_->Cpuid(1, leaf1)) return {};
  // Leaf 3 (the old serial number) is absent on most processors: zeros then.
  uint32_t leaf3[4] = {0, 0, 0, 0};
  if (!facts_->Cpuid(3, leaf3)) leaf3[2] = leaf3[3] = 0;
  return Hex8(leaf1[0]) + "-" + Hex8(leaf3[3]) + "-" + Hex8(leaf3[2]);
}

// ---- adapter ----

CEthernetMac::CEthernetMac(std::shared_ptr<IDeviceFacts> facts) : facts_(std::move(facts)) {}

std::string CEthernetMac::ReadAdapterText() {
  std::vector<NetAdapter> adapters = facts_->Adapters();
  // The system promises no order for interfaces, so the lowest index decides which physical
  // adapter is used.
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const NetAdapter& a, const NetAdapter& b) { return a.index < b.index; });
  // Virtual interfaces (bridges, containers, tunnels) come and go; only a
  // physical adapter keeps the identifier stable.
  for (const auto& a : adapters) {
    if (!a.physical || a.address.size() < 6) continue;
    // An all-zero address identifies nothing, so the search goes on to the next adapter.
    if (std::all_of(a.address.begin(), a.address.begin() + 6, [](uint8_t b) { return b == 0; })) {
      continue;
    }
    char buf[32];
    // Six bytes 1 to 6 give "0102-0304-0506"; any bytes after the sixth are ignored.
    std::snprintf(buf, sizeof buf, "%02X%02X-%02X%02X-%02X%02X", a.address[0], a.address[1],
                  a.address[2], a.address[3], a.address[4], a.address[5]);
    return buf;
  }
  return {};
}

// ---- identifier ----

std::string GetMachineId() {
  // Fetched once, so all four readers use the same source even if another thread replaces it
  // meanwhile.
  auto facts = GetDeviceFacts();
  std::string joined = CDiskSerialNumber(facts).ReadSerialNumbers();
  // The texts are joined without separators, and one that could not be read simply adds nothing.
  joined += CBiosInformation(facts).ReadBiosText(260);
  joined += CCPUID(facts).ReadProcessorText();
  joined += CEthernetMac(facts).ReadAdapterText();
  CMd5Hash md5;
  md5.Update(joined.data(), joined.size());
  md5.Final();
  return md5.HexDigest();
}

// The buffer must hold 33 bytes: the 32 hex digits of an MD5 digest and a closing zero. Returns 0
// only for a null buffer.
int GetMachineId(char* buffer) {
  if (buffer == nullptr) return 0;
  std::string id = GetMachineId();
  std::memcpy(buffer, id.c_str(), id.size() + 1);
  return 1;
}

// ---- OS version ----

int VersionCodeOf(const OsVersionFacts& f, bool& is64) {
  const bool wide = f.x64 || f.itanium;
  // is64 is only ever raised, never cleared, so the caller must set it to false beforehand.
  if (f.major >= 6 && wide) is64 = true;
  if (f.major == 5 && f.minor == 0) {
    if (f.workstation) return 500;
    // The order decides when several suite bits are set: datacenter wins over enterprise.
    if (f.suite_mask & kSuiteDatacenter) return 502;
    if (f.suite_mask & kSuiteEnterprise) return 503;
    return 501;
  }
  if (f.major == 5 && f.minor == 1) return (f.suite_mask & kSuitePersonal) ? 511 : 510;
  if (f.major == 5 && f.minor == 2) {
    // Release 2 is tested before the suites, so it wins over a storage or home server bit.
    if (f.server_r2) return 521;
    if (f.suite_mask & kSuiteStorageServer) return 522;
    if (f.suite_mask & kSuiteHomeServer) return 523;
    // A 64-bit workstation with version 5.2 shares code 511 with the personal edition of 5.1; is64
    // tells the two apart.
    if (f.workstation && f.x64) {
      is64 = true;
      return 511;
    }
    return 520;
  }
  if (f.major == 6 && f.minor == 0) return f.workstation ? 601 : 600;
  if (f.major == 6 && f.minor == 1) return f.workstation ? 611 : 610;
  if (f.major == 6 && f.minor == 2) return 620;
  // Later major versions share the code of 6.2, so 10.0 also gives 620.
  if (f.major >= 7 && f.minor == 0) return 620;
  return 0;
}

// The return value alone does not mean a code was found: when Uname fails it is 1 with code 0.
// Only a system that is not supported returns 0.
int GetWindowsVersionCode(int& code, bool& is64) {
  std::string sysname, release, machine;
  if (!GetDeviceFacts()->Uname(sysname, release, machine)) {
    code = 0;
    return 1;
  }
  OsVersionFacts f;
  f.nt_based = sysname == "Linux";
  // Linux is presented as version 6.2, so VersionCodeOf gives 620, with is64 raised on a 64-bit
  // machine.
  if (f.nt_based) {
    f.major = 6;
    f.minor = 2;
  }
  f.x64 = Is64BitMachine(machine);
  if (!f.nt_based || f.major <= 4) {
    code = 0;
    std::fputs("This sample does not support this version of Windows.\n", stdout);
    return 0;
  }
  code = VersionCodeOf(f, is64);
  return 1;
}
