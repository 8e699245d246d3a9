// The uninstaller's process (see remover_app.h).
#include "remover/remover_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "core/strutil.h"
#include "kitext/kit_driver.h"
#include "platform/com/resources.h"
#include "platform/kit/UIlib.h"
#include "platform/win/backend.h"
#include "platform/win/dialog.h"
#include "platform/win/xproc.h"
#include "remover/finish_actions.h"
#include "remover/remover_box.h"
#include "remover/remover_wnd.h"

using namespace plat;

namespace remover {

// Written by the build from the zipped skin/remover folder.
extern const unsigned char kSkinArchive[];
// The array above is declared without a bound, so sizeof cannot give its length here; the length
// has to come from this second symbol.
extern const std::size_t kSkinArchiveSize;

// Uninstallers keep each other out only while they agree on this name. The start-up test also
// derives the name of the lock file from it.
const wchar_t* const kRemoverMutexName = L"lumoraremover_{CD7038A9-89A0-45DF-8C39-890D6CC33028}";
const wchar_t* const kWizardTitle = L"Lumora卸载";

namespace {

constexpr const wchar_t* kArchiveType = L"ZIPRES";
constexpr UINT kArchiveId = 130;
// A bare name, because WriteArchive and RemoveSkin use it relative to an opened folder and the kit
// gets it apart from the folder's path. All of them must use the same name, or the written archive
// is not found again.
constexpr const char* kArchiveName = "LumoraRemoverSkin.zip";

// Guards g_program. An empty g_program means that no override is set and the path comes from
// /proc/self/exe.
std::mutex g_programLock;
std::wstring g_program;

// Makes the embedded bytes reachable through the ordinary resource lookup that SkinArchiveBytes
// uses. The table is static, so the address handed over stays valid after this function returns,
// and the once flag keeps repeated calls from registering it again.
void RegisterArchiveResource() {
  static const ModuleResources resources = [] {
    ModuleResources r;
    // The explicit length matters: a ZIP holds zero bytes, and a string built from the pointer
    // alone would end at the first of them.
    r.data[{kArchiveType, kArchiveId}] =
        std::string(reinterpret_cast<const char*>(kSkinArchive), kSkinArchiveSize);
    return r;
  }();
  static std::once_flag once;
  std::call_once(once, [] { RegisterModuleResources(GetModuleHandleW(nullptr), &resources); });
}

std::wstring LowerText(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return s;
}

// A single write may take only part of the data: when 60 of 100 bytes are accepted, the next round
// offers the last 40. An interrupted call is repeated, and a result of zero counts as a failure,
// so the loop cannot spin without progress.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the archive beside itself under a temporary name and renames it
// over the old one, all relative to the opened folder.
bool WriteArchive(const std::string& folder, const std::string& archive, std::string* error) {
  // The calls below work relative to this descriptor, so they stay in the folder opened here even
  // if its path is changed meanwhile. The open fails when the last part of the path is a link.
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) {
    *error = "cannot open " + folder + ": " + std::strerror(errno);
    return false;
  }
  const std::string temp = std::string(kArchiveName) + ".part";
  // A part file left by an interrupted run would make the exclusive create below fail.
  unlinkat(dirFd, temp.c_str(), 0);
  const int fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && WriteAll(fd, archive);
  // A write error may be reported only by close, so a failing close must also stop the rename.
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok) ok = renameat(dirFd, temp.c_str(), dirFd, kArchiveName) == 0;
  if (!ok) {
    *error = "cannot write " + folder + "/" + kArchiveName + ": " + std::strerror(errno);
    // Runs after the message is built, since this call may change errno.
    unlinkat(dirFd, temp.c_str(), 0);
  }
  close(dirFd);
  return ok;
}

}  // namespace

// Either output may be null. Empty pieces are dropped and the loop stops at two, so
// "#end##Lumoramain#x" gives "end" and "Lumoramain" and the "x" is not read.
void SplitRemoverCommandLine(const std::wstring& text, std::wstring* command, std::wstring* argument) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  while (start <= text.size() && pieces.size() < 2) {
    size_t end = text.find(L'#', start);
    if (end == std::wstring::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    // Without a further "#", end is the text's size, so start passes it and the loop ends.
    start = end + 1;
  }
  if (command) *command = pieces.size() > 0 ? pieces[0] : std::wstring();
  if (argument) *argument = pieces.size() > 1 ? pieces[1] : std::wstring();
}

// Compares the whole run of characters after a "-" or "/" up to the next blank or tab, so
// "-RegServerX" is no match although it begins like one.
bool HasRegistrationSwitch(const std::wstring& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'-' && text[i] != L'/') continue;
    const size_t end = text.find_first_of(L" \t", i + 1);
    const std::wstring word = LowerText(text.substr(i + 1, end == std::wstring::npos ? std::wstring::npos : end - i - 1));
    if (word == L"regserver" || word == L"unregserver" || word == L"regserverperuser" || word == L"unregserverperuser")
      return true;
  }
  return false;
}

