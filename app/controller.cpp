// The controller framework (see controller.h).
#include "app/controller.h"

// These are const, so on their own they would have internal linkage; the extern declarations in
// the included header give each one a single address for the whole program, and that address is
// the lookup key.
const wchar_t* const kAboutManagerKey = L"AboutManager";
const wchar_t* const kConfirmManagerKey = L"ConfirmManager";
const wchar_t* const kSettingKey = L"Setting";
const wchar_t* const kUploadLogManagerKey = L"UploadLogManager";
const wchar_t* const kFamilyListKey = L"FamilyListkey";
const wchar_t* const kFMMainWndManagerKey = L"FMMainWndManager";
const wchar_t* const kFMFolderManagerKey = L"FMFolderManager";
const wchar_t* const kFMTransferManagerWndKey = L"FMTransferManagerWnd";
const wchar_t* const kLoginManagerKey = L"LoginManager";
const wchar_t* const kPicPreviewManagerKey = L"PicPreviewManager";
const wchar_t* const kSmallPicPreviewManagerKey = L"SmallPicPreviewManager";
const wchar_t* const kMainManagerKey = L"MainManager";
const wchar_t* const kFolderManagerKey = L"FolderManager";
const wchar_t* const kSharedDetailManagerKey = L"SharedDetailManager";
const wchar_t* const kTransferManagerWndKey = L"TransferManagerWnd";
const wchar_t* const kSharedListManagerKey = L"SharedListManager";

CControllerManager::~CControllerManager() { m_controllers.clear(); }

bool CControllerManager::AddController(std::shared_ptr<CController> controller, const wchar_t* const* key) {
  // The first controller under a key stays; a second add is refused, not swapped in. A null
  // controller is not refused: it takes the key, and GetController then answers null just as for
  // an unknown key.
  if (!key || m_controllers.count(key)) return false;
  m_controllers.emplace(key, std::move(controller));
  return true;
}

std::shared_ptr<CController> CControllerManager::GetController(const wchar_t* const* key) const {
  if (!key) return nullptr;
  auto it = m_controllers.find(key);
  return it == m_controllers.end() ? nullptr : it->second;
}

void CControllerManager::RemoveAllControllers() { m_controllers.clear(); }

void CControllerManager::Initialize() {
  CreateWnd();
  // A controller may look others up while it initialises: walk a copy.
  const auto controllers = m_controllers;
  // The copy also shares ownership, so a controller removed by another's init lives until the loop
  // ends and is still initialised, while one added meanwhile is not. Key order here is address
  // order, not the order of adding.
  for (auto& [key, controller] : controllers)
    if (controller) controller->init();
}
