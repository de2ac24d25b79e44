// Sequential reading of block files: a handle with the cluster cache steps through the records
// exactly as a handle that reads the file, whatever the records are and whatever buffer and
// filter the caller gives, a damaged record included.

#include "blktest.h"

#include <odstore/ftrans.h>
#include <odstore/tbfile.h>

#include <odbasics/memfile.h>

#include <cstring>
#include <sstream>

namespace {

// One step as the caller sees it.
struct Step {
    int result;
    int32_t count;
    uint32_t position, length, lastCluster, filePosition;
    uint8_t kind;
    std::vector<unsigned char> data;

    bool operator==(const Step&) const = default;
};

std::string Describe(const std::vector<Step>& steps) {
    std::ostringstream out;
    for (const Step& s : steps)
        out << "(" << s.result << " n" << s.count << " @" << s.position << " len " << s.length
            << " last " << s.lastCluster << " file at " << s.filePosition << " kind "
            << int{s.kind} << " bytes " << s.data.size() << ")\n";
    return out.str();
}

struct Walk {
    const char* name;
    uint8_t filter;
    uint32_t bufferSize;
    bool lastCluster;  // asks for the last cluster of each record as well
    bool next = false;  // steps with BlkNext (which asks for no last cluster)
};

// First, then forward steps of one until the end (bounded), twice in a row: the second pass
// finds every cluster in a cache that the first one filled.
std::vector<Step> StepThrough(blkh_t* h, const Walk& walk) {
    std::vector<Step> steps;
    std::vector<unsigned char> buffer(walk.bufferSize + 1);
    for (int pass = 0; pass < 2; ++pass) {
        h->seqPos = 0;
        for (int i = 0; i < 400; ++i) {
            Step s{};
            s.kind = walk.filter;
            s.count = 1;
            std::fill(buffer.begin(), buffer.end(), 0xEE);
            s.result = walk.next ? BlkNext(h, walk.bufferSize, buffer.data(), &s.length, &s.kind,
                                           &s.position)
                                 : BlkStep(h, &s.count, walk.bufferSize, buffer.data(), &s.length,
                                           &s.kind, &s.position,
                                           walk.lastCluster ? &s.lastCluster : nullptr);
            // Where a read of the record would leave the cluster file.
            s.filePosition = h->file->position;
            if (s.result >= 0)
                s.data.assign(buffer.begin(),
                              buffer.begin() + std::min(s.length, walk.bufferSize + 1));
            steps.push_back(s);
            if (s.result == BLK_ERR_BEYOND_END) break;
        }
    }
    return steps;
}

std::vector<Step> StepThroughFile(const std::string& file, uint16_t mode, const Walk& walk) {
    BlkOpenParam* p = new BlkOpenParam();
    p->modeFlags = mode;
    blkh_t* handle = nullptr;
    const int r = BlkOpen(&handle, file.c_str(), p, nullptr);
    BlkFreeParam(nullptr, p);
    EXPECT_EQ(r, 0);
    if (r != 0) return {};
    std::vector<Step> steps = StepThrough(handle, walk);
    EXPECT_EQ(BlkClose(handle), 0);
    return steps;
}

// Block files of records of every shape the step meets, made in path (a block file of clusters
// of 64 bytes, open in h, which is closed afterwards): the file and its damaged copies go to files.
void MakeSteppingFiles(blkh_t*& h, const std::string& path, TempDir& dir,
                       std::vector<std::string>& files) {
    auto data = [](uint32_t length, unsigned seed) {
        std::vector<unsigned char> d(length);
        for (uint32_t i = 0; i < length; ++i) d[i] = static_cast<unsigned char>(seed * 13 + i * 5);
        return d;
    };
    // Records of one cluster, exactly filled ones, long ones, two types, compressed ones, one
    // with a tail of its own and areas released between them.
    const struct {
        uint32_t length;
        uint8_t kind;
        bool compressed;
    } records[] = {{1, 0, false},     {50, 0x10, false},  {64 - 14, 0, false}, {64, 0x20, false},
                   {400, 0, true},    {2 * 64 - 14, 0x10, false}, {700, 0x20, false},
                   {30, 0, false},    {3 * 64, 0, false}, {1000, 0x10, true},  {5, 0x20, false}};
    std::vector<uint32_t> ids;
    unsigned seed = 0;
    for (const auto& r : records) {
        BlkSetCompress(h, r.compressed ? 1 : 0);
        std::vector<unsigned char> d = data(r.length, ++seed);
        if (r.compressed) std::fill(d.begin(), d.end(), 0x41);
        uint32_t id = 0;
        ASSERT_EQ(BlkNew(h, &id, d.data(), r.length, r.kind), 0);
        ids.push_back(id);
    }
    BlkSetCompress(h, 0);
    ASSERT_EQ(BlkDelet(h, ids[2]), 0);
    ASSERT_EQ(BlkDelet(h, ids[7]), 0);
    const auto grown = data(6 * 64, ++seed);
    ASSERT_EQ(BlkWrite(h, ids[1], grown.data(), static_cast<uint32_t>(grown.size()), 0x10), 0);
    ASSERT_NE(RawHdAt(ReadAll(path), 64, ids[1]).tail, 0u);
    // A record behind that tail, so that a tail reaching too far runs over its head.
    uint32_t behind = 0;
    ASSERT_EQ(BlkNew(h, &behind, grown.data(), 3 * 64, 0), 0);  // no released area holds it
    ASSERT_EQ(behind, RawHdAt(ReadAll(path), 64, ids[1]).tail + 6);
    // Records whose data after the head start a cluster with that cluster's own id: followed by
    // words no header holds (plain data), and by the rest of a record header (data that look
    // like a structure, so that the record reaches over one).
    for (const uint8_t lookalikeKind : {uint8_t{0x00}, uint8_t{0x04}}) {
        std::vector<unsigned char> d = data(3 * 64, ++seed);
        uint32_t id = 0;
        ASSERT_EQ(BlkNew(h, &id, d.data(), static_cast<uint32_t>(d.size()), 0), 0);
        for (uint32_t k = 1; k < 4; ++k) {
            const std::size_t at = k * 64 - 14;  // the cluster's first byte within the data
            const uint32_t words[3] = {id + k, 0, lookalikeKind ? 64u - 14 : 0xA5A5A5A5u};
            std::memcpy(d.data() + at, words, sizeof words);
            d[at + 12] = 0;
            d[at + 13] = lookalikeKind;
        }
        ASSERT_EQ(BlkWrite(h, id, d.data(), static_cast<uint32_t>(d.size()), 0), 0);
    }
    ASSERT_EQ(BlkClose(h), 0);
    h = nullptr;

    // Copies in which one record claims a length that reaches over the head of what follows it:
    // one behind a released area, one behind a record, one whose tail lies apart.
    files.push_back(path);
    const std::pair<uint32_t, uint32_t> damages[] = {
        {ids[8], 5 * 64}, {ids[10], 3 * 64}, {ids[1], 8 * 64}};
    for (const auto& [id, reaching] : damages) {
        files.push_back(dir.File("damaged" + std::to_string(id) + ".dat"));
        auto bytes = ReadAll(path);
        const std::size_t at = 2 * 512 + std::size_t{id - 1} * 64 + 8;
        for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<unsigned char>(reaching >> (8 * k));
        WriteAll(files.back(), bytes);
    }
}

// One record as a walk that reads each record it steps to sees it.
struct Read {
    int step, read;
    uint32_t position, total, seqPos;
    uint8_t kind;
    int16_t lastError;
    std::vector<unsigned char> bytes;
    bool operator==(const Read&) const = default;
};

// From the start to the end (bounded), twice in a row: with fused each record read with the step
// that found it (BlkMfStep), else stepped to (BlkStep, no buffer) and read (BlkMfRead), into a
// memory file of segments of segment bytes.
std::vector<Read> ReadThrough(blkh_t* handle, uint8_t filter, int32_t segment, bool fused) {
    std::vector<Read> reads;
    MemFile record(2 * segment, segment);
    for (int pass = 0; pass < 2; ++pass) {
        handle->seqPos = 0;
        for (int i = 0; i < 400; ++i) {
            Read r{};
            r.kind = filter;
            if (fused) {
                r.step = BlkMfStep(handle, &r.kind, &r.position, &r.total, &record, &r.read);
            } else {
                int32_t count = 1;
                r.step = BlkStep(handle, &count, 0, nullptr, nullptr, &r.kind, &r.position,
                                 nullptr);
                if (r.step >= 0) r.read = BlkMfRead(handle, r.position, &r.total, &record, filter);
            }
            r.seqPos = handle->seqPos;
            r.lastError = handle->lastError;
            uint32_t length = static_cast<uint32_t>(record.Size());
            const unsigned char* at = record.Seek(0, 0, &length);
            if (at && r.step >= 0) r.bytes.assign(at, at + length);
            reads.push_back(r);
            if (r.step == BLK_ERR_BEYOND_END) break;
        }
    }
    return reads;
}

}  // namespace

