// The recovery file: writing it at the outermost commit, emptying it, and checking and replaying
// it when a database is opened.

#include <odstore/ftrans.h>

#include <odstore/bks.h>
#include <odstore/vio.h>

#include "crc32wide.h"
#include "ftrans_hook.h"
#include "odstore_p.h"

#include <odbasics/odconfig.h>
#include <odbasics/codec.h>
#include <odbasics/oderror.h>
#include <odtypes/odstring.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace odstore;

namespace {

// debug/checksum: -1 until the first recovery file is written while a configuration exists.
std::atomic<int> checksumSetting{-1};

bool ChecksumOn() {
    if (checksumSetting.load() < 0) {
        if (!DefaultConfig()) return true;
        unsigned short flag = 1;
        ConfigFlag("checksum", "debug", flag);
        checksumSetting.store(flag ? 1 : 0);
    }
    return checksumSetting.load() != 0;
}

// The names a database's block files can have; replay writes to no other file.
const char* const DatabaseFiles[] = {"objects.dat", "objects.idx", "_objects.dat", "_objects.idx"};

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool SameDirectory(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    return !ec ? false
               : std::filesystem::path(a).lexically_normal() ==
                     std::filesystem::path(b).lexically_normal();
}

bool PowerOfTwo(uint32_t v) { return v >= 2 && (v & (v - 1)) == 0; }

void BuildHeader(unsigned char* h, uint16_t complete, uint32_t sections, uint32_t checksum,
                 const std::string& path) {
    std::memset(h, 0, RECOVERY_HEADER_SIZE);
    h[0] = 1;
    h[1] = 1;
    PutU16(h + 2, 0);
    PutU16(h + 4, RECOVERY_MAGIC);
    PutU16(h + 6, complete);
    PutU32(h + 8, sections);
    PutU32(h + 12, checksum);
    std::memcpy(h + 16, path.data(), std::min<std::size_t>(path.size(), RECOVERY_PATH_FIELD - 1));
}

int WriteAt(int handle, uint64_t* position, const void* data, uint64_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(size, 1u << 24));
        uint32_t low = static_cast<uint32_t>(*position);
        uint32_t high = static_cast<uint32_t>(*position >> 32);
        const int r = vioXWrite(handle, &low, &high, p, piece);
        if (r != 0) return r;
        *position += piece;
        p += piece;
        size -= piece;
    }
    return 0;
}

int ReadAt(int handle, uint64_t position, void* data, uint32_t size) {
    uint32_t low = static_cast<uint32_t>(position);
    uint32_t high = static_cast<uint32_t>(position >> 32);
    return vioXRead(handle, &low, &high, static_cast<char*>(data), size);
}

uint16_t Decode16(const unsigned char* p, uint8_t mode) {
    uint16_t v = 0;
    ShortStore(&v, p, mode, 1);  // mode 2: most significant byte first, else host order
    return v;
}

struct Section {
    uint64_t arrays = 0;        // offset of the id array
    uint32_t clusterSize = 0;
    uint32_t blocks = 0;
    uint32_t next = 0;
    std::string target;         // the data file in the database's own directory
    std::vector<uint32_t> ids;
    std::vector<uint32_t> counts;
};

