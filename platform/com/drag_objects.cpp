// The data object, the enumerator, the drop source and the drop-target base
// (see drag_objects.h).
#include "platform/com/drag_objects.h"

#include <cstring>
#include <new>

#include "core/strutil.h"
#include "platform/com/clipformat.h"
#include "platform/com/utf16.h"
#include "platform/kit/gdi.h"
#include "platform/win/gdi.h"
#include "platform/win/window.h"

namespace plat {
namespace {

// Sets only the format and the medium; aspect and index stay as a fresh FORMATETC has them. The
// aspect matters to callers, because SameEntry and QueryGetData both test it.
FORMATETC Format(CLIPFORMAT cf, DWORD tymed) {
  FORMATETC f;
  f.cfFormat = cf;
  f.tymed = tymed;
  return f;
}

// A blank placeholder for enumerator positions without a format. It keeps the fixed part at kFixed
// entries in both modes, so the index arithmetic in At holds.
FORMATETC EmptyFormat() {
  FORMATETC f;
  f.cfFormat = 0;
  f.dwAspect = 0;
  f.lindex = -1;
  f.tymed = TYMED_NULL;
  return f;
}

HGLOBAL ZeroBlock(size_t size) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size); }

// Returns null when the allocation fails; GetData's hand lambda turns that into E_OUTOFMEMORY. The
// caller owns the block.
HGLOBAL BlockOfBytes(const void* bytes, size_t size) {
  HGLOBAL block = ZeroBlock(size);
  if (!block) return nullptr;
  if (void* to = GlobalLock(block)) std::memcpy(to, bytes, size);
  GlobalUnlock(block);
  return block;
}

// The attributes of a local path in the form the formats carry; false when
// it cannot be read.
bool PathAttributes(const std::wstring& path, DWORD* attributes) {
  if (path.empty()) return false;
  const DWORD a = GetFileAttributesW(path.c_str());
  // On failure the output is left untouched, so callers start it at 0. On success all other bits
  // are dropped: a hidden, read-only directory yields just FILE_ATTRIBUTE_DIRECTORY.
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  *attributes = (a & FILE_ATTRIBUTE_DIRECTORY) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  return true;
}

// A copy of a medium: its memory duplicated.
HRESULT CopyMedium(const STGMEDIUM& from, STGMEDIUM* to) {
  *to = STGMEDIUM();
  // Only global memory can be duplicated; any other medium gives DV_E_TYMED with the target
  // already reset. A null source handle counts as a valid empty medium, so only a non-null source
  // with a null duplicate is an error.
  if (from.tymed == TYMED_HGLOBAL) {
    to->hGlobal = DuplicateBlock(from.hGlobal);
    if (from.hGlobal && !to->hGlobal) return E_OUTOFMEMORY;
  } else {
    return DV_E_TYMED;
  }
  // The duplicate is the copy's own memory: sharing the owner as well would
  // leave it unfreed (an owner is released instead of the memory).
  to->tymed = from.tymed;
  return S_OK;
}

// The medium is compared for equality, not as a mask: a request for TYMED_HGLOBAL | TYMED_ISTREAM
// does not find an entry stored under TYMED_HGLOBAL alone. The index is ignored.
bool SameEntry(const FORMATETC& a, const FORMATETC& b) {
  return a.tymed == b.tymed && a.dwAspect == b.dwAspect && a.cfFormat == b.cfFormat;
}

}  // namespace

const DragFormats& RegisterDragFormats() {
  // The lambda runs once, on the first call, and every later call returns the same ids.
  static const DragFormats formats = [] {
    DragFormats f;
    f.fileContents = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILECONTENTS));
    f.fileGroupDescriptorW = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW));
    f.preferredDropEffect = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT));
    f.svnUrl = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"TSVN_SVNURL"));
    f.urlW = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_INETURLW));
    f.urlA = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_INETURLA));
    f.fileAttributesArray = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILE_ATTRIBUTES_ARRAY));
    f.dropDescription = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_DROPDESCRIPTION));
    f.dragWindow = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_DRAGWINDOW));
    return f;
  }();
  return formats;
}

