// The database lock file.
#include <odcore/odlockfile.h>

#include <odbasics/odconfig.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OdLF_Protocol::~OdLF_Protocol() = default;

OdLF_Apps::~OdLF_Apps() { protocols.Clear(); }

OdLockFileInfo::~OdLockFileInfo() { Clear(); }

int OdLockFileInfo::Count() const {
    int n = 0;
    for (OdLinkedListItem* i = GetHead(); i; i = i->GetNext()) ++n;
    return n;
}

namespace {
OdMainServer* g_serverCellValue = nullptr;  // the server-context cell
}  // namespace

OdMainServer::OdMainServer() { *GetOdMainServerContext() = this; }

OdMainServer::~OdMainServer() {
    if (*GetOdMainServerContext() == this) *GetOdMainServerContext() = nullptr;
}

OdMainServer** OdMainServer::GetOdMainServerContext() { return &g_serverCellValue; }

// ---- names ----

namespace {

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

std::string Str(const OdString& s) { return std::string(s.StrGet()); }

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

int LockFileName(const OdString& dataFile, OdString& base, OdString& extension) {
    const std::string path = Str(dataFile);
    for (size_t i = path.size(); i-- > 0;) {
        if (IsPathSeparator(path[i])) break;
        if (path[i] == '.' && i > 0) {
            std::string ext = path.substr(i + 1);
            if (ext.empty()) break;  // a trailing dot: treated as no extension
            ext[0] = '_';
            base = OdString(path.substr(0, i).c_str());
            extension = OdString(ext.c_str());
            return 0;
        }
    }
    base = dataFile;
    extension = OdString("_lf");
    return 0;
}

OdString LockFilePath(const OdString& dataFile) {
    OdString base, extension;
    LockFileName(dataFile, base, extension);
    return OdString((Str(base) + "." + Str(extension)).c_str());
}

int LockFileExists(const OdString& dataFile) {
    return FileExists(Str(dataFile)) && FileExists(Str(LockFilePath(dataFile))) ? 1 : 0;
}

int DeleteLockFile(const OdString& dataFile) {
    if (!FileExists(Str(dataFile))) return OdERR_LF_DATAFILE_MISSING;
    const std::string lock = Str(LockFilePath(dataFile));
    if (::unlink(lock.c_str()) != 0 && errno != ENOENT) return OdERR_LF_OPEN;
    return 0;
}

// ---- text ----

namespace {

bool NeedsEscape(char c) {
    return c == '%' || c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#';
}

std::string Escape(const OdString& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = value.StrGet(); *p; ++p) {
        if (NeedsEscape(*p)) {
            out += '%';
            out += hex[(static_cast<unsigned char>(*p) >> 4) & 15];
            out += hex[static_cast<unsigned char>(*p) & 15];
        } else {
            out += *p;
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

OdString Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size()) {
            const int h = HexValue(field[i + 1]);
            const int l = HexValue(field[i + 2]);
            if (h >= 0 && l >= 0 && (h || l)) {
                out += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += field[i];
    }
    return OdString(out.c_str());
}

// The reading rules: a line beginning with '#' is a comment wherever a data line is expected;
// fields end at ',', blank, tab or line end; blanks and tabs around a field separate too.
class Cursor {
public:
    explicit Cursor(const std::string& text) : t(text) { SkipComments(); }

    bool AtEnd() const { return p >= t.size(); }

    // Moves to the start of the next line that is not a comment.
    void NextDataLine() {
        if (!atLineStart) {
            while (p < t.size() && t[p] != '\n') ++p;
            if (p < t.size()) ++p;
        }
        SkipComments();
    }

    std::string TakeField() {
        while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
        const size_t start = p;
        while (p < t.size() && t[p] != ',' && t[p] != ' ' && t[p] != '\t' && t[p] != '\n' &&
               t[p] != '\r')
            ++p;
        std::string field = t.substr(start, p - start);
        atLineStart = false;
        while (p < t.size() && (t[p] == ' ' || t[p] == '\t' || t[p] == '\r')) ++p;
        if (p < t.size() && t[p] == ',') {
            ++p;
        } else if (p < t.size() && t[p] == '\n') {
            ++p;
            SkipComments();
        } else if (p >= t.size()) {
            atLineStart = true;
        }
        return field;
    }

private:
    void SkipComments() {
        atLineStart = true;
        while (p < t.size() && t[p] == '#') {
            while (p < t.size() && t[p] != '\n') ++p;
            if (p < t.size()) ++p;
        }
    }

    const std::string& t;
    size_t p = 0;
    bool atLineStart = true;
};

bool ParseNumber(const std::string& field, long& value) {
    if (field.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(field.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0';
}

}  // namespace

int ParseLockFileText(const std::string& text, OdLockFileInfo*& info) {
    if (!info) info = new (std::nothrow) OdLockFileInfo();
    if (!info) return OdERR_LF_OPEN;
    if (text.empty()) return OdERR_LF_OPEN;
    Cursor c(text);
    if (c.AtEnd()) return OdERR_LF_OPEN;
    long magic = 0;
    if (!ParseNumber(c.TakeField(), magic) || (static_cast<unsigned long>(magic) & 0xFFFF) != OdLF_MAGIC)
        return OdERR_LF_MAGIC;
    c.NextDataLine();
    long count = 0;
    // Every entry needs at least two lines: a count above the text's size is corrupt.
    if (c.AtEnd() || !ParseNumber(c.TakeField(), count) || count < 0 ||
        static_cast<unsigned long>(count) > text.size())
        return OdERR_LF_OPEN;
    for (long i = 0; i < count; ++i) {
        c.NextDataLine();
        if (c.AtEnd()) return OdERR_LF_OPEN;
        auto* app = new (std::nothrow) OdLF_Apps();
        if (!app) return OdERR_LF_OPEN;
        info->Append(app);
        app->logicalName = Unescape(c.TakeField());
        app->physicalName = Unescape(c.TakeField());
        long mode = 0;
        if (!ParseNumber(c.TakeField(), mode)) return OdERR_LF_OPEN;
        app->openMode = static_cast<int16_t>(mode);
        c.NextDataLine();
        long endpoints = 0;
        if (c.AtEnd() || !ParseNumber(c.TakeField(), endpoints) || endpoints < 0 ||
            static_cast<unsigned long>(endpoints) > text.size())
            return OdERR_LF_OPEN;
        for (long k = 0; k < endpoints; ++k) {
            c.NextDataLine();
            if (c.AtEnd()) return OdERR_LF_OPEN;
            auto* ep = new (std::nothrow) OdLF_Protocol();
            if (!ep) return OdERR_LF_OPEN;
            app->protocols.Append(ep);
            ep->protocol = Unescape(c.TakeField());
            ep->host = Unescape(c.TakeField());
            ep->extra1 = Unescape(c.TakeField());
            ep->serverName = Unescape(c.TakeField());
            ep->extra2 = Unescape(c.TakeField());
        }
    }
    return 0;
}

std::string FormatLockFileText(const OdLockFileInfo& info) {
    std::string out;
    char number[32];
    out += "# database lock file\n";
    std::snprintf(number, sizeof number, "0x%x\n", OdLF_MAGIC);
    out += number;
    out += "# number of apps\n";
    std::snprintf(number, sizeof number, "%d\n", info.Count());
    out += number;
    for (OdLF_Apps* app = info.First(); app; app = app->Next()) {
        out += "# names and openmode\n";
        std::snprintf(number, sizeof number, "%hd\n", app->openMode);
        out += Escape(app->logicalName) + "," + Escape(app->physicalName) + "," + number;
        out += "# number of protocols\n";
        int m = 0;
        for (OdLinkedListItem* i = app->protocols.GetHead(); i; i = i->GetNext()) ++m;
        std::snprintf(number, sizeof number, "%d\n", m);
        out += number;
        for (OdLinkedListItem* i = app->protocols.GetHead(); i; i = i->GetNext()) {
            auto* ep = static_cast<OdLF_Protocol*>(i);
            out += "# protocol\n";
            out += Escape(ep->protocol) + "," + Escape(ep->host) + "," + Escape(ep->extra1) + "," +
                   Escape(ep->serverName) + "," + Escape(ep->extra2) + "\n";
        }
    }
    out += "# end of database lock file\n";
    return out;
}

int ReadLockFile(int fd, OdLockFileInfo*& info) {
    if (!info) info = new (std::nothrow) OdLockFileInfo();
    if (!info) return OdERR_LF_OPEN;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 1 || st.st_size > (64 << 20)) return OdERR_LF_OPEN;
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return OdERR_LF_OPEN;
        done += static_cast<size_t>(n);
    }
    return ParseLockFileText(text, info);
}

int WriteLockFile(int fd, const OdLockFileInfo& info) {
    const std::string text = FormatLockFileText(info);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return OdERR_LF_OPEN;
        done += static_cast<size_t>(n);
    }
    // Cut off what an earlier, longer text left behind.
    if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) return OdERR_LF_OPEN;
    return 0;
}

