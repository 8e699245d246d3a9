/*
 * Gives the folder controller's path, loading, search and button-state methods empty bodies, so
 * that calls to them link and return at once without changing the controller, the list or the
 * arguments they are given.
 */
#include "app/windows/js_folder_controller.h"

void CJsFolderController::GoToPathLevel(int) {}
void CJsFolderController::SetFolderPath(std::shared_ptr<OpenCloudFolderRetInfo>) {}
void CJsFolderController::RefreshPathLabel() {}
void CJsFolderController::EnableBrowsing(bool, int) {}
void CJsFolderController::UpdateNavigationButtons() {}
void CJsFolderController::StartLoading(bool) {}
void CJsFolderController::FinishLoading() {}
void CJsFolderController::HideSpaceLoading() {}
void CJsFolderController::UpdateSelectionButtons() {}
void CJsFolderController::StartSearch(int) {}
void CJsFolderController::CancelSearch() {}
void CJsFolderController::ClearSearchEdit() {}
void CJsFolderController::ShowFilterEmptyImage() {}