// Reads and checks the whole recovery file without touching any data file. incomplete is set
// for a file that never reached its commit point or was emptied after one.
int Validate(int handle, const std::string& name, bool& incomplete, std::vector<Section>* out) {
    incomplete = false;
    uint32_t sizeHigh = 0;
    const uint32_t sizeLow = vioXFilesize(handle, &sizeHigh);
    const uint64_t size = (uint64_t{sizeHigh} << 32) | sizeLow;

    unsigned char h[RECOVERY_HEADER_SIZE];
    std::memset(h, 0, sizeof h);
    const uint32_t have = static_cast<uint32_t>(std::min<uint64_t>(size, sizeof h));
    if (have > 0 && ReadAt(handle, 0, h, have) != 0) return FT_ERR_RECOVERY_CORRUPT;
    // A file that was created or sized but whose header was never written: the commit never
    // reached its commit point.
    if (std::all_of(h, h + have, [](unsigned char c) { return c == 0; })) {
        incomplete = true;
        return FT_ERR_INCONSISTENT;
    }
    if (have < sizeof h) return FT_ERR_RECOVERY_CORRUPT;

    const uint32_t stored = GetU32(h + 12);
    // A stored 0 means "no checksum made" only to a process whose own setting makes none: with
    // the setting on, one damaged field must not switch the check off.
    const bool checking = stored != 0 || ChecksumOn();
    PutU32(h + 12, 0);
    const uint8_t mode = h[0];
    const uint16_t reserved = Decode16(h + 2, mode);
    const uint16_t magic = Decode16(h + 4, mode);
    const uint16_t complete = Decode16(h + 6, mode);
    const uint32_t count = GetU32(h + 8);
    if (magic != RECOVERY_MAGIC) return FT_ERR_RECOVERY_CORRUPT;
    if (h[0] != h[1] || h[0] != 1 || reserved != 0) return FT_ERR_RECOVERY_FORMAT;
    if (complete == 0) {
        incomplete = true;
        return FT_ERR_INCONSISTENT;
    }
    // Only 0 and 1 are ever written: anything else is damage, not an unfinished commit.
    if (complete != 1) return FT_ERR_RECOVERY_CORRUPT;
    PutU16(h + 6, 0);
    uint32_t crc = checking ? Crc32Wide(h, sizeof h, 0) : 0;

    const std::string databaseDir = DirectoryOf(DirectoryOf(name));
    std::vector<unsigned char> cluster;
    uint64_t pos = RECOVERY_HEADER_SIZE;
    for (uint32_t s = 0; s < count; ++s) {
        unsigned char head[RECOVERY_HEADER_SIZE];
        if (pos + sizeof head > size) return FT_ERR_INCONSISTENT;
        if (ReadAt(handle, pos, head, sizeof head) != 0) return FT_ERR_INCONSISTENT;
        if (checking) crc = Crc32Wide(head, sizeof head, crc);
        if (Decode16(head, mode) != RECOVERY_SECTION_MAGIC) return FT_ERR_RECOVERY_CORRUPT;
        Section section;
        section.clusterSize = GetU32(head + 4);
        section.blocks = GetU32(head + 8);
        section.next = GetU32(head + 12);
        pos += sizeof head;
        if (section.blocks == 0) continue;
        if (!PowerOfTwo(section.clusterSize)) return FT_ERR_RECOVERY_CORRUPT;
        const uint64_t arrays = uint64_t{section.blocks} * 8;
        if (pos + arrays > size) return FT_ERR_INCONSISTENT;
        try {
            section.ids.resize(section.blocks);
            section.counts.resize(section.blocks);
            cluster.resize(section.clusterSize);
        } catch (const std::bad_alloc&) {
            OdCallMemoryHandler(static_cast<unsigned long>(arrays));
            return OdERR_OUT_OF_MEMORY;
        }
        std::vector<unsigned char> raw(arrays);
        if (ReadAt(handle, pos, raw.data(), static_cast<uint32_t>(arrays)) != 0)
            return FT_ERR_INCONSISTENT;
        if (checking) crc = Crc32Wide(raw.data(), arrays, crc);
        section.arrays = pos;
        pos += arrays;
        uint64_t clusters = 0;
        uint64_t previousEnd = 1;
        for (uint32_t k = 0; k < section.blocks; ++k) {
            section.ids[k] = GetU32(raw.data() + 4 * k);
            section.counts[k] = GetU32(raw.data() + 4 * (section.blocks + k));
            const uint64_t end = uint64_t{section.ids[k]} + section.counts[k];
            // Runs are ascending, disjoint and inside the file's committed end.
            if (section.ids[k] < previousEnd || section.counts[k] == 0 || end > section.next)
                return FT_ERR_RECOVERY_CORRUPT;
            previousEnd = end;
            clusters += section.counts[k];
        }
        if (pos + clusters * section.clusterSize > size) return FT_ERR_INCONSISTENT;
        // The clusters are summed in pieces of up to a megabyte (whole clusters): a file that
        // carries many commits holds many small ones.
        uint64_t left = clusters * section.clusterSize;
        if (checking && left > cluster.size()) {
            const uint64_t piece = std::max<uint64_t>(section.clusterSize, uint64_t{1} << 20);
            try {
                cluster.resize(static_cast<std::size_t>(std::min(left, piece)));
            } catch (const std::bad_alloc&) {
                // One cluster at a time then.
            }
        }
        if (!checking) {
            pos += left;
            left = 0;
        }
        while (left > 0) {
            const auto piece = static_cast<uint32_t>(std::min<uint64_t>(left, cluster.size()));
            if (ReadAt(handle, pos, cluster.data(), piece) != 0) return FT_ERR_INCONSISTENT;
            crc = Crc32Wide(cluster.data(), piece, crc);
            pos += piece;
            left -= piece;
        }
        // Only a block file of this database, found beside the recovery directory, is written;
        // the directory stored in the section is not used.
        const std::string base = BaseName(reinterpret_cast<const char*>(head + 16));
        if (std::none_of(std::begin(DatabaseFiles), std::end(DatabaseFiles),
                         [&](const char* n) { return base == n; }))
            return FT_ERR_RECOVERY_FORMAT;
        section.target = databaseDir + "/" + base;
        if (out) out->push_back(std::move(section));
    }
    if (checking && crc != stored) return FT_ERR_RECOVERY_CORRUPT;

    // Every target must be a cluster file of the section's cluster size. A file carrying
    // several commits names the same data file in several sections: each is opened once.
    if (out) {
        std::vector<std::pair<std::string, uint32_t>> checked;  // target, its cluster size
        for (const Section& section : *out) {
            auto known = std::find_if(checked.begin(), checked.end(),
                                      [&](const auto& c) { return c.first == section.target; });
            if (known == checked.end()) {
                tbh_t* file = nullptr;
                uint32_t clusterSize = 0;
                uint16_t flags = 0;
                int r = _TbOpen(&file, section.target.c_str(), BKS_READ | BKS_SHARE_ALL,
                                &clusterSize, &flags);
                if (r == TB_ERR_NOT_CLUSTER_FILE || r == TB_ERR_EMPTY_HEADER)
                    return FT_ERR_RECOVERY_CORRUPT;
                if (r != 0) return r;
                _TbClose(&file);
                checked.emplace_back(section.target, clusterSize);
                known = checked.end() - 1;
            }
            if (known->second != section.clusterSize) return FT_ERR_RECOVERY_CORRUPT;
        }
    }
    return 0;
}

