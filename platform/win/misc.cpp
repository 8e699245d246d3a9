// Clipboard text, global memory blocks, message boxes and small calls.
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "core/strutil.h"
#include "platform/win/backend.h"
#include "platform/win/window_table.h"

namespace plat {

using namespace win;

namespace {

// Backs the Win32 global memory, clipboard and message box calls with in-process state. A memory
// handle is a GlobalBlock pointer checked against a registry. The clipboard maps formats to such
// handles, owns them, and asks the backend for another program's text when it holds none. Blocks,
// clipboard and boxes have separate non-recursive mutexes; where two are needed, the clipboard's
// is taken before the blocks'. A caller opens, empties, fills and closes the clipboard on one
// thread.
struct GlobalBlock {
  std::vector<unsigned char> data;
  int locks = 0;
};

struct Globals {
  std::mutex mutex;
  std::set<GlobalBlock*> blocks;
};

// Allocated once and not deleted, so calls made during static destruction still find it.
Globals& Blocks() {
  static Globals* g = new Globals;
  return *g;
}

// The caller holds the block mutex and keeps it while using the result, since GlobalFree may
// delete the block afterwards. An unknown handle is rejected without being dereferenced.
GlobalBlock* BlockOf(HGLOBAL mem) {
  auto* block = static_cast<GlobalBlock*>(mem);
  Globals& g = Blocks();
  return g.blocks.count(block) ? block : nullptr;
}

struct Clipboard {
  std::mutex mutex;
  DWORD openBy = 0;  // thread that has it open
  int openCount = 0;
  HWND owner = nullptr;
  std::map<UINT, HGLOBAL> data;  // owned blocks
  bool ours = false;             // we (not another program) hold the content
};

Clipboard& Clip() {
  static Clipboard* c = new Clipboard;
  return *c;
}

HGLOBAL TextBlock(const std::wstring& text) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (!mem) return nullptr;
  auto* p = static_cast<wchar_t*>(GlobalLock(mem));
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  GlobalUnlock(mem);
  return mem;
}

// Stops at the first zero or at the end of the block, so a missing terminator is no overrun.
// Leftover bytes are dropped: with a 4-byte wchar_t, 10 bytes give n = 2.
std::wstring BlockText(HGLOBAL mem) {
  std::wstring text;
  Globals& g = Blocks();
  std::lock_guard<std::mutex> lock(g.mutex);
  GlobalBlock* b = BlockOf(mem);
  if (!b) return text;
  const size_t n = b->data.size() / sizeof(wchar_t);
  const auto* p = reinterpret_cast<const wchar_t*>(b->data.data());
  for (size_t i = 0; i < n && p[i]; ++i) text += p[i];
  return text;
}

// The caller holds the clipboard mutex but not the block mutex, which GlobalFree takes itself.
void ClearLocked(Clipboard& c) {
  for (auto& [format, mem] : c.data) GlobalFree(mem);
  c.data.clear();
}

}  // namespace

namespace win {

// The text the clipboard holds when we own it (for the X11 selection owner).
bool OwnClipboardText(std::wstring* text) {
  Clipboard& c = Clip();
  HGLOBAL mem = nullptr;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.ours) return false;
    auto it = c.data.find(CF_UNICODETEXT);
    if (it == c.data.end()) return false;
    mem = it->second;
  }
  *text = BlockText(mem);
  return true;
}

// Another program took the system clipboard.
void ClipboardTakenElsewhere() {
  Clipboard& c = Clip();
  std::lock_guard<std::mutex> lock(c.mutex);
  // While a thread has the clipboard open its content stays, so handles that thread got from
  // GetClipboardData are not freed under it.
  if (c.openBy) return;
  ClearLocked(c);
  c.ours = false;
}

}  // namespace win

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
  // Exactly 2 GiB still passes; one byte more fails.
  if (bytes > (std::size_t{1} << 31)) return nullptr;
  auto* block = new GlobalBlock;
  block->data.assign(bytes, 0);
  (void)flags;
  Globals& g = Blocks();
  std::lock_guard<std::mutex> lock(g.mutex);
  g.blocks.insert(block);
  return block;
}

