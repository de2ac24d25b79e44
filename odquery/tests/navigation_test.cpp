// Conditions on referenced objects (p.address.city, exists a in p.addresses: ...) on a stored
// database, once with indexes on the address's city and the person's age (a walk over the persons
// or over the candidates of the age index) and once without: the persons found must be
// those a plain model of the stored data gives, also after an address changed its city, after an
// address was deleted behind its person's back and for persons without address. Conditions an
// index answers see the changes of the open transaction.
#include <odquery/odembeddedoql.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odobjset.h>
#include <odcore/odondset.h>
#include <odcore/odtypename.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "oqltestdict.h"

namespace {

using oqltest::Configure;
using oqltest::MemberOf;
using oqltest::Text;

constexpr int kPersons = 60;
const char* const kCities[4] = {"Bern", "Basel", "Chur", "Zug"};

// What the test stored: the model the query answers are checked against.
struct PersonModel {
    std::string name;
    int32_t age = 0;
    std::string city;                 // "" without address (or with a deleted one)
    std::vector<std::string> others;  // the cities of the addresses set
};

class OqlNavigation : public oqltest::KernelFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        OdConfigStore* config = root->GetConfig();
        config->Set(OdString("defaultDatabasePath"), OdString(dir.string().c_str()));
        config->Set(OdString("createAllIndexes"), OdString("0"));
        if (GetParam()) {
            Configure(config, "members", "city", {"schemata", "oqlnav", "indexes", "byCity"});
            Configure(config, "useIndexes", "byCity", {"schemata", "oqlnav", "classes", "Address"});
            Configure(config, "members", "age", {"schemata", "oqlnav", "indexes", "byAge"});
            Configure(config, "useIndexes", "byAge", {"schemata", "oqlnav", "classes", "Person"});
        }
        dict = std::make_unique<OdClassDict>();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, factories.list, nullptr, OdString("oqlnav")), 0);
        for (const char* name : {"Address", "Person"}) {
            if (!GetParam()) break;
            OdMetaType* desc = GetMetaType(dict.get(), OdString(name));
            OdMetaPersClass* cls = desc ? desc->AsMetaPersClass() : nullptr;
            ASSERT_NE(cls, nullptr);
            ASSERT_EQ(cls->ReadAttributes(config, dict.get()), 0);
            ASSERT_EQ(OdPrepareClassIndexes(cls), 0);
        }
        {
            OdBase maker;
            ASSERT_EQ(maker.Connect(OdString("")), 0);
            ASSERT_EQ(maker.Create(OdString("people"), 0, 0, nullptr), 0);
            ASSERT_EQ(maker.Close(), 0);
        }
        ASSERT_EQ(db.Connect(OdString("")), 0);
        ASSERT_EQ(db.Open(OdString("people"), 0, dict.get(), 0), 0);
        StorePersons();
    }
    void TearDown() override {
        if (db.GetState() == OdOPENED) db.Close();
        dict.reset();
        KernelFixture::TearDown();
    }

    OdObject* MakeAddress(int i, const std::string& city) {
        OdObject* a = OdObject::Make(&db, OdString("Address"));
        EXPECT_NE(a, nullptr);
        *MemberOf<OdString>(a, "street") = OdString(("street" + std::to_string(i)).c_str());
        *MemberOf<OdString>(a, "city") = OdString(city.c_str());
        return a;
    }

    // Person i: age (i * 7) % 60; every seventh person has no address; the even ones hold two
    // more addresses in their set.
    void StorePersons() {
        ASSERT_EQ(db.BeginTransaction(), 1);
        for (int i = 0; i < kPersons; ++i) {
            PersonModel m;
            m.name = "person" + std::to_string(i);
            m.age = (i * 7) % 60;
            OdObject* p = OdObject::Make(&db, OdString("Person"));
            ASSERT_NE(p, nullptr);
            *MemberOf<OdString>(p, "name") = OdString(m.name.c_str());
            *MemberOf<int32_t>(p, "age") = m.age;
            if (i % 7 != 3) {
                m.city = kCities[i % 3];
                OdObject* a = MakeAddress(i, m.city);
                ASSERT_EQ(OdMemberAccessor(p, OdString("address")).Set(a, OdFLAT), 0);
                addresses.push_back(a);
                addressOf.push_back(static_cast<int>(addresses.size()) - 1);
            } else {
                addressOf.push_back(-1);
            }
            if (i % 2 == 0) {
                OdObjectSet* set = nullptr;
                ASSERT_EQ(OdMemberAccessor(p, OdString("addresses")).Get(set), 0);
                ASSERT_NE(set, nullptr);
                for (int k = 1; k <= 2; ++k) {
                    m.others.push_back(kCities[(i + k) % 4]);
                    OdObject* other = MakeAddress(1000 + i * 2 + k, m.others.back());
                    ASSERT_EQ(set->Append(other, 1), 0);
                    other->Forget();
                }
            }
            ASSERT_EQ(p->Store(OdDEEP), 0);
            p->Forget();
            model.push_back(m);
        }
        ASSERT_EQ(db.CommitTransaction(), 0);
    }
    void ReleaseAddresses() {
        for (OdObject* a : addresses)
            if (a) a->Forget();
        addresses.clear();
    }

    // The names of the persons the query finds with the parameter, or a note of its failure.
    std::set<std::string> Run(const char* text, const char* parameter) {
        OdEmbeddedOql query(text, &db);
        if (parameter) query << parameter;
        OdOnDemandSet* found = nullptr;
        const int code = query.oql_execute(found);
        std::unique_ptr<OdOnDemandSet> owned(found);
        if (code < 0 || !found) return {"failed: " + std::to_string(code)};
        std::set<std::string> names;
        for (long i = 0; i < static_cast<long>(found->GetNum()); ++i) {
            OdObject* object = nullptr;
            if (found->Get(object, i, OdSTART) != 0 || !object) {
                names.insert("unreadable");
                continue;
            }
            names.insert(Text(*MemberOf<OdString>(object, "name")));
            found->Unget(object);
        }
        return names;
    }
    std::set<std::string> Expected(const std::function<bool(const PersonModel&)>& keep) const {
        std::set<std::string> names;
        for (const PersonModel& m : model)
            if (keep(m)) names.insert(m.name);
        return names;
    }

    // The table of conditions run after each change of the data.
    void ExpectAnswersOfTheModel() {
        struct Case {
            const char* text;
            const char* parameter;
            std::function<bool(const PersonModel&)> keep;
        };
        auto has = [](const std::vector<std::string>& cities, const std::string& city) {
            for (const std::string& c : cities)
                if (c == city) return true;
            return false;
        };
        const Case cases[] = {
            {"select p from p in PersonExtent where p.address.city = $1", "Bern",
             [](const PersonModel& m) { return m.city == "Bern"; }},
            {"select p from p in PersonExtent where p.address.city = $1", "Zug",
             [](const PersonModel& m) { return m.city == "Zug"; }},
            {"select p from p in PersonExtent where p.address.city = $1", "Nowhere",
             [](const PersonModel&) { return false; }},
            {"select p from p in PersonExtent where p.address.city != $1", "Basel",
             [](const PersonModel& m) { return !m.city.empty() && m.city != "Basel"; }},
            {"select p from p in PersonExtent where p.address.city >= $1 and "
             "p.address.city < \"Chur\"",
             "Basel", [](const PersonModel& m) { return m.city == "Basel" || m.city == "Bern"; }},
            {"select p from p in PersonExtent where p.age > 30 and p.address.city = $1", "Chur",
             [](const PersonModel& m) { return m.age > 30 && m.city == "Chur"; }},
            {"select p from p in PersonExtent where p.age < 10 or p.address.city = $1", "Basel",
             [](const PersonModel& m) { return m.age < 10 || m.city == "Basel"; }},
            {"select p from p in PersonExtent where exists a in p.addresses: a.city = $1", "Zug",
             [&](const PersonModel& m) { return has(m.others, "Zug"); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " with " + c.parameter);
            EXPECT_EQ(Run(c.text, c.parameter), Expected(c.keep));
        }
    }

    std::unique_ptr<OdClassDict> dict;
    OdBase db;
    std::vector<PersonModel> model;
    std::vector<OdObject*> addresses;  // the persons' own addresses, held until released
    std::vector<int> addressOf;        // index into addresses per person, -1 without
};

