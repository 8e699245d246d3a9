#pragma once
// Reference counting and the one-interface QueryInterface that most of our
// COM objects share. kStart is the count at construction: 0 when the
// creator takes the first reference with AddRef, 1 when creation holds it.

#include <atomic>

#include "platform/com/com.h"

namespace plat {

template <class Iface, const IID& kIid, ULONG kStart = 0>
class ComObject : public Iface {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != kIid) return E_NOINTERFACE;
    *out = static_cast<Iface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> m_refs{kStart};
};

}  // namespace plat
