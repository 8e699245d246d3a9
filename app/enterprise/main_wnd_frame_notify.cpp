// The browser window's notifications and commands: toolbar and row buttons,
// the transfer page, search, the breadcrumb, list clicks and drags, the web
// pages behind the logo and the user name, and the upload entry.
#include <exception>

#include "account/sso_login.h"
#include "app/enterprise/main_controller.h"
#include "app/enterprise/main_wnd_frame.h"
#include "app/manager_holder.h"
#include "app/shared/deferred_message_box.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/trans_list_controller.h"
#include "core/env.h"
#include "folders/my_folder_manager.h"
#include "kitext/icon_list.h"
#include "kitext/list_ex.h"

using namespace DuiLib;
using namespace plat;

namespace {

// A notification without a sender matches no name, so the chains of name tests below need no null
// check of their own.
bool NameIs(const TNotifyUI& msg, const wchar_t* name) { return msg.pSender && msg.pSender->GetName() == name; }

bool NameIn(const TNotifyUI& msg, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* n : names)
    if (NameIs(msg, n)) return true;
  return false;
}

// The list a notification comes from: the list itself or the list that owns
// the row it came from.
CControlUI* OwnerListOf(CControlUI* sender) {
  // A null sender is answered with null, which the caller must test before it compares lists.
  if (!sender) return nullptr;
  if (sender->GetInterface(L"ListContainerElementEx") || sender->GetInterface(L"IconListContainerElementEx")) {
    // Climbs past containers between the row and its list until a control casts to one of the two
    // list classes. A row that sits in neither kind of list gives null, not the row itself.
    for (CControlUI* p = sender->GetParent(); p; p = p->GetParent())
      if (dynamic_cast<CListUIEx*>(p) || dynamic_cast<CIConListUIEx*>(p)) return p;
    return nullptr;
  }
  // A sender that is not a row comes back unchanged, list or not, so callers still have to compare
  // the result with the lists they accept.
  return sender;
}

}  // namespace

// The main controller and the share pages get the notification first, so they also see windowinit,
// gifstep and click, which return early here. The rest is dispatched by type, and most branches
// act only on the page that is shown.
void CMainWndFrame::Notify(TNotifyUI& msg) {
  if (m_mainController) m_mainController->Notify(msg);
  ShareNotify(msg);
  if (msg.sType == L"windowinit") {
    OnWindowInit();
    return;
  }
  if (msg.sType == L"gifstep") {
    OnGifStep(msg);
    return;
  }
  if (msg.sType == L"click") {
    OnClick(msg);
    return;
  }
  // Read once before the branches, so a handler that switches pages cannot change the test. 0 is
  // the file page, 1 the co-share list, 2 the files of one co-share.
  const int fileMode = SwitchModePage();
  // The view stack may have changed without this window hearing of it.
  TakeCurrentLists();
  if (msg.sType == L"startmoveitem") {
    // Cleared before the null test on wParam, so a drag that brings no rows does not reuse those
    // of the drag before it.
    m_dragStart.indices.clear();
    if (const auto* rows = reinterpret_cast<const CStdPtrArray*>(msg.wParam))
      for (int i = 0; i < rows->GetSize(); ++i)
        m_dragStart.indices.push_back(static_cast<int>(reinterpret_cast<intptr_t>(rows->GetAt(i))));
    m_dragStart.point = msg.ptMouse;
    // Posted, so the drag begins after this notification has returned. By then ShareStartDrag
    // reads the rows and the point from m_dragStart, which is why both are stored first.
    PostMessageW(m_hWnd, kMsgStartDrag, msg.wParam, 0);
  } else if (msg.sType == L"itemdbclick") {
    if (fileMode == 0) {
      if (m_downloadBtn) m_downloadBtn->SetEnabled(false);
      if (m_folderController) m_folderController->OpenFocusedItem();
    }
  } else if (msg.sType == L"headerclick") {
    if (m_folderController) m_folderController->OnListNotify(msg);
  } else if (msg.sType == L"itemrbuttonclick") {
    // Tested before fileMode, because the file page keeps its mode 0 while the transfer page
    // covers it; the other order would send the click to a hidden list.
    if (SwitchMainPage() == 1) {
      bool handled = false;
      if (m_transferController) m_transferController->OnNotify(msg, handled);
    } else if (fileMode == 0 && m_folderController) {
      CControlUI* list = OwnerListOf(msg.pSender);
      // The list is accepted by pointer or by name, so one of the two named lists passes even when
      // m_detailList or m_iconList points elsewhere.
      const bool fileList = list && (list == static_cast<CControlUI*>(m_detailList) ||
                                     list == static_cast<CControlUI*>(m_iconList) || list->GetName() == L"filelist" ||
                                     list->GetName() == L"fileiconlist");
      if (fileList) m_folderController->OnListNotify(msg);
    }
  } else if (msg.sType == L"itemselect") {
    if (fileMode != 0) return;
    if (m_dirLab && msg.pSender == m_dirLab) {
      // The breadcrumb's level travels in wParam of a posted message, so the folder changes only
      // after the label has finished notifying.
      PostMessageW(m_hWnd, kMsgFolderLevel, msg.wParam, 0);
    } else if (m_folderController && msg.pSender &&
               (msg.pSender == static_cast<CControlUI*>(m_detailList) ||
                msg.pSender == static_cast<CControlUI*>(m_iconList))) {
      m_folderController->OnListNotify(msg);
    }
  } else if (msg.nCode == UINOTIFY_ITEMUNSELECT) {
    if (fileMode == 0 && m_folderController && msg.pSender &&
        (msg.pSender == static_cast<CControlUI*>(m_detailList) || msg.pSender == static_cast<CControlUI*>(m_iconList)))
      m_folderController->OnListNotify(msg);
  } else if (msg.sType == L"selectchanged") {
    // An option that loses its selection may report a change too; the IsSelected test keeps it
    // from switching the page back.
    if (m_corpOpt && msg.pSender == m_corpOpt && m_corpOpt->IsSelected()) {
      ShowSwitchMode(0);
    } else if (m_shareOpt && msg.pSender == m_shareOpt && m_shareOpt->IsSelected()) {
      ShowSwitchMode(1);
      ShareReloadList();
    }
  } else if (msg.sType == L"verticallayoutclick" && NameIs(msg, L"leftpanel")) {
    if (!m_leftPanelUrl.empty()) {
      // OpenSSOURL takes a shared string, so it gets a copy and the member stays as it is. Without
      // a login manager in the holder, the class's own instance opens the address.
      auto url = std::make_shared<std::wstring>(m_leftPanelUrl);
      if (auto& sso = CManagerHolder::GetInstance().GetSSOLoginManager()) sso->OpenSSOURL(url);
      else CSSOLoginManager::Get().OpenSSOURL(url);
    }
  }
}

