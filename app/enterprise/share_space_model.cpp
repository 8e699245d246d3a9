/*
 * Picks at construction which co-share type answers, then forwards each call to it.
 * CShareFolderManager is tried first, then IShareSpaceModel; with neither, calls do nothing and
 * results are empty.
 */
#include "app/enterprise/share_space_model.h"

#include "folders/share_folder_manager.h"

// Keeps plain pointers, so the model has to outlive this object.
ShareSpace::ShareSpace(IFolderManager* model) {
  if (!model || model->GetRootFolderAttribute() != 2) return;
  m_share = dynamic_cast<CShareFolderManager*>(model);
  if (!m_share) m_other = dynamic_cast<IShareSpaceModel*>(model);
}

void ShareSpace::UpdateFileList(UpdateFileListType type) {
  if (m_share) m_share->UpdateFileList(type);
  else if (m_other) m_other->UpdateFileList(type);
}

std::shared_ptr<DirItemList> ShareSpace::GetDirectoryItemList() {
  if (m_share) return m_share->GetDirectoryItemList();
  return m_other ? m_other->GetDirectoryItemList() : nullptr;
}

// A null id becomes empty text, sparing callers the check.
std::wstring ShareSpace::GetCurShareRootFolderID() {
  std::shared_ptr<std::wstring> id;
  if (m_share) id = m_share->GetCurShareRootFolderID();
  else if (m_other) id = m_other->GetCurShareRootFolderID();
  return id ? *id : std::wstring();
}

void ShareSpace::StartReqThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list) {
  if (m_share) m_share->StartReqThumbnail(mode, list);
  else if (m_other) m_other->StartReqThumbnail(mode, list);
}
