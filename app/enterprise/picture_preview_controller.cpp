// The picture viewers' controller (see picture_preview_controller.h).
#include "app/enterprise/picture_preview_controller.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/display_funcs.h"
#include "app/manager_holder.h"
#include "app/wnd_manager.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "folders/file_system_manager.h"
#include "platform/image_codec.h"

using namespace DuiLib;
using namespace plat;

namespace {

// Drives the full and the small picture viewer with one controller class, told apart by a variant.
// Start has to come first: it finds the controls, creates the preview manager, registers as its
// listener and asks for the file list. User input goes to the manager through the navigation and
// toolbar methods, and the manager's answers come back through the listener methods, which replace
// the loading look with a picture or a failure. Strip index, rotation and current path tie both
// directions together. HandOver passes the index, the rotation and the request to the other
// viewer.
const wchar_t kDownloadingOriginal[] = L"正在下载原图...";
const wchar_t kOriginalFailed[] = L"原图下载失败";
const wchar_t kDeleteFailed[] = L"删除失败";

// The drawing area inside a strip cell, 42 by 42 (43 - 1), starting one unit in from the top left
// corner.
constexpr RECT kCellRect{1, 1, 43, 43};

// Odd quarter turns swap width and height. The angle may exceed a full turn: 450 / 90 = 5 is odd,
// so sideways, while 540 / 90 = 6 is even, so upright.
bool LiesSideways(int rotation) { return (rotation / 90) % 2 != 0; }

// Accepts null, so callers can pass the result of a failed control lookup or of Cell() unchecked.
void SetShown(CControlUI* c, bool show) {
  if (c) c->SetVisible(show);
}

bool IsShown(const CControlUI* c) { return c && c->IsVisible(); }

// A downloaded original is handed to the desktop only when its name and
// its first bytes both say picture: the file came from the cloud, and a
// misnamed program must not be opened by double-click rules.
bool IsPictureFile(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'/');
  // Without a slash the whole path serves as the name.
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (CFileSystemManager::Get().GetMediaType(WideToUtf8(name)) != 1) return false;
  std::ifstream in(ToFsPath(path), std::ios::binary);
  if (!in) return false;
  // Only the head of the file is read, so the picture's size has to be found within the first 64
  // KB.
  std::vector<char> head(64 * 1024);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the buffer puts the stream in a failed state although its bytes arrived,
  // so the count decides and not the stream: a 10 KB file gives 10240 here.
  const std::streamsize got = in.gcount();
  if (got <= 0) return false;
  int width = 0, height = 0;
  return ReadImageSize(head.data(), static_cast<std::size_t>(got), width, height) && width > 0 && height > 0;
}

}  // namespace

// The fresh start is always the full viewer. The strip index is left to Start, which takes it from
// the manager.
CJsPicPreviewController::CJsPicPreviewController(std::shared_ptr<PicturePreviewRequest> request, CPaintManagerUI* pm)
    : m_variant(Variant::Full), m_request(std::move(request)), m_pm(pm) {
  m_screenWidth = GetSystemMetrics(SM_CXSCREEN);
  m_screenHeight = GetSystemMetrics(SM_CYSCREEN);
}

CJsPicPreviewController::CJsPicPreviewController(const PicturePreviewState& state, CPaintManagerUI* pm)
    : CJsPicPreviewController(state, pm, Variant::Full) {}

// Takes over index, rotation and request from the viewer that handed over. m_openedFromState keeps
// Start from replacing the index and lets the first list refresh draw the picture at the old
// rotation.
CJsPicPreviewController::CJsPicPreviewController(const PicturePreviewState& state, CPaintManagerUI* pm,
                                                 Variant variant)
    : m_variant(variant),
      m_request(state.request),
      m_previousStripIndex(state.stripIndex),
      m_stripIndex(state.stripIndex),
      m_openedState(state),
      m_openedFromState(true),
      m_rotation(state.rotation),
      m_pm(pm) {
  // Only the full viewer fits pictures to the screen (see LargeRect), so only it needs these
  // sizes.
  if (m_variant == Variant::Full) {
    m_screenWidth = GetSystemMetrics(SM_CXSCREEN);
    m_screenHeight = GetSystemMetrics(SM_CYSCREEN);
  }
}

// The listener is removed before the manager is let go, so that a manager still held elsewhere
// cannot call into a destroyed controller.
CJsPicPreviewController::~CJsPicPreviewController() {
  if (m_previewManager && m_listening) m_previewManager->RemoveListener(this);
  m_previewManager.reset();
  CManagerHolder::GetInstance().ReleasePicturePreviewManager(false);
}

