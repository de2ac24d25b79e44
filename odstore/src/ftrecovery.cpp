// The recovery file: the log of commit records written at the outermost commit, its restart when
// the data files are durable, and checking and replaying it (or a file of the first format) when
// a database is opened.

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
#include <cstdio>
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

// The log's bound while a file holds clusters that only operations describe: a checkpoint writes
// the held clusters twice (log and file), so it comes less often; replay applies the operations.
constexpr uint64_t CarryOperations = uint64_t{64} << 20;

bool PowerOfTwo(uint32_t v) { return v >= 2 && (v & (v - 1)) == 0; }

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

// Operations of a file in a record of the log: where they lie, and how many image sections of
// the log come before them (images of the same file after them make them void).
struct OperationsSection {
    std::string target;
    uint32_t clusterSize = 0;
    uint64_t at = 0;
    uint32_t bytes = 0;
    std::size_t imagesBefore = 0;
};

struct Section {
    uint64_t arrays = 0;        // offset of the id array
    uint32_t clusterSize = 0;
    uint32_t blocks = 0;
    uint32_t next = 0;
    std::string target;         // the data file in the database's own directory
    std::vector<uint32_t> ids;
    std::vector<uint32_t> counts;
};

// Every target must be a cluster file of its section's cluster size. A file carrying several
// commits names the same data file in several sections: each is opened once.
int CheckTargets(const std::vector<Section>& sections) {
    std::vector<std::pair<std::string, uint32_t>> checked;  // target, its cluster size
    for (const Section& section : sections) {
        auto known = std::find_if(checked.begin(), checked.end(),
                                  [&](const auto& c) { return c.first == section.target; });
        if (known == checked.end()) {
            tbh_t* file = nullptr;
            uint32_t clusterSize = 0;
            uint16_t flags = 0;
            int r = _TbOpen(&file, section.target.c_str(), BKS_READ | BKS_SHARE_ALL, &clusterSize,
                            &flags);
            if (r == TB_ERR_NOT_CLUSTER_FILE || r == TB_ERR_EMPTY_HEADER) return FT_ERR_RECOVERY_CORRUPT;
            if (r != 0) return r;
            _TbClose(&file);
            checked.emplace_back(section.target, clusterSize);
            known = checked.end() - 1;
        }
        if (known->second != section.clusterSize) return FT_ERR_RECOVERY_CORRUPT;
    }
    return 0;
}

bool IsDatabaseFile(const std::string& base) {
    return std::any_of(std::begin(DatabaseFiles), std::end(DatabaseFiles),
                       [&](const char* n) { return base == n; });
}

// Checks the runs of a section read from either format: ascending, disjoint, none empty and all
// inside the file's committed end. The clusters they hold.
bool RunsInOrder(Section& section, const unsigned char* raw, uint64_t* clusters) {
    uint64_t previousEnd = 1;
    *clusters = 0;
    for (uint32_t k = 0; k < section.blocks; ++k) {
        section.ids[k] = GetU32(raw + 4 * k);
        section.counts[k] = GetU32(raw + 4 * (uint64_t{section.blocks} + k));
        const uint64_t end = uint64_t{section.ids[k]} + section.counts[k];
        if (section.ids[k] < previousEnd || section.counts[k] == 0 || end > section.next) return false;
        previousEnd = end;
        *clusters += section.counts[k];
    }
    return true;
}

// ---- The log ----

uint64_t FileSize(int handle) {
    uint32_t sizeHigh = 0;
    const uint32_t sizeLow = vioXFilesize(handle, &sizeHigh);
    return (uint64_t{sizeHigh} << 32) | sizeLow;
}

// Whether a whole record lies at pos: its magic, a length that fits the file, the commit mark
// and the CRC over everything before it. Its length and sequence number then. work is a buffer
// for the sum, read in pieces of its size.
bool RecordIntact(int handle, uint64_t pos, uint64_t size, std::vector<unsigned char>& work,
                  uint64_t* length, uint64_t* sequence) {
    unsigned char head[RECOVERY_RECORD_HEAD];
    const uint64_t least = RECOVERY_RECORD_HEAD + RECOVERY_RECORD_TRAILER;
    if (pos + least > size || ReadAt(handle, pos, head, sizeof head) != 0) return false;
    if (GetU32(head) != RECOVERY_RECORD_MAGIC) return false;
    const uint64_t length_ = GetU64(head + 8);
    if (length_ < least || length_ % 8 != 0 || length_ > size - pos) return false;
    unsigned char trailer[RECOVERY_RECORD_TRAILER];
    if (ReadAt(handle, pos + length_ - sizeof trailer, trailer, sizeof trailer) != 0) return false;
    if (GetU32(trailer + 4) != RECOVERY_COMMIT_MARK) return false;
    uint32_t crc = 0;
    for (uint64_t at = 0, left = length_ - sizeof trailer; left > 0;) {
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(left, work.size()));
        if (ReadAt(handle, pos + at, work.data(), piece) != 0) return false;
        crc = Crc32Wide(work.data(), piece, crc);
        at += piece;
        left -= piece;
    }
    if (crc != GetU32(trailer)) return false;
    *length = length_;
    *sequence = GetU64(head + 16);
    return true;
}

