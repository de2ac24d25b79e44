// The view filter: which kinds a filter shows, the group setters and the assignment that keeps
// the parallel-barrier mode of the destination.
#include <appsvc/planview.h>

#include <gtest/gtest.h>

namespace {

// Goes through SetFlag for each index below kFlagCount, so a flag added under that bound is set
// here without a change to this helper.
FViewFilter AllSet() {
    FViewFilter filter;
    for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag) filter.SetFlag(flag, true);
    return filter;
}

// A parallel-barrier view's filter: analysis locations, parallel roadways and cross-sections.
FViewFilter ParallelDesign() {
    // Turns on four flags: the parallel mode itself and, by the getter table further down, flags
    // 2, 1 and 0. The `parallel` column of the first test depends on exactly this choice.
    FViewFilter filter;
    filter.SetParallelDesign(true);
    filter.SetShowReceivers(true);
    filter.SetShowRoadways(true);
    filter.SetShowBarriers(true);
    return filter;
}

// Checks ShowsType against an empty, a full and a parallel-barrier filter for the same kinds, so a
// wrong answer can be traced to the kind, the flags or the mode.
TEST(ViewFilter, ShowsTypeOfEveryKind) {
    const FViewFilter none;
    const FViewFilter all = AllSet();
    const FViewFilter parallel = ParallelDesign();
    struct Case {
        int kind;
        bool all;
        bool parallel;
    };
    // Kinds -2, 9 and 14 stay hidden even with all flags set: they pin both ends of the range and
    // the gap inside it. Kinds 10 to 13 show in the parallel filter because they follow flags 2,
    // 1, 0 and 0, which it sets; kind 4 follows flag 3, which it leaves off.
    const Case cases[] = {
        {-2, false, false}, {-1, true, false}, {0, true, true},   {1, true, true},   {2, true, true},
        {3, true, false},   {4, true, false},  {5, true, false},  {6, true, false},  {7, true, false},
        {8, true, false},   {9, false, false}, {10, true, true},  {11, true, true},  {12, true, true},
        {13, true, true},   {14, false, false},
    };
    for (const Case& c : cases) {
        // EXPECT failures don't end the loop, so the trace is what tells which kind a failure
        // belongs to.
        SCOPED_TRACE(c.kind);
        EXPECT_FALSE(none.ShowsType(c.kind)) << "a new filter shows nothing";
        EXPECT_EQ(all.ShowsType(c.kind), c.all);
        EXPECT_EQ(parallel.ShowsType(c.kind), c.parallel);
    }
}

TEST(ViewFilter, EachKindFollowsItsOwnFlag) {
    struct Case {
        int kind;
        int flag;
    };
    // The kind is not the flag index: kind 0 follows flag 2 and kind 3 follows flag 6. Several
    // kinds may share a flag: -1 and 4 use flag 3, while 2, 12 and 13 use flag 0.
    const Case cases[] = {{-1, 3}, {0, 2}, {1, 1}, {2, 0},  {3, 6},  {4, 3},  {5, 4},
                          {6, 5},  {7, 7}, {8, 8}, {10, 2}, {11, 1}, {12, 0}, {13, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The flag alone must be enough to show the kind, and below, all the other flags together
        // must not be. Both halves are needed to prove that the kind depends on this flag and no
        // other.
        FViewFilter only;
        only.SetFlag(c.flag, true);
        EXPECT_TRUE(only.ShowsType(c.kind));
        FViewFilter allBut = AllSet();
        allBut.SetFlag(c.flag, false);
        EXPECT_FALSE(allBut.ShowsType(c.kind));
    }
}

TEST(ViewFilter, AssignmentKeepsTheParallelDesignFlagOfTheDestination) {
    FViewFilter plain;
    plain.SetShowBuildings(true);
    plain.SetShowDXFBackground(true);
    FViewFilter parallel = ParallelDesign();
    // The destination starts with receivers, roadways and barriers on and the source has them off,
    // so the loop below also proves that old flags are cleared, not merged.
    parallel = plain;
    EXPECT_TRUE(parallel.IsParallelDesign());
    for (int flag = 0; flag < FViewFilter::kParallelDesign; ++flag)
        EXPECT_EQ(parallel.Flag(flag), plain.Flag(flag)) << flag;

    // Declared first and assigned on its own line on purpose: written as one initialization,
    // operator= would not run and the mode would come along with the source.
    FViewFilter target;
    target = ParallelDesign();
    EXPECT_FALSE(target.IsParallelDesign()) << "nor is it taken from the source";
    EXPECT_TRUE(target.ShowReceivers());

    const FViewFilter copy(ParallelDesign());
    EXPECT_TRUE(copy.IsParallelDesign()) << "a copy is whole";
}

// Each setter is run with true on an empty filter and with false on a full one, so one that
// ignores its argument or touches a neighbouring flag fails.
TEST(ViewFilter, GroupSettersCoverTheEightObjectKindsOnly) {
    struct Case {
        const char* what;
        void (FViewFilter::*set)(bool);
        int first;
    };
    // The last column is the first flag of a run of eight: 0 to 7, 12 to 19 and 21 to 28. The DXF
    // flags 8, 20 and 29 lie just past each run and must keep their value.
    const Case cases[] = {
        {"objects", &FViewFilter::SetAllObjects, 0},
        {"names", &FViewFilter::SetAllText, 12},
        {"numbers", &FViewFilter::SetAllNumbers, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FViewFilter filter;
        (filter.*c.set)(true);
        for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag)
            EXPECT_EQ(filter.Flag(flag), flag >= c.first && flag < c.first + 8) << flag;
        FViewFilter all = AllSet();
        (all.*c.set)(false);
        for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag)
            EXPECT_EQ(all.Flag(flag), !(flag >= c.first && flag < c.first + 8)) << flag;
    }
    // Repeats the upper edge through the named getters: flags 8 to 11 lie between the object run
    // and the name run.
    FViewFilter objects;
    objects.SetAllObjects(true);
    EXPECT_FALSE(objects.ShowDXFObjects());
    EXPECT_FALSE(objects.ShowAttitude());
    EXPECT_FALSE(objects.ShowContourDXF());
    EXPECT_FALSE(objects.ShowDXFBackground());
}

