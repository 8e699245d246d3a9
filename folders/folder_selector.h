#pragma once
// The model behind a folder picker: a tree of cloud folders starting from
// the root node "全部文件". It offers its root node and listener list; a
// folder listing with its own cookie becomes a sub-folder list delivered on
// the main thread.

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/export.h"
#include "core/listener.h"
#include "core/thread_call.h"
#include "folders/file_item.h"
#include "folders/file_system_manager.h"

struct LUMORA_API FoldItem {
  FoldItem();
  virtual ~FoldItem();

  std::shared_ptr<std::wstring> name;
  std::shared_ptr<std::wstring> id;
  std::shared_ptr<std::wstring> reservedText1;
  std::shared_ptr<std::wstring> reservedText2;
  std::shared_ptr<std::wstring> reservedText3;
  std::shared_ptr<std::wstring> reservedText4;
};

using FoldItemVector = std::vector<std::shared_ptr<FoldItem>>;

struct LUMORA_API PARAM_FOLDERLIST {
  PARAM_FOLDERLIST();
  virtual ~PARAM_FOLDERLIST();

  std::shared_ptr<FoldItem> parentItem;
  std::shared_ptr<FoldItemVector> subFolders;
};

// The payload of OnSubFolderCreated, which nothing sends.
struct LUMORA_API PARAM_SUBFOLDERCREATED {
  virtual ~PARAM_SUBFOLDERCREATED();
};

// Implemented by the main program; called on the main thread.
class LUMORA_API IFolderSelectorListener {
 public:
  virtual ~IFolderSelectorListener();
  virtual void OnGroupSpaceListReceived(std::shared_ptr<PARAM_FOLDERLIST> list) = 0;
  virtual void OnSubFolderListReceived(std::shared_ptr<PARAM_FOLDERLIST> list) = 0;
  virtual void OnSubFolderCreated(std::shared_ptr<PARAM_SUBFOLDERCREATED> created) = 0;
};

class LUMORA_API IFolderSelector {
 public:
  virtual ~IFolderSelector();
  virtual std::shared_ptr<FoldItem> RootFolder() = 0;
  virtual int GetSubFolderList(std::shared_ptr<FoldItem> node) = 0;
  virtual int DoCreateFolder(std::shared_ptr<FoldItem> parent, std::shared_ptr<std::wstring> name) = 0;
  virtual int DoUpload(std::shared_ptr<FoldItem> target, std::shared_ptr<std::list<std::shared_ptr<std::wstring>>> paths) = 0;
  virtual void AddListener(IFolderSelectorListener* listener) = 0;
  virtual void GetGroupSpaceList() = 0;
};

class LUMORA_API CMyFolderSelector : public IFolderSelector,
                                     public CListener<IFolderSelectorListener>,
                                     public CFileSystemManagerListener,
                                     public CThreadExecute<CMyFolderSelector> {
 public:
  CMyFolderSelector();
  ~CMyFolderSelector() override;

  std::shared_ptr<FoldItem> RootFolder() override;
  int GetSubFolderList(std::shared_ptr<FoldItem> node) override;
  int DoCreateFolder(std::shared_ptr<FoldItem> parent, std::shared_ptr<std::wstring> name) override;
  int DoUpload(std::shared_ptr<FoldItem> target, std::shared_ptr<std::list<std::shared_ptr<std::wstring>>> paths) override;
  void AddListener(IFolderSelectorListener* listener) override;
  void GetGroupSpaceList() override;

  bool GetSubGroupSpaceFolderList(std::shared_ptr<FoldItem> node);
  using CFileSystemManagerListener::LoadFolderResponse;
  void LoadFolderResponse(FSMRESPAR_LOADFOLDER* result) override;

  // Deliver the head of a queue on the main thread.
  void SubFolderListReceived();
  void SubFolderCreated();
  void GroupSpaceLiseReceived();

  // Sorts the listed folder's children by the stored sort choice; the root's
  // leading special entries keep their places.
  void SortListWithCurType(FOLDER_INFO* folder);

 protected:
  std::shared_ptr<FoldItem> CreateFolderItem(const FOLDER_INFO& folder);

 private:
  template <class Entry>
  std::shared_ptr<Entry> TakeHead(std::list<std::shared_ptr<Entry>>& queue);

  std::vector<std::shared_ptr<FoldItem>> m_groupSpaceList;
  std::mutex m_queueLock;  // guards the two queues
  std::list<std::shared_ptr<PARAM_FOLDERLIST>> m_subFolderListQueue;
  std::list<std::shared_ptr<PARAM_SUBFOLDERCREATED>> m_createdFolderQueue;
  CFileItemHelper m_itemHelper;
};
