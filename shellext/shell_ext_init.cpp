// The selection of an extension object (see shell_ext_init.h).
#include "shellext/shell_ext_init.h"

#include <mutex>
#include <new>

#include "platform/com/clipformat.h"
#include "platform/com/shell_data.h"
#include "platform/win/window.h"
#include "shellext/context_menu.h"
#include "shellext/ext_log.h"
#include "shellext/ext_module.h"

using namespace plat;

// Holds the selection given to an extension object and passes it to the context menu created on
// request. InitializeSelection replaces the stored folder, items and data object, and
// SelfQueryInterface hands the current ones to a new CContextMenu, so Initialize must come before
// the request for IContextMenu. The clipboard formats are registered once, on the first call here,
// and the identifier found is kept for later calls.
UINT ShellIdListFormat() {
  static const UINT format = [] {
    static const wchar_t* const kFormats[] = {
        L"Paste Succeeded",      L"FileContents",         L"FileGroupDescriptorW",
        L"FileGroupDescriptor",  L"Shell IDList Array",   L"Preferred DropEffect",
        L"Performed DropEffect", L"FileNameMap",          L"FileNameMapW"};
    UINT idList = 0;
    for (const wchar_t* name : kFormats) {
      const UINT id = RegisterClipboardFormatW(name);
      if (std::wstring(name) == CFSTR_SHELLIDLIST) idList = id;
    }
    return idList;
  }();
  return format;
}

// The result is not needed here; the call makes sure the formats are registered before any
// selection arrives.
CShellExtInitImpl::CShellExtInitImpl() { ShellIdListFormat(); }

CShellExtInitImpl::~CShellExtInitImpl() {
  FreeItems();
  ILFree(m_folder);
  if (m_data) m_data->Release();
}

void CShellExtInitImpl::FreeItems() {
  for (auto* pidl : m_items) ILFree(pidl);
  m_items.clear();
}

HRESULT CShellExtInitImpl::InitializeSelection(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY progId) {
  ILFree(m_folder);
  // A clone is kept because the caller still owns its list; ILFree releases ours on the next call
  // or in the destructor.
  m_folder = folder ? ILClone(folder) : nullptr;
  FreeItems();
  if (m_data) {
    m_data->Release();
    m_data = nullptr;
  }
  if (data) {
    FORMATETC format;
    format.cfFormat = static_cast<CLIPFORMAT>(ShellIdListFormat());
    STGMEDIUM medium;
    if (format.cfFormat && SUCCEEDED(data->GetData(&format, &medium))) {
      PIDLIST_ABSOLUTE parent = nullptr;
      std::vector<PIDLIST_RELATIVE> relative;
      const void* block = medium.tymed == TYMED_HGLOBAL ? GlobalLock(medium.hGlobal) : nullptr;
      if (block && ReadIdListArray(block, GlobalSize(medium.hGlobal), &parent, &relative)) {
        // The caller's folder takes precedence; the parent from the array serves only when none
        // was given.
        if (!m_folder) m_folder = ILClone(parent);
        for (auto* item : relative) {
          // ILCombine allocates a new absolute list, which m_items owns, so the relative item and
          // later the parent are still freed here.
          if (PIDLIST_ABSOLUTE full = ILCombine(parent, item)) m_items.push_back(full);
          ILFree(item);
        }
        ILFree(parent);
      }
      // The block must be unlocked before ReleaseStgMedium, which may free its memory.
      if (block) GlobalUnlock(medium.hGlobal);
      ReleaseStgMedium(&medium);
    }
    void* kept = nullptr;
    // QueryInterface adds the reference that the next call or the destructor releases.
    if (SUCCEEDED(data->QueryInterface(IID_IDataObject, &kept))) m_data = static_cast<IDataObject*>(kept);
  }
  m_progId = progId;
  // Data without a readable item array is no error: the item list just stays empty.
  return S_OK;
}

CShellExtInit* CShellExtInit::Create() { return new (std::nothrow) CShellExtInit; }

CShellExtInit::CShellExtInit() { shellext::ModuleAddObject(); }

CShellExtInit::~CShellExtInit() { shellext::ModuleReleaseObject(); }

ULONG CShellExtInit::AddRef() { return ++m_refs; }

ULONG CShellExtInit::Release() {
  const ULONG left = --m_refs;
  // The count is returned from a local copy because m_refs is gone after the delete.
  if (left == 0) delete this;
  return left;
}

HRESULT CShellExtInit::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid == IID_IUnknown || riid == IID_IShellExtInit) {
    *out = static_cast<IShellExtInit*>(this);
    AddRef();
    return S_OK;
  }
  return SelfQueryInterface(riid, out);
}

HRESULT CShellExtInit::SelfQueryInterface(REFIID riid, void** out) {
  if (riid == IID_IContextMenu) {
    shellext::ExtLog(L"CShellExtInit::SelfQueryInterface riid IID_IContextMenu\r\n");
    // Each request gets its own menu object, filled with the selection as it stands now.
    CContextMenu* menu = CContextMenu::Create();
    if (!menu) return E_OUTOFMEMORY;
    menu->Initialize(FolderPidl(), DataObject(), ProgIdKey());
    const HRESULT hr = menu->QueryInterface(IID_IContextMenu, out);
    // Drops the local reference: after a successful query the caller's reference keeps the menu
    // alive, otherwise the menu goes away here.
    menu->Release();
    return hr;
  }
  shellext::ExtLog(L"CShellExtInit::SelfQueryInterface riid " + GuidToString(riid) + L"\r\n");
  return E_NOINTERFACE;
}

HRESULT CShellExtInit::Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY progId) {
  return InitializeSelection(folder, data, progId);
}
