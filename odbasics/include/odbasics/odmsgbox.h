// The one hook through which the database libraries show message boxes. A server has no user to
// ask, so the default hook writes caption and text to stderr and returns the configured answer at
// once; it never blocks. A program with a user interface installs its own hook.
#pragma once

#include <odbasics/odbasics_export.h>

// Buttons (low nibble), icon and modality flags of a box.
enum : unsigned int {
    OdMB_OK = 0x0000,
    OdMB_OKCANCEL = 0x0001,
    OdMB_ABORTRETRYIGNORE = 0x0002,
    OdMB_YESNOCANCEL = 0x0003,
    OdMB_YESNO = 0x0004,
    OdMB_RETRYCANCEL = 0x0005,
    OdMB_BUTTONMASK = 0x000F,
    OdMB_ICONERROR = 0x0010,
    OdMB_ICONQUESTION = 0x0020,
    OdMB_ICONWARNING = 0x0030,
    OdMB_ICONINFORMATION = 0x0040,
    OdMB_DEFBUTTON2 = 0x0100,  // the second button is the default one
    OdMB_TASKMODAL = 0x2000,
    OdMB_SETFOREGROUND = 0x10000,
};

// Answers.
enum : int {
    OdIDOK = 1,
    OdIDCANCEL = 2,
    OdIDABORT = 3,
    OdIDRETRY = 4,
    OdIDIGNORE = 5,
    OdIDYES = 6,
    OdIDNO = 7,
};

// A message-box hook: shows text under caption with the given style and returns the answer.
using OdMessageBoxHook = int (*)(const char* text, const char* caption, unsigned int style);

// Shows a box through the installed hook and returns its answer.
ODBASICS_EXPORT int OdMessageBox(const char* text, const char* caption, unsigned int style);

// Installs a hook (null restores the default) and returns the previous one (never null).
ODBASICS_EXPORT OdMessageBoxHook OdSetMessageBoxHook(OdMessageBoxHook hook);

// The default hook: writes "<caption>: <text>" to stderr and answers without waiting.
ODBASICS_EXPORT int OdDefaultMessageBox(const char* text, const char* caption, unsigned int style);

// Sets the answer of the default hook (0: the cautious answer of the buttons: OK for OK, Ignore
// for Abort/Retry/Ignore, No for Yes/No, Cancel for the others). Returns the previous setting.
ODBASICS_EXPORT int OdSetMessageBoxAnswer(int answer);
