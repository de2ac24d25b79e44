// A run database of the generated dictionary: every class bound to its row when the database is
// opened, and objects of the run's classes stored and read back through those rows.
#include "runtest.h"

#include <odcore/odassoc.h>
#include <odcore/odmeta.h>
#include <odcore/odmember.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odtransaction.h>

#include <odcore/odadmin.h>
#include <odcore/odfactory.h>
#include <odtypes/oddate.h>

#include <set>

namespace {

using RunDatabase = RunKernelTest;

// Looks each class up by id alone and compares the version separately, so a stale version shows as
// a mismatch and not as a failed lookup. The row is compared by address: the description must
// point at the compiled row itself, and an equal copy would fail.
TEST_F(RunDatabase, OpeningBindsEveryClassToItsRowByIdAndVersion) {
    ASSERT_NO_FATAL_FAILURE(OpenNewRun());
    OdClassDict* dict = base->GetDictionary();
    ASSERT_NE(dict, nullptr);
    int bound = 0;
    for (int table = 1; table <= 7; ++table) {
        // A row with a null classIdentifier ends its table, so the walk needs no row count; a
        // table without that last row would be read past its end.
        for (const OdFactoryTab* row = RunFactoryTable(table); row->classIdentifier; ++row) {
            const OdClassId& id = row->classIdentifier->GetLocalClassId();
            SCOPED_TRACE(id.GetClass());
            OdMetaType* desc = nullptr;
            ASSERT_EQ(dict->GetDescById(desc, id.GetClass()), 0);
            ASSERT_NE(desc, nullptr);
            EXPECT_EQ(desc->descid.GetVersion(), id.GetVersion());
            EXPECT_EQ(desc->factoryRow, row);
            ++bound;
        }
    }
    // The loops above would also pass over empty tables, so the total is what shows that no table
    // ended early. It has to follow when a class is added to the tables or taken out.
    EXPECT_EQ(bound, 139);
}

// For every class with stored members the kernel's description, prepared over the compiled row,
// agrees with the compiled class: the same members in the same order, basic members of the same
// type, and each member's place and size in memory the compiled one.
TEST_F(RunDatabase, TheDescriptionsAgreeWithTheCompiledMembers) {
    ASSERT_NO_FATAL_FAILURE(OpenNewRun());
    OdClassDict* dict = base->GetDictionary();
    int count = 0;
    const RunClassLayout* layouts = RunClassLayouts(count);
    ASSERT_GT(count, 0);
    int checked = 0;
    for (int i = 0; i < count; ++i) {
        const RunClassLayout& layout = layouts[i];
        SCOPED_TRACE(layout.name);
        const OdClassId& id = layout.identifier->GetLocalClassId();
        OdMetaType* desc = nullptr;
        ASSERT_EQ(dict->GetDescById(desc, id.GetClass()), 0);
        ASSERT_NE(desc, nullptr);
        // Checked before the member walk because the pointer is called there for each member.
        ASSERT_NE(desc->memberOffsetFn, nullptr);
        OdMetaClass* cls = desc->AsMetaClass();
        ASSERT_NE(cls, nullptr);
        // Has to hold before the walk starts: number indexes layout.members, and a description
        // with more members than the compiled class would read past that array.
        ASSERT_EQ(static_cast<int>(cls->GetNumMember()), layout.count);
        OdMember* member = nullptr;
        int number = 0;
        // The first call goes to the start and the later ones step one on from the current member,
        // until a nonzero result ends the walk. number rises together with the step, so it stays
        // the index of member.
        for (int rc = cls->GetMember(member, 0, OdSTART); rc == 0;
             rc = cls->GetMember(member, 1, OdCURRENT), ++number) {
            const RunMemberLayout& compiled = layout.members[number];
            SCOPED_TRACE(compiled.name);
            EXPECT_STREQ(member->membername.StrGet(), compiled.name);
            // A negative type code means that there is no basic type to compare; such a member is
            // still checked for its name, size and place.
            if (compiled.typeCode >= 0) {
                auto* typed = dynamic_cast<OdTypeMember*>(member);
                ASSERT_NE(typed, nullptr);
                EXPECT_EQ(typed->typeId, compiled.typeCode);
            }
            EXPECT_EQ(member->memsize, compiled.size);
            // The layout entry of the member carries the compiled offset.
            const int32_t offset = desc->memberOffsetFn(layout.identifier, 0, number, nullptr);
            EXPECT_GE(offset, 0);
            // The entry is found by the address of its member and not by its index. This walk runs
            // inside the member walk on the same class, so it relies on the two calls keeping
            // separate positions.
            OdMemberParam* param = nullptr;
            bool placed = false;
            for (int walk = cls->GetMemberParam(param, 0, OdSTART); walk == 0;
                 walk = cls->GetMemberParam(param, 1, OdCURRENT))
                if (param->member == member) {
                    EXPECT_EQ(param->memoffset, offset);
                    placed = true;
                }
            // Without this flag a member that has no entry in the list would pass, because the
            // offset comparison would never have run.
            EXPECT_TRUE(placed);
            ++checked;
        }
        // A nonzero result ends the walk whether it means the end or an error, so the count is
        // compared to catch a walk that stopped early.
        EXPECT_EQ(number, layout.count);
    }
    EXPECT_GT(checked, 300);
}

// A receiver with units, references and sets is stored, the run closed and opened again, and
// the receiver read back through its compiled class.
TEST_F(RunDatabase, ObjectsComeBackThroughTheirRows) {
    ASSERT_NO_FATAL_FAILURE(OpenNewRun());
    ASSERT_EQ(base->BeginTransaction(), 1);
    auto* point = new FNamedPoint();  // the coordinates are its base's members
    ASSERT_EQ(point->Assign(base), 0);
    point->theNumber = 7;
    point->theX = 10.5f;
    point->theY = -3.0f;
    point->theZ = 100.25f;
    auto* receiver = new FReceiver();
    ASSERT_EQ(receiver->Assign(base), 0);
    receiver->theName = OdString("Receiver12");
    receiver->theHeight = 6.5f;
    receiver->theDwellingUnits = 3;
    receiver->theImpactCriteria = 71.0f;
    // The set is one of FPoint, but the object put in is an FNamedPoint; the cast after reading
    // back checks that its class was kept.
    ASSERT_EQ(receiver->thePoint.Append(point, 1), 0);
    // Results with an array and a perturbation result with its set of floats.
    auto* results = new FReceiverResults();
    ASSERT_EQ(results->Assign(base), 0);
    // The values run from 0 to 4 in steps of 0.5, which a float holds exactly, so they can be
    // compared for equality after the reload.
    for (int i = 0; i < 9; ++i) results->theVehicleEnergies[i] = static_cast<float>(i) * 0.5f;
    results->theBarrierEnergy = 1234.5f;
    auto* perturbation = new FPerturbVectorResult();
    ASSERT_EQ(perturbation->Assign(base), 0);
    for (float energy : {0.25f, -1.0f, 8.0f}) ASSERT_EQ(perturbation->theEnergies.Append(energy), 0);
    ASSERT_EQ(results->thePerturbResults.Append(perturbation, 1), 0);
    ASSERT_EQ(receiver->theResults.SetReference(results, 0), 0);
    // What is referred to is stored before what refers to it. The point gets no Store of its own:
    // the deep store of the receiver has to reach it through thePoint.
    ASSERT_EQ(perturbation->Store(OdDEEP), 0);
    ASSERT_EQ(results->Store(OdDEEP), 0);
    ASSERT_EQ(receiver->Store(OdDEEP), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    // The test's own holds are given back before the run is closed, so what is read later comes
    // from the database and not from these objects.
    receiver->Forget();
    point->Forget();
    results->Forget();
    perturbation->Forget();
    ASSERT_NO_FATAL_FAILURE(CloseRun());

    ASSERT_NO_FATAL_FAILURE(OpenRun());
    FReceiverAllSet receivers(base);
    ASSERT_EQ(receivers.GetNum(), 1u);
    FReceiver* read = nullptr;
    ASSERT_EQ(receivers.Get(read, 0, OdSTART), 0);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->theName.StrGet(), "Receiver12");
    EXPECT_TRUE(read->theNotes.IsEmpty());
    EXPECT_EQ(read->theHeight.Value(), 6.5f);
    EXPECT_STREQ(read->theHeight.UnitText(1), "m");  // the member's own conversions
    EXPECT_EQ(read->theDwellingUnits, 3);
    EXPECT_EQ(read->theImpactCriteria, 71.0f);
    // Not assigned above, so 10 is the default of the class; the same goes for the empty notes.
    EXPECT_EQ(read->theSubstantialIncrease, 10.0f);
    FReceiverResults* readResults = nullptr;
    ASSERT_EQ(read->theResults.Get(readResults), 0);
    ASSERT_NE(readResults, nullptr);
    EXPECT_EQ(readResults->theBarrierEnergy, 1234.5f);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(readResults->theVehicleEnergies[i], i * 0.5f) << i;
    FPerturbVectorResult* readPerturbation = nullptr;
    ASSERT_EQ(readResults->thePerturbResults.Get(readPerturbation, 0, OdSTART), 0);
    ASSERT_NE(readPerturbation, nullptr);
    ASSERT_EQ(readPerturbation->theEnergies.GetNum(), 3u);
    float energy = 0;
    // Positions count from zero: of 0.25, -1 and 8, position 1 is -1. Get then reads at the
    // position that Seek left.
    ASSERT_EQ(readPerturbation->theEnergies.Seek(1, OdSTART), 0);
    ASSERT_EQ(readPerturbation->theEnergies.Get(energy), 0);
    EXPECT_EQ(energy, -1.0f);
    // Every object taken with Get goes back with Unget, the inner ones first. The receiver goes
    // last, since its sets and references are needed to give back the others.
    EXPECT_GE(readResults->thePerturbResults.Unget(readPerturbation), 0);
    EXPECT_GE(read->theResults.Unget(readResults), 0);
    ASSERT_EQ(read->thePoint.GetNum(), 1u);
    FPoint* readPoint = nullptr;
    ASSERT_EQ(read->thePoint.Get(readPoint, 0, OdSTART), 0);
    ASSERT_NE(readPoint, nullptr);
    EXPECT_EQ(readPoint->theNumber, 7);
    EXPECT_EQ(readPoint->theX.Value(), 10.5f);
    EXPECT_EQ(readPoint->theY.Value(), -3.0f);
    EXPECT_EQ(readPoint->theZ.Value(), 100.25f);
    EXPECT_EQ(readPoint->GetBase(), base);
    auto* named = dynamic_cast<FNamedPoint*>(readPoint);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->theName.StrGet(), "point");
    EXPECT_GE(read->thePoint.Unget(readPoint), 0);
    EXPECT_GE(receivers.Unget(read), 0);
}

