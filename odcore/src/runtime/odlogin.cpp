#include <odcore/odlogin.h>
#include <odcore/odpassword.h>

#include <odbasics/oderror.h>

#include "odbasenames.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>

namespace {

// Name and password entered at a prompt are refused (asked again) when longer than the store
// takes: one limit for the prompt and the store, and nothing is ever cut.
constexpr std::size_t kFieldLength = OdPASSWORD_MAX_LENGTH;
// How often an over-long entry is asked again before the prompt counts as cancelled.
constexpr int kOverLongAsks = 3;

// The default prompt: the process's terminal, when it has one. A process without a terminal
// (a server, a batch run) is never blocked waiting for input: it cancels.
int TerminalPrompt(OdLoginRequest& request) {
    if (!isatty(STDIN_FILENO)) return 2;
    return OdConsoleLogin(request, std::cin, std::cerr, true);
}

std::atomic<OdLoginPromptFunction> g_prompt{TerminalPrompt};

// Turns the terminal's echo off for the scope (only when input is a terminal).
class EchoOff {
public:
    explicit EchoOff(bool active) {
        if (!active || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        changed = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (changed) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    }

private:
    termios saved{};
    bool changed = false;
};

bool TooLong(const OdString& text) {
    return static_cast<std::size_t>(text.Len()) * text.UnitSize() > kFieldLength;
}

}  // namespace

OdLoginPromptFunction OdSetLoginPrompt(OdLoginPromptFunction prompt) {
    return g_prompt.exchange(prompt ? prompt : TerminalPrompt);
}

int PromptLogin(OdString& userName, OdString& password, int previous) {
    OdLoginRequest request;
    request.title = OdString("ODAX Login");
    char text[OdERROR_BUFSIZE];
    request.message = OdString(OdLoginError(text, nullptr, previous, 0));
    request.userName = userName;
    OdLoginPromptFunction prompt = g_prompt.load();
    for (int ask = 0; ask < kOverLongAsks; ++ask) {
        if (prompt(request) != 1) return 2;
        if (!TooLong(request.userName) && !TooLong(request.password)) {
            userName = request.userName;
            password = request.password;
            return 1;
        }
        const std::string what = TooLong(request.userName) ? "user name" : "password";
        request.message = OdString(("The " + what + " is longer than " +
                                    std::to_string(kFieldLength) + " characters")
                                       .c_str());
        request.userName = userName;
        request.password = OdString();
    }
    return 2;
}

int OdConsoleLogin(OdLoginRequest& request, std::istream& in, std::ostream& out, bool hideInput) {
    out << OdNameText(request.title) << '\n' << OdNameText(request.message) << '\n';
    const std::string shown = OdNameText(request.userName);
    out << "Name";
    if (!shown.empty()) out << " [" << shown << "]";
    out << ": " << std::flush;
    std::string name;
    if (!std::getline(in, name)) return 2;
    if (name.empty()) name = shown;
    out << "Password: " << std::flush;
    std::string password;
    {
        EchoOff quiet(hideInput);
        if (!std::getline(in, password)) return 2;
    }
    if (hideInput) out << '\n';
    request.userName = OdString(name.c_str());
    request.password = OdString(password.c_str());
    return 1;
}