// The sections of the intact record at pos, appended to out: FT_ERR_RECOVERY_CORRUPT for a
// record whose sum holds but whose sections do not fit it (written so by no commit),
// FT_ERR_RECOVERY_FORMAT for a section of a file that is none of the database's.
int ReadRecordSections(int handle, uint64_t pos, uint64_t length, const std::string& databaseDir,
                       std::vector<Section>* out, std::vector<OperationsSection>* operations) {
    unsigned char head[RECOVERY_RECORD_HEAD];
    if (ReadAt(handle, pos, head, sizeof head) != 0) return FT_ERR_RECOVERY_CORRUPT;
    const uint32_t count = GetU32(head + 4);
    const uint64_t end = pos + length - RECOVERY_RECORD_TRAILER;
    uint64_t at = pos + RECOVERY_RECORD_HEAD;
    for (uint32_t s = 0; s < count; ++s) {
        unsigned char sectionHead[RECOVERY_SECTION_HEAD];
        if (at + sizeof sectionHead > end) return FT_ERR_RECOVERY_CORRUPT;
        if (ReadAt(handle, at, sectionHead, sizeof sectionHead) != 0) return FT_ERR_RECOVERY_CORRUPT;
        Section section;
        section.clusterSize = GetU32(sectionHead);
        section.blocks = GetU32(sectionHead + 4);
        section.next = GetU32(sectionHead + 8);
        const uint16_t nameLength = GetU16(sectionHead + 12);
        const uint16_t kind = GetU16(sectionHead + 14);
        at += sizeof sectionHead;
        if (nameLength == 0 || nameLength > 255 ||
            (kind != RECOVERY_SECTION_IMAGES && kind != RECOVERY_SECTION_OPERATIONS) ||
            at + nameLength > end)
            return FT_ERR_RECOVERY_CORRUPT;
        char name[256];
        if (ReadAt(handle, at, name, nameLength) != 0) return FT_ERR_RECOVERY_CORRUPT;
        at += nameLength;
        const std::string base(name, nameLength);
        // Only a block file of this database, found beside the recovery directory, is written.
        if (!IsDatabaseFile(base)) return FT_ERR_RECOVERY_FORMAT;
        section.target = databaseDir + "/" + base;
        if (!PowerOfTwo(section.clusterSize)) return FT_ERR_RECOVERY_CORRUPT;
        if (kind == RECOVERY_SECTION_OPERATIONS) {
            // A byte count, no runs: the bytes must lie inside the record.
            if (section.next != 0 || section.blocks > end - at) return FT_ERR_RECOVERY_CORRUPT;
            if (section.blocks > 0)
                operations->push_back({section.target, section.clusterSize, at, section.blocks, out->size()});
            at += section.blocks;
            continue;
        }
        const uint64_t arrays = uint64_t{section.blocks} * 8;
        if (arrays > end - at) return FT_ERR_RECOVERY_CORRUPT;
        std::vector<unsigned char> raw;
        try {
            raw.resize(arrays);
            section.ids.resize(section.blocks);
            section.counts.resize(section.blocks);
        } catch (const std::bad_alloc&) {
            OdCallMemoryHandler(static_cast<unsigned long>(arrays));
            return OdERR_OUT_OF_MEMORY;
        }
        if (arrays > 0 && ReadAt(handle, at, raw.data(), static_cast<uint32_t>(arrays)) != 0)
            return FT_ERR_RECOVERY_CORRUPT;
        section.arrays = at;
        at += arrays;
        uint64_t clusters = 0;
        if (!RunsInOrder(section, raw.data(), &clusters)) return FT_ERR_RECOVERY_CORRUPT;
        if (clusters > (end - at) / section.clusterSize) return FT_ERR_RECOVERY_CORRUPT;
        at += clusters * section.clusterSize;
        if (section.blocks > 0) out->push_back(std::move(section));
    }
    // Behind the sections only the padding to the trailer.
    if (end - at >= 8) return FT_ERR_RECOVERY_CORRUPT;
    return 0;
}

