/*
 * Turns an XML layout into a tree of controls. Create takes the layout's text or a resource name
 * and hands the bytes to CreateFromBytes, which sets up the shared Impl state and calls Build;
 * from there Parse, ParseChildren and BuildControl recurse through the elements, and Include calls
 * Build again for another resource. Tags become controls through a process-wide registry guarded
 * by a mutex, then through the caller's callback. Attribute values are checked before they are
 * set. Any error is thrown as a BuildError, and as it passes, each level deletes the controls that
 * nobody else owns yet; CreateFromBytes turns it into m_sError and a null result.
 */
#include "platform/kit/ui_builder.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cwchar>
#include <map>
#include <mutex>
#include <set>

#include "core/log.h"
#include "core/strutil.h"
#include "platform/kit/ui_combo.h"
#include "platform/kit/ui_container.h"
#include "platform/kit/ui_controls.h"
#include "platform/kit/ui_edit.h"
#include "platform/kit/ui_list.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_resource.h"
#include "platform/kit/ui_scrollbar.h"

namespace DuiLib {

namespace {

// Guards the map returned by Registry(). It is not recursive, so no factory may run while it is
// held.
std::mutex g_registryMutex;

// Filled with the built-in tags on first use. The returned reference is to the shared map itself,
// so callers hold g_registryMutex for as long as they use it.
std::map<std::wstring, LPCONTROLFACTORY>& Registry() {
  static std::map<std::wstring, LPCONTROLFACTORY> registry = [] {
    std::map<std::wstring, LPCONTROLFACTORY> r;
    r[L"Control"] = []() -> CControlUI* { return new CControlUI; };
    r[L"Container"] = []() -> CControlUI* { return new CContainerUI; };
    r[L"VerticalLayout"] = []() -> CControlUI* { return new CVerticalLayoutUI; };
    r[L"HorizontalLayout"] = []() -> CControlUI* { return new CHorizontalLayoutUI; };
    r[L"TileLayout"] = []() -> CControlUI* { return new CTileLayoutUI; };
    r[L"TabLayout"] = []() -> CControlUI* { return new CTabLayoutUI; };
    r[L"Label"] = []() -> CControlUI* { return new CLabelUI; };
    r[L"Text"] = []() -> CControlUI* { return new CTextUI; };
    r[L"Button"] = []() -> CControlUI* { return new CButtonUI; };
    r[L"Option"] = []() -> CControlUI* { return new COptionUI; };
    r[L"CheckBox"] = []() -> CControlUI* { return new CCheckBoxUI; };
    r[L"Progress"] = []() -> CControlUI* { return new CProgressUI; };
    r[L"Slider"] = []() -> CControlUI* { return new CSliderUI; };
    r[L"ScrollBar"] = []() -> CControlUI* { return new CScrollBarUI; };
    r[L"Edit"] = []() -> CControlUI* { return new CEditUI; };
    r[L"Combo"] = []() -> CControlUI* { return new CComboUI; };
    r[L"List"] = []() -> CControlUI* { return new CListUI; };
    r[L"ListHeader"] = []() -> CControlUI* { return new CListHeaderUI; };
    r[L"ListHeaderItem"] = []() -> CControlUI* { return new CListHeaderItemUI; };
    r[L"ListElement"] = []() -> CControlUI* { return new CListElementUI; };
    r[L"ListLabelElement"] = []() -> CControlUI* { return new CListLabelElementUI; };
    r[L"ListTextElement"] = []() -> CControlUI* { return new CListTextElementUI; };
    r[L"ListContainerElement"] = []() -> CControlUI* { return new CListContainerElementUI; };
    return r;
  }();
  return registry;
}

// ---- attribute kinds

enum class Kind { Any, Int, Rect, Size, Color, Image, BorderSize };

// Decides how CheckValue tests a value, by the attribute's name alone and whatever the tag. Names
// are case-sensitive, which is why both "Elapse" and "elapse" are listed. The exact lists are
// searched before the suffix tests, and a name found nowhere is Any, whose value is accepted
// unchecked. A new numeric attribute must be added to a list here to be checked.
Kind KindOf(const std::wstring& name) {
  static const std::set<std::wstring> ints = {
      L"width", L"height", L"minwidth", L"minheight", L"maxwidth", L"maxheight", L"font", L"childpadding",
      L"sepheight", L"sepwidth", L"columns", L"min", L"max", L"value", L"selectedid", L"maxchar", L"itemfont",
      L"linesize", L"step", L"borderstyle", L"leftbordersize", L"topbordersize", L"rightbordersize",
      L"bottombordersize", L"itemheight", L"Elapse", L"elapse", L"toheaderheight", L"twovalue", L"thumbwidth",
      L"showlines", L"linespace", L"leavepos", L"arrow_width", L"animation_step", L"showelapse", L"hiddenelapse",
      L"allneedheight", L"opacity", L"alpha", L"range", L"scrollShowControl", L"sepwidth", L"tooltipwidth"};
  static const std::set<std::wstring> rects = {L"pos",         L"padding",   L"inset",      L"textpadding",
                                               L"itemtextpadding", L"sizebox", L"caption",   L"relativepos",
                                               L"btnoffset",   L"iconoffset"};
  static const std::set<std::wstring> sizes = {
      L"size",     L"mininfo",  L"maxinfo",     L"roundcorner", L"borderround",  L"itemsize",    L"thumbsize",
      L"dropboxsize", L"iconsize", L"btnsize", L"expandsize", L"selectedsize", L"dropbtnsize", L"arrowbtnsize"};
  if (ints.count(name)) return Kind::Int;
  if (rects.count(name)) return Kind::Rect;
  if (sizes.count(name)) return Kind::Size;
  if (name == L"bordersize") return Kind::BorderSize;
  auto ends = [&name](const wchar_t* suffix) {
    // The length test comes first, as name.size() - n would wrap around for a name shorter than
    // the suffix.
    size_t n = std::wcslen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
  };
  // The three numbered names end in a digit, so the suffix test alone would miss them.
  if (ends(L"color") || name == L"bkcolor1" || name == L"bkcolor2" || name == L"bkcolor3") return Kind::Color;
  if (ends(L"image")) return Kind::Image;
  return Kind::Any;
}

bool InPixelRange(long v) { return v >= -CDialogBuilder::kMaxPixels && v <= CDialogBuilder::kMaxPixels; }

// The files an image string names: a bare name, or the values of file='...'.
std::vector<std::wstring> ImageFiles(const std::wstring& value) {
  std::vector<std::wstring> files;
  // Without '=' the whole string is the file name, so an empty value yields one empty name, which
  // CheckValue skips.
  if (value.find(L'=') == std::wstring::npos) {
    files.push_back(value);
    return files;
  }
  size_t pos = 0;
  while ((pos = value.find(L"file=", pos)) != std::wstring::npos) {
    // Here "file=" is the tail of a longer key, so it is stepped over (5 characters) and the
    // search goes on. Only a match at the start or after a space counts.
    if (pos > 0 && value[pos - 1] != L' ') {
      pos += 5;
      continue;
    }
    size_t q1 = value.find(L'\'', pos);
    // If there is no opening quote, q2 becomes npos as well; npos + 1 would wrap to 0 and search
    // from the start of the string. For "file='a.png' x='1'" q1 is 5 and q2 is 11, so substr(6, 5)
    // gives "a.png" and the search resumes at 12.
    size_t q2 = q1 == std::wstring::npos ? q1 : value.find(L'\'', q1 + 1);
    // A missing quote ends the scan; the names found so far are still returned.
    if (q2 == std::wstring::npos) break;
    files.push_back(value.substr(q1 + 1, q2 - q1 - 1));
    pos = q2 + 1;
  }
  return files;
}

// Empty when the value fits its attribute; else why it does not.
std::wstring CheckValue(const std::wstring& name, const std::wstring& value) {
  switch (KindOf(name)) {
    case Kind::Int: {
      int v = 0;
      if (!attr::ParseInt(value.c_str(), v)) return L"not a number";
      if (!InPixelRange(v)) return L"out of range";
      return L"";
    }
    case Kind::Rect: {
      RECT r;
      if (!attr::ParseRect(value.c_str(), r)) return L"not a rectangle";
      if (!InPixelRange(r.left) || !InPixelRange(r.top) || !InPixelRange(r.right) || !InPixelRange(r.bottom))
        return L"out of range";
      return L"";
    }
    case Kind::Size: {
      SIZE s;
      if (!attr::ParseSize(value.c_str(), s)) return L"not a size";
      if (!InPixelRange(s.cx) || !InPixelRange(s.cy)) return L"out of range";
      return L"";
    }
    case Kind::BorderSize: {
      // One number or a rectangle is accepted. The number is tried first, and only a value that
      // does not parse as one is read as a rectangle.
      int v = 0;
      RECT r;
      if (attr::ParseInt(value.c_str(), v)) return InPixelRange(v) ? L"" : L"out of range";
      if (attr::ParseRect(value.c_str(), r)) return L"";
      return L"not a number or rectangle";
    }
    case Kind::Color: {
      DWORD c = 0;
      return attr::ParseColor(value.c_str(), c) ? L"" : L"not a colour";
    }
    case Kind::Image: {
      // Stops at the first picture the store does not have and names it in the message. Empty
      // names pass, so an attribute can be set to no picture.
      for (const auto& f : ImageFiles(value))
        if (!f.empty() && !CResourceStore::Get().Exists(f)) return L"picture not found: " + f;
      return L"";
    }
    case Kind::Any:
      return L"";
  }
  return L"";
}

// Carries the message from the point of failure out to CreateFromBytes, the one place that ends
// it. Include catches it on the way only to add its file name and throws it on.
struct BuildError {
  std::wstring message;
};

}  // namespace

// The state of one build, shared by all nested includes. CreateFromBytes sets callback, manager
// and the two counters anew on each call; callback and manager are borrowed and not deleted here.
// includeChain is different: Create may seed it before CreateFromBytes runs, so it is cleared at
// the end of a build, not at the start.
struct CDialogBuilder::Impl {
  IDialogBuilderCallback* callback = nullptr;
  CPaintManagerUI* manager = nullptr;
  std::string source;  // the layout's bytes, for line numbers
  // Counts elements over the whole build, included copies, resources and Include elements among
  // them, so kMaxElements limits the total and not a single file.
  int elements = 0;
  int includeDepth = 0;
  std::vector<std::wstring> includeChain;