// Writes the clusters of every checked section into its data file, section after section in
// file order: where several commits are carried, a cluster's later image comes after its earlier
// one and wins. Each data file is opened once, grown to the largest committed end its sections
// give, and synchronised once at the end.
int ReplayAll(int handle, const std::vector<Section>& sections) {
    std::vector<std::pair<std::string, tbh_t*>> open;
    std::vector<unsigned char> cluster;
    int r = 0;
    for (const Section& section : sections) {
        auto target = std::find_if(open.begin(), open.end(),
                                   [&](const auto& o) { return o.first == section.target; });
        if (target == open.end()) {
            tbh_t* file = nullptr;
            uint32_t clusterSize = 0;
            uint16_t flags = 0;
            r = TbOpen(&file, section.target.c_str(), BKS_READ | BKS_WRITE, &clusterSize, &flags,
                       nullptr);
            if (r != 0) break;
            open.emplace_back(section.target, file);
            target = open.end() - 1;
        }
        tbh_t* file = target->second;
        uint32_t next = 0;
        r = _TbGrow(file, &next, 0);
        if (r == TB_ERR_GROW_AT) r = 0;
        if (r == 0 && section.next > next) {
            uint32_t at = next;
            r = _TbGrow(file, &at, section.next - next);
        }
        if (r != 0) break;
        try {
            cluster.resize(section.clusterSize);
        } catch (const std::bad_alloc&) {
            OdCallMemoryHandler(section.clusterSize);
            r = OdERR_OUT_OF_MEMORY;
            break;
        }
        uint64_t pos = section.arrays + uint64_t{section.blocks} * 8;
        for (uint32_t k = 0; k < section.blocks && r == 0; ++k) {
            for (uint32_t c = 0; c < section.counts[k] && r == 0; ++c) {
                r = ReadAt(handle, pos, cluster.data(), section.clusterSize);
                if (r != 0) r = r == -1 ? TB_ERR_RANGE : r;
                if (r == 0) r = TbWrite(file, section.ids[k] + c, 1, cluster.data());
                pos += section.clusterSize;
            }
        }
        if (r != 0) break;
    }
    for (auto& [path, file] : open) {
        if (r == 0) r = vioSyncBuf(file->vh);
        const int closed = TbClose(&file);
        if (r == 0) r = closed;
    }
    return r;
}

}  // namespace

