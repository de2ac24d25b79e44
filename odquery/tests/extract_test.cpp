// Extraction sets: the container the first value chooses, what each container takes, and the
// handle over the gathered values.
#include <odquery/odextractset.h>
#include <odquery/odoqlhandle.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "handlefixture.h"

namespace {

using oqltest::Text;

// Checks how query results are gathered: a first handle creates an extraction set of a fitting
// kind, Add feeds it single values or whole sets, and MakeHandle passes the container on to a new
// handle. The tests follow that order and also cover sets that were never prepared or whose
// preparation failed. Ownership is the shared concern, since the container belongs to the
// extraction until MakeHandle succeeds and to the result afterwards. The two helpers turn a result
// into a plain vector by asking for elements until GetElement returns a nonzero status.
class OqlExtraction : public oqltest::HandleFixture {
protected:
    // The objects of an object-set handle, in order.
    static std::vector<OdObject*> Objects(OdOqlHandle& h) {
        std::vector<OdObject*> objects;
        for (long i = 0;; ++i) {
            OdOqlHandle* element = nullptr;
            if (h.GetElement(element, i) != 0) break;
            // Only the pointer is kept, without a reference of its own. The caller must hold the
            // objects by other means, as the tests do until their Forget calls.
            objects.push_back(element->cast2OdObject());
            h.UngetElement(element);
        }
        return objects;
    }
    // The texts of a value-set handle of strings, in order.
    static std::vector<std::string> Strings(OdOqlHandle& h) {
        std::vector<std::string> texts;
        for (long i = 0;; ++i) {
            OdOqlHandle* element = nullptr;
            if (h.GetElement(element, i) != 0) break;
            // The text is copied out before UngetElement, which frees the element. The cast holds
            // only for sets whose elements are OdString.
            texts.push_back(Text(*static_cast<OdString*>(element->GetVoidPtr())));
            h.UngetElement(element);
        }
        return texts;
    }
};

TEST_F(OqlExtraction, ObjectsGatherIntoANewObjectSet) {
    std::vector<OdObject*> people = {MakePerson("A", 1), MakePerson("B", 2)};
    // The last argument 0 makes a handle that does not own: the reference from MakePerson stays
    // with the test and is given back by Forget at the end.
    OdOqlObjectHandle first(people[0], dict, 0);
    OdExtractionSet* extraction = nullptr;
    ASSERT_EQ(first.CreateExtractionSet(extraction, 2), 0);
    // Ownership is taken at once, so an ASSERT that leaves the test early still destroys the
    // extraction set.
    std::unique_ptr<OdExtractionSet> owner(extraction);
    ASSERT_NE(dynamic_cast<OdExtractObjectSet*>(extraction), nullptr);
    EXPECT_EQ(extraction->IsPrepared(), 1);
    EXPECT_EQ(extraction->Prepare(&first, 2), 0);  // prepared once only
    for (OdObject* p : people) {
        OdOqlObjectHandle value(p, dict, 0);
        ASSERT_EQ(extraction->Add(&value), 0);
    }
    // A whole set of objects joins element by element.
    auto* source = static_cast<OdObjectSet*>(MakeOf(dict, "PersonIndirectLSet"));
    OdObject* c = MakePerson("C", 3);
    ASSERT_EQ(source->Append(c, 1), 0);
    // This handle is made with 1 and owns source, so the test never deletes the set itself. The
    // object c is still released separately below.
    OdOqlObjectSetHandle sourceHandle(source, source->GetMetaType(), dict, 1, nullptr);
    ASSERT_EQ(extraction->Add(&sourceHandle), 0);
    // A basic value does not fit.
    int32_t number = 5;
    OdOqlBaseTypeHandle value(&number, 2, dict, nullptr, 0);
    // An object set refuses a misfit with an error, whereas the value set in the next test accepts
    // an object with status 0 and ignores it.
    EXPECT_EQ(extraction->Add(&value), -3002);

    std::unique_ptr<OdOqlHandle> result(extraction->MakeHandle());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->isOdObjectSet(), 1);
    EXPECT_EQ(result->GetAutoDelete(), 1);
    ASSERT_NE(result->GetDesc(), nullptr);
    EXPECT_EQ(Text(result->GetDesc()->GetTypeName()), "PersonIndirectLSet");
    // The result keeps the order of the Add calls: the two single objects, then c from the set.
    EXPECT_EQ(Objects(*result), (std::vector<OdObject*>{people[0], people[1], c}));
    // The result goes before the extraction set, so this order would show a container that both of
    // them tried to delete.
    result.reset();
    owner.reset();  // the container went with the result's handle (the sanitizer checks)
    for (OdObject* p : people) p->Forget();
    c->Forget();
}

