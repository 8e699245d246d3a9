/*
 * Gives tests a folder model whose answers are plain public fields, so a test sets a field and the
 * next call of the code under test returns it. Operations do no real work: they write their
 * arguments as text into a call list, which the test then searches by name, and mostly answer 0 or
 * a scripted value. Listener events do not follow from those operations; a test raises them itself
 * after changing the fields. Models can also write to one common log, which shows the order of
 * calls between them.
 */
#pragma once
// A scripted folder model for the file-list tests: it holds the items of a
// folder in pages, the action masks, a breadcrumb and the search and filter
// states the test sets, records every call with its arguments, and raises
// any listener slot on the calling (user-interface) thread. The real models
// list nothing, so the lists are filled through this one.

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shared/personal_space_model.h"
#include "core/listener.h"
#include "core/strutil.h"
#include "folders/file_item.h"
#include "folders/folder_manager_base.h"
#include "folders/upload_handoff.h"

namespace listtest {

// The name and id pointers are always set, so code under test can read them without a null check.
// isDir is kept equal to isFolder, as the two flags would otherwise contradict each other.
inline std::shared_ptr<FileItem> MakeItem(const std::wstring& name, const std::wstring& id, bool folder,
                                          uint64_t size = 0, int32_t time = 0) {
  auto item = std::make_shared<FileItem>();
  item->name = std::make_shared<std::wstring>(name);
  item->id = std::make_shared<std::wstring>(id);
  item->isFolder = folder ? 1 : 0;
  item->isDir = item->isFolder;
  item->size = size;
  item->modifyTime = time;
  return item;
}

// n items named "<prefix>0", "<prefix>1", ... (files of 1 KiB).
inline std::vector<std::shared_ptr<FileItem>> MakeItems(int n, const std::wstring& prefix = L"file") {
  // MakeItems(3) gives file0.txt, file1.txt and file2.txt with the ids 1000, 1001 and 1002. The
  // ids depend only on the position, so two lists made this way share them even with different
  // prefixes. A count of 0 gives an empty list.
  std::vector<std::shared_ptr<FileItem>> out;
  for (int i = 0; i < n; ++i)
    out.push_back(MakeItem(prefix + std::to_wstring(i) + L".txt", std::to_wstring(1000 + i), false, 1024));
  return out;
}

// Arguments are kept as text so that calls of any signature fit one list: numbers in decimal,
// flags as "1" or "0", index lists joined by commas.
struct ModelCall {
  std::string name;
  std::vector<std::string> args;
};

// Create it with std::make_shared: RaiseListChanged hands out a shared pointer to the model
// itself, which needs an existing shared owner.
class ScriptedFolderModel : public IFolderManager,
                            public IPersonalSpaceModel,
                            public CListener<IFolderManagerListener>,
                            public std::enable_shared_from_this<ScriptedFolderModel> {
 public:
  explicit ScriptedFolderModel(const std::wstring& folderId = L"1", const std::wstring& folderName = L"root") {
    folder = MakeItem(folderName, folderId, true);
  }

  // ---- what the test scripts
  std::shared_ptr<FileItem> folder;               // the current folder item (may be null)
  std::vector<std::shared_ptr<FileItem>> items;   // the loaded items
  std::vector<std::vector<std::shared_ptr<FileItem>>> pages;  // pages DoGetNextPageData appends (page 2 first)
  int srvDataUpdated = 1;
  FileAttribute rootAttribute = 1;
  // All bits are set by default, so every action is allowed until a test narrows this. It is not
  // consulted once itemActions has an entry.
  uint64_t actionMask = ~uint64_t{0};            // what GetActions answers (with the mask passed in)
  // When set, GetActions answers the mask passed in with the bits of the
  // last selected index added (none for an index without an entry).
  std::map<int, uint64_t> itemActions;
  int sortType = 1;
  int sortOrder = 0;
  // An action without an entry refuses nothing. The indices are positions in the item list, the
  // same numbers a selection holds.
  std::map<FileAction, std::vector<int>> refused;  // indices GetActionsList leaves out, per action
  Accelerator_RetType refuseReason = 0;
  bool filtering = false;
  bool localSearch = false;
  int searchManager = 0;
  bool syncFolder = false;
  std::shared_ptr<DirItemList> breadcrumb = std::make_shared<DirItemList>();
  std::function<int(int, std::shared_ptr<std::wstring>)> onRename;  // DoRename's answer (0 by default)
  int prepareCreateAnswer = 0;
  int cancelCreateAnswer = 0;
  int allFilesDir = 0;
  std::map<int, int> starred;  // IsStarFile answers by index
  // Calls of several models in one order: "<logName>:<call>".
  std::vector<std::string>* sharedLog = nullptr;
  // Put in front of each entry of sharedLog, so models that share a log need different names to be
  // told apart. The log is not owned and must outlive the models writing to it.
  std::string logName;

  std::vector<ModelCall> calls;

  int CountOf(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls) n += c.name == name;
    return n;
  }
  // The newest call of that name, or null when there was none. The pointer leads into the calls
  // vector, so it may dangle after the next recorded call; read what you need before acting on the
  // model again.
  const ModelCall* Last(const std::string& name) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }

  // Raises a listener slot now, on this thread.
  template <class Method, class... Args>
  void Raise(Method method, const Args&... args) {
    m_listenerHelper.Notify(method, args...);
  }
  // The slot takes the interface type, so the pointer is converted here; the template would
  // otherwise pass on the derived pointer type.
  void RaiseListChanged() { Raise(&IFolderManagerListener::OnItemListChanged, std::shared_ptr<IFolderManager>(shared_from_this())); }
  int ListenerCount() { return static_cast<int>(m_listenerHelper.GetListenerCount()); }

  // ---- the model
  // The type already set reverses the order, as in the real models.
  void SetSortType(SortType type) override {
    Record("SetSortType", {std::to_string(static_cast<int>(type))});
    // Starting from type 1 and order 0, setting type 1 again gives order 1. Setting type 3 after
    // that changes only the type, and the order stays 1.
    if (type == sortType) sortOrder = sortOrder == 0 ? 1 : 0;
    else sortType = type;
  }
  SortOrder GetSortOrder() override { return SortOrder(sortOrder); }
  SortType GetSortType() override { return SortType(sortType); }
  std::shared_ptr<FileItem> GetCurrentFolderItem() override { return folder; }
  int GetItemListSize() override { return static_cast<int>(items.size()); }
  std::shared_ptr<FileItemVector> GetItemListInRange(int first, int last) override {
    auto out = std::make_shared<FileItemVector>();
    // Both ends are inclusive and are cut to the items that exist. With three items, the range -2
    // to 1 gives items 0 and 1, and 1 to 9 gives items 1 and 2. A range outside the list gives an
    // empty vector, not null.
    for (int i = std::max(first, 0); i <= last && i < static_cast<int>(items.size()); ++i) out->push_back(items[i]);
    return out;
  }
  void SetCurrentFileTopIndex(int index) override { Record("SetCurrentFileTopIndex", {std::to_string(index)}); }
  FileAttribute GetFileAtrribute(unsigned int) override { return 0; }
  uint64_t GetActions(std::shared_ptr<IndexList> selection, uint64_t mask) override {
    Record("GetActions", {Indices(selection), std::to_string(mask)});
    if (!itemActions.empty()) {
      // Only the last index of the selection counts. With an entry of 4 for index 2 and a mask of
      // 1, the selection 0,2 gives 5, while 2,0 gives 1 because index 0 has no entry. A null or
      // empty selection also gets just the mask back.
      const auto found = selection && !selection->empty() ? itemActions.find(selection->back()) : itemActions.end();
      return mask | (found == itemActions.end() ? 0 : found->second);
    }
    return mask | actionMask;
  }
  bool IsSyncFolder() override { return syncFolder; }
  void DoUpload(std::shared_ptr<UploadPathList> paths) override {
    std::vector<std::string> args;
    if (paths)
      for (const auto& p : *paths) args.push_back(p ? WideToUtf8(*p) : "");
    // A null list is recorded with no arguments, the same as an empty one, while a null entry
    // inside the list becomes an empty string.
    Record("DoUpload", args);
  }
  int PrePareCreateFolder() override {
    Record("PrePareCreateFolder", {});
    return prepareCreateAnswer;
  }
  int CancelCreateFolder() override {
    Record("CancelCreateFolder", {});
    return cancelCreateAnswer;
  }
  int DoCreateFolder(std::shared_ptr<std::wstring> name) override {
    Record("DoCreateFolder", {Text(name)});
    return 0;
  }
  void DoOpenFolder(std::shared_ptr<std::wstring> folderId) override { Record("DoOpenFolder", {Text(folderId)}); }
  int DoRename(int index, std::shared_ptr<std::wstring> name) override {
    Record("DoRename", {std::to_string(index), Text(name)});
    // The call is recorded before the callback runs, so the callback can already find it in the
    // call list. Without a callback the rename answers 0.
    return onRename ? onRename(index, name) : 0;
  }
  int DoDownload(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> target) override {
    Record("DoDownload", {Indices(selection), Text(target)});
    return 0;
  }
  int DoSavetoOrvane(std::shared_ptr<IndexList> selection) override {
    Record("DoSavetoOrvane", {Indices(selection)});
    return 0;
  }
  int DoPreviewOfficeDocment(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> path) override {
    Record("DoPreviewOfficeDocment", {Indices(selection), Text(path)});
    return 0;
  }
  std::shared_ptr<std::wstring> GetFileID(int index) override {
    // An index out of range or an item without an id gives an empty string, not a null pointer. A
    // valid id is returned as a copy, so changing the result does not alter the item.
    if (index < 0 || index >= static_cast<int>(items.size()) || !items[index]->id)
      return std::make_shared<std::wstring>();
    return std::make_shared<std::wstring>(*items[index]->id);
  }
  std::shared_ptr<IndexList> GetActionsList(std::shared_ptr<IndexList> selection, FileAction action,
                                            Accelerator_RetType& ret) override {
    Record("GetActionsList", {Indices(selection), std::to_string(action)});
    auto out = std::make_shared<IndexList>();
    // Looking up an action that has no entry creates an empty one, so nothing is left out for it.
    const std::vector<int>& left = refused[action];
    if (selection)
      for (int i : *selection) {
        // The order of the selection is kept. With index 1 refused, the selection 0,1,2 gives 0,2
        // and ret takes refuseReason. When nothing is refused, ret is not written and keeps the
        // value the caller put there.
        if (std::find(left.begin(), left.end(), i) == left.end()) out->push_back(i);
        else ret = refuseReason;
      }
    return out;
  }
  int DoAction(std::shared_ptr<IndexList> selection, FileAction action, std::shared_ptr<FoldItem> target) override {
    Record("DoAction", {Indices(selection), std::to_string(action), target ? "target" : ""});
    return 0;
  }
  int DoGetNextPageData(unsigned int page) override {
    Record("DoGetNextPageData", {std::to_string(page)});
    return 0;
  }
  int IsSrvDataUpdated() override { return srvDataUpdated; }
  int DoNavigationGoBack(bool flag) override {
    Record("DoNavigationGoBack", {flag ? "1" : "0"});
    return 0;
  }
  void ClickDirItem(int index, bool flag) override { Record("ClickDirItem", {std::to_string(index), flag ? "1" : "0"}); }
  int DoMove(std::shared_ptr<IndexList> selection, std::shared_ptr<std::wstring> target) override {
    Record("DoMove", {Indices(selection), Text(target)});
    return 0;
  }
  int DoMove(std::shared_ptr<IndexList> selection, int target) override {
    // Recorded under a name of its own, so that a test can tell this overload, with its numeric
    // target, from the one above that takes a string.
    Record("DoMoveTo", {Indices(selection), std::to_string(target)});
    return 0;
  }
  FileAttribute GetRootFolderAttribute() override { return rootAttribute; }
  int DoSearchFile(std::shared_ptr<std::wstring> text, SearchFileType type, bool flag) override {
    Record("DoSearchFile", {Text(text), std::to_string(type), flag ? "1" : "0"});
    return 0;
  }
  int StopSearchingFile(int value) override {
    Record("StopSearchingFile", {std::to_string(value)});
    return 0;
  }
  void CreateSearchFileManager() override { Record("CreateSearchFileManager", {}); }
  int IsSearchFileClickDirItem(int index) override {
    Record("IsSearchFileClickDirItem", {std::to_string(index)});
    return 0;
  }
  void OpenStartFolder(std::shared_ptr<OpenCloudFolderRetInfo>) override { Record("OpenStartFolder", {}); }
  // The count is checked first, so asking about an unlisted index answers 0 without adding an
  // entry to the map.
  int IsStarFile(int index) override { return starred.count(index) ? starred[index] : 0; }
  void AddListener(IFolderManagerListener* listener) override {
    Record("AddListener", {});
    // The base class has to be named here, as a plain AddListener would call this override again
    // without end. The same holds for RemoveListener below.
    CListener<IFolderManagerListener>::AddListener(listener);
  }
  void RemoveListener(IFolderManagerListener* listener) override {
    Record("RemoveListener", {});
    CListener<IFolderManagerListener>::RemoveListener(listener);
  }
  void FiliterFile(FILE_MEDIA_TYPE type) override { Record("FiliterFile", {std::to_string(type)}); }
  bool IsFiliterFile() override { return filtering; }
  bool IsLocalSearch() override { return localSearch; }
  int IsSearchFileManager() override { return searchManager; }
  std::shared_ptr<FileItemVector> LoopReqThumbnailInfo() override { return std::make_shared<FileItemVector>(); }
  std::shared_ptr<FileItemVector> LoopReqThumbnailInfoByPage(const FileBaseList*) override {
    return std::make_shared<FileItemVector>();
  }
  // The personal-space model's own operations.
  void UpdateFileList(UpdateFileListType type) override { Record("UpdateFileList", {std::to_string(type)}); }
  std::shared_ptr<DirItemList> GetDirectoryItemList() override { return breadcrumb; }
  int IsAllFilesDir() override { return allFilesDir; }
  void CancelImagePreview() override { Record("CancelImagePreview", {}); }
  // Only the presence of the list is recorded, not its contents.
  void StartReqThumbnail(ReqThumbnail_Mode mode, const FileBaseList* list) override {
    Record("StartReqThumbnail", {std::to_string(static_cast<int>(mode)), list ? "list" : "null"});
  }

  // Sets the breadcrumb from display names, root first (ids "d0", "d1", ...).
  void SetBreadcrumb(const std::vector<std::wstring>& names) {
    // A new list is made instead of clearing the old one, so code that still holds the earlier
    // breadcrumb keeps its entries unchanged. The names root and docs become the ids d0 and d1.
    breadcrumb = std::make_shared<DirItemList>();
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto item = std::make_shared<_dirItem>();
      item->folderId = "d" + std::to_string(i);
      item->folderName = names[i];
      breadcrumb->push_back(item);
    }
  }

  // A null selection reads "null" and an empty one reads "", so a test can tell them apart.
  // Indices 1 and 4 read "1,4", in selection order.
  static std::string Indices(const std::shared_ptr<IndexList>& selection) {
    if (!selection) return "null";
    std::string out;
    for (int i : *selection) out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
  }

 private:
  static std::string Text(const std::shared_ptr<std::wstring>& text) { return text ? WideToUtf8(*text) : "null"; }
  void Record(const std::string& name, std::vector<std::string> args) {
    // The common log gets only the name of the call, for example "left:DoRename" for a model whose
    // logName is left. The arguments are found in this model's own list.
    if (sharedLog) sharedLog->push_back(logName + ":" + name);
    calls.push_back({name, std::move(args)});
  }
};

}  // namespace listtest
