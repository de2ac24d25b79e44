// A fixture of the index-definition tests: a running kernel (its configuration takes the
// settings), a dictionary named "Shop" and classes of it made by hand (linked, not prepared) with
// members of basic types, embedded classes and index descriptions.
#pragma once

#include <odcore/odclassdict.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>

#include <odtypes/odstring.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "../kerneltest.h"

class NamedDict : public OdClassDict {
public:
    explicit NamedDict(const char* name) { logicalName = OdString(name); }
};

// Classes of one dictionary made by hand (linked, not prepared), with members of basic types
// and embedded classes, and index descriptions added to them.
class IdxClassTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        dict.SetClassList(&list);
    }
    void TearDown() override {
        OdResetIndexTraceLevel();
        KernelTest::TearDown();
    }
    ~IdxClassTest() override {
        for (OdMember* m : members) m->Forget();
    }

    // A class of the dictionary's list (which keeps it), linked but not prepared.
    OdMetaClass* MakeClass(uint16_t number, const char* name, bool persistent = true) {
        OdMetaClass* cls = persistent ? static_cast<OdMetaClass*>(new OdMetaPersClass())
                                      : static_cast<OdMetaClass*>(new OdMetaNonPersClass());
        cls->dictBinding = &dict;
        cls->descid = OdClassId(number, 1);
        cls->typeName = OdString(name);
        EXPECT_EQ(list.AddDesc(cls), 0);
        cls->linkState = 1;
        return cls;
    }
    OdMetaPersClass* Persistent(uint16_t number, const char* name) {
        return MakeClass(number, name)->AsMetaPersClass();
    }
    OdTypeMember* Basic(OdMetaClass* cls, const char* name, uint8_t typeId, uint32_t items = 1) {
        auto* m = new OdTypeMember();
        m->membername = OdString(name);
        m->typeId = typeId;
        m->accmeth = 1;
        m->NumArrItems = items;
        m->linkState = 1;
        m->dictBinding = &dict;
        members.push_back(m);
        EXPECT_EQ(cls->AppendMember(m), 0);
        return m;
    }
    // An embedded member holding an object of the non-persistent class inner.
    OdNonPersClassMember* Embedded(OdMetaClass* cls, const char* name, OdMetaClass* inner) {
        auto* m = new OdNonPersClassMember();
        m->membername = OdString(name);
        m->linkname = inner->typeName;
        m->linkedType = inner->handle;
        m->accmeth = 1;
        m->linkState = 1;
        m->dictBinding = &dict;
        members.push_back(m);
        EXPECT_EQ(cls->AppendMember(m), 0);
        return m;
    }
    void Derive(OdMetaClass* derived, OdMetaClass* base) {
        auto* rel = new OdInherit();
        rel->classname = base->typeName;
        rel->linkedType = base->handle;
        ASSERT_EQ(derived->AppendInherit(rel), 0);
    }
    // An index of cls over the entry (kept by the class); linkname defaults to cls's name.
    OdIndexDesc* AddIndex(OdMetaPersClass* cls, const char* name, OdIdxEntry* entry,
                          const char* linkname = nullptr) {
        auto* definition = new OdIdxDesc();
        definition->indexname = OdString(name);
        definition->linkname = linkname ? OdString(linkname) : cls->typeName;
        if (entry) {
            EXPECT_EQ(definition->AppendIdxEntry(entry), 0);
        }
        auto* index = new OdIndexDesc();
        index->indexname = OdString(name);
        index->SetDesc(definition);
        definition->Forget();
        EXPECT_EQ(cls->AppendIdxDesc(index), 0);
        return index;
    }
    static OdIdxMemberEntry* Member(const char* name, uint16_t flags = 0) {
        auto* entry = new OdIdxMemberEntry();
        entry->membername = OdString(name);
        entry->significance = flags;
        return entry;
    }
    static OdIdxCompoundEntry* Compound(std::initializer_list<OdIdxEntry*> parts) {
        auto* entry = new OdIdxCompoundEntry();
        for (OdIdxEntry* part : parts) EXPECT_EQ(entry->Append(part), 0);
        return entry;
    }
    static std::vector<OdIndexMP*> Paths(OdMetaPersClass* cls) {
        std::vector<OdIndexMP*> paths;
        OdIndexMP* path = nullptr;
        for (long i = 0; cls->GetIndexMP(path, i) == 0; ++i) paths.push_back(path);
        return paths;
    }
    // The stored length of an empty string, as the type manager writes it.
    int16_t EmptyStringLength() {
        OdTypeMgr* types = dict.GetTypeMgr();
        void* empty = types->Create(OdT_STRING, 1);
        const int32_t length = types->DiskLenGet(OdT_STRING, empty, 1, 1, 8);
        types->Delete(OdT_STRING, empty, 1);
        return static_cast<int16_t>(length);
    }

    NamedDict dict{"Shop"};
    OdMetaClasses list{&dict};
    std::vector<OdMember*> members;  // the classes do not own their members
};

