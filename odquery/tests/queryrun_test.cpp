// Query runs over a stored database: extents, result sets of the delivery kinds, the final
// query and its ambiguity, and results compared with a walk over the stored persons.
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odquerycreator.h>
#include <odquery/odsymtab.h>

#include <odbasics/odmempool.h>
#include <odcore/odallset.h>
#include <odcore/odbslist.h>
#include <odcore/odondemand.h>
#include <odcore/odbase.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odobjset.h>
#include <odcore/odondset.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "oqltestdict.h"

namespace {

using oqltest::Text;

// Drives OdQueryCreator by hand over a small database of stored persons and compares what it
// delivers with a plain walk over the extent. A run needs an extent from CreateAllSet and a place
// for the results from CreateResultSetForType; a condition is added by pushing a value and an
// operator, creating a query and calling PutMemberCondition. RunQuery then leaves its result in
// ResultHandle, except when the caller supplied a container. Take moves that handle out of the
// creator, and Names reads it for comparison with Walk.
constexpr int kPersons = 40;

// Holds the database, the type system, the error list and the symbol table that one creator works
// on, set up afresh for each test.
class OqlQueryRuns : public oqltest::KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        OdClassDict* dict = StoredDict();
        ASSERT_NE(dict, nullptr);
        {
            // A separate connection creates the database and is closed before db opens it.
            OdBase maker;
            ASSERT_EQ(maker.Connect(OdString("")), 0);
            ASSERT_EQ(maker.Create(OdString("people"), 0, 0, nullptr), 0);
            ASSERT_EQ(maker.Close(), 0);
        }
        ASSERT_EQ(db.Connect(OdString("")), 0);
        ASSERT_EQ(db.Open(OdString("people"), 0, nullptr, 0), 0);
        // Ages are 7i modulo 60: person1 is 7, person8 is 56 and person9 is 3. As 7 and 60 share
        // no factor, the forty ages are all different. Person30 is exactly 30, the border value of
        // the tests that compare with 30.
        for (int i = 0; i < kPersons; ++i) {
            OdObject* p = OdObject::Make(&db, OdString("Person"));
            ASSERT_NE(p, nullptr);
            *Member<OdString>(p, "name") = OdString(("person" + std::to_string(i)).c_str());
            *Member<int32_t>(p, "age") = (i * 7) % 60;
            ASSERT_EQ(p->Store(OdFLAT), 0);
            p->Forget();
        }
        person = ClassType("Person");
        car = ClassType("Car");
        creator = std::make_unique<OdQueryCreator>(&db, &types, &errors);
        p = symbols.FindOrInsert("p", person, 0);
    }
    void TearDown() override {
        // The creator goes first because it was built on the addresses of the database, the types
        // and the errors. Symbols are cleared before the types they refer to.
        creator.reset();
        symbols.Clear();
        types.GetTypeList().Clear();
        // gtest calls TearDown even when SetUp stopped at a failed assertion, so the database may
        // not be open here.
        if (db.GetState() == OdOPENED) db.Close();
        KernelFixture::TearDown();
    }

    template <typename T>
    static T* Member(OdObject* object, const char* name) {
        // The result points into the object and is good only while the object is held. T must be
        // the member's stored type, OdString for name and int32_t for age, since any type is
        // accepted here.
        OdMemberAccessor access(object, OdString(name));
        void* address = nullptr;
        EXPECT_EQ(access._Get(&address, OdACCESSOR_ANY_TYPE), 0) << name;
        return static_cast<T*>(address);
    }
    OdOqlClass* ClassType(const char* name) {
        OdOqlClass* cls = types.NewClass(&symbols);
        // The class comes from the dictionary of the opened database, so the types match the
        // objects stored in it.
        EXPECT_EQ(cls->SetMetaClass(ClassOf(db.GetDictionary(), name)), 0) << name;
        return cls;
    }
    OdSymbol* Long(const char* name, int32_t value) {
        OdOqlType* type = nullptr;
        EXPECT_EQ(OdOqlStaticTypes::GetTypeOf(2, type), 0);
        // Calling this again with the same name, as the loop over the delivery kinds does, looks
        // the symbol up first and then sets its value anew.
        OdSymbol* s = symbols.FindOrInsert(name, type, 2);
        s->SetValue(new OdOqlDirectValue(&value, sizeof value));
        return s;
    }
    OdSymbol* AgeOf() { return symbols.FindOrInsert("age", person->GetMemberType("age"), 1); }

    // The names of the persons of a result handle, and the ones a walk over the extent finds.
    static std::set<std::string> Names(OdOqlHandle& h) {
        // Stops at the first index that yields no element, whatever the status. As the result is a
        // set, repeated names collapse, so a duplicate would not show in a comparison of names.
        std::set<std::string> names;
        for (long i = 0;; ++i) {
            OdOqlHandle* element = nullptr;
            if (h.GetElement(element, i) != 0) break;
            // The text is copied out before the element is given back.
            names.insert(Text(*Member<OdString>(element->cast2OdObject(), "name")));
            h.UngetElement(element);
        }
        return names;
    }
    // The yardstick for the queries: it reads the extent without the creator. The comparison is
    // strict, so Walk(30) leaves out person30, and Walk(-1) returns everybody because ages start
    // at 0.
    std::set<std::string> Walk(int32_t olderThan) {
        std::set<std::string> names;
        OdMetaType* cls = GetMetaType(db.GetDictionary(), OdString("Person"));
        std::unique_ptr<OdAllSet> extent(cls->AsMetaPersClass()->MakeAllSet(&db));
        for (long i = 0;; ++i) {
            OdObject* object = nullptr;
            if (extent->Get(object, i, OdSTART, nullptr, nullptr) != 0 || !object) break;
            if (*Member<int32_t>(object, "age") > olderThan)
                names.insert(Text(*Member<OdString>(object, "name")));
            extent->Unget(object, nullptr, nullptr);
        }
        return names;
    }
    // The result handle, taken over from the creator.
    std::unique_ptr<OdOqlHandle> Take() {
        // The creator's pointer is cleared right after, so that the handle has one owner and a
        // later Reset cannot free it a second time.
        std::unique_ptr<OdOqlHandle> h(creator->ResultHandle);
        creator->ResultHandle = nullptr;
        if (h) h->ReleaseAssociation();
        return h;
    }

    OdBase db;
    OdOqlTypeSys types;
    OdOqlErrorMgr errors;
    // Takes the addresses of types and errors, so it has to be declared after them.
    OdSymTab symbols{&types, &errors};
    OdOqlClass* person = nullptr;
    OdOqlClass* car = nullptr;
    std::unique_ptr<OdQueryCreator> creator;
    OdSymbol* p = nullptr;
};

