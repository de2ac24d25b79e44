// A database with index member paths for the tests of index binding and the compound-index
// pass: a dictionary built in memory with compiled classes, a database created on it in the
// test's directory with the installed B+-tree index service, index member paths registered at a
// class by hand (single-member, compound and full-text), index entries written straight into
// the service, and helpers that write prefix queries and find elements in trees.
//
// Classes (version 1): Span 180 (long a, b, c, a string label and a lazy reference gauge to a
// Gauge), Gauge 181 (long reading), GaugeOnDemand 182, and without compiled class Pier 183 (long
// number, an embedded Anchor anchor) with the non-persistent Anchor 184 (long x, y), and Deck
// 185 (long p, q) whose index paths come from index definitions.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odmember.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odqplan.h>
#include <odcore/odqtopt.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "../kerneltest.h"
#include "../storage/objectstoretest.h"

class Span : public OdObject {
    OD_TEST_CLASS_COMMON(Span, OdObject)

    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    OdString label;
    OdOnDemand gauge;
};
inline const OdClassIdentifier Span::ClassIdentifier(1, 180, nullptr);

class Gauge : public OdObject {
    OD_TEST_CLASS_COMMON(Gauge, OdObject)

    int32_t reading = 0;
};
inline const OdClassIdentifier Gauge::ClassIdentifier(1, 181, nullptr);

