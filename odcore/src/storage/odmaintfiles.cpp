// The maintenance entries of the handle that work on a database's files directly: Delete, Copy
// and the local copy with its file-name set and status file, the flush of an open source; and
// the kind and name tests of databases.
#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odconnect.h>
#include <odcore/oddatafile.h>
#include <odcore/oddblocation.h>
#include <odcore/odexcept.h>
#include <odcore/odinit.h>
#include <odcore/odlockfile.h>
#include <odcore/odmaint.h>
#include <odcore/odregistry.h>
#include <odcore/odrootblock.h>

#include "odbasenames.h"

#include <odbasics/oderror.h>
#include <odstore/bks.h>
#include <odstore/ftrans.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The absolute physical path of a logical name, as the open maps it.
int PhysicalPathOf(const OdBase& base, const OdString& logicalName, std::string& path) {
    OdString mapped, second;
    const int question = logicalName.Find('?', 0, 0x10);
    const OdString cut =
        question >= 0 ? logicalName.Left(static_cast<uint16_t>(question)) : logicalName;
    const int r = _OdBaseMapLogicalToPhysical(cut, mapped, second, base.GetCommMode(),
                                              base.KindMask());
    if (r != 0) return r;
    char absolute[BKS_MAX_PATH] = "";
    if (!bksabspath(OdNameText(mapped).c_str(), absolute, sizeof absolute)) return OdERR_ILLEGAL_NAME;
    path = absolute;
    return 0;
}

bool Exists(const std::string& path) { return bksaccess(path.c_str(), 0) == 0; }

// Admits a file entry only when the database does not enable authorization, or its current
// user is an administrator: the database is opened read-only to find out. A database that
// cannot be opened is left to the file work's own checks, except when the log-in was refused.
int CheckFileEntryRights(OdBase& base, const OdString& name) {
    if (base.GetState() == OdOPENED) return OdCheckAdministrator(&base);
    const int opened = base.Open(name, OdOPEN_READONLY, nullptr, 0);
    if (opened < 0) return opened == OdERR_LOGIN_FAILED ? opened : 0;
    const int allowed = OdCheckAdministrator(&base);
    base.Close();
    return allowed;
}

// Whether the copy's destination is its source: the same directory, or for a single-file
// database the same file, or any one file of the source under the destination's name.
bool IsSameDatabase(const fname_set& src, const fname_set& dst, const bool found[5],
                    bool singleFile) {
    if (singleFile)
        return bksSameFile(src.Path(fname_set::OwnFile).c_str(),
                           dst.Path(fname_set::OwnFile).c_str()) != 0;
    if (bksSameFile(src.Path(fname_set::Directory).c_str(),
                    dst.Path(fname_set::Directory).c_str()))
        return true;
    const fname_set::Which stores[] = {fname_set::DataFile, fname_set::IndexFile,
                                       fname_set::DictDataFile, fname_set::DictIndexFile};
    for (int i = 0; i < 4; ++i)
        if (found[i] && bksSameFile(src.Path(stores[i]).c_str(), dst.Path(stores[i]).c_str()))
            return true;
    return false;
}

}  // namespace

// ---- kinds and names ------------------------------------------------------------------------

int OdBaseKindMatches(const OdBase* database, int kindMask) {
    if (!database) return 0;
    return (database->KindMask() & kindMask) != 0 ? 1 : 0;
}