// One click runs through two separate chains, and a match in the first does not end the second.
// With transbtn the first chain turns to main page 1, then the second reaches its else and hands
// the same click to the transfer controller as well.
void CMainWndFrame::OnClick(TNotifyUI& msg) {
  // First pass.
  if (NameIs(msg, L"backbtn") || NameIs(msg, L"corphome")) {
    if (m_folderController) {
      // The preview and the search text are dropped before the controller gets the click, so it
      // does not change folders with a search still in the field.
      m_folderController->ShowFilterEmptyImage();
      m_folderController->CancelImagePreview();
      m_folderController->ClearSearchEdit();
      m_folderController->OnListNotify(msg);
    }
  } else if (NameIs(msg, L"mutilhomespacebtn")) {
    ShowCorpList();
  } else if (NameIs(msg, L"transbtn")) {
    OpenTransferPage(false);
  } else if (NameIs(msg, L"transnumbtn")) {
    OpenTransferPage(true);
  } else if (NameIs(msg, L"exittransbtn")) {
    LeaveTransferPage();
  } else if (NameIs(msg, L"checkcorpinfoex")) {
    if (auto& users = CManagerHolder::GetInstance().GetUserInfoManager()) users->DoRequestCorpInfoEx();
  } else if (NameIs(msg, L"corpweb")) {
    OpenServicePage(SSO_Type_MainPage);
  } else if (NameIn(msg, {L"renamebtn", L"downloadbtn", L"deletebtn", L"savebtn", L"filterbtn", L"viewmode",
                          L"cancelrename", L"confirmrename"})) {
    if (m_folderController) m_folderController->OnListNotify(msg);
  }
  if (NameIs(msg, L"logobtn") || NameIs(msg, L"logoname")) OpenServicePage(SSO_Type_MainPage);

  // Second pass.
  if (NameIs(msg, L"list_upload")) {
    PostMessageW(m_hWnd, kMsgUpload, 0, 0);
  } else if (NameIs(msg, L"searchbtn")) {
    if (m_folderController) m_folderController->StartSearch(2);
  } else if (NameIs(msg, L"HeadPortrait") || NameIs(msg, L"usernametext")) {
    OpenServicePage(SSO_Type_Account);
  } else if (NameIs(msg, L"createfolderbtn")) {
    if (m_folderController) m_folderController->StartNewFolder();
  } else if (NameIs(msg, L"refreshbtn")) {
    if (m_folderController) m_folderController->CancelSearch();
  } else if (NameIs(msg, L"uploadbtn")) {
    StartUpload();
  } else {
    OnRowButton(msg);
    if (SwitchMainPage() == 1 && m_transferController) {
      bool handled = false;
      m_transferController->OnNotify(msg, handled);
    }
  }
}

