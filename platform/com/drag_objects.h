#pragma once
// The COM objects of a drag out of the program and of drops onto it: the
// data object over one local file, its format enumerator, the drop source
// that rewrites the drop description into a download wording, the drag
// image with its count badge, and the drop-target base that works with the
// shell's drop-target helper. They keep plain reference counts and live on
// the user-interface thread only.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/ole.h"

namespace plat {

// ---- Registered formats, registered once (RegisterDragFormats at start-up;
// the getters register on first use as well).
struct DragFormats {
  CLIPFORMAT fileContents = 0, fileGroupDescriptorW = 0, preferredDropEffect = 0, svnUrl = 0, urlW = 0, urlA = 0,
             fileAttributesArray = 0, dropDescription = 0, dragWindow = 0;
};
ORVANE_API const DragFormats& RegisterDragFormats();

// ---- The data object over one local file.
class ORVANE_API OrvaneDataObject final : public ComObject<IDataObject, IID_IDataObject> {
 public:
  // fileDrop: offers CF_HDROP; else the virtual files (FileGroupDescriptorW
  // and FileContents). link: "Preferred DropEffect" is the link effect.
  OrvaneDataObject(std::wstring path, bool fileDrop, bool link);

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT QueryGetData(FORMATETC* format) override;
  HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT DAdvise(FORMATETC* format, DWORD flags, IUnknown* sink, DWORD* connection) override;
  HRESULT DUnadvise(DWORD connection) override;
  HRESULT EnumDAdvise(IUnknown** out) override;

  void SetAsyncMode(bool on) { m_async = on; }
  bool GetAsyncMode() const { return m_async; }
  void StartOperation() { m_inOperation = true; }
  bool InOperation() const { return m_inOperation; }
  void EndOperation() { m_inOperation = false; }

 private:
  ~OrvaneDataObject();
  std::wstring m_path;
  bool m_fileDrop;
  bool m_link;
  bool m_async = true;
  bool m_inOperation = false;
  std::vector<std::wstring> m_files;
  std::vector<FORMATETC> m_formats;
  std::vector<STGMEDIUM> m_media;
};

// The enumerator: ten fixed entries (by mode), then the stored ones.
class ORVANE_API COrvaneEnumFormatEtc final : public ComObject<IEnumFORMATETC, IID_IEnumFORMATETC> {
 public:
  COrvaneEnumFormatEtc(bool fileDrop, std::vector<FORMATETC> stored, size_t cursor = 0);
  HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumFORMATETC** out) override;
  static constexpr size_t kFixed = 10;

 private:
  ~COrvaneEnumFormatEtc() = default;
  FORMATETC At(size_t index) const;
  bool m_fileDrop;
  std::vector<FORMATETC> m_stored;
  size_t m_cursor;
};

// ---- The drop source.
class ORVANE_API CDragSourceNotify final : public ComObject<IDropSourceNotify, IID_IDropSourceNotify> {
 public:
  HRESULT DragEnterTarget(HWND) override { return S_OK; }
  HRESULT DragLeaveTarget() override { return S_OK; }

 private:
  ~CDragSourceNotify() = default;
};

class ORVANE_API CIDropSource final : public ComObject<IDropSource, IID_IDropSource> {
 public:
  CIDropSource();
  HRESULT QueryInterface(REFIID riid, void** out) override;
  HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
  HRESULT GiveFeedback(DWORD effect) override;
  // Keeps its own reference on the drag's data object.
  void SetDataObject(IDataObject* data);
  bool Dropped() const { return m_dropped; }

 private:
  ~CIDropSource();
  bool m_dropped = false;
  IDataObject* m_data = nullptr;
  CDragSourceNotify* m_notify = nullptr;
};

// Sets the drag image from the shell's helper (IDragSourceHelper2 when there
// is one, else IDragSourceHelper).
class ORVANE_API CDragSourceHelper {
 public:
  CDragSourceHelper();
  ~CDragSourceHelper();
  CDragSourceHelper(const CDragSourceHelper&) = delete;
  CDragSourceHelper& operator=(const CDragSourceHelper&) = delete;
  HRESULT InitializeFromImages(const std::wstring& itemImage, const std::wstring& badgeImage, POINT pt, RECT rect,
                               IDataObject* data, int count, bool allowText, COLORREF colorKey);

 private:
  IDragSourceHelper2* m_helper2 = nullptr;
  IDragSourceHelper* m_helper = nullptr;
};

