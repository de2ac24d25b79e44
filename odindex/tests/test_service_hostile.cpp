// The index service fed damaged index files and killed while storing: whole files with random
// byte changes in node headers, directory and header records, and cut at every cluster, opened
// and used through every call of the service; and a child process storing through the service in
// durable transactions, killed at random points, after which recovery leaves exactly the
// committed keys.

#include "idxtest.h"

#include <odindex/odbplustree.h>
#include <odindex/pseudoindex.h>

#include <odcore/odbase.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexstream.h>
#include <odcore/odtransres.h>

#include <odstore/ftrans.h>

#include <odtypes/odobjid.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCluster = 512;
constexpr uint32_t kKeys = 160;
constexpr uint8_t kDataLength = 14;

// A database handle that names the directory and, optionally, the file transactions of its
// index file.
class HostileBase : public OdBase {
public:
    HostileBase(const std::string& physical, TransactionManager* files = nullptr) {
        physicalName = OdString(physical.c_str());
        logicalName = OdString("r1");
        logicalDictName = OdString("dict");
        transactionManager = files;
    }
    ~HostileBase() override { transactionManager = nullptr; }
};

class NumberPath : public OdIndexTypeMP {
public:
    NumberPath() : OdIndexTypeMP(nullptr, nullptr, 0, nullptr) { fixedLength = 4; }
    char GetTypeCode() override { return OdT_DWORD; }
};

using Bytes = std::vector<unsigned char>;

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A shadow transaction whose level the test sets.
class LevelledShadow : public OdShadowTransaction {
public:
    LevelledShadow() : OdShadowTransaction(nullptr, nullptr) {}
    void SetLevel(int value) { level = value; }
};

// The service with the transaction resource the test gives it.
class ShadowedService : public OdBPlusTreeIndexService {
public:
    OdTransactionResource* resource = nullptr;

protected:
    OdTransactionResource* CurrentResource() const override { return resource; }
};

// One session of the service on the database directory, with its index "keys".
class Session {
public:
    explicit Session(const std::string& dbDir, TransactionManager* files = nullptr)
        : base(dbDir, files) {}
    ~Session() { Close(); }

    int Open(uint16_t create) {
        OdIndexSessionContext context;
        context.database = &base;
        context.createFlag = create;
        return service.OpenSession(&context);
    }
    int OpenIndex(bool create) {
        NumberPath path;
        path.keyFlags = OdIDXMP_DUPLICATES;
        OdIndexOpenContext context;
        context.memberPath = &path;
        context.dataLength = kDataLength;
        context.cacheCount = 10;
        return create ? service.CreateIndex(OdString("keys"), &context, spec)
                      : service.OpenIndex(OdString("keys"), &context, spec);
    }
    void Close() {
        if (cursor) service.CruDelete(cursor);
        if (spec) service.CloseIndex(spec);
        service.CloseSession(nullptr);
    }
    // The datum of a key: its number, then the copy's mark (a key's copies differ in it).
    int Insert(uint32_t key, uint32_t mark = 0) {
        uint8_t datum[kDataLength] = {};
        std::memcpy(datum, &key, 4);
        std::memcpy(datum + 4, &mark, 4);
        OdSimpleIndexDataStream ks(0, &key, 4), ds(0, datum, kDataLength);
        return service.InsertData(spec, &ks, &ds);
    }
    int Remove(uint32_t key, uint32_t mark = 0) {
        uint8_t datum[kDataLength] = {};
        std::memcpy(datum, &key, 4);
        std::memcpy(datum + 4, &mark, 4);
        OdSimpleIndexDataStream ks(0, &key, 4), ds(0, datum, kDataLength);
        return service.DeleteData(spec, &ks, &ds);
    }
    // Every key in order through positional seeks; at most limit of them.
    std::multiset<uint32_t> Keys(int32_t limit) {
        std::multiset<uint32_t> keys;
        if (!cursor && service.CruCreate(1, spec, cursor) != 0) return keys;
        for (int32_t p = 0; p < limit; ++p) {
            uint32_t key = 0;
            uint8_t datum[32] = {};
            OdSimpleIndexDataStream ks(0, &key, 4), ds(0, datum, sizeof datum);
            if (service.Seek(spec, cursor, p, 0, &ks, &ds, 0) != 0) break;
            keys.insert(key);
        }
        return keys;
    }

