/*
 * Feeds invented hardware facts to the disk, firmware, processor and adapter readers, and checks
 * the identifier and version code built from them. FakeFacts answers from maps, and TypicalMachine
 * fills one with disks and adapters of which just some may count. The reader tests hand the facts
 * over directly, while the GetMachineId and GetWindowsVersionCode tests go through the shared
 * facts set by SetDeviceFacts. Those shared facts outlive a test, so the fixture puts the system's
 * back after each one.
 */
#include "core/device_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {

// Hardware facts a test fills in.
class FakeFacts : public IDeviceFacts {
 public:
  // Keyed by full path. A path that is absent reads as "", just like an unreadable file or
  // something that is no link.
  std::map<std::string, std::string> files, links;
  // Each vector holds eax, ebx, ecx, edx in that order. It must not have more than four entries,
  // because Cpuid copies all of it into regs[4].
  std::map<uint32_t, std::vector<uint32_t>> leaves;
  std::vector<NetAdapter> adapters;
  bool uname_ok = true;
  std::string sysname = "Linux", release = "6.1.0-13-amd64", machine = "x86_64";

  std::string ReadFile(const std::string& path) const override {
    auto it = files.find(path);
    return it == files.end() ? "" : it->second;
  }
  // Folders are not stored but derived from the file and link keys: for "/sys/block" the key
  // "/sys/block/vda/serial" leaves "vda/serial", which is cut to "vda".
  std::vector<std::string> ListDir(const std::string& path) const override {
    std::vector<std::string> names;
    // The slash keeps a key such as "/sys/block2/x" from matching "/sys/block".
    std::string prefix = path + "/";
    auto add = [&](const std::string& p) {
      if (p.rfind(prefix, 0) != 0) return;
      std::string rest = p.substr(prefix.size());
      rest = rest.substr(0, rest.find('/'));
      // A disk appears under several keys, its link and its files, but a folder lists it once.
      if (std::find(names.begin(), names.end(), rest) == names.end()) names.push_back(rest);
    };
    for (const auto& [p, _] : files) add(p);
    for (const auto& [p, _] : links) add(p);
    // For TypicalMachine this gives vda, sdb, sda, nvme0n1, loop0, so a reader that does not sort
    // would report vda first and fail.
    std::reverse(names.begin(), names.end());  // directory order is no order
    return names;
  }
  std::string ReadLink(const std::string& path) const override {
    auto it = links.find(path);
    return it == links.end() ? "" : it->second;
  }
  bool Cpuid(uint32_t leaf, uint32_t regs[4]) const override {
    auto it = leaves.find(leaf);
    // A missing leaf leaves regs untouched, so a caller has to look at the result before using
    // them.
    if (it == leaves.end()) return false;
    std::copy(it->second.begin(), it->second.end(), regs);
    return true;
  }
  std::vector<NetAdapter> Adapters() const override { return adapters; }
  // The texts are filled even when uname_ok is false; only the result tells the caller of the
  // failure.
  bool Uname(std::string& s, std::string& r, std::string& m) const override {
    s = sysname;
    r = release;
    m = machine;
    return uname_ok;
  }
};

