// The message-box hook of the libraries and its non-blocking default.
#include <odbasics/odmsgbox.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <unistd.h>

namespace {

std::atomic<OdMessageBoxHook> g_hook{&OdDefaultMessageBox};
std::atomic<int> g_answer{0};

// Whether an answer is one of the buttons of the style.
bool Offers(unsigned int style, int answer) {
    switch (style & OdMB_BUTTONMASK) {
        case OdMB_OK: return answer == OdIDOK;
        case OdMB_OKCANCEL: return answer == OdIDOK || answer == OdIDCANCEL;
        case OdMB_ABORTRETRYIGNORE:
            return answer == OdIDABORT || answer == OdIDRETRY || answer == OdIDIGNORE;
        case OdMB_YESNOCANCEL: return answer == OdIDYES || answer == OdIDNO || answer == OdIDCANCEL;
        case OdMB_YESNO: return answer == OdIDYES || answer == OdIDNO;
        case OdMB_RETRYCANCEL: return answer == OdIDRETRY || answer == OdIDCANCEL;
        default: return false;
    }
}

// The answer that changes least: go on without acting.
int Cautious(unsigned int style) {
    switch (style & OdMB_BUTTONMASK) {
        case OdMB_OK: return OdIDOK;
        case OdMB_ABORTRETRYIGNORE: return OdIDIGNORE;
        case OdMB_YESNO: return OdIDNO;
        default: return OdIDCANCEL;
    }
}

}  // namespace

int OdDefaultMessageBox(const char* text, const char* caption, unsigned int style) {
    std::string line = caption ? caption : "";
    line += ": ";
    line += text ? text : "";
    line += '\n';
    // One write, so that boxes of several threads do not interleave.
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    int answer = g_answer.load();
    return Offers(style, answer) ? answer : Cautious(style);
}

int OdMessageBox(const char* text, const char* caption, unsigned int style) {
    return g_hook.load()(text, caption, style);
}

OdMessageBoxHook OdSetMessageBoxHook(OdMessageBoxHook hook) {
    return g_hook.exchange(hook ? hook : &OdDefaultMessageBox);
}

int OdSetMessageBoxAnswer(int answer) { return g_answer.exchange(answer); }