bool FileTransactionManager::ReplayFinds(const std::string& path) const {
    const std::string base = BaseName(path);
    if (std::none_of(std::begin(DatabaseFiles), std::end(DatabaseFiles),
                     [&](const char* n) { return base == n; }))
        return false;
    return SameDirectory(DirectoryOf(path), DirectoryOf(DirectoryOf(recoveryName)));
}

const OdString& FileTransactionManager::RecoveryFileName() {
    if (!recoveryNameString) recoveryNameString = new OdString();
    *recoveryNameString = recoveryName.c_str();
    return *recoveryNameString;
}

void FileTransactionManager::RecoveryFileName(const OdString&) {
    ODAX_assert("\"please use newer version of ODAX (RecoveryFileNameEx)\" && 0", "src/ftrans", 1930);
}

void FileTransactionManager::RecoveryFileNameEx(const OdString& databasePath, int flag) {
    std::string path = databasePath.StrGet() ? databasePath.StrGet() : "";
    if (bksisdir(path.c_str())) {
        while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
        recoveryName = path + "/recovery/" + (flag ? "objects.dat" : "_objects.dat");
        return;
    }
    char drive[BKS_MAX_DRIVE], dir[BKS_MAX_DIR], name[BKS_MAX_FNAME], ext[BKS_MAX_EXT];
    bkssplitpath(path.c_str(), drive, dir, name, ext);
    recoveryName = std::string(drive) + dir + "recovery/" + name + ext;
}

int FileTransactionManager::WriteRecoveryFile(int which) {
    return WriteRecoveryFileOf(which ? Which::FirstLevel : Which::Root);
}

int FileTransactionManager::OpenRecoveryFile() {
    const std::string dir = DirectoryOf(recoveryName);
    if (!bksisdir(dir.c_str())) {
        const int r = bksmkdir(dir.c_str());
        if (r != 0) return r;
        SyncDirectoryOf(dir.c_str());
    }
    if (recoveryHandle < 0) {
        const int h = vioOpen(recoveryName.c_str(), BKS_READ | BKS_WRITE | BKS_CREATE);
        if (h < 0) return h;
        recoveryHandle = h;
        SyncDirectoryOf(recoveryName.c_str());
    }
    return 0;
}