TEST_F(BlkTest, SteppingFromTheCacheDeliversWhatTheFileHolds) {
    ASSERT_EQ(Create(), 0);
    std::vector<std::string> files;
    ASSERT_NO_FATAL_FAILURE(MakeSteppingFiles(h, path, dir, files));

    const Walk walks[] = {
        {"every record, room for all", 0, 2000, false},
        {"every record, last clusters", 0, 2000, true},
        {"type 0x10", 0x14, 2000, false},
        {"type 0x20, last clusters", 0x24, 2000, true},
        {"buffer of exactly 50 bytes", 0, 50, false},
        {"buffer smaller than most records", 0, 20, false},
        {"buffer of one cluster's data", 0, 64 - 14, true},
        {"every record, BlkNext", 0, 2000, false, true},
        {"type 0x20, BlkNext", 0x24, 2000, false, true},
        {"buffer of exactly 50 bytes, BlkNext", 0, 50, false, true},
        {"buffer smaller than most records, BlkNext", 0, 20, false, true},
    };
    for (const std::string& file : files) {
        for (const Walk& walk : walks) {
            SCOPED_TRACE(file + ": " + walk.name);
            // Read-write and exclusive: the handle keeps the cache. Shared by all: it reads the file.
            std::vector<Step> cached = StepThroughFile(file, 0x3, walk);
            std::vector<Step> plain = StepThroughFile(file, 0x1 | BLK_SHARE_ALL, walk);
            if (walk.next) {
                // BlkNext's own step from the cache leaves the cluster file where BlkStep's does.
                Walk general = walk;
                general.next = false;
                const std::vector<Step> stepped = StepThroughFile(file, 0x3, general);
                EXPECT_TRUE(cached == stepped) << "BlkNext:\n"
                                               << Describe(cached) << "BlkStep:\n"
                                               << Describe(stepped);
            }
            // A handle that reads the file reads whole pages: its file position differs.
            for (auto* steps : {&cached, &plain})
                for (Step& s : *steps) s.filePosition = 0;
            ASSERT_FALSE(plain.empty());
            EXPECT_EQ(plain.back().result, BLK_ERR_BEYOND_END);
            EXPECT_TRUE(cached == plain) << "cached:\n"
                                         << Describe(cached) << "read from the file:\n"
                                         << Describe(plain);
        }
    }
}