// ---- OrvaneDataObject.
OrvaneDataObject::OrvaneDataObject(std::wstring path, bool fileDrop, bool link)
    : m_path(std::move(path)), m_fileDrop(fileDrop), m_link(link) {
  RegisterDragFormats();
}

OrvaneDataObject::~OrvaneDataObject() {
  // The object owns each stored medium, whether SetData took it over or duplicated it.
  for (auto& m : m_media) ReleaseStgMedium(&m);
}


HRESULT OrvaneDataObject::QueryGetData(FORMATETC* format) {
  if (!format) return E_INVALIDARG;
  // This tests only the content bit, while the built-in formats below need the aspect to be
  // exactly DVASPECT_CONTENT. A request for content and icon together (1 | 4 = 5) passes here but
  // can then match only a stored entry.
  if (!(format->dwAspect & DVASPECT_CONTENT)) return DV_E_DVASPECT;
  const DragFormats& f = RegisterDragFormats();
  const CLIPFORMAT cf = format->cfFormat;
  if (format->dwAspect == DVASPECT_CONTENT) {
    if (cf == f.fileContents && (format->tymed & TYMED_ISTREAM)) return S_OK;
    // The requested medium is a mask, so a caller that also accepts other media still gets a yes
    // as long as global memory is among them.
    if (format->tymed & TYMED_HGLOBAL) {
      if (cf == CF_TEXT || cf == CF_UNICODETEXT || cf == f.urlW || cf == f.urlA || cf == f.preferredDropEffect ||
          cf == f.fileAttributesArray)
        return S_OK;
      if ((cf == f.fileGroupDescriptorW || cf == f.svnUrl) && !m_fileDrop) return S_OK;
      if (cf == CF_HDROP && m_fileDrop) return S_OK;
    }
  }
  for (const auto& stored : m_formats)
    if (SameEntry(stored, *format)) return S_OK;
  return DV_E_TYMED;
}

