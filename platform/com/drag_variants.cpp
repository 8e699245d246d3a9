// The general-purpose data object and enumerator, the listening drop source
// and the listening drop target (see drag_objects.h).
#include <cstring>
#include <new>

#include "platform/com/clipformat.h"
#include "platform/com/drag_objects.h"
#include "platform/win/backend.h"
#include "platform/win/window.h"

namespace plat {
namespace {

// A copy of a medium with its own memory.
HRESULT CopyStoredMedium(const STGMEDIUM& from, STGMEDIUM* to) {
  *to = STGMEDIUM();
  // Only global memory can be duplicated here; other kinds are refused before *to gets a handle.
  if (from.tymed != TYMED_HGLOBAL) return DV_E_TYMED;
  to->hGlobal = DuplicateBlock(from.hGlobal);
  // DuplicateBlock returns null for a null handle too, so only a null copy of a real block means
  // memory ran out. tymed is set last, so a failed copy never looks filled.
  if (from.hGlobal && !to->hGlobal) return E_OUTOFMEMORY;
  to->tymed = TYMED_HGLOBAL;
  return S_OK;
}

// The listening source lets go of the Ctrl key as the drag ends.
void ReleaseControlKey() { InjectKey(VK_CONTROL, false); }

}  // namespace

// ---- CEnumFormatEtc.
CEnumFormatEtc::CEnumFormatEtc(std::vector<FORMATETC> formats, size_t cursor)
    : m_formats(std::move(formats)), m_cursor(cursor) {}

// Copies entries from m_cursor on and moves it past them. With two formats left, a request for
// three fills two, sets *fetched to 2 and returns S_FALSE.
HRESULT CEnumFormatEtc::Next(ULONG count, FORMATETC* out, ULONG* fetched) {
  if (count == 0) return E_INVALIDARG;
  // Without fetched a partial fill could not be reported, so it may be null only when one entry is
  // asked for.
  if (!out || (!fetched && count != 1)) return E_POINTER;
  ULONG n = 0;
  while (n < count && m_cursor < m_formats.size()) out[n++] = m_formats[m_cursor++];
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}
HRESULT CEnumFormatEtc::Skip(ULONG count) {
  if (m_cursor + count >= m_formats.size()) return S_FALSE;
  m_cursor += count;
  return S_OK;
}
HRESULT CEnumFormatEtc::Reset() {
  m_cursor = 0;
  return S_OK;
}
HRESULT CEnumFormatEtc::Clone(IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  auto* e = new (std::nothrow) CEnumFormatEtc(m_formats, m_cursor);
  *out = e;
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  return S_OK;
}

// ---- CIDataObject.
CIDataObject::~CIDataObject() {
  for (auto& m : m_media) ReleaseStgMedium(&m);
}
// Looks for the first entry that shares a tymed bit with the request and equals it in aspect and
// format. The caller gets a duplicate to release, and the stored medium stays. m_formats and
// m_media are parallel, so index i names the same entry in both.
HRESULT CIDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!format) return E_INVALIDARG;
  if (!medium) return E_POINTER;
  *medium = STGMEDIUM();
  for (size_t i = 0; i < m_formats.size(); ++i) {
    const FORMATETC& f = m_formats[i];
    if ((f.tymed & format->tymed) && f.dwAspect == format->dwAspect && f.cfFormat == format->cfFormat)
      return CopyStoredMedium(m_media[i], medium);
  }
  return DV_E_FORMATETC;
}
HRESULT CIDataObject::QueryGetData(FORMATETC* format) {
  if (!format) return E_INVALIDARG;
  if (!(format->dwAspect & DVASPECT_CONTENT)) return DV_E_DVASPECT;
  // The error kept is that of the last entry compared: DV_E_CLIPFORMAT if its tymed fitted, else
  // DV_E_TYMED. An empty list gives DV_E_TYMED.
  HRESULT result = DV_E_TYMED;
  for (const auto& f : m_formats) {
    if (f.tymed & format->tymed) {
      if (f.cfFormat == format->cfFormat) return S_OK;
      result = DV_E_CLIPFORMAT;
    } else {
      result = DV_E_TYMED;
    }
  }
  return result;
}
HRESULT CIDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  if (!out) return E_INVALIDARG;
  return DATA_S_SAMEFORMATETC;
}
// With release set, the object takes over the caller's handle; otherwise it stores a duplicate and
// the caller keeps its medium.
HRESULT CIDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
  if (!format || !medium) return E_INVALIDARG;
  STGMEDIUM kept;
  if (release) {
    kept = *medium;
  } else {
    // Copying comes before the list is touched, so a failure leaves the former entry in place.
    const HRESULT hr = CopyStoredMedium(*medium, &kept);
    if (FAILED(hr)) return hr;
  }
  for (size_t i = 0; i < m_formats.size(); ++i) {
    const FORMATETC& f = m_formats[i];
    if (f.tymed == format->tymed && f.dwAspect == format->dwAspect && f.cfFormat == format->cfFormat) {
      ReleaseStgMedium(&m_media[i]);
      // Both vectors lose the same index to stay parallel. The replacement is appended, so it also
      // becomes the last format EnumFormatEtc reports.
      m_formats.erase(m_formats.begin() + static_cast<std::ptrdiff_t>(i));
      m_media.erase(m_media.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  m_formats.push_back(*format);
  m_media.push_back(kept);
  return S_OK;
}
HRESULT CIDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (direction != DATADIR_GET) return E_NOTIMPL;
  // The enumerator takes the vector by value, so a later SetData does not disturb a walk under
  // way.
  auto* e = new (std::nothrow) CEnumFormatEtc(m_formats);
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  *out = e;
  return S_OK;
}

// ---- SdkDropSource.
HRESULT SdkDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
  // Escape is tested first, so it cancels even if the button went up in the same step.
  if (escapePressed) {
    ReleaseControlKey();
    return DRAGDROP_S_CANCEL;
  }
  if (keyState & MK_LBUTTON) return S_OK;
  int dropped = 1;
  // Listeners are told before the target's Drop runs, since DoDragDrop calls Drop only after this
  // method has answered.
  for (CDropSourseListener* l : m_listeners)
    if (l) l->OnDropped(&dropped);
  ReleaseControlKey();
  return DRAGDROP_S_DROP;
}