int FileTransactionManager::WriteRecoveryFileOf(Which which) {
    if (recoveryMode == 0) return 0;
    if (recoveryName.empty() || recoveryName.size() >= RECOVERY_PATH_FIELD) return OdERR_ILLEGAL_PARAM;
    // This form writes the file from its first section on: commits it still announces must be
    // durable in the data files before their sections are overwritten.
    if (const int s = SettleReset()) return s;
    std::vector<FileTransaction*> records;
    uint64_t total = RECOVERY_HEADER_SIZE;
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        FileTransaction* root = files.File(i);
        FileTransaction* record = which == Which::Root ? root
                                  : which == Which::FirstLevel ? root->FirstLevel()
                                                               : root->Top();
        if (root->file->name.size() >= RECOVERY_PATH_FIELD) return OdERR_ILLEGAL_PARAM;
        // Registered before the recovery mode was switched on: refused before the commit point.
        if (!ReplayFinds(root->file->name)) return OdERR_ILLEGAL_PARAM;
        records.push_back(record);
        total += record->RecoverySize();
    }
    unsigned char header[RECOVERY_HEADER_SIZE];
    BuildHeader(header, 0, files.GetCount(), 0, recoveryName);
    if (const int r = OpenRecoveryFile()) return r;
    const bool sync = SyncRule();
    // The file is extended to hold this content and never shortened: bytes past the announced
    // sections (an earlier, larger commit's) are neither read nor checked, as in an emptied
    // file. A file whose size stays the same is synchronised without its inode.
    uint64_t size = 0;
    int r = VioGetSize(recoveryHandle, &size);
    if (r == 0 && size < total) r = VioSetSize(recoveryHandle, total);
    if (r == 0) vioFlush(recoveryHandle);
    const bool checksum = ChecksumOn();
    uint32_t crc = checksum ? Crc32Wide(header, sizeof header, 0) : 0;
    uint64_t pos = 0;
    if (r == 0) r = WriteAt(recoveryHandle, &pos, header, sizeof header);
    for (std::size_t i = 0; i < records.size() && r == 0; ++i)
        r = WriteRecoverySection(records[i], recoveryHandle, &pos, &crc, checksum ? 1 : 0);
    if (r == 0) FtCallCommitHook(FT_POINT_SECTIONS_WRITTEN, 0);
    // The sections are on disk before the header that announces them.
    if (r == 0 && sync) r = vioSyncBuf(recoveryHandle);
    if (r == 0) {
        BuildHeader(header, 1, files.GetCount(), checksum ? crc : 0, recoveryName);
        pos = 0;
        r = WriteAt(recoveryHandle, &pos, header, sizeof header);
    }
    if (sync) {
        const int s = vioSyncBuf(recoveryHandle);
        if (r == 0) r = s;
    }
    return r;
}

int FileTransactionManager::WriteAnnouncingHeader(uint32_t sections, uint32_t sectionsCrc,
                                                  uint64_t sectionBytes, bool complete) {
    unsigned char header[RECOVERY_HEADER_SIZE];
    uint32_t crc = 0;
    if (!complete) {
        sections = 0;
    } else if (ChecksumOn()) {
        // The sum runs over the header (complete flag and checksum as 0) and then the sections:
        // the header's own sum joined to the sum the sections have kept since they were written.
        BuildHeader(header, 0, sections, 0, recoveryName);
        crc = Crc32Combine(Crc32Wide(header, sizeof header, 0), sectionsCrc, sectionBytes);
    }
    BuildHeader(header, complete ? 1 : 0, sections, crc, recoveryName);
    uint64_t pos = 0;
    return WriteAt(recoveryHandle, &pos, header, sizeof header);
}