TEST_F(OqlExtraction, BasicValuesGatherIntoANamedValueSet) {
    const OdString name("name");
    // Type id 11 is OdString here. The handle owns the new value and carries the name that the
    // extraction set will take over.
    OdOqlBaseTypeHandle first(NewValue<OdString>(11, OdString("Ann")), 11, dict, &name, 1);
    OdExtractionSet* extraction = nullptr;
    ASSERT_EQ(first.CreateExtractionSet(extraction, 3), 0);
    std::unique_ptr<OdExtractionSet> owner(extraction);
    auto* typeSet = dynamic_cast<OdExtractTypeSet*>(extraction);
    ASSERT_NE(typeSet, nullptr);
    EXPECT_EQ(Text(typeSet->GetName()), "name");
    ASSERT_EQ(extraction->Add(&first), 0);
    // This value has no name, and the result is still called "name": the first value decides.
    OdOqlBaseTypeHandle second(NewValue<OdString>(11, OdString("Bob")), 11, dict, nullptr, 1);
    ASSERT_EQ(extraction->Add(&second), 0);
    // An object adds nothing.
    OdObject* p = MakePerson("X", 1);
    OdOqlObjectHandle object(p, dict, 0);
    EXPECT_EQ(extraction->Add(&object), 0);
    // A set of values adds each value.
    auto* names = static_cast<OdSet*>(MakeOf(dict, "OdStringCSet"));
    // Each s ends with its pass of the loop, so the set has to hold a copy of the text.
    for (const char* t : {"Cy", "Di"}) {
        OdString s(t);
        ASSERT_EQ(names->baseAppend(&s), 0);
    }
    OdOqlSetHandle namesHandle(names, names->GetMetaType(), dict, nullptr, 1);
    ASSERT_EQ(extraction->Add(&namesHandle), 0);

    std::unique_ptr<OdOqlHandle> result(extraction->MakeHandle());
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(result->isOdSet());
    EXPECT_EQ(Text(result->asSetHandle()->GetName()), "name");
    // Four texts remain from four Add calls: one each from the two handles, none from the object
    // and two from the set.
    EXPECT_EQ(Strings(*result), (std::vector<std::string>{"Ann", "Bob", "Cy", "Di"}));
    EXPECT_EQ(extraction->MakeHandle(), nullptr);  // the container was handed over
    p->Forget();
}

TEST_F(OqlExtraction, ASetOfValuesNamesItsExtraction) {
    auto* names = static_cast<OdSet*>(MakeOf(dict, "OdStringCSet"));
    const OdString name("names");
    OdOqlSetHandle h(names, names->GetMetaType(), dict, &name, 1);
    OdExtractionSet* extraction = nullptr;
    ASSERT_EQ(h.CreateExtractionSet(extraction, 0), 0);
    std::unique_ptr<OdExtractionSet> owner(extraction);
    auto* typeSet = dynamic_cast<OdExtractTypeSet*>(extraction);
    ASSERT_NE(typeSet, nullptr);
    EXPECT_EQ(Text(typeSet->GetName()), "names");
    // AddValue takes one basic value only. A whole set has to go through Add, which splits it up.
    EXPECT_EQ(typeSet->AddValue(&h), -3027);  // not a basic value
}

