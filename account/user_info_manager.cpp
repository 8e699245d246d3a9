/*
 * Turns the user manager's answers into a display record and a picture file, and passes news of
 * both to the listeners. Member info comes back through UserInfoUpdated, which refreshes the
 * record and notifies on the main thread, while extended info with a picture address starts a
 * download. m_lock guards the record and the current download task, and is released before a
 * listener or a task is called. Sign-in state, errors and session keys are read from their
 * managers on each call and not kept here.
 */
#include "account/user_info_manager.h"

#include <filesystem>
#include <vector>

#include "api/account_ops.h"
#include "api/family.h"
#include "core/env.h"
#include "core/private_file.h"
#include "core/strutil.h"
#include "net/session.h"
#include "net/session_manager.h"

// Stands between the download task and the manager: the task keeps a plain
// pointer to its delegate and may be finishing a call while the manager is
// destroyed, so the delegate outlives the manager and forgets it first.
class PortraitDownloadDelegate : public IDownLoadFileDelegate {
 public:
  explicit PortraitDownloadDelegate(CUserInfoManager* owner) : owner_(owner) {}
  ~PortraitDownloadDelegate() override = default;

  void DidDownLoadFinished() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_) owner_->DidDownLoadFinished();
  }
  // Waits for a call that is under way.
  void Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = nullptr;
  }

 private:
  std::mutex mutex_;
  CUserInfoManager* owner_;
};

namespace {

// Detached delegates stay until the process ends.
void Retire(std::shared_ptr<PortraitDownloadDelegate> delegate) {
  static std::mutex lock;
  // Allocated and never freed, so static destruction at exit cannot take a delegate from a task
  // that still points to it.
  static auto* retired = new std::vector<std::shared_ptr<PortraitDownloadDelegate>>();
  std::lock_guard<std::mutex> guard(lock);
  retired->push_back(std::move(delegate));
}


}  // namespace

UserDisplayInfo::UserDisplayInfo() = default;
// Copies the pointers, not the strings. An earlier copy keeps its text because UserInfoUpdated
// puts new pointers in the record and does not write through the old ones.
UserDisplayInfo::UserDisplayInfo(const UserDisplayInfo&) = default;
UserDisplayInfo::~UserDisplayInfo() = default;

CUserInfoManager::CUserInfoManager() : m_portraitDelegate(std::make_shared<PortraitDownloadDelegate>(this)) {
  CUserManager::Get().AddListener(this);
}

// The order matters: the listener is removed first, then the delegate lets go of this object, and
// after that the task is stopped. The delegate is retired rather than freed because the task holds
// a plain pointer to it.
CUserInfoManager::~CUserInfoManager() {
  CUserManager::Get().RemoveListener(this);
  m_portraitDelegate->Detach();
  std::shared_ptr<CReactorTask> task;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    task = std::move(m_portraitTask);
  }
  if (task) task->Stop();
  Retire(std::move(m_portraitDelegate));
}

UserState_Login CUserInfoManager::GetLoginState() {
  const UserState_Login state = CUserManager::Get().GetLoginState();
  switch (static_cast<int32_t>(state)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
      return state;
    default:
      return UserState_LoggedOut;
  }
}

std::shared_ptr<UserDisplayInfo> CUserInfoManager::GetUserDisplayInfo() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_display ? std::make_shared<UserDisplayInfo>(*m_display) : nullptr;
}

void CUserInfoManager::DoRequestUserInfo(bool force) {
  m_requestFlag = false;
  CUserManager::Get().RequestMemberInfo(force ? 1 : 0, this);
}

void CUserInfoManager::DoRequestUserExInfo(bool force) { CUserManager::Get().RequestUserInfoExt(force ? 1 : 0); }

void CUserInfoManager::DoRequestCorpInfoEx() { CUserManager::Get().RequestCorpInfo(this); }

// Sends no notification; an update already posted to the main thread then finds no record and is
// dropped.
void CUserInfoManager::HandleLogout() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_display.reset();
}

std::error_code CUserInfoManager::GetLastLoginError() { return CUserManager::Get().GetLastLoginError(); }

std::wstring CUserInfoManager::GetLastErrorTip() { return AnsiToWide(CUserManager::Get().GetLastErrorTip()); }

std::shared_ptr<std::wstring> CUserInfoManager::GetSessKey() {
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  return session ? std::make_shared<std::wstring>(AnsiToWide(session->GetSessionKey())) : nullptr;
}

std::shared_ptr<std::wstring> CUserInfoManager::GetSessSecret() {
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  return session ? std::make_shared<std::wstring>(AnsiToWide(session->GetSessionSecret())) : nullptr;
}

// A null result or response leaves the record as it was. The lock ends before InfoExtUpdated,
// whose GetUserDisplayInfo takes the same non-recursive mutex.
void CUserInfoManager::UserInfoUpdated(UMRESPAR_GETMEMBERINFO* result) {
  m_requestFlag = false;
  if (!result || !result->response) return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_display) m_display = std::make_shared<UserDisplayInfo>();
    m_display->remarkName = Utf8ToWidePtr(result->response->remarkName);
    m_display->account = Utf8ToWidePtr(result->response->account);
  }
  InfoExtUpdated();
}

void CUserInfoManager::InfoExtUpdated() {
  // Off the main thread this posts the same method and returns. The copy is taken when the posted
  // call runs, so listeners get the record of that moment: after two quick updates both calls may
  // carry the second.
  if (!OnMainThreadOrPost(&CUserInfoManager::InfoExtUpdated)) return;
  std::shared_ptr<UserDisplayInfo> info = GetUserDisplayInfo();
  if (info) m_listenerHelper.Notify(&IUserListener::UserDisplayInfoUpdated, info);
}

void CUserInfoManager::UserInfoExtUpdated(UMRESPAR_GETUSERINFOEXT* result) {
  if (result && result->response && !result->response->info.headPortraitUrl.empty())
    DoDownloadHeadPortrait(result->response->info.headPortraitUrl);
}

std::wstring CUserInfoManager::GetHeadPortraitPath() {
  const std::wstring folder = GetAppDataFolder(true);
  return folder.empty() ? std::wstring() : folder + L"UserIconImage.jpeg";
}

void CUserInfoManager::DoDownloadHeadPortrait(const std::string& url) {
  if (url.empty()) return;
  const std::wstring target = GetHeadPortraitPath();
  if (target.empty()) return;
  CreatePrivateDirectory(ToFsPath(GetAppDataFolder(false)));
  std::shared_ptr<CReactorTask> previous;
  std::shared_ptr<CReactorTask> task = CDownLoadFileTask::New();
  {
    // Exchanging both under one lock gives each caller its own predecessor to stop, so of two
    // overlapping calls neither task is lost. The old one is stopped before the new one starts,
    // since both are given the same target file.
    std::lock_guard<std::mutex> lock(m_lock);
    previous = std::move(m_portraitTask);
    m_portraitTask = task;
  }
  // One picture download at a time.
  if (previous) previous->Stop();
  std::static_pointer_cast<CDownLoadFileTask>(task)->Start(url, target, m_portraitDelegate.get(), 3, 1000);
}

void CUserInfoManager::DidDownLoadFinished() { m_listenerHelper.Notify(&IUserListener::HeadPortraitDownloaded); }