TEST_F(OqlQueryRuns, WithoutConditionTheExtentIsTheResult) {
    ASSERT_EQ(creator->CreateAllSet(person), 0);
    ASSERT_EQ(creator->CreateAllSet(person), 0);
    EXPECT_EQ(creator->GetAllSets().GetCount(), 1);  // one per class and level
    creator->SelectLevel = 1;
    ASSERT_EQ(creator->CreateAllSet(person), 0);
    EXPECT_EQ(creator->GetAllSets().GetCount(), 2);
    // Back to the level of the first extent, the one this run is meant to deliver.
    creator->SelectLevel = 0;
    ASSERT_EQ(creator->CreateResultSetForType(person), 0);
    ASSERT_EQ(creator->RunQuery(p), 0);
    std::unique_ptr<OdOqlHandle> h = Take();
    ASSERT_NE(h, nullptr);
    // With no condition nothing is filtered or copied: the handle wraps the extent itself instead
    // of the result set made above.
    EXPECT_EQ(h->isOdAllSet(), 1);
    EXPECT_EQ(h->GetAutoDelete(), 1);
    EXPECT_EQ(h->GetNum(), kPersons);
    EXPECT_EQ(Names(*h), Walk(-1));
    creator->Reset();  // the extent belongs to the handle now (the sanitizer checks)
}