    HostileBase base;
    ShadowedService service;
    OdIndexSpec* spec = nullptr;
    OdPositionSpec* cursor = nullptr;
};

class ServiceHostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbDir = dir.File("r1");
        fs::create_directories(dbDir);
        file = dbDir + "/objects.idx";
    }

    // An index file with kKeys keys (every fifth one twice: duplicate chains), some deleted.
    std::vector<unsigned char> MakeSample() {
        Session s(dbDir);
        EXPECT_EQ(s.Open(1), 0);
        EXPECT_EQ(s.OpenIndex(true), 0);
        for (uint32_t v = 0; v < kKeys; ++v) {
            EXPECT_EQ(s.Insert(v * 3), 0);
            if (v % 5 == 0) {
                EXPECT_EQ(s.Insert(v * 3, 1), 0);
            }
        }
        for (uint32_t v = 0; v < kKeys; v += 7) EXPECT_EQ(s.Remove(v * 3), 0);
        s.Close();
        return ReadBytes(file);
    }

    // Every call of the service on whatever the file holds; the answers only have to be codes,
    // every scan must end and no answer may run past the caller's buffers.
    void Exercise(const std::vector<unsigned char>& bytes) {
        WriteBytes(file, bytes);
        Session s(dbDir);
        if (s.Open(0) != 0) return;
        OdIndexStatus* status = nullptr;
        const uint32_t word[2] = {0, 0};
        if (s.service.GetStatus(nullptr, 4, status, word) == 0) delete status;
        if (s.OpenIndex(false) != 0) return;
        for (short kind : {0, 2}) {
            status = nullptr;
            if (s.service.GetStatus(s.spec, kind, status, nullptr) == 0) delete status;
        }
        const int32_t n = s.service.GetNum(s.spec);
        ASSERT_EQ(s.service.CruCreate(1, s.spec, s.cursor), 0);
        const int32_t limit = std::min<int32_t>(std::max<int32_t>(n, 0), 4 * kKeys);
        for (short mode : {0, 2}) {
            for (int32_t p = 0; p < limit; p += 37) {
                uint8_t key[4 + 8], datum[kDataLength + 8];
                std::memset(key, 0xCC, sizeof key);
                std::memset(datum, 0xCC, sizeof datum);
                OdSimpleIndexDataStream ks(0, key, 4), ds(0, datum, kDataLength);
                if (s.service.Seek(s.spec, s.cursor, mode == 0 ? p : -p, mode, &ks, &ds, 0) == 0) {
                    for (int i = 0; i < 8; ++i) {
                        ASSERT_EQ(key[4 + i], 0xCC) << "written past the key";
                        ASSERT_EQ(datum[kDataLength + i], 0xCC) << "written past the datum";
                    }
                }
            }
        }
        for (int32_t step = 0; step < limit; ++step) {
            uint8_t key[4], datum[kDataLength];
            OdSimpleIndexDataStream ks(0, key, 4), ds(0, datum, kDataLength);
            if (s.service.Seek(s.spec, s.cursor, 1, 1, &ks, &ds, 0) != 0) break;
        }
        for (uint32_t v = 0; v < kKeys * 3; v += 97) {
            OdSimpleIndexDataStream ks(0, &v, 4);
            OdRef found;
            s.service.SearchKey(s.spec, &ks, found);
            s.service.SearchData(s.spec, &ks, found);
            s.service.SeekKey(s.spec, s.cursor, &ks, found);
            OdIndexSearchValue value{OdT_DWORD, &v, 1};
            OdIndexSearchSpec search;
            search.values = &value;
            search.valueCount = 1;
            search.parameter = static_cast<uint16_t>(1 + v % 5);
            s.service.SeekSearch(s.spec, s.cursor, &search, found);
        }
        OdZIVEvalIndexSpec eval;
        uint32_t value = kKeys;
        eval.typeId = OdT_DWORD;
        eval.compareFlags = 2;
        eval.value = &value;
        eval.count = 1;
        float estimate = 0;
        s.service.EvaluateIndex(s.spec, &eval, estimate);
        for (uint32_t v = 1; v < 90; v += 9) s.Insert(v * 7);
        for (uint32_t v = 0; v < 90; v += 8) s.Remove(v * 3);
        // Pending changes of a shadow transaction merged into the damaged trees, then aborted.
        LevelledShadow shadow;
        shadow.SetLevel(1);
        s.service.resource = &shadow;
        for (uint32_t v = 2; v < 90; v += 11) s.Insert(v * 5);
        for (uint32_t v = 0; v < 90; v += 10) s.Remove(v * 3);
        const int32_t pending = std::min<int32_t>(std::max<int32_t>(s.service.GetNum(s.spec), 0), 4 * kKeys);
        for (short mode : {0, 2}) {
            for (int32_t p = 0; p < pending; p += 29) {
                uint8_t key[4], datum[kDataLength];
                OdSimpleIndexDataStream ks(0, key, 4), ds(0, datum, kDataLength);
                s.service.Seek(s.spec, s.cursor, mode == 0 ? p : -p, mode, &ks, &ds, 0);
            }
        }
        shadow.SetLevel(0);
        s.service.AbortTransaction(&shadow);
        s.service.DeleteTransaction(&shadow);
        s.service.resource = nullptr;
        s.Close();
    }

    IdxTempDir dir;
    std::string dbDir, file;
};

