// A database of walls for the lock tests: compiled classes in a dictionary built in memory, a
// database on a data file, and a second transaction of the same process beside the handle's own,
// so that two owners meet on one object or one class. Locks never wait: every conflict the tests
// make is answered at once.
//
// Classes (version 1): Wall 170 (height; `owned`, a pointer to a Wall that goes with its owner,
// reference flag 0x0008; `link`, a plain pointer to a Wall), NoiseWall 171 derived from Wall
// (rating), Barrier 172 (an unrelated class with a number).
#pragma once

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobject.h>
#include <odcore/odobjmgr.h>
#include <odcore/odtransaction.h>

#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "kerneltest.h"

class Wall : public OdObject {
    OD_TEST_CLASS_COMMON(Wall, OdObject)

    int32_t height = 0;
    Wall* owned = nullptr;
    Wall* link = nullptr;
};
inline const OdClassIdentifier Wall::ClassIdentifier(1, 170, nullptr);

class NoiseWall : public Wall {
    OD_TEST_CLASS_COMMON(NoiseWall, Wall)

    int32_t rating = 0;
};
inline const OdClassIdentifier NoiseWall::ClassIdentifier(1, 171, nullptr);

class Barrier : public OdObject {
    OD_TEST_CLASS_COMMON(Barrier, OdObject)

    int32_t number = 0;
};
inline const OdClassIdentifier Barrier::ClassIdentifier(1, 172, nullptr);

