#pragma once
// OLE drag and drop, in-process: the counted OLE start, the table of drop
// targets per window, DoDragDrop as a scripted modal loop, the shell's
// drag helpers as recorders, and the memory blocks a drag carries.
//
// There is no pointer to follow on this platform, so a drag is driven by a
// script: each step moves the pointer over a window (or over a target of
// another program, such as a file manager's folder), sets the key state,
// presses Escape, releases the button or runs a piece of the test. The loop
// asks the source (QueryContinueDrag, GiveFeedback) and the targets
// (DragEnter, DragOver, DragLeave, Drop) exactly as a desktop's loop does.
// A script that runs out presses Escape, so a drag always ends.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/timeutil.h"
#include "platform/com/com.h"
#include "platform/com/shell_data.h"
#include "platform/com/shell_paths.h"

namespace plat {

constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
constexpr HRESULT DV_E_CLIPFORMAT = static_cast<HRESULT>(0x8004006Au);

constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;

constexpr DWORD TYMED_FILE = 2;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD TYMED_ISTORAGE = 8;
constexpr DWORD TYMED_GDI = 16;
constexpr DWORD TYMED_MFPICT = 32;
constexpr DWORD TYMED_ENHMF = 64;
constexpr DWORD CLSCTX_INPROC_SERVER = 1;

struct POINTL {
  LONG x = 0;
  LONG y = 0;
};

extern ORVANE_API const IID IID_IDropSource;
extern ORVANE_API const IID IID_IDropTarget;
extern ORVANE_API const IID IID_IDropSourceNotify;
extern ORVANE_API const IID IID_IDropTargetHelper;
extern ORVANE_API const IID IID_IDragSourceHelper;
extern ORVANE_API const IID IID_IDragSourceHelper2;
extern ORVANE_API const CLSID CLSID_DragDropHelper;

struct IDropSource : IUnknown {
  virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
  virtual HRESULT GiveFeedback(DWORD effect) = 0;

 protected:
  ~IDropSource() = default;
};

struct IDropSourceNotify : IUnknown {
  virtual HRESULT DragEnterTarget(HWND target) = 0;
  virtual HRESULT DragLeaveTarget() = 0;

 protected:
  ~IDropSourceNotify() = default;
};

struct IDropTarget : IUnknown {
  virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;

 protected:
  ~IDropTarget() = default;
};

// ---- The shell's drag helpers.
struct SHDRAGIMAGE {
  SIZE sizeDragImage;
  POINT ptOffset;
  HBITMAP hbmpDragImage = nullptr;
  COLORREF crColorKey = 0;
};
constexpr DWORD DSH_ALLOWDROPDESCRIPTIONTEXT = 0x0001;

struct IDragSourceHelper : IUnknown {
  // The helper takes the bitmap over when it succeeds.
  virtual HRESULT InitializeFromBitmap(SHDRAGIMAGE* image, IDataObject* data) = 0;
  virtual HRESULT InitializeFromWindow(HWND hwnd, POINT* pt, IDataObject* data) = 0;

 protected:
  ~IDragSourceHelper() = default;
};

struct IDragSourceHelper2 : IDragSourceHelper {
  virtual HRESULT SetFlags(DWORD flags) = 0;

