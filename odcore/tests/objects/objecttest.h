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

// A transaction with one resource, registered under its own registry item; its database is
// never opened, so the resource is reached through the transaction alone.
class StandInTransaction : public OdTransaction, public OdTransactionResource {
public:
    StandInTransaction() : OdTransactionResource(nullptr, nullptr) {
        shadow = 1;
        transaction = this;
        entry.resource = this;
        entry.transaction = this;
        handle.Bind(&entry);
    }
    ~StandInTransaction() override { transaction = nullptr; }
    OdTransactionResource* GetResource(const OdBase*) const override {
        return const_cast<StandInTransaction*>(this);
    }
    int HasQueuedObjects() const override { return queued ? 1 : 0; }
    int StoreObject(OdObject*) override { return OdWARN_SHADOW_TRANS; }
    int DeleteObject(OdObject*) override { return OdWARN_SHADOW_TRANS; }
    int DeleteOnDemand(const OdOnDemand&) override { return OdWARN_SHADOW_TRANS; }
    int CountStore() override { return 0; }
    int RemoveObject(OdObject* object) override {
        removed.push_back(object);
        return 0;
    }
    int Clean() override { return 0; }
    int BeginLevel() override { return ++OdTransactionResource::level; }
    int CommitLevel() override { return --OdTransactionResource::level; }
    int AbortLevel() override { return --OdTransactionResource::level; }

    bool queued = false;
    std::vector<OdObject*> removed;

private:
    OdTransResListItem entry;
};
