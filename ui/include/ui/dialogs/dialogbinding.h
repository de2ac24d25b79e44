#pragma once
// Binds the document templates of the building row, terrain line and tree zone input dialogs
// (viewtmpl.h) to their classes, so that OpenBuildingDialogView, OpenElevationLineDialogView and
// OpenTreeZoneDialogView open them. The program calls it once at start-up, beside
// RegisterInputDialogTemplates; calling it again binds the same classes again.
void BindPointListDialogTemplates();