// Builds a new object on each call, so a test may change its copy freely. Each disk and adapter is
// there to catch one wrong choice by a reader.
std::shared_ptr<FakeFacts> TypicalMachine() {
  auto f = std::make_shared<FakeFacts>();
  // The serial is readable, so a reader that took each disk with a serial would wrongly list this
  // one.
  f->links["/sys/block/loop0"] = "../devices/virtual/block/loop0";
  f->files["/sys/block/loop0/serial"] = "LOOPSERIAL";
  f->links["/sys/block/vda"] = "../devices/pci0000:00/0000:00:02.0/virtio1/block/vda";
  // This serial lies directly in the disk's folder, that of nvme0n1 below device/, so both places
  // have to be tried.
  f->files["/sys/block/vda/serial"] = "1326631239387521";
  f->files["/sys/block/vda/removable"] = "0\n";
  f->links["/sys/block/sda"] = "../devices/pci0000:00/usb1/1-1/block/sda";
  f->files["/sys/block/sda/removable"] = "1\n";
  f->files["/sys/block/sda/device/serial"] = "USBSTICK";
  // Removable is 0 here, so only the usb part of the link target sets this disk apart from a
  // built-in one.
  f->links["/sys/block/sdb"] = "../devices/pci0000:00/usb2/2-1/2-1:1.0/host6/block/sdb";
  f->files["/sys/block/sdb/removable"] = "0\n";  // an external disk says it is fixed
  f->files["/sys/block/sdb/device/serial"] = "EXTERNALHDD";
  // There is no removable file for this disk; its absence must not count as removable.
  f->links["/sys/block/nvme0n1"] = "../devices/pci0000:00/nvme/nvme0/nvme0n1";
  // Blanks inside the serial are dropped as well as those around it, giving S3X9NX0M123456.
  f->files["/sys/block/nvme0n1/device/serial"] = "  S3X9 NX0M123456  \n";
  f->files["/etc/machine-id"] = "3d1219c7c4c5404aaa1f6d2a48adfda4\n";
  f->files["/sys/class/dmi/id/bios_date"] = "03/14/2019\n";
  f->leaves[1] = {0x000906EA, 0x01100800, 0x7FFAFBBF, 0xBFEBFBFF};
  f->leaves[3] = {0, 0, 0, 0};
  // docker0 has the lowest index but is virtual, and wlan0 is listed before eth0 but has index 5
  // against 2, so eth0 must win.
  f->adapters = {
      {"docker0", 1, {0x02, 0x42, 0xAC, 0x11, 0x00, 0x01}, false},
      {"wlan0", 5, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, true},
      {"eth0", 2, {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, true},
  };
  return f;
}

class DeviceIdTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT leaves the test early, so invented facts cannot leak into the
  // next test.
  void TearDown() override { SetDeviceFacts(nullptr); }
};

TEST_F(DeviceIdTest, ReadersOnATypicalMachine) {
  auto f = TypicalMachine();
  CDiskSerialNumber disk(f);
  // Fixed disks in name order; loop devices, removable and USB disks left out.
  EXPECT_EQ(disk.ReadSerialNumbers(), "S3X9NX0M123456");
  // The machine id is readable too but is not in the list, as it serves only when no disk serial
  // is found.
  EXPECT_EQ(disk.Serials(), (std::vector<std::string>{"S3X9NX0M123456", "1326631239387521"}));
  EXPECT_EQ(CBiosInformation(f).ReadBiosText(260), "03/14/2019");
  // A capacity of 6 leaves room for five characters and the terminating zero.
  EXPECT_EQ(CBiosInformation(f).ReadBiosText(6), "03/14");
  EXPECT_EQ(CCPUID(f).ReadProcessorText(), "000906EA-00000000-00000000");
  // The first physical adapter in the system's order, not in list order.
  EXPECT_EQ(CEthernetMac(f).ReadAdapterText(), "5254-0012-3456");
}