int OdSameDatabaseName(const OdString& name1, const OdString& name2, int flags) {
    const bool noCase = (flags & 2) != 0;
    std::string marker = (flags & 1) ? "_objects" : "objects";
    auto prepare = [&](const OdString& name) {
        std::string text = OdNameText(name);
        if (noCase) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        }
        return text;
    };
    if (noCase) marker = prepare(OdString(marker.c_str()));
    auto cut = [&](std::string text) {
        // The last component that starts with the marker ends the database's own path.
        size_t found = std::string::npos;
        for (size_t at = text.find(marker); at != std::string::npos;
             at = text.find(marker, at + 1)) {
            const bool componentStart = at == 0 || IsSeparator(text[at - 1]);
            const size_t end = at + marker.size();
            const bool componentEnd =
                end == text.size() || text[end] == '.' || IsSeparator(text[end]);
            const bool last = text.find_first_of("/\\", end) == std::string::npos;
            if (componentStart && componentEnd && last) found = at;
        }
        if (found != std::string::npos) text.erase(found == 0 ? 0 : found - 1);
        while (text.size() > 1 && IsSeparator(text.back())) text.pop_back();
        return text;
    };
    return cut(prepare(name1)) == cut(prepare(name2)) ? 1 : 0;
}

int OdCheckServedDatabaseName(const OdString& name) {
    const std::string text = OdNameText(name);
    if (text.empty() || IsSeparator(text[0]) || (text.size() > 1 && text[1] == ':'))
        return OdERR_ILLEGAL_NAME;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, "..") == 0) return OdERR_ILLEGAL_NAME;
        start = end + 1;
    }
    return 0;
}

// ---- the file-name set ----------------------------------------------------------------------

void fname_set::Split(const std::string& path) {
    std::vector<char> dir(BKS_MAX_DIR), file(BKS_MAX_FNAME), ext(BKS_MAX_EXT);
    char drv[BKS_MAX_DRIVE] = "";
    bkssplitpath(path.c_str(), drv, dir.data(), file.data(), ext.data());
    drive = drv;
    directory = dir.data();
    name = file.data();
    extension = ext.data();
}

std::string fname_set::Rebuild(bool dropTrailing) const {
    std::string path = drive + directory + name + extension;
    if (dropTrailing && name.empty() && extension.empty() && path.size() > 1 &&
        IsSeparator(path.back()))
        path.pop_back();
    return path;
}

void fname_set::AsDirectory() {
    directory += name + extension;
    name.clear();
    extension.clear();
}

std::string fname_set::Path(Which which) const {
    std::string dir = drive + directory;
    if (!dir.empty() && !IsSeparator(dir.back())) dir += '/';
    switch (which) {
        case DataFile: return dir + "objects.dat";
        case IndexFile: return dir + "objects.idx";
        case DictDataFile: return dir + "_objects.dat";
        case DictIndexFile: return dir + "_objects.idx";
        case StatusFile: return dir + OdCOPY_STATUS_FILE;
        case OwnFile: return dir + name + extension;
        case Directory: break;
    }
    std::string path = drive + directory;
    while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
    return path;
}

int fname_set::MakeDirectory() const {
    const std::string dir = Path(Directory);
    if (Exists(dir)) return 0;
    return bksmkdir(dir.c_str()) == 0 ? 0 : OdERR_COPY_MKDIR;
}

// ---- Delete ---------------------------------------------------------------------------------

