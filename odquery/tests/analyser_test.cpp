// The analyser end to end on a stored database: query texts parsed, analysed and run, their
// answers compared with what a plain walk over the stored persons finds; folding, refusals with
// their error chains, and the creator calls a condition turns into.
#include <odquery/odoqlanalyser.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odoqlparse.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odquerycreator.h>
#include <odquery/odsymtab.h>

#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odobjset.h>
#include <odcore/odquery.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "oqltestdict.h"

namespace {

using oqltest::Text;

constexpr int kPersons = 30;

// Person i: "person<i>", age (i * 7) % 60, an address in one of three cities, a spouse for the
// persons divisible by 4 (the next person), two addresses in the set for the even ones.
const char* CityOf(int i) { return i % 3 == 0 ? "Bern" : i % 3 == 1 ? "Basel" : "Chur"; }

class OqlAnalyser : public oqltest::KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        ASSERT_NE(StoredDict(), nullptr);
        {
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
            address->Forget();
            if (i % 2 == 0) {
                OdObjectSet* set = nullptr;
                ASSERT_EQ(OdMemberAccessor(p, OdString("addresses")).Get(set), 0);
                ASSERT_NE(set, nullptr);
                for (int k = 0; k < 2; ++k) {
                    OdObject* other = MakeAddress("lane" + std::to_string(i) + "-" +
                                                      std::to_string(k),
                                                  CityOf(i + k));
                    ASSERT_EQ(set->Append(other, 1), 0);
                    other->Forget();
                }
            }
            persons.push_back(p);
        }
        for (int i = 0; i + 1 < kPersons; i += 4)
            ASSERT_EQ(OdMemberAccessor(persons[i], OdString("spouse")).Set(persons[i + 1], OdFLAT), 0);
        for (OdObject* p : persons) {
            ASSERT_EQ(p->Store(OdDEEP), 0);
        }
        for (OdObject* p : persons) p->Forget();
        tree = std::make_unique<OdOqlTree>(&db, &types, &errors);
        analyser = std::make_unique<OdOqlAnalyser>(&db, tree.get(), &types, &errors, 1);
    }
    void TearDown() override {
        analyser.reset();
        tree.reset();
        types.GetTypeList().Clear();
        if (db.GetState() == OdOPENED) db.Close();
        KernelFixture::TearDown();
    }

    OdObject* MakeAddress(const std::string& street, const char* city) {
        OdObject* a = OdObject::Make(&db, OdString("Address"));
        EXPECT_NE(a, nullptr);
        *Member<OdString>(a, "street") = OdString(street.c_str());
        *Member<OdString>(a, "city") = OdString(city);
        return a;
    }

    template <typename T>
    static T* Member(OdObject* object, const char* name) {
        OdMemberAccessor access(object, OdString(name));
        void* address = nullptr;
        EXPECT_EQ(access._Get(&address, OdACCESSOR_ANY_TYPE), 0) << name;
        return static_cast<T*>(address);
    }

    // Parses and analyses text; the result handle (owned by the caller) or null, the status.
    int Query(const std::string& text, std::unique_ptr<OdOqlHandle>& result) {
        result.reset();
        errors.Clear();
        analyser->Reset();
        tree->Reset();
        int status = OdOqlParseText(text.c_str(), tree.get());
        if (status != 0) return status < 0 ? status : errors.FirstCode();
        analyser->SetTree(tree.get());
        analyser->SetResultKind(0);
        OdOqlHandle* slot = nullptr;
        status = analyser->Run(&slot, nullptr);
        if (slot) slot->ReleaseAssociation();
        result.reset(slot);
        return status;
    }

    std::string Report() {
        std::string report;
        for (int16_t i = 0; i < errors.GetCount(); ++i)
            report += std::to_string(errors[i].Code) + " " + Text(errors[i].Text) + "\n";
        return report;
    }

    // The names of the persons a result handle holds, in order.
    static std::vector<std::string> Names(OdOqlHandle& h) {
        std::vector<std::string> names;
        for (long i = 0;; ++i) {
            OdOqlHandle* element = nullptr;
            if (h.GetElement(element, i) != 0 || !element) break;
            if (OdObject* object = element->cast2OdObject())
                names.push_back(Text(*Member<OdString>(object, "name")));
            h.UngetElement(element);
        }
        return names;
    }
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
            if (element->isBaseType() && element->GetVoidPtr())
                values.push_back(Text(*static_cast<OdString*>(element->GetVoidPtr())));
            h.UngetElement(element);
        }
        return values;
    }

    // The names of the stored persons for which keep holds, from a walk over the extent.
    std::set<std::string> Walk(const std::function<bool(OdObject*)>& keep) {
        std::set<std::string> names;
        OdMetaType* cls = GetMetaType(db.GetDictionary(), OdString("Person"));
        std::unique_ptr<OdAllSet> extent(cls->AsMetaPersClass()->MakeAllSet(&db));
        for (long i = 0;; ++i) {
            OdObject* object = nullptr;
            if (extent->Get(object, i, OdSTART, nullptr, nullptr) != 0 || !object) break;
            if (keep(object)) names.insert(Text(*Member<OdString>(object, "name")));
            extent->Unget(object, nullptr, nullptr);
        }
        return names;
    }
    static int32_t Age(OdObject* p) { return *Member<int32_t>(p, "age"); }
    static std::string CityOfObject(OdObject* p) {
        OdObject* address = nullptr;
        OdMemberAccessor(p, OdString("address")).Get(address);
        return address ? Text(*Member<OdString>(address, "city")) : "";
    }

    OdBase db;
    OdOqlTypeSys types;
    OdOqlErrorMgr errors;
    std::unique_ptr<OdOqlTree> tree;
    std::unique_ptr<OdOqlAnalyser> analyser;
};

TEST_F(OqlAnalyser, SelectsAnswerWhatAWalkFinds) {
    struct Case {
        const char* text;
        std::function<bool(OdObject*)> keep;
    };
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
        ASSERT_GE(Query(c.text, result), 0) << Report();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(NameSet(*result), Walk(c.keep));
    }
}

}  // namespace
