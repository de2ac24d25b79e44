// The compiled side of the run's classes without a database: member offsets along identifier
// paths, address points, the row functions and the identities of the companions.
#include <nobject/dictclasses.h>

#include <odcore/odmeta.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Byte distance of a member from the start of its object, narrowed to the type OdOffsets answers
// with.
int32_t OffsetOf(const void* object, const void* member) {
    return static_cast<int32_t>(static_cast<const char*>(member) -
                                static_cast<const char*>(object));
}

// The row of a class in the seven tables, null when it has none.
const OdFactoryTab* RowOf(const OdClassIdentifier& identifier) {
    // Tables are numbered from 1, and each ends with a row whose identifier is null. Rows are
    // matched by the address of the identifier, so pass the static ClassIdentifier of a class; an
    // equal copy would not be found.
    for (int table = 1; table <= 7; ++table)
        for (const OdFactoryTab* row = RunFactoryTable(table); row->classIdentifier; ++row)
            if (row->classIdentifier == &identifier) return row;
    return nullptr;
}

// The expected offsets are measured on a live receiver and compared with what the class answers
// for an identifier path, a level and a member number.
TEST(MemberOffsets, FollowTheIdentifierPathAndTheLevel) {
    FReceiver receiver;
    const int32_t name = OffsetOf(&receiver, &receiver.theName);
    const int32_t flag = OffsetOf(&receiver, &receiver.theIterationEnded);
    const int32_t results = OffsetOf(&receiver, &receiver.theResults);
    // The class number of FReceiver with a different version. The offsets insist on the version,
    // so both cases using it expect -1.
    const OdClassIdentifier otherVersion(0, 144, RunDictionaryName());
    // A path from the class down to its base. With level 2 the second entry is the declaring
    // class, so member 0 is then the first one of FPolylineObject.
    const OdClassIdentifier path[2] = {FReceiver::ClassIdentifier,
                                       FPolylineObject::ClassIdentifier};
    // Level 1 and up says how many path entries to follow, beginning with the class asked; level 0
    // takes the single identifier as the declaring class wherever it sits in the ancestry. Members
    // are counted from 0 within the declaring class, inherited ones excluded: FReceiver has 0 to
    // 13, so 14 gives -1.
    struct Case {
        const char* what;
        const OdClassIdentifier* path;
        int level;
        int member;
        int32_t offset;
    } cases[] = {
        {"own identifier, level 1, first member", &FReceiver::ClassIdentifier, 1, 0, name},
        {"own identifier, level 1, last member", &FReceiver::ClassIdentifier, 1, 13, results},
        {"own identifier, a member past the list", &FReceiver::ClassIdentifier, 1, 14, -1},
        {"own identifier, level 0", &FReceiver::ClassIdentifier, 0, 0, name},
        {"declaring base, level 0", &FPolylineObject::ClassIdentifier, 0, 0, flag},
        {"declaring base, level 0, no such member", &FPolylineObject::ClassIdentifier, 0, 1, -1},
        {"path of two, level 2", path, 2, 0, flag},
        {"base identifier first with level 1", &FPolylineObject::ClassIdentifier, 1, 0, -1},
        {"identifier of another version", &otherVersion, 1, 0, -1},
        {"identifier of another version, level 0", &otherVersion, 0, 0, -1},
        {"a class outside the ancestry", &FRoadway::ClassIdentifier, 0, 0, -1},
        {"no identifier", nullptr, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The function is static and gets no instance here, so the offsets have to come from the
        // class alone.
        EXPECT_EQ(FReceiver::OdOffsets(c.path, c.level, c.member, nullptr), c.offset);
    }
    // Classes without members of their own hand every request to their base.
    FRoadway roadway;
    // The expected value is measured on an FRoadway, so the check also relies on both classes
    // placing the FPolylineObject part alike.
    EXPECT_EQ(FAttenuator::OdOffsets(&FPolylineObject::ClassIdentifier, 0, 0, nullptr),
              OffsetOf(&roadway, &roadway.theIterationEnded));
    // The root has no members to offer, and no base to pass the request to, so even its own
    // identifier answers -1.
    EXPECT_EQ(FObject::OdOffsets(&FObject::ClassIdentifier, 1, 0, nullptr), -1);
    // A unit value's one member is the family root's.
    FCoordinate coordinate;
    // The number is declared by Float32Converter, so that identifier finds it inside a coordinate,
    // whereas the coordinate's own identifier at level 1, asked next, finds nothing.
    EXPECT_EQ(RunUnitClass<FCoordinate>::OdOffsets(&RunUnitClass<Float32Converter>::ClassIdentifier,
                                                  0, 0, nullptr),
              OffsetOf(&coordinate, &coordinate.Value()));
    EXPECT_EQ(RunUnitClass<FCoordinate>::OdOffsets(&RunUnitClass<FCoordinate>::ClassIdentifier, 1,
                                                  0, nullptr),
              -1);
    EXPECT_EQ(FRangeStruct::OdOffsets(&FRangeStruct::ClassIdentifier, 1, 2, nullptr),
              static_cast<int32_t>(offsetof(FRangeStruct, theStep)));
}

// The application constructors give the schema's defaults: plain numbers, unit values (stored in
// English units), records, matrices and texts.
TEST(Defaults, PreferencesAndResultsVersion) {
    FPreferences preferences;
    // Stored in feet; read as metric these are about 3.5 m and 150 m. The exact comparison holds
    // because both sides round the same decimal to the same float.
    EXPECT_EQ(preferences.theSubsourceHeight.Value(), 11.48f);
    EXPECT_EQ(preferences.theDistanceLimit.Value(), 492.13f);
    EXPECT_EQ(preferences.theUnits, 1);
    EXPECT_EQ(preferences.theRelativeHumidity, 50);
    EXPECT_EQ(*preferences.theTemperature.ValueRef(), 68);
    EXPECT_EQ(preferences.theDefaultGroundType, 4);
    EXPECT_EQ(preferences.theDefaultBarrier, nullptr);
    // Gathered into one array so that a single loop compares them and names the failing index. The
    // order has to match the expected list below.
    const float receiverDefaults[] = {
        preferences.theReceiverHeight.Value(), static_cast<float>(preferences.theReceiverDwellingUnits),
        preferences.theReceiverAdjustmentFactor, preferences.theReceiverNoiseReductionGoal,
        preferences.theReceiverExistingLevel, preferences.theReceiverImpactCriteria,
        preferences.theReceiverSubstantialIncrease};
    const float expected[] = {4.92f, 1, 0, 8, 0, 66, 10};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(receiverDefaults[i], expected[i]) << i;
    EXPECT_EQ(preferences.theAbsoluteContourLevels.theMinimum, 0.0f);
    EXPECT_EQ(preferences.theAbsoluteContourLevels.theMaximum, 150.0f);
    EXPECT_EQ(preferences.theAbsoluteContourLevels.theStep, 5.0f);
    EXPECT_EQ(preferences.theRelativeContourLevels.theMinimum, -30.0f);
    EXPECT_EQ(preferences.theRelativeContourLevels.theMaximum, 30.0f);
    EXPECT_EQ(preferences.theRelativeContourLevels.theStep, 1.0f);
    for (int i = 0; i < 16; ++i) {
        // The 16 numbers form a 4 x 4 identity matrix, whose diagonal lies at indices 0, 5, 10 and
        // 15, the multiples of 5.
        const double diagonal = i % 5 == 0 ? 1.0 : 0.0;
        EXPECT_EQ(preferences.thePlanRegistration[i], diagonal) << i;
        EXPECT_EQ(preferences.theProfileRegistration[i], diagonal) << i;
        EXPECT_EQ(preferences.theDXFRegistration[i], diagonal) << i;
    }
    EXPECT_EQ(preferences.theResultsState, 0);
    EXPECT_EQ(preferences.theReceiverCounter, 0);
    EXPECT_EQ(preferences.theRVSurfacePointCounter, 0);
    EXPECT_EQ(preferences.thePrintScaleLength.Value(), 100.0f);
    EXPECT_TRUE(preferences.theRunTitle.IsEmpty());
    FResultsVersion version;
    EXPECT_STREQ(version.theVersionText.StrGet(), "RKV 2.0");
    RVReceiver location;
    // This is the largest finite float, so a fresh location cannot pass for one whose increase was
    // computed as zero.
    EXPECT_EQ(location.theComputedIncrease, 3.4028234663852886e38f);
    FVehicleFlowStruct flow;
    EXPECT_EQ(flow.theVehicleType, 9);
    EXPECT_EQ(flow.theHourlySpeed.Value(), 0.0f);
}

TEST(AddressPoints, NameTheInstanceWithinItsAncestryOnly) {
    FBarrierPoint point;
    // Classes in the ancestry are expected at the very address of the object, so one pointer
    // serves for all the positive cases.
    void* self = &point;
    // Here the version is ignored and the class number is enough, unlike in the member offsets,
    // where another version is refused.
    const OdClassIdentifier otherVersion(7, 125, RunDictionaryName());
    // An identifier that names no class asks for the object itself.
    const OdClassIdentifier noClass(0, 0, nullptr);
    EXPECT_EQ(point.GetAddressPoint(FBarrierPoint::ClassIdentifier), self);
    EXPECT_EQ(point.GetAddressPoint(FPoint::ClassIdentifier), self);
    EXPECT_EQ(point.GetAddressPoint(otherVersion), self);  // FNamedPoint in another version
    EXPECT_EQ(point.GetAddressPoint(noClass), self);
    // FRoadPoint is a point too but not an ancestor of FBarrierPoint. Null tells the caller that
    // the cast is not possible.
    EXPECT_EQ(point.GetAddressPoint(FRoadPoint::ClassIdentifier), nullptr);
    EXPECT_EQ(point.GetAddressPoint(FReceiver::ClassIdentifier), nullptr);
}

TEST(Rows, CreateAtAPlaceOrOnTheHeapAndDeleteNothingForNull) {
    const OdFactoryTab* receiverRow = RowOf(FReceiver::ClassIdentifier);
    ASSERT_NE(receiverRow, nullptr);
    EXPECT_EQ(receiverRow->objectSize, sizeof(FReceiver));
    // Raw storage with the alignment of the class, so that the row can construct the object in it.
    alignas(FReceiver) unsigned char place[sizeof(FReceiver)];
    OdPtr2SurrTuple* tuple = nullptr;
    // Given a place, the row constructs there and returns that address; given null, as in the loop
    // below, it allocates.
    OdObject* made = receiverRow->create(nullptr, nullptr, tuple, place);
    EXPECT_EQ(static_cast<void*>(made), static_cast<void*>(place));
    EXPECT_TRUE(static_cast<FReceiver*>(made)->theName.IsEmpty());  // no application defaults
    // The storage belongs to this function, so the object is ended by its destructor alone. The
    // row's destroy is kept for objects that create put on the heap.
    static_cast<FReceiver*>(made)->~FReceiver();

    // The float set is made on the heap whatever place it is given.
    const OdFactoryTab* floatRow = RowOf(floatLSet::ClassIdentifier);
    ASSERT_NE(floatRow, nullptr);
    alignas(floatLSet) unsigned char setPlace[sizeof(floatLSet)];
    // The place goes unused, so nothing was constructed in it and just the returned set has to be
    // destroyed.
    OdObject* set = floatRow->create(nullptr, nullptr, tuple, setPlace);
    ASSERT_NE(set, nullptr);
    EXPECT_NE(static_cast<void*>(set), static_cast<void*>(setPlace));
    floatRow->destroy(set);

    // Each row of all seven tables has to accept null in destroy and to create and destroy a heap
    // object, so a newly added class is covered without touching this test.
    for (int table = 1; table <= 7; ++table)
        for (const OdFactoryTab* row = RunFactoryTable(table); row->classIdentifier; ++row) {
            // Puts the class number into a failure message, since the loop has no other name for
            // the row.
            SCOPED_TRACE(row->classIdentifier->GetLocalClassId().GetClass());
            row->destroy(nullptr);
            OdObject* heap = row->create(nullptr, nullptr, tuple, nullptr);
            ASSERT_NE(heap, nullptr);
            row->destroy(heap);
        }
}

TEST(Rows, CopyRunsRepeatOneSourceAndCopyUnitNumbersOnly) {
    using CopyRun = void (*)(void*, const void*, uint32_t, int);
    using Run = void (*)(void*, uint32_t);
    // The declaring class is given separately because the number of a unit value belongs to the
    // converter at the root of its family, not to the kind whose row is tested.
    struct Case {
        const char* what;
        const OdClassIdentifier* identifier;
        const OdClassIdentifier* declaring;  // of the class that declares the number
    } cases[] = {{"coordinates", &RunUnitClass<FCoordinate>::ClassIdentifier,
                  &RunUnitClass<Float32Converter>::ClassIdentifier},
                 {"temperatures", &RunUnitClass<Int16DegreesCtoF>::ClassIdentifier,
                  &RunUnitClass<Int16Converter>::ClassIdentifier},
                 {"ranges", &FRangeStruct::ClassIdentifier, &FRangeStruct::ClassIdentifier}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OdFactoryTab* row = RowOf(*c.identifier);
        ASSERT_NE(row, nullptr);
        // The slots used here are 0 to construct a run, 1 to destroy it and 2 to copy it. They are
        // cast to their real signatures before the call.
        ASSERT_NE(row->valueFunctions[2], nullptr);
        const uint32_t size = row->objectSize;
        // The trailing parentheses zero the buffers. The comparisons below look at whole elements,
        // so bytes that no constructor writes must be equal on both sides.
        std::unique_ptr<unsigned char[]> source(new unsigned char[size * 3]());
        std::unique_ptr<unsigned char[]> target(new unsigned char[size * 3]());
        // Constructed elements, the source numbered 1, 2, 3.
        reinterpret_cast<Run>(row->valueFunctions[0])(source.get(), 3);
        reinterpret_cast<Run>(row->valueFunctions[0])(target.get(), 3);
        for (int i = 0; i < 3; ++i) {
            void* element = source.get() + size * static_cast<uint32_t>(i);
            // Level 0 with the declaring class gives the offset of the number within an element of
            // this row.
            const int32_t at = row->memberOffset(c.declaring, 0, 0, element);
            ASSERT_GE(at, 0);
            // Temperatures hold a 16-bit number and the other two kinds floats. Writing the wrong
            // width would reach past the member. For ranges just the first of the floats is
            // numbered.
            if (c.identifier == &RunUnitClass<Int16DegreesCtoF>::ClassIdentifier)
                *reinterpret_cast<int16_t*>(static_cast<char*>(element) + at) =
                    static_cast<int16_t>(i + 1);
            else
                *reinterpret_cast<float*>(static_cast<char*>(element) + at) =
                    static_cast<float>(i + 1);
        }
        // With the last argument 1 the source stays at one element: starting from the second, all
        // three targets should become 2. The first and last are compared.
        reinterpret_cast<CopyRun>(row->valueFunctions[2])(target.get(), source.get() + size, 3, 1);
        EXPECT_EQ(std::memcmp(target.get(), source.get() + size, size), 0);
        EXPECT_EQ(std::memcmp(target.get() + 2 * size, source.get() + size, size), 0);
        // With 0 the source advances along with the target, so the run 1, 2, 3 arrives in order
        // and overwrites the repeated values.
        reinterpret_cast<CopyRun>(row->valueFunctions[2])(target.get(), source.get(), 3, 0);
        EXPECT_EQ(std::memcmp(target.get(), source.get(), 3 * size), 0);
        // The buffers are plain bytes to their owners, so the elements have to be destroyed by
        // hand before the memory goes.
        reinterpret_cast<Run>(row->valueFunctions[1])(source.get(), 3);
        reinterpret_cast<Run>(row->valueFunctions[1])(target.get(), 3);
        EXPECT_EQ(reinterpret_cast<int (*)()>(row->valueFunctions[4])(), 0);
    }
    // A unit value keeps its own conversions: only the number crosses.
    const OdFactoryTab* lengthRow = RowOf(RunUnitClass<Float32MetersFeet>::ClassIdentifier);
    ASSERT_NE(lengthRow, nullptr);
    Float32MetersFeet length;
    Float32MetersFeet lengthSource;
    lengthSource = 2.5f;
    // A run of one element copied over a live object. Afterwards it has the new number and still
    // answers with the texts of its kind.
    reinterpret_cast<CopyRun>(lengthRow->valueFunctions[2])(&length, &lengthSource, 1, 0);
    EXPECT_EQ(length.Value(), 2.5f);
    EXPECT_STREQ(length.UnitText(0), "ft");
}

TEST(Companions, NameTheirOwnClassAndTheClassTheyAreAbout) {
    struct Case {
        const char* what;
        // References into the companions declared below, so those objects have to outlive the
        // table.
        const OdClassIdentifier& own;
        const OdClassIdentifier& desc;
        uint16_t ownId;
        uint16_t descId;
    };
    // A companion answers two questions: its own class, and the class it refers to or holds. These
    // can chain: the set 115 is about the reference 110, which in turn is about the receiver 144.
    FReceiverOnDemand receiver;
    FReceiverOnDemandLSet receivers;
    FSegmentIndirectLSet segments;
    // The set is made without a database, which is enough as long as just its identity is asked
    // for.
    FReceiverAllSet extent(nullptr);
    FRoadwayOnDemand roadway;
    FBarrierPointOnDemandLSet barrierPoints;
    const Case cases[] = {
        {"reference", receiver.GetClassIdentifier(), receiver.GetDescIdentifier(), 110, 144},
        {"set of references", receivers.GetClassIdentifier(), receivers.GetDescIdentifier(), 115,
         110},
        {"indirect set", segments.GetClassIdentifier(), segments.GetDescIdentifier(), 198, 187},
        {"derived reference", roadway.GetClassIdentifier(), roadway.GetDescIdentifier(), 108, 146},
        {"derived set", barrierPoints.GetClassIdentifier(), barrierPoints.GetDescIdentifier(), 160,
         104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.own.GetLocalClassId().GetClass(), c.ownId);
        EXPECT_EQ(c.desc.GetLocalClassId().GetClass(), c.descId);
    }
    EXPECT_EQ(extent.GetDescIdentifier().GetLocalClassId().GetClass(), 144);
    EXPECT_EQ(extent.GetDescIdentifier().GetLocalClassId().GetVersion(), 3);
    // Through the engine class, the companion still answers for itself.
    const OdOnDemand& plain = roadway;
    // The addresses are compared, so the answer has to be the class's one static identifier and
    // not an equal copy of it.
    EXPECT_EQ(&plain.GetDescIdentifier(), &FRoadway::ClassIdentifier);
    FLegQuery legs;
    // A query differs from a reference: as its own identifier it gives that of the class it
    // fetches.
    EXPECT_EQ(&legs.GetClassIdentifier(), &FLeg::ClassIdentifier);
    FFreeEnergyQuery energies(nullptr, nullptr, 0);
    EXPECT_EQ(&energies.GetClassIdentifier(), &FFreeEnergy::ClassIdentifier);
}

TEST(Companions, TypedGetOfAnEmptyReferenceLeavesNull) {
    FReceiverOnDemand empty;
    // The pointer is a marker and is not followed. Starting from null would hide a Get that fails
    // without clearing its output.
    FReceiver* loaded = reinterpret_cast<FReceiver*>(&empty);  // anything but null
    EXPECT_EQ(empty.Get(loaded), -2023);
    EXPECT_EQ(loaded, nullptr);
}

TEST(Companions, FloatSetHoldsFloatsAndUngetChangesNothing) {
    floatLSet set;
    EXPECT_EQ(set.GetClassIdentifier().GetLocalClassId().GetClass(), 203);
    float values[] = {1.5f, -1.0f, 3.25f};
    for (float& value : values) ASSERT_EQ(set.Append(value), 0);
    EXPECT_EQ(set.GetNum(), 3u);
    float read = 0;
    // Positions count from 0, so an offset of 1 from the start reaches the second value, -1.0.
    ASSERT_EQ(set.Seek(1, OdSTART), 0);
    ASSERT_EQ(set.Get(read), 0);
    EXPECT_EQ(read, -1.0f);
    float kept = 7.0f;
    // Floats are handed out by value, so giving one back has nothing to release: neither the
    // variable nor the number of elements may change.
    EXPECT_EQ(set.Unget(kept), 0);
    EXPECT_EQ(kept, 7.0f);
    EXPECT_EQ(set.GetNum(), 3u);
    EXPECT_EQ(set.Clear(), 0);
    EXPECT_EQ(set.GetNum(), 0u);
}

}  // namespace
