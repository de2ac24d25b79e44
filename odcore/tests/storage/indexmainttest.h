// Index maintenance of stored objects on a real data file and the B+-tree service: a path is
// put on a compiled class by hand, and every entry operation the key maintenance sends to the
// index is recorded on its way to the bucket (and can be refused there).
#pragma once

#include <odcore/odbuffer.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexservice.h>
#include <odcore/odindexstream.h>
#include <odcore/odmemberpath.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odparams.h>
#include <odcore/odtransaction.h>

#include <odtypes/odtypemgr.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "objectstoretest.h"

namespace {

struct Call {
    bool insert;
    int16_t id;
    int32_t value;  // the first key's bytes read as a 32-bit key value (keys of long members)
    uint32_t parts;
};

std::vector<Call>* recorded = nullptr;
int refuseDeletes = 0;  // non-zero: every delete answers this and reaches no index

// Key form of a 32-bit integer: the type manager's ordered bytes; the tests compare the keys
// the maintenance sent with the keys of known values built the same way.
int32_t KeyValue(OdIndexDataStream* keys) {
    void* bytes = nullptr;
    uint32_t length = 0;
    int32_t value = 0;
    if (keys && keys->GetCount() > 0 && keys->Get(bytes, length, 0) == 0 && bytes && length >= 4)
        std::memcpy(&value, bytes, 4);
    return value;
}

int RecordInsert(OdBucket* bucket, int16_t id, OdIndexDataStream& keys, OdIndexDataStream& data) {
    if (recorded) recorded->push_back({true, id, KeyValue(&keys), keys.GetCount()});
    return OdBucketIndexAccess()->insertIndex
               ? OdBucketIndexAccess()->insertIndex(bucket, id, keys, data)
               : bucket->InsertIndex(id, keys, data);
}

int RecordDelete(OdBucket* bucket, int16_t id, OdIndexDataStream* keys, OdIndexDataStream& data) {
    if (recorded) recorded->push_back({false, id, KeyValue(keys), keys ? keys->GetCount() : 0});
    if (refuseDeletes) return refuseDeletes;
    return bucket->DeleteIndex(id, keys, data);
}

class IndexMaintTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        access = *OdBucketIndexAccess();
        access.insertIndex = RecordInsert;
        access.deleteIndex = RecordDelete;
        OdSetIndexBucketAccess(&access);
        recorded = &calls;
        refuseDeletes = 0;
    }
    void TearDown() override {
        recorded = nullptr;
        refuseDeletes = 0;
        OdSetIndexBucketAccess(OdBucketIndexAccess());
        ObjectStoreTest::TearDown();
    }
    OdMetaPersClass* ClassOf(uint16_t number) {
        OdMetaType* desc = nullptr;
        EXPECT_EQ(dict->GetDescByClassId(desc, OdClassId(number, 1)), 0);
        return desc ? desc->AsMetaPersClass() : nullptr;
    }
    // An index on one member of the class, as its first index (logical id 1).
    template <class Kind = OdIndexTypeMP>
    Kind* IndexOn(uint16_t number, const char* memberName, bool unique) {
        OdMetaPersClass* cls = ClassOf(number);
        if (!cls) return nullptr;
        OdMemberPath members;
        EXPECT_EQ(cls->ResolveMember(OdString(memberName), members, 0, nullptr), 0);
        OdMember* member = members.GetNumElements() ? members.GetElement(0) : nullptr;
        auto* path = new Kind(cls, nullptr, 0, member);
        EXPECT_EQ(path->BindToClass(cls, nullptr), 0);
        path->ownerHandle = cls->handle;
        path->idxEntry = Entry(memberName);
        path->logicalIndexId = 1;
        if (unique) path->keyFlags &= static_cast<uint8_t>(~OdIDXMP_DUPLICATES);
        path->SetKeyLength(0);
        EXPECT_EQ(cls->AppendIndexMP(path), 0);
        return path;
    }
    // The key the index holds for a 32-bit value, in the form the recorder reads.
    int32_t KeyOf(OdIndexTypeMP* path, int32_t value) {
        const OdTypeMgr* types = base.GetTypeMgr();
        unsigned char stored[4];
        types->Store(static_cast<char>(OdT_LONG), stored, &value, 1, 1);
        unsigned char key[8] = {};
        types->Translate(static_cast<char>(OdT_LONG), key, 0xA1, path->keyLength, stored, 1, 4, 1);
        int32_t read = 0;
        std::memcpy(&read, key, 4);
        return read;
    }
    std::vector<std::string> Trace(OdIndexTypeMP* path) {
        std::vector<std::string> lines;
        for (const Call& call : calls) {
            std::string line = call.insert ? "insert " : "delete ";
            bool known = false;
            for (int32_t v = -5; v <= 50 && !known; ++v) {
                if (KeyOf(path, v) == call.value) {
                    line += std::to_string(v);
                    known = true;
                }
            }
            if (!known) line += "?";
            lines.push_back(line);
        }
        return lines;
    }
    // The object manager's descriptor of a stored object.
    // The object under the reference, read after the database was closed and opened again;
    // null when it cannot be read as a T.
    template <class T>
    T* ReadAfterReopen(const OdRef& ref) {
        EXPECT_EQ(base.Close(), 0);
        EXPECT_EQ(OpenDatabase(), 0);
        OdObject* got = nullptr;
        OdRef again(ref);
        EXPECT_EQ(Mgr()->Get(got, again, &base, nullptr, nullptr), 0);
        return got ? dynamic_cast<T*>(got) : nullptr;
    }
    OdObjDesc* DescOf(OdObject* object) {
        OdObjDesc* desc = nullptr;
        EXPECT_EQ(base.GetAdmin()->GetLockManager()->SearchInfo(RefOf(object), desc), 0);
        return desc;
    }
    // A compound of two members of the class under the logical id.
    OdIndexCompoundMP* CompoundOn(uint16_t number, const char* a, const char* b, int16_t id) {
        OdMetaPersClass* cls = ClassOf(number);
        auto* compound = new OdIndexCompoundMP(cls, nullptr);
        for (const char* name : {a, b}) {
            OdMemberPath members;
            EXPECT_EQ(cls->ResolveMember(OdString(name), members, 0, nullptr), 0);
            auto* part = new OdIndexTypeMP(cls, compound, 0, members.GetElement(0));
            part->SetKeyLength(0);
            EXPECT_EQ(compound->AppendComponent(part), 0);
        }
        EXPECT_EQ(compound->BindToClass(cls, nullptr), 0);
        compound->ownerHandle = cls->handle;
        compound->idxEntry = Entry("pair");
        compound->logicalIndexId = id;
        compound->SetKeyLength(12);
        EXPECT_EQ(cls->AppendIndexMP(compound), 0);
        return compound;
    }

    // An index definition that only names the index; the test keeps it.
    OdIdxEntry* Entry(const char* name) {
        entries.push_back(std::make_unique<OdIdxMemberEntry>());
        entries.back()->indexName = OdString(name);
        return entries.back().get();
    }

    OdIndexBucketAccess access{};
    std::vector<Call> calls;
    std::vector<std::unique_ptr<OdIdxMemberEntry>> entries;
};

using Lines = std::vector<std::string>;

}  // namespace