// ---- CDropTarget.
CDropTarget::CDropTarget(HWND target, DWORD keyFilter, CDropTargetListener* listener)
    : m_target(target), m_keyFilter(keyFilter), m_listener(listener) {
  if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                              reinterpret_cast<void**>(&m_helper))))
    m_helper = nullptr;
  RegisterDragFormats();
}
CDropTarget::~CDropTarget() {
  ForgetMedium();
  if (m_helper) m_helper->Release();
}
void CDropTarget::ForgetMedium() { ReleaseStgMedium(&m_medium); }
HRESULT CDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) {
  if (!data) return E_INVALIDARG;
  if (!effect) return E_POINTER;
  m_accept = false;
  ForgetMedium();
  // The whole key state has to equal the filter: if that is MK_LBUTTON, holding Ctrl as well
  // refuses the drag. m_accept is already false, so DragOver refuses too.
  if (keyState != m_keyFilter) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  FORMATETC f;
  f.cfFormat = static_cast<CLIPFORMAT>(CF_HDROP);
  STGMEDIUM medium;
  // The medium is kept so that Drop can read the paths without asking the data object again. One
  // with pUnkForRelease set is released at once instead.
  if (data->GetData(&f, &medium) == S_OK && medium.tymed == TYMED_HGLOBAL && medium.hGlobal &&
      !medium.pUnkForRelease) {
    m_medium = medium;
    *effect &= DROPEFFECT_COPY;
  } else {
    ReleaseStgMedium(&medium);
    *effect = DROPEFFECT_NONE;
  }
  // Accepted when the last format offered has a name other than the
  // virtual files' contents.
  IEnumFORMATETC* formats = nullptr;
  if (SUCCEEDED(data->EnumFormatEtc(DATADIR_GET, &formats)) && formats) {
    FORMATETC last, at;
    bool any = false;
    while (formats->Next(1, &at, nullptr) == S_OK) {
      last = at;
      any = true;
    }
    formats->Release();
    wchar_t name[81] = {};
    if (any) GetClipboardFormatNameW(last.cfFormat, name, 81);
    m_accept = any && name[0] && std::wstring(name) != CFSTR_FILECONTENTS;
  }
  if (m_accept && m_helper) {
    SetDropDescription(data, static_cast<int>(*effect), m_folderName.empty() ? L"上传 %1" : L"上传到 %1",
                       m_folderName.c_str());
    POINT p;
    p.x = pt.x;
    p.y = pt.y;
    m_helper->DragEnter(m_target, data, &p, *effect);
  }
  if (!m_accept) *effect = DROPEFFECT_NONE;
  return S_OK;
}
HRESULT CDropTarget::DragOver(DWORD, POINTL pt, DWORD* effect) {
  if (!effect) return E_POINTER;
  *effect = m_accept ? (*effect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
  if (*effect && m_listener) {
    m_state = 1;
    m_listener->OnDragState(&m_state);
  }
  m_over.x = pt.x;
  m_over.y = pt.y;
  // This is the caller's pointer, good only until the call returns. The helper below reads *effect
  // after the listener has run.
  m_over.effect = effect;
  if (m_listener) m_listener->OnDragOver(m_over);
  POINT p;
  p.x = pt.x;
  p.y = pt.y;
  if (m_helper) m_helper->DragOver(&p, *effect);
  return S_OK;
}
HRESULT CDropTarget::DragLeave() {
  m_state = 0;
  if (m_listener) m_listener->OnDragState(&m_state);
  if (m_helper) m_helper->DragLeave();
  ForgetMedium();
  return S_OK;
}
HRESULT CDropTarget::Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) {
  if (m_accept && m_medium.hGlobal) {
    std::vector<std::wstring> paths;
    const void* block = GlobalLock(m_medium.hGlobal);
    // A block that cannot be read gives the listener an empty list, never a partial one.
    if (!ReadDropFiles(block, GlobalSize(m_medium.hGlobal), &paths)) paths.clear();
    GlobalUnlock(m_medium.hGlobal);
    ForgetMedium();  // the drop's files are finished with
    if (m_listener) m_listener->OnDropFiles(paths);
  } else {
    m_state = 0;
    if (m_listener) m_listener->OnDragState(&m_state);
  }
  // Covers a refused drop, whose medium may still be held.
  ForgetMedium();
  POINT p;
  p.x = pt.x;
  p.y = pt.y;
  if (m_helper) m_helper->Drop(data, &p, effect ? *effect : 0);
  return S_OK;
}
HRESULT CDropTarget::SetDropDescription(IDataObject* data, int type, const wchar_t* message, const wchar_t* insert) {
  if (!data) return E_OUTOFMEMORY;
  HGLOBAL block = CreateDropDescriptionBlock(type, message, insert);
  if (!block) return E_OUTOFMEMORY;
  FORMATETC f;
  f.cfFormat = RegisterDragFormats().dropDescription;
  STGMEDIUM medium;
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;
  // TRUE passes the block to the data object if SetData succeeds; after a failure it is still
  // owned here and must be freed.
  const HRESULT hr = data->SetData(&f, &medium, TRUE);
  if (FAILED(hr)) GlobalFree(block);
  return hr;
}

}  // namespace plat