namespace walls {

template <class T, class M>
int32_t OffsetOf(M T::*member) {
    alignas(T) static unsigned char sample[sizeof(T)];
    const T* object = reinterpret_cast<const T*>(sample);
    return static_cast<int32_t>(reinterpret_cast<const char*>(&(object->*member)) -
                                reinterpret_cast<const char*>(static_cast<const OdObject*>(object)));
}

// Member ordinals restart for every class that defines members.
inline int32_t WallOffset(const OdClassIdentifier* defining, int, int member, void*) {
    if (defining && *defining == NoiseWall::ClassIdentifier)
        return member == 0 ? OffsetOf(&NoiseWall::rating) : -1;
    switch (member) {
        case 0: return OffsetOf(&Wall::height);
        case 1: return OffsetOf(&Wall::owned);
        case 2: return OffsetOf(&Wall::link);
        default: return -1;
    }
}
inline int32_t BarrierOffset(const OdClassIdentifier*, int, int member, void*) {
    return member == 0 ? OffsetOf(&Barrier::number) : -1;
}
template <class T>
OdObject* Make(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    return memory ? new (memory) T(base, id, tuple) : new T(base, id, tuple);
}

// Modifier 8: the referenced object goes with its owner (reference flag 0x0008).
inline constexpr unsigned long kWithOwner = 8;

class Classes {
public:
    Classes() {
        rows[0] = OdFactoryTab{&Wall::ClassIdentifier, &Make<Wall>, &WallOffset, nullptr,
                               nullptr, {}, sizeof(Wall), nullptr};
        rows[1] = OdFactoryTab{&NoiseWall::ClassIdentifier, &Make<NoiseWall>, &WallOffset,
                               nullptr, nullptr, {}, sizeof(NoiseWall), nullptr};
        rows[2] = OdFactoryTab{&Barrier::ClassIdentifier, &Make<Barrier>, &BarrierOffset,
                               nullptr, nullptr, {}, sizeof(Barrier), nullptr};
    }
    OdMetaTypeFactory* const* List() { return list; }
    const OdFactoryTab* Rows() const { return rows; }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* objectBases[1] = {&object};
    OdInheritFactory wall{1, OdString("Wall")};
    OdInheritFactory* wallBases[1] = {&wall};
    OdMemberFactory height{1, 0, 0, static_cast<char>(OdT_LONG), OdString("height"), 0};
    OdMemberFactory owned{1, 0, kWithOwner, OdFACTORY_PERS_CLASS, OdString("Wall"), 2,
                          OdString("owned"), 0};
    OdMemberFactory link{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Wall"), 2, OdString("link"), 0};
    OdMemberFactory* wallMembers[3] = {&height, &owned, &link};
    OdMemberFactory rating{1, 0, 0, static_cast<char>(OdT_LONG), OdString("rating"), 0};
    OdMemberFactory* noiseWallMembers[1] = {&rating};
    OdMemberFactory number{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    OdMemberFactory* barrierMembers[1] = {&number};
    OdClassFactory wallFactory{OdClassId(170, 1), 4, 1, OdString("Wall"), 0, 1, objectBases,
                               3, wallMembers, 0, nullptr};
    OdClassFactory noiseWallFactory{OdClassId(171, 1), 4, 1, OdString("NoiseWall"), 0, 1,
                                    wallBases, 1, noiseWallMembers, 0, nullptr};
    OdClassFactory barrierFactory{OdClassId(172, 1), 4, 1, OdString("Barrier"), 0, 1,
                                  objectBases, 1, barrierMembers, 0, nullptr};
    OdMetaTypeFactory* list[4] = {&wallFactory, &noiseWallFactory, &barrierFactory, nullptr};
    OdFactoryTab rows[4] = {};  // ends with an empty row
};

}  // namespace walls

class LockTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        UseDatabaseDirectory();
        dict = new OdClassDict();  // the kernel's end destroys the listed dictionary
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, classes.List(), classes.Rows(), OdString("walls")),
                  0);
        ASSERT_EQ(base.Connect(OdString("")), 0);
        {
            OdBase creator;
            ASSERT_EQ(creator.Connect(OdString("")), 0);
            ASSERT_EQ(creator.Create(OdString("runs"), 0, 0, nullptr), 0);
            ASSERT_EQ(creator.Close(), 0);
        }
        ASSERT_EQ(base.Open(OdString("runs"), 0, dict, 0), 0);
        // A dictionary built in memory leaves the derived lists to its user (AddDesc of a stored
        // one fills them).
        OdMetaPersClass* wall = ClassOf(170);
        OdMetaPersClass* noiseWall = ClassOf(171);
        ASSERT_TRUE(wall && noiseWall);
        if (wall->GetDerived().empty()) wall->AddDerived(noiseWall->handle);
        ASSERT_EQ(other.RegisterResource(&base, nullptr), 0);
        otherRegistered = true;
    }
    void TearDown() override {
        if (otherRegistered) other.DeregisterResource(&base);
        if (base.GetState() == OdOPENED) base.Close();
        KernelTest::TearDown();
    }

    OdMgr* Mgr() { return base.GetMgr(); }
    OdObjMgr* Locks() { return base.GetAdmin()->GetLockManager(); }
    uint32_t Own() { return base.CurrentTransaction()->GetIdentity(); }

    // Runs work as the given transaction, or as the second one.
    template <class F>
    auto As(OdTransaction& transaction, F&& work) {
        OdTransaction* own = base.SetOwnTransaction(&transaction);
        struct Restore {
            OdBase& base;
            OdTransaction* own;
            ~Restore() { base.SetOwnTransaction(own); }
        } restore{base, own};
        return work();
    }
    template <class F>
    auto AsOther(F&& work) {
        return As(other, std::forward<F>(work));
    }

    template <class T>
    T* New(int32_t value = 0) {
        auto* object = new T();
        EXPECT_EQ(object->Assign(&base), 0);
        if constexpr (std::is_base_of_v<Wall, T>) object->height = value;
        return object;
    }
    OdRef RefOf(OdObject* object) {
        OdRef ref;
        object->GetRef(ref);
        return ref;
    }
    int Lock(const OdRef& ref, uint16_t mode, OdDepthMode depth = OdFLAT) {
        OdRef copy(ref);
        OdLockSpec spec(mode, depth);
        return Mgr()->Lock(copy, &spec);
    }
    int Unlock(const OdRef& ref, uint16_t mode, OdDepthMode depth = OdFLAT) {
        OdRef copy(ref);
        OdLockSpec spec(mode, depth);
        return Mgr()->Unlock(copy, &spec);
    }
    // The persistent description and the local bucket of a class number.
    OdMetaPersClass* ClassOf(uint16_t number) {
        OdMetaPersClass* cls = nullptr;
        OdBucket* bucket = BucketOf(number);
        if (bucket) bucket->GetClassDesc(OdClassId(number, 1), cls);
        return cls;
    }
    OdLocalBucket* BucketOf(uint16_t number) {
        OdBucket* bucket = nullptr;
        EXPECT_EQ(Mgr()->GetBucket(OdClassId(number, 1), bucket, 1), 0);
        return dynamic_cast<OdLocalBucket*>(bucket);
    }
    // The lock entries of an object's descriptor: (owner, mode) in order; empty without one.
    std::vector<std::pair<uint32_t, uint16_t>> LocksOn(const OdRef& ref) {
        std::vector<std::pair<uint32_t, uint16_t>> out;
        OdObjDesc* found = nullptr;
        if (Locks()->SearchInfo(ref, found) != 0) return out;
        OdObjectDesc* object = found->GetObjectDesc();
        for (int n = 0; OdLockListEntry* e = object->LockAt(n); ++n) out.push_back({e->owner, e->mode});
        return out;
    }

    walls::Classes classes;
    OdClassDict* dict = nullptr;
    OdBase base;
    OdTransaction other;
    bool otherRegistered = false;
};
