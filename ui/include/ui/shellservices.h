#pragma once
// The windowed forms of the services that the run data model, the calculation and the database
// libraries reach through installable hooks (appsvc's message box, progress dialogs and cursor,
// odbasics' message box), and the one string table of the program: InstallShellServices puts them
// all in place at start-up, RemoveShellServices puts the headless forms back at exit.
//
// appsvc knows a window only as an opaque FWindow; in the program every FWindow is a
// uiframe::TWindow, converted with AsFWindow and AsTWindow.
#include <appsvc/cursor.h>
#include <appsvc/messagebox.h>

#include <uiframe/application.h>

// The window below the user interface's opaque name; null stays null.
inline FWindow* AsFWindow(uiframe::TWindow* window) {
    return reinterpret_cast<FWindow*>(window);
}
inline uiframe::TWindow* AsTWindow(FWindow* window) {
    return reinterpret_cast<uiframe::TWindow*>(window);
}

// appsvc's message box as a real one (uiframe::MessageBox, so tests answer it from their script).
class FWindowMessageBox : public FMessageBox {
public:
    int Ask(FWindow* owner, const std::string& text, const std::string& caption,
            unsigned int style) override;
};

// Shows the standard cursor of the id over the window (32512 arrow, 32514 hourglass).
class FWindowCursorHook : public FCursorHook {
public:
    void SetWindowCursor(FWindow* window, int cursorId) override;
};

// The database libraries' message-box hook: a box owned by the main window (none before it exists).
int WindowedOdMessageBox(const char* text, const char* caption, unsigned int style);

// At start-up, once the application object exists: copies the program's string table
// (FStringTable::Program) into app's strings, registers the pictures of the tool and status bars
// as app's bitmaps, and installs the windowed progress dialogs (template 1333), FWindowMessageBox,
// FWindowCursorHook and WindowedOdMessageBox. The installed objects live to the end of the process.
void InstallShellServices(uiframe::TApplication& app);
// At exit (or at the end of a test): the console progress dialogs and message box, no cursor hook,
// odbasics' default hook. Dialogs made while the windowed forms were installed keep them.
void RemoveShellServices();