int FileTransactionManager::AppendRecoveryCommit() {
    if (recoveryMode == 0) return 0;
    if (recoveryName.empty() || recoveryName.size() >= RECOVERY_PATH_FIELD) return OdERR_ILLEGAL_PARAM;
    std::vector<FileTransaction*> records;
    uint64_t size = 0;
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        FileTransaction* root = files.File(i);
        if (root->file->name.size() >= RECOVERY_PATH_FIELD) return OdERR_ILLEGAL_PARAM;
        // Registered before the recovery mode was switched on: refused before the commit point.
        if (!ReplayFinds(root->file->name)) return OdERR_ILLEGAL_PARAM;
        // A file without shadow blocks has nothing to replay and takes no section, so that the
        // announced count is the count of sections with blocks, however it is read.
        FileTransaction* top = root->Top();
        if (top->blocks.GetCount() == 0) continue;
        records.push_back(top);
        size += top->RecoverySize();
    }
    // The commits carried so far become durable first when this one would take the file past
    // its bound; this commit then starts the file afresh.
    if (announcedEnd != 0 && AnnouncedBytes() + size > RECOVERY_CARRY_BYTES) {
        if (const int s = SettleReset()) return s;
    }
    if (const int r = OpenRecoveryFile()) return r;
    const bool sync = SyncRule();
    const bool checksum = ChecksumOn();
    const bool fresh = announcedEnd == 0;
    const uint64_t start = fresh ? RECOVERY_HEADER_SIZE : announcedEnd;
    const uint32_t sections = announcedSections + static_cast<uint32_t>(records.size());
    uint64_t fileSize = 0;
    int r = VioGetSize(recoveryHandle, &fileSize);
    if (r == 0 && fileSize < start + size) r = VioSetSize(recoveryHandle, start + size);
    if (r == 0) vioFlush(recoveryHandle);
    uint64_t pos = 0;
    if (r == 0 && fresh) {
        // Nothing is announced: the header says "unfinished" while the sections are written.
        unsigned char header[RECOVERY_HEADER_SIZE];
        BuildHeader(header, 0, sections, 0, recoveryName);
        r = WriteAt(recoveryHandle, &pos, header, sizeof header);
    }
    // The new sections go behind the announced ones, never over them: until the header that
    // announces them is durable, the one on disk still describes intact sections.
    uint32_t crc = 0;
    pos = start;
    for (std::size_t i = 0; i < records.size() && r == 0; ++i)
        r = WriteRecoverySection(records[i], recoveryHandle, &pos, &crc, checksum ? 1 : 0);
    if (r == 0) FtCallCommitHook(FT_POINT_SECTIONS_WRITTEN, 0);
    // The sections are on disk before the header that announces them.
    if (r == 0 && sync) r = vioSyncBuf(recoveryHandle);
    if (r != 0) return r;  // the header on disk announces what it did before
    const uint32_t joined = checksum ? Crc32Combine(announcedCrc, crc, size) : 0;
    r = WriteAnnouncingHeader(sections, joined, start + size - RECOVERY_HEADER_SIZE, true);
    // Synchronised, this header is the commit point.
    if (r == 0 && sync) r = vioSyncBuf(recoveryHandle);
    if (r != 0) {
        // Whether the new header reached the disk is unknown: the previous one goes back, so
        // that a crash does not replay a commit reported as failed. Where even that fails the
        // database stops until it is reopened.
        int back = WriteAnnouncingHeader(announcedSections, announcedCrc, AnnouncedBytes(), !fresh);
        if (back == 0 && sync) back = vioSyncBuf(recoveryHandle);
        if (back != 0) failedCode = r;
        return r;
    }
    announcedEnd = start + size;
    announcedSections = sections;
    announcedCrc = joined;
    return 0;
}

int FileTransactionManager::WriteRecoverySection(FileTransaction* record, int handle,
                                                 uint64_t* position, uint32_t* checksum,
                                                 int checksumOn) {
    // The pieces of the section go out in gathered writes straight from the shadow blocks: many
    // short runs cost neither a system call nor a copy each.
    unsigned char head[RECOVERY_HEADER_SIZE];
    std::memset(head, 0, sizeof head);
    const uint32_t n = record->blocks.GetCount();
    PutU16(head, RECOVERY_SECTION_MAGIC);
    PutU32(head + 4, record->file->clusterSize);
    PutU32(head + 8, n);
    PutU32(head + 12, record->lastCluster + 1);
    const std::string& path = record->file->name;
    std::memcpy(head + 16, path.data(), std::min<std::size_t>(path.size(), RECOVERY_PATH_FIELD - 1));
    uint64_t size = 0;
    try {
        std::vector<unsigned char> arrays(std::size_t{n} * 8);
        std::vector<VioPiece> pieces;
        pieces.reserve(std::size_t{n} + 2);
        pieces.push_back({head, sizeof head});
        for (uint32_t i = 0; i < n; ++i) {
            const tFileBlock* block = record->blocks.At(i);
            if (!block) return OdERR_END_OF_SET;
            PutU32(arrays.data() + 4 * i, block->first);
            PutU32(arrays.data() + 4 * (std::size_t{n} + i), block->count);
        }
        if (n > 0) pieces.push_back({arrays.data(), arrays.size()});
        for (uint32_t i = 0; i < n; ++i) {
            const tFileBlock* block = record->blocks.At(i);
            pieces.push_back({block->data, std::size_t{block->count} * block->clusterSize});
        }
        for (const VioPiece& piece : pieces) {
            if (checksumOn) *checksum = Crc32Wide(piece.data, piece.size, *checksum);
            size += piece.size;
        }
        const int r = VioWriteGathered(handle, *position, pieces.data(), pieces.size());
        if (r != 0) return r;
    } catch (const std::bad_alloc&) {
        OdCallMemoryHandler(static_cast<unsigned long>(std::size_t{n} * 24));
        return OdERR_OUT_OF_MEMORY;
    }
    *position += size;
    return 0;
}

