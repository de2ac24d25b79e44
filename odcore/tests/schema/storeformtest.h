// A fixture of the stored-form tests: a running kernel, a dictionary whose look-ups search one
// class list, classes prepared for real (generic layout: each member at the next multiple of
// 4), raw object memory laid out by that preparation, record images of a buffer cache, and a
// database whose object manager hands out objects from a table.
#pragma once

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odclassdict.h>
#include <odcore/odlockspec.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odobjmgr.h>

#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "../kerneltest.h"

// An object manager whose Get hands out the objects of a table by object number (low word);
// an object not in the table is "deleted" (-2017), unless failures names another result.
class TableMgr : public OdMgr {
public:
    using OdMgr::OdMgr;
    int Get(OdObject*& object, OdRef& ref, OdBase*, OdLockSpec*, OdWatchSpec*) override {
        ++gets;
        object = nullptr;
        const uint32_t low = ref.GetObjId().GetLow();
        if (auto f = failures.find(low); f != failures.end()) return f->second;
        auto it = objects.find(low);
        if (it == objects.end()) return OdERR_OBJECT_DELETED;
        object = it->second;
        object->Remember();
        return 0;
    }
    int IsInMemory(const OdObjId& id, OdObject*& object, OdPtr2SurrTuple** tuple) const override {
        if (tuple) *tuple = nullptr;
        auto it = objects.find(id.GetLow());
        if (it == objects.end()) return 0;
        object = it->second;
        return 1;
    }
    std::map<uint32_t, OdObject*> objects;
    std::map<uint32_t, int> failures;
    int gets = 0;
};

class TableAdmin : public OdLocalAdmin {
public:
    explicit TableAdmin(OdBase* base) : OdLocalAdmin(nullptr, base) {
        objectManager = std::make_unique<TableMgr>(this);
        lockManager->SetObjectManager(objectManager.get());
    }
    TableMgr& Mgr() { return static_cast<TableMgr&>(*objectManager); }
};

// An object of user class 150 (version 1) with an identity; its stores are recorded instead of
// written.
class StoredObject : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    StoredObject(uint32_t low, OdMetaTypeHandle* handle, uint32_t storage = 0)
        : OdObject(nullptr, IdOf(low, storage), NoTuple()) {
        SetMetaTypeHandle(handle);
    }
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // Makes the object one of the resource's transaction (as loading it there would).
    void JoinResource(const OdTransactionResource* r) { resource = r; }
    int Store(OdDepthMode depth) override {
        stores.push_back(depth);
        return storeResult;
    }
    std::vector<int> stores;
    int storeResult = 0;

private:
    static OdObjId* IdOf(uint32_t low, uint32_t storage) {
        static thread_local OdObjId id;
        id = OdObjId(1, low, storage);
        return &id;
    }
    static OdPtr2SurrTuple*& NoTuple() {
        static thread_local OdPtr2SurrTuple* tuple = nullptr;
        tuple = nullptr;
        return tuple;
    }
};
inline const OdClassIdentifier StoredObject::ClassIdentifier(1, 150, nullptr);

// Zeroed memory of one object, aligned for any member.
class ObjectMemory {
public:
    explicit ObjectMemory(size_t size) : words((size + 15) / 16 + 1) {}
    char* At(int32_t offset) { return reinterpret_cast<char*>(words.data()) + offset; }
    template <class T>
    T& As(int32_t offset) {
        return *reinterpret_cast<T*>(At(offset));
    }
    void* Base() { return words.data(); }

private:
    std::vector<std::max_align_t> words;
};

class StoreFormTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        MakeDictionary();
    }
    void MakeDictionary() {
        dict = std::make_unique<OdClassDict>();
        list = std::make_unique<OdMetaClasses>(dict.get());
        dict->SetClassList(list.get());
        cache = std::make_unique<OdBufferCollection>(nullptr, 8);
        cache->Init(512, 4, 0);
        database = std::make_unique<OdBase>();
    }
    void TearDown() override {
        if (database) database->SetAdmin(nullptr);
        admin.reset();
        database.reset();
        records.clear();
        cache.reset();
        for (OdMember* m : members) m->Forget();
        members.clear();
        list.reset();
        dict.reset();
        KernelTest::TearDown();
    }

    // A class of the list, linked, to be prepared by the test.
    OdMetaClass* NewClass(uint16_t number, const char* name, bool persistent = true) {
        OdMetaClass* cls = persistent ? static_cast<OdMetaClass*>(new OdMetaPersClass())
                                      : static_cast<OdMetaClass*>(new OdMetaNonPersClass());
        return Listed(cls, number, name);
    }
    template <class T>
    T* Listed(T* desc, uint16_t number, const char* name) {
        desc->descid = OdClassId(number, 1);
        desc->typeName = OdString(name);
        desc->dictBinding = dict.get();
        EXPECT_EQ(list->AddDesc(desc), 0);
        desc->linkState = 1;
        return desc;
    }
    // A member of that kind, embedded, linked (to type when given), appended to cls.
    template <class T>
    T* Add(OdMetaClass* cls, const char* name, OdMetaType* type = nullptr) {
        auto* m = new T();
        m->membername = OdString(name);
        m->accmeth = 1;
        m->linkState = 1;
        if (type) m->linkedType = type->handle;
        members.push_back(m);
        EXPECT_EQ(cls->AppendMember(m), 0);
        return m;
    }
    OdTypeMember* Basic(OdMetaClass* cls, const char* name, char typeId, uint32_t items = 1) {
        auto* m = Add<OdTypeMember>(cls, name);
        m->typeId = static_cast<uint8_t>(typeId);
        m->NumArrItems = items;
        return m;
    }
    static void Derive(OdMetaClass* cls, OdMetaClass* base) {
        auto* rel = new OdInherit();
        rel->classname = base->typeName;
        rel->linkedType = base->handle;
        ASSERT_EQ(cls->AppendInherit(rel), 0);
    }
    // The layout entry of a member.
    static OdMemberParam* Entry(OdMetaClass* cls, OdMember* m) {
        OdMemberParam* p = nullptr;
        for (int rc = cls->GetMemberParam(p, 0, OdSTART); rc == 0;
             rc = cls->GetMemberParam(p, 1, OdCURRENT))
            if (p->member == m) return p;
        return nullptr;
    }
    static int32_t Offset(OdMetaClass* cls, OdMember* m) {
        OdMemberParam* p = Entry(cls, m);
        EXPECT_NE(p, nullptr);
        return p ? p->memoffset : 0;
    }

    // A new record image (positioned behind its header), owned by the fixture.
    OdPersClassBuffer& NewRecord(uint32_t depthMode = OdFLAT, OdBase* owner = nullptr) {
        unsigned short hit = 0;
        OdObjId id(0, ++nextRecord, 0);
        records.push_back(std::make_unique<OdPersClassBuffer>(cache.get(), 1, 1, id, 0, 0, hit,
                                                              nullptr, depthMode));
        records.back()->SetBase(owner);
        return *records.back();
    }
    // A fresh record of cls's stored form of memory, then damaged: u32 words written at their
    // offsets behind the header, and the data cut to cutTo bytes behind the header (0: whole).
    OdPersClassBuffer& DamagedRecord(OdMetaClass* cls, ObjectMemory& memory,
                                     const std::vector<std::pair<uint32_t, uint32_t>>& words,
                                     uint32_t cutTo) {
        OdPersClassBuffer& record = NewRecord();
        EXPECT_EQ(cls->StoreToBuffer(memory.Base(), &record, 8), 0);
        for (const auto& [at, word] : words) {
            EXPECT_EQ(record.Seek(OdRECORD_HEADER_SIZE + at), 0);
            EXPECT_EQ(record.Store(&word, OdT_DWORD, 1), 4u);
        }
        // The data length counts from the record's prefix.
        if (cutTo) {
            record.SetDataLen(record.GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + cutTo);
            EXPECT_EQ(record.GetDataLength(), OdRECORD_HEADER_SIZE + cutTo);
        }
        return record;
    }
    // A database whose object manager is a TableMgr.
    TableMgr& Database() {
        if (!admin) {
            admin = std::make_unique<TableAdmin>(database.get());
            database->SetAdmin(admin.get());
        }
        return admin->Mgr();
    }
    // The bytes of a record behind its header.
    static std::vector<uint8_t> Bytes(OdPersClassBuffer& record) {
        MemFile* image = record.GetBIData();
        const uint32_t total = record.GetDataLength();
        std::vector<uint8_t> out;
        if (!image || total < OdRECORD_HEADER_SIZE) return out;
        const uint32_t prefix = record.GetEntry()->prefixLength;
        uint32_t window = total;
        const unsigned char* p = image->Seek(static_cast<int32_t>(prefix), 0, &window);
        if (p) out.assign(p + OdRECORD_HEADER_SIZE, p + std::min(window, total));
        return out;
    }
    static uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    uint32_t RefSize() const {
        return static_cast<uint32_t>(dict->GetTypeMgr()->DiskLenGet(17, nullptr, 1, 1, 8));
    }

    std::unique_ptr<OdClassDict> dict;
    std::unique_ptr<OdMetaClasses> list;
    std::unique_ptr<OdBufferCollection> cache;
    std::vector<std::unique_ptr<OdPersClassBuffer>> records;
    std::vector<OdMember*> members;
    std::unique_ptr<OdBase> database;
    std::unique_ptr<TableAdmin> admin;
    uint32_t nextRecord = 0;
};

// With a persistent class 150 "Receiver" (one double) that pointers and sets refer to, and
// objects of it that the fixture forgets.
class TargetClassTest : public StoreFormTest {
protected:
    void SetUp() override {
        StoreFormTest::SetUp();
        MakeTarget();
    }
    void MakeTarget() {
        target = NewClass(150, "Receiver");
        Basic(target, "level", OdT_DOUBLE);
        ASSERT_EQ(target->Prepare(), 0);
    }
    void TearDown() override {
        for (StoredObject* o : objects) o->Forget();
        objects.clear();
        StoreFormTest::TearDown();
    }
    // An object of the target class with object number low and that storage word; with
    // inDatabase it belongs to the test's database.
    StoredObject* MakeObject(uint32_t low, uint32_t storage, bool inDatabase) {
        if (inDatabase) Database();
        auto* o = new StoredObject(low, target->handle, storage);
        if (inDatabase) o->BindToBase(database.get());
        objects.push_back(o);
        return o;
    }

    OdMetaClass* target = nullptr;
    std::vector<StoredObject*> objects;
};