// ---- registration ----

namespace {

OdString HostName(const OdLockFileOpen& open) {
    if (open.hostName.Len()) return open.hostName;
    char buffer[256] = "";
    OdGetHostname(buffer, sizeof buffer);
    return OdString(buffer);
}

OdString ProcessIdText() {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(::getpid()));
    return OdString(buffer);
}

bool Same(const OdString& a, const OdString& b) { return std::strcmp(a.StrGet(), b.StrGet()) == 0; }

// An entry of a process of this machine that no longer runs.
bool IsStale(const OdLF_Apps& app, const OdString& host) {
    const OdLF_Protocol* ep = app.FirstProtocol();
    if (!ep || !Same(ep->protocol, OdString("none")) || !Same(ep->host, host)) return false;
    long pid = 0;
    const std::string text = ep->extra1.StrGet();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    if (!ParseNumber(text, pid) || pid <= 0) return false;
    if (pid == static_cast<long>(::getpid())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

int DropStale(OdLockFileInfo& info, const OdString& host) {
    int dropped = 0;
    for (OdLF_Apps* app = info.First(); app;) {
        OdLF_Apps* next = app->Next();
        if (IsStale(*app, host)) {
            info.DeleteItem(app);
            ++dropped;
        }
        app = next;
    }
    return dropped;
}

bool SameEndpoint(const OdLF_Protocol& ep, const OdCommInfo& info) {
    auto eq = [](const OdString& a, const char* b) { return std::strcmp(a.StrGet(), b ? b : "") == 0; };
    return eq(ep.protocol, info.protocol) && eq(ep.host, info.host) && eq(ep.extra1, info.unset1) &&
           eq(ep.serverName, info.serverName) && eq(ep.extra2, info.unset2);
}

bool IsOwnEntry(const OdLF_Apps& app, const OdLockFileOpen& open, const OdString& host) {
    if (!Same(app.logicalName, open.logicalName) || !Same(app.physicalName, open.physicalName) ||
        app.openMode != open.openMode)
        return false;
    if (open.communicationMode == 1) {
        const OdLF_Protocol* ep = app.FirstProtocol();
        return ep && Same(ep->protocol, OdString("none")) && Same(ep->host, host) &&
               Same(ep->extra1, ProcessIdText());
    }
    if (open.communicationMode == 2) {
        OdMainServer* server = *OdMainServer::GetOdMainServerContext();
        if (!server) return false;
        OdCommInfo* infos = nullptr;
        const int n = server->GetCommInfos(infos);
        for (OdLinkedListItem* i = app.protocols.GetHead(); i; i = i->GetNext())
            for (int k = 0; k < n && infos; ++k)
                if (SameEndpoint(*static_cast<OdLF_Protocol*>(i), infos[k])) return true;
    }
    return false;
}

// Takes the exclusive lock of the open file, waiting while another registration or removal
// holds it, but never longer than the bound: false then (or on another failure).
bool LockWithin(int fd, std::chrono::milliseconds bound) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Holders keep the lock for one read-change-write: a short pause, growing a little.
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
    }
}