std::string SkinArchiveBytes() {
  RegisterArchiveResource();
  std::string bytes;
  LoadResourceData(GetModuleHandleW(nullptr), kArchiveType, kArchiveId, &bytes);
  return bytes;
}

std::string SkinFolder(std::string* error) {
  const std::string root = ResolveTempRoot();
  if (root.empty()) {
    *error = "no usable temporary folder";
    return std::string();
  }
  const std::string folder = root + "/home_orvane";
  // A folder left by an earlier run is used again; the checks below decide whether it is
  // acceptable.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + folder + ": " + std::strerror(errno);
    return std::string();
  }
  struct stat st{};
  // lstat describes a link itself, so a link that leads to a folder is refused here too.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = folder + " is not a folder (a link or a file is refused)";
    return std::string();
  }
  if (st.st_uid != geteuid()) {
    *error = folder + " belongs to another user";
    return std::string();
  }
  // The mask covers the rights of group and others: 0755 is narrowed to 0700, while 0700 needs no
  // change.
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    *error = "cannot narrow " + folder;
    return std::string();
  }
  return folder;
}

bool PrepareSkin(const std::string& archive, std::string* error) {
  std::string reason;
  const std::string folder = SkinFolder(&reason);
  if (!folder.empty() && WriteArchive(folder, archive, &reason)) {
    DuiLib::CPaintManagerUI::SetResourcePath(Utf8ToWide(folder).c_str());
    if (DuiLib::CPaintManagerUI::SetResourceZip(Utf8ToWide(kArchiveName).c_str(), false)) return true;
    reason = folder + "/" + kArchiveName + " cannot be read as a ZIP archive";
  }
  // A refused folder, a failed write and an unreadable written file all end up here, each with its
  // own reason, and none of them is fatal while the copy in memory can be read.
  LogError(L"uninstaller skin: %ls; using the built-in copy\n", Utf8ToWide(reason).c_str());
  if (DuiLib::CPaintManagerUI::SetResourceZip(archive.data(), archive.size())) return true;
  *error = "the skin archive is damaged (" + reason + ")";
  return false;
}

// Builds the path itself, since SkinFolder would create a missing folder. RunRemover calls it only
// after the wizard's window and the dialog are gone.
void RemoveSkin() {
  const std::string root = ResolveTempRoot();
  if (root.empty()) return;
  const std::string folder = root + "/home_orvane";
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return;
  struct stat st{};
  // fstat asks about the opened folder, so the owner check and the two unlinks concern the same
  // one.
  const bool ours = fstat(dirFd, &st) == 0 && st.st_uid == geteuid();
  if (ours) {
    unlinkat(dirFd, kArchiveName, 0);
    unlinkat(dirFd, (std::string(kArchiveName) + ".part").c_str(), 0);
  }
  close(dirFd);
  // Only an empty folder goes; whatever else is there stays with it.
  if (ours) rmdir(folder.c_str());
}

std::wstring RemoverProgramPath() {
  {
    std::lock_guard<std::mutex> lock(g_programLock);
    if (!g_program.empty()) return g_program;
  }
  char buf[4096];
  // readlink writes no terminating zero, so the text is built from the returned length. A failure
  // gives an empty path.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? Utf8ToWide(std::string(buf, static_cast<size_t>(n))) : std::wstring();
}

void SetRemoverProgramPath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(g_programLock);
  g_program = path;
}

int RunRemover(const std::wstring& commandLine) {
  std::wstring command, argument;
  SplitRemoverCommandLine(commandLine, &command, &argument);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kRemoverMutexName);
  // Read at once, before another call can replace it: the handle alone does not tell a new lock
  // from one that already existed.
  const DWORD error = GetLastError();
  // Only a lock another uninstaller holds ends this one; a lock that cannot
  // be made at all is held by nobody.
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    if (mutex) CloseHandle(mutex);
    return 0;  // another uninstaller runs
  }
  int code = 0;
  // The pair "end" and "Lumoramain" leaves with code 0, and neither a skin is written nor a window
  // made.
  if (!(command == L"end" && argument == L"Lumoramain")) {
    std::string skinError;
    if (!PrepareSkin(SkinArchiveBytes(), &skinError)) {
      std::fprintf(stderr, "LumoraRemover: %s\n", skinError.c_str());
      code = 1;
    } else {
      PublishWindows();
      // Must outlive DoModal, so that questions asked while the wizard runs appear in the
      // uninstaller's own box.
      CRemoverBoxHandler boxes;
      // Walks the wizard when a test names a steps file, as in the program.
      const bool driven = StartKitDriverFromEnvironment();
      CLumoraRemoverDlg::GetInstance().DoModal(SW_HIDE);
      if (driven) StopKitDriver();
      UnpublishWindows();
      // The product is gone: so is what the uninstaller put down for itself.
      if (CLumoraRemoverDlg::GetInstance().Uninstalled()) RemoveSkin();
    }
  }
  // Held until here, so no second uninstaller can start while this one still writes or removes the
  // skin.
  if (mutex) CloseHandle(mutex);
  return code;
}

