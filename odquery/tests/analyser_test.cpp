// The analyser end to end on a stored database: query texts parsed, analysed and run, their
// answers compared with what a plain walk over the stored persons finds; folding, refusals with
// their error chains, and the creator calls a condition turns into.
#include <odquery/odembeddedoql.h>
#include <odquery/odoql.h>
#include <odquery/odoqlanalyser.h>
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odoqlparse.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odquerycreator.h>
#include <odquery/odsymtab.h>

#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odobjset.h>
#include <odcore/odondset.h>
#include <odcore/odquery.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "oqltestdict.h"

namespace {

using oqltest::Text;

// Since 7 and 60 share no factor and there are fewer than 60 persons, no two have the same age.
// Person 8 gets 56 and person 9 gets 63 % 60 = 3.
constexpr int kPersons = 30;

// Person i: "person<i>", age (i * 7) % 60, an address in one of three cities, a spouse for the
// persons divisible by 4 (the next person), two addresses in the set for the even ones.
const char* CityOf(int i) { return i % 3 == 0 ? "Bern" : i % 3 == 1 ? "Basel" : "Chur"; }

// Fills a database with the persons before each test and holds one tree, type system, error
// manager and analyser, which Query resets between texts. Walk gives the expected answer by
// another route: it reads the persons from the extent and applies a C++ predicate, so a test
// compares two independent ways to the same set of names.
class OqlAnalyser : public oqltest::KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        ASSERT_NE(StoredDict(), nullptr);
        {
            // The database is created and closed through an OdBase of its own, so db below opens
            // one that already exists.
            OdBase maker;
            ASSERT_EQ(maker.Connect(OdString("")), 0);
            ASSERT_EQ(maker.Create(OdString("people"), 0, 0, nullptr), 0);
            ASSERT_EQ(maker.Close(), 0);
        }
        ASSERT_EQ(db.Connect(OdString("")), 0);
        ASSERT_EQ(db.Open(OdString("people"), 0, nullptr, 0), 0);
        std::vector<OdObject*> persons;
        for (int i = 0; i < kPersons; ++i) {
            OdObject* p = OdObject::Make(&db, OdString("Person"));
            ASSERT_NE(p, nullptr);
            *Member<OdString>(p, "name") = OdString(("person" + std::to_string(i)).c_str());
            *Member<int32_t>(p, "age") = (i * 7) % 60;
            OdObject* address = MakeAddress("street" + std::to_string(i), CityOf(i));
            ASSERT_EQ(OdMemberAccessor(p, OdString("address")).Set(address, OdFLAT), 0);
            // The local pointer is not used after this; later reads go through the person's
            // member.
            address->Forget();
            if (i % 2 == 0) {
                OdObjectSet* set = nullptr;
                ASSERT_EQ(OdMemberAccessor(p, OdString("addresses")).Get(set), 0);
                ASSERT_NE(set, nullptr);
                for (int k = 0; k < 2; ++k) {
                    // Lane k takes the city of person i + k, so person 4 has one lane in Basel and
                    // one in Chur.
                    OdObject* other = MakeAddress("lane" + std::to_string(i) + "-" +
                                                      std::to_string(k),
                                                  CityOf(i + k));
                    ASSERT_EQ(set->Append(other, 1), 0);
                    other->Forget();
                }
            }
            // Collected first and stored later, because a spouse is the next person and is made
            // one round after the one who refers to it.
            persons.push_back(p);
        }
        // The bound keeps persons[i + 1] inside the vector; with thirty persons the last pair is
        // 28 and 29.
        for (int i = 0; i + 1 < kPersons; i += 4)
            ASSERT_EQ(OdMemberAccessor(persons[i], OdString("spouse")).Set(persons[i + 1], OdFLAT), 0);
        // Storing waits until the spouses are set. Forgetting has a loop of its own, so that a
        // person is still held while the one that refers to it is stored.
        for (OdObject* p : persons) {
            ASSERT_EQ(p->Store(OdDEEP), 0);
        }
        for (OdObject* p : persons) p->Forget();
        // Built last, because the tree takes the open database and the analyser takes the tree.
        tree = std::make_unique<OdOqlTree>(&db, &types, &errors);
        analyser = std::make_unique<OdOqlAnalyser>(&db, tree.get(), &types, &errors, 1);
    }
    // Undoes SetUp backwards: the analyser has a pointer to the tree and goes first, and the
    // kernel goes last. gtest runs this even when an assertion ended SetUp early, so the state of
    // the database is tested before it is closed.
    void TearDown() override {
        analyser.reset();
        tree.reset();
        types.GetTypeList().Clear();
        if (db.GetState() == OdOPENED) db.Close();
        KernelFixture::TearDown();
    }

    OdObject* MakeAddress(const std::string& street, const char* city) {
        OdObject* a = OdObject::Make(&db, OdString("Address"));
        // EXPECT and not ASSERT, because gtest's fatal assertions can only stand in functions that
        // return void.
        EXPECT_NE(a, nullptr);
        *Member<OdString>(a, "street") = OdString(street.c_str());
        *Member<OdString>(a, "city") = OdString(city);
        return a;
    }

    // Gives the address of the member itself, so callers read and write it in place. The accessor
    // is asked for any type and checks nothing against T, so T has to be the member's real type:
    // int32_t for age, OdString for name.
    template <typename T>
    static T* Member(OdObject* object, const char* name) {
        OdMemberAccessor access(object, OdString(name));
        void* address = nullptr;
        EXPECT_EQ(access._Get(&address, OdACCESSOR_ANY_TYPE), 0) << name;
        return static_cast<T*>(address);
    }

    // Parses and analyses text; the result handle (owned by the caller) or null, the status.
    int Query(const std::string& text, std::unique_ptr<OdOqlHandle>& result) {
        // The previous result goes first, while the tree and the analyser it came from still have
        // their old state.
        result.reset();
        errors.Clear();
        analyser->Reset();
        tree->Reset();
        int status = OdOqlParseText(text.c_str(), tree.get());
        // A negative parser status is returned as it is; for a positive one the first recorded
        // error code is returned, so a test sees an error code either way.
        if (status != 0) return status < 0 ? status : errors.FirstCode();
        analyser->SetTree(tree.get());
        analyser->SetResultKind(0);
        // Run writes to a plain pointer. Whatever it leaves there, with an error status too,
        // passes to result and is freed with it.
        OdOqlHandle* slot = nullptr;
        status = analyser->Run(&slot, nullptr);
        if (slot) slot->ReleaseAssociation();
        result.reset(slot);
        return status;
    }

    // One line per entry, code first, in the order of the error manager's index; the refusal test
    // relies on that order.
    std::string Report() {
        std::string report;
        for (int16_t i = 0; i < errors.GetCount(); ++i)
            report += std::to_string(errors[i].Code) + " " + Text(errors[i].Text) + "\n";
        return report;
    }

    // The names of the persons a result handle holds, in order.
    static std::vector<std::string> Names(OdOqlHandle& h) {
        std::vector<std::string> names;
        // Reads by index until an element is refused or null, so the size need not be known
        // beforehand. An element that is not an object adds no name but is still given back.
        for (long i = 0;; ++i) {
            OdOqlHandle* element = nullptr;
            if (h.GetElement(element, i) != 0 || !element) break;
            if (OdObject* object = element->cast2OdObject())
                names.push_back(Text(*Member<OdString>(object, "name")));
            h.UngetElement(element);
        }
        return names;
    }
    // Order and repeats are lost here, so a person delivered twice would not show in a comparison
    // of sets.
    static std::set<std::string> NameSet(OdOqlHandle& h) {
        const std::vector<std::string> names = Names(h);
        return {names.begin(), names.end()};
    }
    // The strings of a value set (a projection of a string member).
    static std::vector<std::string> Strings(OdOqlHandle& h) {
        std::vector<std::string> values;
        for (long i = 0;; ++i) {
            OdOqlHandle* element = nullptr;
            if (h.GetElement(element, i) != 0 || !element) break;
            // isBaseType does not tell which base type it is, so the cast holds only for
            // projections of string members. An element without a value pointer is skipped.
            if (element->isBaseType() && element->GetVoidPtr())
                values.push_back(Text(*static_cast<OdString*>(element->GetVoidPtr())));
            h.UngetElement(element);
        }
        return values;
    }

    // The names of the stored persons for which keep holds, from a walk over the extent.
    std::set<std::string> Walk(const std::function<bool(OdObject*)>& keep) {
        std::set<std::string> names;
        // Goes from the dictionary straight to the extent, with no parser or analyser involved,
        // which makes the answer independent of the code under test.
        OdMetaType* cls = GetMetaType(db.GetDictionary(), OdString("Person"));
        std::unique_ptr<OdAllSet> extent(cls->AsMetaPersClass()->MakeAllSet(&db));
        for (long i = 0;; ++i) {
            OdObject* object = nullptr;
            if (extent->Get(object, i, OdSTART, nullptr, nullptr) != 0 || !object) break;
            // The name is copied into the set before the object is given back.
            if (keep(object)) names.insert(Text(*Member<OdString>(object, "name")));
            extent->Unget(object, nullptr, nullptr);
        }
        return names;
    }
    static int32_t Age(OdObject* p) { return *Member<int32_t>(p, "age"); }
    // A person without an address gives an empty text, which equals none of the three cities.
    static std::string CityOfObject(OdObject* p) {
        OdObject* address = nullptr;
        OdMemberAccessor(p, OdString("address")).Get(address);
        return address ? Text(*Member<OdString>(address, "city")) : "";
    }

    // Members are destroyed in reverse order, so the analyser and the tree go before the errors,
    // types and database they were given pointers to.
    OdBase db;
    OdOqlTypeSys types;
    OdOqlErrorMgr errors;
    std::unique_ptr<OdOqlTree> tree;
    std::unique_ptr<OdOqlAnalyser> analyser;
};