// Reads and checks a whole log without touching any data file: the sections of every record of
// the log, in order. A torn last record ends the log; a whole record of the expected sequence
// number or a later one behind the end is refused as damage inside the log.
// Where a log's valid records end, and the sequence number the next one takes.
struct LogEnd {
    uint64_t end = 0;
    uint64_t next = 0;
};

int ValidateLog(int handle, const std::string& name, uint64_t size, std::vector<Section>* out,
                std::vector<OperationsSection>* operationsOut, LogEnd* logEnd) {
    unsigned char h[RECOVERY_LOG_HEADER_SIZE];
    if (size < sizeof h || ReadAt(handle, 0, h, sizeof h) != 0) return FT_ERR_RECOVERY_CORRUPT;
    if (Crc32Wide(h, 16, 0) != GetU32(h + 16)) return FT_ERR_RECOVERY_CORRUPT;
    if (GetU16(h + 4) != RECOVERY_LOG_VERSION || GetU16(h + 6) != RECOVERY_LOG_HEADER_SIZE)
        return FT_ERR_RECOVERY_FORMAT;
    const std::string databaseDir = DirectoryOf(DirectoryOf(name));
    std::vector<unsigned char> work;
    try {
        work.resize(std::size_t{1} << 20);
    } catch (const std::bad_alloc&) {
        OdCallMemoryHandler(std::size_t{1} << 20);
        return OdERR_OUT_OF_MEMORY;
    }
    std::vector<Section> sections;
    std::vector<OperationsSection> operations;
    uint64_t expected = GetU64(h + 8);
    uint64_t pos = sizeof h;
    uint64_t length = 0, sequence = 0;
    while (RecordIntact(handle, pos, size, work, &length, &sequence) && sequence == expected) {
        if (const int r = ReadRecordSections(handle, pos, length, databaseDir, &sections, &operations))
            return r;
        pos += length;
        ++expected;
    }
    // The end of the log. Records are written one after the other, each only once the one before
    // is durable: a whole record of this sequence number or a later one anywhere behind means
    // the record here was damaged after it was written, not torn while it was. Stale records
    // from before the last restart carry lower numbers.
    std::vector<unsigned char> sum(std::size_t{64} << 10);
    for (uint64_t chunk = pos; chunk + RECOVERY_RECORD_HEAD <= size;) {
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(size - chunk, work.size()));
        if (ReadAt(handle, chunk, work.data(), piece) != 0) return FT_ERR_RECOVERY_CORRUPT;
        std::vector<uint64_t> candidates;
        for (uint32_t k = 0; k + 4 <= piece; k += 8)
            if (GetU32(work.data() + k) == RECOVERY_RECORD_MAGIC) candidates.push_back(chunk + k);
        for (uint64_t at : candidates) {
            if (RecordIntact(handle, at, size, sum, &length, &sequence) && sequence >= expected)
                return FT_ERR_RECOVERY_CORRUPT;
        }
        chunk += piece;
    }
    if (const int r = CheckTargets(sections)) return r;
    // Operations count from a file's last images on: those before are part of them.
    std::erase_if(operations, [&](const OperationsSection& o) {
        return std::any_of(sections.begin() + static_cast<std::ptrdiff_t>(o.imagesBefore),
                           sections.end(), [&](const Section& s) { return s.target == o.target; });
    });
    if (out) *out = std::move(sections);
    if (operationsOut) *operationsOut = std::move(operations);
    if (logEnd) *logEnd = {pos, expected};
    return 0;
}

// ---- The first format ----

// Reads and checks the whole recovery file of the first format without touching any data file.
// incomplete is set for a file that never reached its commit point or was emptied after one.
int ValidateFirstFormat(int handle, const std::string& name, bool& incomplete,
                        std::vector<Section>* out) {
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
        if (!RunsInOrder(section, raw.data(), &clusters)) return FT_ERR_RECOVERY_CORRUPT;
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
        const std::string base = BaseNameOf(reinterpret_cast<const char*>(head + 16));
        if (!IsDatabaseFile(base)) return FT_ERR_RECOVERY_FORMAT;
        section.target = databaseDir + "/" + base;
        if (out) out->push_back(std::move(section));
    }
    if (checking && crc != stored) return FT_ERR_RECOVERY_CORRUPT;
    return out ? CheckTargets(*out) : 0;
}

