// The rows of the two transfer lists: built from their layouts when a list
// asks for a visible position, filled from the task, refilled in place.
#include <algorithm>

#include "app/display_funcs.h"
#include "app/shared/trans_list_controller.h"
#include "core/strutil.h"
#include "kitext/list_element_ex.h"
#include "kitext/list_ex.h"
#include "transfer/uimodel/trans_ui_date_item.h"

using namespace DuiLib;

namespace {

// Below this share a started transfer would draw no visible arc.
constexpr double kRowCircleFloor = 0.08;

void ShowIf(CControlUI* c, bool show) {
  if (c) c->SetVisible(show);
}

void SetAir(CControlUI* c, bool on) {
  if (c) c->setAirLayout(on);
}

std::wstring RowStateText(const std::shared_ptr<TransTaskContext>& context) {
  std::wstring text;
  CTransUIDateItem::GetStateTextTips(context, text);
  return text;
}

std::wstring RowFinishedText(const std::shared_ptr<TransTaskContext>& context) {
  // A finished download is no upload.
  const int type = context->GetTaskType();
  if (type == TRANS_TASK_FILE_DOWNLOAD || type == TRANS_TASK_FOLDER_DOWNLOAD || type == TRANS_TASK_URL_DOWNLOAD)
    return L"下载完成";
  // 2: the service already held the data.
  return context->GetCompleteType() == 2 ? L"秒传成功" : L"上传完成";
}

// The speed line of a running row and the reason of a failed one.
void FillRowTips(CControlUI* speed, CControlUI* limit, const std::shared_ptr<TransTaskContext>& context,
                 int32_t internal, TransUIState uiState) {
  std::wstring tips;
  CTransUIDateItem::GetStateTips(context, static_cast<unsigned>(internal), tips);
  if (internal == TRANS_STATUS_TRANSFERRING && speed) {
    speed->SetVisible(true);
    speed->SetText(tips.c_str());
  }
  if (uiState == TransUIState_Failed && limit) {
    limit->SetText(RowStateText(context).c_str());
    limit->SetVisible(true);
  }
}

void ShowRowName(CControlUI* name, CControlUI* inside, const std::shared_ptr<TransTaskContext>& context) {
  const std::wstring taskName = Utf8ToWide(context->GetTaskName());
  if (taskName.empty() || !name) return;
  name->SetVisible(true);
  name->SetText(taskName.c_str());
  name->SetToolTip(taskName.c_str());
  if (inside) inside->SetToolTip(taskName.c_str());
}

}  // namespace

CControlUI* CJsTransferManController::BuildRow(const wchar_t* layout) const {
  CDialogBuilder builder;
  return builder.Create(layout);
}

CControlUI* CJsTransferManController::Sub(CControlUI* parent, const wchar_t* name) const {
  return m_pm && parent ? m_pm->FindSubControlByName(parent, name) : nullptr;
}

std::wstring CJsTransferManController::MakeThumbnailImage(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  return L"file='" + path + L"' " + L"dest='12,15,42,45'";
}

CControlUI* CJsTransferManController::MakeRow(const std::shared_ptr<TransTaskItem>& item, bool sub) {
  if (!item) return nullptr;
  if (!item->context) {
    if (item->count <= 0) return nullptr;
    CControlUI* row = BuildRow(sub ? L"TransSubTipDataSource.xml" : L"TransTipDataSource.xml");
    if (row) FillTip(row, item->count);
    return row;
  }
  CControlUI* row = BuildRow(sub ? L"TransSubDataSource.xml" : L"TransDataSource.xml");
  if (row && sub)
    FillSubItemRow(row, item->context, false);
  else if (row)
    FillItemRow(row, item->context, false);
  return row;
}

CControlUI* CJsTransferManController::GetItemAt(int n) {
  if (Visible(m_subList)) return GetSubItemAt(n);
  if (!Visible(m_mainList) || !m_model) return nullptr;
  return MakeRow(m_model->GetTaskItem(n), false);
}

