// Clipboard text and help requests.
#include "uiframe/services.h"

#include <algorithm>
#include <filesystem>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "uiframe/core.h"

namespace uiframe {

namespace {

// Puts text on and reads it from the Qt clipboard, and answers help requests with HTML pages from
// the program's help folder. EmptyClipboard and SetClipboardData depend on the state noted at
// construction, while the plain text calls look the clipboard up each time. A help request goes
// first to the recorder, if one is installed, and its answer is final. Without one, WinHelp has
// HelpPagePath build a path, checks that the page exists and hands it to the desktop.
std::function<bool(const THelpRequest&)>& helpRecorder()
{
    // Allocated once and not deleted, so the recorder can still be reached while other static
    // objects are being destroyed.
    static auto* recorder = new std::function<bool(const THelpRequest&)>;
    return *recorder;
}

} // namespace

TClipboard::TClipboard(TWindow* owner) : owner_(owner), open_(QGuiApplication::clipboard() != nullptr) {}

TClipboard::~TClipboard() = default;

bool TClipboard::EmptyClipboard()
{
    if (!open_)
        return false;
    QGuiApplication::clipboard()->clear();
    return true;
}

bool TClipboard::SetClipboardData(unsigned format, const void* data, size_t size)
{
    if (!open_ || format != CF_TEXT || data == nullptr)
        return false;
    const char* bytes = static_cast<const char*>(data);
    // The text ends at the first NUL or at size, whichever comes first, so the buffer needs no
    // terminator: the bytes "ab\0x" with size 4 give length 2.
    const size_t length = std::find(bytes, bytes + size, '\0') - bytes;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(bytes, static_cast<qsizetype>(length)));
    return true;
}

bool TClipboard::SetText(const std::string& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(QString::fromStdString(text));
    return true;
}

std::string TClipboard::GetText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
}

bool TClipboard::HasText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && clipboard->mimeData() && clipboard->mimeData()->hasText();
}

void SetHelpRecorder(std::function<bool(const THelpRequest&)> recorder)
{
    // An empty function removes the recorder, because WinHelp tests it before calling.
    helpRecorder() = std::move(recorder);
}

std::string HelpPagePath(const std::string& file, unsigned command, uintptr_t data)
{
    if (command == HELP_QUIT)
        return {};
    // Only the file name of the request counts (after the last "/" or "\\"): a request never
    // leaves the help folder.
    size_t slash = file.find_last_of("/\\");
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    // The folder is named after the file without its extension: "docs/app.hlp" gives "app.hlp",
    // then "app".
    std::string stem = std::filesystem::path(name).stem().string();
    if (stem.empty() || stem == "." || stem == "..")
        return {};
    // HELP_CONTEXT with data 12 asks for "12.html"; other commands ask for the contents page.
    std::string page = command == HELP_CONTEXT ? std::to_string(static_cast<unsigned long>(data)) + ".html"
                                               : std::string("index.html");
    return GetProgramDirectory() + "help/" + stem + "/" + page;
}

bool WinHelp(TWindow* owner, const std::string& file, unsigned command, uintptr_t data)
{
    THelpRequest request{owner, file, command, data};
    // This comes before the HELP_QUIT test, so the recorder sees quit requests too.
    if (helpRecorder())
        return helpRecorder()(request);
    if (command == HELP_QUIT)
        return true;
    std::string page = HelpPagePath(file, command, data);
    // With an error code, exists does not throw; a path that cannot be examined counts as missing.
    std::error_code ec;
    if (page.empty() || !std::filesystem::exists(page, ec)) {
        // A missing context page falls back to the contents.
        page = HelpPagePath(file, HELP_CONTENTS, 0);
        if (page.empty() || !std::filesystem::exists(page, ec))
            return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page)));
}

} // namespace uiframe