// Reads and checks a recovery file of either format. incomplete is set for a file that holds
// nothing to replay (never written, or a first-format file never completed or emptied).
int Validate(int handle, const std::string& name, bool& incomplete, std::vector<Section>* out,
             std::vector<OperationsSection>* operations = nullptr, LogEnd* logEnd = nullptr) {
    incomplete = false;
    const uint64_t size = FileSize(handle);
    unsigned char magic[4] = {};
    if (size >= sizeof magic && ReadAt(handle, 0, magic, sizeof magic) != 0) return FT_ERR_RECOVERY_CORRUPT;
    if (size >= sizeof magic && GetU32(magic) == RECOVERY_LOG_MAGIC)
        return ValidateLog(handle, name, size, out, operations, logEnd);
    return ValidateFirstFormat(handle, name, incomplete, out);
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
    const std::string base = BaseNameOf(path);
    if (std::none_of(std::begin(DatabaseFiles), std::end(DatabaseFiles),
                     [&](const char* n) { return base == n; }))
        return false;
    return SameDirectory(DirectoryOf(path), DirectoryOf(DirectoryOf(recoveryName)));
}

bool FileTransactionManager::Reachable(FileTransaction* root) const {
    if (!root->reachableUnder.empty() && root->reachableUnder == recoveryName) return true;
    if (!ReplayFinds(root->file->name)) return false;
    root->reachableUnder = recoveryName;
    return true;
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
    if (recoveryHandle >= 0) return 0;
    const std::string dir = DirectoryOf(recoveryName);
    if (!bksisdir(dir.c_str())) {
        const int r = bksmkdir(dir.c_str());
        if (r != 0) return r;
        SyncDirectoryOf(dir.c_str());
    }
    const int h = vioOpen(recoveryName.c_str(), BKS_READ | BKS_WRITE | BKS_CREATE);
    if (h < 0) return h;
    recoveryHandle = h;
    SyncDirectoryOf(recoveryName.c_str());
    // The log starts empty: what the file held was replayed when the database was opened, and
    // records of an earlier log must not carry the numbers this one gives. Header and zeros
    // become durable with the first record's sync: until then no record relies on them.
    announcedEnd = 0;
    nextSequence = 1;
    logSize = 0;
    int r = VioSetSize(recoveryHandle, 0);
    if (r == 0) r = WriteLogHeader(nextSequence);
    if (r == 0) {
        logSize = RECOVERY_LOG_HEADER_SIZE;
        r = GrowLog(RECOVERY_LOG_STEP);
    }
    if (r != 0) {
        vioClose(recoveryHandle);
        recoveryHandle = -1;
    }
    return r;
}

int FileTransactionManager::WriteLogHeader(uint64_t base) {
    unsigned char h[RECOVERY_LOG_HEADER_SIZE] = {};
    PutU32(h, RECOVERY_LOG_MAGIC);
    PutU16(h + 4, RECOVERY_LOG_VERSION);
    PutU16(h + 6, RECOVERY_LOG_HEADER_SIZE);
    PutU64(h + 8, base);
    PutU32(h + 16, Crc32Wide(h, 16, 0));
    uint64_t pos = 0;
    return WriteAt(recoveryHandle, &pos, h, sizeof h);
}

int FileTransactionManager::GrowLog(uint64_t end) {
    if (end <= logSize) return 0;
    const uint64_t target = (end + RECOVERY_LOG_STEP - 1) / RECOVERY_LOG_STEP * RECOVERY_LOG_STEP;
    // Zeros written, not a size set: the blocks exist when a record's sync comes, so that sync
    // has the record's bytes to write and no allocation of its own.
    static const unsigned char zeros[64 << 10] = {};
    std::vector<VioPiece> pieces;
    for (uint64_t left = target - logSize; left > 0;) {
        const auto piece = static_cast<std::size_t>(std::min<uint64_t>(left, sizeof zeros));
        pieces.push_back({zeros, piece});
        left -= piece;
    }
    const int r = VioWriteGathered(recoveryHandle, logSize, pieces.data(), pieces.size());
    if (r != 0) return r;
    logSize = target;
    FtCallCommitHook(FT_POINT_LOG_GROWN, 0);
    return 0;
}