TEST_F(OqlQueryRuns, AMemberTestSelectsWhatAWalkFinds) {
    struct Case {
        const char* name;
        int32_t kind;
        uint16_t compare;
    };
    const Case cases[] = {{"into a reference set", 0, 4}, {"into an object set", 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the query, the condition and the sets of the previous round before the delivery
        // kind changes.
        creator->Reset();
        creator->ResultKind = c.kind;
        // Value and operator are pushed first and picked up by PutMemberCondition, which needs the
        // query on the same symbol to exist. Code 4 must act as a strict "greater than" here, as
        // the result is compared with Walk(30), which leaves out person30.
        ASSERT_EQ(creator->PushValue(Long("30", 30)), 0);
        ASSERT_EQ(creator->PushCmpOp(c.compare), 0);
        ASSERT_EQ(creator->CreateQuery(p), 0);
        ASSERT_EQ(creator->PutMemberCondition(p, AgeOf(), 0), 0);
        ASSERT_EQ(creator->CreateAllSet(person), 0);
        ASSERT_EQ(creator->CreateResultSetForType(person), 0);
        // Only a negative status is a failure; the call may return a positive one.
        ASSERT_GE(creator->RunQuery(p), 0);
        std::unique_ptr<OdOqlHandle> h = Take();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(c.kind == 0 ? h->isOdOnDemandSet() : h->isOdObjectSet(), 1);
        const std::set<std::string> expected = Walk(30);
        // Guards against two empty sets passing as equal. Eighteen of the forty persons are older
        // than 30.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Names(*h), expected);
    }
}

TEST_F(OqlQueryRuns, TwoUnattachedQueriesAreAmbiguous) {
    OdSymbol* c = symbols.FindOrInsert("c", car, 0);
    // Nothing links the query on persons with the one on cars, so the creator cannot tell which of
    // them is final and RunQuery refuses to choose.
    ASSERT_EQ(creator->CreateQuery(p), 0);
    ASSERT_EQ(creator->CreateQuery(c), 0);
    ASSERT_EQ(creator->CreateAllSet(person), 0);
    ASSERT_EQ(creator->CreateResultSetForType(person), 0);
    EXPECT_EQ(creator->RunQuery(p), -3046);
    OdString report;
    errors.GetOqlErrMsg(report);
    EXPECT_NE(Text(report).find("a query ambiguity has been detected between the identifiers "
                                "'p' of type 'Person' and 'c' of type 'Car'. Please try to "
                                "formulate the OQL query in a different way."),
              std::string::npos)
        << Text(report);
    // The result set stays with the creator; the next query frees it.
    creator->Reset();
    EXPECT_EQ(creator->ResultHandle, nullptr);
}

TEST_F(OqlQueryRuns, RunsWithoutSetsOrClasses) {
    // The checks build on one another: each call supplies what the one before lacked and so
    // reaches the next error. Changing their order changes the expected codes.
    EXPECT_EQ(creator->RunQuery(p), -3021);  // nothing to run on
    ASSERT_EQ(creator->CreateAllSet(person), 0);
    EXPECT_EQ(creator->RunQuery(nullptr), -3002);
    EXPECT_EQ(creator->RunQuery(p), -3020);  // no reference set made
    creator->ResultKind = 1;
    // The same lack as above, a missing result set, has a code of its own for each delivery kind.
    EXPECT_EQ(creator->RunQuery(p), -3019);
    creator->ResultKind = 7;
    EXPECT_EQ(creator->RunQuery(p), -3002);
    EXPECT_EQ(creator->CreateResultSetForType(person), -3002);
    creator->ResultKind = 0;
    OdSymbol* c = symbols.FindOrInsert("c", car, 0);
    // An extent does exist by now, but it is one of persons.
    EXPECT_EQ(creator->RunQuery(c), -3018);  // no extent of cars
    EXPECT_EQ(creator->CreateAllSet(nullptr), -3002);
}

TEST_F(OqlQueryRuns, AFinalQueryOfABaseClassIsRefused) {
    OdOqlClass* employee = ClassType("Employee");
    OdSymbol* e = symbols.FindOrInsert("e", employee, 0);
    ASSERT_EQ(creator->CreateQuery(p), 0);  // a query on Person
    int status = 0;
    // The only query is on Person, which may deliver objects that are not Employees, so it cannot
    // answer for e.
    EXPECT_EQ(creator->GetFinalQuery(e, status, 1), nullptr);
    EXPECT_EQ(status, -3002);
    // Asks whether the first class is the second or derives from it, so the order of the arguments
    // matters.
    EXPECT_EQ(OdQueryCreator::IsSameOrSubclass(employee->GetMetaClass(), person->GetMetaClass()),
              1);
    EXPECT_EQ(OdQueryCreator::IsSameOrSubclass(person->GetMetaClass(), employee->GetMetaClass()),
              0);
}

TEST_F(OqlQueryRuns, ASelectOverAnEarlierResult) {
    ASSERT_EQ(creator->CreateAllSet(person), 0);
    ASSERT_EQ(creator->CreateResultSetForType(person), 0);
    OdOqlHandle* made = creator->ResultHandle;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(creator->SetSourceFromHandle(made), 0);
    // The source is the very set inside the handle, not a copy of it.
    EXPECT_EQ(creator->SourceOnDemandSet, made->cast2OdOnDemandSet());
    OdOqlAllSetHandle extent(nullptr, &db, 0, nullptr);
    EXPECT_EQ(creator->SetSourceFromHandle(&extent), -2999);
    int32_t number = 1;
    OdOqlBaseTypeHandle value(&number, 2, &db, nullptr, 0);
    EXPECT_EQ(creator->SetSourceFromHandle(&value), -3002);
    // A second result set replaces the first handle, which goes with its set.
    ASSERT_EQ(creator->CreateResultSet(OdString("Person"), 0, nullptr), 0);
    // The pointer in made is stale from here on, because its handle went with the replaced set.
    EXPECT_NE(creator->ResultHandle, nullptr);
    EXPECT_EQ(creator->GetOnDemandSets().GetCount(), 1);
}

TEST_F(OqlQueryRuns, ReferenceSetElementsStayAliveWhileSomebodyHoldsTheirObject) {
    ASSERT_EQ(creator->CreateAllSet(person), 0);
    ASSERT_EQ(creator->CreateResultSetForType(person), 0);
    ASSERT_EQ(creator->PushValue(Long("50", 50)), 0);
    // Code 5 goes with the check below that the fetched person is at least 50; ages such as 55 and
    // 56 keep the result from being empty.
    ASSERT_EQ(creator->PushCmpOp(5), 0);
    ASSERT_EQ(creator->CreateQuery(p), 0);
    ASSERT_EQ(creator->PutMemberCondition(p, AgeOf(), 0), 0);
    ASSERT_GE(creator->RunQuery(p), 0);
    std::unique_ptr<OdOqlHandle> h = Take();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->isOdOnDemandSet(), 1);
    ASSERT_GT(h->GetNum(), 0);
    OdOqlHandle* element = nullptr;
    ASSERT_EQ(h->GetElement(element, 0), 0);
    OdObject* object = element->cast2OdObject();
    ASSERT_NE(object, nullptr);
    // Taken as a baseline, so the test does not depend on how many links a fetch itself holds.
    const int fetched = object->GetLinkCount();
    EXPECT_EQ(element->RememberObject(), fetched + 1);
    EXPECT_EQ(h->UngetElement(element), 0);
    // Still usable and owning: the reference taken above was dropped for it.
    EXPECT_EQ(element->cast2OdObject(), object);
    EXPECT_EQ(element->GetAutoDelete(), 1);
    EXPECT_GE(*Member<int32_t>(object, "age"), 50);
    // An element that outlived UngetElement belongs to the caller, who has to delete it.
    delete element;
    // Without a reference of the caller's the element goes at once.
    ASSERT_EQ(h->GetElement(element, 0), 0);
    // Nobody remembered the object this time, so element must not be used after this call.
    EXPECT_EQ(h->UngetElement(element), 0);
}