TEST_F(OqlExtraction, RefusalsAndUnpreparedSets) {
    // Built directly and not through CreateExtractionSet, so no Prepare has run. The default name
    // is spelled "no_Name", unlike the "no_name" of the handles.
    OdExtractTypeSet unprepared(dict);
    EXPECT_EQ(Text(unprepared.GetName()), "no_Name");
    int32_t number = 1;
    OdOqlBaseTypeHandle value(&number, 2, dict, nullptr, 0);
    // The value itself would fit a value set. The refusal comes from the missing preparation.
    EXPECT_EQ(unprepared.Add(&value), -3031);
    EXPECT_EQ(unprepared.AddValue(&value), -3031);
    EXPECT_EQ(unprepared.MakeHandle(), nullptr);

    OdExtractObjectSet failed(dict);
    EXPECT_EQ(failed.MakeSet(nullptr, 0), -3027);
    // The failed MakeSet left the set unprepared, so Add answers -3031 and not the -3002 for a
    // value that does not fit.
    EXPECT_EQ(failed.Add(&value), -3031);
    // Neither an object nor a description is given, so there is no type from which a container
    // could be chosen.
    OdOqlObjectHandle noDesc(nullptr, nullptr, dict, 0);
    EXPECT_EQ(failed.Prepare(&noDesc, 0), -3027);

    OdExtractionSet* extraction = nullptr;
    // The same handle gives -3012 here and -3027 from Prepare. In both refusals of
    // CreateExtractionSet the output pointer stays null.
    EXPECT_EQ(noDesc.CreateExtractionSet(extraction, 0), -3012);
    EXPECT_EQ(extraction, nullptr);
    // A non-persistent value described by no class.
    OdMetaType* setDesc = GetMetaType(dict, OdString("PersonIndirectLSet"));
    // A description is present this time, but it is that of a set and not of a class, which gives
    // -3027 in place of -3012.
    OdOqlNPObjectHandle oddDesc(nullptr, 4, setDesc, dict, 0);
    EXPECT_EQ(oddDesc.CreateExtractionSet(extraction, 0), -3027);
    EXPECT_EQ(extraction, nullptr);
    OdExtractTypeSet typeSet(dict);
    EXPECT_EQ(typeSet.Prepare(&noDesc, 0), -3027);
    EXPECT_EQ(typeSet.IsPrepared(), 0);
}

TEST_F(OqlExtraction, PersistentObjectsHeldByValueCannotBeGathered) {
    OdObject* p = MakePerson("A", 1);
    // The person is presented through its base address as a non-persistent value, although its
    // class is persistent. That combination selects OdExtractPersSet.
    OdOqlNPObjectHandle h(p->GetBaseAddress(), 8, person, dict, 0);
    OdExtractionSet* extraction = nullptr;
    ASSERT_EQ(h.CreateExtractionSet(extraction, 1), 0);
    std::unique_ptr<OdExtractionSet> owner(extraction);
    ASSERT_NE(dynamic_cast<OdExtractPersSet*>(extraction), nullptr);
    // Preparation succeeds for this kind, and the refusal comes only from Add. A successful
    // CreateExtractionSet therefore does not promise that values can be gathered.
    EXPECT_EQ(extraction->IsPrepared(), 1);
    EXPECT_EQ(extraction->Add(&h), -2999);
    EXPECT_EQ(extraction->MakeHandle(), nullptr);
    owner.reset();  // its container goes with it (the sanitizer checks)
    p->Forget();
}