// Looks the controls up by name. A name the layout lacks leaves a null pointer, which is why the
// other methods test controls before use. Nothing here deletes them.
void CJsPicPreviewController::init() {
  if (!m_pm) return;
  m_picture = m_pm->FindControl(L"pic_pre_layout");
  m_strip = dynamic_cast<CContainerUI*>(m_pm->FindControl(L"thumb_layout"));
  m_messageBar = m_pm->FindControl(L"msg_close_btn");
  m_failLabel = m_pm->FindControl(L"previewfail_label");
  m_loading = m_pm->FindControl(L"preview_loading");
  m_downloadNotice = m_pm->FindControl(L"previewdownload_label");
  m_toolbar = m_pm->FindControl(L"pic_toolbar_layout");
  m_name = m_pm->FindControl(L"picpreivew_name");
  m_goAhead = m_pm->FindControl(L"goahead_btn");
  m_goBackward = m_pm->FindControl(L"gobackward_btn");
  m_leftCircle = m_pm->FindControl(L"leftcircle");
  m_rightCircle = m_pm->FindControl(L"rightcircle");
  m_original = m_pm->FindControl(L"pic_original");
  m_share = m_pm->FindControl(L"pic_share");
  m_download = m_pm->FindControl(L"pic_download");
  m_delete = m_pm->FindControl(L"pic_delete");
  m_prePage = m_pm->FindControl(L"pre_page");
  m_nextPage = m_pm->FindControl(L"next_page");
}

// ---- helpers ----

CControlUI* CJsPicPreviewController::Cell(int index) const {
  // Valid indexes run from 0 to m_cellCount - 1. The strip's first two children are not cells, so
  // cell 0 is item 2 and cell 3 is item 5.
  if (!m_strip || index < 0 || index >= m_cellCount) return nullptr;
  return m_strip->GetItemAt(index + 2);
}

// The button is the cell's first child. The result is null for a bad index, an empty cell or a
// child of another type.
COptionUI* CJsPicPreviewController::CellButton(int index) const {
  auto* cell = dynamic_cast<CContainerUI*>(Cell(index));
  if (!cell || cell->GetCount() < 1) return nullptr;
  return dynamic_cast<COptionUI*>(cell->GetItemAt(0));
}

// Builds the kit's image string for a path, fitted into rc. When a tail is returned it also has to
// close the quote opened after file=, since only the fallback adds one here.
std::wstring CJsPicPreviewController::ImageAttr(const std::wstring& path, RECT rc, bool sideways) const {
  const std::wstring tail = BuildFittedImageAttr(m_pm, rc, path, sideways);
  // Without the picture's size the kit draws it over the whole control.
  return tail.empty() ? L"file='" + path + L"'" : L"file='" + path + tail;
}

// The window's picture area, moved to the origin and shortened by the variant's bars. A window
// from (100, 50) to (900, 650) gives a width of 800 and a height of 600 less the bars.
RECT CJsPicPreviewController::WindowPictureRect() const {
  RECT rc{};
  if (m_pm) GetWindowRect(m_pm->GetPaintWindow(), &rc);
  const int bars = m_variant == Variant::Full ? kFullPreviewBars : kSmallPreviewBars;
  return RECT{0, 0, rc.right - rc.left, rc.bottom - rc.top - bars};
}

// The full viewer uses the screen size read at construction, so the result does not depend on how
// large its window is at the moment.
RECT CJsPicPreviewController::LargeRect() const {
  if (m_variant == Variant::Full) return RECT{0, 0, m_screenWidth, m_screenHeight - kFullPreviewBars};
  return WindowPictureRect();
}

// Swaps the loading or failure look for the picture. It changes neither m_rotation nor
// m_currentPath; callers keep those in step, because Rotate and ActionFailed work from them.
void CJsPicPreviewController::ShowPicture(const std::wstring& path, bool sideways, double rotation) {
  if (!m_picture) return;
  const std::wstring attr = ImageAttr(path, LargeRect(), sideways);
  m_picture->SetBitmapRotation(rotation);
  m_picture->SetBkImage(attr.c_str());
  SetShown(m_failLabel, false);
  SetShown(m_loading, false);
  SetShown(m_toolbar, true);
}