int RemoverMain(int argc, char** argv) {
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += L' ';
    commandLine += Utf8ToWide(argv[i]);
  }
  // The process token has no privileges to adjust here.
  ChooseBackendFromEnvironment();
  DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  int code = 0;
  // The registration switches register nothing on this system.
  if (!HasRegistrationSwitch(commandLine)) code = RunRemover(commandLine);
  // Also reached when a registration switch skips RunRemover; the exit code is then 0.
  DuiLib::CPaintManagerUI::Term();
  return code;
}

}  // namespace remover

CLumoraRemoverDlg& CLumoraRemoverDlg::GetInstance() {
  static CLumoraRemoverDlg dialog;
  return dialog;
}

INT_PTR CLumoraRemoverDlg::DoModal(int showCmd) {
  if (m_hWnd) return IDCANCEL;
  unsigned char memory[64] = {};  // header, then empty menu, class and title
  DLGTEMPLATE head{};
  head.style = WS_POPUP;
  head.cx = 100;
  head.cy = 100;
  std::memcpy(memory, &head, sizeof head);
  // These are reset before the dialog is created, because its creation runs OnInitDialog and with
  // it the whole wizard. A reset afterwards would wipe the m_uninstalled value that the wizard has
  // just left.
  m_result = IDCANCEL;
  m_running = true;
  m_uninstalled = false;
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(memory), nullptr,
                                           &CLumoraRemoverDlg::DialogProc, reinterpret_cast<LPARAM>(this));
  if (dialog) {
    ShowWindow(dialog, showCmd);
    MSG msg{};
    // The wizard is normally over when this loop starts, and its WM_CLOSE is already waiting in
    // the queue.
    while (m_running && IsWindow(dialog)) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0 || got == -1) break;
      if (!IsDialogMessageW(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    if (IsWindow(dialog)) DestroyWindow(dialog);
  }
  m_hWnd = nullptr;
  m_running = false;
  return m_result;
}

BOOL CLumoraRemoverDlg::OnInitDialog() {
  SetWindowTextW(m_hWnd, L"LumoraSetupWindow");
  const std::wstring program = remover::RemoverProgramPath();
  // "/opt/x/LumoraRemover" gives "/opt/x/uninst"; a path without "/" gives an empty one.
  const size_t slash = program.rfind(L'/');
  m_uninstPath = slash == std::wstring::npos ? std::wstring() : program.substr(0, slash) + L"/uninst";
  if (!m_wizard) {
    m_wizard = new CLumoraRemoverWndFrame(m_hWnd, m_uninstPath, program);
    // Titled, so that a window list names it.
    m_wizard->Create(nullptr, remover::kWizardTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, 0, 0, 412,
                     300);
    if (m_wizard->GetHWND()) {
      m_wizard->CenterWindow();
      m_wizard->RunModalLoop();
      // Has to be read before the wizard is deleted below; RunRemover asks for it after DoModal
      // returns.
      m_uninstalled = m_wizard->UninstallFinished();
      // However the wizard ended (its own buttons, or a close asked by the
      // window manager or another process), the program ends with it.
      PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    } else {
      // Nothing usable to show: end rather than wait hidden.
      std::fprintf(stderr, "LumoraRemover: the wizard window cannot be made from the skin\n");
      PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
    delete m_wizard;
    m_wizard = nullptr;
  }
  return TRUE;
}

INT_PTR CLumoraRemoverDlg::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CLumoraRemoverDlg*>(lParam);
    // Later messages find the object through this value. Messages that arrive before WM_INITDIALOG
    // find null and get the default treatment.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(lParam));
    self->m_hWnd = hwnd;
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<CLumoraRemoverDlg*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return FALSE;
  // The posted WM_CLOSE has no branch of its own; by the usual dialog default it comes back as
  // this command with IDCANCEL, which stops DoModal's loop through m_running.
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK)) {
    self->m_result = LOWORD(wParam);
    self->m_running = false;
    EndDialog(hwnd, self->m_result);
    return TRUE;
  }
  if (msg == WM_DESTROY) self->m_result = 0;
  return FALSE;
}
