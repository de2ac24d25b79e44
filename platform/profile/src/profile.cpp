/*
 * Reads and rewrites ini files without a cache: each lookup or change loads the whole file into
 * lines and scans them for the first matching section, then the first matching key in it. Reads
 * hold the mutex only while loading and search their own copy; writes hold it from loading to the
 * rename, so two threads cannot lose each other's changes. The mutex does not reach other
 * processes. File names are resolved before it is taken, because resolving may lock it too.
 */
#include "profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Guards the configured directory and the file access. It is not recursive, so code holding it
// must not call ProfileDirectory() or ProfileFilePath(). As a local static it is ready even for
// calls made during static initialisation.
std::mutex& profileMutex()
{
    static std::mutex m;
    return m;
}

// Touch only with profileMutex held. Empty means that no directory is set and the default applies.
std::string& configuredDirectory()
{
    static std::string dir;
    return dir;
}

// The result is a view into s and lives no longer than its text; all-blank input gives an empty
// view.
std::string_view trim(std::string_view s)
{
    const char* blanks = " \t\r\n\f\v";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// Folds A-Z by hand, independent of the locale; bytes above 127 must match exactly.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The file as lines without their line ends, and the line end it used.
struct ProfileText {
    std::vector<std::string> lines;
    // Taken from the first line alone; replaceFile then ends every line that way, even if the file
    // mixed both styles.
    bool crlf = false;
    bool exists = false;
};

// A file that cannot be opened yields no lines, so lookups in it end at the default.
ProfileText readText(const std::string& path)
{
    ProfileText text;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return text;
    text.exists = true;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // getline removes only the '\n', so a CRLF line still carries its '\r', which would
        // otherwise be doubled when written back.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            if (first)
                text.crlf = true;
        }
        first = false;
        text.lines.push_back(line);
    }
    return text;
}

// Section header name of a line, if it is one.
std::optional<std::string_view> sectionName(std::string_view line)
{
    std::string_view t = trim(line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    size_t close = t.find(']');
    // Text after the ']' is ignored, and without one the rest of the line is the name: "[A] x" and
    // "[A" both give "A".
    std::string_view name = close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1);
    return trim(name);
}

bool isComment(std::string_view line)
{
    std::string_view t = trim(line);
    return !t.empty() && t.front() == ';';
}

// Key of a key line, if it is one.
std::optional<std::string_view> keyName(std::string_view line)
{
    // Must come before the search for '=', since a comment such as "; k=1" or a header such as
    // "[a=b]" may contain one.
    if (isComment(line) || sectionName(line))
        return std::nullopt;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return trim(line.substr(0, eq));
}