TEST_F(ServiceHostileTest, RandomBytesInNodesDirectoryAndHeaderGiveCodes) {
    const std::vector<unsigned char> good = MakeSample();
    ASSERT_GT(good.size(), 8u * kCluster);
    std::mt19937 rng(2112);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto damaged = good;
        const int changes = 1 + static_cast<int>(rng() % 6);
        for (int c = 0; c < changes; ++c) {
            // Node headers and link words sit at the front of a cluster; every third round the
            // header and directory records of the first clusters.
            const std::size_t cluster = round % 3 == 0 ? rng() % 4 : rng() % (damaged.size() / kCluster);
            const std::size_t at = cluster * kCluster + rng() % (round % 2 ? 32 : kCluster);
            if (at >= damaged.size()) continue;
            switch (rng() % 4) {
            case 0: damaged[at] ^= static_cast<unsigned char>(1u << (rng() % 8)); break;
            case 1: damaged[at] = static_cast<unsigned char>(rng()); break;
            case 2: damaged[at] = static_cast<unsigned char>(rng() % 2 ? 0xFF : 0); break;
            default:
                // A plausible record id in a link or count word.
                if (at + 4 <= damaged.size()) {
                    const uint32_t v = rng() % static_cast<uint32_t>(damaged.size() / kCluster + 4);
                    for (int i = 0; i < 4; ++i)
                        damaged[at + i] = static_cast<unsigned char>(v >> (8 * i));
                }
            }
        }
        Exercise(damaged);
    }
}

TEST_F(ServiceHostileTest, FileCutAtEveryClusterBoundary) {
    const std::vector<unsigned char> good = MakeSample();
    // The file grows by many clusters at once; past its last written cluster a cut changes
    // nothing but the size.
    std::size_t written = good.size();
    while (written > 0 && good[written - 1] == 0) --written;
    for (std::size_t cut = 0; cut < written + kCluster && cut < good.size(); cut += kCluster) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Exercise(std::vector<unsigned char>(good.begin(), good.begin() + cut));
    }
}

