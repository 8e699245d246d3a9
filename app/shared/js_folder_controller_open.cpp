// The folder controller opens the focused item by what the model allows for
// it: a folder is entered, a picture previewed, a document downloaded into
// the preview cache, any other file downloaded.
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/shared/folder_preview_requests.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/list_view_controller.h"
#include "app/wnd_manager.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/private_file.h"
#include "core/strutil.h"

using namespace DuiLib;

namespace {

// Opens what the user picked by reading the model's action bits and taking the first route that
// fits. Entering a folder pushes a new view and lets the model load it, while pictures and
// documents are handed on as requests built from the selected rows. Picture requests pass through
// one function that can divert them to a recorder, whose slot is shared and guarded by a mutex.
// Failures of a document preview are reported either at once or later through
// DocumentPreviewReady.
std::mutex& PreviewRecorderLock() {
  static std::mutex lock;
  return lock;
}
// Returns a reference to the shared slot, so callers must hold PreviewRecorderLock while they use
// it.
std::function<void(const std::shared_ptr<PicturePreviewRequest>&)>& PreviewRecorder() {
  static std::function<void(const std::shared_ptr<PicturePreviewRequest>&)> recorder;
  return recorder;
}

// The bits are tested in the order open, picture, document, download, so a mask of 0xC0 enters the
// folder and does not download it.
constexpr std::uint32_t kOpenFolderBit = 0x80;
constexpr std::uint32_t kPreviewPictureBit = 0x2000;
constexpr std::uint32_t kPreviewDocumentBit = 0x20000000;
constexpr std::uint32_t kDownloadBit = 0x40;

// The medium-size thumbnail beside a small one: ".../icon/x" gives
// ".../icon/middle/x"; any other path stays as it is.
std::wstring MiddleThumbnailPath(const std::wstring& path) {
  // The last "/icon" counts, and 5 is its length. In "a/icon/x" it is found at 1, so the insertion
  // at 6 gives "a/icon/middle/x".
  const std::size_t at = path.rfind(L"/icon");
  if (at == std::wstring::npos) return path;
  std::wstring out = path;
  out.insert(at + 5, L"/middle");
  return out;
}

}  // namespace

void SendPicturePreviewRequest(const std::shared_ptr<PicturePreviewRequest>& request) {
  std::function<void(const std::shared_ptr<PicturePreviewRequest>&)> recorder;
  {
    std::lock_guard<std::mutex> lock(PreviewRecorderLock());
    // The recorder is copied under the lock and called after its release, so it may itself set
    // another recorder without a deadlock.
    recorder = PreviewRecorder();
  }
  if (recorder) recorder(request);
  else CWndManager::GetInstance().SwitchToPicturePreview(request);
}

// An empty function sends requests to the window manager again.
void SetPicturePreviewRecorder(std::function<void(const std::shared_ptr<PicturePreviewRequest>&)> recorder) {
  std::lock_guard<std::mutex> lock(PreviewRecorderLock());
  PreviewRecorder() = std::move(recorder);
}

void CJsFolderController::OpenFocusedItem() {
  // The local pointer keeps the model alive until the call returns, even if m_folderManager is
  // replaced on the way.
  std::shared_ptr<IFolderManager> keep = m_folderManager;
  DoOpenFocusedItem();
}

void CJsFolderController::DoOpenFocusedItem() {
  if (m_toolTips && m_toolTips->IsVisible()) m_toolTips->SetVisible(false);
  if (!m_detailList || !m_iconList) return;
  // The visible list decides, the detail list first; -1 means there is no current row and nothing
  // is opened.
  int focused = -1;
  if (m_detailList->IsVisible()) focused = m_detailList->GetCurSel();
  else if (m_iconList->IsVisible()) focused = m_iconList->GetCurSel();
  if (focused == -1) return;
  auto selection = std::make_shared<IndexList>(1, focused);
  if (!m_folderManager) return;
  const auto mask = static_cast<std::uint32_t>(m_folderManager->GetActions(selection, 0));
  if (mask & kOpenFolderBit) {
    // Cleared when the model delivers the folder's list.
    m_searching = true;
    std::shared_ptr<std::wstring> id = m_folderManager->GetFileID(focused);
    // A folder found by a search is opened by its id alone, without pushing a view.
    if (m_folderManager->GetRootFolderAttribute() == m_traits.modelKind && m_folderManager->IsSearchFileManager() != 0) {
      m_folderManager->DoOpenFolder(id);
      return;
    }
    EndItemEdit();
    CListViewController& views = Views();
    // The new view is pushed before the model acts, and the list pointers are fetched again
    // because they now belong to that view. A missing id is pushed as an empty string.
    views.PushView(id ? WideToUtf8(*id) : std::string(), nullptr);
    ResetFilterButton();
    m_detailList = views.GetCurDetailList();
    m_iconList = views.GetCurIconList();
    if (m_detailList) m_detailList->SetText(L"");
    UpdateSelectionButtons();
    browser::RefreshListPointers();
    OnFolderViewPushed();
    // A result of 0 means no list is on its way, so the loading state is ended here.
    if (m_folderManager->DoAction(selection, kOpenFolderBit, nullptr) == 0) FinishLoading();
  } else if (mask & kPreviewPictureBit) {
    PreviewSelectedPictures();
  } else if (mask & kPreviewDocumentBit) {
    if (m_toolTips && m_toolTips->IsVisible()) m_toolTips->SetVisible(false);
    if (m_docTips) {
      m_docTips->SetText(L"正在缓存文件，请稍候...");
      m_docTips->SetVisible(true);
    }
    DownloadDocumentForPreview();
  } else if (mask & kDownloadBit) {
    DownloadItems();
  }
}