// Clears the image as well, so no earlier picture stays behind the failure label. The toolbar
// comes back because the loading look had hidden it.
void CJsPicPreviewController::ShowFailure() {
  SetShown(m_failLabel, true);
  SetShown(m_loading, false);
  SetShown(m_toolbar, true);
  if (m_picture) m_picture->SetBkImage(L"");
}

void CJsPicPreviewController::SetNameText(const std::wstring& name) {
  if (!m_name) return;
  m_name->SetText(name.c_str());
  m_name->SetToolTip(name.c_str());
  m_name->NeedParentUpdate();
}

// Stricter than WindowExists: a hidden window fails here but passes there.
bool CJsPicPreviewController::WindowVisible() const {
  return m_pm && m_pm->GetPaintWindow() && IsWindowVisible(m_pm->GetPaintWindow());
}

bool CJsPicPreviewController::WindowExists() const { return m_pm && IsWindow(m_pm->GetPaintWindow()); }

// Posting queues the message and returns at once, so a listener method can ask for the window to
// close without the close running inside its own call.
void CJsPicPreviewController::Post(UINT msg, WPARAM wParam) {
  if (m_pm && m_pm->GetPaintWindow()) PostMessageW(m_pm->GetPaintWindow(), msg, wParam, 0);
}

// ---- start ----

void CJsPicPreviewController::Start() {
  init();
  if (!m_strip) return;
  // The strip's frame children are not cells. The floor of 0 keeps a sparse layout from giving a
  // negative count.
  m_cellCount = std::max(0, m_strip->GetCount() - kStripFrameChildren);
  // The middle cell, for instance 3 of 7 cells ((7 - 1) / 2). It stands only when no manager can
  // be had; otherwise the manager's initial index replaces it below.
  if (!m_openedFromState) m_stripIndex = m_previousStripIndex = (m_cellCount - 1) / 2;
  CManagerHolder& holder = CManagerHolder::GetInstance();
  // The manager is created and listened to before UpdateFileList, so the answer to that first
  // request has a receiver.
  if (m_request && !m_previewManager) {
    m_previewManager = holder.CreatePicturePreviewManager(m_request, m_cellCount);
    if (m_previewManager) {
      m_previewManager->AddListener(this);
      m_listening = true;
    }
  }
  if (!m_settingManager) m_settingManager = holder.GetSettingManager();
  if (!m_previewManager) return;
  if (!m_openedFromState) m_stripIndex = m_previousStripIndex = m_previewManager->GetInitCurIndex();
  const int size = m_previewManager->GetListDataSize();
  // The whole list fits into the strip, so there is nothing to page through.
  if (size > 0 && size <= m_cellCount) {
    SetShown(m_prePage, false);
    SetShown(m_nextPage, false);
  }
  // The loading look is set before the request, so that an answer arriving during the call is not
  // covered up again.
  SetShown(m_loading, true);
  SetShown(m_toolbar, false);
  m_previewManager->UpdateFileList();
}

// ---- navigation ----

uint32_t CJsPicPreviewController::GetPictureListState() {
  return m_previewManager ? m_previewManager->GetPictureListState() : 0;
}

// Each state bit hides one button: 1 go-ahead, 2 go-backward, 4 previous page, 8 next page. State
// 5 (1 + 4) hides go-ahead and previous page and shows the other two. Without a manager the state
// is 0 and all four show.
void CJsPicPreviewController::UpdateNavigationButtons() {
  if (!m_goAhead || !m_goBackward || !m_prePage || !m_nextPage) return;
  const uint32_t state = GetPictureListState();
  const bool ahead = !(state & 1), backward = !(state & 2);
  m_goAhead->SetVisible(ahead);
  m_goBackward->SetVisible(backward);
  if (ahead || backward) Post(kMsgPreviewNotice, 1);
  m_prePage->SetVisible(!(state & 4));
  m_nextPage->SetVisible(!(state & 8));
}