CControlUI* CJsTransferManController::GetSubItemAt(int n) {
  if (!m_model || !Visible(m_subList) || n < 0 || n >= m_model->GetSubItemListSize()) return nullptr;
  return MakeRow(m_model->GetTaskSubItem(n), true);
}

void CJsTransferManController::FillTip(CControlUI* row, int count) {
  CControlUI* tip = Sub(row, L"waitTransTip");
  if (!tip) return;
  wchar_t text[64];
  std::swprintf(text, 64, L"还有%d任务等待上传", count);
  tip->SetText(text);
}

void CJsTransferManController::FillTipRow(CControlUI* row, int count) { FillTip(row, count); }
void CJsTransferManController::FillSubTipRow(CControlUI* row, int count) { FillTip(row, count); }

void CJsTransferManController::FillFileProgress(CControlUI* size, CControlUI* circle,
                                                const std::shared_ptr<TransTaskContext>& context, int uiState,
                                                bool writeSize) {
  const int64_t total = context->GetContentLength();
  const int64_t done = std::min(context->GetCompletedBytes(), total);
  if (writeSize && size) size->SetText((FormatSizeText(done) + L"/" + FormatSizeText(total)).c_str());
  double p = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
  if (uiState == TransUIState_Complete) p = 1.0;
  p = std::min(p, 1.0);
  if (p > 0.0 && p < kRowCircleFloor) p = kRowCircleFloor;
  if (auto* progress = dynamic_cast<CProgressUI*>(circle))
    progress->SetValue(static_cast<int>(progress->GetMaxValue() * p));
}

void CJsTransferManController::SyncHoverButtons(CControlUI* row, CControlUI* cell,
                                                std::initializer_list<CControlUI*> buttons) {
  for (CControlUI* b : buttons)
    if (b && !b->IsAirLayout()) b->SetVisible(false);
  auto* strip = dynamic_cast<CListElementEx*>(cell);
  auto* element = dynamic_cast<CListContainerElementUIEx*>(row);
  if (strip) strip->ChildVisible(element && element->IsHot());
}

bool CJsTransferManController::ShowStateParts(const RowParts& p, const std::shared_ptr<TransTaskContext>& context,
                                              int32_t internal, TransUIState uiState, bool subRow) {
  // Every part is set for every state: a row refilled in place keeps nothing
  // of its earlier state (the speed of a run that has since been paused, the
  // failed mark of a task sent again). A stopped row keeps its progress
  // circle, standing where the run left it; a file of a folder keeps it also
  // under its finished or failed mark, and while it waits.
  const bool running = uiState == TransUIState_Transferring;
  const bool failed = uiState == TransUIState_Failed;
  const bool complete = uiState == TransUIState_Complete;
  const bool waiting = uiState == TransUIState_Waiting;
  ShowIf(p.size, running);
  ShowIf(p.speed, running);
  if (!subRow)
    ShowIf(p.circle, !waiting && !failed && !complete);
  else if (running)
    ShowIf(p.circle, true);
  ShowIf(p.limit, failed);
  ShowIf(p.error, failed);
  ShowIf(p.finish, complete);
  ShowIf(p.state, !running && !failed);
  if (p.state && !running && !failed) {
    std::wstring text;
    if (complete)
      text = RowFinishedText(context);
    else
      CTransUIDateItem::GetStateTextTips(context, static_cast<unsigned>(internal), text);
    p.state->SetText(text.c_str());
  }
  // A stopped row keeps the size text it last had.
  return running || failed || complete || waiting;
}

