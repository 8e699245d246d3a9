/*
 * Fills the gallery's controls with sample content and puts some of them in states worth a
 * picture. FillControlsPage finds the controls by their layout names and hands the icon list the
 * shared g_tiles source, which builds tiles on request through MakeTile. The pose functions come
 * later, once the pages are laid out, because they work from real positions. PoseIconsPage feeds
 * mouse events straight to the controls and leaves a drag open, so EndIconsPose has to follow it.
 */
#include "scripts/kitgallery/controls_page.h"

#include "kitext/animated_controls.h"
#include "kitext/file_list.h"
#include "kitext/icon_list.h"
#include "kitext/register_controls.h"
#include "kitext/switch_controls.h"
#include "kitext/tree_view.h"

using namespace DuiLib;

namespace gallery {

namespace {

struct TileEntry {
  const wchar_t* icon;
  const wchar_t* name;
};

// The order matters to the poses: FillControlsPage passes 6 as the edit index and PoseIconsPage
// drags to the item at 5.
const TileEntry kTiles[] = {
    {L"controls/tile_folder.png", L"第一天 · 海边"},  {L"controls/tile_folder.png", L"第二天 · 古镇"},
    {L"controls/tile_photo.png", L"日落时分.jpg"},    {L"controls/tile_photo.png", L"全家福.png"},
    {L"controls/tile_doc.png", L"行程安排.docx"},     {L"controls/tile_photo.png", L"IMG_0713_1015.heic"},
    {L"controls/tile_doc.png", L"旅行账单.xlsx"},     {L"controls/tile_photo.png", L"小猫晒太阳.jpg"},
    {L"controls/tile_folder.png", L"精选照片"},       {L"controls/tile_photo.png", L"海鸥.jpg"},
    {L"controls/tile_doc.png", L"车票与酒店订单.pdf"}, {L"controls/tile_photo.png", L"古镇夜景.jpg"},
};
constexpr int kTileCount = sizeof(kTiles) / sizeof(kTiles[0]);

// Takes a control out of its parent's layout and places it at a fixed spot within the parent. It
// also gets no mouse input. Returns the same control, so the call can sit inside Add.
CControlUI* Floating(CControlUI* c, int x, int y, int w, int h) {
  c->SetFloat(true);
  c->SetFixedXY(SIZE{x, y});
  c->SetFixedWidth(w);
  c->SetFixedHeight(h);
  c->SetMouseEnabled(false);
  return c;
}

// A tile as the folder view builds one: picture, name, and the rename panel
// whose fifth child is the edit.
CControlUI* MakeTile(const wchar_t* icon, const wchar_t* name) {
  auto* tile = new CIConListContainerElementUIEx;
  tile->SetFixedWidth(100);
  tile->SetFixedHeight(96);
  auto* picture = new CControlUI;
  picture->SetBkImage(icon);
  tile->Add(Floating(picture, 26, 10, 48, 48));
  auto* label = new CLabelUI;
  label->SetText(name);
  label->SetFont(3);
  label->SetTextColor(0xFF1F2329);
  label->SetTextStyle(DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS);
  tile->Add(Floating(label, 4, 64, 92, 20));
  auto* panel = new CHorizontalLayoutUI;
  // Four spacers, one pixel wide each, come before the edit so that it lands at index 4, the fifth
  // child.
  for (int i = 0; i < 4; ++i) panel->Add(new CControlUI);
  for (int i = 0; i < 4; ++i) panel->GetItemAt(i)->SetFixedWidth(1);
  auto* edit = new CEditUI;
  edit->SetFont(3);
  edit->SetTextColor(0xFF1F2329);
  edit->SetBkColor(0xFFFFFFFF);
  edit->SetBorderColor(0xFF2F80ED);
  edit->SetBorderSize(1);
  edit->SetTextPadding(RECT{4, 2, 4, 2});
  panel->Add(edit);
  // The panel covers the name label's area (top 62 against 64), so it starts hidden and the label
  // shows.
  panel->SetVisible(false);
  tile->Add(Floating(panel, 2, 62, 96, 24));
  return tile;
}

// Builds a new tile at each request and keeps none. The index equal to GetItemCount() is valid too
// and gives the add-item tile, which the count leaves out; with 12 entries, 0 to 11 are files and
// folders and 12 is the add tile.
class TileSource : public IListDataSource {
 public:
  int GetItemCount() override { return kTileCount; }
  CControlUI* GetItemAt(int index) override {
    if (index == kTileCount) return MakeTile(L"controls/tile_add.png", L"新建文件夹");
    if (index < 0 || index > kTileCount) return nullptr;
    return MakeTile(kTiles[index].icon, kTiles[index].name);
  }
  CControlUI* GetHeadItem() override { return nullptr; }
};

TileSource g_tiles;

void StyleTree(CTreeViewUI* tree) {
  for (int i = 0; i < tree->GetCount(); ++i) {
    // GetInterface gives null for an item that is not a tree node; such items keep their look.
    auto* node = static_cast<CTreeNodeUI*>(tree->GetItemAt(i)->GetInterface(L"TreeNode"));
    if (!node) continue;
    node->SetFixedHeight(24);
    for (CControlUI* part : {static_cast<CControlUI*>(node->GetFolderButton()),
                             static_cast<CControlUI*>(node->GetFolderOccupy()),
                             static_cast<CControlUI*>(node->GetCheckBox())})
      part->SetFixedWidth(22);
    // The dest rectangles centre the pictures in a part 22 wide and 24 high: the 10x10 arrow has 6
    // left at each side and 7 above and below, the 16x16 check box 3 and 4.
    node->GetFolderButton()->SetNormalImage(L"file='controls/tree_expand.png' dest='6,7,16,17'");
    node->GetFolderButton()->SetSelectedImage(L"file='controls/tree_collapse.png' dest='6,7,16,17'");
    node->GetCheckBox()->SetNormalImage(L"file='common/check_normal.png' dest='3,4,19,20'");
    node->GetCheckBox()->SetSelectedImage(L"file='common/check_selected.png' dest='3,4,19,20'");
    node->GetItemButton()->SetTextPadding(RECT{4, 0, 4, 0});
    node->SetItemTextColor(0xFF1F2329);
  }
}

}  // namespace

// A control that the layout does not name is passed over. The casts are unchecked, so a name used
// here must belong to a control of the matching type in the layout.
void FillControlsPage(CPaintManagerUI& pm) {
  RegisterControlTags();
  if (auto* icons = static_cast<CIConListUIEx*>(pm.FindControl(L"icons"))) {
    // The cell size equals the fixed size MakeTile gives a tile, 100 by 96; change both together.
    icons->SetItemWidth(100);
    icons->SetItemHeight(96);
    icons->SetEditIndex(6);
    icons->SetListDataSource(&g_tiles, true);
  }
  if (auto* host = static_cast<CContainerUI*>(pm.FindControl(L"tickerhost"))) {
    auto* bar = new CAnimationBar;
    auto* text = new CLabelUI;
    text->SetText(L"家庭云盘 · 本月已备份 1,284 张照片 · 剩余空间 8.7 GB · 点击查看详情");
    text->SetFont(3);
    text->SetTextColor(0xFF3A4250);
    text->SetFixedWidth(430);
    bar->Add(text);
    host->Add(bar);
  }
  if (auto* host = static_cast<CContainerUI*>(pm.FindControl(L"growhost"))) {
    auto* grow = new CButtonAniUI;
    // PoseIconsPage and EndIconsPose look the button up by this name.
    grow->SetName(L"grow");
    grow->SetText(L"上传");
    grow->SetTextColor(0xFFFFFFFF);
    grow->SetNormalImage(L"file='common/btn_primary_normal.png' corner='5,5,5,5'");
    grow->SetHotImage(L"file='common/btn_primary_hot.png' corner='5,5,5,5'");
    host->Add(grow);
  }
  if (auto* tree = static_cast<CTreeViewUI*>(pm.FindControl(L"tree"))) {
    StyleTree(tree);
    tree->SetToolTipFlag(true);
    for (const wchar_t* name : {L"n_family", L"n_2024"})
      if (auto* node = static_cast<CTreeNodeUI*>(pm.FindControl(name))) node->GetFolderButton()->Selected(true);
    if (auto* node = static_cast<CTreeNodeUI*>(pm.FindControl(L"n_2024"))) node->CheckBoxSelected(true);
    if (auto* node = static_cast<CTreeNodeUI*>(pm.FindControl(L"n_2023"))) tree->SetSelectItem(node->GetTreeIndex(), false);
  }
  if (auto* files = static_cast<CFileListUI*>(pm.FindControl(L"files"))) {
    // AddNode returns the node that later calls take as parent, so parents are added first. Only
    // `photos` and `year` are expanded; `docs` gets a child but no ExpandNode call.
    TreeNode* photos = files->AddNode(L"照片");
    TreeNode* year = files->AddNode(L"2024", photos);
    files->AddNode(L"海边旅行", year);
    files->AddNode(L"2023", photos);
    TreeNode* docs = files->AddNode(L"文档");
    files->AddNode(L"合同.pdf", docs, true);
    files->ExpandNode(photos);
    files->ExpandNode(year);
    files->SelectItem(1);
  }
}

void PoseTreesPage(CPaintManagerUI& pm) {
  // The switch's thumb goes to the end of the track as laid out.
  if (auto* on = static_cast<CSlideSwitchUI*>(pm.FindControl(L"switch_on"))) on->SetSwitchState(1);
  if (auto* off = static_cast<CSlideSwitchUI*>(pm.FindControl(L"switch_off"))) off->SetSwitchState(0);
}

void PoseIconsPage(CPaintManagerUI& pm) {
  auto* icons = static_cast<CIConListUIEx*>(pm.FindControl(L"icons"));
  // The drag ends on the item at index 5, so at least six items must exist.
  if (!icons || icons->GetCount() < 6) return;
  const RECT body = icons->GetBody()->GetPos();
  const RECT target = icons->GetItemAt(5)->GetPos();
  TEventUI event;
  event.Type = UIEVENT_BUTTONDOWN;
  event.pSender = icons;
  // The press starts two pixels inside the body's top left corner, and the move below ends 10
  // pixels under the target's centre: a target from (520, 0) to (620, 96) gives (570, 58).
  event.ptMouse = POINT{body.left + 2, body.top + 2};
  icons->DoEvent(event);
  event.Type = UIEVENT_MOUSEMOVE;
  event.ptMouse = POINT{(target.left + target.right) / 2, (target.top + target.bottom) / 2 + 10};
  icons->DoEvent(event);
  // The button grows on a mouse-enter event, which is sent by hand because no real pointer is over
  // it.
  if (auto* grow = pm.FindControl(L"grow")) {
    TEventUI enter;
    enter.Type = UIEVENT_MOUSEENTER;
    enter.pSender = grow;
    grow->DoEvent(enter);
  }
}

// Sends the counterparts of the pose's events: button up for the list's drag, mouse leave for the
// grown button.
void EndIconsPose(CPaintManagerUI& pm) {
  auto* icons = static_cast<CIConListUIEx*>(pm.FindControl(L"icons"));
  if (!icons) return;
  TEventUI event;
  event.Type = UIEVENT_BUTTONUP;
  event.pSender = icons;
  icons->DoEvent(event);
  if (auto* grow = pm.FindControl(L"grow")) {
    TEventUI leave;
    leave.Type = UIEVENT_MOUSELEAVE;
    leave.pSender = grow;
    grow->DoEvent(leave);
  }
}

}  // namespace gallery