// Built-in formats are made afresh from m_path on each call and are tried before the stored
// entries, so a stored CF_TEXT content entry is never reached. Whatever is returned belongs to the
// caller, who frees it with ReleaseStgMedium.
HRESULT OrvaneDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!format) return E_INVALIDARG;
  if (!medium) return E_POINTER;
  *medium = STGMEDIUM();
  const DragFormats& f = RegisterDragFormats();
  const CLIPFORMAT cf = format->cfFormat;
  const bool content = format->dwAspect == DVASPECT_CONTENT;
  const bool global = (format->tymed & TYMED_HGLOBAL) != 0;
  // The common exit for generated blocks: the medium is filled only when there is a block, so on
  // failure it stays blank and the caller has nothing to free.
  auto hand = [&](HGLOBAL block) {
    if (!block) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    return S_OK;
  };
  if (cf == f.fileContents && (format->tymed & TYMED_ISTREAM) && content) {
    // Streams are not carried here; the virtual mode has no caller.
    return STG_E_ACCESSDENIED;
  }
  if (cf == f.fileGroupDescriptorW && global && content) {
    m_files.push_back(m_path);
    std::vector<FILEDESCRIPTORW> files;
    HRESULT hr = S_OK;
    for (const auto& p : m_files) {
      // 259 units plus the terminator make 260, the size of the descriptor's name field. A longer
      // path is left out rather than cut, since a cut name would point to another file.
      if (ToUtf16(p).size() > 259) continue;
      FILEDESCRIPTORW d;
      CopyToField16(d.cFileName, MAX_PATH16, p.c_str());
      d.dwFlags = FD_ATTRIBUTES | FD_FILESIZE | FD_PROGRESSUI | FD_LINKUI;
      DWORD attributes = 0;
      // An unreadable path does not stop the list. Its attributes stay 0, so it is described as a
      // normal file, and the call reports S_FALSE although the medium is filled.
      if (!PathAttributes(p, &attributes)) hr = S_FALSE;
      d.dwFileAttributes = attributes == FILE_ATTRIBUTE_DIRECTORY ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
      files.push_back(d);
    }
    const HRESULT handed = hand(CreateFileGroupDescriptor(files));
    // Failing to build the block outranks the S_FALSE noted for unreadable paths.
    return FAILED(handed) ? handed : hr;
  }
  if (cf == f.preferredDropEffect && global) return hand(CreateDropEffectBlock(m_link ? DROPEFFECT_LINK : DROPEFFECT_COPY));
  if (cf == CF_TEXT && global && content) {
    const std::string text = WideToUtf8(m_path) + "\r\n";
    // The extra byte carries the terminator: for the path C:\a that is 4 + 2 + 1 = 7 bytes.
    return hand(BlockOfBytes(text.c_str(), text.size() + 1));
  }
  if (cf == CF_UNICODETEXT && global && content) {
    // Converted explicitly because the format holds 16-bit units while wchar_t may be wider. The
    // size is in bytes: C:\a gives 6 units with the line end, so (6 + 1) * 2 = 14.
    const std::u16string text = ToUtf16(m_path + L"\r\n");
    return hand(BlockOfBytes(text.c_str(), (text.size() + 1) * sizeof(char16_t)));
  }
  if (cf == CF_HDROP && global && content) return hand(CreateDropFiles({m_path}));
  if (cf == f.fileAttributesArray && global && content) {
    DWORD attributes = 0;
    if (!PathAttributes(m_path, &attributes)) return S_FALSE;
    // Zeroed first because the struct with its single attribute entry, four 4-byte fields, covers
    // only 16 of the 20 bytes; the copy below must never exceed this buffer.
    BYTE bytes[20] = {};
    FILE_ATTRIBUTES_ARRAY a;
    a.cItems = 1;
    // The sum is the OR and the product the AND over all items, so with one item both equal that
    // item's own attributes.
    a.dwSumFileAttributes = a.dwProductFileAttributes = a.rgdwFileAttributes[0] = attributes;
    std::memcpy(bytes, &a, sizeof a);
    return hand(BlockOfBytes(bytes, sizeof bytes));
  }
  // The same index links a format to its medium. The caller gets a duplicate, so freeing it leaves
  // the stored block intact.
  for (size_t i = 0; i < m_formats.size(); ++i)
    if (SameEntry(m_formats[i], *format)) return CopyMedium(m_media[i], medium);
  return DV_E_FORMATETC;
}

HRESULT OrvaneDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT OrvaneDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  if (!out) return E_INVALIDARG;
  return DATA_S_SAMEFORMATETC;
}

