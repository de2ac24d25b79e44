#pragma once
// The program's form of appsvc's file dialogs (FFileDialogUi, planview.h): the framework's common
// open and save dialogs with the request's title, filter ("Desc|*.ext|" pairs), initial directory
// and default extension. Open dialogs want an existing file and path; save dialogs an existing
// path and ask before naming an existing file. A name typed without extension gets the default
// one; a name with another extension comes back as typed, so the caller can refuse it and ask
// again. InstallShellServices installs them.
class FFileDialogUi;

// The installed-once forms; InstallFileDialogForms makes them appsvc's file dialogs.
FFileDialogUi& FileDialogForms();
void InstallFileDialogForms();
