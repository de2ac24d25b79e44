// A database of samples for the bucket query tests: compiled classes in a dictionary built in
// memory, the indexes "byNumber" and "byName" of Sample configured through "useIndexes" and kept
// by the B+-tree service on every store, objects stored on a data file, a brute-force filter over
// what was stored to compare results with, and the console captured for the query traces.
//
// Classes (version 1): Sample 200 (number and name indexed; the unindexed copies numberCopy and
// nameCopy hold the same values, so one condition can be asked with and without index; free, an
// unindexed long), Probe 201 derived from Sample (extra), Stray 202 (an unrelated class).
#pragma once

#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odschemaattr.h>

#include <odbasics/odvarray.h>
#include <odsys/smp_io.h>
#include <odtypes/odidxbounds.h>
#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "../kerneltest.h"
#include "indextest.h"
#include "odbucketquery_p.h"

class Sample : public OdObject {
    OD_TEST_CLASS_COMMON(Sample, OdObject)

    int32_t number = 0;
    OdString name;
    int32_t numberCopy = 0;
    OdString nameCopy;
    int32_t free = 0;
};
inline const OdClassIdentifier Sample::ClassIdentifier(1, 200, nullptr);

class Probe : public Sample {
    OD_TEST_CLASS_COMMON(Probe, Sample)

    int32_t extra = 0;
};
inline const OdClassIdentifier Probe::ClassIdentifier(1, 201, nullptr);

class Stray : public OdObject {
    OD_TEST_CLASS_COMMON(Stray, OdObject)

    int32_t number = 0;
};
inline const OdClassIdentifier Stray::ClassIdentifier(1, 202, nullptr);

namespace samples {

// Member positions of Sample.
inline constexpr uint16_t kNumber = 0, kName = 1, kNumberCopy = 2, kNameCopy = 3, kFree = 4;

template <class T, class M>
int32_t OffsetOf(M T::*member) {
    alignas(T) static unsigned char sample[sizeof(T)];
    const T* object = reinterpret_cast<const T*>(sample);
    return static_cast<int32_t>(reinterpret_cast<const char*>(&(object->*member)) -
                                reinterpret_cast<const char*>(static_cast<const OdObject*>(object)));
}

// Member ordinals restart for every class that defines members.
inline int32_t SampleOffset(const OdClassIdentifier* defining, int, int member, void*) {
    if (defining && *defining == Probe::ClassIdentifier)
        return member == 0 ? OffsetOf(&Probe::extra) : -1;
    switch (member) {
        case 0: return OffsetOf(&Sample::number);
        case 1: return OffsetOf(&Sample::name);
        case 2: return OffsetOf(&Sample::numberCopy);
        case 3: return OffsetOf(&Sample::nameCopy);
        case 4: return OffsetOf(&Sample::free);
        default: return -1;
    }
}
inline int32_t StrayOffset(const OdClassIdentifier*, int, int member, void*) {
    return member == 0 ? OffsetOf(&Stray::number) : -1;
}
template <class T>
OdObject* Make(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    return memory ? new (memory) T(base, id, tuple) : new T(base, id, tuple);
}

class Classes {
public:
    Classes() {
        rows[0] = OdFactoryTab{&Sample::ClassIdentifier, &Make<Sample>, &SampleOffset, nullptr,
                               nullptr, {}, sizeof(Sample), nullptr};
        rows[1] = OdFactoryTab{&Probe::ClassIdentifier, &Make<Probe>, &SampleOffset, nullptr,
                               nullptr, {}, sizeof(Probe), nullptr};
        rows[2] = OdFactoryTab{&Stray::ClassIdentifier, &Make<Stray>, &StrayOffset, nullptr,
                               nullptr, {}, sizeof(Stray), nullptr};
    }
    OdMetaTypeFactory* const* List() { return list; }
    const OdFactoryTab* Rows() const { return rows; }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* objectBases[1] = {&object};
    // Bit 0 marks the relation to the root class only.
    OdInheritFactory sample{0, OdString("Sample")};
    OdInheritFactory* sampleBases[1] = {&sample};
    OdMemberFactory number{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    OdMemberFactory name{1, 0, 0, static_cast<char>(OdT_STRING), OdString("name"), 0};
    OdMemberFactory numberCopy{1, 0, 0, static_cast<char>(OdT_LONG), OdString("numberCopy"), 0};
    OdMemberFactory nameCopy{1, 0, 0, static_cast<char>(OdT_STRING), OdString("nameCopy"), 0};
    OdMemberFactory free{1, 0, 0, static_cast<char>(OdT_LONG), OdString("free"), 0};
    OdMemberFactory* sampleMembers[5] = {&number, &name, &numberCopy, &nameCopy, &free};
    OdMemberFactory extra{1, 0, 0, static_cast<char>(OdT_LONG), OdString("extra"), 0};
    OdMemberFactory* probeMembers[1] = {&extra};
    OdMemberFactory strayNumber{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    OdMemberFactory* strayMembers[1] = {&strayNumber};
    OdClassFactory sampleFactory{OdClassId(200, 1), 4, 1, OdString("Sample"), 0, 1, objectBases,
                                 5, sampleMembers, 0, nullptr};
    OdClassFactory probeFactory{OdClassId(201, 1), 4, 1, OdString("Probe"), 0, 1, sampleBases,
                                1, probeMembers, 0, nullptr};
    OdClassFactory strayFactory{OdClassId(202, 1), 4, 1, OdString("Stray"), 0, 1, objectBases,
                                1, strayMembers, 0, nullptr};
    OdMetaTypeFactory* list[4] = {&sampleFactory, &probeFactory, &strayFactory, nullptr};
    OdFactoryTab rows[4] = {};  // ends with an empty row
};

// What the brute-force filter knows of a stored object.
struct Stored {
    OdRef ref;
    int32_t number;
    std::string name;
    int32_t free;
    bool probe;
};

}  // namespace samples

class BucketQueryTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        UseDatabaseDirectory();
        OdResetQueryDebugLevel();
    }
    void TearDown() override {
        if (captured) GetConsole()->SetImplementation(previousSink);
        if (base.GetState() == OdOPENED) base.Close();
        KernelTest::TearDown();
        OdResetQueryDebugLevel();
    }

