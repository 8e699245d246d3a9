#pragma once
// The controller framework of the program's frame windows: a window keeps
// its controllers by key (a pointer to one of the key constants below,
// compared by identity, not by text), creates its native window and then
// lets every controller find its controls.

#include <map>
#include <memory>

class CController {
 public:
  virtual ~CController() = default;
  // Called once after the window exists.
  virtual void init() {}
};

class CControllerManager {
 public:
  virtual ~CControllerManager();
  // The frame window's Create call.
  virtual void CreateWnd() = 0;

  // Stores the controller under a key not yet used; false (and the
  // controller is not kept) for a null or used key.
  bool AddController(std::shared_ptr<CController> controller, const wchar_t* const* key);
  std::shared_ptr<CController> GetController(const wchar_t* const* key) const;
  void RemoveAllControllers();
  // CreateWnd, then init of every controller in key order.
  void Initialize();

 private:
  std::map<const wchar_t* const*, std::shared_ptr<CController>> m_controllers;
};

// The shared key constants; pass their addresses.
extern const wchar_t* const kAboutManagerKey;         // "AboutManager"
extern const wchar_t* const kConfirmManagerKey;       // "ConfirmManager"
extern const wchar_t* const kSettingKey;              // "Setting"
extern const wchar_t* const kUploadLogManagerKey;     // "UploadLogManager"
extern const wchar_t* const kFamilyListKey;           // "FamilyListkey"
extern const wchar_t* const kFMMainWndManagerKey;     // "FMMainWndManager"
extern const wchar_t* const kFMFolderManagerKey;      // "FMFolderManager"
extern const wchar_t* const kFMTransferManagerWndKey; // "FMTransferManagerWnd"
extern const wchar_t* const kLoginManagerKey;         // "LoginManager"
extern const wchar_t* const kPicPreviewManagerKey;    // "PicPreviewManager"
extern const wchar_t* const kSmallPicPreviewManagerKey;  // "SmallPicPreviewManager"
extern const wchar_t* const kMainManagerKey;          // "MainManager"
extern const wchar_t* const kFolderManagerKey;        // "FolderManager"
extern const wchar_t* const kSharedDetailManagerKey;  // "SharedDetailManager"
extern const wchar_t* const kTransferManagerWndKey;   // "TransferManagerWnd"
extern const wchar_t* const kSharedListManagerKey;    // "SharedListManager"
