/*
 * Reads, edits and writes XML configuration files through a cursor on a pugixml document, and
 * answers lookups of single values from a cache of parsed files. Opening loads the document, and
 * FinishOpen makes sure there is a root element and puts the cursor, m_current, on it. The select
 * and move methods shift the cursor, and the getters and setters work relative to it. Save writes
 * the text from ToString to the path that Open remembered. The lookup functions share documents
 * between threads, so the cache holds its mutex while it moves a document's cursor.
 */
#include "core/xmlconfig.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwctype>
#include <fcntl.h>
#include <strings.h>
#include <algorithm>
#include <unistd.h>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <time.h>

#include "core/atomic_file.h"
#include "core/private_file.h"
#include "core/strutil.h"

namespace {

std::string U8(const std::wstring& s) { return WideToUtf8(s); }

// Collects pugixml's output, which may arrive in several pieces, in a string. It holds a
// reference, so the string must outlive the writer.
class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& out) : m_out(out) {}
  void write(const void* data, size_t size) override { m_out.append(static_cast<const char*>(data), size); }

 private:
  std::string& m_out;
};

// Element and attribute names we are willing to create: an XML name.
bool IsValidName(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // Bytes from 0x80 up pass without being decoded, which admits UTF-8 letters outside ASCII.
    bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    // Digits, dash and dot may not come first: "a1" passes and "1a" does not. A path such as "a/b"
    // fails on the slash.
    if (!start && !(i > 0 && other)) return false;
  }
  return true;
}

// The text content of a node: all text below it, in document order (walked
// without recursion, so deep documents cannot exhaust the stack).
std::string InnerText(pugi::xml_node node) {
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
  std::string out;
  pugi::xml_node n = node.first_child();
  while (n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
    // Goes down before going sideways, which gives document order: <a>x<b>y</b>z</a> yields "xyz".
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != node && !n.next_sibling()) n = n.parent();
    // The climb ends at the starting node, so text in that node's own siblings is never collected.
    if (!n || n == node) break;
    n = n.next_sibling();
  }
  return out;
}

// Levels from node up to the document node.
int LevelOf(pugi::xml_node node) {
  // The root element is at level 1 and its children at level 2. An empty handle gives 0.
  int level = 0;
  for (pugi::xml_node n = node; n && n.type() != pugi::node_document; n = n.parent()) ++level;
  return level;
}

bool HasElementChild(pugi::xml_node node) {
  for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) return true;
  return false;
}

void SetDeclaration(pugi::xml_document& doc) {
  // The new declaration goes in before the old one is removed, because the old node marks the
  // place to insert at.
  pugi::xml_node first = doc.first_child();
  pugi::xml_node decl = first ? doc.insert_child_before(pugi::node_declaration, first)
                              : doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  if (first && (first.type() == pugi::node_declaration ||
                (first.type() == pugi::node_pi && strcasecmp(first.name(), "xml") == 0)))
    doc.remove_child(first);
}

// The default flags drop the declaration, and the extra one keeps it for ToString to write.
// Comments, processing instructions and whitespace-only text are not kept, so opening and saving a
// file loses them.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration;

}  // namespace

