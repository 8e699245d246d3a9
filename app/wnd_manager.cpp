// The window manager (see wnd_manager.h).
#include "app/wnd_manager.h"

#include <cstdint>
#include <utility>

#include "app/app_util.h"
#include "app/frame_wnd.h"
#include "app/manager_holder.h"
#include "app/picture_preview_request.h"
#include "app/setting_wnd.h"
#include "app/small_windows.h"
#include "app/tray_popups.h"
#include "core/account_info.h"
#include "transfer/uimodel/trans_ui_manager.h"

using namespace DuiLib;
using namespace plat;

namespace {

// Constant-initialised, so the registrations of other files' static
// initialisers find them ready.
FamilyWndMakers g_familyWndMakers;
PreviewWndMakers g_previewWndMakers;
MainDialogSource g_mainDialogSource = nullptr;

// A kit object can outlast its native window, so a non-null slot does not mean an open window.
// Null, an object without a handle and a handle that Windows no longer knows all count as not
// alive.
bool Alive(const CWindowWnd* w) { return w && w->GetHWND() && IsWindow(w->GetHWND()); }

// Making the window topmost and at once non-topmost again lifts it above the other ordinary
// windows without leaving it pinned there.
void BringToFront(const CWindowWnd* w) {
  if (!Alive(w)) return;
  SetWindowPos(w->GetHWND(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  SetWindowPos(w->GetHWND(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

// A minimised or maximised window gets SC_RESTORE, so a maximised one also goes back to its normal
// size here.
void Restore(CWindowWnd* w) {
  if (!Alive(w)) return;
  if (IsIconic(w->GetHWND()) || IsZoomed(w->GetHWND())) SendMessageW(w->GetHWND(), WM_SYSCOMMAND, SC_RESTORE, 0);
  else w->ShowWindow(true, true);
}

void RestoreToFront(CWindowWnd* w) {
  Restore(w);
  BringToFront(w);
}

// A window just made: shown, in front, with the focus.
void ShowMade(CWindowWnd* w) {
  // The pointer is used before the first liveness check, so the caller must pass an object, not
  // null.
  w->ShowWindow(true, true);
  BringToFront(w);
  if (Alive(w)) SetForegroundWindow(w->GetHWND());
}

// Deletes a slot's object whose window is gone.
template <class T>
void DropStale(T*& slot) {
  // The slot owns the object, and Alive() reads it after the window has closed. A window class
  // that deleted itself on its last message would leave a dangling pointer here and a second
  // delete.
  if (slot && !Alive(slot)) {
    delete slot;
    slot = nullptr;
  }
}

template <class T>
void DeleteSlot(T*& slot) {
  delete slot;
  slot = nullptr;
}

// Shows the window a slot holds; false when it holds none (a stale one is dropped).
bool ShowHeld(CWndFram*& slot) {
  DropStale(slot);
  if (!slot) return false;
  slot->ShowWindow(true, true);
  return true;
}

// A modal window kept in a slot while it runs: a second call only brings
// the open one to the front and answers 0.
template <class T, class... Args>
int RunModal(T*& slot, Args&&... args) {
  // ShowModal() runs a message loop, so the same command can arrive again while the first call is
  // still inside it. The slot stays filled for that whole time, which is how the second call is
  // recognised.
  if (slot) {
    BringToFront(slot);
    return 0;
  }
  slot = new T(std::forward<Args>(args)...);
  int result = 0;
  // If the native window could not be made, the loop is skipped and the answer stays 0, the same
  // as when one was already open.
  if (Alive(slot)) result = static_cast<int>(slot->ShowModal());
  DeleteSlot(slot);
  return result;
}

// SendMessageW returns only after the window has handled WM_CLOSE. The object stays in its slot
// until DropStale() or DeleteSlot() removes it.
void SendClose(const CWindowWnd* w) {
  if (Alive(w)) SendMessageW(w->GetHWND(), WM_CLOSE, 0, 0);
}

// The kit's Close() posts WM_CLOSE, so unlike with SendClose() the window may still be open when
// this returns.
void KitClose(CWindowWnd* w) {
  if (Alive(w)) w->Close();
}

// The screen area of the preview windows: the kit's main monitor (where the
// user last moved a main window), else the primary screen from its origin.
RECT PreviewArea() {
  HMONITOR monitor = CPaintManagerUI::GetMainMonitor();
  MONITORINFO mi;
  // A handle of -1 is treated like null, as no monitor, and leads to the primary screen below.
  const HMONITOR none = reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(-1));
  if (monitor && monitor != none && GetMonitorInfoW(monitor, &mi)) return mi.rcMonitor;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Topmost over the whole main monitor.
void PlaceOverMonitor(const CWindowWnd* w) {
  // Unlike BringToFront(), this leaves the window topmost. A monitor spanning 1920 to 3840 gives x
  // 1920 and width 3840 - 1920 = 1920.
  if (!Alive(w)) return;
  const RECT area = PreviewArea();
  SetWindowPos(w->GetHWND(), HWND_TOPMOST, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_SHOWWINDOW);
}

}  // namespace

// The whole set is replaced, so a maker left null in the new set turns that window off; callers
// test each pointer before use.
void SetFamilyWndMakers(const FamilyWndMakers& makers) { g_familyWndMakers = makers; }
void SetPreviewWndMakers(const PreviewWndMakers& makers) { g_previewWndMakers = makers; }
void SetMainDialogSource(MainDialogSource source) { g_mainDialogSource = source; }
IMainDialog* MainDialog() { return g_mainDialogSource ? &g_mainDialogSource() : nullptr; }
IWndManagerCalls& WndManagerCalls() { return CWndManager::GetInstance(); }

CWndManager& CWndManager::GetInstance() {
  static CWndManager manager;
  return manager;
}

CWndManager::~CWndManager() { DeleteAll(); }

// The manager takes ownership of the window. Passing the one it already holds must not delete it,
// hence the comparison.
void CWndManager::SetMainWndForTest(IBrowserWnd* wnd) {
  if (m_browser != wnd) DeleteSlot(m_browser);
  m_browser = wnd;
}

// Deleting an empty slot does nothing and each slot is nulled, so a second run, such as the
// destructor after ResetForTest(), is harmless.
void CWndManager::DeleteAll() {
  DeleteSlot(m_setting);
  DeleteSlot(m_about);
  DeleteSlot(m_confirm);
  DeleteSlot(m_selectFamily);
  DeleteSlot(m_browser);
  DeleteSlot(m_picturePreview);
  DeleteSlot(m_smallPreview);
  for (auto*& tip : m_toolTips) DeleteSlot(tip);
  // Released as well, so nothing of ours outlives the process's end unseen.
  DeleteSlot(m_familyMain);
  DeleteSlot(m_uploadLog);
  DeleteSlot(m_transferTip);
  DeleteSlot(m_shutDown);
}

// The saved coordinates keep their old values; clearing m_positionSaved is enough, because each
// move tests that flag first.
void CWndManager::ResetForTest() {
  DeleteAll();
  m_mainDlg = nullptr;
  m_loginJson.clear();
  m_positionSaved = false;
  m_uploadSpeed = m_downloadSpeed = L"0KB/s";
}

// There is no liveness check, so the object returned may have lost its native window.
CWindowWnd* CWndManager::PreviewWndObject(bool small) const { return small ? m_smallPreview : m_picturePreview; }

RECT CWndManager::SavedPosition() const {
  return RECT{m_savedX, m_savedY, m_savedX + m_savedW, m_savedY + m_savedH};
}

// The position is meant for one use: the next chooser or main window that moves to it clears
// m_positionSaved. If the rectangle cannot be read, zeros are stored.
void CWndManager::SavePosition(const CWindowWnd* w) {
  RECT rc{};
  GetWindowRect(w->GetHWND(), &rc);
  m_savedX = rc.left;
  m_savedY = rc.top;
  m_savedW = rc.right - rc.left;
  m_savedH = rc.bottom - rc.top;
  m_positionSaved = true;
}

// ---- Showing.

void CWndManager::ShowSelectFamilyWnd(int mode) {
  DropStale(m_selectFamily);
  if (m_selectFamily) {
    RestoreToFront(m_selectFamily);
  } else {
    if (!g_familyWndMakers.selectFamily) return;
    m_selectFamily = g_familyWndMakers.selectFamily();
    ShowMade(m_selectFamily);
  }
  // Both a reused and a new chooser get the mode, after being shown.
  m_selectFamily->UpdateFamilyInfo(mode);
  if (m_positionSaved && Alive(m_selectFamily)) {
    m_positionSaved = false;
    MoveWindowInWorkArea(m_selectFamily->GetHWND(), HWND_NOTOPMOST, POINT{m_savedX, m_savedY});
  }
}

// Without replaceSelect, an open chooser wins: it comes to the front and no main window is shown.
// With it, the main window takes the chooser's place and corner. The create flag only decides
// whether a missing main window is made.
void CWndManager::ShowFamilyMainWnd(int, bool create, bool replaceSelect, bool skipPicker) {
  if (!replaceSelect && Alive(m_selectFamily)) {
    RestoreToFront(m_selectFamily);
    return;
  }
  // The corner is saved before the picker runs, while the chooser is still on screen. A chooser
  // whose window is gone is only dropped, leaving any position saved earlier.
  if (replaceSelect && m_selectFamily) {
    if (Alive(m_selectFamily)) SavePosition(m_selectFamily);
    else DropStale(m_selectFamily);
  }
  // Replacing the chooser runs the upload picker over it first; nothing
  // picked leaves the chooser as it is.
  auto picked = [&] {
    // The picker runs only when the chooser is being replaced, skipPicker is off and the chooser
    // is open; in other cases the answer is true. The lambda uses m_familyMain, so that must be
    // set before the call.
    return !replaceSelect || skipPicker || !Alive(m_selectFamily) ||
           m_familyMain->UploadPaths(m_selectFamily->GetHWND());
  };
  if (Alive(m_familyMain)) {
    if (!picked()) return;
    RestoreToFront(m_familyMain);
  } else {
    DropStale(m_familyMain);
  }
  // If the user picks nothing, the new window stays in its slot without being shown here, and the
  // next call can reuse it.
  if (!m_familyMain && create && g_familyWndMakers.familyMain) {
    m_familyMain = g_familyWndMakers.familyMain();
    if (!picked()) return;
    ShowMade(m_familyMain);
  }
  // The flag may come from the chooser saved above or from CloseAllWndsKeepPos() during a family
  // switch.
  if (replaceSelect && m_positionSaved && m_familyMain) {
    m_positionSaved = false;
    // At the chooser's corner, but the taller window stays off the panel.
    if (Alive(m_familyMain))
      MoveWindowInWorkArea(m_familyMain->GetHWND(), HWND_NOTOPMOST, POINT{m_savedX, m_savedY});
    // Hiding takes the chooser off the screen at once, while the posted close is handled later.
    // Its object stays in the slot until a later call drops it.
    if (Alive(m_selectFamily)) {
      m_selectFamily->ShowWindow(false, false);
      PostMessageW(m_selectFamily->GetHWND(), WM_CLOSE, 0, 0);
    }
  }
}

int CWndManager::ShowSettingWnd(int page) {
  return RunModal(m_setting, page, m_browser ? m_browser->GetHWND() : nullptr);
}

void CWndManager::ShowAboutWnd() { RunModal(m_about); }

void CWndManager::ShowUploadLogWnd() {
  // This window is not modal: an open one is reused, and one the user has closed is deleted and
  // made anew.
  DropStale(m_uploadLog);
  if (!m_uploadLog) m_uploadLog = new CUploadLogWndFrame();
  if (Alive(m_uploadLog)) {
    m_uploadLog->ShowWindow(true, true);
    BringToFront(m_uploadLog);
  }
}

void CWndManager::ShowShutDownWnd() { RunModal(m_shutDown, m_browser ? m_browser->GetHWND() : nullptr); }

void CWndManager::ShowToolTipWnd(bool show, int kind, int state, const std::wstring& text) {
  // The kind is the index into m_toolTips, so this check also guards the array access.
  if (kind < 0 || kind > 2) return;
  CEToolTipWndFrame*& slot = m_toolTips[kind];
  DropStale(slot);
  if (!slot) slot = new CEToolTipWndFrame(kind);
  // Kind 2 takes free text, and an empty string keeps what it showed before. The other kinds
  // ignore the text and react only to state 1.
  if (kind == 2) {
    if (!text.empty()) slot->SetTipText(text);
  } else if (state == 1) {
    slot->SetTransferTip(1, std::wstring());
  }
  slot->ShowPopup(show, true);
}

void CWndManager::ShowTransferTip() {
  if (m_transferTip) {
    // Ended now, not by a posted close that could reach a deleted object.
    if (Alive(m_transferTip)) DestroyWindow(m_transferTip->GetHWND());
    DeleteSlot(m_transferTip);
  }
  // A new object is made at each call, and it starts hidden, since the show flag is false.
  m_transferTip = new CTransferTipWnd();
  m_transferTip->ShowWindow(false, true);
}

void CWndManager::ShowPicturePreview(const PicturePreviewState& state) {
  if (state.stripIndex == -1 || !state.request) return;
  // ShowHeld() comes first, so a viewer already open is shown again even without a maker. It keeps
  // its own content, and the new state is not passed to it.
  if (ShowHeld(m_picturePreview) || !g_previewWndMakers.pictureFromState) return;
  m_picturePreview = g_previewWndMakers.pictureFromState(state);
  PlaceOverMonitor(m_picturePreview);
}

void CWndManager::ShowSmallPicPreview(const PicturePreviewState& state) {
  if (state.stripIndex == -1 || !state.request) return;
  if (ShowHeld(m_smallPreview) || !g_previewWndMakers.smallPicture) return;
  m_smallPreview = g_previewWndMakers.smallPicture(state);
  m_smallPreview->ShowWindow(true, true);
  BringToFront(m_smallPreview);
}

void CWndManager::SwitchToPicturePreview(const std::shared_ptr<PicturePreviewRequest>& request) {
  if (!request) return;
  // The close is sent, not posted, so the small viewer has handled it before the preview manager
  // is released and the full viewer opens.
  if (Alive(m_smallPreview)) SendMessageW(m_smallPreview->GetHWND(), WM_CLOSE, 0, 0);
  CManagerHolder::GetInstance().ReleasePicturePreviewManager(true);
  if (ShowHeld(m_picturePreview) || !g_previewWndMakers.pictureFromRequest) return;
  m_picturePreview = g_previewWndMakers.pictureFromRequest(request);
  PlaceOverMonitor(m_picturePreview);
}

// ---- Closing.

void CWndManager::CloseAllWnds() { CloseShown(false); }

void CWndManager::CloseAllWndsKeepPos() { CloseShown(true); }

void CWndManager::CloseShown(bool keepFamilyMain) {
  SendClose(m_selectFamily);
  SendClose(m_setting);
  SendClose(m_about);
  SendClose(m_confirm);
  SendClose(m_browser);
  // Kept for a family switch, which closes it itself; the next main window
  // opens where it stood.
  if (!keepFamilyMain) SendClose(m_familyMain);
  else if (Alive(m_familyMain)) SavePosition(m_familyMain);
  SendClose(m_picturePreview);
  SendClose(m_smallPreview);
  for (auto* tip : m_toolTips) SendClose(tip);
  if (keepFamilyMain) KitClose(m_transferTip);
}

void CWndManager::CloseFamilyMainWnd() { SendClose(m_familyMain); }

// The family main window is not in this list; CloseFamilyMainWnd() closes that one.
void CWndManager::CloseOtherWnds(bool forgetMainDialog) {
  if (forgetMainDialog) m_mainDlg = nullptr;
  KitClose(m_setting);
  KitClose(m_about);
  KitClose(m_confirm);
  KitClose(m_browser);
  KitClose(m_selectFamily);
  KitClose(m_picturePreview);
  KitClose(m_smallPreview);
  for (auto* tip : m_toolTips) KitClose(tip);
  KitClose(m_transferTip);
}

// ---- Exit and sign-out.

void CWndManager::ConfirmExit(int kind) {
  auto model = CTransUIManager::GetTransUIManager();
  const bool transferring = model && model->IsTransfering();
  if (!transferring) {
    // With no transfer running, kind 1 exits and kind 0 signs out at once, without asking; other
    // kinds do nothing.
    if (kind == 1) ExitApp();
    else if (kind == 0) Logout();
    return;
  }
  // ShowModal() below pumps messages, so a second request can arrive while the question is open.
  // It changes the kind of the open window instead of stacking another.
  if (Alive(m_confirm)) {
    m_confirm->SetKind(kind);
    BringToFront(m_confirm);
    return;
  }
  // The chooser is preferred as owner, then the family main window; with neither open the question
  // has no owner.
  HWND owner = nullptr;
  if (Alive(m_selectFamily)) owner = m_selectFamily->GetPaintManager().GetPaintWindow();
  else if (Alive(m_familyMain)) owner = m_familyMain->GetPaintManager().GetPaintWindow();
  DeleteSlot(m_confirm);
  m_confirm = new CConfirmWndFrame(owner);
  m_confirm->SetKind(kind);
  if (Alive(m_confirm)) m_confirm->ShowModal();
  DeleteSlot(m_confirm);
}

void CWndManager::ExitApp() {
  if (IMainDialog* dialog = MainDialog()) dialog->ExitApp();
}

// Windows are closed first, so they are asked to go before the login state is reset and a new QR
// code is requested.
void CWndManager::Logout() {
  CloseAllWnds();
  if (IMainDialog* dialog = MainDialog()) {
    dialog->ResetLoginState();
    dialog->RefreshQrCode();
  }
}

void CWndManager::PostLogout() {
  if (IsWindow(m_mainDlg)) PostMessageW(m_mainDlg, kMsgMenuCommand, 13, 0);
}

// The order matters: the main window's position is saved while it is still open, the main dialog
// then switches, and only after that is the old main window closed.
void CWndManager::SwitchFamily() {
  CloseAllWndsKeepPos();
  if (IMainDialog* dialog = MainDialog()) dialog->SwitchFamily();
  CloseFamilyMainWnd();
}

// ---- The main dialog and small accessors.

void CWndManager::RequestQrCodeRefresh() {
  if (m_mainDlg) PostMessageW(m_mainDlg, kMsgRefreshQrCode, 0, 0);
}

void CWndManager::StopTrayBlink() {
  if (IsWindow(m_mainDlg)) PostMessageW(m_mainDlg, kMsgStopTrayBlink, 0, 0);
}

void CWndManager::RefreshTransferCount(int count) {
  (void)count;  // the window reads the counts of the transfer list itself
  if (Alive(m_familyMain)) m_familyMain->RefreshTransferCount();
}

void CWndManager::OpenUserFeedback() {
  auto& login = CManagerHolder::GetInstance().GetUserLoginManager();
  if (!login) return;
  login->DoOpenUserFeedback();
  ShowUploadLogWnd();
}

void CWndManager::OpenFeedbackWebPage() {
  auto& sso = CManagerHolder::GetInstance().GetSSOLoginManager();
  if (sso) sso->OpenSSOPage(SSO_Type_Feedback);
}

// Only the manager's copy changes here; browser::SetSpeedTexts() is what passes the texts to the
// window.
void CWndManager::SetSpeedTexts(const std::wstring& upload, const std::wstring& download) {
  m_uploadSpeed = upload;
  m_downloadSpeed = download;
}

// ---- Free functions.

std::wstring GetCurUserShowName() {
  // The remark name comes first, then the display name, then the account name; empty ones are
  // passed over.
  if (auto& info = CManagerHolder::GetInstance().GetUserInfoManager()) {
    if (auto display = info->GetUserDisplayInfo()) {
      if (display->remarkName && !display->remarkName->empty()) return *display->remarkName;
      if (display->name && !display->name->empty()) return *display->name;
    }
  }
  auto name = CAccountInfo::Get().GetCurUserNamePtr();
  if (!name) return std::wstring();
  // The account name is cut at its first @, so ab@cd gives ab, and a name without one is used
  // whole.
  const size_t at = name->find(L'@');
  return at == std::wstring::npos ? *name : name->substr(0, at);
}

// An estimate from a fixed table, with no device context or font. The widths are for size 12 and
// other sizes are scaled: Wi is 12 + 3 = 15 at size 12, and 14 * 15 / 12 = 17 at size 14, rounded
// down.
int CalcTextPixelWidth(const std::wstring& text, int fontSize) {
  if (fontSize < 5 || text.empty()) return 0;
  static const struct {
    int width;
    const char* chars;
  } kWidths[] = {
      {3, "',;Iijlt"},
      {4, " !()[]`f{}"},
      {5, "r"},
      {7, "$+0123456789EPSTYZaehknu"},
      {8, "#=ABCKRVX^bdgopq~"},
      {9, "DGHUw"},
      {10, "&NOQ"},
      {11, "m"},
      {12, "%@MW"},
  };
  // Units above 0xFF count as full width, 12. A character the table does not list, such as c,
  // counts as 6.
  auto widthOf = [](unsigned unit) {
    if (unit > 0xFF) return 12;
    for (const auto& w : kWidths)
      for (const char* c = w.chars; *c; ++c)
        if (static_cast<unsigned char>(*c) == unit) return w.width;
    return 6;
  };
  int sum = 0;
  for (wchar_t c : text) {
    const auto code = static_cast<unsigned>(c);
    // A character beyond the basic plane is two UTF-16 units.
    if (code > 0xFFFF) sum += 24;
    else sum += widthOf(code);
  }
  return fontSize == 12 ? sum : fontSize * sum / 12;
}

// ---- The browser window's slot.

namespace browser {

// Liveness is tested afresh at each call. The manager keeps ownership, so callers should use the
// pointer at once and not store it.
IBrowserWnd* LiveWindow() {
  IBrowserWnd* w = CWndManager::GetInstance().GetMainWnd<IBrowserWnd>();
  return Alive(w) ? w : nullptr;
}

void RefreshListPointers() {
  if (IBrowserWnd* w = LiveWindow()) w->RefreshListPointers();
}
void OpenFolderPath(std::shared_ptr<OpenCloudFolderRetInfo> levels) {
  if (IBrowserWnd* w = LiveWindow()) w->OpenFolderPath(std::move(levels));
}
void ShowPackageExpiredPage(std::shared_ptr<CorpInfoEx> info) {
  if (IBrowserWnd* w = LiveWindow()) w->ShowPackageExpiredPage(std::move(info));
}
void LoadCorpSpace() {
  if (IBrowserWnd* w = LiveWindow()) w->LoadCorpSpace();
}
void SelectCorpSpace() {
  if (IBrowserWnd* w = LiveWindow()) w->SelectCorpSpace();
}
void SetSpeedTexts(const std::wstring& upload, const std::wstring& download) {
  if (IBrowserWnd* w = LiveWindow()) w->SetSpeedTexts(upload, download);
}
void SetBlinkControlVisible(bool visible) {
  if (IBrowserWnd* w = LiveWindow()) w->SetBlinkControlVisible(visible);
}
void UpdateTransferTabText(int count) {
  if (IBrowserWnd* w = LiveWindow()) w->UpdateTransferTabText(count);
}
void SetShutDownOption(bool on) {
  // The shut-down window clears the option on a window object whose native
  // window may already be gone; the transfer controller stays until then.
  if (IBrowserWnd* w = CWndManager::GetInstance().GetMainWnd<IBrowserWnd>()) w->SetShutDownOption(on);
}

}  // namespace browser
