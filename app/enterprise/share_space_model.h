#pragma once
// What the co-share page asks of a co-share model (a model whose
// GetRootFolderAttribute is 2) beyond IFolderManager: the list reload, the
// breadcrumb (the co-share list level first), the co-share's root folder and
// the thumbnail request. A CShareFolderManager answers them itself; another
// model that serves a co-share implements IShareSpaceModel.

#include <memory>
#include <string>

#include "folders/folder_manager_base.h"

class CShareFolderManager;

class IShareSpaceModel {
 public:
  virtual ~IShareSpaceModel() = default;
  virtual void UpdateFileList(UpdateFileListType type) = 0;
  virtual std::shared_ptr<DirItemList> GetDirectoryItemList() = 0;
  virtual std::shared_ptr<std::wstring> GetCurShareRootFolderID() = 0;
  virtual void StartReqThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list) = 0;
};

// A view of a model as a co-share; false when it is none.
class ShareSpace {
 public:
  explicit ShareSpace(IFolderManager* model);
  explicit ShareSpace(const std::shared_ptr<IFolderManager>& model) : ShareSpace(model.get()) {}
  explicit operator bool() const { return m_share != nullptr || m_other != nullptr; }

  void UpdateFileList(UpdateFileListType type);
  // Empty pointer when the model keeps none.
  std::shared_ptr<DirItemList> GetDirectoryItemList();
  // Empty text when the model has none.
  std::wstring GetCurShareRootFolderID();
  void StartReqThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list);

 private:
  CShareFolderManager* m_share = nullptr;
  IShareSpaceModel* m_other = nullptr;
};