void CJsFolderController::PreviewSelectedPictures() {
  std::shared_ptr<IndexList> selection = GetSelectedIndices();
  if (!selection) return;
  // The request stays null without a model and is still sent. Its folderManager is also null when
  // the model is not a CFolderManagerBase.
  std::shared_ptr<PicturePreviewRequest> request;
  if (m_folderManager) {
    request = std::make_shared<PicturePreviewRequest>();
    request->folderManager = std::dynamic_pointer_cast<CFolderManagerBase>(m_folderManager);
    request->requestedItems = std::make_shared<std::vector<int>>(selection->begin(), selection->end());
  }
  SendPicturePreviewRequest(request);
  // The model is told after the request has gone out, and the pointer is tested again because
  // sending may have replaced it.
  if (m_folderManager) m_folderManager->DoAction(selection, kPreviewPictureBit, nullptr);
}

void CJsFolderController::DownloadDocumentForPreview() {
  std::shared_ptr<IndexList> selection = GetSelectedIndices();
  if (!selection) return;
  // Only a private folder of ours: another user's would hand them the document.
  const std::wstring base = OpenLumoraTempFolder(true);
  auto folder = std::make_shared<std::wstring>(base.empty() ? std::wstring() : base + L"DocmentPreview/");
  // Both an empty base path and a folder that cannot be created rule out the download and lead to
  // the failure text below.
  const bool usable = !folder->empty() && CreatePrivateDirectory(ToFsPath(*folder));
  if (!m_folderManager || (usable && m_folderManager->DoPreviewOfficeDocment(selection, folder) != 0)) return;
  // Refused at once: the waiting text gives way to the failure.
  if (m_docTips) m_docTips->SetVisible(false);
  if (m_toolTips) {
    m_toolTips->SetText(L"缓存文件失败");
    m_toolTips->SetVisible(true);
    SetHostTimer(kSearchFailTimer, 6000);
  }
}

// Reports the outcome of a preview that was accepted earlier: the waiting text goes away in either
// case, and a nonzero result opens the failure box. A null result is ignored and leaves the text
// standing.
void CJsFolderController::DocumentPreviewReady(std::shared_ptr<unsigned long> result) {
  if (!result) return;
  if (m_docTips && m_docTips->IsVisible()) m_docTips->SetVisible(false);
  if (*result != 0) PostBox(L"提示", L"缓存文件失败", 2);
}

void CJsFolderController::CancelImagePreview() {
  if (m_folderManager) PersonalSpace(m_folderManager).CancelImagePreview();
}

void CJsFolderController::PreviewFocusedItem() {
  int focused = -1;
  // The list is chosen by view mode here, not by visibility, and a missing list counts as no
  // current row.
  if (m_viewMode == 0) focused = m_detailList ? m_detailList->GetCurSel() : -1;
  else focused = m_iconList ? m_iconList->GetCurSel() : -1;
  if (!m_folderManager || focused < 0) return;
  auto found = m_folderManager->GetItemListInRange(focused, focused);
  if (!found || found->empty() || !found->front()) return;
  const FileItem& item = *found->front();
  std::shared_ptr<std::wstring> id = m_folderManager->GetFileID(focused);
  // Uses the medium thumbnail's path, or an empty one if the item has no icon path. An item
  // without a name is not previewed at all.
  const std::wstring path = item.iconPath ? MiddleThumbnailPath(*item.iconPath) : std::wstring();
  if (item.name && !item.name->empty())
    ShowItemPreview(path, *item.name, id ? *id : std::wstring(), item.isFolder != 0 ? 1 : 0);
}

void CJsFolderController::ShowItemPreview(const std::wstring&, const std::wstring&, const std::wstring&, int) {}