TEST_F(OqlQueryRuns, AnExtentPrintsOneRowPerPerson) {
    ASSERT_EQ(creator->CreateAllSet(person), 0);
    ASSERT_EQ(creator->CreateResultSetForType(person), 0);
    ASSERT_EQ(creator->RunQuery(p), 0);
    std::unique_ptr<OdOqlHandle> h = Take();
    ASSERT_NE(h, nullptr);
    CaptureConsole capture;
    OdOqlConsole console(&capture);
    EXPECT_EQ(h->Print(console), 0);
    std::istringstream lines(capture.text);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    // Asserted because the loop below indexes rows up to 3 + kPersons - 1.
    ASSERT_EQ(rows.size(), 3u + kPersons);  // the header's three lines and one row each
    EXPECT_EQ(rows[0].rfind("|    | name", 0), 0u) << rows[0];
    std::set<std::string> names;
    for (int i = 0; i < kPersons; ++i) {
        SCOPED_TRACE(i);
        const std::string& row = rows[3 + i];
        const std::string start = "|" + std::to_string(i + 1) + "| person";
        ASSERT_EQ(row.rfind(start, 0), 0u) << row;
        // Cuts the name out of its padded cell. For "|1| person0 " start has 10 characters, so the
        // cut begins at 4, the "p" of person; the blank is at 11 and the length is 11 - 10 + 6 =
        // 7, giving "person0".
        names.insert(row.substr(start.size() - 6, row.find(' ', start.size()) - start.size() + 6));
    }
    // Row order is not checked, only that forty different persons appear.
    EXPECT_EQ(names.size(), static_cast<size_t>(kPersons));
}