// Download acts at once on the page shown. The other four commands are only posted, so whatever
// handles them runs after the click's call chain has returned.
void CMainWndFrame::OnRowButton(TNotifyUI& msg) {
  if (NameIs(msg, L"download_button")) {
    if (OnFilePage()) {
      if (m_folderController) m_folderController->DownloadSelection();
    } else if (OnShareFilePage()) {
      ShareDownload();
    }
  } else if (NameIs(msg, L"restorefilebtn")) {
    PostMessageW(m_hWnd, kMsgRestoreFile, 0, 0);
  } else if (NameIs(msg, L"deletebtn1")) {
    PostMessageW(m_hWnd, kMsgDeleteSelection, 0, 0);
  } else if (NameIs(msg, L"save_button")) {
    PostMessageW(m_hWnd, kMsgSaveSelection, 0, 0);
  } else if (NameIs(msg, L"share_button")) {
    PostMessageW(m_hWnd, kMsgShareFile, 0, 0);
  }
}

// Uploads win when they run, or when tasks of theirs exist and no download runs; otherwise list 2
// is shown if there is any task. The value -1 leaves the list page as it was.
void CMainWndFrame::OpenTransferPage(bool fromCountButton) {
  // The way in is hidden only when the way back exists and can be shown in its place.
  if (m_exitTransBtn) {
    if (m_transUiBtn) m_transUiBtn->SetVisible(false);
    m_exitTransBtn->SetVisible(true);
  }
  if (m_switchMain) m_switchMain->SelectItem(1);
  if (!m_transferController) return;
  if (fromCountButton) m_transferController->SwitchTransferList(-1);
  if (!m_transModel) {
    m_transferController->SwitchTransferList(-1);
  } else if (m_transModel->IsUploading() ||
             (!m_transModel->IsDownloading() && m_transModel->GetTransUploadTaskCount() > 0)) {
    m_transferController->SwitchTransferList(0);
  } else {
    m_transferController->SwitchTransferList(m_transModel->GetTransTaskCount() < 1 ? -1 : 2);
  }
}

void CMainWndFrame::LeaveTransferPage() {
  // The same guard in reverse: the exit button goes away only when the entry button can return.
  if (m_transUiBtn) {
    m_transUiBtn->SetVisible(true);
    if (m_exitTransBtn) m_exitTransBtn->SetVisible(false);
  }
  if (m_switchMain) m_switchMain->SelectItem(0);
}

void CMainWndFrame::StartUpload() {
  if (!m_folderController || !m_sharedDetail) return;
  std::shared_ptr<IFolderManager> model = m_folderController->GetFolderManager();
  if (model && model->IsSyncFolder()) {
    MessageBoxRequest box;
    box.owner = m_hWnd;
    box.title = L"Lumora";
    box.text = kSyncFolderHint;
    // Answer 1 is OK and opens the general settings' downloadPath if there is one. Either answer
    // ends here, so no picker follows the hint.
    if (RunMessageBox(box) == 1) {
      std::shared_ptr<CSettingManager>& settings = CManagerHolder::GetInstance().GetSettingManager();
      std::shared_ptr<NormalSetItem> general = settings ? settings->GetNormalSetItem() : nullptr;
      if (general && general->downloadPath) ShellOpenFile(*general->downloadPath);
    }
    return;
  }
  std::shared_ptr<UploadPathList> paths = PickUploadPaths();
  // A null list means the picker was cancelled.
  if (!paths) return;
  // The page is asked for after the picker has closed. Off both file pages the target stays null
  // and the picked paths are dropped.
  std::shared_ptr<IFolderManager> target;
  if (OnFilePage()) target = model;
  else if (OnShareFilePage()) target = ShareFolderManager();
  if (!target) return;
  // Set before DoUpload, and only for this model type. The raw pointer owns nothing; the holder's
  // shared pointer keeps the manager alive.
  if (auto mine = std::dynamic_pointer_cast<CMyFolderManager>(target))
    if (auto& users = CManagerHolder::GetInstance().GetUserInfoManager()) mine->setUserInfoManager(users.get());
  target->DoUpload(paths);
}