// A typed search value longer than the key component it fills: only the component's bytes make
// the key, never more than the key holds.
TEST_F(ServiceHostileTest, SearchValuesLongerThanTheirKeyComponentAreCut) {
    class TextPath : public OdIndexTypeMP {
    public:
        TextPath() : OdIndexTypeMP(nullptr, nullptr, 0, nullptr) { keyLength = 20; }
        char GetTypeCode() override { return OdT_STRING; }
    } path;
    Session s(dbDir);
    ASSERT_EQ(s.Open(1), 0);
    OdIndexOpenContext context;
    context.memberPath = &path;
    context.dataLength = kDataLength;
    ASSERT_EQ(s.service.CreateIndex(OdString("names"), &context, s.spec), 0);
    OdTypeMgr* types = s.base.GetTypeMgr();
    const OdString stored("north lane");
    uint8_t key[64] = {}, datum[kDataLength] = {};
    const int32_t length = types->Store(OdT_STRING, key, &stored, 1, 1);
    ASSERT_GT(length, 0);
    OdSimpleIndexDataStream ks(0, key, static_cast<uint32_t>(length)), ds(0, datum, kDataLength);
    ASSERT_EQ(s.service.InsertData(s.spec, &ks, &ds), 0);
    ASSERT_EQ(s.service.CruCreate(1, s.spec, s.cursor), 0);
    for (const size_t size : {5u, 19u, 300u, 4000u, 60000u}) {
        SCOPED_TRACE(size);
        const OdString value(std::string(size, 'z').c_str());
        OdIndexSearchValue typed{OdT_STRING, &value, 1};
        OdIndexSearchSpec search;
        search.values = &typed;
        search.valueCount = 1;
        search.parameter = 3;  // the last key at or below the value
        OdRef found;
        EXPECT_EQ(s.service.SeekSearch(s.spec, s.cursor, &search, found), 0);
    }
}

// A child storing through the service in durable transactions is killed in the middle of them;
// after recovery the index holds exactly the committed transactions, the one in flight whole or
// not at all.
TEST_F(ServiceHostileTest, KilledWhileStoringKeepsExactlyTheCommittedKeys) {
    {
        FileTransactionManager files;
        files.RecoveryFileNameEx(OdString(dbDir.c_str()), 1);
        files.SetRecoveryMode(1);
        Session s(dbDir, &files);
        ASSERT_EQ(s.Open(1), 0);
        ASSERT_EQ(files.Begin(0), 1);
        ASSERT_EQ(s.OpenIndex(true), 0);
        ASSERT_EQ(files.Commit(0), 0);
        s.Close();
    }
    // Transaction t inserts 120 keys of its own and deletes every other key of t - 1.
    auto keysOf = [](uint32_t t) {
        std::vector<uint32_t> keys(120);
        for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = t * 100003u + (i * 7919u) % 100003u;
        return keys;
    };
    auto expectedAfter = [&](uint32_t last) {
        std::multiset<uint32_t> keys;
        for (uint32_t t = 1; t <= last; ++t) {
            for (uint32_t k : keysOf(t)) keys.insert(k);
            if (t > 1) {
                const auto previous = keysOf(t - 1);
                for (std::size_t i = 0; i < previous.size(); i += 2) keys.erase(previous[i]);
            }
        }
        return keys;
    };
    std::mt19937 rng(77);
    uint32_t lastCommitted = 0;
    for (uint32_t round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const uint32_t from = lastCommitted;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            FileTransactionManager files;
            files.RecoveryFileNameEx(OdString(dbDir.c_str()), 1);
            if (files.Recover(OdString(dbDir.c_str())) != 0) std::_Exit(3);
            files.SetRecoveryMode(1);
            Session s(dbDir, &files);
            if (s.Open(0) != 0 || s.OpenIndex(false) != 0) std::_Exit(4);
            for (uint32_t t = from + 1;; ++t) {
                if (files.Begin(0) != 1) std::_Exit(5);
                for (uint32_t key : keysOf(t))
                    if (s.Insert(key) != 0) std::_Exit(6);
                if (t > 1) {
                    const auto previous = keysOf(t - 1);
                    for (std::size_t i = 0; i < previous.size(); i += 2)
                        if (s.Remove(previous[i]) != 0) std::_Exit(7);
                }
                if (files.Commit(0) != 0) std::_Exit(8);
                if (::write(fds[1], &t, sizeof t) != sizeof t) std::_Exit(9);
            }
        }
        ::close(fds[1]);
        const uint32_t wanted = 1 + rng() % 3;
        uint32_t note = 0, got = 0;
        while (got < wanted && ::read(fds[0], &note, sizeof note) == sizeof note) {
            lastCommitted = note;
            ++got;
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        while (::read(fds[0], &note, sizeof note) == sizeof note) lastCommitted = note;
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
        ASSERT_EQ(got, wanted);

        FileTransactionManager files;
        files.RecoveryFileNameEx(OdString(dbDir.c_str()), 1);
        ASSERT_EQ(files.Recover(OdString(dbDir.c_str())), 0);
        files.SetRecoveryMode(1);
        Session s(dbDir, &files);
        ASSERT_EQ(s.Open(0), 0);
        ASSERT_EQ(s.OpenIndex(false), 0);
        const auto keys = s.Keys(1 << 20);
        EXPECT_EQ(static_cast<int32_t>(keys.size()), s.service.GetNum(s.spec));
        if (keys != expectedAfter(lastCommitted)) {
            ASSERT_EQ(keys, expectedAfter(lastCommitted + 1));
            ++lastCommitted;
        }
    }
    EXPECT_GE(lastCommitted, 8u);
}

}  // namespace