 protected:
  ~IDragSourceHelper2() = default;
};

struct IDropTargetHelper : IUnknown {
  virtual HRESULT DragEnter(HWND target, IDataObject* data, POINT* pt, DWORD effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT DragOver(POINT* pt, DWORD effect) = 0;
  virtual HRESULT Drop(IDataObject* data, POINT* pt, DWORD effect) = 0;
  virtual HRESULT Show(BOOL show) = 0;

 protected:
  ~IDropTargetHelper() = default;
};

// Only CLSID_DragDropHelper is known: it gives the recorders below.
ORVANE_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out);

// What the drag helpers were asked, one line per call ("DragEnter",
// "DragOver", "DragLeave", "Drop", "Show 1", "SetFlags 1",
// "InitializeFromBitmap 64x64 at 48,48 key FF00FF"), across every helper
// of the process; and the last image handed over (its bitmap is freed by
// the recorder).
struct DragHelperRecord {
  std::vector<std::string> calls;
  SIZE lastImageSize;
  POINT lastImageOffset;
  COLORREF lastColorKey = 0;
};
ORVANE_API DragHelperRecord DragHelperCalls();
ORVANE_API void ResetDragHelperCalls();
// Which helper interfaces can be created (a desktop without the helper, or
// one without IDragSourceHelper2).
ORVANE_API void SetDragHelpersAvailable(bool sourceHelper2, bool sourceHelper, bool targetHelper);

// ---- The OLE start, counted: the first call starts (S_OK), later ones
// give S_FALSE; each needs its OleUninitialize.
ORVANE_API HRESULT OleInitialize(void* reserved);
ORVANE_API void OleUninitialize();
ORVANE_API int OleInitializeCount();

// ---- Drop targets per window. Registering takes a reference, revoking
// gives it back. Needs OLE started; a window has at most one target.
ORVANE_API HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
ORVANE_API HRESULT RevokeDragDrop(HWND hwnd);
// The target of the window or of its nearest registered ancestor, without
// a reference; null when none.
ORVANE_API IDropTarget* FindDropTarget(HWND hwnd);
ORVANE_API size_t RegisteredDropTargetCount();

// ---- The scripted drag loop.
struct DragStep {
  enum Kind { kMove, kKeys, kEscape, kRelease, kRun } kind = kMove;
  // kMove: the window under the pointer (null: the desktop, no target) or
  // a target outside this program's windows.
  HWND hwnd = nullptr;
  IDropTarget* target = nullptr;
  POINTL pt;
  // kKeys: MK_CONTROL, MK_SHIFT, MK_ALT and the buttons held.
  DWORD keys = 0;
  // kRun: called on the loop's thread between the loop's calls.
  std::function<void()> run;

  static DragStep Move(HWND hwnd, LONG x, LONG y);
  static DragStep MoveOver(IDropTarget* target, LONG x, LONG y);
  static DragStep Keys(DWORD keys);
  static DragStep Escape();
  static DragStep Release();
  static DragStep Run(std::function<void()> fn);
};
constexpr DWORD MK_ALT = 0x20;

// The script of the next DoDragDrop on any thread (it is taken by it).
ORVANE_API void SetDragScript(std::vector<DragStep> steps);
// Runs the loop: starts with the left button held. Gives DRAGDROP_S_DROP
// with the target's effect when it ended in a drop, DRAGDROP_S_CANCEL with
// no effect when cancelled or dropped where nothing accepts.
ORVANE_API HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);
// Whether a DoDragDrop is running on some thread.
ORVANE_API bool IsInDragLoop();

// ---- A folder of a file manager as a drop target: on a drop it hands
// the folder and the dropped data to the handler, as the file manager's
// drop handler does with its plug-ins. The effect it answers is the copy
// effect when the source allows it. One reference for the caller.
using FolderDropHandler = std::function<void(const std::wstring& folder, IDataObject* data)>;
ORVANE_API IDropTarget* CreateFolderDropTarget(const std::wstring& folder, FolderDropHandler handler);
// The dropped files of a CF_HDROP data object (empty when it has none).
ORVANE_API std::vector<std::wstring> DroppedFiles(IDataObject* data);

// ---- Blocks a drag carries. Texts are UTF-16 units.
using WCHAR16 = char16_t;
constexpr int MAX_PATH16 = 260;

enum DROPIMAGETYPE : int {
  DROPIMAGE_INVALID = -1,
  DROPIMAGE_NONE = 0,
  DROPIMAGE_COPY = 1,
  DROPIMAGE_MOVE = 2,
  DROPIMAGE_LINK = 4,
  DROPIMAGE_LABEL = 6,
  DROPIMAGE_WARNING = 7,
  DROPIMAGE_NOIMAGE = 8,
};

