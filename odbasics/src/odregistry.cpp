// The engine's key tree "SOFTWARE\ODAX" in a file of its own.
//
// File format (text, one record a line, names and values in double quotes with C escapes):
//   ODAX-REGISTRY 1
//   K "SOFTWARE" "ODAX" "Install"        a key, by its full path
//   V "Name" "value"                     a value of the key of the last K line
// Changes are written to a temporary file, synced and renamed over the old one under an
// exclusive lock on "<file>.lock", so that readers never see a half-written tree. Quoted texts
// hold no raw control characters: they are written, and only read, as \xHH (\x00 included).
#include <odbasics/odregistry.h>

#include <odbasics/oderror.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kHeader = "ODAX-REGISTRY 1";

struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

struct Key {
    std::map<std::string, std::unique_ptr<Key>, CaseLess> keys;
    std::map<std::string, std::string, CaseLess> values;
};

std::mutex g_lock;  // serialises the threads of this process; the file lock the processes

std::string RegistryFile() {
    if (const char* path = std::getenv("ODAX_REGISTRY"); path && *path) return path;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/odax/registry";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/odax/registry";
    return {};
}

// ---- Text form -------------------------------------------------------------------------------

void Quote(std::string& out, const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits the quoted strings after the record letter. False on any malformed text.
bool Unquote(const std::string& line, std::size_t pos, std::vector<std::string>& items) {
    while (pos < line.size()) {
        if (line[pos] == ' ') {
            ++pos;
            continue;
        }
        if (line[pos] != '"') return false;
        ++pos;
        std::string item;
        for (;;) {
            if (pos >= line.size()) return false;
            char c = line[pos++];
            if (c == '"') break;
            // The writer escapes every control character: a raw one is damage.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
            if (c != '\\') {
                item += c;
                continue;
            }
            if (pos >= line.size()) return false;
            char e = line[pos++];
            if (e == '"' || e == '\\') {
                item += e;
            } else if (e == 'x') {
                if (pos + 2 > line.size()) return false;
                int hi = HexDigit(line[pos]), lo = HexDigit(line[pos + 1]);
                if (hi < 0 || lo < 0) return false;
                item += static_cast<char>(hi * 16 + lo);
                pos += 2;
            } else {
                return false;
            }
        }
        items.push_back(std::move(item));
    }
    return true;
}

void Serialise(const Key& key, std::vector<std::string>& path, std::string& out) {
    out += 'K';
    for (const std::string& name : path) {
        out += ' ';
        Quote(out, name);
    }
    out += '\n';
    for (const auto& [name, value] : key.values) {
        out += "V ";
        Quote(out, name);
        out += ' ';
        Quote(out, value);
        out += '\n';
    }
    for (const auto& [name, child] : key.keys) {
        path.push_back(name);
        Serialise(*child, path, out);
        path.pop_back();
    }
}

// Reads the tree. A missing file is an empty tree; an unreadable or malformed one fails.
bool Load(const std::string& file, Key& root) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (text.empty()) return true;

    std::size_t pos = 0;
    bool first = true;
    Key* current = nullptr;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) return false;  // every record ends with a new-line
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != kHeader) return false;
            first = false;
            continue;
        }
        if (line.size() < 1) return false;
        std::vector<std::string> items;
        if (line.size() > 1 && line[1] != ' ') return false;
        if (!Unquote(line, 1, items)) return false;
        if (line[0] == 'K') {
            current = &root;
            for (const std::string& name : items) {
                if (name.empty()) return false;
                auto& child = current->keys[name];
                if (!child) child = std::make_unique<Key>();
                current = child.get();
            }
        } else if (line[0] == 'V') {
            if (!current || items.size() != 2) return false;
            current->values[items[0]] = items[1];
        } else {
            return false;
        }
    }
    return !first;
}

bool WriteAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Save(const std::string& file, const Key& root) {
    std::string out = kHeader;
    out += '\n';
    std::vector<std::string> path;
    Serialise(root, path, out);

    // A fresh name made and opened exclusively (0600): a file or link planted under a guessable
    // name is never written through.
    std::string temp = file + ".tmp.XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, out) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    std::string dir = std::filesystem::path(file).parent_path().string();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Holds the process-wide and the file lock for one operation on the tree.
class TreeLock {
public:
    explicit TreeLock(const std::string& file, bool create) : m_guard(g_lock) {
        if (file.empty()) return;
        if (create) {
            std::error_code ec;
            std::filesystem::path dir = std::filesystem::path(file).parent_path();
            if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
                std::filesystem::create_directories(dir, ec);
                ::chmod(dir.c_str(), 0700);
            }
        }
        std::string lock = file + ".lock";
        m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0 && !create && errno == ENOENT) {
            m_absent = true;  // no directory yet: nothing stored, nothing to lock
            return;
        }
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~TreeLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    bool Held() const { return m_fd >= 0; }
    bool Absent() const { return m_absent; }

private:
    std::lock_guard<std::mutex> m_guard;
    int m_fd = -1;
    bool m_absent = false;
};