TEST(ViewFilter, GettersAndSettersReadAndWriteTheirOwnFlag) {
    struct Getter {
        bool (FViewFilter::*get)() const;
        int flag;
    };
    // Lists the flags from 0 to 30 without a gap, tying each getter to a fixed index; renumbering
    // the flags means changing this table and the setter table below.
    const Getter getters[] = {
        {&FViewFilter::ShowBarriers, 0},          {&FViewFilter::ShowRoadways, 1},
        {&FViewFilter::ShowReceivers, 2},         {&FViewFilter::ShowTerrainLines, 3},
        {&FViewFilter::ShowGroundZones, 4},       {&FViewFilter::ShowTreeZones, 5},
        {&FViewFilter::ShowBuildings, 6},         {&FViewFilter::ShowContourZones, 7},
        {&FViewFilter::ShowDXFObjects, 8},        {&FViewFilter::ShowAttitude, 9},
        {&FViewFilter::ShowContourDXF, 10},       {&FViewFilter::ShowDXFBackground, 11},
        {&FViewFilter::ShowBarrierText, 12},      {&FViewFilter::ShowRoadwayText, 13},
        {&FViewFilter::ShowReceiverText, 14},     {&FViewFilter::ShowTerrainLineText, 15},
        {&FViewFilter::ShowGroundZoneText, 16},   {&FViewFilter::ShowTreeZoneText, 17},
        {&FViewFilter::ShowBuildingText, 18},     {&FViewFilter::ShowContourZoneText, 19},
        {&FViewFilter::ShowDXFText, 20},          {&FViewFilter::ShowBarrierNumbers, 21},
        {&FViewFilter::ShowRoadwayNumbers, 22},   {&FViewFilter::ShowReceiverNumbers, 23},
        {&FViewFilter::ShowTerrainLineNumbers, 24}, {&FViewFilter::ShowGroundZoneNumbers, 25},
        {&FViewFilter::ShowTreeZoneNumbers, 26},  {&FViewFilter::ShowBuildingNumbers, 27},
        {&FViewFilter::ShowContourZoneNumbers, 28}, {&FViewFilter::ShowDXFNumbers, 29},
        {&FViewFilter::IsParallelDesign, 30},
    };
    for (const Getter& g : getters) {
        SCOPED_TRACE(g.flag);
        FViewFilter filter;
        filter.SetFlag(g.flag, true);
        EXPECT_TRUE((filter.*g.get)());
        // The reverse case catches a getter that reads some other flag as well as its own.
        FViewFilter allBut = AllSet();
        allBut.SetFlag(g.flag, false);
        EXPECT_FALSE((allBut.*g.get)());
    }
    struct Setter {
        void (FViewFilter::*set)(bool);
        int flag;
    };
    const Setter setters[] = {
        {&FViewFilter::SetShowBarriers, 0},    {&FViewFilter::SetShowRoadways, 1},
        {&FViewFilter::SetShowReceivers, 2},   {&FViewFilter::SetShowBuildings, 6},
        {&FViewFilter::SetShowDXFObjects, 8},  {&FViewFilter::SetShowAttitude, 9},
        {&FViewFilter::SetShowContourDXF, 10}, {&FViewFilter::SetShowDXFBackground, 11},
        {&FViewFilter::SetShowReceiverText, 14}, {&FViewFilter::SetShowReceiverNumbers, 23},
        {&FViewFilter::SetParallelDesign, 30},
    };
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.flag);
        FViewFilter filter;
        (filter.*s.set)(true);
        // Compares the whole filter, not just the flag set: after SetShowBuildings(true), index 6
        // must be true and the others false.
        for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag) EXPECT_EQ(filter.Flag(flag), flag == s.flag);
    }
}

}  // namespace
