// The kernel's login prompt, the default user-name function of the kernel root: it asks for a
// user name and password with the message that says why the previous attempt failed. The prompt
// itself is replaceable: by default a console prompt on the process's terminal; a program with a
// user interface installs its own dialog.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <iosfwd>

// What a login prompt shows and what it gives back.
struct ODCORE_EXPORT OdLoginRequest {
    OdString title;     // "ODAX Login"
    OdString message;   // "Login to ODAX Database", "Password is invalid", ...
    OdString userName;  // in: the name tried last; out: the name entered
    OdString password;  // out: the password entered
};

// A prompt: 1 when the user confirmed (user name and password filled in), anything else cancels.
using OdLoginPromptFunction = int (*)(OdLoginRequest& request);

// Installs a prompt (null: the console prompt) and returns the previous one.
ODCORE_EXPORT OdLoginPromptFunction OdSetLoginPrompt(OdLoginPromptFunction prompt);

// Asks for a login. 1 when confirmed (both strings set as entered), 2 otherwise (both strings
// unchanged). A name or password longer than OdPASSWORD_MAX_LENGTH is never cut: the prompt is
// shown again saying so, and after three such entries the log-in counts as cancelled (2).
// previous: the result of the previous login attempt, 0 the first time.
ODCORE_EXPORT int PromptLogin(OdString& userName, OdString& password, int previous);

// The console prompt on the given streams: shows title and message, reads the name (an empty
// line keeps the name shown) and the password. End of input cancels. With hideInput the
// terminal's echo is off while the password is typed.
ODCORE_EXPORT int OdConsoleLogin(OdLoginRequest& request, std::istream& in, std::ostream& out,
                                 bool hideInput);