// With release set, the object takes over the medium itself; otherwise it stores a duplicate. A
// failure returns before anything is stored or taken over, so the medium then still belongs to the
// caller; GiveFeedback and SetDropDescription count on this.
HRESULT OrvaneDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
  if (!format || !medium) return E_INVALIDARG;
  STGMEDIUM kept;
  if (release) {
    kept = *medium;
  } else {
    const HRESULT hr = CopyMedium(*medium, &kept);
    if (FAILED(hr)) return hr;
  }
  // An equal entry is removed first, so a format is stored at most once. Both lists are erased at
  // the same index to stay parallel, and the medium is released before that because erasing a
  // plain struct frees nothing.
  for (size_t i = 0; i < m_formats.size(); ++i) {
    if (SameEntry(m_formats[i], *format)) {
      ReleaseStgMedium(&m_media[i]);
      m_formats.erase(m_formats.begin() + static_cast<std::ptrdiff_t>(i));
      m_media.erase(m_media.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  m_formats.push_back(*format);
  m_media.push_back(kept);
  return S_OK;
}

HRESULT OrvaneDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (direction != DATADIR_GET) return E_NOTIMPL;
  // The enumerator receives its own copy of the stored formats, so a later SetData does not
  // disturb a reader halfway through.
  auto* e = new (std::nothrow) COrvaneEnumFormatEtc(m_fileDrop, m_formats);
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  *out = e;
  return S_OK;
}

HRESULT OrvaneDataObject::DAdvise(FORMATETC*, DWORD, IUnknown*, DWORD*) { return OLE_E_ADVISENOTSUPPORTED; }
HRESULT OrvaneDataObject::DUnadvise(DWORD) { return E_NOTIMPL; }
HRESULT OrvaneDataObject::EnumDAdvise(IUnknown**) { return OLE_E_ADVISENOTSUPPORTED; }

// ---- COrvaneEnumFormatEtc.
COrvaneEnumFormatEtc::COrvaneEnumFormatEtc(bool fileDrop, std::vector<FORMATETC> stored, size_t cursor)
    : m_fileDrop(fileDrop), m_stored(std::move(stored)), m_cursor(cursor) {}


// The index must be below kFixed plus the number of stored formats; Next checks this. With kFixed
// at 10, index 12 is the third stored entry, m_stored[2]. In file-drop mode CF_HDROP replaces the
// stream at 6, and 7 and 8 are blank.
FORMATETC COrvaneEnumFormatEtc::At(size_t index) const {
  const DragFormats& f = RegisterDragFormats();
  switch (index) {
    case 0: return Format(CF_UNICODETEXT, TYMED_HGLOBAL);
    case 1: return Format(CF_TEXT, TYMED_HGLOBAL);
    case 2: return Format(f.preferredDropEffect, TYMED_HGLOBAL);
    case 3: return Format(f.urlW, TYMED_HGLOBAL);
    case 4: return Format(f.urlA, TYMED_HGLOBAL);
    case 5: return Format(f.fileAttributesArray, TYMED_HGLOBAL);
    case 6: return m_fileDrop ? Format(CF_HDROP, TYMED_HGLOBAL) : Format(f.fileContents, TYMED_ISTREAM);
    case 7: return m_fileDrop ? EmptyFormat() : Format(f.fileGroupDescriptorW, TYMED_HGLOBAL);
    case 8: return m_fileDrop ? EmptyFormat() : Format(f.svnUrl, TYMED_HGLOBAL);
    case 9: return EmptyFormat();
    default: return m_stored[index - kFixed];
  }
}

// The stored formats follow the fixed ones, so that a reader sees the drag
// helpers' entries too.
HRESULT COrvaneEnumFormatEtc::Next(ULONG count, FORMATETC* out, ULONG* fetched) {
  if (count == 0) return E_INVALIDARG;
  // The fetched count may be omitted only when one entry is asked for, since the return code then
  // says whether it was delivered.
  if (!out || (!fetched && count != 1)) return E_POINTER;
  // With nothing stored the total is 10: a reader at position 8 asking for 5 gets 2 entries, a
  // fetched count of 2 and S_FALSE.
  const size_t total = kFixed + m_stored.size();
  ULONG n = 0;
  while (n < count && m_cursor < total) out[n++] = At(m_cursor++);
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT COrvaneEnumFormatEtc::Skip(ULONG count) {
  if (m_cursor + count >= kFixed + m_stored.size()) return S_FALSE;
  m_cursor += count;
  return S_OK;
}

HRESULT COrvaneEnumFormatEtc::Reset() {
  m_cursor = 0;
  return S_OK;
}

HRESULT COrvaneEnumFormatEtc::Clone(IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  // The clone starts at the current position, not at the beginning, and from then on moves
  // independently.
  auto* e = new (std::nothrow) COrvaneEnumFormatEtc(m_fileDrop, m_stored, m_cursor);
  *out = e;
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  return S_OK;
}

// ---- The drop source.

CIDropSource::CIDropSource() : m_notify(new CDragSourceNotify) {
  m_notify->AddRef();
  RegisterDragFormats();
}

CIDropSource::~CIDropSource() {
  if (m_data) m_data->Release();
  if (m_notify) m_notify->Release();
}

HRESULT CIDropSource::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The notify interface lives on a separate object, so a pointer obtained here counts references
  // on that object and not on the drop source.
  if (riid == IID_IDropSourceNotify) return m_notify ? m_notify->QueryInterface(riid, out) : E_NOINTERFACE;
  return ComObject::QueryInterface(riid, out);
}

void CIDropSource::SetDataObject(IDataObject* data) {
  // The new object is referenced before the old one is released, so setting the same pointer again
  // cannot destroy it in between. Null just lets go of the current one.
  if (data) data->AddRef();
  if (m_data) m_data->Release();
  m_data = data;
}

HRESULT CIDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
  // Escape is tested first, so it cancels even if the buttons are released at the same moment. A
  // drag with both buttons held goes on until both are up.
  if (escapePressed) return DRAGDROP_S_CANCEL;
  if (!(keyState & (MK_LBUTTON | MK_RBUTTON))) {
    m_dropped = true;
    return DRAGDROP_S_DROP;
  }
  return S_OK;
}

