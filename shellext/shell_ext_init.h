#pragma once
// The selection an extension object is made for, and the object the class
// factory makes: CShellExtInit keeps the folder and the items a file manager
// hands it and makes the context-menu object when it is asked for
// IContextMenu.

#include <atomic>
#include <vector>

#include "platform/com/pidl.h"

// The folder, data object and items of one extension object.
class CShellExtInitImpl {
 public:
  CShellExtInitImpl();
  virtual ~CShellExtInitImpl();
  CShellExtInitImpl(const CShellExtInitImpl&) = delete;
  CShellExtInitImpl& operator=(const CShellExtInitImpl&) = delete;

  // Keeps a copy of the folder, the items of the data object's
  // "Shell IDList Array" (each joined to the list's own folder, so items
  // dragged from elsewhere keep their paths) and the data object itself.
  // A data object without a list, or with one that does not hold up,
  // leaves no items. Always S_OK.
  plat::HRESULT InitializeSelection(plat::PCIDLIST_ABSOLUTE folder, plat::IDataObject* data, plat::HKEY progId);

  plat::PCIDLIST_ABSOLUTE FolderPidl() const { return m_folder; }
  plat::IDataObject* DataObject() const { return m_data; }
  plat::HKEY ProgIdKey() const { return m_progId; }
  plat::UINT ItemCount() const { return static_cast<plat::UINT>(m_items.size()); }
  plat::PCIDLIST_ABSOLUTE ItemPidl(plat::UINT index) const { return m_items[index]; }

 private:
  void FreeItems();

  plat::PIDLIST_ABSOLUTE m_folder = nullptr;
  plat::IDataObject* m_data = nullptr;
  plat::HKEY m_progId = nullptr;
  std::vector<plat::PIDLIST_ABSOLUTE> m_items;
};

// The object CExtCustomClassFactory makes: answers IShellExtInit (and
// IUnknown); asked for IContextMenu it makes a CContextMenu from its own
// selection and hands that out instead.
class CShellExtInit final : public plat::IShellExtInit, public CShellExtInitImpl {
 public:
  static CShellExtInit* Create();  // one reference; null without memory

  plat::HRESULT QueryInterface(plat::REFIID riid, void** out) override;
  plat::ULONG AddRef() override;
  plat::ULONG Release() override;
  plat::HRESULT Initialize(plat::PCIDLIST_ABSOLUTE folder, plat::IDataObject* data, plat::HKEY progId) override;

  plat::HRESULT SelfQueryInterface(plat::REFIID riid, void** out);

 private:
  CShellExtInit();
  ~CShellExtInit() override;
  std::atomic<plat::ULONG> m_refs{1};
};

// The data formats the extension's objects register once per process; the
// one read is "Shell IDList Array".
plat::UINT ShellIdListFormat();
