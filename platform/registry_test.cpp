/*
 * Checks the per-user registry store from outside, through its Win32-style calls, and the script
 * registrar built on top of it. The tests create keys and values, read them back through new
 * handles, and also look at the files on disk: their text, permissions and neighbours. Other tests
 * damage or replace a root's file, write from several threads at once, and run a script forwards
 * and backwards. The fixture supplies the folders and small helpers that turn a failed call into a
 * visible result such as "<2>", so one comparison covers both status and content.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/setting_testenv.h"
#include "core/special_file_test_util.h"
#include "platform/registrar.h"

namespace {

using namespace plat;

// registry.h names these three results only by number in its opening comment, so they get
// constants here, typed LSTATUS like the results they are compared with.
constexpr LSTATUS kSuccess = 0;
constexpr LSTATUS kDenied = 5;
constexpr LSTATUS kBadArgument = 87;

// Binary mode keeps the bytes exact, which the damage test needs when it compares a file with what
// it wrote. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// GoogleTest constructs a new fixture for each test, so m_folders is set up before a test body and
// torn down after it. The tests rely on starting with no registry files: the first one expects its
// key to be newly created and exactly one file to be left. Folder() must name the same folder the
// store works out for itself, or the file checks would look in the wrong place.
class RegistryTest : public ::testing::Test {
 protected:
  std::filesystem::path Folder() const { return m_folders.config() / "lumora-registry"; }
  std::filesystem::path FileOf(const char* root) const { return Folder() / (std::string(root) + ".reg"); }

  static LSTATUS SetText(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
    // The size is in bytes and counts the terminating zero that c_str() guarantees: "again" is 6
    // units, which makes 24 bytes where wchar_t has 4.
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  static LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD v) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  // The text of a value, or "<status>" when it cannot be read.
  static std::wstring Text(HKEY root, const wchar_t* path, const wchar_t* name) {
    HKEY k = nullptr;
    if (LSTATUS s = RegOpenKeyExW(root, path, 0, KEY_READ, &k); s != kSuccess) return L"<" + std::to_wstring(s) + L">";
    DWORD type = 0, bytes = 0;
    // First pass with null data: it only asks for the size, which then sets the length of the
    // buffer for the second pass.
    LSTATUS s = RegQueryValueExW(k, name, nullptr, &type, nullptr, &bytes);
    std::wstring out;
    if (s == kSuccess) {
      // The extra unit rounds up a size that is not a whole number of units and keeps data()
      // usable for an empty value. With a 4-byte wchar_t, 7 bytes give 7 / 4 + 1 = 2 units, room
      // for 8 bytes.
      std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1);
      s = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &bytes);
      out.assign(buf.data(), bytes / sizeof(wchar_t));
      // Takes off one terminator only, so further zeros in the data stay visible to the
      // comparison.
      if (!out.empty() && out.back() == L'\0') out.pop_back();
    }
    RegCloseKey(k);
    return s == kSuccess ? out : L"<" + std::to_wstring(s) + L">";
  }
  // A failed open of whatever kind counts as "does not exist", a refused file as well as a missing
  // key.
  static bool Exists(HKEY root, const wchar_t* path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != kSuccess) return false;
    RegCloseKey(k);
    return true;
  }
  static std::vector<std::wstring> Subkeys(HKEY root, const wchar_t* path) {
    std::vector<std::wstring> out;
    HKEY k = nullptr;
    // A marker entry instead of an empty list, so that a key that cannot be opened is not mistaken
    // for one without subkeys.
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != kSuccess) return {L"<missing>"};
    // Room for the longest key name, 255 characters, and its terminator.
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      // Set again in each round, because the call replaces the capacity with the length of the
      // name it returned.
      DWORD chars = 256;
      if (RegEnumKeyExW(k, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != kSuccess) break;
      out.emplace_back(name, chars);
    }
    RegCloseKey(k);
    return out;
  }

  ScopedUserFolders m_folders;
};

TEST_F(RegistryTest, KeysAndValuesPersistInPrivateFiles) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\home_orvane", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition),
            kSuccess);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // A null name writes the default value; it is read back below with an empty name. The text has a
  // quote, a backslash, a line feed and non-ASCII letters, the characters that test the escaping
  // and the UTF-8 conversion of the file.
  EXPECT_EQ(SetText(key, nullptr, L"默认 \"q\"\\\n"), kSuccess);
  EXPECT_EQ(SetText(key, L"Path", L"%HOME%/x", REG_EXPAND_SZ), kSuccess);
  EXPECT_EQ(SetDword(key, L"Count", 0xFFFFFFFFu), kSuccess);
  const BYTE blob[] = {0, 1, 0xFF};
  EXPECT_EQ(RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob, sizeof blob), kSuccess);
  // Replaces the number stored as "Count", type included: the later query for "COUNT" finds this
  // text.
  EXPECT_EQ(SetText(key, L"count", L"again"), kSuccess);  // value names ignore case too
  EXPECT_EQ(RegCloseKey(key), kSuccess);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

  // Case of the first creation is kept; lookups ignore it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Home_Orvane", 0, nullptr, 0, KEY_READ, nullptr, &key,
                            &disposition),
            kSuccess);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  EXPECT_EQ(Subkeys(HKEY_CURRENT_USER, nullptr), std::vector<std::wstring>{L"Software"});
  EXPECT_EQ(Text(HKEY_CURRENT_USER, L"software\\HOME_ORVANE", L""), L"默认 \"q\"\\\n");
  EXPECT_EQ(Text(HKEY_CURRENT_USER, L"Software\\home_orvane", L"COUNT"), L"again");
  EXPECT_EQ(Text(HKEY_CURRENT_USER, L"Software\\nothing", L""), L"<2>");
  EXPECT_EQ(Text(HKEY_CURRENT_USER, L"Software\\home_orvane", L"none"), L"<2>");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, L"Software\\home_orvane", L""), L"<2>");  // another root, another file

  // Size rules of a query.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\home_orvane", 0, KEY_QUERY_VALUE, &key), kSuccess);
  DWORD type = 0, bytes = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"Blob", nullptr, &type, nullptr, &bytes), kSuccess);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(bytes, 3u);
  BYTE two[2];
  bytes = 2;
  EXPECT_EQ(RegQueryValueExW(key, L"Blob", nullptr, &type, two, &bytes), ERROR_MORE_DATA);
  // The failed call has changed bytes from 2 to 3, and the next query passes that number on as the
  // size of its larger buffer.
  EXPECT_EQ(bytes, 3u);
  BYTE three[3];
  EXPECT_EQ(RegQueryValueExW(key, L"Blob", nullptr, &type, three, &bytes), kSuccess);
  EXPECT_EQ(std::vector<BYTE>(three, three + 3), std::vector<BYTE>(blob, blob + 3));
  RegCloseKey(key);

  const std::string file = ReadFile(FileOf("HKEY_CURRENT_USER"));
  // The default value's line is expected directly below its key, since values are kept in name
  // order and "" sorts first. Quote, backslash and line feed each appear as a two-character
  // escape, so the value stays on one line.
  EXPECT_NE(file.find("key \"Software\\\\home_orvane\"\nvalue \"\" sz \"默认 \\\"q\\\"\\\\\\n\"\n"), std::string::npos)
      << file;
  EXPECT_NE(file.find("value \"Blob\" binary 0001ff\n"), std::string::npos) << file;
  struct stat st{};
  ASSERT_EQ(::stat(FileOf("HKEY_CURRENT_USER").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing but the file and its lock is left beside it.
  size_t entries = 0;
  // Adds 1 for each entry that is not a lock file, so a temporary file left by a write would show.
  // The total of 1 also proves that the earlier query on HKEY_LOCAL_MACHINE created no registry
  // file for that root.
  for (auto& e : std::filesystem::directory_iterator(Folder())) entries += e.path().extension() != ".lock";
  EXPECT_EQ(entries, 1u);
}

TEST_F(RegistryTest, DeletingKeysAndTheRulesOfHandles) {
  HKEY a = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, nullptr),
            kSuccess);
  HKEY readOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"A", 0, KEY_READ, &readOnly), kSuccess);
  // KEY_READ (0x20019) contains neither KEY_SET_VALUE (0x0002) nor KEY_CREATE_SUB_KEY (0x0004), so
  // both this write and the creation below are denied, although the user owns the file.
  EXPECT_EQ(SetText(readOnly, L"x", L"y"), kDenied);
  HKEY created = nullptr;
  EXPECT_EQ(RegCreateKeyExW(readOnly, L"D", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr), kDenied);

  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"A\\B"), kDenied);  // it has a subkey
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"A\\B\\C"), kSuccess);
  // The key was deleted by path through the root while this handle stayed open. A handle only
  // names its key, so the loss shows at the next use.
  EXPECT_EQ(SetText(a, L"v", L"w"), ERROR_KEY_DELETED);  // the handle's key went
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"A\\B\\C"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L""), kDenied);  // never a root
  RegCloseKey(a);

  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, nullptr),
            kSuccess);
  EXPECT_EQ(SetText(a, L"v", L"w"), kSuccess);
  RegCloseKey(a);
  HKEY aKey = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"A", 0, KEY_ALL_ACCESS, &aKey), kSuccess);
  EXPECT_EQ(SetText(aKey, L"kept?", L"no"), kSuccess);
  EXPECT_EQ(RegDeleteTreeW(aKey, nullptr), kSuccess);  // empties A, keeps it
  EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, L"A"));
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, L"A\\B"));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"A", L"kept?"), L"<2>");
  // The key was made as "A"; deletion ignores case like the lookups do. The second call then finds
  // nothing.
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"a"), kSuccess);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"a"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(aKey);
  RegCloseKey(readOnly);

  // One character above the limit of 255.
  const std::wstring tooLong(256, L'k');
  const struct {
    const wchar_t* path;
    LSTATUS status;
  } names[] = {
      {L"a\\\\b", kBadArgument},           // an empty level
      {L"\\a", kBadArgument},
      {L"a\\", kBadArgument},
      {L"a\x0001", kBadArgument},          // a control character
      {tooLong.c_str(), kBadArgument},
      {L"ok name {with} *", kSuccess},
  };
  for (const auto& c : names) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, c.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              c.status);
    if (k) RegCloseKey(k);
  }
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x77), L"x", 0, KEY_READ, &a), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ADamagedFileIsRefusedAndLeftAlone) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Lumora", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            kSuccess);
  ASSERT_EQ(SetText(key, L"InstallDir", L"/opt/lumora"), kSuccess);
  const auto path = FileOf("HKEY_LOCAL_MACHINE");
  // After the shortened file come a number above the 32-bit maximum 4294967295, two keys that
  // differ only in case and so are duplicates, a file without the expected first line, and a byte
  // that cannot occur in UTF-8. The list is built before the loop overwrites the good file it
  // reads.
  const std::vector<std::string> damage = {
      ReadFile(path).substr(0, ReadFile(path).size() - 5),           // cut short
      "lumora-registry 1\nkey \"SOFTWARE\"\nvalue \"x\" dword 99999999999\n",
      "lumora-registry 1\nkey \"a\"\nkey \"A\"\n",
      "[HKEY_LOCAL_MACHINE]\n",
      std::string("lumora-registry 1\nkey \"\xff\"\n"),
  };
  for (const auto& text : damage) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next call reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // The handle was opened while the file was good. It is refused all the same, because each call
    // reads the file anew.
    EXPECT_EQ(SetText(key, L"InstallDir", L"/elsewhere"), ERROR_BADDB) << text;
    HKEY other = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &other), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr),
              ERROR_BADDB);
    EXPECT_NE(RegLastErrorText().find("HKEY_LOCAL_MACHINE.reg"), std::string::npos) << RegLastErrorText();
    EXPECT_NE(RegLastErrorText().find("line "), std::string::npos) << RegLastErrorText();
    // Two of the three refused calls were writes, yet the bytes must still be those planted above.
    EXPECT_EQ(ReadFile(path), text);
  }
  // The other roots are not concerned.
  HKEY user = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user, nullptr),
            kSuccess);
  // The loop's failures left a text on this thread; after a call that succeeds it must be empty
  // again.
  EXPECT_EQ(RegLastErrorText(), "");
  RegCloseKey(user);
  RegCloseKey(key);
}

// Something else in the place of a root's file is refused as a damaged file
// is, by name and at once: a FIFO used to hold the first reader in its open.
TEST_F(RegistryTest, NoRegularFileInARootsPlaceIsRefusedAtOnce) {
  // No registry call has run yet in this test, so the store's folder has to be made before
  // something can be planted in it.
  std::filesystem::create_directories(Folder());
  const auto path = FileOf("HKEY_CURRENT_USER");
  for (const specialfile::Case& c : specialfile::AllKinds()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(specialfile::PlantSpecial(c.kind, path));
    LSTATUS status = kSuccess;
    std::string why;
    EXPECT_TRUE(specialfile::ReturnsWithin(
        [&] {
          HKEY key = nullptr;
          status = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key);
          // The error text belongs to the thread that made the failing call, so it is fetched in
          // the same lambda as the open. Read outside, it could be another thread's text if the
          // lambda runs on one of its own.
          why = RegLastErrorText();
        },
        path))
        << "the read waited in the open";
    EXPECT_EQ(status, ERROR_BADDB);
    EXPECT_NE(why.find(path.string()), std::string::npos) << why;
    // Clears the place for the next kind; remove_all also copes with a directory.
    std::filesystem::remove_all(path);
  }
}

// Four threads make 80 changes to one file, and each change rewrites the file as a whole. Reading
// and writing must therefore happen under one exclusive lock: a writer working from an older copy
// would drop the values others had just added, and a count below 20 would show it.
TEST_F(RegistryTest, WritersOfOneRootLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      HKEY key = nullptr;
      // A failed ASSERT inside the lambda ends only this thread's work, not the test; the checks
      // after the join then fail for its key.
      ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (L"T" + std::to_wstring(t)).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
                kSuccess);
      for (DWORD i = 0; i < 20; ++i) EXPECT_EQ(SetDword(key, std::to_wstring(i).c_str(), i), kSuccess);
      RegCloseKey(key);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (L"T" + std::to_wstring(t)).c_str(), 0, KEY_READ, &key), kSuccess);
    DWORD count = 0;
    wchar_t name[32];
    for (;; ++count) {
      DWORD chars = 32;
      // Type, data and size are null because only the number of values matters. The first index
      // past the end stops the loop, so count ends as that number.
      if (RegEnumValueW(key, count, name, &chars, nullptr, nullptr, nullptr, nullptr) != kSuccess) break;
    }
    EXPECT_EQ(count, 20u);
    RegCloseKey(key);
  }
}

// ---- The registrar.

const wchar_t* const kScript = LR"(HKCR
{
	NoRemove CLSID
	{
		ForceRemove %CLSID% = s '%DESCRIPTION%'
		{
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
		}
	}
	NoRemove *
	{
		NoRemove ShellEx
		{
			NoRemove ContextMenuHandlers
			{
				ForceRemove TesselAppExt = s '%CLSID%'
			}
		}
	}
	NoRemove Folder
	{
		Settings = s 'mine'
		{
			val Size = d '0x10'
			Flags = b '0aff'
		}
	}
}
)";

// Keys are the names between percent signs in the script. The MODULE path deliberately holds a
// quote and braces: replaced text must reach the registry as it is and not be read as script
// syntax.
std::map<std::wstring, std::wstring> Replacements() {
  return {{L"CLSID", L"{9A89B6E2-ED51-4001-BB96-B06D7720F7C9}"},
          {L"DESCRIPTION", L"Veyra云盘"},
          {L"MODULE", L"/opt/it's } {odd}/libLumoraShell.so"}};
}

TEST_F(RegistryTest, RegistrarWritesEveryKeyAndTakesOnlyItsOwnAway) {
  // A stale entry below the class key and a key of someone else.
  HKEY stale = nullptr;
  // Lies below a key the script marks ForceRemove, so registering must clear it away. The "Other"
  // key made next stands beside a ForceRemove key, under a NoRemove one, and must survive both
  // directions.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{9A89B6E2-ED51-4001-BB96-B06D7720F7C9}\\Old", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &stale, nullptr),
            kSuccess);
  RegCloseKey(stale);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"*\\ShellEx\\ContextMenuHandlers\\Other", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &stale, nullptr),
            kSuccess);
  RegCloseKey(stale);

  std::string error;
  // The third argument selects the direction: true registers, false further down unregisters with
  // the same script and replacements.
  ASSERT_EQ(RunRegistrarScript(kScript, Replacements(), true, &error), kSuccess) << error;
  const wchar_t* clsidKey = L"CLSID\\{9A89B6E2-ED51-4001-BB96-B06D7720F7C9}";
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, clsidKey, L""), L"Veyra云盘");
  EXPECT_EQ(Subkeys(HKEY_CLASSES_ROOT, clsidKey), std::vector<std::wstring>{L"InprocServer32"});  // forced anew
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"CLSID\\{9A89B6E2-ED51-4001-BB96-B06D7720F7C9}\\InprocServer32", L""),
            L"/opt/it's } {odd}/libLumoraShell.so");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"CLSID\\{9A89B6E2-ED51-4001-BB96-B06D7720F7C9}\\InprocServer32",
                 L"ThreadingModel"),
            L"Apartment");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"*\\ShellEx\\ContextMenuHandlers\\TesselAppExt", L""),
            L"{9A89B6E2-ED51-4001-BB96-B06D7720F7C9}");
  HKEY settings = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Folder\\Settings", 0, KEY_READ, &settings), kSuccess);
  DWORD type = 0, size = 0, bytes = 4;
  EXPECT_EQ(RegQueryValueExW(settings, L"Size", nullptr, &type, reinterpret_cast<BYTE*>(&size), &bytes), kSuccess);
  EXPECT_EQ(type, REG_DWORD);
  // The script gives '0x10', so the number is read as hexadecimal.
  EXPECT_EQ(size, 16u);
  RegCloseKey(settings);
  // Registering twice is harmless.
  ASSERT_EQ(RunRegistrarScript(kScript, Replacements(), true, &error), kSuccess) << error;

  // Someone else's value in an unflagged key of ours keeps it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Folder\\Settings\\Flags", 0, KEY_ALL_ACCESS, &settings), kSuccess);
  EXPECT_EQ(SetText(settings, L"theirs", L"x"), kSuccess);
  RegCloseKey(settings);

  ASSERT_EQ(RunRegistrarScript(kScript, Replacements(), false, &error), kSuccess) << error;
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, clsidKey));
  EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, L"*\\ShellEx\\ContextMenuHandlers\\TesselAppExt"));
  EXPECT_EQ(Subkeys(HKEY_CLASSES_ROOT, L"*\\ShellEx\\ContextMenuHandlers"), std::vector<std::wstring>{L"Other"});
  EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, L"CLSID"));
  // "<2>" could mean a missing key as well as a missing value. The next line reads a value below
  // Settings, which shows that the key is still there.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"Folder\\Settings", L""), L"<2>");  // our value went, the key stays
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"Folder\\Settings\\Flags", L"theirs"), L"x");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"Folder\\Settings\\Flags", L""), L"<2>");
  // Unregistering again finds nothing to do.
  EXPECT_EQ(RunRegistrarScript(kScript, Replacements(), false, &error), kSuccess) << error;
}

TEST_F(RegistryTest, RegistrarRefusesScriptsItCannotRead) {
  const struct {
    const wchar_t* script;
    const char* message;
  } cases[] = {
      {L"HKXX { }", "line 1: a root key"},
      {L"HKCR {\n A = s 'x'\n B = q 'y' }", "line 3: an unknown value type \"q\""},
      {L"HKCR {\n A = s 'never closed }", "line 2: a quoted text is not closed"},
      {L"HKCR { A { B", "a key is not closed"},
      {L"HKCR { A = s '%NOPE%' }", "no replacement for %NOPE%"},
      {L"HKCR { A = s '50%' }", "a \"%\" without its closing \"%\""},
      {L"HKCR { A = d '4294967296' }", "d needs a 32-bit number"},
      {L"HKCR { A = b 'abc' }", "b needs pairs of hexadecimal digits"},
      {L"HKCR { 'A\\B' }", "a key name must be one level"},
      {L"HKCR { A { val = s 'x' } }", "a name was expected"},
      {L"HKCR", "\"{\" after the root was expected"},
  };
  for (const auto& c : cases) {
    std::vector<RegistrarRoot> roots;
    std::string error;
    EXPECT_FALSE(ParseRegistrarScript(c.script, Replacements(), roots, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // A script that fails half-way must hand out no roots, not even the part read before the
    // fault.
    EXPECT_TRUE(roots.empty());
    EXPECT_EQ(RunRegistrarScript(c.script, Replacements(), true, &error), kBadArgument);
  }
  EXPECT_FALSE(std::filesystem::exists(FileOf("HKEY_CLASSES_ROOT")));  // nothing was written

  // The accepted counterpart: the root name may be in lower case, a doubled quote stands for one
  // quote and "%%" for one percent sign, so 'it''s 100%%' becomes "it's 100%".
  std::vector<RegistrarRoot> roots;
  std::string error;
  ASSERT_TRUE(ParseRegistrarScript(L"hkcu { 'a b' = s 'it''s 100%%' { Delete old val 'x y' = e '%MODULE%' } }",
                                   Replacements(), roots, &error))
      << error;
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].root, HKEY_CURRENT_USER);
  ASSERT_EQ(roots[0].keys.size(), 1u);
  const RegistrarKey& k = roots[0].keys[0];
  EXPECT_EQ(k.name, L"a b");
  EXPECT_EQ(k.defaultValue.text, L"it's 100%");
  ASSERT_EQ(k.keys.size(), 1u);
  EXPECT_EQ(k.keys[0].kind, RegistrarKey::kDelete);
  ASSERT_EQ(k.values.size(), 1u);
  // The letter e in the script selects the expandable text type, and replacements work inside it
  // as they do for s.
  EXPECT_EQ(k.values[0].type, REG_EXPAND_SZ);
  EXPECT_EQ(k.values[0].text, L"/opt/it's } {odd}/libLumoraShell.so");
}

}  // namespace