// The longest wait for another registration or removal of the same database.
constexpr std::chrono::milliseconds kLockWait(10000);

// The lock file opened and locked exclusively. created tells whether this call made it.
class LockedFile {
public:
    ~LockedFile() {
        if (fd >= 0) ::close(fd);
    }

    // 0, -2702 (cannot open or lock), or 1 when the file does not exist and create is false.
    int Open(const std::string& path, bool create) {
        // Other opens may remove and make the file again meanwhile: each round that finds the
        // file replaced starts over, all within one bound.
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        while (std::chrono::steady_clock::now() < deadline) {
            created = false;
            if (create) {
                fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd >= 0) created = true;
                else if (errno != EEXIST) return OdERR_LF_OPEN;
            }
            if (fd < 0) {
                fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                if (fd < 0) {
                    if (errno != ENOENT) return OdERR_LF_OPEN;
                    if (!create) return 1;
                    continue;  // removed meanwhile: create it
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!LockWithin(fd, std::max(left, std::chrono::milliseconds(0)))) {
                Abandon(path);
                return OdERR_LF_OPEN;
            }
            // The file may have been removed (or replaced) between opening and locking.
            struct stat mine {}, named {};
            if (::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 &&
                mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
                return 0;
            ::close(fd);
            fd = -1;
        }
        return OdERR_LF_OPEN;
    }

    int fd = -1;
    bool created = false;

private:
    // A file this call created but could not lock is removed while it is still empty (an empty
    // file records nothing, so nothing is lost), so that it blocks no later open.
    void Abandon(const std::string& path) {
        struct stat mine {}, named {};
        if (created && ::fstat(fd, &mine) == 0 && mine.st_size == 0 &&
            ::stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
        fd = -1;
    }
};

// Reads the entries of the locked file. A file left empty or cut short by a process that ended
// while creating or writing it shows no live holder: it counts as holding no entries. Only a
// foreign file (-2703) or a failed read is an error.
int ReadLocked(int fd, OdLockFileInfo*& info) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return OdERR_LF_OPEN;
    if (st.st_size == 0) {
        if (!info) info = new (std::nothrow) OdLockFileInfo();
        return info ? 0 : OdERR_LF_OPEN;
    }
    const int r = ReadLockFile(fd, info);
    if (r != OdERR_LF_OPEN || !info) return r;
    info->Clear();  // the readable part of a damaged text proves nothing either
    return 0;
}

}  // namespace

