// Helpers of the object tests: persistent test classes that count their destructions, and
// stand-in transactions whose resources objects, references and sets can hold.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odobject.h>
#include <odcore/odtransaction.h>

#include <vector>

// A persistent class that counts the destructions of its objects.
class CountedObject : public OdObject {
public:
    explicit CountedObject(int* destroyed) : destroyed(destroyed) {}
    // The load constructor: the object takes the id.
    CountedObject(int* destroyed, uint16_t high, uint32_t low, uint32_t storage = 0)
        : OdObject(nullptr, Id(high, low, storage), tuple), destroyed(destroyed) {}
    ~CountedObject() override {
        if (destroyed) ++*destroyed;
    }

private:
    static OdObjId* Id(uint16_t high, uint32_t low, uint32_t storage) {
        static thread_local OdObjId id;
        id = OdObjId(high, low, storage);
        return &id;
    }
    OdPtr2SurrTuple* tuple = nullptr;
    int* destroyed;
};

// An application class (user class 150) and another one (151), version 1.
class UserObject : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
};
inline const OdClassIdentifier UserObject::ClassIdentifier(1, 150, nullptr);

// A transaction with one resource, registered under its own entry.
class StandInTransaction : public OdTransaction, public OdTransactionResource {
public:
    StandInTransaction() {
        entry.resource = this;
        entry.transaction = this;
    }
    OdTransactionResource* GetResource(const OdBase*) const override {
        return const_cast<StandInTransaction*>(this);
    }
    int GetLevel() const override { return 0; }
    int IsShadow() const override { return 1; }
    int HasQueuedObjects() const override { return queued ? 1 : 0; }
    OdTransaction* GetTransaction() const override { return const_cast<StandInTransaction*>(this); }
    OdTransResEntry* GetRegistryEntry() const override {
        return const_cast<OdTransResEntry*>(&entry);
    }
    int QueueStore(OdObject*) override { return OdWARN_SHADOW_TRANS; }
    int QueueDelete(OdObject*) override { return OdWARN_SHADOW_TRANS; }
    int QueueDelete(const OdRef&) override { return OdWARN_SHADOW_TRANS; }
    int CountOperation() override { return 0; }
    void RemoveObject(OdObject* object) override { removed.push_back(object); }
    OdLockSpec* GetLockSpec() const override { return nullptr; }
    OdWatchSpec* GetWatchSpec() const override { return nullptr; }

    bool queued = false;
    std::vector<OdObject*> removed;

private:
    OdTransResEntry entry;
};