// With the fixture's ages, thirteen persons are over 30, and five of them live in Basel: 7, 13,
// 16, 22 and 25.
TEST_F(OqlAnalyser, SelectsAnswerWhatAWalkFinds) {
    struct Case {
        const char* text;
        std::function<bool(OdObject*)> keep;
    };
    // The same comparison stands with its operands both ways round, then come a range, an or, a
    // path through the address and constant terms. The range from 10 up to 20 finds persons 2, 10,
    // 11, 19 and 28. The term 1 = 1 must change nothing, and 1 = 2 must empty the answer.
    const Case cases[] = {
        {"select p from p in PersonExtent where p.age > 30", [](OdObject* p) { return Age(p) > 30; }},
        {"select p from p in PersonExtent where 30 < p.age", [](OdObject* p) { return Age(p) > 30; }},
        {"select p from p in PersonExtent where p.age >= 10 and p.age < 20",
         [](OdObject* p) { return Age(p) >= 10 && Age(p) < 20; }},
        {"select p from p in PersonExtent where p.age < 10 or p.age > 50",
         [](OdObject* p) { return Age(p) < 10 || Age(p) > 50; }},
        {"select p from p in PersonExtent where p.address.city = \"Bern\"",
         [](OdObject* p) { return CityOfObject(p) == "Bern"; }},
        {"select p from p in PersonExtent where p.age > 30 and p.address.city = \"Basel\"",
         [](OdObject* p) { return Age(p) > 30 && CityOfObject(p) == "Basel"; }},
        {"select p from p in PersonExtent", [](OdObject*) { return true; }},
        {"select p from p in PersonExtent where p.age < 5 and 1 = 1",
         [](OdObject* p) { return Age(p) < 5; }},
        {"select p from p in PersonExtent where p.age < 5 and 1 = 2", [](OdObject*) { return false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<OdOqlHandle> result;
        // Only a negative status counts as failure here. A handle is required even when nobody
        // matches, as with 1 = 2.
        ASSERT_GE(Query(c.text, result), 0) << Report();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(NameSet(*result), Walk(c.keep));
    }
}

}  // namespace

namespace {

TEST_F(OqlAnalyser, ProjectionsExtractMembersAndSkipNullValues) {
    std::unique_ptr<OdOqlHandle> result;
    // Nine persons are over 40: 6, 7, 8, 15, 16, 17, 23, 24 and 25.
    ASSERT_GE(Query("select p.name from p in PersonExtent where p.age > 40", result), 0)
        << Report();
    ASSERT_NE(result, nullptr);
    const std::vector<std::string> names = Strings(*result);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              Walk([](OdObject* p) { return Age(p) > 40; }));

    // Persons without a spouse contribute nothing.
    ASSERT_GE(Query("select p.spouse.name from p in PersonExtent", result), 0) << Report();
    ASSERT_NE(result, nullptr);
    std::vector<std::string> spouses = Strings(*result);
    // Both sides are sorted as text, where person13 stands before person5. Comparing vectors and
    // not sets also shows a name that was delivered twice.
    std::sort(spouses.begin(), spouses.end());
    std::vector<std::string> expected;
    // The spouses are persons 1, 5, 9 and so on up to 29, which makes eight names out of thirty
    // persons.
    for (int i = 0; i + 1 < kPersons; i += 4) expected.push_back("person" + std::to_string(i + 1));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(spouses, expected);
}

TEST_F(OqlAnalyser, QuantifiersAndTheBareExtent) {
    std::unique_ptr<OdOqlHandle> result;
    // The street lane4-1 is the second lane of person 4 and occurs nowhere else, so exactly one
    // person can satisfy the quantifier.
    ASSERT_GE(Query("select p from p in PersonExtent where exists a in p.addresses: "
                    "a.street = \"lane4-1\"",
                    result),
              0)
        << Report();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(NameSet(*result), std::set<std::string>{"person4"});

    // Without a condition the extent itself is the result.
    ASSERT_GE(Query("select p from p in PersonExtent", result), 0) << Report();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->isOdAllSet(), 1);
    EXPECT_EQ(result->GetNum(), kPersons);
}

