// The data object of global memory blocks (see data_object.h).
#include "platform/com/data_object.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/win/window.h"

namespace plat {
namespace {

// Returns a new block that belongs to the caller, or null when none can be allocated; the source
// stays with its owner.
HGLOBAL CopyBlock(HGLOBAL block) {
  const std::size_t size = GlobalSize(block);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!copy) return nullptr;
  void* to = GlobalLock(copy);
  const void* from = GlobalLock(block);
  if (to && from && size) std::memcpy(to, from, size);
  GlobalUnlock(block);
  GlobalUnlock(copy);
  return copy;
}

// The count starts at 1, so the creator already holds a reference and must not add one. The
// private destructor leaves Release as the way to destroy it.
class FormatEnumerator final : public ComObject<IEnumFORMATETC, IID_IEnumFORMATETC, 1> {
 public:
  // Holds its own list of formats, so data set on the object later does not disturb an enumeration
  // under way.
  explicit FormatEnumerator(std::vector<FORMATETC> formats, size_t at = 0) : m_formats(std::move(formats)), m_at(at) {}

  HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_at < m_formats.size()) out[n++] = m_formats[m_at++];
    if (fetched) *fetched = n;
    // A short read is still a success code: asking for 5 with 3 left delivers 3, sets fetched to 3
    // and returns S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // Stops at the end: from position 2 of 3, skipping 5 gives min(3, 7) = 3.
    m_at = std::min(m_formats.size(), m_at + count);
    return m_at < m_formats.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_at = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) FormatEnumerator(m_formats, m_at);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~FormatEnumerator() = default;
  std::vector<FORMATETC> m_formats;
  size_t m_at;
};

// Keeps one memory block per format and owns every block in its map. Data comes in through
// SetData, which takes or copies a block, and goes out through GetData as a fresh copy, so no
// caller ever holds the stored block.
class BlockDataObject final : public ComObject<IDataObject, IID_IDataObject, 1> {
 public:

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    *medium = STGMEDIUM();
    // Besides validating the request, this proves that the format is present; without it the []
    // below would insert a null block for an unknown format.
    const HRESULT hr = QueryGetData(format);
    if (FAILED(hr)) return hr;
    HGLOBAL copy = CopyBlock(m_blocks[format->cfFormat]);
    if (!copy) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    // tymed is a set of bits, so a request that accepts several kinds of medium passes as long as
    // global memory is among them.
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return m_blocks.count(format->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
    if (!format || !medium || medium->tymed != TYMED_HGLOBAL || !medium->hGlobal) return E_INVALIDARG;
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    HGLOBAL block = nullptr;
    // Only a block handed over without a separate owner can be kept as it is. The caller's medium
    // still names it afterwards and must not be released.
    if (release && !medium->pUnkForRelease) {
      block = medium->hGlobal;
    } else {
      // A block that stays the caller's (or its owner's) is copied.
      block = CopyBlock(medium->hGlobal);
      if (!block) return E_OUTOFMEMORY;
      // Released only once the copy exists, so on failure the caller still owns the medium.
      if (release) ReleaseStgMedium(medium);
    }
    // The old block goes only after the new one is in hand. A replaced format keeps its place in
    // m_order, which therefore lists each format once, in the order first set.
    if (auto it = m_blocks.find(format->cfFormat); it != m_blocks.end()) GlobalFree(it->second);
    else m_order.push_back(format->cfFormat);
    m_blocks[format->cfFormat] = block;
    return S_OK;
  }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    for (CLIPFORMAT cf : m_order) {
      // The defaults (content aspect, global memory) are what QueryGetData accepts, so every
      // format listed can be passed straight to GetData.
      FORMATETC f;
      f.cfFormat = cf;
      formats.push_back(f);
    }
    *out = new (std::nothrow) FormatEnumerator(std::move(formats));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IUnknown*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IUnknown**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  ~BlockDataObject() {
    for (auto& [format, block] : m_blocks) GlobalFree(block);
  }
  std::map<CLIPFORMAT, HGLOBAL> m_blocks;
  std::vector<CLIPFORMAT> m_order;
};

}  // namespace

// The new object comes with one reference, which the caller gives up with Release.
HRESULT CreateDataObject(IDataObject** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) BlockDataObject;
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetDataBlock(IDataObject* object, CLIPFORMAT format, HGLOBAL block) {
  if (!object || !block) return E_INVALIDARG;
  FORMATETC f;
  f.cfFormat = format;
  STGMEDIUM medium;
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;
  // The medium names no owner, so BlockDataObject keeps this very block without copying it. If the
  // object refuses it, it is freed below; past the argument check the caller must not free it in
  // either case.
  const HRESULT hr = object->SetData(&f, &medium, TRUE);
  if (FAILED(hr)) GlobalFree(block);
  return hr;
}

}  // namespace plat