int OdBase::Delete(const OdString& name, unsigned short) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    MTXChecker lock("OdBase::Delete", 1, this);
    if (cast2OdClassDict()) return OdERR_NOT_IMPLEMENTED;
    if (commMode == OdCM_CLIENT) {
        std::string physical;
        int r = PhysicalPathOf(*this, name, physical);
        if (r == 0) physicalName = OdString(physical.c_str());
        if (r == 0)
            r = connection ? connection->DeleteDatabase(physicalName, 0) : OdERR_NOT_CONNECTED;
        return MapFileErrorCodes(r);
    }
    OdRoot* root = *ODAX();
    // Critical section 0 guards the opening and closing of databases: the test and the
    // deletion are not overtaken by an open in another thread.
    CSChecker section("OdBase::Delete", 0, OdRoot::ThreadMgr());
    if (root->IsOpen(name, OdKIND_BASE | OdKIND_WORKSPACE, nullptr)) return OdERR_NO_ACCESS_TO_DATABASE;

    std::string absolute;
    int r = PhysicalPathOf(*this, name, absolute);
    if (r != 0) return MapFileErrorCodes(r);
    OdBaseLocation location;
    OdString physical;
    r = location.ConstructPhysicalName(name, OdString(absolute.c_str()), physical);
    uint16_t flags = location.GetFlags();
    OdString dataFile;
    if (r == 0) r = OdBaseLocation::MakeDataFileName(flags, dataFile, name, physical);
    if (r != 0) return MapFileErrorCodes(r);
    if (LockFileExists(dataFile)) return OdERR_LOCK_FILE_EXISTS;
    if ((r = CheckFileEntryRights(*this, name)) != 0) return r;

    // The recovery file is named while the database's directory is still there.
    FileTransactionManager recovery;
    recovery.RecoveryFileNameEx(physical, 1);
    const std::string recoveryFile = OdNameText(recovery.RecoveryFileName());
    const std::string data = OdNameText(dataFile);

    r = bksdelet(data.c_str());
    // A recovery file without its data file can never be replayed; one whose data file is
    // still there must stay, or a later open would lose the interrupted write.
    if (r == 0 && !recoveryFile.empty()) {
        bksdelet(recoveryFile.c_str());
        fname_set recoverySet;
        recoverySet.Split(recoveryFile);
        bksrmdir(recoverySet.Path(fname_set::Directory).c_str());
    }
    if (r == 0 && !(flags & OdBaseLocation::ExpectedFile)) {
        // The index file sits beside the data file under the same name, extension ".idx".
        fname_set index;
        index.Split(data);
        if (index.extension == ".dat") {
            index.extension = ".idx";
            if (bksdelet(index.Path(fname_set::OwnFile).c_str()) == 0)
                bksrmdir(OdNameText(physical).c_str());
        }
    }
    return MapFileErrorCodes(r);
}

// ---- Copy -----------------------------------------------------------------------------------

int OdBase::FlushForCopy(OdBase* database) {
    if (!database || database->GetCommMode() == OdCM_CLIENT) return 0;
    auto* local = dynamic_cast<OdLocalAdmin*>(database->GetAdmin());
    if (!local) return 0;
    int r = local->GetRootBlock() ? local->GetRootBlock()->Flush() : 0;
    local->FlushIndexServices();
    return r;
}

int OdBase::Copy(const OdString& source, const OdString& destination) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    if (OdExcept* pending = GetExcept()) pending->EnableFurtherEvents();
    if (commMode == OdCM_CLIENT) {
        std::string from, to;
        int r = PhysicalPathOf(*this, source, from);
        if (r == 0) r = PhysicalPathOf(*this, destination, to);
        if (r == 0)
            r = connection ? connection->CopyDatabase(OdString(from.c_str()), OdString(to.c_str()))
                           : OdERR_NOT_CONNECTED;
        return MapFileErrorCodes(r);
    }
    return baseCopy(source, destination);
}