// A walk that reads each record with the step that found it (BlkMfStep) against one that steps
// (BlkStep, no buffer) and reads (BlkMfRead): the same results, positions, kinds, totals, memory
// file bytes and error state at every step, over the files of every record shape, damaged ones
// among them, through a handle with the cache and one that reads the file, for every filter and
// for memory files whose segments hold a cluster or not.
TEST_F(BlkTest, AStepThatReadsDeliversWhatAStepAndAReadDeliver) {
    ASSERT_EQ(Create(), 0);
    std::vector<std::string> files;
    ASSERT_NO_FATAL_FAILURE(MakeSteppingFiles(h, path, dir, files));
    const auto walk = [](const std::string& file, uint16_t mode, uint8_t filter,
                         int32_t segment, bool fused) {
        std::vector<Read> reads;
        BlkOpenParam* p = new BlkOpenParam();
        p->modeFlags = mode;
        blkh_t* handle = nullptr;
        const int opened = BlkOpen(&handle, file.c_str(), p, nullptr);
        BlkFreeParam(nullptr, p);
        EXPECT_EQ(opened, 0);
        if (opened != 0) return reads;
        reads = ReadThrough(handle, filter, segment, fused);
        EXPECT_EQ(BlkClose(handle), 0);
        return reads;
    };
    for (const std::string& file : files)
        for (const uint16_t mode : {uint16_t{0x3}, uint16_t{0x1 | BLK_SHARE_ALL}})
            for (const uint8_t filter : {uint8_t{0}, uint8_t{0x14}, uint8_t{0x24}})
                for (const int32_t segment : {512, 32}) {
                    SCOPED_TRACE(file + " mode " + std::to_string(mode) + " filter " +
                                 std::to_string(filter) + " segment " + std::to_string(segment));
                    const std::vector<Read> fused = walk(file, mode, filter, segment, true);
                    const std::vector<Read> apart = walk(file, mode, filter, segment, false);
                    ASSERT_FALSE(apart.empty());
                    EXPECT_EQ(apart.back().step, BLK_ERR_BEYOND_END);
                    ASSERT_EQ(fused.size(), apart.size());
                    for (std::size_t i = 0; i < fused.size(); ++i) {
                        SCOPED_TRACE("step " + std::to_string(i) + " at " +
                                     std::to_string(apart[i].position));
                        EXPECT_TRUE(fused[i] == apart[i])
                            << "step " << fused[i].step << "/" << apart[i].step << " read "
                            << fused[i].read << "/" << apart[i].read << " total "
                            << fused[i].total << "/" << apart[i].total << " error "
                            << fused[i].lastError << "/" << apart[i].lastError;
                    }
                }
}

