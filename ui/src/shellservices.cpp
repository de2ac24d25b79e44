// The windowed message boxes, cursor and progress dialogs, and the program's one string table.
#include <ui/shellservices.h>

#include <ui/dialogs/bdopndlg.h>
#include <ui/filedialogs.h>

#include <appsvc/gauge.h>
#include <appsvc/planview.h>
#include <appsvc/resourcestring.h>
#include <odbasics/odmsgbox.h>

#include <ui/ctrlbar.h>
#include <ui/gaugedlg.h>

#include <uiframe/commdlg.h>
#include <uiframe/frame.h>

namespace {

// The flags of a box that the framework's box knows: buttons, icon, default button, modality.
constexpr unsigned int kBoxStyleMask = 0x000F | 0x00F0 | 0x0F00 | 0x3000;

// The service is a function-local static: it is built on the first call and kept until the program
// ends, so the address that InstallShellServices hands out stays good while the application runs.
FWindowGaugeUi& GaugeUi() {
    static FWindowGaugeUi ui;
    return ui;
}

FWindowMessageBox& MessageBoxService() {
    static FWindowMessageBox box;
    return box;
}

FWindowCursorHook& CursorHook() {
    static FWindowCursorHook hook;
    return hook;
}

}  // namespace

int FWindowMessageBox::Ask(FWindow* owner, const std::string& text, const std::string& caption,
                           unsigned int style) {
    // Bits outside the mask are dropped before the call. The mask adds up to 0x3FFF, so a style of
    // 0x40024 reaches the framework as 0x0024.
    return uiframe::MessageBox(AsTWindow(owner), text, caption, style & kBoxStyleMask);
}

void FWindowCursorHook::SetWindowCursor(FWindow* window, int cursorId) {
    if (uiframe::TWindow* shown = AsTWindow(window)) shown->SetCursor(nullptr, cursorId);
}

// Installed as a plain function pointer, so it finds its owner itself. Before there is an
// application or a main window the box has no owner, and a null text or caption is shown as an
// empty one.
int WindowedOdMessageBox(const char* text, const char* caption, unsigned int style) {
    uiframe::TWindow* owner = nullptr;
    if (uiframe::TApplication* app = uiframe::TApplication::Current())
        owner = app->GetMainWindow();
    return uiframe::MessageBox(owner, text != nullptr ? text : "", caption != nullptr ? caption : "",
                               style & kBoxStyleMask);
}

// The strings and bar pictures go into the application object; the other services are reached
// through hooks that RemoveShellServices sets back to null.
void InstallShellServices(uiframe::TApplication& app) {
    for (const auto& [id, text] : FStringTable::Program().Texts()) app.SetString(id, text);
    RegisterBarPictures(app);
    RegisterGaugeDialogTemplate();
    SetGaugeUi(&GaugeUi());
    SetMessageBox(&MessageBoxService());
    SetCursorHook(&CursorHook());
    OdSetMessageBoxHook(&WindowedOdMessageBox);
    InstallContourLaunchForms();
    InstallFileDialogForms();
}

// Clears the six hooks only. The strings and pictures given to the application and the gauge
// dialog template stay registered.
void RemoveShellServices() {
    SetGaugeUi(nullptr);
    SetMessageBox(nullptr);
    SetCursorHook(nullptr);
    OdSetMessageBoxHook(nullptr);
    SetContourLaunchUi(nullptr);
    SetFileDialogUi(nullptr);
}