int FileTransactionManager::WriteRecoveryFileOf(Which which) {
    if (recoveryMode == 0) return 0;
    if (recoveryName.empty() || recoveryName.size() >= RECOVERY_PATH_FIELD) return OdERR_ILLEGAL_PARAM;
    // Written as the only record of a log started again: commits the log still holds must be
    // durable in the data files first.
    if (const int s = SettleReset()) return s;
    std::vector<FileTransaction*> records;
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        FileTransaction* root = files.File(i);
        FileTransaction* record = which == Which::Root ? root
                                  : which == Which::FirstLevel ? root->FirstLevel()
                                                               : root->Top();
        if (root->file->name.size() >= RECOVERY_PATH_FIELD) return OdERR_ILLEGAL_PARAM;
        // Registered before the recovery mode was switched on: refused before the commit point.
        if (!Reachable(root)) return OdERR_ILLEGAL_PARAM;
        if (record->blocks.GetCount() > 0) records.push_back(record);
    }
    if (const int r = OpenRecoveryFile()) return r;
    return AppendLogRecord(records);
}

int FileTransactionManager::AppendRecoveryCommit(std::vector<char>* toHeld) {
    if (recoveryMode == 0 && !ReplayPending()) return 0;
    if (recoveryName.empty() || recoveryName.size() >= RECOVERY_PATH_FIELD) return OdERR_ILLEGAL_PARAM;
    std::vector<LogSection> sections;
    try {
        sections.reserve(files.GetCount());
    } catch (const std::bad_alloc&) {
        OdCallMemoryHandler(static_cast<unsigned long>(files.GetCount() * sizeof(LogSection)));
        return OdERR_OUT_OF_MEMORY;
    }
    // Operations of each file, kept until the record is written, in buffers that stay for the
    // next commit: the operations are handed over without a copy or a fresh allocation.
    try {
        if (commitOperations.size() < files.GetCount()) commitOperations.resize(files.GetCount());
    } catch (const std::bad_alloc&) {
        OdCallMemoryHandler(static_cast<unsigned long>(files.GetCount() * sizeof(commitOperations[0])));
        return OdERR_OUT_OF_MEMORY;
    }
    std::vector<std::vector<unsigned char>>& operations = commitOperations;
    for (std::vector<unsigned char>& buffer : operations) buffer.clear();
    uint64_t size = RECOVERY_RECORD_HEAD + RECOVERY_RECORD_TRAILER + 7;
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        FileTransaction* root = files.File(i);
        if (root->file->name.size() >= RECOVERY_PATH_FIELD) return OdERR_ILLEGAL_PARAM;
        // Registered before the recovery mode was switched on: refused before the commit point.
        if (!Reachable(root)) return OdERR_ILLEGAL_PARAM;
        FileTransaction* top = root->Top();
        const bool changed = top->blocks.GetCount() > 0 || top->grown || root->grown;
        if (changed && LogsOperations(root)) {
            const int t = root->operations->TakeOperations(&operations[i]);
            if (t < 0) return t;
            if (t == 1) {
                (*toHeld)[i] = 1;
                if (!operations[i].empty()) {
                    sections.push_back({nullptr, &operations[i], BaseNameOf(root->file->name),
                                        root->file->clusterSize});
                    size += RECOVERY_SECTION_HEAD + BaseNameView(root->file->name).size() +
                            operations[i].size();
                }
                continue;
            }
        }
        // Clusters held back go with the images of a commit that has any: the two sections in
        // this order give the file's whole state, so that replay needs no operation before them.
        if (changed && root->Holding()) {
            (*toHeld)[i] = 2;
            sections.push_back({root->held, nullptr, {}, 0});
            size += root->held->RecoverySize();
        }
        // A file without shadow blocks has nothing to replay and takes no section.
        if (top->blocks.GetCount() == 0) continue;
        sections.push_back({top, nullptr, {}, 0});
        size += top->RecoverySize();
    }
    // The commits held so far become durable first when this one would take the log past its
    // bound (what files hold back is checkpointed then); this commit then starts the log again.
    bool holding = false;
    for (uint32_t i = 0; i < files.GetCount() && !holding; ++i) holding = files.File(i)->Holding();
    const uint64_t bound = holding ? CarryOperations : RECOVERY_CARRY_BYTES;
    if (announcedEnd != 0 && AnnouncedBytes() + size > bound && !ReplayPending()) {
        if (const int s = SettleReset()) return s;
    }
    if (const int r = OpenRecoveryFile()) return r;
    return AppendLogSections(sections);
}

int FileTransactionManager::AppendLogRecord(const std::vector<FileTransaction*>& records) {
    std::vector<LogSection> sections;
    sections.reserve(records.size());
    for (FileTransaction* record : records) sections.push_back({record, nullptr, {}, 0});
    return AppendLogSections(sections);
}