// A typed query made without database or class id selects receivers by their notes (member 1)
// from the extent.
TEST_F(RunDatabase, TypedQueriesSelectFromTheExtent) {
    ASSERT_NO_FATAL_FAILURE(OpenNewRun());
    ASSERT_EQ(base->BeginTransaction(), 1);
    // Two of the three receivers match the query below, so a query that selects everything or
    // stops at the first match gives a wrong count.
    for (const char* notes : {"north", "south", "north"}) {
        auto* receiver = new FReceiver();
        ASSERT_EQ(receiver->Assign(base), 0);
        receiver->theNotes = OdString(notes);
        ASSERT_EQ(receiver->Store(OdDEEP), 0);
        receiver->Forget();
    }
    ASSERT_EQ(base->CommitTransaction(), 0);
    FReceiverQuery query(nullptr, nullptr, 0);
    ASSERT_EQ(query.SetDescription(OdString("north"), 1), 0);
    FReceiverAllSet receivers(base);
    FReceiverOnDemandLSet found(base, 0);
    ASSERT_EQ(receivers.Query(&query, &found, nullptr, nullptr), 0);
    ASSERT_EQ(found.GetNum(), 2u);
    FReceiver* first = nullptr;
    ASSERT_EQ(found.Get(first, 0, OdSTART), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->theNotes.StrGet(), "north");
    EXPECT_GE(found.Unget(first), 0);
}

