#pragma once
// The controller of a picture viewer window: it finds the window's
// controls, starts the shared picture-preview model, turns clicks and keys
// into the model's requests and follows the model's seven listener calls.
// The full viewer (CJsPicPreviewController) and the small one
// (CJsSmallPicPreviewController) differ only in the picture's rectangle, the
// window they hand over to, and what follows an opened original picture.
// User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "app/controller.h"
#include "app/picture_preview_request.h"
#include "platform/kit/UIlib.h"
#include "preview/picture_preview.h"

class CSettingManager;

// Messages a viewer's controller posts to its window.
constexpr plat::UINT kMsgPreviewNotice = 2347;        // wParam 0: a failure text, 1: arrows shown
constexpr plat::UINT kMsgPreviewDownloadNotice = 2348;
constexpr plat::UINT kMsgPreviewOriginalOpened = 2349;

// The strip's children that are not cells: two before, two after.
constexpr int kStripFrameChildren = 4;

// Where the large picture of the full viewer leaves room for the bars.
constexpr int kFullPreviewBars = 254;
constexpr int kSmallPreviewBars = 178;

class CJsPicPreviewController : public CController, public IPicturePreviewManagerListener {
 public:
  CJsPicPreviewController(std::shared_ptr<PicturePreviewRequest> request, DuiLib::CPaintManagerUI* pm);
  CJsPicPreviewController(const PicturePreviewState& state, DuiLib::CPaintManagerUI* pm);
  ~CJsPicPreviewController() override;

  void init() override;
  void Start();
  // Operation: a PicturePreviewAction; index: the clicked cell of 8.
  void NavigatePicture(int operation, int index);
  // 1 rotate left, 2 rotate right, 3 original, 4 share, 5 download, 6 stop the original.
  void OnToolbarCommand(int command);
  // Hands the picture to the small viewer; the window then closes.
  bool SwitchToSmallPreview() { return HandOver(); }
  uint32_t GetPictureListState();
  void UpdateNavigationButtons();

  void ItemListRefreshed(std::shared_ptr<PICTURE_LISTSTATE> state) override;
  void SmallThumbnailReady(std::shared_ptr<PICTURE_PREVIEWPREPARED> prepared) override;
  void BigThumbnailReady(std::shared_ptr<PICTURE_PREVIEWPREPARED> prepared) override;
  void BigThumbnailFailed(std::shared_ptr<PICTURE_PREVIEWFAIL> fail) override;
  void ActionFailed(std::shared_ptr<PICTURE_ACTIONFAIL> fail) override;
  void OriginalPictureReady(std::shared_ptr<ORIGINAL_PICTUREPREVIEW> original) override;
  void ThumbListSelected(std::shared_ptr<THUMBLIST_SELECTED> selected) override;

  // What tests read.
  int StripIndex() const { return m_stripIndex; }
  int PreviousStripIndex() const { return m_previousStripIndex; }
  int CellCount() const { return m_cellCount; }
  int Rotation() const { return m_rotation; }
  bool HandedOver() const { return m_handedOver; }
  bool OpenedFromState() const { return m_openedFromState; }
  const std::wstring& CurrentPicturePath() const { return m_currentPath; }
  const std::shared_ptr<CPicturePreviewManager>& PreviewManager() const { return m_previewManager; }

 protected:
  enum class Variant { Full, Small };
  CJsPicPreviewController(const PicturePreviewState& state, DuiLib::CPaintManagerUI* pm, Variant variant);

  // Builds the state and asks the window manager for the other viewer.
  bool HandOver();

 private:
  DuiLib::CControlUI* Cell(int index) const;
  DuiLib::COptionUI* CellButton(int index) const;
  // The image attribute of a picture file fitted into rc.
  std::wstring ImageAttr(const std::wstring& path, plat::RECT rc, bool sideways) const;
  plat::RECT LargeRect() const;
  plat::RECT WindowPictureRect() const;
  void ShowPicture(const std::wstring& path, bool sideways, double rotation);
  void ShowFailure();
  void Rotate(int degrees);
  void DownloadPicture(int type);
  void StopOriginalDownload();
  void SetNameText(const std::wstring& name);
  bool WindowVisible() const;
  bool WindowExists() const;
  void Post(plat::UINT msg, plat::WPARAM wParam);
  // Opens a downloaded original when it is a picture; false when refused.
  static bool OpenOriginal(const std::wstring& path);

  const Variant m_variant;
  std::shared_ptr<PicturePreviewRequest> m_request;
  int m_previousStripIndex = -1;
  int m_stripIndex = -1;
  int m_cellCount = 0;
  PicturePreviewState m_openedState;
  bool m_openedFromState = false;
  std::wstring m_currentPath;
  int m_rotation = 0;
  bool m_handedOver = false;
  int m_screenWidth = 0;
  int m_screenHeight = 0;
  std::shared_ptr<CSettingManager> m_settingManager;
  std::shared_ptr<CPicturePreviewManager> m_previewManager;
  bool m_listening = false;
  DuiLib::CPaintManagerUI* m_pm = nullptr;

  DuiLib::CControlUI* m_picture = nullptr;        // "pic_pre_layout"
  DuiLib::CContainerUI* m_strip = nullptr;        // "thumb_layout"
  DuiLib::CControlUI* m_messageBar = nullptr;     // "msg_close_btn"
  DuiLib::CControlUI* m_failLabel = nullptr;      // "previewfail_label"
  DuiLib::CControlUI* m_loading = nullptr;        // "preview_loading"
  DuiLib::CControlUI* m_downloadNotice = nullptr; // "previewdownload_label"
  DuiLib::CControlUI* m_toolbar = nullptr;        // "pic_toolbar_layout"
  DuiLib::CControlUI* m_name = nullptr;           // "picpreivew_name"
  DuiLib::CControlUI* m_goAhead = nullptr;
  DuiLib::CControlUI* m_goBackward = nullptr;
  DuiLib::CControlUI* m_leftCircle = nullptr;
  DuiLib::CControlUI* m_rightCircle = nullptr;
  DuiLib::CControlUI* m_original = nullptr;
  DuiLib::CControlUI* m_share = nullptr;
  DuiLib::CControlUI* m_download = nullptr;
  DuiLib::CControlUI* m_delete = nullptr;
  DuiLib::CControlUI* m_prePage = nullptr;
  DuiLib::CControlUI* m_nextPage = nullptr;
};

// The small viewer's controller: built from a state only; its picture fills
// the window less its bars, and it hands over to the full viewer.
class CJsSmallPicPreviewController : public CJsPicPreviewController {
 public:
  CJsSmallPicPreviewController(const PicturePreviewState& state, DuiLib::CPaintManagerUI* pm)
      : CJsPicPreviewController(state, pm, Variant::Small) {}
  bool SwitchToFullPreview() { return HandOver(); }
  bool SwitchToSmallPreview() = delete;
};