int FileTransactionManager::AppendLogSections(const std::vector<LogSection>& records) {
    // The record goes out in gathered writes straight from the shadow blocks: many short runs
    // cost neither a system call nor a copy each. The heads of the record and its sections are
    // laid out in one buffer first, the pieces point into it. Both buffers stay with the thread
    // for its next record (a commit of a few runs then asks the heap for nothing), unless a
    // record is being laid out already further up this thread's stack; room past kKeptLayout
    // is given back once the record is written.
    constexpr std::size_t kKeptLayout = std::size_t{64} << 10;
    thread_local std::vector<unsigned char> keptHeads;
    thread_local std::vector<VioPiece> keptPieces;
    thread_local bool keptInUse = false;
    std::vector<unsigned char> ownHeads;
    std::vector<VioPiece> ownPieces;
    const bool kept = !keptInUse;
    std::vector<unsigned char>& heads = kept ? keptHeads : ownHeads;
    std::vector<VioPiece>& pieces = kept ? keptPieces : ownPieces;
    struct Layout {
        bool kept;
        std::vector<unsigned char>& heads;
        std::vector<VioPiece>& pieces;
        ~Layout() {
            if (!kept) return;
            pieces.clear();
            if (heads.capacity() > kKeptLayout) std::vector<unsigned char>().swap(heads);
            if (pieces.capacity() * sizeof(VioPiece) > kKeptLayout) std::vector<VioPiece>().swap(pieces);
            keptInUse = false;
        }
    } layout{kept, heads, pieces};
    keptInUse = true;
    pieces.clear();
    try {
        std::size_t headBytes = RECOVERY_RECORD_HEAD + RECOVERY_RECORD_TRAILER + 8;
        std::size_t pieceCount = 3;
        for (const LogSection& record : records) {
            const std::size_t n = record.images ? record.images->blocks.GetCount() : 0;
            headBytes += RECOVERY_SECTION_HEAD + 8 * n +
                         (record.images ? BaseNameView(record.images->file->name)
                                        : std::string_view(record.name)).size();
            pieceCount += 2 + n;
        }
        heads.assign(headBytes, 0);
        pieces.reserve(pieceCount);
    } catch (const std::bad_alloc&) {
        OdCallMemoryHandler(static_cast<unsigned long>(records.size() * 64));
        return OdERR_OUT_OF_MEMORY;
    }
    unsigned char* head = heads.data();
    unsigned char* at = head + RECOVERY_RECORD_HEAD;
    pieces.push_back({head, RECOVERY_RECORD_HEAD});
    uint64_t size = RECOVERY_RECORD_HEAD;
    for (const LogSection& entry : records) {
        const std::string_view name =
            entry.images ? BaseNameView(entry.images->file->name) : std::string_view(entry.name);
        unsigned char* section = at;
        if (entry.operations) {
            PutU32(section, entry.clusterSize);
            PutU32(section + 4, static_cast<uint32_t>(entry.operations->size()));
            PutU16(section + 12, static_cast<uint16_t>(name.size()));
            PutU16(section + 14, RECOVERY_SECTION_OPERATIONS);
            std::memcpy(section + RECOVERY_SECTION_HEAD, name.data(), name.size());
            at = section + RECOVERY_SECTION_HEAD + name.size();
            pieces.push_back({section, static_cast<std::size_t>(at - section)});
            pieces.push_back({entry.operations->data(), entry.operations->size()});
            size += static_cast<uint64_t>(at - section) + entry.operations->size();
            continue;
        }
        const FileTransaction* record = entry.images;
        const uint32_t n = record->blocks.GetCount();
        PutU32(section, record->file->clusterSize);
        PutU32(section + 4, n);
        PutU32(section + 8, record->lastCluster + 1);
        PutU16(section + 12, static_cast<uint16_t>(name.size()));
        std::memcpy(section + RECOVERY_SECTION_HEAD, name.data(), name.size());
        unsigned char* arrays = section + RECOVERY_SECTION_HEAD + name.size();
        for (uint32_t i = 0; i < n; ++i) {
            const tFileBlock* block = record->blocks.At(i);
            if (!block) return OdERR_END_OF_SET;
            PutU32(arrays + 4 * i, block->first);
            PutU32(arrays + 4 * (std::size_t{n} + i), block->count);
        }
        at = arrays + 8 * std::size_t{n};
        pieces.push_back({section, static_cast<std::size_t>(at - section)});
        size += static_cast<uint64_t>(at - section);
        for (uint32_t i = 0; i < n; ++i) {
            const tFileBlock* block = record->blocks.At(i);
            if (!block) return OdERR_END_OF_SET;
            pieces.push_back({block->data, std::size_t{block->count} * block->clusterSize});
            size += uint64_t{block->count} * block->clusterSize;
        }
    }
    const auto padding = static_cast<std::size_t>((8 - size % 8) % 8);
    unsigned char* trailer = at;  // padding zeros, CRC, mark
    const uint64_t length = size + padding + RECOVERY_RECORD_TRAILER;
    PutU32(head, RECOVERY_RECORD_MAGIC);
    PutU32(head + 4, static_cast<uint32_t>(records.size()));
    PutU64(head + 8, length);
    PutU64(head + 16, nextSequence);
    uint32_t crc = 0;
    for (const VioPiece& piece : pieces) crc = Crc32Wide(piece.data, piece.size, crc);
    crc = Crc32Wide(trailer, padding, crc);
    PutU32(trailer + padding, crc);
    PutU32(trailer + padding + 4, RECOVERY_COMMIT_MARK);
    pieces.push_back({trailer, padding + RECOVERY_RECORD_TRAILER});

    const uint64_t start = announcedEnd ? announcedEnd : RECOVERY_LOG_HEADER_SIZE;
    int r = GrowLog(start + length);
    if (r == 0) r = VioWriteGathered(recoveryHandle, start, pieces.data(), pieces.size());
    if (r == 0) r = FtCallCommitHook(FT_POINT_SECTIONS_WRITTEN, 0);
    // Synchronised, the record is the commit point.
    if (r == 0 && SyncRule()) r = vioSyncBuf(recoveryHandle);
    if (r != 0) {
        // Whether the record reached the disk is unknown: its start is zeroed, so that a crash
        // does not replay a commit reported as failed, and the next record takes its place and
        // number. Where even that fails the database stops until it is reopened.
        static const unsigned char none[RECOVERY_RECORD_HEAD] = {};
        uint64_t pos = start;
        int back = WriteAt(recoveryHandle, &pos, none, sizeof none);
        if (back == 0 && SyncRule()) back = vioSyncBuf(recoveryHandle);
        if (back != 0) failedCode = r;
        return r;
    }
    announcedEnd = start + length;
    ++nextSequence;
    return 0;
}

