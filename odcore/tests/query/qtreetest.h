// A dictionary of the query tests' classes (sectionfactories.h), built in memory; helpers that
// write prefix queries and print tree shapes.
#pragma once

#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odqlist.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "../kerneltest.h"
#include "sectionfactories.h"

// Gives each test a fresh dictionary in memory and short writers, so that a query takes a few
// calls and the tree built from it can be compared as a string. The writers append to a query
// owned by the test, Build turns it into a tree against version 1 of class 200, and Shape,
// FirstType and LeafValue read that tree. An assertion that fails inside a writer returns from the
// writer only, and the test goes on. Trees from Build and NewLanes belong to the caller.
class QTreeFixture : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        dict = std::make_unique<OdClassDict>();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, factories.list), 0);
    }
    void TearDown() override {
        // Dropped here because factories is declared after dict and would otherwise be destroyed
        // first.
        dict.reset();
        KernelTest::TearDown();
    }

    OdMetaClass* ClassV(uint16_t version) { return ClassOf(OdClassId(200, version)); }
    OdMetaClass* Other() { return ClassOf(OdClassId(201, 1)); }
    OdMetaClass* ClassOf(const OdClassId& id) {
        OdMetaType* desc = nullptr;
        // A failed lookup is recorded as a test failure, and the caller then gets null.
        EXPECT_EQ(dict->GetDescByVersion(desc, id), 0);
        return desc ? desc->AsMetaClass() : nullptr;
    }
    static OdMember* MemberOf(OdMetaClass* cls, long position) {
        OdMember* m = nullptr;
        return cls && cls->GetMember(m, position) == 0 ? m : nullptr;
    }

    // ---- writing prefix queries on Section version 1 ----
    static void Not(OdQuery& q) { ASSERT_EQ(q.SetBoolOp(OdBOOL_NOT), 0); }
    // The bits of op add up: 3 asks for less or equal.
    void Lanes(OdQuery& q, int32_t value, uint16_t op) {
        ASSERT_EQ(q.PutMember(sectionV1, 0, 7, 1, &value, op, 1, 0), 0);
    }
    void Name(OdQuery& q, const char* text) {
        OdString value(text);
        ASSERT_EQ(q.PutMember(sectionV1, 1, 11, 1, &value, 1, 1, 0), 0);
    }
    void Sort(OdQuery& q, uint16_t position) {
        // The type is fixed at 7, so position must name an integer member such as 0. The two -1
        // set neither a sort length nor a compare length.
        ASSERT_EQ(q.PutSortMember(sectionV1, position, 7, 1, 0, -1, -1, 0), 0);
    }

    // (a AND sort) OR (b AND sort): equal sort members in both branches.
    void SortedOr(OdQuery& q) {
        q.SetBoolOp(OdBOOL_OR);
        q.SetBoolOp(OdBOOL_AND);
        Lanes(q, 5, 1);
        Sort(q, 0);
        q.SetBoolOp(OdBOOL_AND);
        Lanes(q, 6, 1);
        Sort(q, 0);
    }

    OdQTElem* Build(OdQuery& q, int& rc) {
        // Stays null when the build fails before delivering a tree.
        OdQTElem* root = nullptr;
        OdQTContext context{dict.get(), ClassV(1)};
        // Builds within one test share this counter; a test that checks the count sets it to zero
        // first.
        rc = BuildSubTree(context, &q, 0, &counter, root, nullptr);
        return root;
    }
    // A comparison of lanes, owned by the caller.
    OdTypeElem* NewLanes(int32_t value, uint16_t op) {
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        Lanes(q, value, op);
        int rc = 0;
        OdQTElem* e = Build(q, rc);
        EXPECT_EQ(rc, 0);
        return e ? e->AsTypeElem() : nullptr;
    }

    // Kinds in prefix order: AND(l,r), T<op>, S, TRUE, FALSE, SUB(...).
    static std::string Shape(OdQTElem* e) {
        if (!e) return "null";
        if (OdBoolOpElem* b = e->AsBoolOpElem()) {
            const char* name = e->code == OdQE_AND ? "AND" : e->code == OdQE_OR ? "OR"
                             : e->code == OdQE_XOR ? "XOR" : "NXOR";
            return std::string(name) + "(" + Shape(b->left) + "," + Shape(b->right) + ")";
        }
        // Asked before AsTypeElem, because a sort element can answer to that as well and would
        // print as T.
        if (e->AsSortElem()) return "S";
        if (OdTypeElem* t = e->AsTypeElem())
            return std::string(t->negated ? "!" : "") + "T" + std::to_string(t->op);
        if (OdSubClassElem* s = e->AsSubClassElem()) return "SUB(" + Shape(s->subTree) + ")";
        if (e->AsTrueElem()) return "TRUE";
        if (e->AsFalseElem()) return "FALSE";
        return "?";
    }
    // Searches the left branch first and passes over sort elements. It does not look into
    // subqueries.
    static OdTypeElem* FirstType(OdQTElem* e) {
        if (!e) return nullptr;
        if (OdBoolOpElem* b = e->AsBoolOpElem()) {
            OdTypeElem* t = FirstType(b->left);
            return t ? t : FirstType(b->right);
        }
        OdTypeElem* t = e->AsTypeElem();
        return t && !t->AsSortElem() ? t : nullptr;
    }
    int32_t LeafValue(OdQTElem* root) {
        OdTypeElem* t = FirstType(root);
        int32_t v = 0;
        // Without a leaf or a stored value the result is 0, which looks the same as a stored 0.
        if (t && t->storedValue) dict->GetTypeMgr()->Load(7, &v, t->storedValue, 1, 1);
        return v;
    }
    static void AddRef(OdQList& list, uint32_t low) {
        // The references differ in low alone, so their order is the order of low.
        OdQListEntry entry(OdRef(OdObjId(1, low, 0), 0, OdClassId(200, 1)), 0);
        ASSERT_EQ(list.Add(entry), 0);
    }

    std::unique_ptr<OdClassDict> dict;
    uint16_t counter = 0;
    const OdClassId sectionV1{200, 1};

private:
    SectionFactories factories;
};