int OdLockFileRefuses(int16_t openMode, const OdLockFileInfo& entries) {
    const int mode = openMode & 0xFFFF;
    const bool any = entries.First() != nullptr;
    if (mode == 0x04 && any) return 1;
    if (!(mode & 0x01) && (mode & 0x14) != 0x14 && any) return 1;
    for (OdLF_Apps* app = entries.First(); app; app = app->Next()) {
        const int other = app->openMode & 0xFFFF;
        if (mode == 0x01 && other != 0x01) return 1;
        if ((mode & 0x10) && !(other & 0x10)) return 1;
        if (mode == 0x14 && other == 0x14) return 1;
    }
    return 0;
}

int OdLockFileRegister(const OdLockFileOpen& open) {
    if (!FileExists(Str(open.dataFile))) return OdERR_LF_DATAFILE_MISSING;
    const std::string path = Str(LockFilePath(open.dataFile));
    LockedFile file;
    int r = file.Open(path, true);
    if (r != 0) return OdERR_LF_OPEN;
    const OdString host = HostName(open);
    OdLockFileInfo* info = new (std::nothrow) OdLockFileInfo();
    if (!info) return OdERR_LF_OPEN;
    // Read even a file this call created: another open may have locked and written it between
    // the creation and the lock.
    r = ReadLocked(file.fd, info);
    if (r != 0) {
        delete info;
        // A writing open is refused by an existing file it cannot read.
        const int mode = open.openMode & 0xFFFF;
        if (mode == 0x04 || (!(mode & 0x01) && (mode & 0x14) != 0x14)) return OdERR_LF_EXISTS;
        return r;
    }
    DropStale(*info, host);
    if (OdLockFileRefuses(open.openMode, *info)) {
        delete info;
        return OdERR_LF_EXISTS;
    }
    // Only a file that records nobody else may be removed again when this registration fails.
    const bool mayRemove = file.created && !info->First();
    auto* app = new (std::nothrow) OdLF_Apps();
    if (!app) {
        delete info;
        if (mayRemove) ::unlink(path.c_str());
        return OdERR_LF_OPEN;
    }
    app->logicalName = open.logicalName;
    app->physicalName = open.physicalName;
    app->openMode = open.openMode;
    if (open.communicationMode == 1) {
        auto* ep = new (std::nothrow) OdLF_Protocol();
        if (ep) {
            ep->protocol = OdString("none");
            ep->host = host;
            ep->extra1 = ProcessIdText();
            app->protocols.Append(ep);
        }
    } else if (open.communicationMode == 2) {
        if (OdMainServer* server = *OdMainServer::GetOdMainServerContext()) {
            OdCommInfo* infos = nullptr;
            const int n = server->GetCommInfos(infos);
            for (int k = n - 1; k >= 0 && infos; --k) {
                auto* ep = new (std::nothrow) OdLF_Protocol();
                if (!ep) break;
                ep->protocol = OdString(infos[k].protocol ? infos[k].protocol : "");
                ep->host = OdString(infos[k].host ? infos[k].host : "");
                ep->extra1 = OdString(infos[k].unset1 ? infos[k].unset1 : "");
                ep->serverName = OdString(infos[k].serverName ? infos[k].serverName : "");
                ep->extra2 = OdString(infos[k].unset2 ? infos[k].unset2 : "");
                app->protocols.Append(ep);
            }
        }
    }
    info->Append(app);
    r = WriteLockFile(file.fd, *info);
    delete info;
    if (r != 0 && mayRemove) ::unlink(path.c_str());
    return r;
}