int FileTransactionManager::ResetRecoveryFile() {
    if (recoveryMode == 0 && announcedEnd == 0) return 0;
    if (recoveryHandle < 0) return -1;
    // The next record's number becomes the base: every record behind is stale from now on.
    int r = WriteLogHeader(nextSequence);
    // Durable before any record is written over the ones the log held. It is synced unless
    // flushing is switched off, also where the recovery mode went off meanwhile: the records it
    // replaces were synchronised.
    if (r == 0 && flushSetting != 2) r = vioSyncBuf(recoveryHandle);
    if (r == 0) {
        announcedEnd = 0;
        FtCallCommitHook(FT_POINT_LOG_RESTARTED, 0);
    }
    return r;
}

int FileTransactionManager::CheckpointHeld() {
    std::vector<FileTransaction*> records;
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        FileTransaction* root = files.File(i);
        if (root->Holding() && root->held->blocks.GetCount() > 0) records.push_back(root->held);
    }
    if (records.empty()) return 0;
    // The images first, behind the operations they replace and made durable with one sync:
    // from then on replay starts each file from them. A crash before leaves the operations
    // replayed over what the file held at the last checkpoint, which nothing has touched.
    if (const int r = OpenRecoveryFile()) return r;
    if (const int r = AppendLogRecord(records)) return r;
    FtCallCommitHook(FT_POINT_CHECKPOINT_LOGGED, 0);
    // Then in place, synchronised by the caller before the log starts again.
    carrying = true;
    int r = 0;
    for (FileTransaction* held : records) {
        FileTransaction* root = held->topOrRoot;
        const int w = held->LevelCommit();
        held->lastCluster = 0;
        root->unsynced = true;
        if (r == 0) r = w;
    }
    carrying = false;
    // A failed in-place write leaves part of the images in the file: the log has them all.
    if (r != 0) failedCode = r;
    return r;
}

