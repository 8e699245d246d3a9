// The picture viewer windows (see picture_preview_wnd.h).
#include "app/enterprise/picture_preview_wnd.h"

#include "app/frame_wnd.h"

using namespace DuiLib;
using namespace plat;

namespace {

// The message bar's resting text. A failure text replaces it in the same control, and OnTimer
// writes it back when the bar is hidden, so the next original download starts with the right
// words.
const wchar_t kDownloadingOriginalText[] = L"正在下载原图...";

// Strictly inside: a point on the border counts as outside.
bool StrictlyInside(const RECT& rc, int x, int y) { return rc.left < x && x < rc.right && rc.top < y && y < rc.bottom; }

// A null control counts as not shown, so a layout without the side areas simply has no hover
// arrows.
bool ShownArea(const CControlUI* c) { return c && c->IsVisible(); }

}  // namespace

// ---- the common part ----

CPicPreviewWndBase::CPicPreviewWndBase(const wchar_t* layout, const wchar_t* const* controllerKey)
    : m_layout(layout), m_controllerKey(controllerKey) {}

// Copes with a window that is still open and with one already destroyed, hence the IsWindow tests.
// The controllers go before the window does, and m_controller is cleared first because it is a
// bare pointer to an object the controller manager owns.
CPicPreviewWndBase::~CPicPreviewWndBase() {
  if (m_hWnd && IsWindow(m_hWnd)) {
    KillTimer(m_hWnd, kPreviewTimerMessageBar);
    KillTimer(m_hWnd, kPreviewTimerDownloadNotice);
    KillTimer(m_hWnd, kPreviewTimerArrows);
  }
  m_controller = nullptr;
  RemoveAllControllers();
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

// Caches the controls the window itself works on. A name the layout lacks leaves a null pointer,
// which the users of these members test for.
void CPicPreviewWndBase::InitWindow() {
  m_strip = dynamic_cast<CContainerUI*>(m_pm.FindControl(L"thumb_layout"));
  m_leftArea = m_pm.FindControl(L"left_layout");
  m_rightArea = m_pm.FindControl(L"right_layout");
  m_messageBar = m_pm.FindControl(L"msg_close_btn");
  m_downloadNotice = m_pm.FindControl(L"previewdownload_label");
  m_original = m_pm.FindControl(L"pic_original");
  m_goAhead = m_pm.FindControl(L"goahead_btn");
  m_goBackward = m_pm.FindControl(L"gobackward_btn");
}

// Order matters: the controls exist only after the layout is built, and the controller is started
// last, when window and controls are ready. Returning -1 for WM_CREATE makes the window creation
// fail.
LRESULT CPicPreviewWndBase::OnCreate() {
  if (!BuildFrameLayout(m_hWnd, m_pm, m_layout, this)) return -1;
  InitWindow();
  AfterLayout();
  BindController();
  return 0;
}

void CPicPreviewWndBase::BindController() {
  // The pointer is borrowed from the controller manager. If the key yields no such controller it
  // stays null, and the window then still closes and hides its arrows but does not navigate.
  m_controller = dynamic_cast<CJsPicPreviewController*>(GetController(m_controllerKey).get());
  // Arrows that are visible on opening get their three seconds from here, without any mouse move.
  StartTimer(kPreviewTimerArrows);
  if (m_controller) m_controller->Start();
}

// Setting an id that is already running restarts it, so a repeated notice gets the full 3000 ms
// again.
void CPicPreviewWndBase::StartTimer(UINT_PTR id) { SetTimer(m_hWnd, id, kPreviewTimerMs, nullptr); }
void CPicPreviewWndBase::StopTimer(UINT_PTR id) { KillTimer(m_hWnd, id); }

// Only WM_CREATE ends here with its own result; the other messages are handled and then still
// passed to the base class.
LRESULT CPicPreviewWndBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: return OnCreate();
    case WM_TIMER: OnTimer(wParam); break;
    case WM_MOUSEMOVE: OnMouseMove(lParam); break;
    case WM_HOTKEY: OnHotKey(static_cast<int>(wParam)); break;
    case kMsgPreviewNotice:
      if (wParam == 0) {
        StartTimer(kPreviewTimerMessageBar);
      } else if (wParam == 1) {
        StartTimer(kPreviewTimerArrows);
        // Forgetting the hover makes the next mouse move inside a side area count as a fresh
        // entry, which stops the timer just started.
        m_hover = 0;
      }
      break;
    case kMsgPreviewDownloadNotice: StartTimer(kPreviewTimerDownloadNotice); break;
    case kMsgPreviewOriginalOpened: OnOriginalOpened(); break;
    default: break;
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

// Window timers repeat by nature, so each case stops its own timer first; that is what makes them
// single-shot.
void CPicPreviewWndBase::OnTimer(UINT_PTR id) {
  switch (id) {
    case kPreviewTimerMessageBar:
      StopTimer(id);
      if (m_messageBar) {
        m_messageBar->SetText(kDownloadingOriginalText);
        m_messageBar->SetVisible(false);
      }
      // The button is disabled while the bar is up, so hiding the bar has to give it back.
      if (m_original) m_original->SetEnabled(true);
      break;
    case kPreviewTimerArrows:
      StopTimer(id);
      if (m_goAhead) m_goAhead->SetVisible(false);
      if (m_goBackward) m_goBackward->SetVisible(false);
      break;
    case kPreviewTimerDownloadNotice:
      StopTimer(id);
      if (m_downloadNotice) m_downloadNotice->SetVisible(false);
      break;
    default: break;
  }
}

// Acts only on the change between inside and outside, with m_hover as the memory. Entering shows
// the arrows and stops their timer, leaving starts it, and moves within one state do nothing.
void CPicPreviewWndBase::OnMouseMove(LPARAM lParam) {
  if (!ShownArea(m_leftArea) || !ShownArea(m_rightArea) || !m_goAhead || !m_goBackward) return;
  // The cast to short keeps the sign: a low word of 0xFFFF is x = -1, not 65535.
  const int x = static_cast<short>(lParam & 0xFFFF);
  const int y = static_cast<short>((lParam >> 16) & 0xFFFF);
  const bool over = StrictlyInside(m_leftArea->GetPos(), x, y) || StrictlyInside(m_rightArea->GetPos(), x, y);
  if (over && !m_hover) {
    m_hover = 1;
    // Bit 0 of the state keeps the goahead arrow hidden and bit 1 the gobackward arrow; a state of
    // 1 shows only gobackward. Without a controller both appear.
    const uint32_t state = m_controller ? m_controller->GetPictureListState() : 0;
    if (!(state & 1)) m_goAhead->SetVisible(true);
    if (!(state & 2)) m_goBackward->SetVisible(true);
    StopTimer(kPreviewTimerArrows);
  } else if (!over && m_hover) {
    StartTimer(kPreviewTimerArrows);
    m_hover = 0;
  }
}

// GoAhead moves towards the start of the list and GoBackward towards its end, so Left and Up take
// picture 2 to picture 1.
void CPicPreviewWndBase::OnHotKey(int id) {
  switch (id) {
    case kHotKeyEscape: Close(); break;
    case kHotKeyLeft:
    case kHotKeyUp: NavigatePicture(PicturePreview_GoAhead, 0); break;
    case kHotKeyRight:
    case kHotKeyDown: NavigatePicture(PicturePreview_GoBackward, 0); break;
    default: break;
  }
}

void CPicPreviewWndBase::NavigatePicture(int operation, int index) {
  if (operation != 0 && m_controller) m_controller->NavigatePicture(operation, index);
}

void CPicPreviewWndBase::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    OnWindowInit();
    return;
  }
  if (msg.sType != L"click" || !msg.pSender) return;
  const CStdString& name = msg.pSender->GetName();
  struct Command {
    const wchar_t* sender;
    int navigation;  // 0: none
    int toolbar;     // 0: none
  };
  // Each row fills one of the two columns and leaves the other 0, which decides below whether the
  // click navigates or goes to the toolbar.
  static const Command kCommands[] = {
      {L"goahead_btn", PicturePreview_GoAhead, 0},   {L"gobackward_btn", PicturePreview_GoBackward, 0},
      {L"pic_delete", PicturePreview_Delete, 0},     {L"pre_page", PicturePreview_PreviousPage, 0},
      {L"next_page", PicturePreview_NextPage, 0},    {L"msg_close_btn", 0, 6},
      {L"leftcircle", 0, 1},                         {L"rightcircle", 0, 2},
      {L"pic_original", 0, 3},                       {L"pic_share", 0, 4},
      {L"pic_download", 0, 5},
  };
  if (name == L"closebtn") {
    Close();
    return;
  }
  if (name == L"restorebtn") {
    // Closes only after the hand-over succeeded; otherwise the user would be left with no viewer.
    if (SwitchToOther()) Close();
    return;
  }
  for (const Command& c : kCommands) {
    if (name != c.sender) continue;
    if (c.navigation) NavigatePicture(c.navigation, 0);
    else if (m_controller) m_controller->OnToolbarCommand(c.toolbar);
    return;
  }
  if (!m_strip) return;
  // A strip of 11 children has 7 cells, at positions 2 to 8. With fewer than four children the
  // count is negative and the loop does not run.
  const int cells = m_strip->GetCount() - kStripFrameChildren;
  for (int i = 0; i < cells; ++i) {
    auto* cell = dynamic_cast<CContainerUI*>(m_strip->GetItemAt(i + 2));
    // The click comes from the button, the first child of its cell. Hidden cells are passed over,
    // so a cell without a picture cannot be picked.
    if (!cell || !cell->IsVisible() || cell->GetCount() < 1 || cell->GetItemAt(0) != msg.pSender) continue;
    NavigatePicture(PicturePreview_Click, i);
    return;
  }
}