LPVOID GlobalLock(HGLOBAL mem) {
  Globals& g = Blocks();
  std::lock_guard<std::mutex> lock(g.mutex);
  GlobalBlock* b = BlockOf(mem);
  if (!b) return nullptr;
  ++b->locks;
  // data() of an empty vector may be null, which a caller would take for failure, so the block's
  // own address is returned instead.
  return b->data.empty() ? static_cast<void*>(b) : b->data.data();
}

BOOL GlobalUnlock(HGLOBAL mem) {
  Globals& g = Blocks();
  std::lock_guard<std::mutex> lock(g.mutex);
  GlobalBlock* b = BlockOf(mem);
  if (!b || b->locks == 0) return FALSE;
  // TRUE means still locked: after two locks the first unlock returns TRUE and the second FALSE.
  return --b->locks > 0 ? TRUE : FALSE;
}

std::size_t GlobalSize(HGLOBAL mem) {
  Globals& g = Blocks();
  std::lock_guard<std::mutex> lock(g.mutex);
  GlobalBlock* b = BlockOf(mem);
  return b ? b->data.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  Globals& g = Blocks();
  std::lock_guard<std::mutex> lock(g.mutex);
  GlobalBlock* b = BlockOf(mem);
  // Failure hands the handle back and success gives null. The lock count is not consulted, so a
  // locked block is freed too.
  if (!b) return mem;
  g.blocks.erase(b);
  delete b;
  return nullptr;
}

BOOL OpenClipboard(HWND owner) {
  Clipboard& c = Clip();
  std::lock_guard<std::mutex> lock(c.mutex);
  const DWORD self = GetCurrentThreadId();
  // The same thread may open again; openCount then asks for as many closes before another thread
  // gets in.
  if (c.openBy && c.openBy != self) return FALSE;
  c.openBy = self;
  ++c.openCount;
  c.owner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  Clipboard& c = Clip();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.openBy != GetCurrentThreadId()) return FALSE;
  if (--c.openCount <= 0) {
    c.openBy = 0;
    c.openCount = 0;
  }
  return TRUE;
}

BOOL EmptyClipboard() {
  Clipboard& c = Clip();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.openBy != GetCurrentThreadId()) return FALSE;
  ClearLocked(c);
  // Set even though nothing is stored yet: from here a missing format means no data, not a
  // question for the backend.
  c.ours = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  {
    Clipboard& c = Clip();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.openBy != GetCurrentThreadId()) return nullptr;
    {
      Globals& g = Blocks();
      std::lock_guard<std::mutex> glock(g.mutex);
      // The inner scope must end before GlobalFree below, which locks the same mutex. Once stored,
      // the block belongs to the clipboard and the caller must not free it.
      if (!BlockOf(data)) return nullptr;
    }
    auto it = c.data.find(format);
    // Setting the same handle again must not free the block that is about to be stored.
    if (it != c.data.end() && it->second != data) GlobalFree(it->second);
    c.data[format] = data;
    c.ours = true;
  }
  // Done after the mutex is released, so a backend that calls OwnClipboardText from here does not
  // deadlock.
  if (format == CF_UNICODETEXT || format == CF_TEXT)
    if (BackendImpl* b = BackendFor(1)) b->ClipboardChanged();
  return data;
}