TEST_F(OqlQueryRuns, DeliveredIntoTheCallersContainer) {
    creator->ResultKind = OdQueryCreator::kDeliverContainer;
    // Without a container of the caller's there is no description to make one from.
    EXPECT_EQ(creator->CreateResultSetForType(person), -3015);
    OdString report;
    errors.GetOqlErrMsg(report);
    EXPECT_NE(Text(report).find("creating container as result set"), std::string::npos);

    // Nodes are sized for one OdOnDemand each, the kind of element delivered here. The pool is
    // declared before the container so that it outlives it.
    OdMemPool pool(OdBasicList::NodeSize(sizeof(OdOnDemand)));
    OdBasicList container(&pool);
    creator->ResultContainer = &container;
    ASSERT_EQ(creator->PushValue(Long("30", 30)), 0);
    ASSERT_EQ(creator->PushCmpOp(4), 0);
    ASSERT_EQ(creator->CreateQuery(p), 0);
    ASSERT_EQ(creator->PutMemberCondition(p, AgeOf(), 0), 0);
    ASSERT_EQ(creator->CreateAllSet(person), 0);
    ASSERT_EQ(creator->CreateResultSetForType(person), 0);  // the caller's is used
    // The creator made no container of its own next to the one it was given.
    EXPECT_EQ(creator->GetContainers().GetCount(), 0);
    ASSERT_GE(creator->RunQuery(p), 0);
    EXPECT_EQ(creator->ResultHandle, nullptr);  // the container is the caller's
    // Each element is loaded from its reference into an owning object handle.
    OdOqlBasicContainerHandle h(&container, nullptr, &db, 0, nullptr);
    EXPECT_EQ(Names(h), Walk(30));
    OdOqlHandle* out = nullptr;
    // Valid indexes end at GetNum() - 1, so the count itself is the first one refused, and out
    // stays null.
    EXPECT_EQ(h.GetElement(out, h.GetNum()), -2005);
    EXPECT_EQ(out, nullptr);
    // The references are the caller's to destroy.
    for (OdBasicIterator* it = container.Begin(); it; it = nullptr) {
        // The references live inside the pool's nodes, so they are destroyed in place and not
        // deleted. This has to come before Clear, after which the elements can no longer be
        // reached.
        for (; it->NotDone(); it->Next()) static_cast<OdOnDemand*>(it->Current())->~OdOnDemand();
        delete it;
    }
    container.Clear();
}

}  // namespace