// The viewer object outlives its window, so everything tied to the window is let go here and not
// left to the destructor.
void CPicPreviewWndBase::OnFinalMessage(HWND hWnd) {
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
  // Ends the controller, which leaves the model.
  m_controller = nullptr;
  RemoveAllControllers();
}

// ---- the full viewer ----

CPicturePreviewWndFrame::CPicturePreviewWndFrame(std::shared_ptr<PicturePreviewRequest> request)
    : CPicPreviewWndBase(L"PicturePreviewWnd.xml", &kPicPreviewManagerKey) {
  // The controller must be added before Initialize, since BindController looks it up while
  // WM_CREATE is handled. Initialize is called here and not in the base constructor, where
  // AfterLayout would still be pure virtual.
  AddController(std::make_shared<CJsPicPreviewController>(std::move(request), &m_pm), &kPicPreviewManagerKey);
  Initialize();
}

CPicturePreviewWndFrame::CPicturePreviewWndFrame(const PicturePreviewState& state)
    : CPicPreviewWndBase(L"PicturePreviewWnd.xml", &kPicPreviewManagerKey) {
  AddController(std::make_shared<CJsPicPreviewController>(state, &m_pm), &kPicPreviewManagerKey);
  Initialize();
}

CPicturePreviewWndFrame::~CPicturePreviewWndFrame() = default;