// Expects a line that findKey accepted, so an '=' is present. The first one splits the line:
// "k=a=b" gives "a=b". The length test keeps a lone quote from counting as its own partner, where
// size() - 2 would wrap.
std::string_view keyValue(std::string_view line)
{
    std::string_view v = trim(line.substr(line.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Line range [begin, end) of the first section of the name: begin is the header line.
struct SectionRange {
    size_t begin = 0;
    size_t end = 0;
    // begin and end mean something only when this is true.
    bool found = false;
};

SectionRange findSection(const std::vector<std::string>& lines, std::string_view section)
{
    SectionRange r;
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = sectionName(lines[i]);
        if (!name)
            continue;
        // Tested before the name, so any later header closes the range, even one repeating the
        // same name. For "[A]", "x=1", "[B]" section A is [0, 2).
        if (r.found) {
            r.end = i;
            return r;
        }
        if (sameName(*name, section)) {
            r.found = true;
            r.begin = i;
        }
    }
    if (r.found)
        r.end = lines.size();
    return r;
}

std::optional<size_t> findKey(const std::vector<std::string>& lines, const SectionRange& r,
                              std::string_view key)
{
    for (size_t i = r.begin + 1; i < r.end; ++i) {
        auto name = keyName(lines[i]);
        if (name && sameName(*name, key))
            return i;
    }
    return std::nullopt;
}

// size must be at least 1, or size - 1 wraps; callers check this. "/opt/tg" with size 4 places
// "/op" and returns 3.
uint32_t copyOut(std::string_view value, char* buffer, uint32_t size)
{
    size_t n = std::min<size_t>(value.size(), size - 1);
    // An empty view may have a null data pointer, which memcpy must not get even for zero bytes.
    if (n > 0)
        std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Writes the lines to a temporary file beside the target, forces it to disk and renames it over the
// target, so the file is either the old one or the new one, never half written.
bool replaceFile(const std::string& path, const ProfileText& text)
{
    fs::path target(path);
    // The temporary must share the target's directory, because rename cannot cross file systems. A
    // bare file name has an empty parent, hence ".".
    fs::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";
    std::string tmpl = (dir / (target.filename().string() + ".XXXXXX")).string();
    // mkstemp writes the chosen name over the X's, so it needs a writable, zero-terminated buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    struct stat st {};
    // For a new file; an existing one passes on its own mode below.
    mode_t mode = 0600;
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 0777;  // the permissions only: never set-id or sticky bits
    bool ok = fchmod(fd, mode) == 0;
    std::string content;
    const char* eol = text.crlf ? "\r\n" : "\n";
    for (const std::string& line : text.lines) {
        content += line;
        content += eol;
    }
    const char* p = content.data();
    size_t left = content.size();
    while (ok && left > 0) {
        // write may take only part of the data; the loop goes on from where it stopped and repeats
        // a call interrupted by a signal.
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    // The data must be on disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    if (ok && ::fsync(fd) != 0)
        ok = false;
    // Runs after a failure too, so the descriptor is always released.
    if (::close(fd) != 0)
        ok = false;
    if (ok && std::rename(name.data(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    // Syncing the directory makes the rename itself last through a crash. The new file is already
    // in place, so a failure here does not change the result.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool hasLineEnd(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

std::string defaultDirectory()
{
    // Only absolute paths count: an empty or relative XDG_CONFIG_HOME falls through to HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
        return (fs::path(xdg) / "rkv").string();
    if (const char* home = std::getenv("HOME"); home && *home && home[0] == '/')
        return (fs::path(home) / ".config" / "rkv").string();
    return ".";
}

} // namespace

void ProfileSetDirectory(const char* path)
{
    std::lock_guard<std::mutex> lock(profileMutex());
    configuredDirectory() = path ? path : "";
}

// Returns a copy, since a reference would outlive the lock.
std::string ProfileDirectory()
{
    std::lock_guard<std::mutex> lock(profileMutex());
    if (!configuredDirectory().empty())
        return configuredDirectory();
    return defaultDirectory();
}

std::string ProfileFilePath(const char* fileName)
{
    if (!fileName)
        return {};
    std::string name(fileName);
    // Must precede the search for '/', so that "sub\x.ini" counts as having a directory part.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.find('/') != std::string::npos)
        return name;
    return (fs::path(ProfileDirectory()) / name).string();
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* fileName)
{
    if (!buffer || size == 0)
        return 0;
    // A default loses its trailing blanks only.
    std::string_view def = defaultValue ? std::string_view(defaultValue) : std::string_view();
    while (!def.empty() && (def.back() == ' ' || def.back() == '\t'))
        def.remove_suffix(1);
    if (!section || !key || !fileName)
        return copyOut(def, buffer, size);
    std::string path = ProfileFilePath(fileName);
    ProfileText text;
    {
        std::lock_guard<std::mutex> lock(profileMutex());
        text = readText(path);
    }
    SectionRange r = findSection(text.lines, section);
    if (!r.found)
        return copyOut(def, buffer, size);
    auto line = findKey(text.lines, r, key);
    if (!line)
        return copyOut(def, buffer, size);
    // A key that is present but empty returns 0 characters here, not the default.
    return copyOut(keyValue(text.lines[*line]), buffer, size);
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                              const char* fileName)
{
    char buffer[64];
    // With an empty default, a missing key and an empty value both give 0. Only the first 63
    // characters of a value are seen.
    uint32_t n = GetPrivateProfileString(section, key, "", buffer, sizeof buffer, fileName);
    if (n == 0)
        return static_cast<uint32_t>(defaultValue);
    const char* p = buffer;
    // keyValue has trimmed the outer blanks, but a quoted value can still start with some.
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        // Holding v at 4294967295 keeps a long run of digits from overflowing it.
        if (v > 0xFFFFFFFFLL)
            v = 0xFFFFFFFFLL;
        ++p;
    }
    if (negative)
        v = -v;
    // Conversion wraps modulo 2^32: -7 becomes 4294967289.
    return static_cast<uint32_t>(v);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName)
{
    if (!section || !fileName || !*fileName)
        return false;
    std::string_view sec = trim(section);
    // The line-end test looks at the untrimmed text, so "A\n" is refused although it trims to "A".
    // All checks come before the file is touched.
    if (sec.empty() || hasLineEnd(section) || sec.find(']') != std::string_view::npos)
        return false;
    std::string_view k;
    if (key) {
        k = trim(key);
        if (k.empty() || hasLineEnd(key) || k.find('=') != std::string_view::npos || k.front() == '['
            || k.front() == ';')
            return false;
    }
    if (value && hasLineEnd(value))
        return false;

    std::string path = ProfileFilePath(fileName);
    std::lock_guard<std::mutex> lock(profileMutex());
    ProfileText text = readText(path);
    SectionRange r = findSection(text.lines, sec);

    // A null key wins over value, which is then ignored. Deleting what does not exist succeeds
    // without rewriting the file.
    if (!key) {
        // Delete the whole section.
        if (!r.found)
            return true;
        // The range runs up to the next header, so the section's comments and blank lines go with
        // it.
        text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(r.begin),
                         text.lines.begin() + static_cast<std::ptrdiff_t>(r.end));
        return replaceFile(path, text);
    }
    if (!value) {
        // Delete the key.
        if (!r.found)
            return true;
        auto line = findKey(text.lines, r, k);
        if (!line)
            return true;
        text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(*line));
        return replaceFile(path, text);
    }

    // Stored as given; outer blanks or a matching quote pair are dropped by keyValue when it is
    // read.
    std::string newValue(value);
    if (!r.found) {
        // Sets the new section off with a blank line, unless the file is empty or already ends in
        // one.
        if (!text.lines.empty() && !trim(text.lines.back()).empty())
            text.lines.emplace_back();
        text.lines.push_back("[" + std::string(sec) + "]");
        text.lines.push_back(std::string(k) + "=" + newValue);
        return replaceFile(path, text);
    }
    if (auto line = findKey(text.lines, r, k)) {
        std::string& l = text.lines[*line];
        // A copy, because l is overwritten next. The key keeps its spelling but loses the blanks
        // around it: "Key = 1" becomes "Key=2".
        std::string existingKey(trim(std::string_view(l).substr(0, l.find('='))));
        l = existingKey + "=" + newValue;
        return replaceFile(path, text);
    }
    // New key: after the last non-blank line of the section.
    size_t at = r.end;
    // Stopping at r.begin + 1 keeps the new key below its header even when the section holds only
    // blank lines.
    while (at > r.begin + 1 && trim(text.lines[at - 1]).empty())
        --at;
    text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(at),
                      std::string(k) + "=" + newValue);
    return replaceFile(path, text);
}