// Moves the strip index, puts up the loading look and passes the step to the manager. A result of
// 0 means refused, and index and look are then put back; otherwise the picture arrives later
// through the listener methods.
void CJsPicPreviewController::NavigatePicture(int operation, int index) {
  if (operation == 0 || !m_previewManager) return;
  const int remembered = m_stripIndex;
  switch (operation) {
    // Ahead means toward index 0, and backward toward the end of the strip.
    case PicturePreview_GoAhead: m_stripIndex = std::max(0, m_stripIndex - 1); break;
    case PicturePreview_GoBackward: {
      m_stripIndex = std::min(m_stripIndex + 1, m_cellCount - 1);
      const int size = m_previewManager->GetListDataSize();
      // Stops at the last picture when the list does not fill the strip: with 7 cells, 3 pictures
      // and index 2, the step gives 3 and this brings it back to 2.
      if (size < m_cellCount) m_stripIndex = std::min(m_stripIndex, size - 1);
      break;
    }
    case PicturePreview_Delete: break;
    case PicturePreview_Click: m_stripIndex = index; break;
    case PicturePreview_PreviousPage:
    case PicturePreview_NextPage:
      // A list that fits on one page is left before anything has been changed, so nothing needs
      // restoring.
      if (m_previewManager->GetListDataSize() <= m_cellCount) return;
      // After a page turn the selection sits in the middle cell.
      m_stripIndex = (m_cellCount - 1) / 2;
      break;
    default: break;
  }
  // From here on pictures are drawn upright; the rotation taken over belonged to the picture shown
  // at opening.
  m_openedFromState = false;

  // The loading look, remembering what it replaces for a refused request.
  const bool all = m_failLabel && m_loading && m_toolbar && m_picture && m_messageBar && m_original && m_downloadNotice;
  bool loadingWas = false, barWas = false;
  CStdString image;
  if (all) {
    m_failLabel->SetVisible(false);
    loadingWas = m_loading->IsVisible();
    m_loading->SetVisible(true);
    m_toolbar->SetVisible(false);
    barWas = m_messageBar->IsVisible();
    m_messageBar->SetVisible(false);
    m_original->SetEnabled(true);
    // Saved before it is cleared, as this string is the only way back to the old image after a
    // refusal.
    image = m_picture->GetBkImage();
    m_picture->SetBkImage(L"");
    m_downloadNotice->SetVisible(false);
  }

  // The manager gets both the new and the previous index, so m_previousStripIndex may only be
  // updated after this call.
  const int result = m_previewManager->DoAction(m_stripIndex, operation, m_previousStripIndex);
  if (result != 0) m_rotation = 0;
  else m_stripIndex = remembered;
  m_previousStripIndex = m_stripIndex;

  if (result == 0 && all) {
    m_loading->SetVisible(loadingWas);
    // Toolbar and loading sign exclude each other: the toolbar returns only if no loading was
    // under way before.
    m_toolbar->SetVisible(!loadingWas);
    if (barWas) {
      m_messageBar->SetVisible(true);
      m_original->SetEnabled(false);
      if (m_downloadNotice->IsVisible()) m_downloadNotice->SetVisible(false);
    }
    if (!image.IsEmpty()) {
      // On a refusal m_rotation has kept its value, so the old image comes back at its old angle.
      m_picture->SetBitmapRotation(m_rotation);
      m_picture->SetBkImage(image.GetData());
    }
  }
}

// ---- toolbar ----

void CJsPicPreviewController::OnToolbarCommand(int command) {
  switch (command) {
    case 1: Rotate(90); break;
    // A turn of 270 degrees is a quarter turn the other way.
    case 2: Rotate(270); break;
    case 3: DownloadPicture(0); break;
    case 4: break;
    case 5: DownloadPicture(1); break;
    case 6: StopOriginalDownload(); break;
    default: break;
  }
  // Command 5 has just put up the download notice through DownloadPicture(1); any other command
  // takes it down.
  if (command != 5) SetShown(m_downloadNotice, false);
}

// Does nothing without a current path, as after a failed load. The angle is added up without
// wrapping, which LiesSideways allows for.
void CJsPicPreviewController::Rotate(int degrees) {
  if (m_currentPath.empty() || !m_pm || !m_picture) return;
  // The picture lies sideways after the turn when it stood upright before.
  const std::wstring attr = ImageAttr(m_currentPath, WindowPictureRect(), !LiesSideways(m_rotation));
  m_rotation += degrees;
  m_picture->SetBitmapRotation(static_cast<double>(m_rotation));
  m_picture->NeedParentUpdate();
  m_picture->SetBkImage(attr.c_str());
}

