// Placeholders of the list interaction of the folder controller until its
// own files land.
#include "app/windows/js_folder_controller.h"

// Notifications handed to the controller end here, so a list event changes neither the selection
// nor the sorting nor the view mode.
void CJsFolderController::OnListNotify(DuiLib::TNotifyUI&) {}
void CJsFolderController::ShowContextMenu() {}
void CJsFolderController::SortByType(int) {}
void CJsFolderController::SortInOrder(int) {}
void CJsFolderController::ShowTypeMenu() {}
void CJsFolderController::SwitchViewMode() {}
void CJsFolderController::GoUpOneLevel() {}

void CJsFolderController::BeginRename() {}
void CJsFolderController::StartNewFolder() {}
void CJsFolderController::ConfirmRename() {}
void CJsFolderController::ConfirmDetailRename() {}
void CJsFolderController::ConfirmIconRename() {}
void CJsFolderController::EndItemEdit() {}
void CJsFolderController::SelectRenameEditText() {}

// Gives a null pointer and not an empty list, so a caller has to test the result before it reads
// any index.
std::shared_ptr<IndexList> CJsFolderController::GetSelectedIndices() { return nullptr; }
// False whatever is selected, which agrees with the null from GetSelectedIndices: a caller that
// asks here first starts no operation.
bool CJsFolderController::CanOperateOnSelection() { return false; }
void CJsFolderController::DeleteSelection() {}
void CJsFolderController::ConfirmDeleteSelection() {}
void CJsFolderController::DownloadSelection() {}
void CJsFolderController::DownloadItems() {}
void CJsFolderController::CopySelection() {}
void CJsFolderController::CutSelection() {}
void CJsFolderController::PasteSelection() {}
void CJsFolderController::SetSelectionAsGroupSpace() {}
void CJsFolderController::ShowSaveFileTip() {}

void CJsFolderController::BeginDragSelection(const std::vector<int>&, plat::POINT) {}
// A value-initialised result that does not depend on the point, so two different positions give
// the same answer.
DropFolderInfo CJsFolderController::GetDropTargetAt(plat::POINT) { return {}; }
void CJsFolderController::OnFilesDropped(const std::vector<std::wstring>*) {}
// The int is used as a flag; 0 reads as no.
int CJsFolderController::IsSearchResult() { return 0; }

void CJsFolderController::OpenFocusedItem() {}
void CJsFolderController::DoOpenFocusedItem() {}
void CJsFolderController::PreviewSelectedPictures() {}
void CJsFolderController::DownloadDocumentForPreview() {}
void CJsFolderController::DocumentPreviewReady(std::shared_ptr<unsigned long>) {}
void CJsFolderController::CancelImagePreview() {}
void CJsFolderController::PreviewFocusedItem() {}
void CJsFolderController::ShowItemPreview(const std::wstring&, const std::wstring&, const std::wstring&, int) {}

// Gives 1 for every id without looking at the arguments; a host that forwards WM_HOTKEY passes
// this on as the message result.
int CJsFolderController::OnHotKey(int, plat::LPARAM) { return 1; }
// The tip comes back by value, so it may be empty but is never null.
std::wstring CJsFolderController::GetAcceleratorTip(int) { return std::wstring(); }
