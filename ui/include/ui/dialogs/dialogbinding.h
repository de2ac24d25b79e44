#pragma once
// Binds the document templates of the input dialogs (receivers, building rows, terrain lines, tree,
// ground and contour zones; viewtmpl.h) to their classes, so that their openers
// (OpenBuildingDialogView, ...) open them. The program calls it once at start-up, beside
// RegisterInputDialogTemplates; calling it again binds the same classes again.
void BindPointListDialogTemplates();
