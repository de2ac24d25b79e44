#include <cstring>
#include <filesystem>
#include <string>

#include "tg/tg_ini.h"
#include "tg/tg_services.h"
#include "tg_internal.h"

namespace {

constexpr size_t kPathSize = 128;   // the kernel builds its paths in buffers of this size
constexpr size_t kLineSize = 128;   // message file lines: at most 127 characters

// The data directory as a path text, backslashes taken as separators.
std::string dataDirectory()
{
    char dir[kPathSize];
    IniTGLink(dir, kPathSize);
    std::string d(dir);
    for (char& c : d)
        if (c == '\\')
            c = '/';
    return d;
}

} // namespace

int tg_data_file_path(const char* name, size_t size, char* buffer)
{
    if (!buffer || size == 0)
        return 0;
    std::string dir = dataDirectory();
    size_t n = dir.size() < size ? dir.size() : size - 1;
    std::memcpy(buffer, dir.data(), n);
    buffer[n] = '\0';
    if (n < dir.size())
        return 0;
    if (!name)
        return 1;
    std::string path = dir.empty() ? std::string(name) : (std::filesystem::path(dir) / name).string();
    if (path.size() + 1 > size)
        return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
}

FILE* tg_open_message_file(const char* name, const char* mode)
{
    if (!name || !mode)
        return nullptr;
    std::string dir = dataDirectory();
    std::string path = dir.empty() ? std::string(name)
                                   : (std::filesystem::path(dir) / "MSG" / name).string();
    // A path that does not fit the kernel's path buffer is not found.
    if (path.size() + 1 > kPathSize)
        return nullptr;
    return std::fopen(path.c_str(), mode);
}

void tg_report_error(const char* keyword, int16_t number, const char* location)
{
    if (!keyword || !location)
        return;
    FILE* messages = tg_open_message_file("TGMSG.DAT", "r");
    if (!messages)
        return;
    FILE* log = tg_open_message_file("TGERR.DAT", "a");
    if (!log) {
        std::fclose(messages);
        return;
    }
    std::fseek(messages, 0, SEEK_SET);
    char line[kLineSize];
    size_t keyLen = std::strlen(keyword);
    bool continuation = false;
    while (std::fgets(line, sizeof line, messages)) {
        // The rest of a line longer than the line buffer is no line of its own.
        bool wasContinuation = continuation;
        continuation = std::strchr(line, '\n') == nullptr;
        if (wasContinuation)
            continue;
        // The keyword ends at the first blank or tab; a line without one carries no keyword.
        size_t end = std::strcspn(line, " \t");
        if (line[end] == '\0')
            continue;
        if (end != keyLen || std::strncmp(line, keyword, keyLen) != 0)
            continue;
        const char* text = line + end;
        while (*text == ' ' || *text == '\t')
            ++text;
        std::fprintf(log, "%s %s", keyword, text);
        std::fprintf(log, "Location: %s Error Nr: %d", location, static_cast<int>(number));
        break;
    }
    std::fclose(log);
    std::fclose(messages);
}

void tg_report_memory_error(const char* location)
{
    char path[kPathSize];
    if (!tg_data_file_path("tgerr.dat", sizeof path, path))
        return;
    FILE* log = std::fopen(path, "a");
    if (!log)
        return;
    std::fprintf(log, "Memory Error: %s", location ? location : "");
    std::fclose(log);
}