struct DROPDESCRIPTION {
  int type = DROPIMAGE_INVALID;
  WCHAR16 szMessage[MAX_PATH16] = {};
  WCHAR16 szInsert[MAX_PATH16] = {};
};
static_assert(sizeof(DROPDESCRIPTION) == 1044);

struct SIZEL {
  LONG cx = 0;
  LONG cy = 0;
};

constexpr DWORD FD_CLSID = 0x0001;
constexpr DWORD FD_SIZEPOINT = 0x0002;
constexpr DWORD FD_ATTRIBUTES = 0x0004;
constexpr DWORD FD_CREATETIME = 0x0008;
constexpr DWORD FD_ACCESSTIME = 0x0010;
constexpr DWORD FD_WRITESTIME = 0x0020;
constexpr DWORD FD_FILESIZE = 0x0040;
constexpr DWORD FD_PROGRESSUI = 0x4000;
constexpr DWORD FD_LINKUI = 0x8000;

struct FILEDESCRIPTORW {
  DWORD dwFlags = 0;
  CLSID clsid;
  SIZEL sizel;
  POINTL pointl;
  DWORD dwFileAttributes = 0;
  ::FILETIME ftCreationTime;  // core's
  ::FILETIME ftLastAccessTime;
  ::FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  WCHAR16 cFileName[MAX_PATH16] = {};
};
static_assert(sizeof(FILEDESCRIPTORW) == 592);

struct FILEGROUPDESCRIPTORW {
  UINT cItems = 0;
  FILEDESCRIPTORW fgd[1];
};

struct FILE_ATTRIBUTES_ARRAY {
  UINT cItems = 0;
  DWORD dwSumFileAttributes = 0;
  DWORD dwProductFileAttributes = 0;
  DWORD rgdwFileAttributes[1] = {};
};

inline constexpr const wchar_t* CFSTR_FILECONTENTS = L"FileContents";
inline constexpr const wchar_t* CFSTR_FILEDESCRIPTORW = L"FileGroupDescriptorW";
inline constexpr const wchar_t* CFSTR_PREFERREDDROPEFFECT = L"Preferred DropEffect";
inline constexpr const wchar_t* CFSTR_INETURLW = L"UniformResourceLocatorW";
inline constexpr const wchar_t* CFSTR_INETURLA = L"UniformResourceLocator";
inline constexpr const wchar_t* CFSTR_FILE_ATTRIBUTES_ARRAY = L"File Attributes Array";
inline constexpr const wchar_t* CFSTR_DROPDESCRIPTION = L"DropDescription";
inline constexpr const wchar_t* CFSTR_DRAGWINDOW = L"DragWindow";

// Copies a text into a fixed field: cut to fit with its terminator; null
// gives an empty text.
ORVANE_API void CopyToField16(WCHAR16* field, size_t units, const wchar_t* text);
ORVANE_API std::wstring FieldToText16(const WCHAR16* field, size_t units);
// A FILEGROUPDESCRIPTORW block of the descriptors given.
ORVANE_API HGLOBAL CreateFileGroupDescriptor(const std::vector<FILEDESCRIPTORW>& files);
// The descriptors of a block; false when it does not hold up.
ORVANE_API bool ReadFileGroupDescriptor(const void* data, size_t size, std::vector<FILEDESCRIPTORW>* files);
// A block of one DWORD (the drop-effect formats).
ORVANE_API HGLOBAL CreateDropEffectBlock(DWORD effect);
// A DROPDESCRIPTION block.
ORVANE_API HGLOBAL CreateDropDescriptionBlock(int type, const wchar_t* message, const wchar_t* insert);
// A copy of a global memory block (null when there is none or no memory).
ORVANE_API HGLOBAL DuplicateBlock(HGLOBAL block);

}  // namespace plat