int OdBase::baseCopy(const OdString& source, const OdString& destination) {
    OdRoot* root = *ODAX();
    if (!root) return OdERR_NOT_INITIALIZED;
    if (root->IsOpen(destination, OdKIND_BASE | OdKIND_DICTIONARY, nullptr))
        return OdERR_COPY_DEST_OPEN;

    // An open source is flushed and then held under its writer lock until the copy ends, so
    // that no write of its own process changes the files while they are copied.
    OdBase* open = nullptr;
    if (!root->IsOpen(source, OdKIND_DICTIONARY, &open)) root->IsOpen(source, OdKIND_BASE, &open);
    std::unique_ptr<MTXChecker> sourceLock;
    if (open) {
        sourceLock = std::make_unique<MTXChecker>("OdBase::Copy", 1, open);
        FlushForCopy(open);
    }

    std::string from, to;
    int r = PhysicalPathOf(*this, source, from);
    if (r == 0) r = PhysicalPathOf(*this, destination, to);
    if (r != 0) return MapFileErrorCodes(r);

    fname_set src;
    src.Split(from);
    src.AsDirectory();
    const fname_set::Which stores[] = {fname_set::DataFile, fname_set::IndexFile,
                                       fname_set::DictDataFile, fname_set::DictIndexFile};
    bool found[5] = {false, false, false, false, false};
    for (int i = 0; i < 4; ++i) found[i] = Exists(src.Path(stores[i]));
    bool singleFile = false;
    if (!found[0] && !found[1] && !found[2] && !found[3]) {
        src.Split(src.Rebuild(true));
        singleFile = Exists(src.Path(fname_set::OwnFile)) && !bksisdir(src.Path(fname_set::OwnFile).c_str());
        found[4] = singleFile;
    }
    if (found[0] != found[1] || found[2] != found[3]) return OdERR_COPY_FILE_MISSING;
    if (!found[0] && !found[2] && !singleFile) return OdERR_DATABASE_NOT_FOUND;
    // The rights are asked of the source only once it is known to be whole: nothing of an
    // unpaired source is opened.
    if ((r = CheckFileEntryRights(*this, source)) != 0) return r;

    fname_set dst;
    dst.Split(to);
    dst.Split(dst.Rebuild(true));
    if (!singleFile) src.Split(src.Rebuild(true));
    const std::string typed = OdNameText(destination);
    if (typed.size() >= 2 && typed[0] == '.' && IsSeparator(typed[1])) {
        dst.drive = src.drive;
        dst.directory = src.directory;
    } else {
        if (dst.drive.empty()) dst.drive = src.drive;
        if (dst.directory.empty()) dst.directory = src.directory;
    }
    if (!singleFile) {
        src.AsDirectory();
        dst.AsDirectory();
    }
    // A destination that is the source under another spelling ("a/./b", a symbolic link, a
    // hard link of a file) would be emptied by its own copy: refused before anything is made.
    if (IsSameDatabase(src, dst, found, singleFile)) return OdERR_COPY_SAME_DATABASE;
    if ((r = dst.MakeDirectory()) != 0) return r;

    const std::string status = dst.Path(fname_set::StatusFile);
    {
        // The status file is ours alone and never reached through a symbolic link.
        const int fd = ::open(status.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!file) {
            if (fd >= 0) ::close(fd);
            return OdERR_COPY_STATUS_CREATE;
        }
        std::fprintf(file, OdCOPY_STATUS_FORMAT, from.c_str(), to.c_str());
        std::fclose(file);
    }
    // Every file is first copied under a staging name beside its destination; only when all
    // are complete are they renamed into place, the data file last. A failed or killed copy
    // leaves no data file under the destination's name (and its status file says why).
    std::vector<std::pair<std::string, std::string>> staged;
    for (int i = 0; i < 5 && r == 0; ++i) {
        if (!found[i]) continue;
        const fname_set::Which which = i < 4 ? stores[i] : fname_set::OwnFile;
        const std::string target = dst.Path(which);
        const std::string staging = target + OdCOPY_STAGING_SUFFIX;
        r = bkscopy(src.Path(which).c_str(), staging.c_str());
        if (r == 0) staged.emplace_back(staging, target);
        else r = MapOperationalErrorCodes(r);
    }
    // Index files first, data files after them: the data file appears last.
    std::stable_partition(staged.begin(), staged.end(), [](const auto& entry) {
        return entry.second.size() < 4 || entry.second.compare(entry.second.size() - 4, 4, ".idx") == 0;
    });
    for (const auto& [staging, target] : staged) {
        if (r != 0) break;
        if (std::rename(staging.c_str(), target.c_str()) != 0)
            r = MapOperationalErrorCodes(BsErr(nullptr));
    }
    for (const auto& entry : staged) ::unlink(entry.first.c_str());
    if (r != 0) return r;
    if (!staged.empty() && (r = bkssyncdir(staged.front().second.c_str())) != 0)
        return MapOperationalErrorCodes(r);
    return bksdelet(status.c_str()) == 0 ? 0 : OdERR_COPY_STATUS_DELETE;
}