// Does two things on each feedback call: rewrites a copy description into the download wording,
// then, if the data object names a drag window, messages that window instead of asking for the
// default cursors.
HRESULT CIDropSource::GiveFeedback(DWORD effect) {
  if (!m_data) return DRAGDROP_S_USEDEFAULTCURSORS;
  const DragFormats& f = RegisterDragFormats();
  if ((effect & DROPEFFECT_COPY) && !(effect & DROPEFFECT_LINK)) {
    FORMATETC fmt = Format(f.dropDescription, TYMED_HGLOBAL);
    STGMEDIUM medium;
    if (m_data->QueryGetData(&fmt) == S_OK && m_data->GetData(&fmt, &medium) == S_OK) {
      bool handedBack = false;
      if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal && GlobalSize(medium.hGlobal) >= sizeof(DROPDESCRIPTION)) {
        auto* d = static_cast<DROPDESCRIPTION*>(GlobalLock(medium.hGlobal));
        // Only the copy image is reworded. The type is kept, so the rewrite is repeated on later
        // calls as well.
        if (d && d->type == DROPIMAGE_COPY) {
          // The shell shows the insert text in place of %1, so the marker must stay in the
          // message.
          CopyToField16(d->szMessage, MAX_PATH16, L"下载到 %1");
          std::wstring insert = FieldToText16(d->szInsert, MAX_PATH16);
          CompactTextToBox(insert, 260, 20);
          CopyToField16(d->szInsert, MAX_PATH16, insert.c_str());
          GlobalUnlock(medium.hGlobal);
          // The edit was made to the block GetData returned, so it must be set back to take
          // effect. It is unlocked first because success gives the block away; if SetData fails it
          // is still ours and is released below.
          handedBack = SUCCEEDED(m_data->SetData(&fmt, &medium, TRUE));
        } else if (d) {
          GlobalUnlock(medium.hGlobal);
        }
      }
      if (!handedBack) ReleaseStgMedium(&medium);
    }
  }
  FORMATETC win = Format(f.dragWindow, TYMED_HGLOBAL);
  STGMEDIUM medium;
  if (m_data->QueryGetData(&win) == S_OK && m_data->GetData(&win, &medium) == S_OK) {
    HWND hwnd = nullptr;
    // The size check keeps the copy within the block. The handle is copied out because the medium
    // is released before it is used.
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal && GlobalSize(medium.hGlobal) >= sizeof(HWND)) {
      std::memcpy(&hwnd, GlobalLock(medium.hGlobal), sizeof hwnd);
      GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    // The stored handle may outlive its window, hence the check. Without a live window the default
    // cursors are used.
    if (hwnd && IsWindow(hwnd)) {
      SendMessageW(hwnd, WM_USER + 3, 0, 0);
      return S_OK;
    }
  }
  return DRAGDROP_S_USEDEFAULTCURSORS;
}

