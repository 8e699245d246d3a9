#pragma once
// The gallery's pages of the peripheral controls: the virtual icon list
// (tiles, an add-item tile, a tile in rename state and a rubber band), a
// playing GIF and the GIF progress bar, the scrolling bar, a growing button
// and delayed options; the tree view and the tree file list, the slide
// switch, the segmented bar, customisable options, element controls, a
// clickable layout, sliding pages and a cycling background.
#include "platform/kit/UIlib.h"

namespace gallery {

// Fills the pages' controls; the sources live as long as the program.
void FillControlsPage(DuiLib::CPaintManagerUI& pm);
// Puts the shown icon page in a telling state: a rubber band being dragged
// over some tiles and a grown button. Call while the page is shown.
void PoseIconsPage(DuiLib::CPaintManagerUI& pm);
// Ends the pose (releases the band).
void EndIconsPose(DuiLib::CPaintManagerUI& pm);
// Sets the switches once their page is laid out.
void PoseTreesPage(DuiLib::CPaintManagerUI& pm);

}  // namespace gallery
