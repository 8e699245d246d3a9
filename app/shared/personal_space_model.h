#pragma once
// What the cloud file list asks of a personal-space model (a model whose
// GetRootFolderAttribute is 1) beyond IFolderManager: the list reload, the
// breadcrumb, the thumbnail request and the listener removal. A
// CMyFolderManager answers them itself; another model that serves a
// personal space implements IPersonalSpaceModel.

#include <memory>

#include "folders/folder_manager_base.h"

class CMyFolderManager;

class IPersonalSpaceModel {
 public:
  virtual ~IPersonalSpaceModel() = default;
  virtual void UpdateFileList(UpdateFileListType type) = 0;
  virtual std::shared_ptr<DirItemList> GetDirectoryItemList() = 0;
  virtual int IsAllFilesDir() = 0;
  virtual void CancelImagePreview() = 0;
  virtual void StartReqThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list) = 0;
};

// A view of a model as a personal space; false when it is none.
class PersonalSpace {
 public:
  explicit PersonalSpace(IFolderManager* model);
  explicit PersonalSpace(const std::shared_ptr<IFolderManager>& model) : PersonalSpace(model.get()) {}
  explicit operator bool() const { return m_my != nullptr || m_other != nullptr; }

  void UpdateFileList(UpdateFileListType type);
  // Empty pointer when the model keeps none.
  std::shared_ptr<DirItemList> GetDirectoryItemList();
  int IsAllFilesDir();
  void CancelImagePreview();
  void StartReqThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list);
  // Non-zero for a model that serves search results.
  int IsSearchFileManager();

 private:
  IFolderManager* m_model = nullptr;
  CMyFolderManager* m_my = nullptr;
  IPersonalSpaceModel* m_other = nullptr;
};

// Removes a listener from any model that keeps a listener list (a model
// that is no personal space would otherwise call a listener that is gone).
void RemoveFolderListener(IFolderManager* model, IFolderManagerListener* listener);