// ---- CDragSourceHelper.
CDragSourceHelper::CDragSourceHelper() {
  // At most one of the two pointers is set: the older interface is requested only when the newer
  // one is unavailable. With neither, InitializeFromImages returns E_FAIL.
  if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDragSourceHelper2,
                              reinterpret_cast<void**>(&m_helper2)))) {
    m_helper2 = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDragSourceHelper,
                                reinterpret_cast<void**>(&m_helper))))
      m_helper = nullptr;
  }
}

CDragSourceHelper::~CDragSourceHelper() {
  if (m_helper2) m_helper2->Release();
  if (m_helper) m_helper->Release();
}

// The bitmap is ours until a helper accepts it, so every failure after its creation deletes it.
// The point and the rectangle are not used; the offset comes from the image size.
HRESULT CDragSourceHelper::InitializeFromImages(const std::wstring& itemImage, const std::wstring& badgeImage, POINT,
                                                RECT, IDataObject* data, int count, bool allowText,
                                                COLORREF colorKey) {
  if (itemImage.empty()) return E_FAIL;
  HBITMAP bitmap = MakeDragBitmap(itemImage, count, badgeImage);
  if (!bitmap) return E_FAIL;
  if (!m_helper2 && !m_helper) {
    DeleteObject(bitmap);
    return E_FAIL;
  }
  // Only the newer interface has SetFlags, so with the older helper allowText has no effect.
  if (allowText && m_helper2) m_helper2->SetFlags(DSH_ALLOWDROPDESCRIPTIONTEXT);
  BITMAP info;
  GetObjectW(bitmap, sizeof info, &info);
  SHDRAGIMAGE image;
  image.sizeDragImage.cx = info.bmWidth;
  image.sizeDragImage.cy = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  // Puts the cursor three quarters across and down the image: 96 by 96 gives 72, 72. Multiplying
  // before dividing keeps the precision, so 50 gives 37.
  image.ptOffset.x = image.sizeDragImage.cx * 3 / 4;
  image.ptOffset.y = image.sizeDragImage.cy * 3 / 4;
  image.hbmpDragImage = bitmap;
  image.crColorKey = colorKey;
  const HRESULT hr = m_helper2 ? m_helper2->InitializeFromBitmap(&image, data)
                               : m_helper->InitializeFromBitmap(&image, data);
  // A helper that refused the image leaves it with us.
  if (FAILED(hr)) DeleteObject(bitmap);
  return hr;
}

// ---- CIDropTarget.
CIDropTarget::CIDropTarget(HWND target) : m_target(target) {
  // The helper only draws the drag image. Without it the target still works, which is why each use
  // tests for null.
  if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                              reinterpret_cast<void**>(&m_helper))))
    m_helper = nullptr;
  RegisterDragFormats();
}

CIDropTarget::~CIDropTarget() {
  if (m_data) m_data->Release();
  if (m_helper) m_helper->Release();
}


// The order of adding is the order of preference, as DragEnter takes the first match. Adding
// during a drag clears that match, so Drop delivers nothing until another DragEnter finds one.
void CIDropTarget::AddFormat(const FORMATETC& format) {
  m_formats.push_back(format);
  m_supported = nullptr;  // the list may have moved
}

DWORD CIDropTarget::EffectFor(DWORD keyState, DWORD allowed) {
  const bool ctrl = (keyState & MK_CONTROL) != 0, shift = (keyState & MK_SHIFT) != 0;
  DWORD wanted = 0;
  if (ctrl && shift) wanted = DROPEFFECT_LINK;
  else if (ctrl) wanted = DROPEFFECT_COPY;
  else if (shift) wanted = DROPEFFECT_MOVE;
  // A held modifier is binding: Ctrl over a source that allows only move and link gives none, not
  // a fallback.
  if (wanted) return (allowed & wanted) ? wanted : DROPEFFECT_NONE;
  // Without modifiers the first allowed effect in this order wins: copy and link allowed gives
  // copy.
  for (DWORD e : {DROPEFFECT_MOVE, DROPEFFECT_COPY, DROPEFFECT_LINK})
    if (allowed & e) return e;
  return DROPEFFECT_NONE;
}

