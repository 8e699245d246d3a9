/*
 * Fills the lists page with sample data and opens the path bar's pop-up. The two lists are
 * virtual: FillListsPage gives each an EntrySource, and the source builds a row whenever it is
 * asked for an index. Both sources are file-level objects because the lists work from pointers to
 * them. OpenPathPopup depends on the levels FillListsPage put into the path bar.
 */
#include "scripts/kitgallery/lists_page.h"

#include <string>
#include <vector>

#include "kitext/list_element_ex.h"
#include "kitext/list_ex.h"
#include "kitext/url_bar.h"

using namespace DuiLib;

namespace gallery {

namespace {

struct Entry {
  const wchar_t* icon;
  const wchar_t* name;
  const wchar_t* size;
  const wchar_t* time;
};

const Entry kEntries[] = {
    {L"common/folder.png", L"第一天 · 海边", L"—", L"2024-07-12 18:40"},
    {L"common/folder.png", L"第二天 · 古镇", L"—", L"2024-07-13 21:05"},
    {L"common/file_pic.png", L"日落时分.jpg", L"4.1 MB", L"2024-07-12 19:22"},
    {L"common/file_pic.png", L"IMG_20240713_101502.heic", L"2.8 MB", L"2024-07-13 10:15"},
    {L"common/file_pic.png", L"全家福.png", L"6.3 MB", L"2024-07-13 16:48"},
    {L"common/file_doc.png", L"行程安排.docx", L"48.2 KB", L"2024-07-01 09:30"},
    {L"common/file.png", L"车票与酒店订单.pdf", L"312 KB", L"2024-06-28 22:14"},
    {L"common/file_pic.png", L"IMG_20240714_083011.jpg", L"3.6 MB", L"2024-07-14 08:30"},
    {L"common/file.png", L"旅行账单.xlsx", L"26.9 KB", L"2024-07-15 20:02"},
    {L"common/file_pic.png", L"小猫晒太阳.jpg", L"1.9 MB", L"2024-07-14 14:51"},
};

CLabelUI* Cell(const wchar_t* text, DWORD color) {
  auto* label = new CLabelUI;
  label->SetText(text);
  label->SetTextColor(color);
  label->SetFont(3);
  label->SetTextPadding(RECT{10, 0, 6, 0});
  label->SetTextStyle(DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  label->SetMouseEnabled(false);
  return label;
}

// Floats over the parent's layout at a fixed position, so it takes no room among the other
// children.
CControlUI* Picture(const wchar_t* image, SIZE at, int size) {
  auto* c = new CControlUI;
  c->SetBkImage(image);
  c->SetFloat(true);
  c->SetFixedXY(at);
  c->SetFixedWidth(size);
  c->SetFixedHeight(size);
  c->SetMouseEnabled(false);
  return c;
}

// Rows of folder entries: the name with its icon and the share button that
// shows on hover in the first column, size and time in the others.
class EntrySource : public IListDataSource {
 public:
  explicit EntrySource(int count) : m_count(count) {}
  int GetItemCount() override { return m_count; }
  CControlUI* GetItemAt(int index) override {
    if (index < 0 || index >= m_count) return nullptr;
    // The index wraps around the sample table, so a source may count more rows than there are
    // entries: row 12 would show entry 2.
    const Entry& e = kEntries[index % (sizeof(kEntries) / sizeof(kEntries[0]))];
    auto* row = new CListContainerElementUIEx;
    row->SetFixedHeight(34);
    row->SetAttribute(L"scrollShowControl", L"0");
    auto* cells = new CListElementEx;
    cells->SetText(e.name);
    cells->SetFont(3);
    cells->SetTextColor(0xFF1F2329);
    // The left padding clears the icon, which spans 10 to 26 and so leaves 10 pixels before the
    // text. At a top of 9, the 16 pixel icon is centred in the 34 pixel row.
    cells->SetTextPadding(RECT{36, 0, 6, 0});
    cells->SetAttribute(L"endellipsis", L"true");
    cells->SetAttribute(L"leavepos", L"8");
    cells->SetChildPadding(6);
    cells->SetMouseEnabled(false);
    auto* share = new CButtonUI;
    share->SetFixedWidth(16);
    share->SetFixedHeight(16);
    share->SetBkImage(L"common/menu_open.png");
    share->setAirLayout(true);
    cells->Add(share);
    cells->Add(Picture(e.icon, SIZE{10, 9}, 16));
    cells->ChildVisible(false);  // the share button waits for the mouse
    // The order of the Add calls is the column order: name, size, time.
    row->Add(cells);
    row->Add(Cell(e.size, 0xFF6B7380));
    row->Add(Cell(e.time, 0xFF6B7380));
    return row;
  }
  CControlUI* GetHeadItem() override { return nullptr; }

 private:
  int m_count;
};

// Ten rows show each entry of kEntries once. The source with a count of 0 gives null for any
// index.
EntrySource g_filled(10);
EntrySource g_empty(0);

}  // namespace

void FillListsPage(CPaintManagerUI& pm) {
  if (auto* list = static_cast<CListUIEx*>(pm.FindControl(L"filled"))) {
    // One pixel more than the fixed height of 34 that EntrySource gives its rows.
    list->SetItemHeight(35);
    list->SetListDataSource(&g_filled, true);
    // The page is not shown yet: the selection goes in as data indices.
    list->AddSelItem(2);
    list->AddSelItem(4);
  }
  if (auto* list = static_cast<CListUIEx*>(pm.FindControl(L"empty"))) list->SetListDataSource(&g_empty, true);
  // What the folder view does with the current path: one level per folder.
  if (auto* bar = static_cast<CURLBar*>(pm.FindControl(L"dirlab"))) {
    bar->RemoveAll();
    for (const wchar_t* level : {L"我的云盘", L"家庭共享", L"家庭相册", L"2024 年", L"夏天", L"海边旅行", L"第一天 · 海边", L"精选照片"}) {
      auto* element = new CURLElement;
      element->SetText(level);
      bar->Add(element);
    }
    // The deepest folder is the current one: with eight levels, index 7.
    bar->SelectItem(bar->GetCount() - 1, false);
    // Setting the unchanged position again makes the bar lay out the levels just added.
    bar->SetPos(bar->GetPos());
    bar->Invalidate();
  }
}

// Null when the bar is missing, does not activate or has no drop window, so callers can treat "no
// pop-up" as one case.
HWND OpenPathPopup(CPaintManagerUI& pm) {
  auto* bar = static_cast<CURLBar*>(pm.FindControl(L"dirlab"));
  if (!bar || !bar->Activate() || !bar->GetDropWindow()) return nullptr;
  return bar->GetDropWindow()->GetHWND();
}

}  // namespace gallery