TEST_F(OqlAnalyser, OrderBySortsTheResult) {
    std::unique_ptr<OdOqlHandle> result;
    ASSERT_GE(Query("select p from p in PersonExtent where p.age > 20 order by p.age desc", result),
              0)
        << Report();
    ASSERT_NE(result, nullptr);
    // Ages are collected in the order of delivery, which a set of names would lose.
    std::vector<int32_t> ages;
    for (long i = 0;; ++i) {
        OdOqlHandle* element = nullptr;
        if (result->GetElement(element, i) != 0 || !element) break;
        ages.push_back(Age(element->cast2OdObject()));
        result->UngetElement(element);
    }
    // Checked before the order, because a list that is too short could be sorted as well. Eighteen
    // persons are over 20; person 20 is exactly 20 and must be missing.
    ASSERT_EQ(ages.size(), Walk([](OdObject* p) { return Age(p) > 20; }).size());
    // Read from back to front, a descending list is an ascending one, which is what is_sorted
    // tests by default.
    EXPECT_TRUE(std::is_sorted(ages.rbegin(), ages.rend())) << testing::PrintToString(ages);
}

TEST_F(OqlAnalyser, EmbeddedCollectionsBecomeSubQueries) {
    std::unique_ptr<OdOqlHandle> result;
    // The condition speaks only of a, yet persons are selected: one lane in Chur is enough for its
    // owner to be found.
    ASSERT_GE(Query("select p from p in PersonExtent, a in p.addresses where a.city = \"Chur\"",
                    result),
              0)
        << Report();
    ASSERT_NE(result, nullptr);
    // Person i (even) has lanes in the cities of i and i + 1.
    EXPECT_EQ(NameSet(*result), Walk([](OdObject* p) {
                  // Cutting six characters removes the word person, so person14 gives 14. Ten of
                  // the fifteen even persons qualify; those divisible by 6 do not, as person 6 has
                  // lanes in Bern and Basel only.
                  const int i = std::stoi(Text(*Member<OdString>(p, "name")).substr(6));
                  return i % 2 == 0 && (std::string(CityOf(i)) == "Chur" ||
                                        std::string(CityOf(i + 1)) == "Chur");
              }));
}