TEST_P(OqlNavigation, ConditionsOnReferencedObjectsFindWhatTheModelHolds) {
    ExpectAnswersOfTheModel();

    // An address moves to another city: the query follows the stored change.
    {
        SCOPED_TRACE("after a move");
        OdObject* moved = addresses[static_cast<size_t>(addressOf[4])];
        ASSERT_EQ(db.BeginTransaction(), 1);
        *MemberOf<OdString>(moved, "city") = OdString("Zug");
        ASSERT_EQ(moved->Store(), 0);
        ASSERT_EQ(db.CommitTransaction(), 0);
        model[4].city = "Zug";
        ExpectAnswersOfTheModel();
    }

    // Inside the transaction that moved it, before its commit.
    {
        SCOPED_TRACE("before the commit of a move");
        OdObject* moved = addresses[static_cast<size_t>(addressOf[8])];
        ASSERT_EQ(db.BeginTransaction(), 1);
        *MemberOf<OdString>(moved, "city") = OdString("Bern");
        ASSERT_EQ(moved->Store(), 0);
        model[8].city = "Bern";
        ExpectAnswersOfTheModel();
        ASSERT_EQ(db.CommitTransaction(), 0);
    }

    // An address deleted while its person still refers to it matches nothing.
    {
        SCOPED_TRACE("after a deletion");
        OdObject* gone = addresses[static_cast<size_t>(addressOf[6])];
        ASSERT_EQ(db.BeginTransaction(), 1);
        ASSERT_EQ(gone->Delete(), 0);
        ASSERT_EQ(db.CommitTransaction(), 0);
        model[6].city.clear();
        ExpectAnswersOfTheModel();
    }
    ReleaseAddresses();
}