  int LineOf(const pugi::xml_node& node) const {
    ptrdiff_t off = node.offset_debug();
    if (off < 0 || static_cast<size_t>(off) > source.size()) return 0;
    return 1 + static_cast<int>(std::count(source.begin(), source.begin() + off, '\n'));
  }

  // Does not return, so callers need no return value after it. Whoever holds a control that nobody
  // owns yet must delete it before calling this, or have a catch block that does.
  [[noreturn]] void Fail(const pugi::xml_node& node, const std::wstring& what) const {
    throw BuildError{L"line " + std::to_wstring(LineOf(node)) + L": " + what};
  }

  static std::wstring W(const char* s) { return Utf8ToWide(s ? s : ""); }

  void ApplyWindow(const pugi::xml_node& node) {
    for (pugi::xml_attribute a : node.attributes()) {
      std::wstring name = W(a.name()), value = W(a.value());
      std::wstring why = CheckValue(name, value);
      if (!why.empty()) Fail(node, L"Window " + name + L"=\"" + value + L"\": " + why);
      // Without a manager the values are still checked, so a bad layout is refused either way;
      // there is just nothing to set.
      if (!manager) continue;
      const wchar_t* v = value.c_str();
      if (name == L"size") {
        SIZE s = attr::ToSize(v);
        manager->SetInitSize(s.cx, s.cy);
      } else if (name == L"sizebox") {
        manager->SetSizeBox(attr::ToRect(v));
      } else if (name == L"caption") {
        manager->SetCaptionRect(attr::ToRect(v));
      } else if (name == L"roundcorner") {
        SIZE s = attr::ToSize(v);
        manager->SetRoundCorner(s.cx, s.cy);
      } else if (name == L"mininfo") {
        SIZE s = attr::ToSize(v);
        manager->SetMinInfo(s.cx, s.cy);
      } else if (name == L"maxinfo") {
        SIZE s = attr::ToSize(v);
        manager->SetMaxInfo(s.cx, s.cy);
      } else if (name == L"showdirty") {
        manager->SetShowUpdateRect(attr::ParseBool(v));
      } else if (name == L"opacity" || name == L"alpha") {
        // Clamped before the cast to a byte: 300 becomes 255, where the bare cast would give 44.
        manager->SetOpacity(static_cast<BYTE>(std::clamp(attr::ToInt(v), 0, 255)));
      } else if (name == L"layered" || name == L"bktrans") {
        manager->SetLayered(attr::ParseBool(v));
      } else if (name == L"disabledfontcolor") {
        manager->SetDefaultDisabledColor(attr::ToColor(v));
      } else if (name == L"defaultfontcolor") {
        manager->SetDefaultFontColor(attr::ToColor(v));
      } else if (name == L"linkfontcolor") {
        manager->SetDefaultLinkFontColor(attr::ToColor(v));
      } else if (name == L"linkhoverfontcolor") {
        manager->SetDefaultLinkHoverFontColor(attr::ToColor(v));
      } else if (name == L"selectedcolor") {
        manager->SetDefaultSelectedBkColor(attr::ToColor(v));
      }
    }
  }