namespace indexbind {

// Member positions of Span.
inline constexpr uint16_t kA = 0, kB = 1, kC = 2, kLabel = 3, kGauge = 4;

using objectstore::Make;
using objectstore::OffsetOf;

inline int32_t SpanOffset(const OdClassIdentifier*, int, int member, void*) {
    switch (member) {
        case 0: return OffsetOf(&Span::a);
        case 1: return OffsetOf(&Span::b);
        case 2: return OffsetOf(&Span::c);
        case 3: return OffsetOf(&Span::label);
        case 4: return OffsetOf(&Span::gauge);
        default: return -1;
    }
}
inline int32_t GaugeOffset(const OdClassIdentifier*, int, int member, void*) {
    return member == 0 ? OffsetOf(&Gauge::reading) : -1;
}
class Classes {
public:
    Classes() {
        rows[0] = OdFactoryTab{&Span::ClassIdentifier, &Make<Span>, &SpanOffset, nullptr,
                               nullptr, {}, sizeof(Span), nullptr};
        rows[1] = OdFactoryTab{&Gauge::ClassIdentifier, &Make<Gauge>, &GaugeOffset, nullptr,
                               nullptr, {}, sizeof(Gauge), nullptr};
    }
    OdMetaTypeFactory* const* List() { return list; }
    const OdFactoryTab* Rows() const { return rows; }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory a{1, 0, 0, static_cast<char>(OdT_LONG), OdString("a"), 0};
    OdMemberFactory b{1, 0, 0, static_cast<char>(OdT_LONG), OdString("b"), 0};
    OdMemberFactory c{1, 0, 0, static_cast<char>(OdT_LONG), OdString("c"), 0};
    OdMemberFactory label{1, 0, 0, static_cast<char>(OdT_STRING), OdString("label"), 0};
    OdMemberFactory gauge{1, 0, 0, OdFACTORY_ONDEMAND, OdString("GaugeOnDemand"), 1,
                          OdString("gauge"), 0};
    OdMemberFactory* spanMembers[5] = {&a, &b, &c, &label, &gauge};
    OdMemberFactory reading{1, 0, 0, static_cast<char>(OdT_LONG), OdString("reading"), 0};
    OdMemberFactory* gaugeMembers[1] = {&reading};
    OdClassFactory spanFactory{OdClassId(180, 1), 4, 1, OdString("Span"), 0, 1, bases,
                               5, spanMembers, 0, nullptr};
    OdClassFactory gaugeFactory{OdClassId(181, 1), 4, 1, OdString("Gauge"), 0, 1, bases,
                                1, gaugeMembers, 0, nullptr};
    OdMetaOnDemandFactory gaugeOnDemand{OdClassId(182, 1), OdString("Gauge")};
    // Pier has no compiled class: only its description is used.
    OdMemberFactory number{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    OdMemberFactory anchor{1, 0, 0, OdFACTORY_NONPERS_CLASS, OdString("Anchor"), 1,
                           OdString("anchor"), 0};
    OdMemberFactory* pierMembers[2] = {&number, &anchor};
    OdClassFactory pierFactory{OdClassId(183, 1), 4, 1, OdString("Pier"), 0, 1, bases,
                               2, pierMembers, 0, nullptr};
    OdMemberFactory x{1, 0, 0, static_cast<char>(OdT_LONG), OdString("x"), 0};
    OdMemberFactory y{1, 0, 0, static_cast<char>(OdT_LONG), OdString("y"), 0};
    OdMemberFactory* anchorMembers[2] = {&x, &y};
    OdClassFactory anchorFactory{OdClassId(184, 1), 2, 1, OdString("Anchor"), 0, 0, nullptr,
                                 2, anchorMembers, 0, nullptr};
    // Deck has no compiled class; its indexes come from index definitions: "byP" on p and
    // the compound "byPQ" on (p, q).
    OdMemberFactory p{1, 0, 0, static_cast<char>(OdT_LONG), OdString("p"), 0};
    OdMemberFactory q{1, 0, 0, static_cast<char>(OdT_LONG), OdString("q"), 0};
    OdMemberFactory* deckMembers[2] = {&p, &q};
    const OdString pName{"p"};
    const OdString qName{"q"};
    OdIndexMemberFactory pKey{1, &pName, 0};
    OdIndexMemberFactory qKey{1, &qName, 0};
    OdIndexMemberFactory* single[1] = {&pKey};
    OdIndexMemberFactory* pair[2] = {&pKey, &qKey};
    OdIndexFactory byP{OdString("byP"), OdString("Deck"), 1, single};
    OdIndexFactory byPQ{OdString("byPQ"), OdString("Deck"), 2, pair};
    OdIndexFactory* deckIndexes[2] = {&byPQ, &byP};
    OdClassFactory deckFactory{OdClassId(185, 1), 4, 1, OdString("Deck"), 0, 1, bases,
                               2, deckMembers, 2, deckIndexes};
    OdMetaTypeFactory* list[7] = {&spanFactory,   &gaugeFactory, &gaugeOnDemand, &pierFactory,
                                  &anchorFactory, &deckFactory,  nullptr};
    OdFactoryTab rows[3] = {};  // ends with an empty row
};

}  // namespace indexbind

class IndexBindTest : public KernelTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        StartKernel(OdHANDLE_TRANSACTIONS);
        UseDatabaseDirectory();
        // The kernel's end destroys the listed dictionary.
        dict = new OdClassDict();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, classes.List(), classes.Rows(),
                                          OdString("spans")),
                  0);
        ASSERT_EQ(base.Connect(OdString("")), 0);
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString("runs"), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
        ASSERT_EQ(base.Open(OdString("runs"), 0, dict, 0), 0);
        types = base.GetTypeMgr();
    }
    void TearDown() override {
        if (base.GetState() == OdOPENED) base.Close();
        for (OdIdxEntry* entry : entries) entry->Forget();
        KernelTest::TearDown();
    }

    OdMetaPersClass* SpanClass() { return ClassOf(OdClassId(180, 1)); }
    OdMetaPersClass* PierClass() { return ClassOf(OdClassId(183, 1)); }
    OdMetaClass* AnchorClass() {
        OdMetaType* desc = nullptr;
        EXPECT_EQ(dict->GetDescByVersion(desc, OdClassId(184, 1)), 0);
        return desc ? desc->AsMetaClass() : nullptr;
    }
    // The path Pier.anchor.x (or .y) under parent, owned by Pier.
    OdIndexClassMP* AnchorPath(OdIndexMP* parent, uint16_t anchorMember, int16_t id) {
        OdMetaPersClass* pier = PierClass();
        auto* path = new OdIndexClassMP(pier, parent, 0, MemberOf(pier, 1));
        path->ownerHandle = pier->handle;
        path->logicalIndexId = id;
        auto* inner = new OdIndexTypeMP(AnchorClass(), path, 0, MemberOf(AnchorClass(), anchorMember));
        inner->ownerHandle = pier->handle;
        inner->logicalIndexId = id;
        path->SetSubPath(inner);
        EXPECT_EQ(path->BindToClass(pier, parent), 0);
        path->SetKeyLength(0);
        inner->SetKeyLength(0);
        return path;
    }
    // The tree of a query on Pier: number == value AND/alone anchor{x == value} (sub-query).
    OdQTElem* PierTree(const std::function<void(OdQuery&)>& write) {
        OdQuery q(&base, OdQUERY_PREFIX);
        write(q);
        OdQTElem* root = nullptr;
        EXPECT_EQ(BuildSubTree(OdQTContext{&base, PierClass()}, &q, 0, &sorts, root, nullptr), 0);
        return root;
    }
    const OdClassId pier{183, 1};
    const OdClassId anchor{184, 1};
    // A sub-query on Pier.anchor whose condition is x == value (the sub-query must outlive
    // the tree's building only).
    void AnchorX(OdQuery& q, OdQuery& sub, int32_t value, uint32_t count = 1,
                 uint16_t countOp = 0) {
        ASSERT_EQ(sub.PutMember(anchor, 0, OdT_LONG, 1, &value, 1, 1, 0), 0);
        ASSERT_EQ(q.PutSubQuery(pier, 1, &sub, count, countOp, &anchor), 0);
    }
    OdMetaPersClass* GaugeClass() { return ClassOf(OdClassId(181, 1)); }
    OdMetaPersClass* ClassOf(const OdClassId& id) {
        OdMetaType* desc = nullptr;
        EXPECT_EQ(dict->GetDescByVersion(desc, id), 0);
        return desc ? desc->AsMetaPersClass() : nullptr;
    }
    static OdMember* MemberOf(OdMetaClass* cls, uint16_t position) {
        OdMember* m = nullptr;
        return cls && cls->GetMember(m, position) == 0 ? m : nullptr;
    }

    // ---- index member paths registered at Span ----
    OdIdxEntry* Entry(const char* indexName, const char* service, uint16_t flags = 0) {
        auto* entry = new OdIdxMemberEntry();
        entry->indexName = OdString(indexName);
        // The definition's empty service name stands for the built-in service.
        entry->serviceName = OdString(*service ? service : "ZIV-Index-Service");
        entry->SetSignificance(flags);
        entries.push_back(entry);
        return entry;
    }
    // A path of a kind over the member at position, its key length from limit (0: the
    // member's own).
    OdIndexMP* MemberPath(OdMetaPersClass* cls, OdIndexMP* parent, uint16_t position,
                          bool fullText = false, uint8_t limit = 0) {
        OdMember* member = MemberOf(cls, position);
        OdIndexMP* path = fullText ? static_cast<OdIndexMP*>(
                                         new OdIndexFulltextMP(cls, parent, 0, member))
                                   : new OdIndexTypeMP(cls, parent, 0, member);
        path->ownerHandle = cls->handle;
        EXPECT_EQ(path->BindToClass(cls, parent), 0);
        path->SetKeyLength(limit);
        return path;
    }
    // A single-member index "I<id>" on the member of Span under logical id.
    OdIndexMP* AddSingle(int16_t id, uint16_t position, const char* service = "",
                         bool fullText = false) {
        OdMetaPersClass* cls = SpanClass();
        OdIndexMP* path = MemberPath(cls, nullptr, position, fullText);
        path->logicalIndexId = id;
        const std::string name = "I" + std::to_string(id);
        path->SetIdxEntry(Entry(name.c_str(), service));
        EXPECT_EQ(cls->AppendIndexMP(path), 0);
        return path;
    }
    // A compound index "C<id>" of Span over the members (with key-length limits, 0: own).
    OdIndexCompoundMP* AddCompound(int16_t id, std::initializer_list<uint16_t> positions,
                                   std::initializer_list<uint8_t> limits = {}) {
        OdMetaPersClass* cls = SpanClass();
        auto* compound = new OdIndexCompoundMP(cls, nullptr);
        compound->ownerHandle = cls->handle;
        compound->logicalIndexId = id;
        const std::string name = "C" + std::to_string(id);
        compound->SetIdxEntry(Entry(name.c_str(), ""));
        auto limit = limits.begin();
        for (uint16_t position : positions) {
            const uint8_t own = limit != limits.end() ? *limit++ : 0;
            OdIndexMP* component = MemberPath(cls, compound, position, false, own);
            component->logicalIndexId = id;
            component->SetIdxEntry(compound->GetIdxEntry());
            EXPECT_EQ(compound->AppendComponent(component), 0);
        }
        EXPECT_EQ(cls->AppendIndexMP(compound), 0);
        return compound;
    }
    OdLocalBucket* SpanBucket() {
        OdBucket* bucket = nullptr;
        EXPECT_EQ(base.GetMgr()->GetBucket(OdClassId(180, 1), bucket, 1), 0);
        return dynamic_cast<OdLocalBucket*>(bucket);
    }
    // The key of a long in key form.
    std::vector<uint8_t> LongKey(int32_t value) {
        std::vector<uint8_t> stored(16), key(16);
        const int32_t n = types->Store(OdT_LONG, stored.data(), &value, 1, 1);
        const int32_t k = types->Translate(OdT_LONG, key.data(), 0xA1, 4, stored.data(), 1, n, 1);
        EXPECT_EQ(k, 4);
        key.resize(4);
        return key;
    }
    // The key of a string in key form, keyLength bytes or the value's own key length.
    std::vector<uint8_t> StringKey(const char* text, int32_t keyLength = 0) {
        OdString value(text);
        std::vector<uint8_t> stored(512);
        const int32_t n = types->Store(OdT_STRING, stored.data(), &value, 1, 1);
        const int32_t own = types->DiskLenGet(OdT_STRING, stored.data(), 0xA1, 1, 1);
        const int32_t length = std::max(own, keyLength);
        std::vector<uint8_t> key(static_cast<size_t>(length));
        types->Translate(OdT_STRING, key.data(), 0xA1, length, stored.data(), 1, n, 1);
        return key;
    }
    // Writes count entries into the index of Span (or of the class given) with keys made by
    // keyOf(i), each with its own datum.
    void Fill(int16_t id, int count, const std::function<std::vector<uint8_t>(int)>& keyOf,
              OdMetaPersClass* cls = nullptr) {
        if (!cls) cls = SpanClass();
        OdBucket* found = nullptr;
        ASSERT_EQ(base.GetMgr()->GetBucket(cls->GetDescId(), found, 1), 0);
        auto* bucket = dynamic_cast<OdLocalBucket*>(found);
        ASSERT_NE(bucket, nullptr);
        if (!bucket->IsIndexOpened(id)) {
            for (long i = 0; i < static_cast<long>(cls->GetNumIndexMPs()); ++i) {
                OdIndexMP* path = nullptr;
                ASSERT_EQ(cls->GetIndexMP(path, i), 0);
                if (path->logicalIndexId == id) {
                    ASSERT_EQ(path->OpenIndex(&base), 0);
                }
            }
        }
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t> key = keyOf(i);
            uint8_t datum[14] = {};
            std::memcpy(datum, &i, sizeof i);
            ASSERT_EQ(bucket->InsertIndex(id, static_cast<uint32_t>(key.size()), key.data(),
                                          sizeof datum, datum),
                      0)
                << i;
        }
    }
    void StoreSpans(int count) {
        for (int i = 0; i < count; ++i) {
            auto* span = new Span();
            ASSERT_EQ(span->Assign(&base), 0);
            span->a = i;
            ASSERT_EQ(span->Store(), 0);
            span->Forget();
        }
    }

    // ---- prefix queries on Span ----
    const OdClassId span{180, 1};
    void Long(OdQuery& q, uint16_t position, int32_t value, uint16_t op, uint32_t count = 1,
              uint16_t countOp = 0) {
        ASSERT_EQ(q.PutMember(span, position, OdT_LONG, 1, &value, op, count, countOp), 0);
    }
    void Label(OdQuery& q, const char* text, uint16_t op = 1) {
        OdString value(text);
        ASSERT_EQ(q.PutMember(span, kLabelPosition, OdT_STRING, 1, &value, op, 1, 0), 0);
    }
    void Sort(OdQuery& q, uint16_t position) {
        ASSERT_EQ(q.PutSortMember(span, position, OdT_LONG, 1, 0, -1, -1, 0), 0);
    }
    static constexpr uint16_t kLabelPosition = indexbind::kLabel;
    OdQTElem* Build(OdQuery& q, int& rc) {
        OdQTElem* root = nullptr;
        rc = BuildSubTree(OdQTContext{&base, SpanClass()}, &q, 0, &sorts, root, nullptr);
        return root;
    }
    // The tree of a prefix query written by write (the caller owns it).
    OdQTElem* Tree(const std::function<void(OdQuery&)>& write) {
        OdQuery q(&base, OdQUERY_PREFIX);
        write(q);
        int rc = 0;
        OdQTElem* root = Build(q, rc);
        EXPECT_EQ(rc, 0);
        return root;
    }

    // ---- trees ----
    static OdCompoundElem* FindCompound(OdQTElem* e) {
        if (!e) return nullptr;
        if (OdCompoundElem* c = e->AsCompoundElem()) return c;
        if (OdBoolOpElem* b = e->AsBoolOpElem()) {
            OdCompoundElem* c = FindCompound(b->left);
            return c ? c : FindCompound(b->right);
        }
        if (OdSubClassElem* s = e->AsSubClassElem()) return FindCompound(s->subTree);
        return nullptr;
    }
    static int CountCompounds(OdQTElem* e) {
        if (!e) return 0;
        if (e->AsCompoundElem()) return 1;
        if (OdBoolOpElem* b = e->AsBoolOpElem()) return CountCompounds(b->left) + CountCompounds(b->right);
        if (OdSubClassElem* s = e->AsSubClassElem()) return CountCompounds(s->subTree);
        return 0;
    }
    static std::vector<uint8_t> Bytes(const uint8_t* key, size_t length) {
        return key ? std::vector<uint8_t>(key, key + length) : std::vector<uint8_t>();
    }
    static std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    indexbind::Classes classes;
    OdClassDict* dict = nullptr;
    OdBase base;
    OdTypeMgr* types = nullptr;
    std::vector<OdIdxEntry*> entries;
    uint16_t sorts = 0;
};
