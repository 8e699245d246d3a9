/*
 * Turns the action tips sent to a window into one page, one text and at most one running timer of
 * its tip area. Bind looks up the controls and the host window; before that, tips and counts are
 * recorded but nothing is drawn. ShowActionTips picks page and timer from the type, the error flag
 * and whether a selection count is on screen, which a non-zero m_selectionCountShown stands for.
 * The host has to pass its expired tip timers to OnTimer, which brings the selection count back
 * and asks for the next tip.
 */
#include "app/shared/action_tip_area.h"

#include <cwchar>

#include "kitext/icon_list.h"
#include "kitext/list_ex.h"
#include "platform/kit/UIlib.h"
#include "platform/kit/ui_animation.h"
#include "platform/win/window.h"

using namespace DuiLib;

namespace {

// The array is indexed by tip type. Types 9, 10, 12, 14 and 15 repeat one text in both fields, so
// the error flag does not change their wording.
struct TipTexts {
  const wchar_t* running;
  const wchar_t* failed;
};

// Types 1 to 15; type 11 is formatted apart.
const TipTexts kTipTexts[] = {
    {L"", L""},
    {L"", L""},
    {L"正在删除...", L"删除失败, 请稍后重试"},
    {L"正在还原...", L"还原失败, 请稍后重试"},
    {L"正在复制...", L"复制失败, 请稍后重试 "},
    {L"正在重命名...", L"重命名失败, 请稍后重试 "},
    {L"正在新建文件夹...", L"创建文件夹失败, 请稍后重试 "},
    {L"正在移动...", L"移动失败 ,请稍后重试"},
    {L"正在创建群空间...", L"创建群空间失败。 "},
    {L"设置的群空间已达到上限，创建失败。", L"设置的群空间已达到上限，创建失败。"},
    {L"创建群空间成功。", L"创建群空间成功。"},
    {L"", L""},
    {L"列表加载失败, 请稍后重试", L"列表加载失败, 请稍后重试"},
    {L"", L""},
    {L"文件已成功复制到群。", L"文件已成功复制到群。"},
    {L"有新增文件，请刷新后查看。", L"有新增文件，请刷新后查看。"},
};

}  // namespace

// A control the layout lacks stays null, and the other methods check for that. Binding again
// replaces the pointers but keeps the recorded tip and count.
void CActionTipArea::Bind(CPaintManagerUI* pm) {
  m_pm = pm;
  auto find = [pm](const wchar_t* name) { return pm ? pm->FindControl(name) : nullptr; };
  CControlUI* page = find(L"action_tips_page");
  m_page = page ? static_cast<CTabLayoutUI*>(page->GetInterface(L"TabLayout")) : nullptr;
  m_normal = find(L"tips_normal");
  m_failed = find(L"tips_failed");
  m_select = find(L"tips_select");
  m_shareSpace = find(L"sharespacemanageropt");
  m_listLoading = find(L"filelistLoading");
  m_listLoadingGif = find(L"filelistLoadinggif");
  m_host = pm ? pm->GetPaintWindow() : nullptr;
}

std::wstring CActionTipArea::TipText(int type, bool isError, bool hasMore, int count, bool hasModel) {
  if (type < 1 || type > 15) return std::wstring();
  // With a model, 40 items and more to come give "已加载40项"; 140 items and no more give
  // "加载完毕，共140项".
  if (type == TipsType_ListLoaded) {
    if (!hasModel) return std::wstring();
    wchar_t text[64];
    std::swprintf(text, 64, hasMore ? L"已加载%d项" : L"加载完毕，共%d项", count);
    return text;
  }
  return isError ? kTipTexts[type].failed : kTipTexts[type].running;
}

// A one-shot tip may replace a shown selection count and goes away by timer. Type 11 belongs here
// only with a model, since without one its text is empty.
bool CActionTipArea::IsOneShot(int type, bool hasModel) {
  return type == 9 || type == 10 || type == 14 || type == 15 || (type == TipsType_ListLoaded && hasModel);
}

void CActionTipArea::SelectPage(int page, bool focus) {
  if (m_page) m_page->SelectItem(page, focus);
}

void CActionTipArea::SetTimer(plat::UINT_PTR id) {
  if (m_host && plat::IsWindow(m_host)) plat::SetTimer(m_host, id, kTipTimerMs, nullptr);
}

void CActionTipArea::KillTimer(plat::UINT_PTR id) {
  if (m_host && plat::IsWindow(m_host)) plat::KillTimer(m_host, id);
}

void CActionTipArea::KillTimers() {
  KillTimer(kOneShotTipTimer);
  KillTimer(kErrorTipTimer);
}