  // <Font>, <Image>, <Default>: true when the node was one of them.
  bool ApplyResource(const pugi::xml_node& node) {
    std::string tag = node.name();
    if (tag == "Font") {
      std::wstring name = W(node.attribute("name").value());
      std::wstring sizeText = W(node.attribute("size").as_string("12"));
      int size = 0;
      // A missing size counts as 12; sizes from 1 to 200 are accepted. This runs before the
      // manager is looked at, so the check also holds for a build without one.
      if (!attr::ParseInt(sizeText.c_str(), size) || size <= 0 || size > 200)
        Fail(node, L"Font size=\"" + sizeText + L"\": not a font size");
      bool bold = attr::ParseBool(W(node.attribute("bold").value()).c_str());
      bool underline = attr::ParseBool(W(node.attribute("underline").value()).c_str());
      bool italic = attr::ParseBool(W(node.attribute("italic").value()).c_str());
      if (manager) {
        // A font marked as default replaces the default font and is not passed to AddFont as well.
        if (attr::ParseBool(W(node.attribute("default").value()).c_str()))
          manager->SetDefaultFont(name.c_str(), size, bold, underline, italic);
        else
          manager->AddFont(name.c_str(), size, bold, underline, italic);
      }
      return true;
    }
    if (tag == "Image") {
      std::wstring name = W(node.attribute("name").value());
      if (name.empty() || !CResourceStore::Get().Exists(name)) Fail(node, L"Image \"" + name + L"\": picture not found");
      std::wstring maskText = W(node.attribute("mask").value());
      DWORD mask = 0;
      // The mask is optional: an empty one leaves 0, while a filled one must parse as a colour.
      if (!maskText.empty() && !attr::ParseColor(maskText.c_str(), mask)) Fail(node, L"Image mask: not a colour");
      if (manager) {
        std::wstring type = W(node.attribute("restype").value());
        manager->AddImage(name.c_str(), type.empty() ? nullptr : type.c_str(), mask);
      }
      return true;
    }
    if (tag == "Default") {
      std::wstring name = W(node.attribute("name").value());
      std::wstring value = W(node.attribute("value").value());
      // The name is a tag; ApplyAttributes looks the list up by it. Only controls whose attributes
      // are applied after this point see it, so the element's place in the layout matters.
      if (manager && !name.empty()) manager->AddDefaultAttributeList(name.c_str(), value.c_str());
      return true;
    }
    return false;
  }