void CPicturePreviewWndFrame::CreateWnd() {
  // Created with no size; whoever opens the viewer places it over the monitor afterwards.
  Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE, 0, 0, 0, 0);
  if (GetHWND()) SetIcon(101);
}

void CPicturePreviewWndFrame::AfterLayout() { m_pm.SetUpdateTransparent(true, 255); }

bool CPicturePreviewWndFrame::SwitchToOther() { return Controller() && Controller()->SwitchToSmallPreview(); }

// This viewer is topmost over the whole monitor and would cover the program that shows the
// original, so it gives way to the small one.
void CPicturePreviewWndFrame::OnOriginalOpened() {
  if (SwitchToOther()) Close();
}

// ---- the small viewer ----

CSmallPicPreviewWndFrame::CSmallPicPreviewWndFrame(const PicturePreviewState& state)
    : CPicPreviewWndBase(L"SmallPicPreviewWnd.xml", &kSmallPicPreviewManagerKey) {
  AddController(std::make_shared<CJsSmallPicPreviewController>(state, &m_pm), &kSmallPicPreviewManagerKey);
  Initialize();
}

CSmallPicPreviewWndFrame::~CSmallPicPreviewWndFrame() = default;

void CSmallPicPreviewWndFrame::CreateWnd() {
  Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE, 0, 0, 855, 600);
  if (!GetHWND()) return;
  SetIcon(101);
  CenterWindow();
}

// The shadow needs an existing window handle, which is why it is made here and not in the
// constructor.
void CSmallPicPreviewWndFrame::AfterLayout() {
  ShadowSpec spec;
  spec.size = 20;
  spec.sharpness = 20;
  spec.darkness = 20;
  spec.x = 5;
  spec.y = 5;
  CreateFrameShadow(m_hWnd, m_shadow, spec);
}

bool CSmallPicPreviewWndFrame::SwitchToOther() {
  // The static cast relies on the constructor, which adds this controller type under the small
  // viewer's key. The exact type is needed because SwitchToFullPreview is declared only there.
  auto* small = static_cast<CJsSmallPicPreviewController*>(Controller());
  return small && small->SwitchToFullPreview();
}
