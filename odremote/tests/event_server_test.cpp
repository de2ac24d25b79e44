// Events of a database served by a real odserver: the watch of one client reaches its callback when
// another client stores the object, with the changed record in the watcher's cache first, and the
// server's console tells of it at verbose level 5.
#include <odremote/odclicom.h>
#include <odremote/odexcpts.h>
#include <odremote/odremotebucket.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odcallback.h>
#include <odcore/odclassdict.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odnote.h>
#include <odcore/odondemand.h>
#include <odcore/odtransres.h>
#include <odbasics/memfile.h>
#include <odtypes/odobjid.h>

#include <gtest/gtest.h>

#include "servedfixture.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The footprints of the kernel, which every dictionary describes.
constexpr uint16_t kClass = 99;

// The number of the object the cached record of ref refers to; -1 when the cache holds none.
int64_t CachedData(OdBufferCollection* cache, const OdRef& ref) {
    OdPersClassBuffer buffer(cache, 0);
    unsigned short ok = 0, hit = 0;
    OdObjId id = ref.GetObjId();
    if (buffer.Register(ok, id, hit, 0, OdREG_READ, 1) != 0 || !hit || !buffer.GetEntry()) return -1;
    buffer.SkipHeader();
    OdClassBuffer parts(buffer, 0, 0);
    OdRef member;
    if (parts.SeekPartRead(4) != 0 || parts.Load(&member, OdT_REF, 1) == 0) return -1;
    return member.GetObjId().GetLow();
}

// A handle of "runs" that the kernel opened through the server, bound to the dictionary.
struct Opened {
    Opened() {
        const OdString server("ODAX$127.0.0.1");
        EXPECT_EQ(dict.Connect(server), 0);
        EXPECT_EQ(dict.Open(OdString("schema"), 1, nullptr, 0), 0);
        EXPECT_EQ(base.Connect(server), 0);
        EXPECT_EQ(base.Open(OdString("runs"), 0, &dict, 0), 0);
        OdBucket* found = nullptr;
        if (OdMgr* manager = base.GetMgr()) manager->GetBucket(OdClassId(kClass, 0), found, 1);
        bucket = dynamic_cast<OdRemoteBucket*>(found);
        EXPECT_NE(bucket, nullptr);
    }
    ~Opened() {
        EXPECT_EQ(base.Close(), 0);
        EXPECT_EQ(dict.Close(), 0);
        base.DisConnect();
        dict.DisConnect();
    }
    OdBufferCollection* Cache() { return base.GetMgr()->GetBuffers(); }
    // A record of the object in the cache: its one member, a reference to the object numbered
    // data (the record of a class without variable parts: the table's end entry, the member).
    std::unique_ptr<OdPersClassBuffer> Image(const OdRef& ref, uint32_t data) {
        unsigned short hit = 0;
        OdObjId id = ref.GetObjId();
        auto buffer = std::make_unique<OdPersClassBuffer>(Cache(), 0, 0, id, 0, 12, hit);
        {
            OdClassBuffer parts(*buffer, 0, 8);
            const OdRef member(OdObjId(id.GetHigh(), data), 0, OdClassId(kClass, 0));
            EXPECT_EQ(parts.SeekPartWrite(4), 0);
            EXPECT_GT(parts.Store(&member, OdT_REF, 1), 0u);
            parts.SeekEnd();
        }
        buffer->WriteHeader(OdRecordHeader(ref));
        return buffer;
    }
    int Store(const OdRef& ref, uint32_t data) {
        OdRef stored = ref;
        return bucket->Store(Image(ref, data).get(), stored);
    }
    void Hold(const OdRef& ref, uint32_t data) { Image(ref, data)->GetEntry()->Hold(); }

    OdClassDict dict;
    OdBase base;
    OdRemoteBucket* bucket = nullptr;
};

// The watch callback: keeps each note's kind and what the watcher's cache held for the object
// when it ran.
class Watcher : public OdCallback {
public:
    Watcher(OdBufferCollection* cache, const OdRef& ref) : cache(cache), ref(ref) {}
    int Notify(OdObjectNote* note) override {
        std::lock_guard<std::mutex> lock(section);
        kinds.push_back(note ? note->eventKind : 0);
        seen.push_back(CachedData(cache, ref));
        told.notify_all();
        return 0;
    }
    // Waits for the first note; false when none came within half a minute.
    bool WaitForNote() {
        std::unique_lock<std::mutex> lock(section);
        return told.wait_for(lock, std::chrono::seconds(30), [&] { return !kinds.empty(); });
    }

    std::mutex section;
    std::condition_variable told;
    std::vector<int> kinds;
    std::vector<int64_t> seen;

private:
    OdBufferCollection* cache;
    OdRef ref;
};

class EventServerTest : public servedtest::ServedDatabaseTest {
protected:
    void SetUp() override {
        ServedDatabaseTest::SetUp();
        auto maker = Connected();
        int16_t id = -1;
        OdString physical;
        ASSERT_EQ(maker->OpenDatabase(OdString("runs"), id, 0, physical, 1, 0, nullptr, nullptr), 0);
        ASSERT_EQ(maker->CloseDatabase(id), 0);
        keeper.reset();  // the kernel's handles open the dictionary themselves
    }
};

TEST_F(EventServerTest, AStoreOfAnotherClientReachesTheWatchersCallbackWithTheChangedRecord) {
    server->Command("verbose=5");
    ASSERT_TRUE(server->WaitFor("Verbose Mode is now 5"));
    Opened writer, watching;
    ASSERT_NE(writer.bucket, nullptr);
    ASSERT_NE(watching.bucket, nullptr);
    OdObjId first;
    ASSERT_EQ(writer.base.GetAdmin()->FetchSurrs(first, 1), 0);
    const OdRef ref(first, 0, OdClassId(kClass, 0));
    ASSERT_EQ(writer.Store(ref, 1), 0);
    // The watcher holds the object as it was.
    watching.Hold(ref, 1);
    ASSERT_EQ(CachedData(watching.Cache(), ref), 1);

    Watcher watcher(watching.Cache(), ref);
    OdWatchSpec spec(OdWATCH_STORE | OdWATCH_STORE_DATA, OdFLAT,
                     OdMethodRef(&watcher, static_cast<OdCallbackNoteMember>(&Watcher::Notify)));
    spec.watcherKey = watcher.GetCallbackId();
    ASSERT_EQ(watching.base.GetMgr()->RegisterCallback(&spec), 0);
    OdRef watched = ref;
    ASSERT_EQ(watching.base.GetAdmin()->Watch(watched, &spec), 0);

    ASSERT_EQ(writer.Store(ref, 2), 0);
    ASSERT_TRUE(watcher.WaitForNote());
    std::lock_guard<std::mutex> lock(watcher.section);
    EXPECT_EQ(watcher.kinds, std::vector<int>{3}) << "the object changed in another transaction";
    EXPECT_EQ(watcher.seen, std::vector<int64_t>{2}) << "the changed record was cached first";
    EXPECT_EQ(watching.base.GetMgr()->UnregisterCallback(&spec), 0);
    // The console names the object, the kind and the client told. The writer's next request
    // comes after the store's console line ended; a command's answer flushes the console.
    MemFile echoed(0, 64);
    ASSERT_EQ(ClientOf(writer.base)->Echo("x", 1, &echoed), 0);
    server->Command("verbose=5");
    std::string line;
    EXPECT_TRUE(server->WaitFor("Notify of [", line));
    EXPECT_NE(line.find(",99] with 3 to "), std::string::npos) << line;
}

}  // namespace