  CControlUI* MakeControl(const pugi::xml_node& node) {
    std::wstring tag = W(node.name());
    // The registry comes before the callback, so a callback cannot take over a registered tag;
    // RegisterControl can. The caller owns the returned control until a container takes it.
    CControlUI* c = CDialogBuilder::CreateRegistered(tag.c_str());
    if (!c && callback) c = callback->CreateControl(tag.c_str());
    if (!c) Fail(node, L"unknown tag <" + tag + L">");
    return c;
  }

  void ApplyAttributes(CControlUI* c, const pugi::xml_node& node, const std::wstring& tag) {
    // Check everything first, so a bad value leaves no half-set control.
    std::vector<std::pair<std::wstring, std::wstring>> attrs;
    for (pugi::xml_attribute a : node.attributes()) {
      std::wstring name = W(a.name()), value = W(a.value());
      std::wstring why = CheckValue(name, value);
      if (!why.empty()) Fail(node, L"<" + tag + L"> " + name + L"=\"" + value + L"\": " + why);
      attrs.emplace_back(std::move(name), std::move(value));
    }
    // Defaults go in first and the element's own attributes after them in document order, so what
    // the layout says for this element is set last.
    if (manager) {
      LPCTSTR defaults = manager->GetDefaultAttributeList(tag.c_str());
      if (defaults) c->ApplyAttributeList(defaults);
    }
    for (const auto& a : attrs) c->SetAttribute(a.first.c_str(), a.second.c_str());
  }