int FileTransactionManager::ResetRecoveryFile() {
    if (recoveryMode == 0 && announcedEnd == 0) return 0;
    if (recoveryHandle < 0) return -1;
    int r = WriteAnnouncingHeader(0, 0, 0, false);
    // Durable before any section is written over the ones it announced before. It is synced
    // unless flushing is switched off, also where the recovery mode went off meanwhile: the
    // header it replaces was synchronised.
    if (r == 0 && flushSetting != 2) r = vioSyncBuf(recoveryHandle);
    if (r == 0) {
        announcedEnd = 0;
        announcedSections = 0;
        announcedCrc = 0;
    }
    return r;
}

int FileTransactionManager::SettleReset() {
    if (announcedEnd == 0) return 0;
    // After a failed commit the complete file must stay for the next open.
    if (failedCode) return failedCode;
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        FileTransaction* root = files.File(i);
        if (!root->unsynced || !root->file) continue;
        const int r = vioSyncBuf(root->file->vh);
        if (r != 0) {
            // What the file holds on disk is unknown; the recovery file still has it all.
            failedCode = r;
            return r;
        }
        root->unsynced = false;
    }
    FtCallCommitHook(FT_POINT_DATA_SYNCED, 0);
    const int r = ResetRecoveryFile();
    if (r != 0) failedCode = r;
    return r;
}

int FileTransactionManager::ValidateRecoveryFile(int handle, const char* name) {
    bool incomplete = false;
    std::vector<Section> sections;
    int r = Validate(handle, name ? name : recoveryName, incomplete, &sections);
    int32_t high = 0;
    if (vioXLseek(handle, 0, &high, 0) < 0 && r == 0) r = FT_ERR_RECOVERY_CORRUPT;
    return r;
}

int FileTransactionManager::Recover(const OdString&) {
    if (recoveryName.empty()) return 0;
    if (bksaccess(recoveryName.c_str(), 0) != 0) return 0;
    const int handle = vioOpen(recoveryName.c_str(), BKS_READ | BKS_WRITE);
    // A recovery file another process keeps open is that process's own: the database is in use,
    // and nothing in it is replayed or deleted.
    if (handle == BKS_ERR_ACCESS) return FT_ERR_NO_ACCESS;
    if (handle < 0) return FT_ERR_RECOVERY_OPEN;

    bool incomplete = false;
    std::vector<Section> sections;
    int r = Validate(handle, recoveryName, incomplete, &sections);
    if (r != 0 && !incomplete) {
        // Kept: a broken or corrupt file may still be needed to repair the database by hand.
        vioClose(handle);
        return r;
    }
    // Replay only after the whole file has been checked; an incomplete file announces nothing:
    // the data files were never touched by its commit, or were completed by it.
    r = incomplete ? 0 : ReplayAll(handle, sections);
    vioClose(handle);
    if (r != 0) return r;
    if (bksdelet(recoveryName.c_str()) < 0) return FT_ERR_RECOVERY;
    SyncDirectoryOf(recoveryName.c_str());
    return 0;
}