// The kernel is running from SetUp, but no run is opened and the receiver is never assigned, so it
// has no base. Its name is the one that the constructor gives it.
TEST_F(RunDatabase, AnObjectMadeInMemoryBelongsToNoRun) {
    FReceiver fresh;
    EXPECT_EQ(fresh.GetBase(), nullptr);
    EXPECT_STREQ(fresh.theName.StrGet(), "Receiver");
}

// A dictionary of the run's classes made by hand: under another directory, or without the
// generation time.
int MakeDictionary(const char* name, bool generationTime) {
    OdClassDict dict;
    int r = dict.Connect(OdString(""));
    if (r == 0) r = dict.Create(OdString(name), 0, 0, nullptr);
    if (r != 0) return r;
    r = dict.BeginModify();
    if (r == 0) r = AddRunClasses(dict);
    if (r == 0) r = dict.EndModify();
    // Set after EndModify, on the admin of the finished dictionary. Without this step the
    // dictionary keeps a time that the binding refuses with -2073.
    if (r == 0 && generationTime)
        r = dynamic_cast<OdLocalAdmin*>(dict.GetAdmin())
                ->SetCreationTime(OdDateTime(OdDate(1995, 10, 12), OdTime(18, 37, 10)));
    // The dictionary is closed even when a step after Create failed, and the first error wins: the
    // result of Close is returned when all the steps before it gave 0.
    const int closed = dict.Close();
    return r != 0 ? r : closed;
}

// Each case has one thing wrong, so the two codes tell the checks apart. The name dict/late
// differs from dict/run as well, yet it is refused for its time; other/run has the right time and
// is refused for its name.
TEST_F(RunDatabase, BindingNeedsTheRegisteredNameAndTime) {
    // SetUp makes just dbs/dict, and the second case puts its dictionary into this directory.
    std::filesystem::create_directories(dir / "dbs" / "other");
    struct Case {
        const char* what;
        const char* name;
        bool generationTime;
        int result;
    } cases[] = {
        {"another time", "dict/late", false, -2073},
        {"another name", "other/run", true, -2004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(MakeDictionary(c.name, c.generationTime), 0);
        OdClassDict* dict = nullptr;
        const int r = root->GetDictionary(OdString(""), OdString(c.name), 1, dict);
        EXPECT_EQ(r, c.result);
        // A positive result means that the root handed the dictionary out and must get it back.
        // After a failure the pointer is either null or an object left to the caller, and delete
        // copes with both.
        if (r > 0)
            root->UngetDictionary(dict);
        else
            delete dict;
    }
}

// The name is refused with another directory and also without one, although both end in run. The
// last check shows that the refusal leaves no directory behind.
TEST_F(RunDatabase, OnlyTheRunAssociationNameIsAccepted) {
    EXPECT_EQ(CreateRunDictionary(OdString("other/run")), -2002);
    EXPECT_EQ(CreateRunDictionary(OdString("run")), -2002);
    EXPECT_FALSE(std::filesystem::exists(dir / "dbs" / "other"));
}

}  // namespace