// Type 0 fetches the original and reports in the message bar; type 1 shows the short download
// notice instead. Without a known download folder nothing happens.
void CJsPicPreviewController::DownloadPicture(int type) {
  if (!m_previewManager || !m_settingManager) return;
  std::shared_ptr<std::wstring> folder = m_settingManager->GetLastDownLoadPath();
  if (!folder || folder->empty()) return;
  std::error_code ec;
  const std::filesystem::path dir = ToFsPath(*folder);
  // The error_code overloads report file system errors without throwing. Only the last folder
  // level is created.
  if (!std::filesystem::exists(dir, ec)) std::filesystem::create_directory(dir, ec);
  if (type == 0 && m_messageBar && m_original && m_downloadNotice) {
    m_messageBar->SetText(kDownloadingOriginal);
    m_messageBar->SetVisible(true);
    // Stays disabled while the original is on its way; OriginalPictureReady enables it again on
    // state 1 or 3.
    m_original->SetEnabled(false);
    if (m_downloadNotice->IsVisible()) m_downloadNotice->SetVisible(false);
  }
  if (type == 1 && m_downloadNotice && m_messageBar && m_pm) {
    m_downloadNotice->SetVisible(true);
    if (m_messageBar->IsVisible()) m_messageBar->SetVisible(false);
    Post(kMsgPreviewDownloadNotice, 0);
  }
  // Only a nonzero result counts as a new task.
  if (m_previewManager->DoDownload(folder, type) != 0) CWndManager::GetInstance().OnTaskAdded(1);
}

void CJsPicPreviewController::StopOriginalDownload() {
  if (!m_previewManager) return;
  if (m_previewManager->StopOriPictureDownload() != 0) return;  // state 3 follows
  // On a result of 0 the look is reset here instead of by a later state call.
  SetShown(m_messageBar, false);
  if (m_original) m_original->SetEnabled(true);
}

// ---- hand-over ----

bool CJsPicPreviewController::HandOver() {
  if (!m_messageBar || !m_failLabel || !m_loading || !m_request) return false;
  PicturePreviewState state;
  state.messageBarVisible = m_messageBar->IsVisible();
  state.failureVisible = m_failLabel->IsVisible();
  state.loadingVisible = m_loading->IsVisible();
  state.stripIndex = m_stripIndex;
  state.rotation = m_rotation;
  state.request = m_request;
  // Set first: the new viewer's listener calls may come while it opens.
  m_handedOver = true;
  if (m_variant == Variant::Full) CWndManager::GetInstance().ShowSmallPicPreview(state);
  else CWndManager::GetInstance().ShowPicturePreview(state);
  return true;
}

// ---- the model's calls ----

void CJsPicPreviewController::ItemListRefreshed(std::shared_ptr<PICTURE_LISTSTATE> state) {
  if (!state || m_handedOver || state->state != 1 || !m_previewManager || !m_pm) return;
  if (m_stripIndex < 0 || m_stripIndex >= m_cellCount) return;
  auto items = m_previewManager->GetItemListDataByIndex(m_stripIndex);
  if (!items) {
    Post(WM_CLOSE, 0);
    UpdateNavigationButtons();
    return;
  }
  const int n = static_cast<int>(items->size());
  // An empty list, as after deleting the last picture, closes the viewer.
  if (n < 1) {
    Post(WM_CLOSE, 0);
    return;
  }
  if (n > m_cellCount) return;
  for (int i = 0; i < m_cellCount; ++i) SetShown(Cell(i), i < n);
  // The list may have shrunk: index 4 with 4 remaining pictures becomes 3.
  m_stripIndex = std::min(m_stripIndex, n - 1);
  m_previousStripIndex = m_stripIndex;
  for (int i = 0; i < n; ++i) {
    const auto& item = (*items)[i];
    if (!item) continue;
    if (item->thumbnailPath && !item->thumbnailPath->empty() && IsShown(Cell(i))) {
      if (COptionUI* button = CellButton(i)) {
        button->SetBkImage(ImageAttr(*item->thumbnailPath, kCellRect, false).c_str());
        if (i == m_stripIndex) button->Selected(true, true, true);
      }
    }
    if (i != m_stripIndex) continue;
    // Without a large picture yet, the current look stays until BigThumbnailReady or
    // BigThumbnailFailed comes.
    if (item->largePicturePath && !item->largePicturePath->empty() && m_picture) {
      const bool sideways = m_openedFromState && LiesSideways(m_rotation);
      ShowPicture(*item->largePicturePath, sideways, m_openedFromState ? m_rotation : 0);
      m_currentPath = *item->largePicturePath;
    }
    SetNameText(item->name ? *item->name : std::wstring());
  }
  UpdateNavigationButtons();
}