// Each case alters a fresh typical machine and then checks all four readers, so a change to one
// fact is also shown not to disturb the other texts.
TEST_F(DeviceIdTest, ReadersDegradeToEmptyTexts) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(FakeFacts&);
    const char* disk;
    const char* bios;
    const char* cpu;
    const char* mac;
  };
  const std::vector<Case> cases = {
      {"no disk serial: machine id",
       [](FakeFacts& f) {
         // loop0, sda and sdb keep their serials, so this also shows that excluded disks are not
         // used as a last resort before the machine id.
         f.files.erase("/sys/block/vda/serial");
         f.files.erase("/sys/block/nvme0n1/device/serial");
       },
       "3d1219c7c4c5404aaa1f6d2a48adfda4", "03/14/2019", "000906EA-00000000-00000000",
       "5254-0012-3456"},
      {"serials that start oddly or machine id malformed",
       [](FakeFacts& f) {
         // A leading dash and control characters disqualify both serials. The first machine id is
         // malformed too, so the second path is read, and its mixed case is kept.
         f.files["/sys/block/vda/serial"] = "-1234";
         f.files["/sys/block/nvme0n1/device/serial"] = "\x01\x02";
         f.files["/etc/machine-id"] = "not-an-id";
         f.files["/var/lib/dbus/machine-id"] = "0123456789abcdef0123456789ABCDEF";
       },
       "0123456789abcdef0123456789ABCDEF", "03/14/2019", "000906EA-00000000-00000000",
       "5254-0012-3456"},
      {"nothing readable",
       [](FakeFacts& f) {
         // Without leaf 1 the processor text is empty, unlike the case without leaf 3, where the
         // missing groups become zeros.
         f = FakeFacts();
         f.uname_ok = false;
       },
       "", "", "", ""},
      {"odd firmware date, old processor serial, only virtual adapters",
       [](FakeFacts& f) {
         f.files["/sys/class/dmi/id/bios_date"] = "2019-03-14";
         // The values are in ecx and edx, and the text puts edx first: 01234567, then 89ABCDEF.
         f.leaves[3] = {0, 0, 0x89ABCDEF, 0x01234567};
         for (auto& a : f.adapters) a.physical = false;
       },
       "S3X9NX0M123456", "", "000906EA-01234567-89ABCDEF", ""},
      {"processor without leaf 3, zero and short addresses",
       [](FakeFacts& f) {
         f.leaves.erase(3);
         // The all-zero address and the three-byte one are passed over although their indexes are
         // lower. Of the seven bytes of eth1 the first six are used and 0x6F is dropped.
         f.adapters = {{"eth0", 2, {0, 0, 0, 0, 0, 0}, true},
                       {"ib0", 3, {1, 2, 3}, true},
                       {"eth1", 4, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F}, true}};
       },
       "S3X9NX0M123456", "03/14/2019", "000906EA-00000000-00000000", "001A-2B3C-4D5E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = TypicalMachine();
    c.change(*f);
    EXPECT_EQ(CDiskSerialNumber(f).ReadSerialNumbers(), c.disk);
    EXPECT_EQ(CBiosInformation(f).ReadBiosText(260), c.bios);
    EXPECT_EQ(CCPUID(f).ReadProcessorText(), c.cpu);
    EXPECT_EQ(CEthernetMac(f).ReadAdapterText(), c.mac);
  }
}

TEST_F(DeviceIdTest, IdentifierIsStableForFixedFacts) {
  SetDeviceFacts(TypicalMachine());
  // MD5 of "S3X9NX0M123456" "03/14/2019" "000906EA-00000000-00000000" "5254-0012-3456".
  const std::string expected = "9b5005502806f22ea62b27e5166fc0da";
  EXPECT_EQ(GetMachineId(), expected);
  EXPECT_EQ(GetMachineId(), expected);
  char buf[40];
  // With the buffer full of 'x', the comparison below holds only if the call itself writes the
  // zero after the 32 digits.
  std::fill(std::begin(buf), std::end(buf), 'x');
  EXPECT_EQ(GetMachineId(buf), 1);
  EXPECT_EQ(std::string(buf), expected);
  EXPECT_EQ(GetMachineId(nullptr), 0);

  // A different adapter makes a different identifier.
  auto other = TypicalMachine();
  // Entry 2 is eth0, the adapter that is chosen; its text now ends in 3457 instead of 3456.
  other->adapters[2].address[5] = 0x57;
  SetDeviceFacts(other);
  EXPECT_NE(GetMachineId(), expected);

  // Nothing readable at all: still 32 hex digits, the MD5 of the empty text.
  SetDeviceFacts(std::make_shared<FakeFacts>());
  EXPECT_EQ(GetMachineId(), "d41d8cd98f00b204e9800998ecf8427e");
}

