// Result handles: kinds, ownership, copies, names, associations and element access.
#include <odquery/odextractset.h>
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlhandle.h>
#include <odquery/oqlvlist.h>
#include <odquery/odresultdesc.h>

#include <odcore/odallset.h>
#include <odcore/odbslist.h>
#include <odbasics/odmempool.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "handlefixture.h"

namespace {

using oqltest::Text;

// The answers of the kind tests, in the order isOdObject, isOdOnDemand, isOdObjectSet,
// isOdAllSet, isOdSet, isOdOnDemandSet, isOdBasicContainer, isBaseType, isCollection,
// isNonPersistentObject.
std::string Tests(OdOqlHandle& h) {
    // The answers are used as numbers and must be 0 or 1, since each becomes one digit below. An
    // object set gives "0010000010": its own test and isCollection.
    const uint16_t bits[] = {h.isOdObject(),      h.isOdOnDemand(),       h.isOdObjectSet(),
                             h.isOdAllSet(),      h.isOdSet(),            h.isOdOnDemandSet(),
                             h.isOdBasicContainer(), h.isBaseType(),      h.isCollection(),
                             h.isNonPersistentObject()};
    std::string s;
    for (uint16_t b : bits) s += static_cast<char>('0' + b);
    return s;
}

// Which downcasts answer the handle itself: one letter per kind that does.
std::string Downcasts(OdOqlHandle& h) {
    std::string s;
    auto self = [&](void* p, char c) {
        if (p) {
            // A downcast must return the same handle, not a new one, so the addresses are
            // compared. The letter is added even when they differ, which keeps the string useful
            // in the failure output.
            EXPECT_EQ(p, static_cast<void*>(&h));
            s += c;
        }
    };
    self(h.asObjectHandle(), 'o');
    self(h.asNPObjectHandle(), 'n');
    self(h.asBaseTypeHandle(), 'b');
    self(h.asOnDemandHandle(), 'r');
    self(h.asObjectSetHandle(), 'S');
    self(h.asAllSetHandle(), 'A');
    self(h.asSetHandle(), 's');
    self(h.asOnDemandSetHandle(), 'R');
    self(h.asBasicContainerHandle(), 'C');
    return s;
}

// One row for each kind: how to make the handle, the digits expected from Tests, the letters
// expected from Downcasts and the type id. A function makes the handle, so it exists only while
// its own row is being tested.
struct KindCase {
    const char* name;
    std::function<OdOqlHandle*()> make;
    const char* tests;
    const char* downcasts;
    int typeId;
};

TEST(OqlHandleKinds, EveryKindAnswersItsOwnTestsAndDowncast) {
    // All the handles are made as owners of a null value, so destroying each one also covers
    // ownership with nothing to delete. Only the base type reports its own type id, 11. The other
    // kinds report 100.
    const std::vector<KindCase> cases = {
        {"object", [] { return new OdOqlObjectHandle(nullptr, nullptr, nullptr, 1); },
         "1000000000", "o", 100},
        {"non-persistent", [] { return new OdOqlNPObjectHandle(nullptr, 0, nullptr, nullptr, 1); },
         "0000000001", "n", 100},
        {"on-demand", [] { return new OdOqlOnDemandHandle(nullptr, nullptr, nullptr, 1); },
         "0100000000", "r", 100},
        {"object set",
         [] { return new OdOqlObjectSetHandle(nullptr, nullptr, nullptr, 1, nullptr); },
         "0010000010", "S", 100},
        {"all-set", [] { return new OdOqlAllSetHandle(nullptr, nullptr, 1, nullptr); },
         "0001000010", "A", 100},
        {"on-demand set",
         [] { return new OdOqlOnDemandSetHandle(nullptr, nullptr, nullptr, 1, nullptr); },
         "0000010010", "R", 100},
        {"basic container",
         [] { return new OdOqlBasicContainerHandle(nullptr, nullptr, nullptr, 1, nullptr); },
         "0000001010", "C", 100},
        {"set", [] { return new OdOqlSetHandle(nullptr, nullptr, nullptr, nullptr, 1); },
         "0000100010", "s", 100},
        {"base type", [] { return new OdOqlBaseTypeHandle(nullptr, 11, nullptr, nullptr, 1); },
         "0000000100", "b", 11},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OdOqlHandle> h(c.make());
        EXPECT_EQ(Tests(*h), c.tests);
        EXPECT_EQ(Downcasts(*h), c.downcasts);
        EXPECT_EQ(h->GetTypeId(), static_cast<char>(c.typeId));
        EXPECT_EQ(h->GetDesc(), nullptr);
        // A copy is of the same kind and never owns.
        std::unique_ptr<OdOqlHandle> copy(h->Clone());
        ASSERT_NE(copy, nullptr);
        // Ownership stays with the original, otherwise handle and copy would both delete the
        // value.
        EXPECT_EQ(Tests(*copy), c.tests);
        EXPECT_EQ(h->GetAutoDelete(), 1);
        EXPECT_EQ(copy->GetAutoDelete(), 0);
        EXPECT_EQ(h->RememberObject(), 0);  // no object held
    }
}

TEST(OqlHandleKinds, NamesAndTypeIds) {
    OdOqlBaseTypeHandle unnamed(nullptr, 2, nullptr, nullptr, 0);
    EXPECT_EQ(Text(unnamed.GetName()), "no_name");
    const OdString name("age");
    OdOqlBaseTypeHandle named(nullptr, 2, nullptr, &name, 0);
    EXPECT_EQ(Text(named.GetName()), "age");
    // Both the name and the type id go with a copy.
    std::unique_ptr<OdOqlHandle> copy(named.Clone());
    EXPECT_EQ(Text(copy->asBaseTypeHandle()->GetName()), "age");
    EXPECT_EQ(copy->GetTypeId(), 2);
    OdOqlSetHandle set(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(Text(set.GetName()), "no_name");
}

TEST(OqlHandleKinds, EmptyContainersRefuseElementAccess) {
    OdOqlHandle* out = reinterpret_cast<OdOqlHandle*>(&out);  // a sentinel that must stay
    // The sentinel is only compared, never dereferenced. It shows that a refused GetElement does
    // not write to its output, not even a null.
    OdOqlHandle* const sentinel = out;
    OdOqlObjectSetHandle objects(nullptr, nullptr, nullptr, 0, nullptr);
    OdOqlAllSetHandle extent(nullptr, nullptr, 0, nullptr);
    OdOqlOnDemandSetHandle references(nullptr, nullptr, nullptr, 0, nullptr);
    OdOqlSetHandle values(nullptr, nullptr, nullptr, nullptr, 0);
    OdOqlBasicContainerHandle container(nullptr, nullptr, nullptr, 0, nullptr);
    OdOqlHandle* handles[] = {&objects, &extent, &references, &values, &container};
    for (OdOqlHandle* h : handles) {
        // The letter from Downcasts names the kind in a failure message.
        SCOPED_TRACE(Downcasts(*h));
        // A container handle without a container answers -3011, which differs from the -2005 for
        // an index outside an existing one.
        EXPECT_EQ(h->GetElement(out, 0), -3011);
        EXPECT_EQ(out, sentinel);
        EXPECT_EQ(h->UngetElement(nullptr), -3011);
        EXPECT_EQ(h->GetNum(), 0);
    }
    // What a container kind cannot do.
    OdExtractionSet* extraction = nullptr;
    // The extent and the basic container refuse for their kind, each with its own code, while the
    // object set fails only for lack of a description. The output pointer stays null in all three
    // cases.
    EXPECT_EQ(extent.CreateExtractionSet(extraction, 0), -3029);
    EXPECT_EQ(extraction, nullptr);
    EXPECT_EQ(container.CreateExtractionSet(extraction, 0), -2999);
    EXPECT_EQ(extraction, nullptr);
    EXPECT_EQ(objects.CreateExtractionSet(extraction, 0), -3012);  // no description
    EXPECT_EQ(extraction, nullptr);
}

// ---- with objects -------------------------------------------------------------------------------

class OqlHandles : public oqltest::HandleFixture {};

TEST_F(OqlHandles, SingleValuesAreSetsOfOne) {
    OdObject* p = MakePerson("Ann", 31);
    ASSERT_NE(p, nullptr);
    OdOnDemand reference;
    auto* text = NewValue<OdString>(11, OdString("x"));
    struct Case {
        const char* name;
        std::unique_ptr<OdOqlHandle> handle;
    };
    Case cases[] = {
        {"object", std::make_unique<OdOqlObjectHandle>(p, dict, 1)},
        {"non-persistent",
         std::make_unique<OdOqlNPObjectHandle>(p->GetBaseAddress(), 8, person, dict, 0)},
        {"on-demand", std::make_unique<OdOqlOnDemandHandle>(&reference, nullptr, dict, 0)},
        {"base type", std::make_unique<OdOqlBaseTypeHandle>(text, 11, dict, nullptr, 1)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The address of the case serves as a marker that the refused calls below must leave in
        // place.
        OdOqlHandle* out = reinterpret_cast<OdOqlHandle*>(&c);
        // A single value counts as a set of one, so 0 is the only valid index, and both 1 and -1
        // give -2005.
        EXPECT_EQ(c.handle->GetElement(out, 1), -2005);
        EXPECT_EQ(out, reinterpret_cast<OdOqlHandle*>(&c));
        EXPECT_EQ(c.handle->GetElement(out, -1), -2005);
        ASSERT_EQ(c.handle->GetElement(out, 0), 0);
        ASSERT_NE(out, nullptr);
        // Element 0 is a new handle of the same kind on the same value. It does not own the value,
        // but it has to be returned through UngetElement.
        EXPECT_NE(out, c.handle.get());
        EXPECT_EQ(Tests(*out), Tests(*c.handle));
        EXPECT_EQ(out->GetVoidPtr(), c.handle->GetVoidPtr());
        EXPECT_EQ(out->GetAutoDelete(), 0);
        EXPECT_EQ(c.handle->UngetElement(out), 0);
        EXPECT_EQ(c.handle->GetNum(), 1);
    }
    EXPECT_EQ(cases[0].handle->GetDesc(), person);  // taken from the object
    EXPECT_EQ(cases[0].handle->GetVoidPtr(), p->GetBaseAddress());
    EXPECT_EQ(cases[2].handle->GetVoidPtr(), nullptr);  // a reference never set loads nothing
    // This gives back the reference from MakePerson. The owning handle still has its own until
    // cases is destroyed.
    p->Forget();
}

TEST_F(OqlHandles, AnOwningObjectHandleHoldsAReferenceOfItsOwn) {
    OdObject* p = MakePerson("Bob", 40);
    ASSERT_NE(p, nullptr);
    // The checks are relative to this count, so they do not depend on how many references a new
    // object starts with.
    const int before = p->GetLinkCount();
    auto* owner = new OdOqlObjectHandle(p, dict, 1);
    EXPECT_EQ(p->GetLinkCount(), before + 1);
    OdOqlHandle* copy = owner->Clone();
    EXPECT_EQ(p->GetLinkCount(), before + 1);
    delete copy;
    EXPECT_EQ(p->GetLinkCount(), before + 1);
    // RememberObject adds a reference for the caller and returns the new count: one from the
    // handle and one from this call. The Forget below gives the caller's back.
    EXPECT_EQ(owner->RememberObject(), before + 2);
    p->Forget();
    delete owner;
    EXPECT_EQ(p->GetLinkCount(), before);

    // Given away: destroying the handle leaves the reference with the caller.
    auto* given = new OdOqlObjectHandle(p, dict, 1);
    // Switching ownership off does not drop the reference already taken. It passes to the caller,
    // who must call Forget, as is done after the check.
    given->AutoDeleteResultValue(0);
    delete given;
    EXPECT_EQ(p->GetLinkCount(), before + 1);
    p->Forget();

    // A handle that only looks takes nothing.
    { OdOqlObjectHandle looker(p, nullptr, dict, 0); }
    EXPECT_EQ(p->GetLinkCount(), before);
    // The description is otherwise taken from the object, so this shows that a null object is
    // accepted and leaves it null.
    EXPECT_EQ(OdOqlObjectHandle(nullptr, dict, 1).GetDesc(), nullptr);
    p->Forget();
}

// A list element that counts its destruction.
struct CountedElement : VListObj {
    // The counter is held by reference so that it can still be read after the element is gone. It
    // has to outlive the element.
    explicit CountedElement(int& destroyed) : destroyed(destroyed) {}
    ~CountedElement() override { ++destroyed; }
    int& destroyed;
};

TEST_F(OqlHandles, AnOwningContainerHandleRemovesItsCreatorsListElement) {
    VList list;
    int destroyed = 0;
    auto* element = new CountedElement(destroyed);
    auto* other = new CountedElement(destroyed);
    list.Add(element, 1);
    list.Add(other, 1);
    {
        auto* set = static_cast<OdObjectSet*>(MakeOf(dict, "PersonIndirectLSet"));
        ASSERT_NE(set, nullptr);
        // The association ties the handle to one list element. When the owning handle goes, it
        // takes the association along, which removes the element from the list and destroys it.
        OdOqlObjectSetHandle h(set, set->GetMetaType(), dict, 1,
                               new OdQueryCreatorAssociation(&list, element));
        // The copy is destroyed before h. Had it owned the association too, the element would have
        // been removed twice.
        std::unique_ptr<OdOqlHandle> copy(h.Clone());
        EXPECT_EQ(copy->GetAssociation(), h.GetAssociation());  // kept, not owned
    }
    EXPECT_EQ(list.GetCount(), 1);
    // Only the element named by the association went, and its neighbour is still in place.
    EXPECT_EQ(list.Front(), other);
    EXPECT_EQ(destroyed, 1);

    // An element no longer in the list is left alone.
    CountedElement outside(destroyed);
    {
        // The outside element lives on the stack and was never added to the list, so the
        // association must not delete it. The handle also shows that an owner without a set is
        // accepted.
        OdOqlObjectSetHandle h(nullptr, nullptr, dict, 1,
                               new OdQueryCreatorAssociation(&list, &outside));
    }
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(destroyed, 1);

    // Given away: neither the set nor the association goes; ReleaseAssociation removes it.
    auto* set = static_cast<OdObjectSet*>(MakeOf(dict, "PersonIndirectLSet"));
    auto* h = new OdOqlObjectSetHandle(set, set->GetMetaType(), dict, 1,
                                       new OdQueryCreatorAssociation(&list, other));
    h->AutoDeleteResultValue(0);
    // The pointer has to be fetched before the handle is deleted, since nothing else keeps it.
    OdQueryCreatorAssociation* association = h->GetAssociation();
    delete h;
    EXPECT_EQ(list.GetCount(), 1);
    delete association;  // what the creator does with a link nobody owns
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(destroyed, 2);
    // The set was given away with the association, so the test has to delete it itself.
    delete set;

    auto* again = new CountedElement(destroyed);
    list.Add(again, 1);
    // This handle owns nothing, so its destructor would leave the association. The explicit
    // release removes the element anyway and sets the pointer to null, so it cannot be released
    // twice.
    OdOqlObjectSetHandle looker(nullptr, nullptr, dict, 0,
                                new OdQueryCreatorAssociation(&list, again));
    looker.ReleaseAssociation();
    EXPECT_EQ(looker.GetAssociation(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(destroyed, 3);
}

TEST_F(OqlHandles, ObjectSetElementsAreOwningObjectHandles) {
    auto* set = static_cast<OdObjectSet*>(MakeOf(dict, "PersonIndirectLSet"));
    ASSERT_NE(set, nullptr);
    std::vector<OdObject*> people = {MakePerson("A", 1), MakePerson("B", 2), MakePerson("C", 3)};
    std::vector<int> counts;
    for (OdObject* p : people) {
        ASSERT_EQ(set->Append(p, 1), 0);
        // The counts are taken after Append, so they include whatever the set holds. What changes
        // later comes from the element handles alone.
        counts.push_back(p->GetLinkCount());
    }
    // The handle owns the set and destroys it at the end of the test.
    OdOqlObjectSetHandle h(set, set->GetMetaType(), dict, 1, nullptr);
    EXPECT_EQ(h.GetNum(), 3);
    for (long i = 0;; ++i) {
        OdOqlHandle* element = nullptr;
        const int status = h.GetElement(element, i);
        if (status != 0) {
            // Ending at index 3 proves that exactly three elements were delivered. The output
            // stays null at the end.
            EXPECT_EQ(i, 3);
            EXPECT_EQ(element, nullptr);
            break;
        }
        SCOPED_TRACE(i);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->cast2OdObject(), people[i]);
        // An element of an object set owns a reference, unlike the elements of a value set, which
        // report 0. UngetElement has to give that reference back.
        EXPECT_EQ(element->GetAutoDelete(), 1);
        EXPECT_EQ(element->GetDesc(), person);
        EXPECT_EQ(h.UngetElement(element), 0);
        EXPECT_EQ(people[i]->GetLinkCount(), counts[i]);  // every reference given back
    }
    for (OdObject* p : people) p->Forget();
}

TEST_F(OqlHandles, BasicValuesOfASetCarryTheSetsNameAndDoNotOwn) {
    auto* set = static_cast<OdSet*>(MakeOf(dict, "OdStringCSet"));
    ASSERT_NE(set, nullptr);
    const std::vector<std::string> texts = {"one", "two", "three"};
    for (const std::string& t : texts) {
        // The set copies the text, because s is gone after each pass.
        OdString s(t.c_str());
        ASSERT_EQ(set->baseAppend(&s), 0);
    }
    const OdString name("names");
    OdOqlSetHandle h(set, set->GetMetaType(), dict, &name, 1);
    EXPECT_EQ(h.GetNum(), 3);
    std::vector<std::string> seen;
    for (long i = 0;; ++i) {
        OdOqlHandle* element = nullptr;
        if (h.GetElement(element, i) != 0) {
            EXPECT_EQ(element, nullptr);
            break;
        }
        ASSERT_TRUE(element->isBaseType());
        EXPECT_EQ(element->GetTypeId(), 11);
        // The handle reports that it does not own its value, although the value is a copy made for
        // it. The element must therefore go back through UngetElement, which knows about the copy.
        EXPECT_EQ(element->GetAutoDelete(), 0);
        EXPECT_EQ(Text(element->asBaseTypeHandle()->GetName()), "names");
        // The text is copied before the element is returned, since its value is freed with it.
        seen.push_back(Text(*static_cast<OdString*>(element->GetVoidPtr())));
        EXPECT_EQ(h.UngetElement(element), 0);  // frees the copy (the sanitizer checks)
    }
    EXPECT_EQ(seen, texts);
}

TEST_F(OqlHandles, ClassObjectsOfASetComeAsNonPersistentCopies) {
    OdClassDict* extraDict = ExtraDict();
    auto* set = static_cast<OdSet*>(MakeOf(extraDict, "GaugeCSet"));
    ASSERT_NE(set, nullptr);
    OdMetaType* gauge = GetMetaType(extraDict, OdString("Gauge"));
    ASSERT_NE(gauge, nullptr);
    OdMetaNonPersClass* gaugeClass = gauge->AsMetaNonPersClass();
    ASSERT_NE(gaugeClass, nullptr);
    // The member is found by name through the class description, as no C++ type for Gauge exists
    // here. The result points into the object and is valid only while that object lives.
    auto reading = [&](void* object) {
        OdMemberAccessor access(object, gaugeClass, OdString("reading"));
        void* address = nullptr;
        EXPECT_EQ(access._Get(&address, OdACCESSOR_ANY_TYPE), 0);
        return static_cast<int32_t*>(address);
    };
    OdPtr2SurrTuple* tuple = nullptr;
    void* made = gauge->MakeObject(extraDict, nullptr, tuple, nullptr);
    ASSERT_NE(made, nullptr);
    // One object is appended twice with different readings, so the set has to make elements of its
    // own.
    for (int32_t value : {7, 8}) {
        *reading(made) = value;
        ASSERT_EQ(set->baseAppend(made), 0);
    }
    // The source object is destroyed before the set is read, so the elements cannot depend on it.
    gauge->DestroyObject(made);
    OdOqlSetHandle h(set, set->GetMetaType(), extraDict, nullptr, 1);
    std::vector<int32_t> readings;
    for (long i = 0;; ++i) {
        OdOqlHandle* element = nullptr;
        const int status = h.GetElement(element, i);
        if (status != 0) {
            // Past the last element an existing set answers -2005, and not the -3011 of a handle
            // without a set.
            EXPECT_EQ(status, -2005);
            break;
        }
        ASSERT_TRUE(element->isNonPersistentObject());
        EXPECT_EQ(element->GetDesc(), gauge);
        // The size comes from the set's element size, which is also what the owning handle further
        // down is given.
        EXPECT_EQ(element->asNPObjectHandle()->GetSize(), set->GetElemSize());
        EXPECT_EQ(element->GetAutoDelete(), 0);
        ASSERT_NE(element->GetVoidPtr(), nullptr);
        // The reading is taken while the element is still held, because its object goes with
        // UngetElement.
        readings.push_back(*reading(element->GetVoidPtr()));
        EXPECT_EQ(h.UngetElement(element), 0);
    }
    // An owning copy goes through its class (the sanitizer checks the pairing).
    {
        OdPtr2SurrTuple* none = nullptr;
        // The made object is handed straight to an owning handle, so there is no DestroyObject
        // call here. The clone is destroyed first and must leave the object alone.
        OdOqlNPObjectHandle owner(gauge->MakeObject(extraDict, nullptr, none, nullptr),
                                  set->GetElemSize(), gauge, extraDict, 1);
        std::unique_ptr<OdOqlHandle> copy(owner.Clone());  // never owns
    }
    // A generic element class has no copy function: the kernel's set keeps zeroed elements.
    EXPECT_EQ(readings, (std::vector<int32_t>{0, 0}));
}

TEST_F(OqlHandles, ContainerElementsAreLoadedFromTheirReferences) {
    // The pool's block size has to fit a whole list node that carries an OdOnDemand, not just the
    // reference. The pool is declared before the list and so outlives it.
    OdMemPool pool(OdBasicList::NodeSize(sizeof(OdOnDemand)));
    OdBasicList list(&pool);
    // The handle only looks at the list on the stack, hence the 0 for ownership.
    OdOqlBasicContainerHandle h(&list, nullptr, dict, 0, nullptr);
    OdOqlHandle* out = nullptr;
    EXPECT_EQ(h.GetElement(out, 0), -2005);  // empty
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(h.GetNum(), 0);
    OdOqlConsole console;
    // Without a description Print answers -3012. With one, as in the last check, it gets further
    // and then refuses the container kind with -2999, the code CreateExtractionSet also gives for
    // it.
    EXPECT_EQ(h.Print(console), -3012);
    OdOqlBasicContainerHandle described(&list, person, dict, 0, nullptr);
    EXPECT_EQ(described.Print(console), -2999);
}

}  // namespace