// Inside a transaction, conditions an index answers find the objects as the transaction left
// them: a changed age, a new person and a deleted one, before the commit, after an abort and
// after a commit.
TEST_P(OqlNavigation, ConditionsOnIndexedMembersSeeTheOpenTransactionsChanges) {
    auto person = [&](const char* name) {
        OdEmbeddedOql query("select p from p in PersonExtent where p.name = $1", &db);
        query << name;
        OdOnDemandSet* found = nullptr;
        EXPECT_GE(query.oql_execute(found), 0);
        std::unique_ptr<OdOnDemandSet> owned(found);
        OdObject* object = nullptr;
        if (found && found->GetNum() == 1u) {
            EXPECT_EQ(found->Get(object, 0, OdSTART), 0);
        }
        return object;  // one link count for the caller
    };
    auto expectModel = [&] {
        for (const char* text : {"select p from p in PersonExtent where p.age > 50",
                                 "select p from p in PersonExtent where p.age = 7",
                                 "select p from p in PersonExtent where p.age >= 14 and p.age < 22"}) {
            SCOPED_TRACE(text);
            const std::string condition(text);
            EXPECT_EQ(Run(text, nullptr), Expected([&](const PersonModel& m) {
                          if (condition.find("> 50") != std::string::npos) return m.age > 50;
                          if (condition.find("= 7") != std::string::npos) return m.age == 7;
                          return m.age >= 14 && m.age < 22;
                      }));
        }
    };
    const std::vector<PersonModel> committed = model;
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "aborted");
        ASSERT_EQ(db.BeginTransaction(), 1);
        OdObject* older = person("person1");  // aged 7
        ASSERT_NE(older, nullptr);
        *MemberOf<int32_t>(older, "age") = 55;
        ASSERT_EQ(older->Store(), 0);
        older->Forget();
        model[1].age = 55;
        OdObject* gone = person("person2");  // aged 14
        ASSERT_NE(gone, nullptr);
        ASSERT_EQ(gone->Delete(), 0);
        gone->Forget();
        model.erase(model.begin() + 2);
        OdObject* added = OdObject::Make(&db, OdString("Person"));
        ASSERT_NE(added, nullptr);
        *MemberOf<OdString>(added, "name") = OdString("newcomer");
        *MemberOf<int32_t>(added, "age") = 16;
        ASSERT_EQ(added->Store(), 0);
        added->Forget();
        model.push_back(PersonModel{"newcomer", 16, "", {}});
        {
            SCOPED_TRACE("inside the transaction");
            expectModel();
        }
        if (commit) {
            ASSERT_EQ(db.CommitTransaction(), 0);
        } else {
            ASSERT_EQ(db.AbortTransaction(), 0);
            model = committed;
        }
        expectModel();
    }
    ReleaseAddresses();
}

INSTANTIATE_TEST_SUITE_P(IndexedOrNot, OqlNavigation, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithCityIndex")
                                               : std::string("WithoutIndex");
                         });

}  // namespace