// Splits a key path at backslashes; false when a name is empty.
bool SplitKeys(const std::string& path, std::vector<std::string>& names) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('\\', start);
        std::string name = path.substr(start, end == std::string::npos ? end : end - start);
        if (name.empty()) return false;
        names.push_back(std::move(name));
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// The names of the key path "SOFTWARE\ODAX\<path[0]>\...\<path[n-2]>" and the value name.
bool ValuePath(const char** path, std::vector<std::string>& keys, std::string& value) {
    std::string full = "SOFTWARE\\ODAX";
    std::size_t n = 0;
    while (path[n]) ++n;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        full += '\\';
        full += path[i];
    }
    value = path[n - 1];
    return SplitKeys(full, keys);
}

Key* Find(Key& root, const std::vector<std::string>& names) {
    Key* key = &root;
    for (const std::string& name : names) {
        auto it = key->keys.find(name);
        if (it == key->keys.end()) return nullptr;
        key = it->second.get();
    }
    return key;
}

// Removes "SOFTWARE\ODAX\<first>" with everything below it.
bool DeleteSubtree(Key& root, const char* first) {
    std::vector<std::string> names;
    if (!SplitKeys(std::string("SOFTWARE\\ODAX\\") + first, names)) return false;
    std::string last = names.back();
    names.pop_back();
    Key* parent = Find(root, names);
    if (!parent) return false;
    return parent->keys.erase(last) == 1;
}

bool BadPath(const char** path) { return !path || !path[0]; }

}  // namespace

int OdGetRegistryEntry(const char** path, char* buffer, int32_t& size) {
    if (BadPath(path) || !buffer || size <= 0) return OdERR_INVALID_PARAMETER;
    std::vector<std::string> keys;
    std::string name;
    if (!ValuePath(path, keys, name)) return -1;
    std::string file = RegistryFile();
    if (file.empty()) return -1;

    TreeLock lock(file, false);
    if (!lock.Held()) return -1;
    Key root;
    if (!Load(file, root)) return -1;
    Key* key = Find(root, keys);
    if (!key) return -1;
    auto it = key->values.find(name);
    if (it == key->values.end()) return -1;
    // Room for size - 1 bytes: the text and its terminator must fit.
    std::size_t bytes = it->second.size() + 1;
    if (bytes > static_cast<std::size_t>(size) - 1) return -1;
    std::memcpy(buffer, it->second.c_str(), bytes);
    size = static_cast<int32_t>(bytes);
    return 0;
}

int OdSetRegistryEntry(const char** path, const char* text, int32_t& size) {
    if (BadPath(path) || !text || size <= 0) return OdERR_INVALID_PARAMETER;
    std::vector<std::string> keys;
    std::string name;
    if (!ValuePath(path, keys, name)) return -1;
    std::string file = RegistryFile();
    if (file.empty()) return -1;

    TreeLock lock(file, true);
    if (!lock.Held()) return -1;
    Key root;
    if (!Load(file, root)) return -1;  // never overwrite a tree we could not read
    DeleteSubtree(root, path[0]);        // its result does not matter
    Key* key = &root;
    for (const std::string& k : keys) {
        auto& child = key->keys[k];
        if (!child) child = std::make_unique<Key>();
        key = child.get();
    }
    key->values[name] = text;
    return Save(file, root) ? 0 : -1;
}

int OdDeleteRegistryEntry(const char** path) {
    if (BadPath(path)) return OdERR_INVALID_PARAMETER;
    std::string file = RegistryFile();
    if (file.empty()) return -1;

    TreeLock lock(file, false);
    if (!lock.Held()) return -1;
    Key root;
    if (!Load(file, root)) return -1;
    if (!Find(root, {"SOFTWARE", "ODAX"})) return -1;
    if (!DeleteSubtree(root, path[0])) return -1;
    return Save(file, root) ? 0 : -1;
}