TEST_F(OqlExtraction, NonPersistentObjectsGatherIntoAValueSetOfTheirClass) {
    OdClassDict* extraDict = ExtraDict();
    OdMetaType* gauge = GetMetaType(extraDict, OdString("Gauge"));
    OdPtr2SurrTuple* tuple = nullptr;
    void* made = gauge->MakeObject(extraDict, nullptr, tuple, nullptr);
    // The handle does not own the made object, hence the DestroyObject call at the end of the
    // test.
    OdOqlNPObjectHandle h(made, static_cast<uint16_t>(gauge->memSize), gauge, extraDict, 0);
    OdExtractionSet* extraction = nullptr;
    ASSERT_EQ(h.CreateExtractionSet(extraction, 2), 0);
    std::unique_ptr<OdExtractionSet> owner(extraction);
    ASSERT_NE(dynamic_cast<OdExtractNonPersSet*>(extraction), nullptr);
    ASSERT_EQ(extraction->Add(&h), 0);
    // The same object is added twice on purpose: both count, so the result has 2 elements and
    // duplicates are kept.
    ASSERT_EQ(extraction->Add(&h), 0);
    int32_t number = 1;
    OdOqlBaseTypeHandle value(&number, 2, extraDict, nullptr, 0);
    EXPECT_EQ(extraction->Add(&value), -3027);
    std::unique_ptr<OdOqlHandle> result(extraction->MakeHandle());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetNum(), 2);
    ASSERT_NE(result->GetDesc(), nullptr);
    EXPECT_EQ(Text(result->GetDesc()->GetTypeName()), "GaugeCSet");
    // A whole set of them is copied element by element.
    OdExtractionSet* again = nullptr;
    // The first value is now a set of Gauge objects, and adding it contributes its 2 elements, not
    // one nested set.
    ASSERT_EQ(result->CreateExtractionSet(again, 0), 0);
    std::unique_ptr<OdExtractionSet> againOwner(again);
    ASSERT_EQ(again->Add(result.get()), 0);
    std::unique_ptr<OdOqlHandle> copied(again->MakeHandle());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetNum(), 2);
    gauge->DestroyObject(made);
}

TEST_F(OqlExtraction, ReferencesGatherIntoAReferenceSet) {
    auto* source = static_cast<OdObjectSet*>(MakeOf(dict, "PersonIndirectLSet"));
    OdOqlObjectSetHandle h(source, source->GetMetaType(), dict, 1, nullptr);
    OdExtractionSet* extraction = nullptr;
    // A set of objects as first value leads to a set of references, while a single object in the
    // first test led to an object set.
    ASSERT_EQ(h.CreateExtractionSet(extraction, 0), 0);
    std::unique_ptr<OdExtractionSet> owner(extraction);
    ASSERT_NE(dynamic_cast<OdExtractOnDemandSet*>(extraction), nullptr);
    EXPECT_EQ(extraction->IsPrepared(), 1);
    EXPECT_NE(GetMetaType(dict, OdString("PersonOnDemandLSet")), nullptr);  // made on the way
    EXPECT_EQ(extraction->Add(&h), 0);  // an empty set adds nothing
    int32_t number = 1;
    OdOqlBaseTypeHandle value(&number, 2, dict, nullptr, 0);
    EXPECT_EQ(extraction->Add(&value), -3002);
    std::unique_ptr<OdOqlHandle> result(extraction->MakeHandle());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->isOdOnDemandSet(), 1);
    EXPECT_EQ(result->GetNum(), 0);
}

TEST_F(OqlExtraction, AContainerNoHandleTookGoesWithTheExtraction) {
    OdObject* p = MakePerson("A", 1);
    OdOqlObjectHandle first(p, dict, 0);
    // One pass leaves the container empty and one leaves an object in it. Neither calls
    // MakeHandle, so the extraction set still owns the container when it is deleted.
    for (bool add : {false, true}) {
        SCOPED_TRACE(add);
        OdExtractionSet* extraction = nullptr;
        ASSERT_EQ(first.CreateExtractionSet(extraction, 1), 0);
        if (add) { EXPECT_EQ(extraction->Add(&first), 0); }
        delete extraction;  // a failed projection: the sanitizer checks nothing is left
    }
    // Only the reference from MakePerson is left, so the deleted container gave back whatever it
    // had taken.
    EXPECT_EQ(p->GetLinkCount(), 1);
    p->Forget();
}

}  // namespace
