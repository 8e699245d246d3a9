#pragma once
// The layout builder: makes a control tree from an XML layout.
//
// A layout is a <Window> element (its attributes go to the paint manager:
// size, sizebox, caption, roundcorner, mininfo, maxinfo, opacity, layered,
// default colours) holding <Font>, <Image>, <Default> and <Include> elements
// and one control tree, or a bare control tree (row layouts). Every element
// names a control by its tag; the tag→factory registry holds the stock tags
// and whatever the kit extensions register. A control is created, gets the
// manager, builds its children, takes the manager's default attributes for
// its tag and then its own, and is added to its parent last.
//
// Bad layouts make Create return null and log why (GetLastErrorMessage
// keeps it): not well-formed XML, an unknown tag, a value that is not of its
// attribute's kind, a picture that is not there, sizes past 32767, nesting
// deeper than 64 levels, more than 20000 elements, includes deeper than 8.
#include <string>

#include "platform/kit/ui_control.h"

namespace DuiLib {

class UILIB_API IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  // A control for a tag the registry does not know; null when it is no control.
  virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

class UILIB_API CDialogBuilder {
 public:
  static constexpr int kMaxDepth = 64;
  static constexpr int kMaxElements = 20000;
  static constexpr int kMaxIncludeDepth = 8;
  static constexpr int kMaxPixels = 32767;

  CDialogBuilder();
  ~CDialogBuilder();

  // xml: the layout text itself when it starts with "<", else a resource
  // name read through the resource store (type ignored).
  CControlUI* Create(STRINGorID xml, LPCTSTR type = nullptr, IDialogBuilderCallback* pCallback = nullptr,
                     CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
  // From bytes (UTF-8 or with a BOM).
  CControlUI* CreateFromBytes(const void* data, size_t size, IDialogBuilderCallback* pCallback = nullptr,
                              CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);

  const CStdString& GetLastErrorMessage() const;
  void GetLastErrorMessage(LPTSTR pstrMessage, size_t cchMax) const;

  // The tag→factory registry (tags compare exactly).
  static void RegisterControl(LPCTSTR tag, LPCONTROLFACTORY factory);
  static bool IsRegistered(LPCTSTR tag);
  static CControlUI* CreateRegistered(LPCTSTR tag);

 private:
  struct Impl;
  Impl* m_impl;
  CStdString m_sError;
};

}  // namespace DuiLib