// Records of every length up to a few clusters, stepped with BlkNext through a handle with the
// cache and one that reads the file: each step delivers exactly the record's bytes, and the
// buffer past them keeps what the caller had there (the short records the step copies in pieces
// among them).
TEST_F(BlkTest, BlkNextDeliversExactlyTheBytesOfRecordsOfEveryLength) {
    ASSERT_EQ(Create(), 0);
    constexpr uint32_t Longest = 3 * 64;
    std::vector<std::vector<unsigned char>> stored;
    for (uint32_t length = 1; length <= Longest; ++length) {
        std::vector<unsigned char> d(length);
        for (uint32_t i = 0; i < length; ++i) d[i] = static_cast<unsigned char>(length * 7 + i * 3 + 1);
        uint32_t id = 0;
        ASSERT_EQ(BlkNew(h, &id, d.data(), length, 0), 0);
        stored.push_back(std::move(d));
    }
    ASSERT_EQ(BlkClose(h), 0);
    h = nullptr;
    constexpr unsigned char Fill = 0xEE;
    for (const uint16_t mode : {uint16_t{0x3}, uint16_t{0x1 | BLK_SHARE_ALL}}) {
        SCOPED_TRACE(mode == 0x3 ? "with the cache" : "reading the file");
        ASSERT_EQ(Reopen(mode), 0);
        // Two passes: the second finds every cluster in the cache.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<unsigned char> buffer(Longest + 16, Fill);
            uint32_t length = 0, position = 0;
            uint8_t kind = 0;
            int r = BlkFirst(h, Longest, buffer.data(), &length, &kind, &position);
            std::size_t n = 0;
            while (r >= 0) {
                ASSERT_LT(n, stored.size());
                const std::vector<unsigned char>& want = stored[n];
                ASSERT_EQ(length, want.size()) << "record " << n;
                std::vector<unsigned char> expected = want;
                expected.resize(buffer.size(), Fill);
                EXPECT_TRUE(buffer == expected) << "record " << n << " of " << want.size() << " bytes";
                ++n;
                std::fill(buffer.begin(), buffer.end(), Fill);
                kind = 0;
                r = BlkNext(h, Longest, buffer.data(), &length, &kind, &position);
            }
            EXPECT_EQ(r, BLK_ERR_BEYOND_END);
            EXPECT_EQ(n, stored.size());
        }
        ASSERT_EQ(BlkClose(h), 0);
        h = nullptr;
    }
}