    // The dictionary (Sample with its two indexes unless withIndexes is false) and a new
    // database on it.
    void Open(bool withIndexes = true) {
        if (withIndexes) {
            Set("useIndexes", "byNumber,byName", {"schemata", "samples", "classes", "Sample"});
            Set("members", "number", {"schemata", "samples", "indexes", "byNumber"});
            Set("members", "name", {"schemata", "samples", "indexes", "byName"});
        }
        dict = new OdClassDict();  // the kernel's end destroys the listed dictionary
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, classes.List(), classes.Rows(),
                                          OdString("samples")),
                  0);
        sample = ClassOf(200);
        probe = ClassOf(201);
        ASSERT_TRUE(sample && probe);
        // A dictionary built in memory leaves the derived lists to its user.
        if (sample->GetDerived().empty()) sample->AddDerived(probe->handle);
        if (withIndexes) {
            for (OdMetaPersClass* cls : {sample, probe}) {
                ASSERT_EQ(cls->ReadAttributes(Config(), dict), 0);
                ASSERT_EQ(OdPrepareClassIndexes(cls), 0);
            }
        }
        ASSERT_EQ(base.Connect(OdString("")), 0);
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString("runs"), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
        ASSERT_EQ(base.Open(OdString("runs"), 0, dict, 0), 0);
    }
    OdMetaPersClass* ClassOf(uint16_t number) {
        OdMetaType* desc = nullptr;
        EXPECT_EQ(dict->GetDescByClassId(desc, OdClassId(number, 1)), 0);
        return desc ? desc->AsMetaPersClass() : nullptr;
    }

    // Stores one Sample (or Probe) and remembers it for the brute-force filter.
    OdRef Store(int32_t number, const std::string& name, int32_t free, bool asProbe = false) {
        Sample* object = asProbe ? new Probe() : new Sample();
        EXPECT_EQ(object->Assign(&base), 0);
        object->number = object->numberCopy = number;
        object->name = object->nameCopy = OdString(name.c_str());
        object->free = free;
        EXPECT_EQ(object->Store(), 0);
        OdRef ref;
        object->GetRef(ref);
        object->Forget();
        stored.push_back({ref, number, name, free, asProbe});
        return ref;
    }
    OdRef StoreStray(int32_t number) {
        auto* object = new Stray();
        EXPECT_EQ(object->Assign(&base), 0);
        object->number = number;
        EXPECT_EQ(object->Store(), 0);
        OdRef ref;
        object->GetRef(ref);
        object->Forget();
        return ref;
    }
    OdLocalBucket* BucketOf(uint16_t number) {
        OdBucket* bucket = nullptr;
        EXPECT_EQ(base.GetMgr()->GetBucket(OdClassId(number, 1), bucket, 1), 0);
        return dynamic_cast<OdLocalBucket*>(bucket);
    }

    // The logical id of Sample's index of that name (-1 when there is none).
    short IndexId(const char* name) {
        for (long i = 0;; ++i) {
            OdIndexMP* path = nullptr;
            if (sample->GetIndexMP(path, i) != 0 || !path) return -1;
            const char* text = path->GetIndexName().StrGet();
            if (text && std::strcmp(text, name) == 0) return path->logicalIndexId;
        }
    }

    // ---- prefix queries on Sample ----
    OdQuery NewQuery() { return OdQuery(&base, OdQUERY_PREFIX); }
    static void Long(OdQuery& q, uint16_t position, int32_t value, uint16_t op) {
        ASSERT_EQ(q.PutMember(OdClassId(200, 1), position, OdT_LONG, 1, &value, op, 1, 0), 0);
    }
    static void Text(OdQuery& q, uint16_t position, const char* text, uint16_t op) {
        OdString value(text);
        ASSERT_EQ(q.PutMember(OdClassId(200, 1), position, OdT_STRING, 1, &value, op, 1, 0), 0);
    }
    static void SortBy(OdQuery& q, uint16_t position, char type, int32_t order = 0) {
        ASSERT_EQ(q.PutSortMember(OdClassId(200, 1), position, type, 1, order, -1, -1, 0), 0);
    }

    // Runs the query on the bucket of bucketClass for queryClass; the references found.
    int Run(OdQuery& q, std::vector<OdRef>& found, uint16_t queryClass = 200,
            uint16_t bucketClass = 200, OdLockSpec* lock = nullptr) {
        OdLocalBucket* bucket = BucketOf(bucketClass);
        if (!bucket) return -1;
        int error = 0;
        OdLList list(sizeof(OdRef), 20, &error);
        OdClassId cls(bucketClass, 1), queried(queryClass, 1);
        const int rc = bucket->Query(nullptr, cls, &q, queried, lock, nullptr, list);
        found.clear();
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            OdRef ref;
            list.Get(i, &ref);
            found.push_back(ref);
        }
        return rc;
    }
    // The stored objects the predicate accepts, in store order.
    std::vector<OdRef> Expected(const std::function<bool(const samples::Stored&)>& accept) const {
        std::vector<OdRef> refs;
        for (const samples::Stored& s : stored)
            if (accept(s)) refs.push_back(s.ref);
        return refs;
    }
    // The references' object identities in the order given.
    static std::vector<std::pair<uint32_t, uint32_t>> IdsInOrder(const std::vector<OdRef>& refs) {
        std::vector<std::pair<uint32_t, uint32_t>> ids;
        for (const OdRef& r : refs) ids.emplace_back(r.GetObjId().GetHigh(), r.GetObjId().GetLow());
        return ids;
    }
    // The references as a set (by object identity), for results without sort members.
    static std::vector<std::pair<uint32_t, uint32_t>> Ids(const std::vector<OdRef>& refs) {
        std::vector<std::pair<uint32_t, uint32_t>> ids = IdsInOrder(refs);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    void SetDebugLevel(const char* level) {
        Set("query", level, {"debug"});
        OdResetQueryDebugLevel();
    }
    void Capture() {
        previousSink = GetConsole()->SetImplementation(&sink);
        captured = true;
    }

    samples::Classes classes;
    OdClassDict* dict = nullptr;
    OdMetaPersClass* sample = nullptr;
    OdMetaPersClass* probe = nullptr;
    OdBase base;
    std::vector<samples::Stored> stored;
    CaptureSink sink;
    _smp_io* previousSink = nullptr;
    bool captured = false;
};