TEST_F(OqlAnalyser, RefusalsLeaveTheirErrorChains) {
    struct Case {
        const char* text;
        int status;
        std::vector<std::string> entries;  // each must appear in the report, in order
    };
    // Where the list of entries is empty, the status alone is checked.
    const Case cases[] = {
        {"select distinct p from p in PersonExtent", -3001, {"statement select distinct from"}},
        {"select p from p in PersonExtent where not p.age < 5",
         -3023,
         {" operator NOT not supported yet ", "handling boolean operator"}},
        {"select p from p in PersonExtent where p in PersonExtent",
         -3004,
         {": The variable 'p' in statement 'p in PersonExtent' should be a path expression or "
          "a variable for an embedded collection."}},
        {"select p from p in PersonExtent, q in PersonExtent where p.age = q.age", -3025, {}},
        {"select x from x in PersonExtent, y in x.addresses, z in x.addresses", -3048, {}},
        {"select a from p in PersonExtent, a in p.addresses",
         -3001,
         {"selection of collection-members not supported in the current ODAX-OQL version"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<OdOqlHandle> result;
        EXPECT_EQ(Query(c.text, result), c.status) << Report();
        // A refused query must not deliver a handle along with its status.
        EXPECT_EQ(result, nullptr);
        const std::string report = Report();
        // The search position moves behind each entry found, so the next one has to come later in
        // the report. A missing entry leaves the position where it was, and the remaining ones are
        // still looked for.
        size_t at = 0;
        for (const std::string& entry : c.entries) {
            const size_t found = report.find(entry, at);
            EXPECT_NE(found, std::string::npos) << entry << "\n" << report;
            if (found != std::string::npos) at = found + entry.size();
        }
    }
}

TEST_F(OqlAnalyser, ConstantsFoldAndTheirFaultsAreReported) {
    struct Case {
        const char* text;
        int status;
        int32_t value;  // the folded value when status is 0
    };
    // The third text gives 1 only when the product is formed first, -5 + 6; worked from left to
    // right it would be -9.
    const Case cases[] = {
        {"3 / 0", -3041, 0},
        {"7 / 2.0", -3042, 0},
        {"-5 + 2 * 3", 0, 1},
        {"count(select p from p in PersonExtent where p.age < 0)", 0, 0},
        {"count(select p from p in PersonExtent where p.age > 40)", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<OdOqlHandle> result;
        const int status = Query(c.text, result);
        EXPECT_EQ(status, c.status) << Report();
        // For a fault the value column means nothing and is not read.
        if (c.status != 0) continue;
        ASSERT_NE(result, nullptr);
        // A count over no persons is still a value, 0 behind a real pointer, and not a missing
        // one.
        ASSERT_NE(result->GetVoidPtr(), nullptr);
        // A negative value in the table stands for a count taken from a walk, here the nine
        // persons over 40.
        const int32_t expected = c.value >= 0
            ? c.value
            : static_cast<int32_t>(Walk([](OdObject* p) { return Age(p) > 40; }).size());
        EXPECT_EQ(*static_cast<int32_t*>(result->GetVoidPtr()), expected);
    }
}

}  // namespace

namespace {

// Analyses a condition on the persons' extent ("this" is a person).
int OnPersons(OdOqlTree& tree, OdOqlAnalyser& analyser, OdOqlErrorMgr& errors, OdBase& db,
              const char* text, std::unique_ptr<OdOqlHandle>& result,
              std::unique_ptr<OdAllSet>& extent) {
    // Released first, because the extent an earlier result was drawn from is replaced further
    // down.
    result.reset();
    errors.Clear();
    analyser.Reset();
    tree.Reset();
    // The class is named after the tree's Reset and before the parse, so that it applies to this
    // text.
    EXPECT_EQ(tree.SetThisClass("Person"), 0);
    const int parsed = OdOqlParseText(text, &tree);
    // Here a negative parser status is replaced by the first recorded code as well, unlike in
    // Query.
    if (parsed != 0) return errors.FirstCode();
    OdMetaType* cls = GetMetaType(db.GetDictionary(), OdString("Person"));
    // The caller's pointer owns the extent, so it is still there when the caller reads the result.
    extent.reset(cls->AsMetaPersClass()->MakeAllSet(&db));
    analyser.SetTree(&tree);
    analyser.SetResultKind(0);
    OdOqlHandle* slot = nullptr;
    const int status = analyser.RunOnSet(&slot, extent.get(), nullptr);
    if (slot) slot->ReleaseAssociation();
    result.reset(slot);
    return status;
}

TEST_F(OqlAnalyser, AReceiverConditionRunsOnTheCallersExtent) {
    struct Case {
        const char* text;
        int status;
        std::function<bool(OdObject*)> keep;
    };
    const Case cases[] = {
        {"this.age > 30", 0, [](OdObject* p) { return Age(p) > 30; }},
        {"this.age > 30 and 1 = 2", 0, [](OdObject*) { return false; }},
        {"1 = 1", -3003, nullptr},  // a receiver condition must name "this"
        {"age > 30", -3003, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<OdOqlHandle> result;
        std::unique_ptr<OdAllSet> extent;
        const int status = OnPersons(*tree, *analyser, errors, db, c.text, result, extent);
        // Positive statuses are taken as 0, so the table only separates success from a given
        // refusal.
        EXPECT_EQ(status < 0 ? status : 0, c.status) << Report();
        if (c.status != 0) continue;
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(NameSet(*result), Walk(c.keep));
        // extent is declared after result and would therefore be destroyed before it. The result
        // and the analyser's state are dropped by hand while the extent still exists.
        result.reset();
        analyser->Reset();
    }
}

TEST_F(OqlAnalyser, ADefinedNameKeepsItsValueForEveryUse) {
    // Each read of a name hands out a copy of the one value it holds; the value lives on until
    // the name goes with the tree (the sanitizer checks both ends).
    std::unique_ptr<OdOqlHandle> result;
    // Query resets the tree for each text, so the definition is put in front of both queries
    // again.
    const std::string old = "define old as select p from p in PersonExtent where p.age > 40; ";
    // Of the nine persons over 40, five are also under 50: 6, 7, 15, 23 and 24.
    ASSERT_GE(Query(old + "select r from r in old where r.age < 50", result), 0) << Report();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(NameSet(*result), Walk([](OdObject* p) { return Age(p) > 40 && Age(p) < 50; }));

    // Two reads of the name within one expression, 9 + 9 = 18 with the fixture's ages.
    ASSERT_GE(Query(old + "count(old) + count(old)", result), 0) << Report();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(result->GetVoidPtr()),
              2 * static_cast<int32_t>(Walk([](OdObject* p) { return Age(p) > 40; }).size()));

    ASSERT_GE(Query("define n as 6 * 7; n + n", result), 0) << Report();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(result->GetVoidPtr()), 84);
}

TEST_F(OqlAnalyser, ElementNeedsACollectionOfOne) {
    struct Case {
        const char* text;
        int status;
    };
    // One person is called person7, eleven are under 20, and 5 is no collection at all, so too
    // many elements and the wrong kind of operand are told apart by their codes.
    const Case cases[] = {
        {"element(select p from p in PersonExtent where p.name = \"person7\")", 0},
        {"element(select p from p in PersonExtent where p.age < 20)", -3037},
        {"element(5)", -3038},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<OdOqlHandle> result;
        const int status = Query(c.text, result);
        EXPECT_EQ(status, c.status) << Report();
        if (c.status != 0) continue;
        ASSERT_NE(result, nullptr);
        // The result is the person itself and not a set that holds it, so it converts directly to
        // an object.
        ASSERT_NE(result->cast2OdObject(), nullptr);
        EXPECT_EQ(Text(*Member<OdString>(result->cast2OdObject(), "name")), "person7");
    }
}

TEST_F(OqlAnalyser, BoundParametersAreComparedAsTheyStand) {
    // A value holding quotes and query words finds nobody: it is a value, never query text.
    std::unique_ptr<OdOqlHandle> result;
    struct Case {
        const char* value;
        std::set<std::string> expected;
    };
    // Were the second value pasted into the text, it would end the string early and add p.age > 0,
    // which 29 of the 30 persons meet.
    const Case cases[] = {{"person3", {"person3"}},
                          {"x\" or p.age > 0 or p.name = \"y", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The parameters are bound before Query, and its reset of the tree must leave them in
        // place; this call is what takes the previous round's value away.
        tree->ClearParameters();
        ASSERT_EQ(tree->BindParameter(1, new OdOqlStringValue(OdString(c.value)), 11), 0);
        ASSERT_GE(Query("select p from p in PersonExtent where p.name = $1", result), 0) << Report();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(NameSet(*result), c.expected);
    }
}

}  // namespace

namespace {

// The engine over the same stored persons.
using OqlEngine = OqlAnalyser;

TEST_F(OqlEngine, AQueryRunsThroughEveryStage) {
    OdOql engine(&db);
    OdOqlResult* result = nullptr;
    ASSERT_EQ(engine.Query(OdString("select p from p in PersonExtent where p.age > 30"), result), 0);
    ASSERT_NE(result, nullptr);
    // The caller owns what Query delivers, and this frees it even if a later assertion ends the
    // test.
    std::unique_ptr<OdOqlResult> owned(result);
    EXPECT_EQ(result->isCollection(), 1);
    EXPECT_EQ(result->GetTypeId(), 100);
    EXPECT_EQ(NameSet(*result->GetHandle()), Walk([](OdObject* p) { return Age(p) > 30; }));

    // A failure keeps the engine usable and leaves the result pointer alone.
    OdOqlResult* untouched = reinterpret_cast<OdOqlResult*>(0x1);
    EXPECT_EQ(engine.Query(OdString("select p from p in PersonExtent where"), untouched), -3003);
    EXPECT_EQ(untouched, reinterpret_cast<OdOqlResult*>(0x1));
    OdString report;
    EXPECT_NE(Text(engine.GetOqlErrMsg(report)).find("parse error"), std::string::npos);

    // Nulled without freeing, since owned still holds the first result and deletes it when it
    // takes the second.
    result = nullptr;
    ASSERT_EQ(engine.Query(OdString("count(select p from p in PersonExtent)"), result), 0);
    owned.reset(result);
    EXPECT_EQ(*static_cast<int32_t*>(result->GetVoidPtr()), kPersons);
    EXPECT_EQ(result->isBaseType(), 1);
}

TEST_F(OqlEngine, AClosedDatabaseIsRefusedBeforeParsing) {
    OdBase closed;
    // Two ways to have no open database: no OdBase at all, and one that was never opened. The cast
    // gives the null pointer the type that the list needs for its deduction.
    for (OdBase* base : {static_cast<OdBase*>(nullptr), &closed}) {
        OdOql engine(base);
        OdOqlResult* result = reinterpret_cast<OdOqlResult*>(0x1);
        // The text itself is a good query, so the code can only concern the database.
        EXPECT_EQ(engine.Query(OdString("select p from p in PersonExtent"), result), -3006);
        EXPECT_EQ(result, reinterpret_cast<OdOqlResult*>(0x1));
        OdString report;
        // The report is compared as a whole, so both entries belong to the expected text and
        // nothing may follow them.
        EXPECT_EQ(Text(engine.GetOqlErrMsg(report)),
                  "# -3006 : no ODAX database opened\n# -3006 : no ODAX database opened\n");
    }
}

TEST_F(OqlEngine, TheTreeOptionPrintsEveryParseWhileItIsSet) {
    OdOql engine(&db);
    const OdString debug[2] = {OdString("debug"), OdString()};
    // Returns what one query wrote to stderr. The result starts as null and deleting null does
    // nothing, so a refused query needs no case of its own.
    auto run = [&](const char* text) {
        testing::internal::CaptureStderr();
        OdOqlResult* result = nullptr;
        engine.Query(OdString(text), result);
        delete result;
        return testing::internal::GetCapturedStderr();
    };
    // Set after the engine was made, so the option has to be looked up at a query and not only at
    // construction.
    ASSERT_EQ(root->GetConfig()->Set(OdString("oqlTree"), int32_t{1}, debug), 0);
    EXPECT_NE(run("select p from p in PersonExtent").find("Name     : "), std::string::npos);
    // A query the type checker refuses is printed too.
    EXPECT_NE(run("select p from p in PersonExtent order by p.children").find("Name     : "),
              std::string::npos);
    // The same engine must fall silent again, which also shows that the text searched for comes
    // from the tree's printout.
    ASSERT_EQ(root->GetConfig()->Set(OdString("oqlTree"), int32_t{0}, debug), 0);
    EXPECT_EQ(run("select p from p in PersonExtent").find("Name     : "), std::string::npos);
}

TEST_F(OqlEngine, ATextInACodeSetIsParsedFromACopy) {
    OdOql engine(&db);
    OdString text("select p from p in PersonExtent where p.name = \"person2\"");
    text.SetCodeSet(OdString::GetDefault8CodeSet());
    // Read after the code set was changed, so the later comparison shows whether the query altered
    // the caller's string.
    const uint8_t before = text.GetCodeSet();
    OdOqlResult* result = nullptr;
    ASSERT_EQ(engine.Query(text, result), 0);
    std::unique_ptr<OdOqlResult> owned(result);
    EXPECT_EQ(text.GetCodeSet(), before);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(NameSet(*result->GetHandle()), std::set<std::string>{"person2"});
}

// Runs without the fixture, so no persons are stored for it. The first call passes null for all
// five outputs and only has to return.
TEST(OqlModuleInfo, NamesTheModuleAndSkipsNullPointers) {
    GETODOQLINFO(nullptr, nullptr, nullptr, nullptr, nullptr);
    const char* compiler = nullptr;
    uint32_t version = 0;
    const char* text = nullptr;
    const char* date = nullptr;
    const char* name = nullptr;
    GETODOQLINFO(&compiler, &version, &text, &date, &name);
    EXPECT_STREQ(name, "odquery");
    ASSERT_NE(text, nullptr);
    // With position 0, rfind can match only at the very beginning, which makes this a test for a
    // prefix.
    EXPECT_EQ(std::string(text).rfind("ODAX OQL ", 0), 0u);
    EXPECT_NE(compiler, nullptr);
    EXPECT_NE(date, nullptr);
    EXPECT_GT(version, 0u);

    // A result without a handle still has to answer: type number 100, and -1 when it is asked to
    // print.
    OdOqlResult empty(nullptr);
    EXPECT_EQ(empty.GetTypeId(), 100);
    OdOqlConsole console;
    EXPECT_EQ(empty.Print(console), -1);
}

}  // namespace

namespace {

// The embedded query object and its wrapper over the same stored persons.
using OqlEmbedded = OqlAnalyser;

// The names of the persons of a kernel set (the caller still owns it).
std::set<std::string> SetNames(OdObjectSet* set) {
    std::set<std::string> names;
    // A null set stops the loop before its first round and gives no names. Each object is given
    // back once its name is copied, while the set itself is left alone.
    for (long i = 0; set; ++i) {
        OdObject* object = nullptr;
        if (set->Get(object, i, OdSTART, nullptr, nullptr) != 0 || !object) break;
        OdMemberAccessor access(object, OdString("name"));
        void* address = nullptr;
        access._Get(&address, OdACCESSOR_ANY_TYPE);
        names.insert(Text(*static_cast<OdString*>(address)));
        set->Unget(object, nullptr, nullptr);
    }
    return names;
}

TEST_F(OqlEmbedded, ParametersAreBoundByNumberAndNeededForEveryRun) {
    OdEmbeddedOql query("select p from p in PersonExtent where p.age > $1 and p.name != $2", &db);
    EXPECT_EQ(query.GetParamCount(), 2);
    // Person 3 is 21 and passes the age test, so the name term removes somebody: 18 persons over
    // 20 become 17.
    const auto older = [](OdObject* p) {
        return Age(p) > 20 && Text(*Member<OdString>(p, "name")) != "person3";
    };
    OdOnDemandSet* found = nullptr;
    // Values fill the parameters in the order they are given, this one $1 and the next one $2.
    query << 20;
    EXPECT_EQ(query.oql_execute(found), -3070);  // one value missing: the given one stays
    EXPECT_EQ(found, nullptr);
    query << "person3";
    ASSERT_EQ(query.oql_execute(found), 0);
    std::unique_ptr<OdOnDemandSet> owned(found);
    EXPECT_EQ(SetNames(found), Walk(older));
    // The values went with the run.
    found = nullptr;
    EXPECT_EQ(query.oql_execute(found), -3070);
    query << 20 << "person3";
    ASSERT_EQ(query.oql_execute(found), 0);
    owned.reset(found);
    EXPECT_EQ(SetNames(found), Walk(older));
}

TEST_F(OqlEmbedded, ValuesAreComparedAsTheyStand) {
    struct Case {
        const char* name;
        // A function and not a value, because the overload of the operator is chosen by the type
        // of what is given.
        std::function<void(OdEmbeddedOql&)> give;
        std::set<std::string> expected;
    };
    // The plain text must find person1 alone and not person10 to person19, so whole strings are
    // compared.
    const Case cases[] = {
        {"quotes and query words in a text",
         [](OdEmbeddedOql& q) { q << "x\" or p.age > 0 or p.name = \"y"; }, {}},
        {"a plain text", [](OdEmbeddedOql& q) { q << "person1"; }, {"person1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdEmbeddedOql query("select p from p in PersonExtent where p.name = $1", &db);
        c.give(query);
        OdOnDemandSet* found = nullptr;
        // The lambda is called on the spot and supplies the string that GetOqlErrMsg needs. gtest
        // evaluates the streamed message only when the check fails.
        ASSERT_EQ(query.oql_execute(found), 0) << [&] { OdString r; return Text(query.GetOqlErrMsg(r)); }();
        std::unique_ptr<OdOnDemandSet> owned(found);
        EXPECT_EQ(SetNames(found), c.expected);
    }
    // An unsigned value past 31 bits keeps its value (a 64-bit integer), never a negative one.
    for (const char* text : {"$1 / 2 = 2000000000", "$1 > 2147483647"}) {
        // Taken as a signed 32-bit number, 4000000000 would be -294967296, and both conditions
        // would come out false.
        SCOPED_TRACE(text);
        OdEmbeddedOql wide(text, &db);
        wide << 4000000000u;
        unsigned char truth = 0;
        char typeId = 27;
        ASSERT_EQ(wide.oql_execute(&truth, typeId), 0)
            << [&] { OdString r; return Text(wide.GetOqlErrMsg(r)); }();
        EXPECT_EQ(truth, 1);
    }
}

TEST_F(OqlEmbedded, EachOverloadDeliversOnlyItsKind) {
    {
        OdEmbeddedOql query("select p from p in PersonExtent", &db);
        OdObject* object = reinterpret_cast<OdObject*>(0x1);
        // A set cannot be delivered through an object pointer; the call is refused and the marker
        // stays where it was.
        EXPECT_EQ(query.oql_execute(object), -3071);
        EXPECT_EQ(object, reinterpret_cast<OdObject*>(0x1));
    }
    {
        OdEmbeddedOql query("element(select p from p in PersonExtent where p.name = \"person4\")", &db);
        OdObject* object = nullptr;
        ASSERT_EQ(query.oql_execute(object), 0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(Text(*Member<OdString>(object, "name")), "person4");
        // The delivered object belongs to the caller, who ends its use with Forget.
        object->Forget();
    }
    {
        OdEmbeddedOql query("\"some text\"", &db);
        OdString text;
        char typeId = 11;
        ASSERT_EQ(query.oql_execute(&text, typeId), 0);
        EXPECT_EQ(Text(text), "some text");
        // The same query is asked again for a number. It delivers a text, so the call is refused
        // and the 7 has to survive.
        int32_t number = 7;
        typeId = 2;
        EXPECT_EQ(query.oql_execute(&number, typeId), -3071);
        EXPECT_EQ(number, 7);
    }
    {
        OdEmbeddedOql query("6 * 7", &db);
        int32_t number = 0;
        char typeId = 2;
        ASSERT_EQ(query.oql_execute(&number, typeId), 0);
        EXPECT_EQ(number, 42);
    }
    {
        OdEmbeddedOql query("select p from p in PersonExtent where p.age > 50", &db);
        // This overload takes an OdObjectSet, where the other tests pass an OdOnDemandSet; here
        // too the caller frees the set. Persons 8, 16, 17 and 25 are over 50.
        OdObjectSet* set = nullptr;
        ASSERT_EQ(query.oql_execute(set), 0);
        std::unique_ptr<OdObjectSet> owned(set);
        EXPECT_EQ(SetNames(set), Walk([](OdObject* p) { return Age(p) > 50; }));
    }
}

TEST_F(OqlEmbedded, AnObjectParameterIsRefusedForGood) {
    OdEmbeddedOql query("select p from p in PersonExtent where p.spouse = $1", &db);
    // Null is enough, since the pointer's type selects the overload and the refusal does not
    // depend on a stored person.
    OdObject* someone = nullptr;
    query << someone;
    OdOnDemandSet* found = nullptr;
    // The second run is given no new value, yet it must answer -2999 again and not the -3070 of a
    // missing value.
    for (int run = 0; run < 2; ++run) EXPECT_EQ(query.oql_execute(found), -2999);
    EXPECT_EQ(found, nullptr);
}

TEST_F(OqlEmbedded, AReceiverConditionAndTheKernelsOwnQuery) {
    OdMetaType* cls = GetMetaType(db.GetDictionary(), OdString("Person"));
    std::unique_ptr<OdAllSet> extent(cls->AsMetaPersClass()->MakeAllSet(&db));
    const auto older = [](OdObject* p) { return Age(p) > 30; };
    {
        OdEmbeddedOql query("this.age > 30", &db);
        // The query gets a bare pointer; the extent stays with the test and outlives each query
        // that uses it.
        query.SetReceiver(extent.get());
        OdOnDemandSet* found = nullptr;
        ASSERT_EQ(query.oql_execute(found), 0) << [&] { OdString r; return Text(query.GetOqlErrMsg(r)); }();
        std::unique_ptr<OdOnDemandSet> owned(found);
        EXPECT_EQ(SetNames(found), Walk(older));
    }
    {
        // A receiver alone is not enough: the member has to be reached through this, otherwise the
        // condition is refused.
        OdEmbeddedOql query("age > 30", &db);
        query.SetReceiver(extent.get());
        OdOnDemandSet* found = nullptr;
        EXPECT_EQ(query.oql_execute(found), -3003);
    }
    {
        // The kernel asks for the query and runs it itself.
        OdEmbeddedOql query("this.age > 30", &db);
        OdQuery* built = nullptr;
        // No receiver is set here; the extent's GetDescId is passed instead, and the call only
        // builds the query without running it.
        ASSERT_EQ(query.GetQuery(built, &db, extent->GetDescId()), 0)
            << [&] { OdString r; return Text(query.GetOqlErrMsg(r)); }();
        ASSERT_NE(built, nullptr);
        std::unique_ptr<OdQuery> ownedQuery(built);
        // The test supplies the set to be filled, because the built query is run by the extent and
        // not by oql_execute.
        OdOnDemandSet result(OdLSET, &db);
        ASSERT_GE(extent->Query(built, &result, nullptr, nullptr), 0);
        EXPECT_EQ(SetNames(&result), Walk(older));
    }
}

TEST_F(OqlEmbedded, TheWrapperForwardsAndAnEmptyOneDoesNothing) {
    // With no query behind the wrapper the values are dropped, the run answers 0 without writing
    // to its pointer, and the report keeps the text it came with.
    OQL_Query empty(nullptr);
    empty << 5 << "a";
    OdObject* untouched = reinterpret_cast<OdObject*>(0x1);
    EXPECT_EQ(oql_execute(empty, untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<OdObject*>(0x1));
    OdString report("kept");
    EXPECT_EQ(Text(empty.GetOqlErrMsg(report)), "kept");

    OQL_Query query(&db, "select p from p in PersonExtent where p.age > $1");
    query << 45;
    // Copied before the first run, because a run uses its values up and the copy is given none of
    // its own.
    OQL_Query copy(query);  // the template again, the value given so far too
    query = query;          // self-assignment keeps query and value
    OdOnDemandSet* found = nullptr;
    ASSERT_EQ(oql_execute(query, found), 0);
    std::unique_ptr<OdOnDemandSet> owned(found);
    EXPECT_EQ(SetNames(found), Walk([](OdObject* p) { return Age(p) > 45; }));
    found = nullptr;
    // The other wrapper has already run by now, and the copy must still have its 45. Six persons
    // are over that; person 15, who is exactly 45, is not among them.
    ASSERT_EQ(oql_execute(copy, found), 0);
    owned.reset(found);
    EXPECT_EQ(SetNames(found), Walk([](OdObject* p) { return Age(p) > 45; }));
}

}  // namespace

namespace {

// One run of an embedded query: its code, its error report and what it delivered (the names of
// the persons found, in order, or the number).
struct EmbeddedOutcome {
    int code = 0;
    std::string report;
    std::vector<std::string> names;
    int32_t number = 0;
    // Two runs are equal only if the code, the report, the names in their order and the number all
    // agree.
    bool operator==(const EmbeddedOutcome&) const = default;
};

// gtest prints both outcomes through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& out, const EmbeddedOutcome& o) {
    out << "code " << o.code << ", number " << o.number << ", names";
    for (const std::string& name : o.names) out << " " << name;
    return out << ", report:\n" << o.report;
}

EmbeddedOutcome RunEmbedded(OdEmbeddedOql& query, bool number) {
    EmbeddedOutcome outcome;
    // Numbers and sets are delivered through different overloads, so the caller says which one
    // applies. The field of the other kind keeps its initial value and compares equal.
    if (number) {
        char typeId = 2;
        outcome.code = query.oql_execute(&outcome.number, typeId);
    } else {
        OdOnDemandSet* found = nullptr;
        outcome.code = query.oql_execute(found);
        std::unique_ptr<OdOnDemandSet> owned(found);
        // A null set, as a failed run leaves it, skips the loop. The names are kept in order,
        // because some of the texts sort their result.
        for (long i = 0; found; ++i) {
            OdObject* object = nullptr;
            if (found->Get(object, i, OdSTART, nullptr, nullptr) != 0 || !object) break;
            OdMemberAccessor access(object, OdString("name"));
            void* address = nullptr;
            access._Get(&address, OdACCESSOR_ANY_TYPE);
            outcome.names.push_back(Text(*static_cast<OdString*>(address)));
            found->Unget(object, nullptr, nullptr);
        }
    }
    // Fetched after a successful run as well, so an entry left over from an earlier run of the
    // same query would show up as a difference.
    OdString report;
    outcome.report = Text(query.GetOqlErrMsg(report));
    return outcome;
}

TEST_F(OqlEmbedded, ARerunWithNewValuesAnswersAsAFreshQuery) {
    OdMetaType* cls = GetMetaType(db.GetDictionary(), OdString("Person"));
    std::unique_ptr<OdAllSet> extent(cls->AsMetaPersClass()->MakeAllSet(&db));
    // The remainder keeps the name among the stored persons: one case passes run * 3, which
    // reaches 42 in run 14 and gives person12.
    const auto person = [](int run) { return "person" + std::to_string(run % kPersons); };
    struct Case {
        const char* text;
        std::function<void(OdEmbeddedOql&, int)> give;  // the values of run n
        bool receiver = false;                          // a condition on the persons' extent
        bool number = false;                            // delivers a number, not persons
        bool fails = false;                             // every run fails
    };
    const Case cases[] = {
        {"select p from p in PersonExtent where p.age > $1 and p.name != $2",
         [&](OdEmbeddedOql& q, int run) { q << (run * 7) % 60 << person(run).c_str(); }},
        // The value's type changes from run to run: a long, a double, a 64-bit integer.
        {"select p from p in PersonExtent where p.age > $1",
         [](OdEmbeddedOql& q, int run) {
             // The last branch goes beyond 32 bits on either side. Run 2 sends -5000000000, which
             // every age exceeds, and run 5 sends 5000000000, which none does, so the answer
             // swings between all persons and nobody.
             if (run % 3 == 0) q << run * 4;
             else if (run % 3 == 1) q << run * 4 + 0.5;
             else q << (run % 2 ? 5000000000L : -5000000000L);
         }},
        // The second term folds to true or to false with the value: the condition is one member
        // test one run and an empty result the next.
        {"select p from p in PersonExtent where p.age < $1 and $2 = 2",
         [](OdEmbeddedOql& q, int run) { q << run * 5 << (run % 3 == 0 ? 3 : 2); }},
        {"select p from p in PersonExtent where p.age < $1 or $2 > 3 order by p.name desc",
         [](OdEmbeddedOql& q, int run) { q << run * 5 << run % 5; }},
        // Conditions the organiser rebuilds by the levels of their variables.
        {"select p from p in PersonExtent, a in p.addresses where a.city = $1 and p.age >= $2",
         [](OdEmbeddedOql& q, int run) { q << CityOf(run) << run * 3; }},
        {"select p from p in PersonExtent where exists a in p.addresses: a.city = $1 and "
         "p.address.city != $2",
         [](OdEmbeddedOql& q, int run) { q << CityOf(run) << CityOf(run + 1); }},
        {"define young as select p from p in PersonExtent where p.age < $1; "
         "select y from y in young where y.name != $2 order by y.age",
         [&](OdEmbeddedOql& q, int run) { q << run * 5 << person(run * 3).c_str(); }},
        {"count(select p from p in PersonExtent where p.age > $1) + $2",
         [](OdEmbeddedOql& q, int run) { q << run * 4 << run; }, false, true},
        // A text compared with a number is a type error with one type and none with the other.
        {"select p from p in PersonExtent where p.name = $1",
         [&](OdEmbeddedOql& q, int run) {
             // Run 0 sends a name and run 1 a number, so run 2 shows whether the kept query
             // recovers after a type error.
             if (run % 2) q << run;
             else q << person(run).c_str();
         }},
        // A template that fails to parse reports it at every run.
        {"select p from p in PersonExtent where p.age > $1 and",
         [](OdEmbeddedOql& q, int run) { q << run; }, false, false, true},
        // Conditions on the receiver's persons, one folding with the value.
        {"this.age > $1", [](OdEmbeddedOql& q, int run) { q << run * 4; }, true},
        {"this.age > $1 and $2 = 1",
         [](OdEmbeddedOql& q, int run) { q << run * 4 << run % 2; }, true},
        {"this.name = $1 or this.age < $2",
         [&](OdEmbeddedOql& q, int run) { q << person(run).c_str() << run; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Made once per text and run fifteen times, whereas fresh is made anew for each run and
        // cannot carry anything over from the one before.
        OdEmbeddedOql kept(c.text, &db);
        if (c.receiver) kept.SetReceiver(extent.get());
        std::vector<EmbeddedOutcome> seen;  // the different outcomes, to show the values mattered
        bool anySucceeded = false;
        for (int run = 0; run < 15; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            OdEmbeddedOql fresh(c.text, &db);
            if (c.receiver) fresh.SetReceiver(extent.get());
            // Both queries get the same values. The kept one needs them in each round, because the
            // previous run used its own up.
            c.give(kept, run);
            c.give(fresh, run);
            const EmbeddedOutcome expected = RunEmbedded(fresh, c.number);
            EXPECT_EQ(RunEmbedded(kept, c.number), expected);
            anySucceeded = anySucceeded || expected.code == 0;
            if (std::find(seen.begin(), seen.end(), expected) == seen.end()) seen.push_back(expected);
        }
        // A text marked as failing must fail in all fifteen runs and in the same way, which leaves
        // one entry in seen. The others must succeed at least once and show at least two outcomes;
        // otherwise the agreement would say nothing about new values.
        EXPECT_EQ(anySucceeded, !c.fails);
        EXPECT_EQ(seen.size() > 1, !c.fails);
    }
}

}  // namespace