void CJsPicPreviewController::SmallThumbnailReady(std::shared_ptr<PICTURE_PREVIEWPREPARED> prepared) {
  // Type 1 marks a picture for the strip; BigThumbnailReady takes the other types.
  if (!prepared || !IsShown(m_strip) || prepared->type != 1) return;
  if (prepared->index < 0 || prepared->index >= m_cellCount || !prepared->path || prepared->path->empty()) return;
  if (!IsShown(Cell(prepared->index))) return;
  if (COptionUI* button = CellButton(prepared->index)) {
    button->SetBkImage(ImageAttr(*prepared->path, kCellRect, false).c_str());
    if (m_pm) m_pm->Invalidate();
  }
}

void CJsPicPreviewController::BigThumbnailReady(std::shared_ptr<PICTURE_PREVIEWPREPARED> prepared) {
  if (!prepared || !m_picture || !m_pm || m_handedOver || prepared->type == 1) return;
  if (!prepared->path || prepared->path->empty() || !WindowVisible()) return;
  // A newly prepared picture starts upright, so the stored angle is reset to match what is drawn.
  m_rotation = 0;
  ShowPicture(*prepared->path, false, 0);
  m_pm->Invalidate();
  m_currentPath = *prepared->path;
}

void CJsPicPreviewController::BigThumbnailFailed(std::shared_ptr<PICTURE_PREVIEWFAIL> fail) {
  if (!fail || !fail->message || fail->message->empty()) return;
  // With the path gone, Rotate does nothing and a failed delete shows the failure look again.
  m_currentPath.clear();
  ShowFailure();
}

// Handles failed deletes only. NavigatePicture blanked the picture when the delete began, so it is
// drawn again from m_currentPath, or the failure look returns if there is none.
void CJsPicPreviewController::ActionFailed(std::shared_ptr<PICTURE_ACTIONFAIL> fail) {
  if (!fail || fail->action != PicturePreview_Delete || !WindowExists()) return;
  if (m_messageBar) {
    m_messageBar->SetText(kDeleteFailed);
    m_messageBar->SetVisible(true);
  }
  Post(kMsgPreviewNotice, 0);
  if (!m_currentPath.empty()) ShowPicture(m_currentPath, LiesSideways(m_rotation), m_rotation);
  else ShowFailure();
}

void CJsPicPreviewController::OriginalPictureReady(std::shared_ptr<ORIGINAL_PICTUREPREVIEW> original) {
  if (!original) return;
  // The full viewer must be visible, while the small one only has to exist, so it still handles
  // the result while hidden.
  if (m_variant == Variant::Full ? !WindowVisible() : !WindowExists()) return;
  // Bar and button follow only the picture on view. The opening further down also applies to
  // originals of other pictures.
  if (original->isCurrent) {
    switch (original->state) {
      case 0:
        if (m_messageBar) {
          m_messageBar->SetText(kDownloadingOriginal);
          m_messageBar->SetVisible(true);
        }
        if (IsShown(m_downloadNotice)) m_downloadNotice->SetVisible(false);
        if (m_original) m_original->SetEnabled(false);
        break;
      case 1:
      case 3:
        SetShown(m_messageBar, false);
        if (m_original) m_original->SetEnabled(true);
        break;
      case 2:
        if (m_messageBar) m_messageBar->SetText(kOriginalFailed);
        Post(kMsgPreviewNotice, 0);
        break;
      default: break;
    }
  }
  if (original->state != 1 || !original->path || original->path->empty()) return;
  // The full viewer gives way to the small one only when the desktop got the file.
  if (OpenOriginal(*original->path) && m_variant == Variant::Full) Post(kMsgPreviewOriginalOpened, 0);
}

// Returns false if the file fails the picture check; true means it was passed to the desktop.
bool CJsPicPreviewController::OpenOriginal(const std::wstring& path) {
  if (!IsPictureFile(path)) return false;
  // The path travels as one argument; nothing of it is read as a command.
  ShellOpenFile(path);
  return true;
}

void CJsPicPreviewController::ThumbListSelected(std::shared_ptr<THUMBLIST_SELECTED> selected) {
  if (!m_pm || m_handedOver || !selected || !selected->name || !WindowVisible()) return;
  // The selected cell is marked only if it is shown; name and navigation buttons are updated
  // either way.
  if (m_stripIndex >= 0 && m_stripIndex <= m_cellCount - 1 && IsShown(Cell(m_stripIndex)))
    if (COptionUI* button = CellButton(m_stripIndex)) button->Selected(true, true, true);
  SetNameText(*selected->name);
  UpdateNavigationButtons();
}