bool CJsTransferManController::FindRowParts(CControlUI* row, const std::shared_ptr<TransTaskContext>& context,
                                            bool refresh, RowParts& p) const {
  p.status = Sub(row, L"status");
  p.cell = Sub(row, L"thumbnail_filename");
  p.hold = Sub(row, L"hold");
  if (!p.status || !p.cell || !p.hold || !context) return false;
  // The row's buttons act on the task it shows.
  if (auto* element = dynamic_cast<CListContainerElementUIEx*>(row)) element->SetItemKey(context);
  p.name = Sub(p.cell, L"name");
  p.inside = Sub(p.cell, L"InsideLayout");
  p.size = Sub(p.cell, L"size");
  p.speed = Sub(p.cell, L"speed");
  p.state = Sub(p.cell, L"state");
  p.limit = Sub(p.cell, L"limit");
  p.circle = Sub(p.hold, L"logoLabel");
  p.error = Sub(p.hold, L"logoerror");
  p.finish = Sub(p.hold, L"logofinish");
  if (!refresh) {
    std::wstring thumb;
    CTransUIDateItem::GetThumbnailPath(context, thumb);
    if (!thumb.empty()) p.status->SetBkImage(MakeThumbnailImage(thumb).c_str());
  }
  return true;
}

void CJsTransferManController::FillItemRow(CControlUI* row, const std::shared_ptr<TransTaskContext>& context,
                                           bool refresh) {
  RowParts parts;
  if (!FindRowParts(row, context, refresh, parts)) return;
  auto [status, cell, hold, name, inside, size, speed, state, limit, circle, error, finish] = parts;
  CControlUI* arrow = Sub(cell, L"arrow");
  CControlUI* pause = Sub(cell, L"pausebtn");
  CControlUI* start = Sub(cell, L"startbtn");
  CControlUI* remove = Sub(cell, L"deletebtn");

  if (!refresh) {
    if (CControlUI* hover = Sub(cell, L"hoverbg")) hover->SetEnabled(false);
    for (CControlUI* b : {pause, start, remove}) {
      SetAir(b, false);
      ShowIf(b, false);
    }
  }

  const int32_t internal = context->GetState();
  const TransUIState uiState = CTransUIDateItem::GetTransUIState(context);
  const bool writeSize = ShowStateParts(parts, context, internal, uiState, false);
  // Pause while it runs or waits, start once it stopped or failed.
  const bool moving = uiState == TransUIState_Waiting || uiState == TransUIState_Transferring;
  SetAir(pause, moving);
  SetAir(start, !moving && uiState != TransUIState_Complete);
  SetAir(remove, true);

  ShowRowName(name, inside, context);

  SyncHoverButtons(row, cell, {pause, start, remove});

  if (context->IsFolderTask()) {
    ShowIf(circle, false);
    ShowIf(arrow, true);
    // A folder that waits or stands paused shows no percent; a failed one
    // goes on to its reason.
    if (uiState == TransUIState_Waiting || uiState == TransUIState_Paused) {
      ShowIf(size, false);
      return;
    }
    std::wstring percent;
    CTransUIDateItem::GetPercent(context, percent);
    if (size) size->SetText(percent.c_str());
    ShowIf(size, uiState != TransUIState_Complete && uiState != TransUIState_Failed);
  } else {
    FillFileProgress(size, circle, context, uiState, writeSize);
  }

  FillRowTips(speed, limit, context, internal, uiState);
}

void CJsTransferManController::FillSubItemRow(CControlUI* row, const std::shared_ptr<TransTaskContext>& context,
                                              bool refresh) {
  RowParts parts;
  if (!FindRowParts(row, context, refresh, parts)) return;
  int32_t internal = context->GetState();
  TransUIState uiState = CTransUIDateItem::GetTransUIState(context);
  // A file of a paused folder is shown paused whatever its own state.
  if (std::shared_ptr<TransTaskContext> parent = context->GetParentTask();
      parent && parent->GetState() == TRANS_STATUS_PAUSED) {
    uiState = TransUIState_Paused;
    internal = TRANS_STATUS_PAUSED;
  }
  const bool writeSize = ShowStateParts(parts, context, internal, uiState, true);

  ShowRowName(parts.name, parts.inside, context);

  FillFileProgress(parts.size, parts.circle, context, uiState, writeSize);
  // A failed file can be sent again from its row.
  ShowIf(Sub(parts.cell, L"retry_button"), uiState == TransUIState_Failed);

  FillRowTips(parts.speed, parts.limit, context, internal, uiState);
}