void CActionTipArea::HideListLoading() {
  if (!m_listLoading || !m_listLoading->IsVisible()) return;
  m_listLoading->SetVisible(false);
  // The control is held as a plain CControlUI, so the cast finds out whether it can be animated at
  // all.
  if (auto* gif = m_listLoadingGif ? dynamic_cast<IUIAnimation*>(m_listLoadingGif) : nullptr)
    gif->PasedAnimation(0);
}

void CActionTipArea::ShowActionTips(const TipsTypeInfo& info, bool hasModel, CListUIEx* detail, CIConListUIEx* icon) {
  int type = info.type >= 1 && info.type <= 15 ? static_cast<int>(info.type) : 0;
  // Recorded before the early returns, so TipType and TipIsError give the last tip even when it is
  // not drawn.
  m_tipType = type;
  m_tipIsError = info.isError;
  if (!m_page || !m_normal || !m_failed) return;
  // The share-space page has no tip area of its own: the count stays.
  if (m_shareSpace) {
    auto* option = static_cast<COptionUI*>(m_shareSpace->GetInterface(L"Option"));
    if (option && option->IsSelected()) {
      KillTimers();
      type = 0;
    }
  }
  if (type == 0) {
    UpdateSelectedCount(detail, icon);
    return;
  }
  const bool oneShot = IsOneShot(type, hasModel);
  const std::wstring text = TipText(type, info.isError, info.hasMore, info.count, hasModel);
  if (type == TipsType_ListFailed) HideListLoading();
  const bool selectionShown = m_selectionCountShown != 0;
  // Loading and running tips give way to a selection count; failures and one-shot tips take its
  // place. With 3 items selected, type 7 leaves page 1 up, while type 15 switches to page 0 and
  // resets the count to 0.
  if (type == 1) {
    if (!selectionShown) SelectPage(kPageLoading, true);
  } else if (type == 9 || type == 12 || info.isError) {
    if (selectionShown) HideSelectedCount();
    SelectPage(kPageFailed, true);
    m_failed->SetText(text.c_str());
  } else if (!selectionShown || oneShot) {
    if (selectionShown) HideSelectedCount();
    SelectPage(kPageNormal, true);
    m_normal->SetText(text.c_str());
  }
  // The timer of the tip before must not cut this one short, so each branch stops what it does not
  // start. Type 12 without the error flag ends in the last branch and stays up.
  if (info.isError) {
    KillTimer(kOneShotTipTimer);
    SetTimer(kErrorTipTimer);
  } else if (oneShot) {
    KillTimer(kErrorTipTimer);
    SetTimer(kOneShotTipTimer);
  } else {
    KillTimers();
  }
}

void CActionTipArea::StopErrorTips() { KillTimer(kErrorTipTimer); }

void CActionTipArea::UpdateSelectedCount(CListUIEx* detail, CIConListUIEx* icon) {
  // With neither list visible the count stays 0, which empties the tip area.
  int count = 0;
  if (detail && detail->IsVisible()) count = detail->GetSelectItemCount();
  else if (icon && icon->IsVisible()) count = icon->GetSelectItemCount();
  ShowSelectedCount(count);
}

void CActionTipArea::ShowSelectedCount(int count) {
  if (count == 0) {
    SelectPage(kPageNormal, false);
    KillTimers();
    if (m_normal) m_normal->SetText(L"");
    m_selectionCountShown = 0;
    return;
  }
  // An unchanged count is skipped, so repeating it neither stops a timer nor changes the page. A
  // tip that takes over zeroes the count through HideSelectedCount, which lets the same selection
  // be shown again afterwards.
  if (count != m_selectionCountShown && m_page) {
    KillTimers();
    SelectPage(kPageSelection, false);
    if (m_select) {
      wchar_t text[64];
      std::swprintf(text, 64, L"已选定%d项", count);
      m_select->SetText(text);
    }
  }
  m_selectionCountShown = count;
}

void CActionTipArea::HideSelectedCount() {
  m_selectionCountShown = 0;
  SelectPage(kPageNormal, false);
}

bool CActionTipArea::OnTimer(plat::UINT_PTR id, CListUIEx* detail, CIConListUIEx* icon, IActionToolTips* tips) {
  if (id != kErrorTipTimer && id != kOneShotTipTimer) return false;
  // A window timer repeats until it is killed. The count is drawn before the next tip is asked
  // for, so it cannot overwrite a tip shown by that call.
  KillTimer(id);
  UpdateSelectedCount(detail, icon);
  if (tips) tips->ShowNextErrorTips();
  return true;
}