bool ParseXmlInt(const std::wstring& text, int& out) {
  size_t i = 0, n = text.size();
  while (i < n && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  bool negative = false;
  if (i < n && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  size_t digitsStart = i;
  long long v = 0;
  while (i < n && text[i] >= L'0' && text[i] <= L'9') {
    v = v * 10 + (text[i++] - L'0');
    // Testing inside the loop keeps v from overflowing on a long run of digits. INT_MAX + 1 is let
    // through because it is the magnitude of INT_MIN: "-2147483648" is accepted, while
    // "2147483648" fails the range test below.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  // Refuses an empty text or a lone sign.
  if (i == digitsStart) return false;
  while (i < n && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  // Anything but whitespace after the digits makes the text invalid, as in "12px". out is written
  // after the last check, so a failure leaves it alone.
  if (i != n) return false;
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  out = static_cast<int>(v);
  return true;
}

namespace {

// The configuration files, each parsed once and again only when it changed
// on disk. A file changed within the file system's time granularity of its
// last parse is parsed again on every call until it is older, so that two
// writes in quick succession are never taken for one.
class ConfigFileCache {
 public:
  bool Lookup(const std::wstring& path, const std::wstring& key, const std::wstring& valueAttr,
              const std::wstring& keyAttr, std::wstring& value) {
    struct stat st {};
    // The file is examined on every call, cached or not, and anything but a regular file is turned
    // down before it is opened.
    if (::stat(ToFsPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Held through the query as well as the parse: SelectByAttr moves the cursor of the cached
    // document, and GetAttrText then reads at that cursor.
    std::lock_guard<std::mutex> lock(m_lock);
    // Creates an empty entry for a new path. Its null doc forces the first parse.
    Entry& entry = m_entries[path];
    // Taken before the file is read, so a write that falls in between leaves a different stamp on
    // disk and the next call parses again.
    const Stamp stamp{static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                      static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                      static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_ino)};
    if (!entry.doc || !(entry.stamp == stamp) || entry.racy) {
      auto doc = std::make_shared<CMsXmlDoc>();
      if (!doc->Open(path, true)) {
        // This destroys the object that entry refers to, so nothing may use entry afterwards.
        m_entries.erase(path);
        return false;
      }
      entry.doc = doc;
      entry.stamp = stamp;
      // A file changed at 10.000 s and parsed at 10.030 s is racy, since 10.050 >= 10.030. Parsed
      // at 10.060 s it is not. A time stamp in the future keeps the entry racy until the clock has
      // passed it.
      entry.racy = std::max(stamp.mtimeNs, stamp.ctimeNs) + kGranularityNs >= NowNs();
    }
    return entry.doc->SelectByAttr(keyAttr, key) && entry.doc->GetAttrText(valueAttr, value);
  }

 private:
  static constexpr int64_t kGranularityNs = 50000000;  // 50 ms, above any coarse clock tick
  // What identifies one state of a file. The change time and the inode also reveal a replacement
  // that has the same size and modification time.
  struct Stamp {
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    uint64_t size = 0;
    uint64_t inode = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    std::shared_ptr<CMsXmlDoc> doc;
    Stamp stamp;
    bool racy = true;
  };
  // Uses the realtime clock because the result is compared with file times, which count from the
  // same epoch.
  static int64_t NowNs() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  }

  // Guards the map and also the documents in it, whose cursors move during a lookup.
  std::mutex m_lock;
  std::map<std::wstring, Entry> m_entries;
};

// Never destroyed, as the other process-wide records that worker threads
// read: a worker still running at exit must not find it gone.
ConfigFileCache& ConfigCache() {
  static ConfigFileCache* const cache = new ConfigFileCache;
  return *cache;
}

}  // namespace

bool GetXmlConfigString(std::wstring& out, const std::wstring& key, const std::wstring& fileName,
                        const std::wstring& valueAttr, const std::wstring& keyAttr) {
  std::wstring folder = GetConfigDirectory(false);
  if (folder.empty() || fileName.empty()) return false;
  // Filled first and copied on success, so out keeps the caller's default when the lookup fails.
  std::wstring value;
  if (!ConfigCache().Lookup(folder + L"/" + fileName, key, valueAttr, keyAttr, value)) return false;
  out = value;
  return true;
}

bool GetXmlConfigInt(int& out, const std::wstring& key, const std::wstring& fileName, const std::wstring& valueAttr,
                     const std::wstring& keyAttr) {
  std::wstring text;
  if (!GetXmlConfigString(text, key, fileName, valueAttr, keyAttr)) return false;
  // An empty value counts as a failure here, unlike in GetAttrInt.
  return ParseXmlInt(text, out);
}

CMsXmlDoc::CMsXmlDoc() = default;

CMsXmlDoc::~CMsXmlDoc() { Close(); }

bool CMsXmlDoc::Open(const std::wstring& path, bool mustExist, const std::wstring& rootName) {
  // Closing first means a failed open leaves the object closed, not holding the previous document.
  Close();
  if (path.empty()) return false;
  // Read without blocking: a FIFO or a device in the file's place is taken
  // for an unreadable file (and logged), as a missing one is.
  std::string xml;
  if (!ReadWholeFile(path, xml)) {
    if (mustExist) return false;
    // The path is kept although nothing was read, so a later Save can create the file.
    m_path = path;
    return FinishOpen(false, mustExist, rootName);
  }
  const bool loaded = static_cast<bool>(m_doc.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_auto));
  // pugixml can leave a partly built tree after an error, hence the reset. Without mustExist, text
  // that does not parse is handled as an empty document.
  if (!loaded && mustExist) {
    m_doc.reset();
    return false;
  }
  m_path = path;
  return FinishOpen(loaded, mustExist, rootName);
}

// Sets no path, so Save returns false for a document opened this way.
bool CMsXmlDoc::OpenFromString(const std::string& xml, bool mustParse, const std::wstring& rootName) {
  Close();
  bool loaded = static_cast<bool>(m_doc.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_auto));
  if (!loaded && mustParse) {
    m_doc.reset();
    return false;
  }
  return FinishOpen(loaded, mustParse, rootName);
}

bool CMsXmlDoc::FinishOpen(bool loaded, bool, const std::wstring& rootName) {
  if (!loaded) m_doc.reset();  // unreadable: as if the file were empty
  m_root = m_doc.document_element();
  if (!m_root) {
    // The name is used just for a root created here. A loaded root with another name is accepted
    // as it is.
    std::string name = rootName.empty() ? std::string("root") : U8(rootName);
    if (!IsValidName(name)) {
      Close();
      return false;
    }
    SetDeclaration(m_doc);
    m_root = m_doc.append_child(name.c_str());
    if (!m_root) {
      Close();
      return false;
    }
  }
  m_current = m_root;
  m_open = true;
  return true;
}

void CMsXmlDoc::Close() {
  // The handles point into m_doc, so they are cleared before its nodes are freed. Elements handed
  // out by CreateElement become invalid with m_scratch.
  m_current = pugi::xml_node();
  m_root = pugi::xml_node();
  m_doc.reset();
  m_scratch.reset();
  m_path.clear();
  m_open = false;
}

std::string CMsXmlDoc::ToString() const {
  std::string out;
  if (!m_open) return out;
  StringWriter writer(out);
  for (pugi::xml_node n = m_doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_declaration) {
      // Always written as UTF-8, whatever the file said before.
      out += "<?xml version=\"";
      out += n.attribute("version") ? n.attribute("version").value() : "1.0";
      out += "\" encoding=\"UTF-8\"?>";
    } else {
      // Raw format adds no indentation, so the line breaks inside the root are the text nodes that
      // SetChildText put there.
      n.print(writer, "\t", pugi::format_raw, pugi::encoding_utf8);
    }
    out += "\r\n";
  }
  return out;
}

bool CMsXmlDoc::Save() {
  if (!m_open || !m_root || m_path.empty()) return false;
  // The text is built before the file is opened, because O_TRUNC empties the file at once.
  std::string data = ToString();
  // Settings files hold passwords: private before the first byte.
  int fd = OpenPrivateFile(ToFsPath(m_path), O_TRUNC);
  if (fd < 0) return false;
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    return false;
  }
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose flushes the buffer, so a full disk may show up here first. It stands before ok in the
  // expression so that the file is closed even after a failed write.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

bool CMsXmlDoc::SelectNode(const std::wstring& xpath) {
  if (!m_current || xpath.empty()) return false;
  try {
    pugi::xpath_node found = m_current.select_node(U8(xpath).c_str());
    // An expression that matches an attribute has no node and counts as not found. The cursor
    // stays where it was on failure.
    if (!found.node()) return false;
    m_current = found.node();
    return true;
  } catch (const std::exception&) {
    return false;  // malformed expression
  }
}

bool CMsXmlDoc::SelectByAttr(const std::wstring& attrName, const std::wstring& value) {
  if (!m_open || attrName.empty()) return false;
  // Values are compared directly, never spliced into an expression.
  std::string name = U8(attrName), v = U8(value);
  // find_node searches below its starting node, so the root is tested separately.
  if (m_root.type() == pugi::node_element) {
    pugi::xml_attribute a = m_root.attribute(name.c_str());
    if (a && v == a.value()) {
      m_current = m_root;
      return true;
    }
  }
  // The search covers the whole document from the root, wherever the cursor stands, and the first
  // match in document order wins.
  pugi::xml_node found = m_root.find_node([&](pugi::xml_node n) {
    if (n.type() != pugi::node_element) return false;
    pugi::xml_attribute a = n.attribute(name.c_str());
    // A missing attribute reads as an empty text, so without the test of a, searching for an empty
    // value would match elements that lack the attribute.
    return a && v == a.value();
  });
  if (!found) return false;
  m_current = found;
  return true;
}

// Skips text nodes, such as the line breaks SetChildText inserts, and leaves the cursor alone when
// there is no element.
bool CMsXmlDoc::ToFirstChild() {
  if (!m_current) return false;
  pugi::xml_node n = m_current.first_child();
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  if (!n) return false;
  m_current = n;
  return true;
}

bool CMsXmlDoc::ToNextSibling() {
  // The root is treated as having no siblings, which keeps the cursor inside it.
  if (!m_current || m_current == m_root) return false;
  pugi::xml_node n = m_current.next_sibling();
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  if (!n) return false;
  m_current = n;
  return true;
}

bool CMsXmlDoc::ToParent() {
  if (!m_current) return false;
  // Reports success at the root without moving, so a loop that climbs until this returns false
  // would not end.
  if (m_current == m_root) return true;
  pugi::xml_node p = m_current.parent();
  if (!p || p.type() == pugi::node_document) {
    m_current = m_root;
    return true;
  }
  m_current = p;
  return true;
}

pugi::xml_node CMsXmlDoc::FindChild(const std::wstring& name) const {
  if (!m_current || name.empty()) return pugi::xml_node();
  try {
    // The name is evaluated as an XPath expression from the cursor, so "a/b" reaches a grandchild.
    // The first match is used, provided it is an element.
    pugi::xml_node n = m_current.select_node(U8(name).c_str()).node();
    return n.type() == pugi::node_element ? n : pugi::xml_node();
  } catch (const std::exception&) {
    return pugi::xml_node();
  }
}

bool CMsXmlDoc::GetChildText(const std::wstring& name, std::wstring& text) {
  pugi::xml_node n = FindChild(name);
  if (!n) return false;
  // An element without text gives an empty string and true. The cursor does not move, unlike in
  // SetChildText.
  text = Utf8ToWide(InnerText(n));
  return true;
}

bool CMsXmlDoc::GetChildInt(const std::wstring& name, int& value) {
  std::wstring text;
  if (!GetChildText(name, text) || text.empty()) return false;
  return ParseXmlInt(text, value);
}

bool CMsXmlDoc::SetChildText(const std::wstring& name, const std::wstring& text, bool reuseExisting) {
  if (!m_current || name.empty()) return false;
  pugi::xml_node element = reuseExisting ? FindChild(name) : pugi::xml_node();
  bool created = false;
  if (!element) {
    std::string n = U8(name);
    // Creating takes a plain name, although a path may still find an existing element above.
    if (!IsValidName(n)) return false;
    element = m_scratch.append_child(n.c_str());  // filled first, attached below
    created = true;
  }
  // An empty text skips this step, so a reused element keeps the content it has.
  if (!text.empty()) {
    while (element.first_child()) element.remove_child(element.first_child());
    element.append_child(pugi::node_pcdata).set_value(U8(text).c_str());
  }
  if (created) {
    // One element per line, indented by tabs to its level.
    int level = LevelOf(m_current);
    // For the first child of the root, level 1, this is a line break and one tab, with a line
    // break after the element. The next child finds that text as the last node and adds just the
    // missing tab. One level deeper the texts are a line break with two tabs before and with one
    // tab after, which lines up the parent's end tag.
    std::string before;
    if (!HasElementChild(m_current))
      before = "\r\n" + std::string(static_cast<size_t>(level), '\t');
    else if (m_current.last_child().type() == pugi::node_pcdata)
      before = "\t";
    else
      before = "\r\n\t";
    m_current.append_child(pugi::node_pcdata).set_value(before.c_str());
    // pugixml cannot move a node between documents, so the element is copied and the one in
    // m_scratch removed.
    pugi::xml_node attached = m_current.append_copy(element);
    m_scratch.remove_child(element);
    // The test keeps level 0 from turning into a huge unsigned count.
    std::string after = "\r\n" + std::string(static_cast<size_t>(level > 0 ? level - 1 : 0), '\t');
    m_current.append_child(pugi::node_pcdata).set_value(after.c_str());
    element = attached;
  }
  // The cursor now stands on the written element, so a caller adding a sibling must call ToParent
  // first.
  m_current = element;
  return true;
}

bool CMsXmlDoc::SetChildInt(const std::wstring& name, int value, bool reuseExisting) {
  return SetChildText(name, std::to_wstring(value), reuseExisting);
}

int CMsXmlDoc::GetChildCount() {
  if (!m_current) return 0;
  int count = 0;
  // Text nodes count too: one SetChildText on an empty element adds three nodes, the element and
  // the whitespace on both sides.
  for (pugi::xml_node n = m_current.first_child(); n; n = n.next_sibling()) ++count;
  return count;
}

bool CMsXmlDoc::HasElementChildren() {
  if (!m_current) return false;
  pugi::xml_node first = m_current.first_child();
  if (!first) return false;
  // False for no content or a single text node. Other content gives true, even two text nodes
  // without an element, so this is looser than HasElementChild.
  bool singleText = !first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata);
  return !singleText;
}