// No facts are set, so the system's own are read. Their values differ from machine to machine, so
// only the form and the repeatability can be checked.
TEST_F(DeviceIdTest, RealMachineGivesAStableIdentifier) {
  std::string a = GetMachineId();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
  }));
  EXPECT_EQ(GetMachineId(), a);
}

// VersionCodeOf gets its facts as an argument and leaves the shared ones alone, so no fixture is
// needed.
TEST(OsVersionCode, Table) {
  struct Case {
    uint32_t major, minor;
    bool workstation;
    uint32_t suites;
    bool r2, x64;
    int code;
    bool is64;
  };
  // The order of the checks matters in some rows: a 5.2 storage server with R2 is 521 and without
  // it 522, and a 5.2 workstation is 511 on x64 but 520 otherwise. Version 10.0 shares 620 with
  // 6.2, while 6.3 gives 0.
  const std::vector<Case> cases = {
      {5, 0, true, 0, false, false, 500, false},
      {5, 0, false, kSuiteDatacenter, false, false, 502, false},
      {5, 0, false, kSuiteEnterprise, false, false, 503, false},
      {5, 0, false, 0, false, false, 501, false},
      {5, 1, true, kSuitePersonal, false, false, 511, false},
      {5, 1, true, 0, false, false, 510, false},
      {5, 2, false, kSuiteStorageServer, true, false, 521, false},
      {5, 2, false, kSuiteStorageServer, false, false, 522, false},
      {5, 2, false, kSuiteHomeServer, false, false, 523, false},
      {5, 2, true, 0, false, true, 511, true},
      {5, 2, true, 0, false, false, 520, false},
      {6, 0, true, 0, false, true, 601, true},
      {6, 0, false, 0, false, false, 600, false},
      {6, 1, true, 0, false, false, 611, false},
      {6, 1, false, 0, false, true, 610, true},
      {6, 2, false, 0, false, false, 620, false},
      {10, 0, true, 0, false, true, 620, true},
      {6, 3, true, 0, false, false, 0, false},
      {4, 0, true, 0, false, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " " << c.code);
    // Fields without a column keep their defaults: nt_based true and itanium false.
    OsVersionFacts f;
    f.major = c.major;
    f.minor = c.minor;
    f.workstation = c.workstation;
    f.suite_mask = c.suites;
    f.server_r2 = c.r2;
    f.x64 = c.x64;
    bool is64 = false;
    EXPECT_EQ(VersionCodeOf(f, is64), c.code);
    EXPECT_EQ(is64, c.is64);
  }
}

TEST_F(DeviceIdTest, VersionCodeOfTheRunningSystem) {
  struct Case {
    bool uname_ok;
    const char* sysname;
    const char* machine;
    int result, code;
    bool is64;
  };
  // Code 0 comes with two results: 1 when uname fails, and 0 when the system is known but not
  // covered.
  const std::vector<Case> cases = {
      {true, "Linux", "x86_64", 1, 620, true},
      {true, "Linux", "aarch64", 1, 620, true},
      {true, "Linux", "i686", 1, 620, false},
      {false, "", "", 1, 0, false},
      {true, "SunOS", "i86pc", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    auto f = std::make_shared<FakeFacts>();
    f->uname_ok = c.uname_ok;
    f->sysname = c.sysname;
    f->machine = c.machine;
    SetDeviceFacts(f);
    // Starts at -1 so that an expected 0 proves the call wrote it.
    int code = -1;
    bool is64 = false;
    // Googletest allows one stdout capture at a time, so each round must fetch its text before the
    // next begins.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetWindowsVersionCode(code, is64), c.result);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(is64, c.is64);
    // Something is printed just for the system that is not covered; a failed uname stays silent.
    EXPECT_EQ(printed.empty(), c.result == 1);
  }
  SetDeviceFacts(nullptr);
  int code = 0;
  bool is64 = false;
  EXPECT_EQ(GetWindowsVersionCode(code, is64), 1);
  EXPECT_GE(code, 600);  // the folders the program adds need a current system
}

}  // namespace