namespace {

class ReadOnlyBase : public HostileBase {
public:
    explicit ReadOnlyBase(const std::string& physical) : HostileBase(physical) { openMode = 0x01; }
};

// A session on a read-only database changes nothing, so closing it has nothing to fail on.
TEST_F(ServiceHostileTest, ReadOnlySessionClosesCleanly) {
    MakeSample();
    const Bytes before = ReadBytes(file);
    ReadOnlyBase base(dbDir);
    OdBPlusTreeIndexService service;
    OdIndexSessionContext context;
    context.database = &base;
    ASSERT_EQ(service.OpenSession(&context), 0);
    EXPECT_EQ(service.CloseSession(nullptr), 0);
    EXPECT_TRUE(ReadBytes(file) == before);
}

}  // namespace

namespace {

// Keys whose variable component announces more than the key holds (cut keys, damaged or hostile
// bytes): measuring the component must stay within the key's bytes. Each key lives in a block
// of exactly its own length, so a read past it is seen.
TEST(ServiceKeyLengths, AVariableComponentIsMeasuredWithinTheKeysBytes) {
    OdTypeMgr types;
    membdsc_t desc[1] = {VariableStringKey(types)};
    for (const OverlongKey& c : OverlongKeys()) {
        SCOPED_TRACE(c.what);
        desc[0].count = c.count;
        const auto n = static_cast<int>(c.key.size());
        const auto a = ExactCopy(c.key), b = ExactCopy(c.key);
        EXPECT_EQ(OdBPlusTreeIndexService::CompareKey(&types, 1, desc, n, a.get(), n, b.get(), 0x81,
                                                      0x10),
                  0);
        SortMembdsc pending(&types, 1, desc);
        EXPECT_EQ(pending.CompareKeys(n, a.get(), n, b.get()), 0);
    }
}

}  // namespace

namespace {

// An estimate asked with a value of another type than the key's (or more items than it holds)
// would read the keys as that type: refused with -2037, as a search of another type is.
TEST_F(ServiceHostileTest, AnEstimateOfAnotherTypeThanTheKeyIsRefused) {
    MakeSample();
    Session s(dbDir);
    ASSERT_EQ(s.Open(0), 0);
    ASSERT_EQ(s.OpenIndex(false), 0);
    const OdString text("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    const double real = 5;
    const uint32_t numbers[40] = {kKeys};
    struct Case {
        const char* what;
        char type;
        const void* value;
        uint32_t count;
        int expected;
    } cases[] = {
        {"string", OdT_STRING, &text, 1, -2037},
        {"double", OdT_DOUBLE, &real, 1, -2037},
        {"date-time", OdT_DATETIME, &real, 1, -2037},
        {"forty dwords", OdT_DWORD, numbers, 40, -2037},
        {"no dword", OdT_DWORD, numbers, 0, -2037},
        {"one dword", OdT_DWORD, numbers, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdZIVEvalIndexSpec eval;
        eval.typeId = static_cast<uint8_t>(c.type);
        eval.compareFlags = 2;
        eval.value = const_cast<void*>(c.value);
        eval.count = c.count;
        float estimate = -1;
        EXPECT_EQ(s.service.EvaluateIndex(s.spec, &eval, estimate), c.expected);
        if (c.expected != 0) EXPECT_EQ(estimate, 0.0f);
        else EXPECT_GT(estimate, 0.0f);
    }
}

}  // namespace