bool CMsXmlDoc::GetAttrText(const std::wstring& name, std::wstring& text) {
  if (!m_current || name.empty()) return false;
  pugi::xml_attribute a = m_current.attribute(U8(name).c_str());
  if (!a) return false;
  text = Utf8ToWide(a.value());
  return true;
}

bool CMsXmlDoc::GetAttrInt(const std::wstring& name, int& value) {
  std::wstring text;
  if (!GetAttrText(name, text)) return false;
  if (text.empty()) return true;  // present but empty: keep the caller's value
  return ParseXmlInt(text, value);
}

bool CMsXmlDoc::SetAttrText(const std::wstring& name, const std::wstring& text) {
  // SelectNode can leave the cursor on a text node, which cannot carry attributes.
  if (!m_current || m_current.type() != pugi::node_element) return false;
  std::string n = U8(name);
  if (!IsValidName(n)) return false;
  pugi::xml_attribute a = m_current.attribute(n.c_str());
  // Appended when absent, so setting a name twice changes the value and adds no duplicate.
  if (!a) a = m_current.append_attribute(n.c_str());
  return a.set_value(U8(text).c_str());
}

bool CMsXmlDoc::SetAttrInt(const std::wstring& name, int value) { return SetAttrText(name, std::to_wstring(value)); }

pugi::xml_node CMsXmlDoc::CreateElement(const std::wstring& name) {
  std::string n = U8(name);
  if (!m_open || !IsValidName(n)) return pugi::xml_node();
  // The element lives in m_scratch, outside the document, so ToString does not write it unless it
  // is copied into the tree. The handle is valid until Close or the next open.
  return m_scratch.append_child(n.c_str());
}
