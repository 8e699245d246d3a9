// The main job's window driver (see kit_driver.h).
#include "kitext/kit_driver.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/strutil.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/UIlib.h"
#include "platform/win/tray.h"

using namespace plat;
using namespace DuiLib;

namespace {

constexpr UINT kTickMs = 50;
// Only decides when a stuck walk is given up: a window's work on two busy
// cores (the uninstaller's preparing page) can take well over 10 s.
constexpr std::uint64_t kDefaultWaitMs = 60000;
// A shown text may wait on the network: checks allow as long.
constexpr std::uint64_t kTextWaitMs = 60000;

// Pending means the same step runs again from its start on a later tick, so RunStep must not act
// on a window before it returns Pending.
enum class Outcome { Done, Pending, Failed };

// The state of the one walk a process can have. index is the step being run and stepStart the time
// it became current; finished stays false when a walk is stopped early.
struct Driver {
  std::vector<KitDriverStep> steps;
  size_t index = 0;
  std::string screens;
  std::string log;
  UINT_PTR timer = 0;
  bool running = false;
  bool finished = false;
  bool passed = false;
  std::uint64_t stepStart = 0;
  std::string reason;
};

Driver& D() {
  static Driver d;
  return d;
}

void Log(const std::string& line) {
  if (D().log.empty()) return;
  // Opened and closed for each line, so what is logged survives a crash of the program. Append
  // mode keeps lines from earlier runs.
  if (std::FILE* f = std::fopen(D().log.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string Describe(const KitDriverStep& s) {
  std::string out = WideToUtf8(s.verb);
  for (const auto& a : s.args) out += " " + WideToUtf8(a);
  return out;
}

HWND FindTarget(const std::wstring& spec) {
  // Searching backwards from position 0 is a test for a prefix. Both prefixes are six characters
  // long, hence substr(6); the rest must be the whole class name or title.
  if (spec.rfind(L"class=", 0) == 0) return FindWindowW(spec.substr(6).c_str(), nullptr);
  if (spec.rfind(L"title=", 0) == 0) return FindWindowW(nullptr, spec.substr(6).c_str());
  return nullptr;
}

// The paint manager of a kit window on this thread.
CPaintManagerUI* ManagerOf(HWND hwnd) {
  // Controls are used directly, without locks or messages, so only windows of the calling thread
  // qualify.
  if (!hwnd || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return nullptr;
  // Dialogs keep other data there (the file dialog is subclassed by its
  // picker): the manager that paints the window is found by its handle.
  return CPaintManagerUI::FromHandle(hwnd);
}

CControlUI* FindControl(HWND hwnd, const std::wstring& name, std::string* reason) {
  CPaintManagerUI* pm = ManagerOf(hwnd);
  if (!pm) {
    *reason = "not a kit window";
    return nullptr;
  }
  CControlUI* c = pm->FindControl(name.c_str());
  if (!c) *reason = "no control " + WideToUtf8(name);
  else if (!c->IsVisible() || !c->IsEnabled()) *reason = "control " + WideToUtf8(name) + " not usable";
  return c && c->IsVisible() && c->IsEnabled() ? c : nullptr;
}

std::uint64_t WaitLimit(const KitDriverStep& s, size_t at) {
  // `at` is the position of the optional time: in "wait class=A 500" it is 1 and the limit is 500
  // ms. A word that is no number reads as 0, so the step gets a single try.
  if (s.args.size() > at) return std::wcstoull(s.args[at].c_str(), nullptr, 10);
  return kDefaultWaitMs;
}

Outcome RunStep(const KitDriverStep& s, std::string* reason) {
  const std::uint64_t elapsed = GetTickCount64() - D().stepStart;
  if (s.verb == L"wait" || s.verb == L"gone") {
    const bool there = FindTarget(s.args[0]) != nullptr;
    // One comparison serves both verbs: wait is done when the window is there, gone when it is
    // not.
    if (there == (s.verb == L"wait")) return Outcome::Done;
    if (elapsed >= WaitLimit(s, 1)) {
      *reason = s.verb == L"wait" ? "window did not come" : "window did not go";
      return Outcome::Failed;
    }
    return Outcome::Pending;
  }
  if (s.verb == L"pause") return elapsed >= WaitLimit(s, 0) ? Outcome::Done : Outcome::Pending;
  if (s.verb == L"tray") {
    auto icons = GetTrayIcons();
    if (icons.empty()) {
      if (elapsed < kDefaultWaitMs) return Outcome::Pending;
      *reason = "no notification icon";
      return Outcome::Failed;
    }
    const UINT msg = s.args[0] == L"right" ? WM_RBUTTONUP : s.args[0] == L"double" ? WM_LBUTTONDBLCLK : WM_LBUTTONUP;
    ReportTrayMouse(icons[0].hwnd, icons[0].id, msg);
    return Outcome::Done;
  }
  // The remaining verbs all name a window first and give it up to 60 s to appear. That time counts
  // against the step's later waits too, as elapsed runs from the step's start.
  HWND hwnd = FindTarget(s.args[0]);
  if (!hwnd) {
    if (elapsed < kDefaultWaitMs) return Outcome::Pending;
    *reason = "no window " + WideToUtf8(s.args[0]);
    return Outcome::Failed;
  }
  if (s.verb == L"close") {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return Outcome::Done;
  }
  if (s.verb == L"shot") {
    const std::string path = (D().screens.empty() ? std::string(".") : D().screens) + "/" + WideToUtf8(s.args[1]);
    if (SaveWindowPng(hwnd, path)) return Outcome::Done;
    *reason = "cannot save " + path;
    return Outcome::Failed;
  }
  if (s.verb == L"key") {
    // The window gets the hot key message itself, no key is pressed. SendMessageW returns after
    // the window has handled it.
    const WPARAM id = s.args[1] == L"enter" ? kHotKeyEnter : kHotKeyEscape;
    SendMessageW(hwnd, WM_HOTKEY, id, 0);
    return Outcome::Done;
  }
  if (s.verb == L"until") {
    // Checked apart because FindControl also returns null for a window without a manager, which
    // would pass as "unusable". A control that does not exist does count as unusable.
    if (!ManagerOf(hwnd)) {
      *reason = "not a kit window";
      return Outcome::Failed;
    }
    const bool wanted = s.args[2] == L"usable";
    std::string why;
    if ((FindControl(hwnd, s.args[1], &why) != nullptr) == wanted) return Outcome::Done;
    if (elapsed < WaitLimit(s, 3)) return Outcome::Pending;
    *reason = wanted ? why : "control " + WideToUtf8(s.args[1]) + " still usable";
    return Outcome::Failed;
  }
  CControlUI* control = FindControl(hwnd, s.args[1], reason);
  if (!control) {
    // A click may name how long its control may take to become usable.
    const bool click = s.verb == L"click" || s.verb == L"rclick" || s.verb == L"dclick";
    // Only the click verbs may carry a time in args[2]; for type and text that word belongs to the
    // text and must not be read as a limit.
    if (elapsed < (click ? WaitLimit(s, 2) : kDefaultWaitMs)) return Outcome::Pending;
    return Outcome::Failed;
  }
  if (s.verb == L"text") {
    std::wstring want;
    // The parser split the text at white space, so it is joined again with single spaces and
    // longer gaps are lost. With no words the step waits for an empty text.
    for (size_t i = 2; i < s.args.size(); ++i) want += (i > 2 ? L" " : L"") + s.args[i];
    if (std::wstring(control->GetText().GetData()) == want) return Outcome::Done;
    if (elapsed < kTextWaitMs) return Outcome::Pending;
    *reason = "text is \"" + WideToUtf8(control->GetText().GetData()) + "\"";
    return Outcome::Failed;
  }
  if (s.verb == L"type") {
    std::wstring text;
    for (size_t i = 2; i < s.args.size(); ++i) text += (i > 2 ? L" " : L"") + s.args[i];
    control->SetText(text.c_str());
    // As after the user's own typing.
    if (CPaintManagerUI* pm = control->GetManager()) pm->SendNotify(control, L"textchanged", 0);
    return Outcome::Done;
  }
  // click, rclick, dclick
  const RECT rc = control->GetPos();
  // Control positions are client coordinates: 10,20,110,60 gives 60,40, which is then turned into
  // a screen point for the injected mouse input.
  POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(hwnd, &pt);
  const int button = s.verb == L"rclick" ? VK_RBUTTON : VK_LBUTTON;
  InjectMouseMove(pt.x, pt.y);
  // The second click of a double click is queued with the first: however
  // late the ticks come, the two are never too far apart.
  for (int i = s.verb == L"dclick" ? 2 : 1; i > 0; --i) {
    InjectMouseButton(button, true, pt.x, pt.y);
    InjectMouseButton(button, false, pt.x, pt.y);
  }
  return Outcome::Done;
}

void Finish(bool passed) {
  Driver& d = D();
  if (d.timer) KillTimer(nullptr, d.timer);
  d.timer = 0;
  d.running = false;
  d.finished = true;
  d.passed = passed;
  Log(passed ? "done" : "failed: " + d.reason);
}

void Tick(HWND, UINT, UINT_PTR, DWORD) {
  Driver& d = D();
  // A timer message already queued can still arrive after KillTimer.
  if (!d.running) return;
  // A step may open a modal window whose loop runs further ticks: one step at a time.
  static bool busy = false;
  // The flag is static, so each way out after it is set must clear it, or no later tick would run
  // a step.
  if (busy) return;
  busy = true;
  // Finished waits and shots run on into the next step within the same tick; other verbs end the
  // tick. A pending step keeps index and stepStart, so its elapsed time goes on growing.
  while (d.index < d.steps.size()) {
    const KitDriverStep& s = d.steps[d.index];
    std::string reason;
    const Outcome o = RunStep(s, &reason);
    if (o == Outcome::Pending) break;
    if (o == Outcome::Failed) {
      d.reason = "line " + std::to_string(s.line) + ": " + Describe(s) + ": " + reason;
      Log("[FAIL] " + Describe(s) + ": " + reason);
      busy = false;
      Finish(false);
      return;
    }
    Log("[ ok ] " + Describe(s));
    ++d.index;
    d.stepStart = GetTickCount64();
    // Clicks and closes act through messages: let them arrive first.
    if (s.verb != L"wait" && s.verb != L"gone" && s.verb != L"shot") break;
  }
  busy = false;
  // An empty list of steps gets here on the first tick and counts as passed.
  if (d.index >= d.steps.size()) Finish(true);
}

size_t Arity(const std::wstring& verb, size_t* atMost) {
  static const struct {
    const wchar_t* verb;
    size_t least, most;
  } kVerbs[] = {{L"wait", 1, 2},   {L"gone", 1, 2},   {L"click", 2, 3}, {L"rclick", 2, 3}, {L"dclick", 2, 3},
                {L"until", 3, 4},  {L"type", 2, 1000}, {L"text", 2, 1000}, {L"key", 2, 2}, {L"shot", 2, 2},
                {L"tray", 1, 1},   {L"close", 1, 1},  {L"pause", 1, 1}};
  for (const auto& v : kVerbs)
    if (verb == v.verb) {
      *atMost = v.most;
      return v.least;
    }
  *atMost = 0;
  // The largest size_t marks an unknown verb; no argument count reaches it.
  return static_cast<size_t>(-1);
}

}  // namespace

bool ParseKitDriverSteps(const std::string& text, std::vector<KitDriverStep>* steps, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Only the first "#" is looked at, and it starts a comment at the line's start or after a
    // space. In "shot class=A a#1.png" it stays part of the file name.
    if (const size_t hash = line.find('#'); hash != std::string::npos && (hash == 0 || line[hash - 1] == ' '))
      line.resize(hash);
    std::istringstream words(line);
    std::vector<std::wstring> parts;
    std::string w;
    while (words >> w) parts.push_back(Utf8ToWide(w));
    if (parts.empty()) continue;
    KitDriverStep step;
    step.verb = parts[0];
    step.args.assign(parts.begin() + 1, parts.end());
    step.line = number;
    size_t most = 0;
    const size_t least = Arity(step.verb, &most);
    const bool windowFirst = step.verb != L"tray" && step.verb != L"pause";
    // The order matters: the counts are checked first, so the later tests can index args[0],
    // args[1] and args[2] without running past the end.
    if (least == static_cast<size_t>(-1) || step.args.size() < least || step.args.size() > most ||
        (windowFirst && step.args[0].rfind(L"class=", 0) != 0 && step.args[0].rfind(L"title=", 0) != 0) ||
        (step.verb == L"tray" && step.args[0] != L"left" && step.args[0] != L"right" && step.args[0] != L"double") ||
        (step.verb == L"key" && step.args[1] != L"enter" && step.args[1] != L"escape") ||
        (step.verb == L"until" && step.args[2] != L"usable" && step.args[2] != L"unusable")) {
      if (error) *error = "line " + std::to_string(number) + ": " + line;
      return false;
    }
    // Steps are appended to what the caller's vector holds, and those read before a bad line stay
    // in it.
    steps->push_back(std::move(step));
  }
  return true;
}

void StartKitDriver(std::vector<KitDriverStep> steps, const std::string& screens, const std::string& log) {
  // Ends a walk still in progress first; its timer id would otherwise be overwritten and could no
  // longer be killed.
  StopKitDriver();
  Driver& d = D();
  d.steps = std::move(steps);
  d.index = 0;
  d.screens = screens;
  d.log = log;
  d.running = true;
  d.finished = false;
  d.passed = false;
  d.reason.clear();
  d.stepStart = GetTickCount64();
  // Without a window the system picks the timer id, which KillTimer needs later. Tick is called
  // while this thread dispatches messages, so the caller must run a message loop.
  d.timer = SetTimer(nullptr, 0, kTickMs, &Tick);
}

bool StartKitDriverFromEnvironment() {
  const char* file = std::getenv("LUMORA_MAINJOB_STEPS");
  if (!file || !*file) return false;
  const char* screens = std::getenv("LUMORA_MAINJOB_SCREENS");
  const char* log = std::getenv("LUMORA_MAINJOB_LOG");
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<KitDriverStep> steps;
  std::string error;
  // A file that cannot be opened shows up here as a failed stream, with error still empty, so the
  // log names the file instead.
  if (!in || !ParseKitDriverSteps(text.str(), &steps, &error)) {
    // StartKitDriver is not reached on this path, so the log path is set by hand for Log to write
    // at all.
    D().log = log ? log : "";
    Log("failed: cannot use the steps: " + (error.empty() ? std::string(file) : error));
    return false;
  }
  StartKitDriver(std::move(steps), screens ? screens : "", log ? log : "");
  return true;
}

void StopKitDriver() {
  Driver& d = D();
  if (d.timer) KillTimer(nullptr, d.timer);
  d.timer = 0;
  d.running = false;
}

bool KitDriverFinished(bool* passed) {
  // Means something only once this function returns true; before that it is false or left from an
  // earlier walk.
  if (passed) *passed = D().passed;
  return D().finished;
}