  // Builds the controls of node's children into parent (null: returns the first).
  CControlUI* Parse(const pugi::xml_node& parentNode, CControlUI* parent, int depth) {
    // Each nested level costs several stack frames, so the limit also keeps a very deep layout
    // from exhausting the stack.
    if (depth > kMaxDepth) Fail(parentNode, L"nesting deeper than " + std::to_wstring(kMaxDepth) + L" levels");
    CControlUI* first = nullptr;
    try {
      // first is passed by reference so that a root made before a throw is known to the catch
      // block. With a parent, finished controls already belong to it and must not be deleted here.
      ParseChildren(parentNode, parent, depth, first);
    } catch (...) {
      // A root built before the failure has nobody else to delete it.
      if (!parent) delete first;
      throw;
    }
    return first;
  }

  // Children into the control's container part, then its attributes (a tree
  // node the other way round); the control is deleted when either fails.
  void BuildControl(const pugi::xml_node& node, CControlUI* c, CControlUI* parent, const std::wstring& tag,
                    int depth, bool attributesFirst) {
    try {
      // The manager and parent are set first so that they are known while attributes are applied
      // and children built.
      if (manager) c->SetManager(manager, parent, false);
      if (attributesFirst) ApplyAttributes(c, node, tag);
      ParseInto(node, c, tag, depth);
      // By now the children exist, so an attribute such as selectedid is set with them in place.
      if (!attributesFirst) ApplyAttributes(c, node, tag);
    } catch (...) {
      // The control joins its parent only after this method returns, so until then nobody else
      // would delete it.
      delete c;
      throw;
    }
  }

  void ParseInto(const pugi::xml_node& node, CControlUI* c, const std::wstring& tag, int depth) {
    if (!node.first_child()) return;
    auto* container = static_cast<IContainerUI*>(c->GetInterface(L"IContainer"));
    bool hasElements = false;
    for (pugi::xml_node ch : node.children())
      if (ch.type() == pugi::node_element) hasElements = true;
    // A control without IContainer may hold text, which ParseChildren skips, but no element at
    // all, not even a Font or Default.
    if (hasElements && !container) Fail(node, L"<" + tag + L"> cannot hold controls");
    Parse(node, c, depth + 1);
  }