// The effect is both input and output: it arrives as the mask the source allows and leaves as the
// single chosen effect, or none.
bool CIDropTarget::QueryDrop(DWORD keyState, DWORD* effect) const {
  if (!m_allowDrop) {
    *effect = DROPEFFECT_NONE;
    return false;
  }
  *effect = EffectFor(keyState, *effect);
  return *effect != DROPEFFECT_NONE;
}

HRESULT CIDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) {
  if (!data) return E_INVALIDARG;
  if (!effect) return E_POINTER;
  // The reference is held until DragLeave or Drop, since SetDropDescription writes to this object
  // during the drag.
  data->AddRef();
  if (m_data) m_data->Release();
  m_data = data;
  POINT p;
  p.x = pt.x;
  p.y = pt.y;
  if (m_helper) m_helper->DragEnter(m_target, data, &p, *effect);
  m_supported = nullptr;
  m_allowDrop = false;
  for (auto& f : m_formats) {
    if (data->QueryGetData(&f) == S_OK) {
      m_allowDrop = true;
      m_supported = &f;
      break;
    }
  }
  QueryDrop(keyState, effect);
  return S_OK;
}

// The formats are not queried again: the match from DragEnter stands for the whole drag, and only
// the effect follows the keys.
HRESULT CIDropTarget::DragOver(DWORD keyState, POINTL pt, DWORD* effect) {
  if (!effect) return E_POINTER;
  POINT p;
  p.x = pt.x;
  p.y = pt.y;
  if (m_helper) m_helper->DragOver(&p, *effect);
  QueryDrop(keyState, effect);
  return S_OK;
}

HRESULT CIDropTarget::DragLeave() {
  if (m_helper) m_helper->DragLeave();
  m_allowDrop = false;
  m_supported = nullptr;
  if (m_data) m_data->Release();
  m_data = nullptr;
  return S_OK;
}

HRESULT CIDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) {
  if (!data) return E_INVALIDARG;
  if (!effect) return E_POINTER;
  POINT p;
  p.x = pt.x;
  p.y = pt.y;
  if (m_helper) m_helper->Drop(data, &p, *effect);
  if (QueryDrop(keyState, effect) && m_allowDrop && m_supported) {
    // OnDrop takes a changeable format, so it gets a copy and cannot alter the registered list.
    FORMATETC format = *m_supported;
    STGMEDIUM medium;
    if (data->GetData(&format, &medium) == S_OK) {
      // OnDrop decides who owns the medium: on false it has kept it and must release it itself.
      if (OnDrop(&format, &medium, effect, pt.x, pt.y)) ReleaseStgMedium(&medium);
    }
  }
  // OLE calls Drop instead of DragLeave, so the state of the drag has to be cleared here too.
  m_allowDrop = false;
  m_supported = nullptr;
  // Kept on purpose: the source never learns what the drop turned into.
  *effect = DROPEFFECT_NONE;
  if (m_data) m_data->Release();
  m_data = nullptr;
  return S_OK;
}

HRESULT CIDropTarget::SetDropDescription(int type, const wchar_t* message, const wchar_t* insert) {
  // Works only between DragEnter and the end of the drag; outside it there is no data object and
  // the call fails.
  if (!m_data) return E_OUTOFMEMORY;
  HGLOBAL block = CreateDropDescriptionBlock(type, message, insert);
  if (!block) return E_OUTOFMEMORY;
  FORMATETC f = Format(RegisterDragFormats().dropDescription, TYMED_HGLOBAL);
  STGMEDIUM medium;
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;
  // On success the data object owns the block; on failure it is still ours and is freed here.
  const HRESULT hr = m_data->SetData(&f, &medium, TRUE);
  if (FAILED(hr)) GlobalFree(block);
  return hr;
}

}  // namespace plat
