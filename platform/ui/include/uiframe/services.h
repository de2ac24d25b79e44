#pragma once
// Services of the desktop: clipboard text and help requests. Help files of the original kind do
// not exist here: a request opens the program's HTML help pages in the browser, from the folder
// "help/<file name without extension>/" in the program directory: "index.html" for the contents,
// "<context id>.html" for a context. A test installs a recorder instead.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace uiframe {

class TWindow;

constexpr unsigned HELP_CONTEXT = 0x0001;
constexpr unsigned HELP_QUIT = 0x0002;
constexpr unsigned HELP_CONTENTS = 0x0003;
constexpr unsigned HELP_FINDER = 0x000B;

// Clipboard formats: CF_TEXT is the plain text (UTF-8 bytes up to the terminating zero; a text
// written line by line ends each line with CR LF).
constexpr unsigned CF_TEXT = 1;

// The clipboard. The object form opens it for an owner window for the length of a scope, as the
// copy commands use it: Empty, then SetClipboardData; closed when the object goes.
class TClipboard {
public:
    explicit TClipboard(TWindow* owner = nullptr);
    ~TClipboard();
    TClipboard(const TClipboard&) = delete;
    TClipboard& operator=(const TClipboard&) = delete;

    bool IsOpen() const { return open_; }
    // Empties the clipboard. → false when it is not open or cannot be emptied.
    bool EmptyClipboard();
    // Puts data of format on the clipboard: for CF_TEXT the bytes of data up to its first zero
    // byte or size. → false for another format, null data or a clipboard not open.
    bool SetClipboardData(unsigned format, const void* data, size_t size);

    static bool SetText(const std::string& text);
    // → the clipboard's text, empty when it holds none.
    static std::string GetText();
    static bool HasText();

private:
    TWindow* owner_;
    bool open_;
};

struct THelpRequest {
    TWindow* owner;
    std::string file;
    unsigned command;
    uintptr_t data;
};

// Carries out a help request. → true when it was carried out (HELP_QUIT always succeeds).
bool WinHelp(TWindow* owner, const std::string& file, unsigned command, uintptr_t data);
// The page a request opens (empty for HELP_QUIT).
std::string HelpPagePath(const std::string& file, unsigned command, uintptr_t data);
// A recorder that replaces the browser (null: the browser again).
void SetHelpRecorder(std::function<bool(const THelpRequest&)> recorder);

} // namespace uiframe