// A step under transaction levels takes the header of a cluster no level holds from the cache,
// the others through the levels: over the file of every record shape and its damaged copies,
// each open under a level, and over the intact one with records rewritten, released and added
// in a level and in one nested on it, a walk reads the same records, positions, results, error
// state and bytes as one that reads every header through the levels, and the bytes it reads
// are those the levels hold.
TEST_F(BlkTest, AStepUnderTransactionLevelsReadsWhatTheLevelsHold) {
    ASSERT_EQ(Create(), 0);
    std::vector<std::string> files;
    ASSERT_NO_FATAL_FAILURE(MakeSteppingFiles(h, path, dir, files));
    // Both roads over the handle as it stands, for every filter and segment size.
    const auto compare = [](blkh_t* handle) {
        for (const uint8_t filter : {uint8_t{0}, uint8_t{0x14}, uint8_t{0x24}})
            for (const int32_t segment : {512, 32}) {
                SCOPED_TRACE("filter " + std::to_string(filter) + " segment " +
                             std::to_string(segment));
                BlkAllowStepsPastLevels(false);
                const std::vector<Read> through = ReadThrough(handle, filter, segment, true);
                BlkAllowStepsPastLevels(true);
                const std::vector<Read> past = ReadThrough(handle, filter, segment, true);
                ASSERT_FALSE(through.empty());
                EXPECT_EQ(through.back().step, BLK_ERR_BEYOND_END);
                ASSERT_EQ(past.size(), through.size());
                for (std::size_t i = 0; i < past.size(); ++i)
                    EXPECT_TRUE(past[i] == through[i])
                        << "step " << i << " at " << through[i].position << ": step "
                        << past[i].step << "/" << through[i].step << " read " << past[i].read
                        << "/" << through[i].read << " total " << past[i].total << "/"
                        << through[i].total << " error " << past[i].lastError << "/"
                        << through[i].lastError;
            }
    };
    // The data a walk reads of record id of the type given (behind a header of 14 bytes).
    const auto readOf = [](blkh_t* handle, uint32_t id, uint8_t type) {
        const uint8_t filter = type ? static_cast<uint8_t>(type | 0x04) : 0;
        const std::vector<Read> reads = ReadThrough(handle, filter, 512, true);
        for (const Read& r : reads)
            if (r.step >= 0 && r.position == id && r.read == 0 && r.total >= 14 &&
                r.bytes.size() >= r.total)
                return std::vector<unsigned char>(r.bytes.begin() + 14, r.bytes.begin() + r.total);
        return std::vector<unsigned char>{};
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        FileTransactionManager tm;
        BlkOpenParam* p = new BlkOpenParam();
        p->modeFlags = 0x3;
        blkh_t* handle = nullptr;
        ASSERT_EQ(BlkOpen(&handle, file.c_str(), p, &tm), 0);
        BlkFreeParam(nullptr, p);
        // Read once at level 0, so that the cache holds the file's clusters.
        ReadThrough(handle, 0, 512, true);
        ASSERT_EQ(tm.Begin(0), 1);
        ASSERT_NO_FATAL_FAILURE(compare(handle));
        if (file == path) {
            // Rewritten in place, released and added in the level, then rewritten again in a
            // nested one: headers and data the cache still holds as the file has them.
            const std::vector<Read> before = ReadThrough(handle, 0, 512, true);
            std::vector<uint32_t> ids;
            std::vector<uint8_t> types;
            for (const Read& r : before)
                if (r.step >= 0 && r.read == 0 && (ids.empty() || r.position > ids.back())) {
                    ids.push_back(r.position);
                    types.push_back(static_cast<uint8_t>(r.kind & 0xF0));
                }
            ASSERT_GE(ids.size(), 6u);
            const std::vector<unsigned char> first(40, 0x71), second(40, 0x72), third(90, 0x73);
            ASSERT_EQ(BlkWrite(handle, ids[0], first.data(), 40, types[0]), 0);
            ASSERT_EQ(BlkDelet(handle, ids[3]), 0);
            uint32_t added = 0;
            ASSERT_EQ(BlkNew(handle, &added, third.data(), 90, 0x10), 0);
            ASSERT_NO_FATAL_FAILURE(compare(handle));
            EXPECT_EQ(readOf(handle, ids[0], types[0]), first);
            EXPECT_EQ(readOf(handle, added, 0x10), third);
            ASSERT_EQ(tm.Begin(1), 2);
            ASSERT_EQ(BlkWrite(handle, ids[0], second.data(), 40, types[0]), 0);
            ASSERT_EQ(BlkWrite(handle, ids[5], first.data(), 40, types[5]), 0);
            ASSERT_NO_FATAL_FAILURE(compare(handle));
            EXPECT_EQ(readOf(handle, ids[0], types[0]), second);
            EXPECT_EQ(readOf(handle, ids[5], types[5]), first);
            tm.Abort(1);
            ASSERT_NO_FATAL_FAILURE(compare(handle));
            EXPECT_EQ(readOf(handle, ids[0], types[0]), first);
        }
        tm.Abort(0);
        ASSERT_EQ(BlkClose(handle), 0);
    }
}