// The drag image: the item picture with the badge centred on it and the
// count ("99+" from 100) in white over the badge when more than one item.
// A 32-bit DIB section; null when the picture cannot be read.
ORVANE_API HBITMAP MakeDragBitmap(const std::wstring& itemImage, int count, const std::wstring& badgeImage);
// Shortens the text in place so that it fits the box: a text narrower than
// the box stays, a wider one is cut and ends in "...".
ORVANE_API void CompactTextToBox(std::wstring& text, int width, int height);

// ---- What a window hears of drags over it.
struct DragOverInfo {
  LONG x = 0;
  LONG y = 0;
  DWORD* effect = nullptr;
};

class CDragDropListener {
 public:
  virtual void OnDropFiles(const std::vector<std::wstring>& paths) = 0;
  virtual void OnDragState(int* state) = 0;  // 0 or 1
  virtual void OnDragOver(DragOverInfo info) = 0;

 protected:
  ~CDragDropListener() = default;
};

// ---- The drop-target base.
class ORVANE_API CIDropTarget : public ComObject<IDropTarget, IID_IDropTarget> {
 public:
  explicit CIDropTarget(HWND target);
  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
  void AddFormat(const FORMATETC& format);
  HRESULT SetDropDescription(int type, const wchar_t* message, const wchar_t* insert);
  // The effect for the key state among those the source allows.
  bool QueryDrop(DWORD keyState, DWORD* effect) const;
  static DWORD EffectFor(DWORD keyState, DWORD allowed);

 protected:
  virtual ~CIDropTarget();
  // True when the medium may be released by the caller.
  virtual bool OnDrop(FORMATETC* format, STGMEDIUM* medium, DWORD* effect, LONG x, LONG y) = 0;
  HWND TargetWindow() const { return m_target; }

 private:
  bool m_allowDrop = false;
  IDropTargetHelper* m_helper = nullptr;
  std::vector<FORMATETC> m_formats;
  const FORMATETC* m_supported = nullptr;
  HWND m_target;
  IDataObject* m_data = nullptr;
};

// ---- The general-purpose pair: a data object of stored entries only and
// an enumerator over a list of formats.
class ORVANE_API CEnumFormatEtc final : public ComObject<IEnumFORMATETC, IID_IEnumFORMATETC> {
 public:
  explicit CEnumFormatEtc(std::vector<FORMATETC> formats, size_t cursor = 0);
  HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumFORMATETC** out) override;

 private:
  ~CEnumFormatEtc() = default;
  std::vector<FORMATETC> m_formats;
  size_t m_cursor;
};

class ORVANE_API CIDataObject final : public ComObject<IDataObject, IID_IDataObject> {
 public:
  CIDataObject() = default;
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override;
  HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT DAdvise(FORMATETC*, DWORD, IUnknown*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IUnknown**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  ~CIDataObject();
  std::vector<FORMATETC> m_formats;
  std::vector<STGMEDIUM> m_media;
};

// ---- The drop source that tells listeners of the drop.
class CDropSourseListener {
 public:
  virtual void OnDropped(int* dropped) = 0;

 protected:
  ~CDropSourseListener() = default;
};

class ORVANE_API SdkDropSource final : public ComObject<IDropSource, IID_IDropSource> {
 public:
  HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
  HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
  void AddListener(CDropSourseListener* listener) { m_listeners.push_back(listener); }

 private:
  ~SdkDropSource() = default;
  std::vector<CDropSourseListener*> m_listeners;
};

// ---- The drop target that reports to a listener: accepts file drops with
// one key state only, and only the copy effect.
using CDropTargetListener = CDragDropListener;

class ORVANE_API CDropTarget final : public ComObject<IDropTarget, IID_IDropTarget> {
 public:
  CDropTarget(HWND target, DWORD keyFilter, CDropTargetListener* listener);
  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
  void SetFolderName(const std::wstring& name) { m_folderName = name; }
  HRESULT SetDropDescription(IDataObject* data, int type, const wchar_t* message, const wchar_t* insert);

 private:
  ~CDropTarget();
  void ForgetMedium();
  HWND m_target;
  DWORD m_keyFilter;
  int m_state = 0;
  DragOverInfo m_over;
  STGMEDIUM m_medium;
  CDropTargetListener* m_listener;
  bool m_accept = false;
  IDropTargetHelper* m_helper = nullptr;
  std::wstring m_folderName;
};

}  // namespace plat
