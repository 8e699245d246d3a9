// In-process OLE drag and drop (see ole.h).
#include "platform/com/ole.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "core/strutil.h"
#include "platform/com/com_object.h"
#include "platform/com/utf16.h"
#include "platform/win/gdi.h"
#include "platform/win/window.h"

namespace plat {

// Runs drag and drop inside the process from a script of steps instead of real input.
// RegisterDragDrop fills a table of windows and targets, SetDragScript stores the steps, and
// DoDragDrop plays them, asking the source whether to go on and passing enter, over, leave and
// drop to the target under the pointer. CoCreateInstance hands out a helper that draws nothing and
// records its calls for DragHelperCalls. OleInitialize must come before RegisterDragDrop, but
// DoDragDrop does not check for it. The remaining functions build and read the memory blocks that
// drags carry.
const IID IID_IDropSource = {0x00000121, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDropTarget = {0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDropSourceNotify = {0x0000012B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDropTargetHelper = {0x4657278B, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
const IID IID_IDragSourceHelper = {0xDE5BF786, 0x477A, 0x11D2, {0x83, 0x9D, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
const IID IID_IDragSourceHelper2 = {0x83E07D0D, 0x0C5F, 0x4163, {0xBF, 0x1A, 0x60, 0xB2, 0x74, 0x05, 0x1E, 0x40}};
const CLSID CLSID_DragDropHelper = {0x4657278A, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};

namespace {

// ---- The drag helper recorders.
struct HelperState {
  std::mutex lock;
  DragHelperRecord record;
  bool source2 = true, source = true, target = true;
};
HelperState& Helpers() {
  static HelperState state;
  return state;
}
// Takes the lock itself, so it must not be called with the lock held; InitializeFromBitmap
// therefore adds its line directly.
void Note(const std::string& line) {
  std::lock_guard<std::mutex> lock(Helpers().lock);
  Helpers().record.calls.push_back(line);
}

// Answers for both the source and the target helper in one object, and notes calls instead of
// drawing. The count starts at zero, so the first QueryInterface gives the creator its reference.
// The destructor is private: only Release ends the object.
class DragHelperRecorder final : public IDragSourceHelper2, public IDropTargetHelper {
 public:
  explicit DragHelperRecorder(bool withFlags) : m_withFlags(withFlags) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is reachable through both bases, so one path is fixed; COM expects the same pointer
    // for each IUnknown request.
    if (riid == IID_IUnknown || riid == IID_IDragSourceHelper) *out = static_cast<IDragSourceHelper*>(this);
    else if (riid == IID_IDragSourceHelper2 && m_withFlags) *out = static_cast<IDragSourceHelper2*>(this);
    else if (riid == IID_IDropTargetHelper) *out = static_cast<IDropTargetHelper*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The decrement's own result is used, because m_refs may not be read again once the object is
    // deleted here or by another thread's Release.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT InitializeFromBitmap(SHDRAGIMAGE* image, IDataObject* data) override {
    // On this refusal the bitmap stays with the caller.
    if (!image || !data) return E_INVALIDARG;
    char line[96];
    std::snprintf(line, sizeof line, "InitializeFromBitmap %dx%d at %d,%d key %06X", image->sizeDragImage.cx,
                  image->sizeDragImage.cy, image->ptOffset.x, image->ptOffset.y, image->crColorKey);
    {
      std::lock_guard<std::mutex> lock(Helpers().lock);
      auto& r = Helpers().record;
      r.calls.push_back(line);
      r.lastImageSize = image->sizeDragImage;
      r.lastImageOffset = image->ptOffset;
      r.lastColorKey = image->crColorKey;
    }
    // The helper owns the bitmap from here on.
    if (image->hbmpDragImage) DeleteObject(image->hbmpDragImage);
    return S_OK;
  }
  HRESULT InitializeFromWindow(HWND, POINT*, IDataObject* data) override {
    if (!data) return E_INVALIDARG;
    Note("InitializeFromWindow");
    return S_OK;
  }
  HRESULT SetFlags(DWORD flags) override {
    Note("SetFlags " + std::to_string(flags));
    return S_OK;
  }
  HRESULT DragEnter(HWND, IDataObject* data, POINT*, DWORD) override {
    if (!data) return E_INVALIDARG;
    Note("DragEnter");
    return S_OK;
  }
  HRESULT DragLeave() override {
    Note("DragLeave");
    return S_OK;
  }
  HRESULT DragOver(POINT*, DWORD) override {
    Note("DragOver");
    return S_OK;
  }
  HRESULT Drop(IDataObject*, POINT*, DWORD) override {
    Note("Drop");
    return S_OK;
  }
  HRESULT Show(BOOL show) override {
    Note(std::string("Show ") + (show ? "1" : "0"));
    return S_OK;
  }

 private:
  ~DragHelperRecorder() = default;
  std::atomic<ULONG> m_refs{0};
  bool m_withFlags;
};

// ---- OLE start and the target table.
struct OleState {
  std::mutex lock;
  int starts = 0;
  // Each registered target is held with one reference until RevokeDragDrop.
  std::map<HWND, IDropTarget*> targets;
  std::vector<DragStep> script;
  std::atomic<int> loops{0};
};
OleState& Ole() {
  static OleState state;
  return state;
}

// ---- The file manager's folder.
class FolderDropTarget final : public ComObject<IDropTarget, IID_IDropTarget, 1> {
 public:
  FolderDropTarget(std::wstring folder, FolderDropHandler handler)
      : m_folder(std::move(folder)), m_handler(std::move(handler)) {}
  HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    if (!effect) return E_POINTER;
    FORMATETC f;
    f.cfFormat = static_cast<CLIPFORMAT>(CF_HDROP);
    // QueryGetData asks about the file list without fetching it. DragOver repeats this answer
    // until the drag leaves or drops.
    m_accepts = data && data->QueryGetData(&f) == S_OK;
    *effect = Answer(*effect);
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
    if (!effect) return E_POINTER;
    *effect = Answer(*effect);
    return S_OK;
  }
  HRESULT DragLeave() override {
    m_accepts = false;
    return S_OK;
  }
  HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    if (!effect || !data) return E_INVALIDARG;
    *effect = Answer(*effect);
    // The file manager keeps its own copy of what was dropped: an empty
    // file of each dropped path (the drag out carries empty files only).
    if (*effect) {
      // Only the last part of each path is used: "/a/b.txt" dropped on folder "/f" creates
      // "/f/b.txt". Mode wb empties a file that has that name, and a failed open is passed over.
      for (const auto& path : DroppedFiles(data)) {
        const auto slash = path.find_last_of(L'/');
        const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        if (FILE* f = std::fopen(WideToUtf8(m_folder + L"/" + name).c_str(), "wb")) std::fclose(f);
      }
      if (m_handler) m_handler(m_folder, data);
    }
    m_accepts = false;
    return S_OK;
  }

 private:
  ~FolderDropTarget() = default;
  // Copy is the only effect granted: with copy and move allowed (1 | 2) the answer is 1, with move
  // alone 0.
  DWORD Answer(DWORD allowed) const { return m_accepts && (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : 0; }
  std::wstring m_folder;
  FolderDropHandler m_handler;
  bool m_accepts = false;
};

}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (clsid != CLSID_DragDropHelper) return REGDB_E_CLASSNOTREG;
  bool source2, source, target;
  {
    std::lock_guard<std::mutex> lock(Helpers().lock);
    source2 = Helpers().source2;
    source = Helpers().source;
    target = Helpers().target;
  }
  const bool wanted = (riid == IID_IDragSourceHelper2 && source2) || (riid == IID_IDragSourceHelper && source) ||
                      (riid == IID_IDropTargetHelper && target) || riid == IID_IUnknown;
  // Decided before creation: the helper starts without references, so a failed QueryInterface
  // would leave it unfreed. The tests here let through only identifiers that QueryInterface
  // grants.
  if (!wanted) return E_NOINTERFACE;
  // source2 goes in too, so with it off a later QueryInterface from the older interface cannot
  // reach IDragSourceHelper2 either.
  auto* helper = new (std::nothrow) DragHelperRecorder(source2);
  if (!helper) return E_OUTOFMEMORY;
  return helper->QueryInterface(riid, out);
}

DragHelperRecord DragHelperCalls() {
  std::lock_guard<std::mutex> lock(Helpers().lock);
  return Helpers().record;
}

void ResetDragHelperCalls() {
  std::lock_guard<std::mutex> lock(Helpers().lock);
  Helpers().record = DragHelperRecord();
}

void SetDragHelpersAvailable(bool sourceHelper2, bool sourceHelper, bool targetHelper) {
  std::lock_guard<std::mutex> lock(Helpers().lock);
  Helpers().source2 = sourceHelper2;
  Helpers().source = sourceHelper;
  Helpers().target = targetHelper;
}

HRESULT OleInitialize(void*) {
  std::lock_guard<std::mutex> lock(Ole().lock);
  return Ole().starts++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
  std::lock_guard<std::mutex> lock(Ole().lock);
  // An unmatched call is ignored rather than driving the count below zero.
  if (Ole().starts > 0) --Ole().starts;
}

int OleInitializeCount() {
  std::lock_guard<std::mutex> lock(Ole().lock);
  return Ole().starts;
}

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
  if (!target) return E_INVALIDARG;
  if (!hwnd || !IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  {
    std::lock_guard<std::mutex> lock(Ole().lock);
    if (Ole().starts == 0) return CO_E_NOTINITIALIZED;
    if (Ole().targets.count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
    Ole().targets[hwnd] = target;
  }
  target->AddRef();
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  IDropTarget* target = nullptr;
  {
    std::lock_guard<std::mutex> lock(Ole().lock);
    auto it = Ole().targets.find(hwnd);
    if (it == Ole().targets.end()) return DRAGDROP_E_NOTREGISTERED;
    target = it->second;
    Ole().targets.erase(it);
  }
  // Release may destroy the target and run its code, which could call back into this table; with
  // the lock held that would deadlock.
  target->Release();
  return S_OK;
}

IDropTarget* FindDropTarget(HWND hwnd) {
  // Walks up from the window to the nearest ancestor with a target, taking the lock anew for each
  // step so that GetParent runs without it. The pointer comes back without a reference of its own,
  // so DoDragDrop adds one before using it.
  for (HWND at = hwnd; at; at = GetParent(at)) {
    std::lock_guard<std::mutex> lock(Ole().lock);
    auto it = Ole().targets.find(at);
    if (it != Ole().targets.end()) return it->second;
  }
  return nullptr;
}

size_t RegisteredDropTargetCount() {
  std::lock_guard<std::mutex> lock(Ole().lock);
  return Ole().targets.size();
}

DragStep DragStep::Move(HWND hwnd, LONG x, LONG y) {
  DragStep s;
  s.kind = kMove;
  s.hwnd = hwnd;
  s.pt.x = x;
  s.pt.y = y;
  return s;
}
DragStep DragStep::MoveOver(IDropTarget* target, LONG x, LONG y) {
  DragStep s = Move(nullptr, x, y);
  s.target = target;
  return s;
}
DragStep DragStep::Keys(DWORD keys) {
  DragStep s;
  s.kind = kKeys;
  s.keys = keys;
  return s;
}
DragStep DragStep::Escape() {
  DragStep s;
  s.kind = kEscape;
  return s;
}
DragStep DragStep::Release() {
  DragStep s;
  s.kind = kRelease;
  return s;
}
DragStep DragStep::Run(std::function<void()> fn) {
  DragStep s;
  s.kind = kRun;
  s.run = std::move(fn);
  return s;
}

void SetDragScript(std::vector<DragStep> steps) {
  std::lock_guard<std::mutex> lock(Ole().lock);
  Ole().script = std::move(steps);
}

bool IsInDragLoop() { return Ole().loops.load() > 0; }

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
  if (!data || !source || !effect) return E_INVALIDARG;
  *effect = DROPEFFECT_NONE;
  std::vector<DragStep> script;
  {
    std::lock_guard<std::mutex> lock(Ole().lock);
    // Swapping empties the stored script, so it serves one drag, and a step may already set the
    // script of the next one.
    script.swap(Ole().script);
  }
  ++Ole().loops;
  IDropSourceNotify* notify = nullptr;
  if (FAILED(source->QueryInterface(IID_IDropSourceNotify, reinterpret_cast<void**>(&notify)))) notify = nullptr;

  DWORD keys = static_cast<DWORD>(MK_LBUTTON);
  BOOL escape = FALSE;
  POINTL pt;
  IDropTarget* over = nullptr;  // with a reference while the pointer is over it
  HWND overWindow = nullptr;
  DWORD lastEffect = DROPEFFECT_NONE;
  // over is cleared after its reference goes, so a second call does nothing. The source hears of
  // the leave after the target.
  auto leave = [&] {
    if (!over) return;
    over->DragLeave();
    over->Release();
    over = nullptr;
    if (notify) notify->DragLeaveTarget();
  };

  HRESULT result = DRAGDROP_S_CANCEL;
  // The loop ends only by the source's answer, not by the script's end. escape stays TRUE once
  // set, and a source must answer it with something other than S_OK.
  for (size_t i = 0;; ++i) {
    IDropTarget* under = over;
    HWND underWindow = overWindow;
    bool moved = false;
    if (i < script.size()) {
      DragStep& step = script[i];
      switch (step.kind) {
        case DragStep::kMove:
          moved = true;
          pt = step.pt;
          underWindow = step.hwnd;
          under = step.target ? step.target : FindDropTarget(step.hwnd);
          break;
        case DragStep::kKeys:
          keys = step.keys;
          break;
        case DragStep::kEscape:
          escape = TRUE;
          break;
        case DragStep::kRelease:
          // Only the buttons go up; Ctrl and Shift stay. MK_LBUTTON | MK_CONTROL, 0x0009, becomes
          // 0x0008.
          keys &= ~static_cast<DWORD>(MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
          break;
        case DragStep::kRun:
          if (step.run) step.run();
          // Skips the source and the target for this step. No lock is held, so the function may
          // register or revoke targets.
          continue;
      }
    } else {
      escape = TRUE;  // the script ran out
    }

    // The source is asked before the target hears of this step, so a drop goes to the target, and
    // depends on the effect, settled by the steps before.
    const HRESULT hr = source->QueryContinueDrag(escape, keys);
    if (hr == DRAGDROP_S_DROP) {
      if (over && lastEffect != DROPEFFECT_NONE) {
        // Drop starts from all allowed effects, not from lastEffect; what the target leaves there
        // is masked before it reaches the caller.
        DWORD dropEffect = okEffects;
        over->Drop(data, keys, pt, &dropEffect);
        // Drop stands in for DragLeave, so the target gets no DragLeave afterwards; only the
        // source is notified.
        over->Release();
        over = nullptr;
        if (notify) notify->DragLeaveTarget();
        *effect = dropEffect & okEffects;
        result = DRAGDROP_S_DROP;
      } else {
        // A release over no target, or over one that refused, counts as a cancelled drag.
        leave();
        result = DRAGDROP_S_CANCEL;
      }
      break;
    }
    if (hr != S_OK) {
      leave();
      result = FAILED(hr) ? hr : DRAGDROP_S_CANCEL;
      break;
    }

    // The window is compared too: one target registered for two windows gets a leave and a new
    // enter between them.
    if (moved && (under != over || underWindow != overWindow)) {
      leave();
      overWindow = underWindow;
      lastEffect = DROPEFFECT_NONE;
      if (under) {
        over = under;
        over->AddRef();
        if (notify) notify->DragEnterTarget(overWindow);
        DWORD e = okEffects;
        if (FAILED(over->DragEnter(data, keys, pt, &e))) e = DROPEFFECT_NONE;
        lastEffect = e & okEffects;
      }
    } else if (over) {
      // The allowed set is offered afresh, because targets narrow the value in place. With 3
      // allowed and 1 answered, lastEffect is 1, and the next step offers 3 again.
      DWORD e = okEffects;
      if (FAILED(over->DragOver(keys, pt, &e))) e = DROPEFFECT_NONE;
      lastEffect = e & okEffects;
    }
    source->GiveFeedback(lastEffect);
  }
  if (notify) notify->Release();
  --Ole().loops;
  return result;
}

IDropTarget* CreateFolderDropTarget(const std::wstring& folder, FolderDropHandler handler) {
  return new (std::nothrow) FolderDropTarget(folder, std::move(handler));
}

std::vector<std::wstring> DroppedFiles(IDataObject* data) {
  std::vector<std::wstring> paths;
  if (!data) return paths;
  FORMATETC f;
  f.cfFormat = static_cast<CLIPFORMAT>(CF_HDROP);
  STGMEDIUM medium;
  if (data->GetData(&f, &medium) != S_OK) return paths;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
    const void* block = GlobalLock(medium.hGlobal);
    if (!ReadDropFiles(block, GlobalSize(medium.hGlobal), &paths)) paths.clear();
    GlobalUnlock(medium.hGlobal);
  }
  // This medium is the receiver's to release; the paths are separate strings, so they outlive the
  // block.
  ReleaseStgMedium(&medium);
  return paths;
}

void CopyToField16(WCHAR16* field, size_t units, const wchar_t* text) {
  if (!field || units == 0) return;
  std::u16string t = text ? ToUtf16(text) : std::u16string();
  // The limit is in UTF-16 units, with one kept for the zero: in a field of 4, "abcdef" becomes
  // "abc". Units after the zero are not cleared.
  if (t.size() > units - 1) t.resize(units - 1);
  std::memcpy(field, t.data(), t.size() * sizeof(WCHAR16));
  field[t.size()] = 0;
}

std::wstring FieldToText16(const WCHAR16* field, size_t units) {
  size_t n = 0;
  while (n < units && field[n]) ++n;
  std::wstring out;
  FromUtf16(std::u16string(field, n), &out);
  return out;
}

namespace {
HGLOBAL BlockFromBytes(const void* bytes, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return nullptr;
  void* to = GlobalLock(block);
  if (to && size) std::memcpy(to, bytes, size);
  GlobalUnlock(block);
  return block;
}
}  // namespace

HGLOBAL CreateFileGroupDescriptor(const std::vector<FILEDESCRIPTORW>& files) {
  std::vector<BYTE> bytes(sizeof(UINT) + files.size() * sizeof(FILEDESCRIPTORW));
  const UINT count = static_cast<UINT>(files.size());
  // The block is the count followed at once by the entries; an empty list gives just a zero count.
  std::memcpy(bytes.data(), &count, sizeof count);
  if (!files.empty()) std::memcpy(bytes.data() + sizeof(UINT), files.data(), files.size() * sizeof(FILEDESCRIPTORW));
  return BlockFromBytes(bytes.data(), bytes.size());
}

bool ReadFileGroupDescriptor(const void* data, size_t size, std::vector<FILEDESCRIPTORW>* files) {
  if (files) files->clear();
  if (!data || size < sizeof(UINT)) return false;
  UINT count = 0;
  std::memcpy(&count, data, sizeof count);
  // Division avoids the overflow that count times the entry size could have. A block of only the
  // count gives 0 here, so a count above 0 is refused. Bytes past the last entry are ignored.
  if (count > (size - sizeof(UINT)) / sizeof(FILEDESCRIPTORW)) return false;
  if (files) {
    files->resize(count);
    if (count) std::memcpy(files->data(), static_cast<const BYTE*>(data) + sizeof(UINT), count * sizeof(FILEDESCRIPTORW));
  }
  return true;
}

HGLOBAL CreateDropEffectBlock(DWORD effect) { return BlockFromBytes(&effect, sizeof effect); }

HGLOBAL CreateDropDescriptionBlock(int type, const wchar_t* message, const wchar_t* insert) {
  DROPDESCRIPTION d;
  d.type = type;
  // Null text gives an empty field and long text is cut, so the block keeps its fixed size.
  CopyToField16(d.szMessage, MAX_PATH16, message);
  CopyToField16(d.szInsert, MAX_PATH16, insert);
  return BlockFromBytes(&d, sizeof d);
}

HGLOBAL DuplicateBlock(HGLOBAL block) {
  // Null comes back both for no block and for no memory; CopyStoredMedium tells the two apart by
  // its source handle.
  if (!block) return nullptr;
  const size_t size = GlobalSize(block);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!copy) return nullptr;
  void* to = GlobalLock(copy);
  const void* from = GlobalLock(block);
  if (to && from && size) std::memcpy(to, from, size);
  GlobalUnlock(block);
  GlobalUnlock(copy);
  return copy;
}

}  // namespace plat
