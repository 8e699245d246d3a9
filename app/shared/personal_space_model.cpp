/*
 * Forwards personal-space calls to whichever of two kinds of model the constructor recognized;
 * with neither, they do nothing or return null or 0.
 */
#include "app/shared/personal_space_model.h"

#include "folders/my_folder_manager.h"

// At most one of m_my and m_other is set, and CMyFolderManager wins. The model is not owned and
// must outlive this object. m_model stays set even for a rejected model, so test the object
// itself, not that pointer.
PersonalSpace::PersonalSpace(IFolderManager* model) : m_model(model) {
  if (!model || model->GetRootFolderAttribute() != 1) return;
  m_my = dynamic_cast<CMyFolderManager*>(model);
  if (!m_my) m_other = dynamic_cast<IPersonalSpaceModel*>(model);
}

void PersonalSpace::UpdateFileList(UpdateFileListType type) {
  if (m_my) m_my->UpdateFileList(type);
  else if (m_other) m_other->UpdateFileList(type);
}

std::shared_ptr<DirItemList> PersonalSpace::GetDirectoryItemList() {
  if (m_my) return m_my->GetDirectoryItemList();
  return m_other ? m_other->GetDirectoryItemList() : nullptr;
}

int PersonalSpace::IsAllFilesDir() {
  if (m_my) return m_my->IsAllFilesDir();
  return m_other ? m_other->IsAllFilesDir() : 0;
}

void PersonalSpace::CancelImagePreview() {
  if (m_my) m_my->CancelImagePreview();
  else if (m_other) m_other->CancelImagePreview();
}

void PersonalSpace::StartReqThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list) {
  if (m_my) m_my->StartReqThumbnail(mode, list);
  else if (m_other) m_other->StartReqThumbnail(mode, list);
}

int PersonalSpace::IsSearchFileManager() { return *this ? m_model->IsSearchFileManager() : 0; }

void RemoveFolderListener(IFolderManager* model, IFolderManagerListener* listener) {
  // The cast gives null for a null model as well, so both that and a model without a listener list
  // are skipped.
  if (auto* list = dynamic_cast<CListener<IFolderManagerListener>*>(model)) list->RemoveListener(listener);
}
