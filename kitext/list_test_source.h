#pragma once
// A data source for list tests and benchmarks: it counts what the list asks
// of it and builds each row from a small layout, a row whose cell strip
// carries the item's name. Rows count themselves, so a test can tell how
// many are alive. Included by tests and benchmarks only.
#include <string>
#include <vector>

#include "kitext/list_element_ex.h"
#include "kitext/list_ex.h"
#include "kitext/register_lists.h"
#include "platform/kit/ui_builder.h"

namespace listtest {

using namespace DuiLib;

// A row that knows how many of its kind are alive.
class CountedRow : public CListContainerElementUIEx {
 public:
  CountedRow() { ++Alive(); }
  ~CountedRow() override { --Alive(); }
  static int& Alive() {
    static int alive = 0;
    return alive;
  }
};

class RowFactory : public IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(LPCTSTR tag) override {
    return std::wstring(tag) == L"CountedRow" ? new CountedRow : nullptr;
  }
};

class CountingSource : public IListDataSource {
 public:
  // count items named "item 0", "item 1", ...; rows `rowHeight` high.
  explicit CountingSource(int count, int rowHeight = 39) : m_rowHeight(rowHeight) {
    RegisterListControls();
    SetCount(count);
  }
  void SetCount(int count) {
    m_names.clear();
    m_virtualCount = -1;
    if (count > 200000) {
      m_virtualCount = count;  // names made on demand
      return;
    }
    for (int i = 0; i < count; ++i) m_names.push_back(L"item " + std::to_wstring(i));
  }
  // Benchmarks: a count without a table of names behind it.
  void SetVirtualCount(int count) {
    m_names.clear();
    m_virtualCount = count;
  }
  void Insert(int at, const std::wstring& name) { m_names.insert(m_names.begin() + at, name); }
  void Erase(int at) { m_names.erase(m_names.begin() + at); }
  std::wstring NameAt(int index) const {
    if (m_virtualCount >= 0 || index >= static_cast<int>(m_names.size())) return L"item " + std::to_wstring(index);
    return m_names[static_cast<size_t>(index)];
  }

  int GetItemCount() override {
    ++countCalls;
    if (reportNegative) return -1;
    return m_virtualCount >= 0 ? m_virtualCount : static_cast<int>(m_names.size());
  }
  CControlUI* GetItemAt(int index) override {
    ++built;
    int count = m_virtualCount >= 0 ? m_virtualCount : static_cast<int>(m_names.size());
    if (addRow && index == count) count = index + 1;  // the add-item row after the data
    if (index < 0 || index >= count || index == failAt) return nullptr;
    std::wstring xml = L"<CountedRow height=\"" + std::to_wstring(m_rowHeight) + L"\" userdata=\"" +
                       std::to_wstring(index) + L"\" scrollShowControl=\"0\"><ListElementEx text=\"" + NameAt(index) +
                       L"\" textpadding=\"8,0,0,0\" childpadding=\"4\">"
                       L"<Label width=\"60\" text=\"12 KB\"/><Button width=\"16\" height=\"16\" name=\"share\"/>"
                       L"</ListElementEx></CountedRow>";
    CDialogBuilder builder;
    CControlUI* row = builder.Create(xml.c_str(), nullptr, &m_factory);
    if (row) {
      // The share button is an air item: shown while the mouse is over the row.
      auto* cells = static_cast<CListElementEx*>(static_cast<CContainerUI*>(row)->GetItemAt(0));
      cells->GetItemAt(1)->setAirLayout(true);
    }
    return row;
  }
  CControlUI* GetHeadItem() override { return nullptr; }

  int countCalls = 0;
  int built = 0;
  int failAt = -1;
  bool reportNegative = false;
  bool addRow = false;  // builds a row for the index just past the data

 private:
  std::vector<std::wstring> m_names;
  int m_virtualCount = -1;
  int m_rowHeight;
  RowFactory m_factory;
};

// The name a shown row carries (its cell strip's text).
inline std::wstring RowName(CControlUI* row) {
  auto* c = row ? static_cast<CContainerUI*>(row->GetInterface(L"Container")) : nullptr;
  CControlUI* cells = c && c->GetCount() > 0 ? c->GetItemAt(0) : nullptr;
  return cells ? cells->GetText().str() : L"";
}

}  // namespace listtest