int FileTransactionManager::SettleReset() {
    bool holding = false;
    for (uint32_t i = 0; i < files.GetCount() && !holding; ++i) holding = files.File(i)->Holding();
    if (announcedEnd == 0 && !holding) return 0;
    // After a failed commit the log must stay for the next open.
    if (failedCode) return failedCode;
    if (const int c = CheckpointHeld()) return c;
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        FileTransaction* root = files.File(i);
        if (!root->unsynced || !root->file) continue;
        const int r = vioSyncBuf(root->file->vh);
        if (r != 0) {
            // What the file holds on disk is unknown; the log still has it all.
            failedCode = r;
            return r;
        }
        root->unsynced = false;
    }
    FtCallCommitHook(FT_POINT_DATA_SYNCED, 0);
    // Operations a replay found and nobody applied yet exist only in the log: it goes on.
    if (ReplayPending()) return 0;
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
    std::vector<OperationsSection> operations;
    LogEnd logEnd;
    int r = Validate(handle, recoveryName, incomplete, &sections, &operations, &logEnd);
    if (r != 0 && !incomplete) {
        // Kept: a broken or corrupt file may still be needed to repair the database by hand.
        vioClose(handle);
        return r;
    }
    // Replay only after the whole file has been checked; an incomplete file announces nothing:
    // the data files were never touched by its commit, or were completed by it.
    r = incomplete ? 0 : ReplayAll(handle, sections);
    // Operations are applied by the layer of their file when it opens it: they are read now and
    // the log stays, continued behind its last valid record, until that layer has made their
    // result durable (FinishReplay).
    std::vector<std::pair<std::string, std::vector<unsigned char>>> found;
    std::vector<uint32_t> clusterSizes;
    for (const OperationsSection& o : operations) {
        if (r != 0) break;
        const std::string base = BaseNameOf(o.target);
        auto it = std::find_if(found.begin(), found.end(), [&](const auto& f) { return f.first == base; });
        if (it == found.end()) {
            found.emplace_back(base, std::vector<unsigned char>());
            clusterSizes.push_back(o.clusterSize);
            it = found.end() - 1;
        }
        const std::size_t had = it->second.size();
        try {
            it->second.resize(had + o.bytes);
        } catch (const std::bad_alloc&) {
            OdCallMemoryHandler(o.bytes);
            r = OdERR_OUT_OF_MEMORY;
            break;
        }
        if (ReadAt(handle, o.at, it->second.data() + had, o.bytes) != 0) r = FT_ERR_RECOVERY_CORRUPT;
    }
    vioClose(handle);
    if (r != 0) return r;
    if (!found.empty()) {
        // The images are in the data files now (and synchronised); what the log must keep is
        // the operations. It is made again with one record of them, beside it and renamed over
        // it, so that the data files may be written directly before the operations are
        // applied: no replay after a crash then puts images of before over such writes.
        replayOperations = std::move(found);
        r = StartLogWithOperations(logEnd.next, clusterSizes);
        if (r != 0) {
            replayOperations.clear();
            return r;
        }
        return 0;
    }
    if (bksdelet(recoveryName.c_str()) < 0) return FT_ERR_RECOVERY;
    SyncDirectoryOf(recoveryName.c_str());
    return 0;
}

int FileTransactionManager::TakeReplayOperations(const std::string& path,
                                                 std::vector<unsigned char>* out) {
    const std::string base = BaseNameOf(path);
    auto it = std::find_if(replayOperations.begin(), replayOperations.end(),
                           [&](const auto& f) { return f.first == base; });
    if (it == replayOperations.end()) return 0;
    out->insert(out->end(), it->second.begin(), it->second.end());
    replayOperations.erase(it);
    ++replaying;
    return 1;
}

int FileTransactionManager::FinishReplay() {
    if (replaying > 0) --replaying;
    if (ReplayPending()) return 0;
    return SettleReset();
}

int FileTransactionManager::StartLogWithOperations(uint64_t base, const std::vector<uint32_t>& clusterSizes) {
    const std::string fresh = recoveryName + ".new";
    bksdelet(fresh.c_str());
    const int h = vioOpen(fresh.c_str(), BKS_READ | BKS_WRITE | BKS_CREATE);
    if (h < 0) return FT_ERR_RECOVERY;
    recoveryHandle = h;
    announcedEnd = 0;
    nextSequence = base;
    logSize = 0;
    std::vector<LogSection> sections;
    for (std::size_t i = 0; i < replayOperations.size(); ++i)
        sections.push_back({nullptr, &replayOperations[i].second, replayOperations[i].first, clusterSizes[i]});
    int r = WriteLogHeader(base);
    if (r == 0) {
        logSize = RECOVERY_LOG_HEADER_SIZE;
        r = AppendLogSections(sections);
    }
    if (r == 0) r = vioSyncBuf(recoveryHandle);
    if (r == 0 && ::rename(fresh.c_str(), recoveryName.c_str()) != 0) r = FT_ERR_RECOVERY;
    if (r == 0) SyncDirectoryOf(recoveryName.c_str());
    if (r != 0) {
        vioClose(recoveryHandle);
        recoveryHandle = -1;
        announcedEnd = 0;
        bksdelet(fresh.c_str());
    }
    return r;
}
