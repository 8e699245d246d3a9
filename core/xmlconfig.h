#pragma once
// Configuration readers and the XML document wrapper through which the
// library reads and writes its own XML files.
#include <pugixml.hpp>
#include <string>

#include "core/export.h"
#include "core/pathutil.h"

// One value of a configuration file in the configuration folder: the element
// (at any depth) whose keyAttr equals key, its valueAttr. False, and out left
// as it was, when the file, entry or attribute is missing. A file is parsed
// once and again whenever it changed on disk.
LUMORA_API bool GetXmlConfigString(std::wstring& out, const std::wstring& key, const std::wstring& fileName,
                                   const std::wstring& valueAttr = L"value", const std::wstring& keyAttr = L"id");
// As above, converted to an integer; a value that is not a whole decimal
// number fails and leaves out as it was.
LUMORA_API bool GetXmlConfigInt(int& out, const std::wstring& key, const std::wstring& fileName,
                                const std::wstring& valueAttr = L"value", const std::wstring& keyAttr = L"id");

// Decimal text to int: optional blanks and sign, digits, optional blanks;
// false for anything else or a value out of range.
LUMORA_API bool ParseXmlInt(const std::wstring& text, int& out);

class LUMORA_API CMsXmlDoc {
 public:
  CMsXmlDoc();
  ~CMsXmlDoc();
  CMsXmlDoc(const CMsXmlDoc&) = delete;
  CMsXmlDoc& operator=(const CMsXmlDoc&) = delete;

  // Loads the file; a missing or unreadable file fails when mustExist is set
  // and otherwise gives an empty document with root rootName ("root" if empty).
  bool Open(const std::wstring& path, bool mustExist, const std::wstring& rootName = L"");
  // Loads a document from memory (same rules as Open for a file that exists).
  bool OpenFromString(const std::string& xml, bool mustParse, const std::wstring& rootName = L"");
  void Close();
  bool Save();
  // The document as the bytes Save writes.
  std::string ToString() const;
  bool IsOpen() const { return m_open; }

  // XPath from current; the first match becomes current.
  bool SelectNode(const std::wstring& xpath);
  // The first element in document order whose attribute equals value.
  bool SelectByAttr(const std::wstring& attrName, const std::wstring& value);
  bool ToFirstChild();
  bool ToNextSibling();
  bool ToParent();

  bool GetChildText(const std::wstring& name, std::wstring& text);
  bool GetChildInt(const std::wstring& name, int& value);
  bool SetChildText(const std::wstring& name, const std::wstring& text, bool reuseExisting = true);
  bool SetChildInt(const std::wstring& name, int value, bool reuseExisting = true);
  int GetChildCount();
  bool HasElementChildren();

  bool GetAttrText(const std::wstring& name, std::wstring& text);
  bool GetAttrInt(const std::wstring& name, int& value);
  bool SetAttrText(const std::wstring& name, const std::wstring& text);
  bool SetAttrInt(const std::wstring& name, int value);

  // A new element not attached to the tree (held in a scratch document).
  pugi::xml_node CreateElement(const std::wstring& name);

  const std::wstring& GetPath() const { return m_path; }
  pugi::xml_node GetCurrentNode() const { return m_current; }
  pugi::xml_node GetRootNode() const { return m_root; }

 private:
  bool FinishOpen(bool loaded, bool mustExist, const std::wstring& rootName);
  pugi::xml_node FindChild(const std::wstring& name) const;

  std::wstring m_path;
  pugi::xml_document m_doc;
  pugi::xml_document m_scratch;
  pugi::xml_node m_root;
  pugi::xml_node m_current;
  bool m_open = false;
};
