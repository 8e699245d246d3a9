#pragma once
// A data source of tiles for icon-list tests and benchmarks: it counts what
// the list asks of it and builds each tile from a small template (picture,
// name label, rename panel whose fifth child is the edit). Tiles count
// themselves, so a test can tell how many are alive. Included by tests and
// benchmarks only.
#include <string>
#include <vector>

#include "kitext/icon_list.h"
#include "kitext/register_controls.h"
#include "platform/kit/ui_builder.h"

namespace icontest {

using namespace DuiLib;

template <class Base>
class Counted : public Base {
 public:
  Counted() { ++Alive(); }
  ~Counted() override {
    --Alive();
    if (Watched() == this) Watched() = nullptr;
  }
  static int& Alive() {
    static int alive = 0;
    return alive;
  }
  // The tile watched, until it dies (then null).
  static const void*& Watched() {
    static const void* watched = nullptr;
    return watched;
  }
};
using CountedTile = Counted<CIConListContainerElementUIEx>;
using CountedPhotoTile = Counted<CIConPhotoBackupListContainerElementUI>;

class TileFactory : public IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(LPCTSTR tag) override {
    std::wstring t(tag);
    if (t == L"CountedTile") return new CountedTile;
    if (t == L"CountedPhotoTile") return new CountedPhotoTile;
    return nullptr;
  }
};

class TileSource : public IListDataSource {
 public:
  explicit TileSource(int count, bool photo = false) : m_count(count), m_photo(photo) { RegisterControlTags(); }
  void SetCount(int count) { m_count = count; }
  void SetName(int index, const std::wstring& name) {
    if (static_cast<int>(m_names.size()) <= index) m_names.resize(static_cast<size_t>(index) + 1);
    m_names[static_cast<size_t>(index)] = name;
  }
  std::wstring NameAt(int index) const {
    if (index < static_cast<int>(m_names.size()) && !m_names[static_cast<size_t>(index)].empty())
      return m_names[static_cast<size_t>(index)];
    return L"item " + std::to_wstring(index);
  }

  int GetItemCount() override {
    ++countCalls;
    return reportNegative ? -1 : m_count;
  }
  CControlUI* GetItemAt(int index) override {
    ++built;
    if (index < 0 || index >= m_count || index == failAt) return nullptr;
    const wchar_t* tag = m_photo ? L"CountedPhotoTile" : L"CountedTile";
    std::wstring xml = std::wstring(L"<") + tag + L" width=\"130\" height=\"124\" userdata=\"" +
                       std::to_wstring(index) +
                       L"\"><Control name=\"icon\" float=\"true\" pos=\"33,10,97,74\" bkcolor=\"#FF5B8DEF\"/>"
                       L"<Label name=\"name\" float=\"true\" pos=\"4,84,126,104\" align=\"center\" text=\"" +
                       NameAt(index) +
                       L"\"/><HorizontalLayout name=\"renamepanel\" float=\"true\" pos=\"4,84,126,108\" "
                       L"visible=\"false\"><Control width=\"1\"/><Control width=\"1\"/><Control width=\"1\"/>"
                       L"<Control width=\"1\"/><Edit name=\"renameedit\"/></HorizontalLayout></" +
                       tag + L">";
    CDialogBuilder builder;
    return builder.Create(xml.c_str(), nullptr, &m_factory);
  }
  CControlUI* GetHeadItem() override { return nullptr; }

  int countCalls = 0;
  int built = 0;
  int failAt = -1;
  bool reportNegative = false;

 private:
  int m_count;
  bool m_photo;
  std::vector<std::wstring> m_names;
  TileFactory m_factory;
};

// The name a shown tile carries.
inline std::wstring TileName(CControlUI* tile) {
  auto* c = tile ? static_cast<CContainerUI*>(tile->GetInterface(L"Container")) : nullptr;
  CControlUI* label = c && c->GetCount() > 1 ? c->GetItemAt(1) : nullptr;
  return label ? label->GetText().str() : L"";
}

}  // namespace icontest
