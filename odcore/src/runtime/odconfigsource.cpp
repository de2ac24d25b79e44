#include <odcore/odconfigsource.h>

#include <odcore/odconfigstore.h>
#include <odcore/odconfigtree.h>

#include <odbasics/oderror.h>
#include <odbasics/odstream.h>
#include <odsys/smp_io.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "odcfgscan.h"
#include "odconfigconv.h"

namespace {

constexpr int kMaxNames = 18;  // deepest section path a header line reads back

const char* Env(const char* name) { return secure_getenv(name); }

bool Readable(const std::string& candidate) {
    if (candidate.empty()) return false;
    struct stat st {};
    if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(candidate.c_str(), R_OK) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The candidate a search path entry yields for a name.
std::string Candidate(const std::string& entry, const std::string& name) {
    if (entry.empty()) return name;
    if (IsDirectory(entry)) {
        std::string dir = entry;
        if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
        return dir + "/" + name;
    }
    // An entry naming a file stands for its directory; without a directory part, the current one.
    const std::size_t cut = entry.find_last_of("/\\");
    if (cut == std::string::npos) return name;
    return entry.substr(0, cut) + "/" + name;
}

bool SearchPath(const std::string& list, const std::string& name, std::string& found) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find(';', start);
        const std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = Candidate(entry, name);
        if (Readable(candidate)) {
            found = candidate;
            return true;
        }
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

void Report(const char* message, const std::string& text) {
    if (!Env("ODAXDEBUG")) return;
    if (smp_io* console = GetConsole()) {
        *console << message << text.c_str();
        *console << endl;
    }
}

bool ModificationTime(int fd, int64_t& time) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    time = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether every section with keys, and every key and value, reads back unchanged from a file.
bool Writable(const OdConfigTreeNode& node, int depth, std::size_t pathLength) {
    if (node.keys.GetPairNum() > 0) {
        if (depth > kMaxNames || pathLength + 1 >= OdCFGSCAN_BUFFER_SIZE) return false;
        for (uint32_t i = 0; i < node.keys.GetPairNum(); ++i) {
            const OdString* key = nullptr;
            const OdString* value = nullptr;
            node.keys.Element(i, key, value);
            if (!OdConfigWritableKey(*key) || !OdConfigWritableValue(*value)) return false;
        }
    }
    for (const OdConfigTreeNode* child = node.firstChild; child; child = child->nextSibling) {
        if (!OdConfigWritableSectionName(child->name)) return false;
        if (depth == 0 && child->keys.GetNum() > 0 && !OdConfigWritableSectionPath(child->name))
            return false;
        const std::size_t length = pathLength + (depth ? 1 : 0) + child->name.Len();
        if (!Writable(*child, depth + 1, length)) return false;
    }
    return true;
}

void Merge(OdConfigTreeNode& target, const OdConfigTreeNode& source) {
    for (uint32_t i = 0; i < source.keys.GetPairNum(); ++i) {
        const OdString* key = nullptr;
        const OdString* value = nullptr;
        source.keys.Element(i, key, value);
        target.keys.Set(*key, *value);
    }
    for (const OdConfigTreeNode* child = source.firstChild; child; child = child->nextSibling) {
        OdConfigTreeNode* into = target.FindChild(child->name);
        if (!into) into = target.AddChild(child->name);
        if (into) Merge(*into, *child);
    }
}

}  // namespace

// ---- plain source ------------------------------------------------------------------------------

OdConfigSource::OdConfigSource() = default;
OdConfigSource::OdConfigSource(OdString fileName, OdString path)
    : fileName(std::move(fileName)), path(std::move(path)) {}
OdConfigSource::~OdConfigSource() = default;

int32_t OdConfigSource::GetState() { return state; }
const OdString& OdConfigSource::GetFileName() { return fileName; }
const OdString& OdConfigSource::GetPath() { return path; }
int OdConfigSource::NeedUpdate() { return 0; }
int OdConfigSource::Load(OdConfigTree*) { return 0; }
int OdConfigSource::Reload(OdConfigTree*) { return 0; }
int OdConfigSource::Save(OdConfigTree*) { return 0; }

// ---- file source -------------------------------------------------------------------------------

OdConfigFileSource::OdConfigFileSource(const OdString& name, const OdString& searchPath)
    : OdConfigSource(name.IsEmpty() ? OdString("odax.cfg") : name,
                     searchPath.IsEmpty() ? OdString(".") : searchPath) {
    Locate();
}

OdConfigFileSource::~OdConfigFileSource() = default;

void OdConfigFileSource::Locate() {
    const char* replacement = Env("ODINIFILE");
    const std::string name = replacement ? std::string(replacement) : OdConfigText(fileName);
    std::string found;
    bool ok = Readable(name) ? (found = name, true) : false;
    if (!ok) {
        if (const char* odpath = Env("ODPATH")) ok = SearchPath(odpath, name, found);
    }
    if (!ok) ok = SearchPath(OdConfigText(path), name, found);

    char absolute[PATH_MAX];
    if (ok && realpath(found.c_str(), absolute) != nullptr && std::string(absolute).size() < 0xFFFF) {
        fileName = OdString(absolute);
        state = 0;
        Report("OdConfig: reads ", absolute);
    } else {
        fileName = OdString();
        state = 2;
        Report("OdConfig: unable to find ", name);
    }
}

bool OdConfigFileSource::IsProtectedFromOthers() const {
    if (state != 0 || fileName.IsEmpty()) return false;
    struct stat st {};
    if (stat(fileName.StrGet(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
    // fileName is absolute and resolved (Locate); compare its directory with the current one.
    const std::string file(fileName.StrGet());
    const std::string directory = file.substr(0, file.rfind('/') == 0 ? 1 : file.rfind('/'));
    char current[PATH_MAX];
    char resolved[PATH_MAX];
    if (!getcwd(current, sizeof current) || !realpath(current, resolved)) return false;
    return directory != resolved;
}

int OdConfigFileSource::NeedUpdate() {
    if (state != 0) return 0;
    const int fd = open(fileName.StrGet(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    int64_t time = 0;
    const bool ok = ModificationTime(fd, time);
    close(fd);
    return ok && time > modificationTime ? 1 : 0;
}

int OdConfigFileSource::Load(OdConfigTree* tree) {
    auto* target = dynamic_cast<OdConfigMemoryTree*>(tree);
    if (!target || state != 0) return OdERR_CONFIG_CANT_OPEN;
    const int fd = open(fileName.StrGet(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return OdERR_CONFIG_CANT_OPEN;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > OdCONFIG_MAX_FILE_SIZE) {
        close(fd);
        return OdERR_CONFIG_CANT_OPEN;
    }
    modificationTime = static_cast<int64_t>(st.st_mtime);
    std::string raw;
    raw.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[8192];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return OdERR_CONFIG_CANT_OPEN;
        }
        if (n == 0) break;
        raw.append(chunk, static_cast<std::size_t>(n));
        if (raw.size() > static_cast<std::size_t>(OdCONFIG_MAX_FILE_SIZE)) {
            close(fd);
            return OdERR_CONFIG_CANT_OPEN;
        }
    }
    close(fd);

    // Text mode: a carriage return before a line feed is dropped.
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text.push_back(raw[i]);

    // Scan into a fresh tree; the given tree only changes when the whole file was read.
    OdConfigMemoryTree fresh(nullptr);
    const int rc = odcfgscan(text, &fresh);
    if (rc != 0) return rc;
    Merge(target->GetRoot(), fresh.GetRoot());
    if (OdConfigStore* owner = target->GetOwner()) owner->Changed();
    return 0;
}

int OdConfigFileSource::Save(OdConfigTree* tree) {
    auto* source = dynamic_cast<OdConfigMemoryTree*>(tree);
    if (!source || state != 0 || fileName.IsEmpty()) return OdERR_CONFIG_CANT_OPEN;
    if (!Writable(source->GetRoot(), 0, 0)) return OdERR_ILLEGAL_PARAM;

    std::ostringstream text;
    OdOutStreamImpl out(text);
    tree->Dump(out);
    const std::string data = text.str();

    const std::string target = OdConfigText(fileName);
    std::string temp = target + ".XXXXXX";
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');
    const int fd = mkstemp(templ.data());  // created owner-readable only
    if (fd < 0) return OdERR_CONFIG_CANT_OPEN;
    temp = templ.data();
    const bool written = WriteAll(fd, data) && fsync(fd) == 0;
    if (close(fd) != 0 || !written || rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return OdERR_CONFIG_CANT_OPEN;
    }
    const std::size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }

    const int check = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (check < 0) return OdERR_CONFIG_CANT_OPEN;
    int64_t time = 0;
    const bool ok = ModificationTime(check, time);
    close(check);
    if (!ok) return OdERR_CONFIG_CANT_OPEN;
    modificationTime = time;
    return 0;
}