int OdLockFileUnregister(const OdLockFileOpen& open) {
    if (!FileExists(Str(open.dataFile))) return OdERR_LF_DATAFILE_MISSING;
    const std::string path = Str(LockFilePath(open.dataFile));
    LockedFile file;
    int r = file.Open(path, false);
    if (r == 1) return 0;  // no lock file
    if (r != 0) return OdERR_LF_OPEN;
    OdLockFileInfo* info = nullptr;
    r = ReadLocked(file.fd, info);
    if (r != 0) {
        delete info;
        return r;
    }
    const OdString host = HostName(open);
    bool changed = DropStale(*info, host) > 0;
    for (OdLF_Apps* app = info->First(); app; app = app->Next()) {
        if (IsOwnEntry(*app, open, host)) {
            info->DeleteItem(app);
            changed = true;
            break;
        }
    }
    if (!info->First()) {
        delete info;
        // Removed while the lock is held, so a concurrent registration sees the new state.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return OdERR_LF_OPEN;
        return 0;
    }
    if (changed) r = WriteLockFile(file.fd, *info);
    delete info;
    return r;
}

int GetDatabaseLockFileInfo(const OdString& dataFile, OdLockFileInfo*& info) {
    info = nullptr;
    if (!FileExists(Str(dataFile))) return OdERR_LF_DATAFILE_MISSING;
    const std::string path = Str(LockFilePath(dataFile));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? OdERR_LF_MISSING : OdERR_LF_OPEN;
    // A shared lock waits for a registration in progress, so the text read is complete.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    int r = 0;
    while ((r = ::fcntl(fd, F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        ::close(fd);
        return OdERR_LF_OPEN;
    }
    r = ReadLockFile(fd, info);
    ::close(fd);
    return r;
}

namespace {

// Whether another open of the data file holds it: every open of the storage layer that does not
// share the file completely keeps an open-file-description lock over it while it is open, so a
// conflicting lock reported here belongs to a live open (of any process, this one included).
bool DataFileHeld(const std::string& dataFile) {
    const int fd = ::open(dataFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace

int OdRemoveLockFileOfEndedHolders(const OdString& dataFile, const OdString& hostName) {
    const std::string data = Str(dataFile);
    if (!FileExists(data)) return OdERR_LF_DATAFILE_MISSING;
    const std::string path = Str(LockFilePath(dataFile));
    LockedFile file;
    int r = file.Open(path, false);
    if (r == 1) return 0;  // nothing left behind
    if (r != 0) return OdERR_LF_OPEN;
    if (DataFileHeld(data)) return OdERR_LF_EXISTS;
    OdLockFileInfo* info = nullptr;
    r = ReadLocked(file.fd, info);
    if (r != 0) {
        delete info;
        return r;  // not a lock file of ours: left alone
    }
    OdString host = hostName;
    if (!host.Len()) {
        char buffer[256] = "";
        OdGetHostname(buffer, sizeof buffer);
        host = OdString(buffer);
    }
    DropStale(*info, host);
    // Only entries whose process is known to have ended on this machine are gone now: any other
    // entry may stand for a live holder (this process, another machine, a database server).
    const bool live = info->First() != nullptr;
    delete info;
    if (live) return OdERR_LF_EXISTS;
    // Removed while the lock is held, so a registration waiting for it sees the new state.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return OdERR_LF_OPEN;
    return 0;
}