  // A node inside a node joins its parent first, so its own attributes and
  // children build on the place (indentation, group, view) it took there.
  void BuildTreeChildNode(const pugi::xml_node& node, CControlUI* c, CControlUI* parent, const std::wstring& tag,
                          int depth) {
    if (manager) c->SetManager(manager, parent, false);
    auto* container = static_cast<IContainerUI*>(parent->GetInterface(L"IContainer"));
    if (!container || !container->Add(c)) {
      // Add did not take the node, so it is still ours and has to go before Fail throws. After a
      // successful Add there must be no delete here, as the parent would then delete it a second
      // time.
      delete c;
      Fail(node, L"<" + tag + L"> could not be added to its parent");
    }
    // From here on the parent owns the node.
    ApplyAttributes(c, node, tag);
    ParseInto(node, c, tag, depth);
  }

  // Handles one level in document order: resources go to the manager, Include brings in another
  // layout at the same level, and anything else becomes a control. first receives the first
  // control of the level.
  void ParseChildren(const pugi::xml_node& parentNode, CControlUI* parent, int depth, CControlUI*& first) {
    for (pugi::xml_node node : parentNode.children()) {
      if (node.type() != pugi::node_element) continue;
      if (++elements > kMaxElements) Fail(node, L"more than " + std::to_wstring(kMaxElements) + L" elements");
      if (ApplyResource(node)) continue;
      std::string tagName = node.name();
      if (tagName == "Include") {
        CControlUI* c = Include(node, parent, depth);
        if (!first) first = c;
        continue;
      }
      std::wstring tag = W(node.name());
      CControlUI* c = MakeControl(node);
      // Tree nodes differ twice: they are accepted only under a node or view, and their attributes
      // are applied before their children.
      const bool treeNode = c->GetInterface(L"TreeNode") != nullptr;
      if (treeNode) {
        // A tree node sits in a node or a view; anywhere else the level ends.
        if (!parent || !(parent->GetInterface(L"TreeNode") || parent->GetInterface(L"TreeView"))) {
          // This is logged and not thrown, so the siblings built before it stay, and the build
          // goes on with the level above.
          delete c;
          LogError(L"layout: <%ls> outside a tree; the rest of its level is left out\n", tag.c_str());
          return;
        }
        if (parent->GetInterface(L"TreeNode")) {
          BuildTreeChildNode(node, c, parent, tag, depth);
          if (!first) first = c;
          continue;
        }
      }
      // A node joins its view with its attributes and subtree in place.
      BuildControl(node, c, parent, tag, depth, treeNode);
      if (parent) {
        auto* container = static_cast<IContainerUI*>(parent->GetInterface(L"IContainer"));
        if (!container || !container->Add(c)) {
          // BuildControl has finished, so its catch block no longer covers this control; it is
          // deleted here before the throw.
          delete c;
          Fail(node, L"<" + tag + L"> could not be added to its parent");
        }
      } else if (first) {
        // Only the second root is deleted here. The first one is deleted in Parse as the exception
        // passes through.
        delete c;
        Fail(node, L"a layout holds one root control");
      }
      if (!first) first = c;
    }
  }

  CControlUI* Include(const pugi::xml_node& node, CControlUI* parent, int depth);

