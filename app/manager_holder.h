#pragma once
// The program's instances of the library's managers that the windows talk
// to: made once by the main dialog's start-up and kept until the process
// ends; the picture viewer's model is made on demand.

#include <memory>

#include "account/change_corp_space.h"
#include "account/login_manager.h"
#include "account/sso_login.h"
#include "account/user_info_manager.h"
#include "account/user_login_net.h"
#include "core/setting_manager.h"
#include "folders/share_list_manager.h"
#include "preview/picture_preview.h"
#include "preview/thumbnail_manager.h"
#include "transfer/upload_log_manager.h"

struct PicturePreviewRequest;

class CManagerHolder {
 public:
  static CManagerHolder& GetInstance();

  // Makes every manager not made yet (all but the picture viewer's), in slot order.
  void CreateManagers();
  // Does nothing: the managers live until the process ends.
  void ReleaseManagers();

  std::shared_ptr<CUserLoginManager>& GetUserLoginManager() { return m_userLoginManager; }
  std::shared_ptr<CUserInfoManager>& GetUserInfoManager() { return m_userInfoManager; }
  std::shared_ptr<CSettingManager>& GetSettingManager() { return m_settingManager; }
  std::shared_ptr<CShareListManager>& GetShareListManager() { return m_shareListManager; }
  std::shared_ptr<CSSOLoginManager>& GetSSOLoginManager() { return m_ssoLoginManager; }
  std::shared_ptr<CUserLoginNet>& GetUserLoginNet() { return m_userLoginNet; }
  std::shared_ptr<CUploadLogManager>& GetUploadLogManager() { return m_uploadLogManager; }
  std::shared_ptr<CChangeCorpSpaceManager>& GetChangeCorpSpaceManager() { return m_changeCorpSpaceManager; }
  std::shared_ptr<CPicturePreviewManager>& GetPicturePreviewManager() { return m_picturePreviewManager; }

  // The viewer's model for a request (the held one when there is one), its
  // strips of `position` cells; a request with records opens on the one at
  // curIndex. Empty for no request, position 0 or a request it cannot serve.
  std::shared_ptr<CPicturePreviewManager> CreatePicturePreviewManager(
      const std::shared_ptr<PicturePreviewRequest>& request, int position);
  // Drops the viewer's model: with force always, else only when neither
  // preview window is visible.
  void ReleasePicturePreviewManager(bool force);

  // Tests: empties every slot.
  void ResetForTest();

 private:
  CManagerHolder() = default;
  ~CManagerHolder();

  std::shared_ptr<CUserLoginManager> m_userLoginManager;
  std::shared_ptr<CUserInfoManager> m_userInfoManager;
  std::shared_ptr<CSettingManager> m_settingManager;
  std::shared_ptr<CShareListManager> m_shareListManager;
  std::shared_ptr<CSSOLoginManager> m_ssoLoginManager;
  std::shared_ptr<CPicturePreviewManager> m_picturePreviewManager;
  std::shared_ptr<CUserLoginNet> m_userLoginNet;
  std::shared_ptr<CUploadLogManager> m_uploadLogManager;
  std::shared_ptr<CChangeCorpSpaceManager> m_changeCorpSpaceManager;
};