// Tries the stored format, then the other text format converted, then another program's text
// through the backend. The new block is stored under the requested format, so the clipboard owns
// it and the next call finds it at once.
HANDLE GetClipboardData(UINT format) {
  Clipboard& c = Clip();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.openBy != GetCurrentThreadId()) return nullptr;
    auto it = c.data.find(format);
    if (it != c.data.end()) return it->second;
  }
  if (format != CF_UNICODETEXT && format != CF_TEXT) return nullptr;
  std::wstring text;
  bool have = false;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.data.find(format == CF_TEXT ? CF_UNICODETEXT : CF_TEXT);
    if (it != c.data.end()) {
      HGLOBAL other = it->second;
      if (format == CF_TEXT) {
        text = BlockText(other);
        have = true;
      } else {
        Globals& g = Blocks();
        std::lock_guard<std::mutex> glock(g.mutex);
        if (GlobalBlock* b = BlockOf(other)) {
          // CF_TEXT holds UTF-8 here.
          std::string bytes(reinterpret_cast<const char*>(b->data.data()), b->data.size());
          text = Utf8ToWide(bytes.c_str());
          have = true;
        }
      }
    }
  }
  if (!have) {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.ours) return nullptr;
  }
  if (!have) {
    BackendImpl* b = BackendFor(1);
    if (!b || !b->ReadForeignClipboard(&text)) return nullptr;
  }
  HGLOBAL mem = nullptr;
  if (format == CF_UNICODETEXT) {
    mem = TextBlock(text);
  } else {
    const std::string utf8 = WideToUtf8(text);
    mem = GlobalAlloc(GMEM_MOVEABLE, utf8.size() + 1);
    if (mem) std::memcpy(GlobalLock(mem), utf8.c_str(), utf8.size() + 1), GlobalUnlock(mem);
  }
  if (!mem) return nullptr;
  std::lock_guard<std::mutex> lock(c.mutex);
  c.data[format] = mem;
  return mem;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  Clipboard& c = Clip();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.data.count(format)) return TRUE;
    // Either text format serves for both, because GetClipboardData converts between them.
    if ((format == CF_UNICODETEXT || format == CF_TEXT) &&
        (c.data.count(CF_UNICODETEXT) || c.data.count(CF_TEXT)))
      return TRUE;
    if (c.ours) return FALSE;
  }
  if (format != CF_UNICODETEXT && format != CF_TEXT) return FALSE;
  std::wstring text;
  BackendImpl* b = BackendFor(1);
  return b && b->ReadForeignClipboard(&text) ? TRUE : FALSE;
}

// ---- Message boxes.

namespace {

struct Boxes {
  std::mutex mutex;
  MessageBoxHandler handler;
  MessageBoxHandler windowBox;
  std::deque<int> answers;
  std::vector<MessageBoxRecord> records;
};

Boxes& Box() {
  static Boxes* b = new Boxes;
  return *b;
}

// Picks the button a plain Enter would press. MB_YESNO | MB_DEFBUTTON2 is 0x104: kind 4 is {IDYES,
// IDNO}, def is 1, so the answer is IDNO. A default beyond the list falls back to the first
// button.
int DefaultAnswer(UINT type) {
  static const std::vector<int> buttons[] = {
      {IDOK}, {IDOK, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO}, {IDRETRY, IDCANCEL}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}};
  const UINT kind = type & MB_TYPEMASK;
  const auto& list = kind < 7 ? buttons[kind] : buttons[0];
  const size_t def = (type & MB_DEFMASK) >> 8;
  return list[def < list.size() ? def : 0];
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  MessageBoxRecord rec;
  rec.owner = owner;
  rec.text = text ? text : L"";
  rec.caption = caption ? caption : L"Error";
  rec.type = type;
  MessageBoxHandler handler;
  bool queued = false;
  {
    Boxes& b = Box();
    std::lock_guard<std::mutex> lock(b.mutex);
    // A queued answer wins over both handlers and is used up by one box.
    if (!b.answers.empty()) {
      rec.answer = b.answers.front();
      b.answers.pop_front();
      queued = true;
    } else {
      handler = b.handler;
      if (!handler && CurrentBackend() == Backend::X11) handler = b.windowBox;
    }
  }
  // Runs without the mutex, so a handler may open another box. That inner box is then recorded
  // before this one.
  if (!queued) rec.answer = handler ? handler(owner, rec.text, rec.caption, type) : DefaultAnswer(type);
  Boxes& b = Box();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.records.push_back(rec);
  return rec.answer;
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
  Boxes& b = Box();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.handler = std::move(handler);
}

void SetWindowMessageBox(MessageBoxHandler box) {
  Boxes& b = Box();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.windowBox = std::move(box);
}

void QueueMessageBoxAnswer(int answer) {
  Boxes& b = Box();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.answers.push_back(answer);
}

std::vector<MessageBoxRecord> MessageBoxRecords() {
  Boxes& b = Box();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.records;
}

// Also drops queued answers that no box has used.
void ClearMessageBoxRecords() {
  Boxes& b = Box();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.records.clear();
  b.answers.clear();
}

BOOL MessageBeep(UINT) { return TRUE; }

BOOL FlashWindow(HWND hwnd, BOOL) { return IsWindow(hwnd); }

}  // namespace plat
