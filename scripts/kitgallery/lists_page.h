#pragma once
// The gallery's lists page: a filled and an empty virtual detail list, a
// path bar with hidden levels (filled the way the folder view fills
// "dirlab"), the icon combo, the editable combo and the edit with tip text.
#include "platform/kit/UIlib.h"

namespace gallery {

// Fills the page's controls; the sources live as long as the program.
void FillListsPage(DuiLib::CPaintManagerUI& pm);
// Opens the path bar's pop-up of hidden levels; its window, or null.
plat::HWND OpenPathPopup(DuiLib::CPaintManagerUI& pm);

}  // namespace gallery