  // Parses one text and builds its controls into parent, or returns the root when parent is null.
  // The text being built is set aside in saved, because LineOf must count in the included text
  // while that is parsed and in the outer one again afterwards.
  CControlUI* Build(const std::string& bytes, CControlUI* parent, int depth) {
    std::string saved;
    saved.swap(source);
    source = bytes;
    pugi::xml_document doc;
    // load_buffer parses a copy of the bytes, so source stays unchanged and LineOf can count its
    // newlines.
    pugi::xml_parse_result r = doc.load_buffer(source.data(), source.size(), pugi::parse_default, pugi::encoding_auto);
    if (!r) {
      int line = 1 + static_cast<int>(std::count(source.begin(),
                                                  source.begin() + std::min<ptrdiff_t>(r.offset, source.size()), '\n'));
      throw BuildError{L"line " + std::to_wstring(line) + L": not well-formed XML (" + W(r.description()) + L")"};
    }
    pugi::xml_node root = doc.document_element();
    if (!root) throw BuildError{L"empty layout"};
    CControlUI* result = nullptr;
    // A Window element sets up the manager and makes no control, so its children are the controls
    // to build. Any other root is itself a control, so the document node is passed as the parent
    // node and the root is handled like any child.
    if (std::string(root.name()) == "Window") {
      ApplyWindow(root);
      result = Parse(root, parent, depth + 1);
    } else {
      result = Parse(doc, parent, depth);
    }
    // Only success restores the outer text. A throw ends the whole build, and the next Build
    // replaces source before using it.
    source.swap(saved);
    return result;
  }
};

CControlUI* CDialogBuilder::Impl::Include(const pugi::xml_node& node, CControlUI* parent, int depth) {
  std::wstring src = W(node.attribute("source").value());
  if (src.empty()) Fail(node, L"Include without source");
  // A missing count means 1; values from 1 to 100 are accepted.
  std::wstring countText = W(node.attribute("count").as_string("1"));
  int count = 1;
  if (!attr::ParseInt(countText.c_str(), count) || count < 1 || count > 100) Fail(node, L"Include count: bad value");
  if (includeDepth >= kMaxIncludeDepth) Fail(node, L"includes nested too deeply");
  // The chain holds the files open right now, so finding src in it means a cycle: with a including
  // b and b including a, the chain is a, b when a is met again. The same file included twice side
  // by side is fine, as it is popped after the first. A layout passed as text has no name, so its
  // chain starts empty.
  if (std::find(includeChain.begin(), includeChain.end(), src) != includeChain.end())
    Fail(node, L"Include of " + src + L" includes itself");
  std::vector<std::uint8_t> bytes;
  std::wstring why;
  if (!CResourceStore::Get().Read(src, bytes, &why)) Fail(node, L"Include " + src + L": " + why);
  std::string text(bytes.begin(), bytes.end());
  CControlUI* first = nullptr;
  ++includeDepth;
  includeChain.push_back(src);
  try {
    for (int i = 0; i < count; ++i) {
      // The bytes are read once but parsed anew for each copy, giving separate controls. depth is
      // passed on unchanged because the included controls take the place of the Include element.
      CControlUI* c = Build(text, parent, depth);
      if (!first) first = c;
    }
  } catch (BuildError& e) {
    --includeDepth;
    includeChain.pop_back();
    e.message = src + L": " + e.message;
    throw;
  }
  --includeDepth;
  includeChain.pop_back();
  return first;
}

CDialogBuilder::CDialogBuilder() : m_impl(new Impl) {}
CDialogBuilder::~CDialogBuilder() { delete m_impl; }

CControlUI* CDialogBuilder::Create(STRINGorID xml, LPCTSTR, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
  m_sError.Empty();
  if (xml.IsId() || !xml.m_lpstr) {
    m_sError = L"layouts by resource number are not supported";
    LogError(L"layout refused: %ls\n", m_sError.GetData());
    return nullptr;
  }
  std::wstring text = xml.m_lpstr;
  if (text.empty()) {
    m_sError = L"empty layout";
    LogError(L"layout refused: %ls\n", m_sError.GetData());
    return nullptr;
  }
  // The first character decides: '<' means the string is the layout itself. Anything else, a
  // leading space included, makes it a resource name.
  if (!text.empty() && text[0] == L'<') {
    std::string utf8 = WideToUtf8(text);
    return CreateFromBytes(utf8.data(), utf8.size(), pCallback, pManager, pParent);
  }
  std::vector<std::uint8_t> bytes;
  std::wstring why;
  if (!CResourceStore::Get().Read(text, bytes, &why)) {
    m_sError = text + L": " + why;
    LogError(L"layout refused: %ls\n", m_sError.GetData());
    return nullptr;
  }
  // Puts the layout's own name in the chain, so an include leading back to it is refused. This has
  // to precede CreateFromBytes, which clears the chain when it ends.
  m_impl->includeChain.assign(1, text);
  CControlUI* c = CreateFromBytes(bytes.data(), bytes.size(), pCallback, pManager, pParent);
  // Names the file in the message unless the message already begins with it. A null result without
  // an error is left alone.
  if (!c && !m_sError.IsEmpty() && m_sError.Find(text.c_str()) != 0) {
    m_sError = text + L": " + m_sError.str();
  }
  return c;
}

// Returns the first control built. Without pParent the caller owns it; with pParent it already
// belongs to that container. On failure the result is null and m_sError holds the reason.
CControlUI* CDialogBuilder::CreateFromBytes(const void* data, size_t size, IDialogBuilderCallback* pCallback,
                                            CPaintManagerUI* pManager, CControlUI* pParent) {
  m_sError.Empty();
  m_impl->callback = pCallback;
  m_impl->manager = pManager;
  m_impl->elements = 0;
  m_impl->includeDepth = 0;
  std::string bytes(static_cast<const char*>(data), size);
  CControlUI* result = nullptr;
  // What a failed layout added to the caller's container is taken out again.
  auto* parentContainer = pParent ? static_cast<IContainerUI*>(pParent->GetInterface(L"IContainer")) : nullptr;
  int parentCount = parentContainer ? parentContainer->GetCount() : 0;
  try {
    result = m_impl->Build(bytes, pParent, 0);
    // With a parent, a layout of resources only is allowed, so null can then be returned with no
    // error set.
    if (!result && !pParent) throw BuildError{L"no control in the layout"};
  } catch (const BuildError& e) {
    m_sError = e.message;
  } catch (const std::bad_alloc&) {
    m_sError = L"out of memory";
  }
  // Cleared after success and failure alike, so a later direct call does not inherit the names of
  // this build.
  m_impl->includeChain.clear();
  // Removal runs from the end, so the caller's earlier children are not touched: with 3 before and
  // 5 at the failure, indexes 4 and 3 go.
  if (!m_sError.IsEmpty() && parentContainer) {
    while (parentContainer->GetCount() > parentCount) parentContainer->RemoveAt(parentContainer->GetCount() - 1);
  }
  if (!m_sError.IsEmpty()) {
    LogError(L"layout refused: %ls\n", m_sError.GetData());
    return nullptr;
  }
  return result;
}

const CStdString& CDialogBuilder::GetLastErrorMessage() const { return m_sError; }

void CDialogBuilder::GetLastErrorMessage(LPTSTR pstrMessage, size_t cchMax) const {
  if (!pstrMessage || cchMax == 0) return;
  // wcsncpy writes no terminator when the message fills the space, so the last place is kept for
  // the one set below. A buffer of 4 gets "emp" from "empty layout".
  std::wcsncpy(pstrMessage, m_sError.GetData(), cchMax - 1);
  pstrMessage[cchMax - 1] = L'\0';
}

void CDialogBuilder::RegisterControl(LPCTSTR tag, LPCONTROLFACTORY factory) {
  if (!tag || !factory) return;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  // Registering a tag again replaces its factory, built-in ones included; controls already made
  // are not affected.
  Registry()[tag] = factory;
}

bool CDialogBuilder::IsRegistered(LPCTSTR tag) {
  if (!tag) return false;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  return Registry().count(tag) > 0;
}

CControlUI* CDialogBuilder::CreateRegistered(LPCTSTR tag) {
  if (!tag) return nullptr;
  LPCONTROLFACTORY f = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = Registry().find(tag);
    if (it != Registry().end()) f = it->second;
  }
  // The factory runs after the lock is released, so it may itself register or create controls
  // without deadlocking on the mutex. An unknown tag gives null, which lets MakeControl try the
  // callback.
  return f ? f() : nullptr;
}

}  // namespace DuiLib
