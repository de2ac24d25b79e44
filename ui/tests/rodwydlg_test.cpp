// The roadway input dialog on real runs: a new roadway on an empty run and its pages, the pavement
// check of the point grid, the traffic page and visible columns of each traffic method, the flow
// row text and its reading, traffic rows inserted and deleted inside the edit, copying a segment's
// traffic to the others, and the vehicle list after the user vehicles changed.
#include "inputdlg_fixture.h"

#include <ui/dialogs/rodwydlg.h>

#include <algorithm>
#include <cmath>

using namespace inputdlg_test;
namespace st = spread::testing;
namespace ut = uiframe::testing;

namespace {

// The helpers build a stored run first; the dialog is opened on it afterwards and read through its
// pages and grids. Grid rows and columns count from 1, while points and flow records count from 0,
// so grid row 5 is flow record 4.
class RoadwayDialog : public InputDialogTest {
protected:
    // Stores a roadway named name with the given number of points ("P1", "P2", ... at x = 100 ft
    // apart), each point with its own copy of the roadway's traffic (five records, all 0).
    static void StoreRoadway(FGVSDocument& run, const char* name, int points) {
        FPreferences* preferences = run.GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        FRoadway* roadway = preferences->NewRoadway(nullptr);
        ASSERT_NE(roadway, nullptr);
        roadway->theName = name;
        // The roadway is assigned before its points are made and stored after they have been
        // appended. A failing ASSERT leaves only this helper, so the tests notice an incomplete
        // roadway by its points or segments.
        ASSERT_GE(roadway->Assign(run.GetBase()), 0);
        for (int i = 0; i < points; ++i) {
            auto* point = static_cast<FRoadPoint*>(roadway->NewPoint(preferences, nullptr));
            ASSERT_NE(point, nullptr);
            ASSERT_GE(point->Assign(run.GetBase()), 0);
            point->X().Value() = 100.0f * static_cast<float>(i);
            // The name is 1-based where the index is 0-based: point 0 is "P1". The copy question
            // quotes this name.
            point->theName = ("P" + std::to_string(i + 1)).c_str();
            ASSERT_GE(point->Store(OdDEEP), 0);
            ASSERT_GE(roadway->thePoints.Append(point, 1), 0);
            point->Forget();
        }
        ASSERT_GE(roadway->Store(OdDEEP), 0);
        roadway->Forget();
        preferences->Forget();
    }

    FGVSDocument* RunWithRoadway(const std::string& name, int units, int method = 0, int points = 3,
                                 const char* roadwayName = "Roadway3") {
        // The values are captured by copy. In the tests units 0 shows feet and mph, and 1 shows
        // km/h; method 0 to 3 picks the traffic page.
        return MakeRun(name, units, 0, [=](FGVSDocument& run) {
            FPreferences* preferences = run.GetRunPreferences();
            // The traffic method is stored in the preferences before the roadway is made and
            // before a dialog opens, so the dialog finds it when it chooses its page.
            preferences->theTrafficEntryType = method;
            EXPECT_GE(preferences->Store(OdDEEP), 0);
            preferences->Forget();
            StoreRoadway(run, roadwayName, points);
        });
    }

    // The caller gives the point back with Unget on the roadway's point set. On a failed read the
    // check reports it and the pointer may be null.
    static FRoadPoint* PointAt(FRoadway& roadway, int index) {
        FRoadPoint* point = nullptr;
        EXPECT_GE(roadway.thePoints.Get(point, index, OdSTART), 0);
        return point;
    }

    struct Flow {
        int type;
        int volume;
    };
    // The flow records of the definition that point index of roadway refers to, read from the
    // database, and the definition's name and private flag.
    static std::vector<Flow> Flows(FRoadway& roadway, int index, std::string* name = nullptr, int* isPrivate = nullptr) {
        std::vector<Flow> flows;
        FRoadPoint* point = PointAt(roadway, index);
        if (point == nullptr) return flows;
        FTrafficChoice* choice = nullptr;
        EXPECT_EQ(point->theTraffic.Get(choice), 0);
        if (choice != nullptr) {
            // The definition is read again before its records are listed, so the result is the
            // database's state and not a copy changed only in memory.
            EXPECT_GE(choice->Refresh(), 0);
            if (name != nullptr) *name = choice->theName.StrGet();
            if (isPrivate != nullptr) *isPrivate = choice->thePrivate;
            // The count is taken once at the start. A record that cannot be read ends the loop,
            // and the short vector then fails the size check in the test.
            for (int i = 0, n = static_cast<int>(choice->theFlows.GetNum()); i < n; ++i) {
                FVehicleFlowStruct* record = nullptr;
                EXPECT_EQ(choice->theFlows.Get(record, i, OdSTART), 0);
                if (record == nullptr) break;
                flows.push_back({record->theVehicleType, record->theHourlyVolume});
                choice->theFlows.Unget(record);
            }
            // What was taken is given back from the inside out: each record to the flows, the
            // definition to the point's reference, the point to the roadway.
            point->theTraffic.Unget(choice);
        }
        roadway.thePoints.Unget(point);
        return flows;
    }

    static void ShowTraffic(FRoadwayDialog& dialog) {
        ut::ClickTab(*dialog.Tabs(), kRoadwayTrafficTab);
        Pump();
        ASSERT_EQ(dialog.CurrentIndex(), kRoadwayTrafficTab);
        // Leaves the grid at its first row, where the tests go on to read and type.
        st::ScrollToRow(*dialog.TrafficGrid(), 1);
    }

    // The titles of the traffic grid's visible columns.
    static std::vector<std::string> VisibleTrafficTitles(FRoadwayDialog& dialog) {
        std::vector<std::string> titles;
        // A hidden column is one of width 0, so the width decides which titles are listed. Columns
        // start at 1 and the last one is included.
        for (int c = 1; c <= dialog.TrafficGrid()->SSGetMaxCols(); ++c)
            if (dialog.TrafficGrid()->SSGetColWidth(c) > 0)
                titles.push_back(dialog.TrafficGrid()->SSGetData(c, spread::SS_HEADER));
        return titles;
    }
};

TEST_F(RoadwayDialog, AnEmptyRunOpensOnANewRoadwayWhoseSegmentsHaveFiveVehicleRows) {
    FGVSDocument* run = MakeRun("empty", 0);
    ASSERT_NE(run, nullptr);
    // The run has no roadway, so the dialog itself has to make one; its default name and the
    // default values of the pages are what the next checks read.
    FRoadwayDialog* dialog = Open<FRoadwayDialog>(*run);
    FRoadway* roadway = dialog->Current();
    ASSERT_NE(roadway, nullptr);
    EXPECT_STREQ(roadway->theName.StrGet(), "Roadway1");
    auto* general = dynamic_cast<FRoadwayGeometricsDialog*>(dialog->CurrentPage());
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->WidthEdit()->GetText(), "12.00");
    EXPECT_EQ(general->WidthEdit()->UnitsLabel()->GetText(), "Width (ft):");
    EXPECT_EQ(general->PavementEdit()->GetText(), "Average");
    EXPECT_EQ(dialog->Grid()->SSGetData(3, spread::SS_HEADER), "X (ft)");
    EXPECT_EQ(dialog->Grid()->SSGetColWidth(8), 0.0) << "General hides the point notes";
    EXPECT_GT(dialog->Grid()->SSGetColWidth(6), 0.0);

    ut::ClickTab(*dialog->Tabs(), kRoadwayFlowControlTab);
    Pump();
    auto* flow = dynamic_cast<FRoadwayAccelDialog*>(dialog->CurrentPage());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->AffectedEdit()->GetText(), "100");
    EXPECT_EQ(flow->DeviceList()->GetSelIndex(), 0);
    EXPECT_EQ(flow->DeviceList()->GetText(), "None");
    EXPECT_EQ(flow->SpeedEdit()->UnitsLabel()->GetText(), "Speed Constraint (mph):");
    // On the flow control page columns 3 to 8, which start with X on the general page, have width
    // 0.
    for (int c = 3; c <= 8; ++c) EXPECT_EQ(dialog->Grid()->SSGetColWidth(c), 0.0) << c;
    Shot(*dialog, "roadway-flowcontrol");

    // Two points make one segment; its traffic is the roadway's: the five standard vehicles.
    ut::ClickTab(*dialog->Tabs(), kRoadwayGeneralTab);
    Pump();
    // Rows are appended on the general page, where the point grid is shown. Two are needed,
    // because one point alone would give the traffic page no segment.
    dialog->AppendRow();
    dialog->AppendRow();
    ASSERT_EQ(dialog->GetPointCount(), 2);
    ShowTraffic(*dialog);
    EXPECT_FALSE(dialog->Grid()->IsWindowVisible());
    EXPECT_TRUE(dialog->TrafficGrid()->IsWindowVisible());
    FRoadwayTrafficChildTabDialog* page = dialog->TrafficPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->SegmentList()->GetCount(), 1);
    EXPECT_EQ(page->SegmentList()->GetSelIndex(), 0);
    const char* vehicles[] = {"Auto", "Medium Truck", "Heavy Truck", "Buses", "Motorcycle"};
    // This is the grid's number of data rows. It is an ASSERT because the loop below reads rows 1
    // to 5.
    ASSERT_EQ(dialog->TrafficGrid()->SSVGetMax(), 5);
    for (int row = 1; row <= 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(st::CellText(*dialog->TrafficGrid(), 1, row), vehicles[row - 1]);
        EXPECT_EQ(st::CellText(*dialog->TrafficGrid(), 2, row), "0");
        EXPECT_EQ(st::CellText(*dialog->TrafficGrid(), 3, row), "0.00");
    }
    EXPECT_EQ(dialog->TrafficGrid()->SSGetData(3, spread::SS_HEADER), "Speed (mph)");
    // The typed rows keep their numeric kinds after the reload; a percentage may be 100.
    EXPECT_EQ(dialog->TrafficGrid()->SSGetCellType(2, 1).type, spread::SS_TYPE_INTEGER);
    EXPECT_EQ(dialog->TrafficGrid()->SSGetCellType(3, 5).type, spread::SS_TYPE_FLOAT);
    EXPECT_EQ(dialog->TrafficGrid()->SSGetCellType(4, 1).intMax, 100);
    EXPECT_EQ(dialog->TrafficGrid()->SSGetCellType(1, 1).type, spread::SS_TYPE_COMBOBOX);
    Shot(*dialog, "roadway-traffic");
    // Closed while the run is open: what it made and never stored goes with it.
    delete dialog;
    Pump();
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(RoadwayDialog, APavementNameOtherThanTheFourIsAdvisedAndReadAsAverage) {
    struct Case {
        const char* typed;
        size_t boxes;
        int stored;
    };
    // "average" differs from "Average" only in its first letter and is still advised against, so
    // the comparison respects case. "Concrete" is advised against too. Both are stored as 0, while
    // "PCC" and "OGAC" keep their own numbers 3 and 2.
    const Case cases[] = {{"average", 1, 0}, {"PCC", 0, 3}, {"OGAC", 0, 2}, {"Concrete", 1, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FGVSDocument* run = RunWithRoadway("pavement" + std::to_string(n++), 0);
        ASSERT_NE(run, nullptr);
        FRoadwayDialog* dialog = Open<FRoadwayDialog>(*run);
        // The script's list grows over the cases, so only the difference to this count is
        // compared.
        const size_t before = script->MessageBoxes().size();
        // An answer is queued only where a box is expected, and before the typing that brings it
        // up.
        if (c.boxes > 0) script->AnswerMessageBoxes({uiframe::IDOK});
        st::ScrollToRow(*dialog->Grid(), 1);
        ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), 6, 1, c.typed));
        Pump();
        ASSERT_EQ(script->MessageBoxes().size() - before, c.boxes);
        if (c.boxes > 0) {
            EXPECT_EQ(script->MessageBoxes().back().caption, "Unknown Pavement Type");
            EXPECT_EQ(script->MessageBoxes().back().text, "Pavement Type should be Average. SEE KVRA POLICY.");
        }
        // The cell turns red for accepted names as well, as the check runs in each case: the color
        // marks an edited cell and not a rejected one.
        EXPECT_EQ(st::CellTextColor(*dialog->Grid(), 6, 1), uiframe::TColor::LtRed);
        EXPECT_EQ(st::CellText(*dialog->Grid(), 6, 1), c.typed) << "the typed text stays in the cell";
        ASSERT_TRUE(dialog->Apply(false));
        FRoadPoint* point = PointAt(*dialog->Current(), 0);
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->thePavementType, c.stored);
        dialog->Current()->thePoints.Unget(point);
        // The change was applied to the run but not saved, so closing it asks. The answer has to
        // be queued before Close, and No drops the change.
        script->AnswerMessageBoxes({uiframe::IDNO});  // the save question of the changed run
        ASSERT_TRUE(run->Close());
        manager->CloseDoc(*run);
    }
}

TEST_F(RoadwayDialog, TheTrafficMethodChoosesTheTrafficPageAndItsColumns) {
    struct Case {
        int method;
        const char* caption;
        std::vector<std::string> columns;
        // Zero stands for a page without a total field, as in the hourly method. The check below
        // uses it only to decide whether TotalEdit may be null.
        int totalId;
    };
    const Case cases[] = {
        {0, "LAeq1h Hourly", {"Vehicle Type", "Veh/hr", "Speed (mph)"}, 0},
        {1, "LAeq1h Percent", {"Vehicle Type", "Percent", "Speed (mph)"}, kTotalHourlyVolumeEdit},
        {2, "Ldn", {"Vehicle Type", "% Day", "% Night", "Speed (mph)"}, kLdnDailyTrafficEdit},
        {3, "Lden", {"Vehicle Type", "% Day", "% Evening", "% Night", "Speed (mph)"}, kLdenDailyTrafficEdit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        FGVSDocument* run = RunWithRoadway("method" + std::to_string(c.method), 0, c.method);
        ASSERT_NE(run, nullptr);
        FRoadwayDialog* dialog = Open<FRoadwayDialog>(*run);
        char caption[40] = {};
        dialog->GetTabCaption(kRoadwayTrafficTab, caption, sizeof caption);
        EXPECT_STREQ(caption, c.caption);
        ShowTraffic(*dialog);
        FRoadwayTrafficChildTabDialog* page = dialog->TrafficPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Method(), c.method);
        // The four pages have consecutive resource numbers, so the method is the offset: method 2
        // is the base number plus 2. A page added out of this order would break the choice.
        EXPECT_EQ(page->GetResId(), kRoadwayTrafficPageId + c.method);
        EXPECT_EQ(VisibleTrafficTitles(*dialog), c.columns);
        EXPECT_EQ(page->SegmentList()->GetCount(), 2) << "three points make two segments";
        EXPECT_EQ(page->TotalEdit() != nullptr, c.totalId != 0);
        if (c.method == 2) Shot(*dialog, "roadway-traffic-ldn");
        ASSERT_TRUE(run->Close());
        manager->CloseDoc(*run);
    }
}

TEST_F(RoadwayDialog, ANewTrafficMethodReplacesTheShownPageAndColumnsAtOnce) {
    FGVSDocument* run = RunWithRoadway("newmethod", 0, 0);
    ASSERT_NE(run, nullptr);
    FRoadwayDialog* dialog = Open<FRoadwayDialog>(*run);
    ShowTraffic(*dialog);
    ASSERT_EQ(dialog->TrafficPage()->Method(), 0);
    // The new method is stored before the views are told. The notification carries no data, so the
    // dialog has to find the new value in the run.
    FPreferences* preferences = run->GetRunPreferences();
    preferences->theTrafficEntryType = 2;
    ASSERT_GE(preferences->Store(OdDEEP), 0);
    preferences->Forget();
    // The qualified name calls the base document's own function directly and not an override in
    // the derived class.
    run->uiframe::TDocument::NotifyViews(vnPreferencesChanged, 0, nullptr);
    Pump();
    // The page is asked for again after the notification, because the one for method 0 has been
    // replaced and a pointer kept from before would no longer be the shown page.
    ASSERT_NE(dialog->TrafficPage(), nullptr);
    EXPECT_EQ(dialog->TrafficPage()->Method(), 2);
    EXPECT_EQ(VisibleTrafficTitles(*dialog), (std::vector<std::string>{"Vehicle Type", "% Day", "% Night", "Speed (mph)"}));
    char caption[40] = {};
    dialog->GetTabCaption(kRoadwayTrafficTab, caption, sizeof caption);
    EXPECT_STREQ(caption, "Ldn");
}

TEST_F(RoadwayDialog, TheSegmentListAndThePlanViewSelectEachOther) {
    FGVSDocument* run = RunWithRoadway("segments", 0);
    ASSERT_NE(run, nullptr);
    // The recording view is attached before the dialog opens, and it stands for a plan view: it
    // records what the dialog announces and later plays the sender of a selection.
    auto* recorder = new RecordingView(*run);
    FRoadwayDialog* dialog = Open<FRoadwayDialog>(*run);
    ShowTraffic(*dialog);
    FRoadwayTrafficChildTabDialog* page = dialog->TrafficPage();
    ASSERT_NE(page, nullptr);
    // Choosing the second segment tells the views (21 with the roadway and the point).
    ut::Select(*page->SegmentList(), 1);
    Pump();
    // Exactly one selection is announced for one choice in the list; a second would mean the
    // dialog had also answered its own notification.
    ASSERT_EQ(recorder->Count(vnSelect), 1);
    // The second segment starts at point 1, so that is the point the notification and
    // SelectedSegment must both name.
    FRoadPoint* second = PointAt(*dialog->Current(), 1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(recorder->entries.back().object == dialog->Current());
    EXPECT_TRUE(recorder->entries.back().second == second);
    EXPECT_EQ(page->SelectedSegment(), second);
    // A view selecting the first segment's point moves the list back.
    FRoadPoint* first = PointAt(*dialog->Current(), 0);
    ViewNotificationStruct picked;
    picked.kind = 1;
    picked.flag = 1;
    picked.object.SetReference(dialog->Current(), 0);
    picked.second.SetReference(first, 0);
    // The notification passes the address of the local structure as an integer, so the structure
    // has to stay alive through the call and the Pump. The recorder is named as the view that
    // takes part as sender.
    run->uiframe::TDocument::NotifyViews(vnSelect, reinterpret_cast<intptr_t>(&picked), recorder);
    Pump();
    EXPECT_EQ(page->SegmentList()->GetSelIndex(), 0);
    EXPECT_EQ(page->SelectedSegment(), first);
    dialog->Current()->thePoints.Unget(first);
    dialog->Current()->thePoints.Unget(second);
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST(FlowRow, FormatsEveryMemberWhateverTheMethod) {
    FVehicleFlowStruct record;
    record.theVehicleType = 0;
    record.theHourlyVolume = 100;
    record.theHourlySpeed.Value() = 55.0f;
    // Twelve fields, separated by tabs and closed by a carriage return: the vehicle name, the
    // volume 100, the speed with two decimals, then the members of the other methods at zero. The
    // row is always complete, and the method only decides which columns are visible.
    EXPECT_EQ(FormatFlowRow(record, 0), "Auto\t100\t55.00\t0\t0.00\t0\t0\t0.00\t0\t0\t0\t0.00\r");
    record.theVehicleType = 42;
    // Eight characters cover "Unknown" and the tab after it, so the check also shows that the name
    // field ends there.
    EXPECT_EQ(FormatFlowRow(record, 0).substr(0, 8), "Unknown\t") << "a stored number without a name";
}

TEST(FlowRow, ReadingClampsVolumesAndPercentagesAndConvertsSpeeds) {
    // The expected members cover the clamped ones: the volume and two percentages, one early in
    // the row and one near its end, so a field read from the wrong position shows.
    struct Case {
        const char* text;
        int units;
        int type, volume;
        float hourlySpeed;
        int percent, lendNight;
    };
    // Volumes are held within 0 and 99999: 150000 becomes 99999 and -5 becomes 0. Percentages are
    // held within 0 and 100, so 70000 becomes 100 and -3 becomes 0, while the speed 1200.50 is not
    // cut. "Lorry" is no known name and reads as type 9. The last row is metric: 50 km/h divided
    // by 1.609344 is 31.06856 mph, and the fields missing after it stay 0.
    const Case cases[] = {
        {"Auto\t150000\t55.00\t0\t0\t0\t0\t0\t0\t0\t0\t0\r", 0, 0, 99999, 55.0f, 0, 0},
        {"Buses\t-5\t10\t0\t0\t0\t0\t0\t0\t0\t0\t0\r", 0, 3, 0, 10.0f, 0, 0},
        {"Auto\t1\t1200.50\t70000\t0\t0\t0\t0\t0\t0\t-3\t0\r", 0, 0, 1, 1200.5f, 100, 0},
        {"Lorry\t7\t0\t50\t0\t0\t0\t0\t0\t0\t100\t0\r", 0, 9, 7, 0.0f, 50, 100},
        {"User2\t7\t50\r", 1, 6, 7, 31.068560f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FVehicleFlowStruct record;
        ParseFlowRow(c.text, record, c.units);
        EXPECT_EQ(record.theVehicleType, c.type);
        EXPECT_EQ(record.theHourlyVolume, c.volume);
        EXPECT_NEAR(record.theHourlySpeed.Value(), c.hourlySpeed, 1e-3f);
        EXPECT_EQ(record.thePercent, c.percent);
        EXPECT_EQ(record.theLdenNightPercent, c.lendNight);
    }
    // A thousands separator is removed before reading (as the grid's rows are stored).
    std::string typed = "Auto\t1,000\t1,200.50\r";
    FSpreadDialog::StripCommas(typed);
    FVehicleFlowStruct record;
    ParseFlowRow(typed, record, 0);
    EXPECT_EQ(record.theHourlyVolume, 1000);
    EXPECT_FLOAT_EQ(record.theHourlySpeed.Value(), 1200.5f);
    // Text that is not a row reads nothing.
    FVehicleFlowStruct untouched;
    // The 12 is a marker: if either call below wrote to the record, the volume would change.
    untouched.theHourlyVolume = 12;
    ParseFlowRow("", untouched, 0);
    // "Auto" is a valid vehicle name, but without a tab the text is no row. Even the type is left
    // alone and keeps the unknown value a new record starts with.
    ParseFlowRow("Auto", untouched, 0);
    EXPECT_EQ(untouched.theHourlyVolume, 12);
    EXPECT_EQ(untouched.theVehicleType, kUnknownVehicleType);
}

TEST_F(RoadwayDialog, ASpeedTypedInAMetricRunIsStoredInMilesPerHour) {
    FGVSDocument* run = RunWithRoadway("metric", 1);
    ASSERT_NE(run, nullptr);
    FRoadwayDialog* dialog = Open<FRoadwayDialog>(*run);
    ShowTraffic(*dialog);
    EXPECT_EQ(dialog->TrafficGrid()->SSGetData(3, spread::SS_HEADER), "Speed (km/h)");
    // The speed is typed in km/h and has to be stored as 50 / 1.609344 = 31.0686 mph; the volume
    // typed next has no unit and is stored as it is.
    ASSERT_TRUE(st::TypeIntoCell(*dialog->TrafficGrid(), 3, 1, "50"));
    ASSERT_TRUE(st::TypeIntoCell(*dialog->TrafficGrid(), 2, 1, "150"));
    Pump();
    EXPECT_TRUE(dialog->IsEditing());
    EXPECT_TRUE(dialog->TrafficEdited());
    EXPECT_EQ(st::CellTextColor(*dialog->TrafficGrid(), 3, 1), uiframe::TColor::LtRed);
    ASSERT_TRUE(dialog->Apply(false));
    FRoadPoint* point = PointAt(*dialog->Current(), 0);
    FTrafficChoice* choice = nullptr;
    ASSERT_EQ(point->theTraffic.Get(choice), 0);
    FVehicleFlowStruct* record = nullptr;
    // Record 0 belongs to grid row 1, and point 0 starts the first segment, the one the traffic
    // page shows when it opens.
    ASSERT_EQ(choice->theFlows.Get(record, 0, OdSTART), 0);
    EXPECT_NEAR(record->theHourlySpeed.Value(), 31.0686f, 1e-3f);
    EXPECT_EQ(record->theHourlyVolume, 150);
    choice->theFlows.Unget(record);
    point->theTraffic.Unget(choice);
    dialog->Current()->thePoints.Unget(point);
    // Shown again in km/h after a reload.
    dialog->ShowPage(kRoadwayGeneralTab, false);
    ShowTraffic(*dialog);
    EXPECT_EQ(st::CellText(*dialog->TrafficGrid(), 3, 1), "50.00");
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(RoadwayDialog, TrafficRowsAreInsertedAndDeletedInsideTheEdit) {
    FGVSDocument* run = RunWithRoadway("rows", 0);
    ASSERT_NE(run, nullptr);
    FRoadwayDialog* dialog = Open<FRoadwayDialog>(*run);
    ShowTraffic(*dialog);
    // Insert Row on the last row puts "Unknown" before it, in the grid and in the stored order.
    st::SelectBlock(*dialog->TrafficGrid(), 1, 5, 1, 5);
    dialog->InsertRow();
    Pump();
    EXPECT_EQ(dialog->TrafficGrid()->SSVGetMax(), 6);
    EXPECT_EQ(st::CellText(*dialog->TrafficGrid(), 1, 5), "Unknown");
    EXPECT_EQ(st::CellText(*dialog->TrafficGrid(), 1, 6), "Motorcycle");
    // The records are read before Apply, so the insertion is already in the database inside the
    // open edit. IsEditing below confirms that the edit has not been closed by it.
    std::vector<Flow> flows = Flows(*dialog->Current(), 0);
    ASSERT_EQ(flows.size(), 6u);
    EXPECT_EQ(flows[4].type, kUnknownVehicleType);
    EXPECT_EQ(flows[5].type, 4);
    EXPECT_TRUE(dialog->IsEditing());
    // Applying ends this edit. The Discard further down then takes back only the deletion, which
    // is why six records and not five remain.
    ASSERT_TRUE(dialog->Apply(false));

    // Delete Row 1, then Discard: the record comes back.
    st::SelectBlock(*dialog->TrafficGrid(), 1, 1, 1, 1);
    dialog->DeleteRow();
    Pump();
    flows = Flows(*dialog->Current(), 0);
    ASSERT_EQ(flows.size(), 5u);
    // Type 1, the medium truck, has moved up to the first place after the automobile in row 1 was
    // deleted.
    EXPECT_EQ(flows[0].type, 1);
    EXPECT_EQ(st::CellText(*dialog->TrafficGrid(), 1, 1), "Medium Truck");
    ASSERT_TRUE(dialog->Discard());
    flows = Flows(*dialog->Current(), 0);
    ASSERT_EQ(flows.size(), 6u);
    EXPECT_EQ(flows[0].type, 0);
    st::ScrollToRow(*dialog->TrafficGrid(), 1);
    EXPECT_EQ(st::CellText(*dialog->TrafficGrid(), 1, 1), "Auto");
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(RoadwayDialog, CopyTrafficGivesEveryOtherPointAPrivateCopyAndKeepsNamedDefinitions) {
    FGVSDocument* run = RunWithRoadway("copy", 0);
    ASSERT_NE(run, nullptr);
    FRoadwayDialog* dialog = Open<FRoadwayDialog>(*run);
    FRoadway* roadway = dialog->Current();
    ASSERT_STREQ(roadway->theName.StrGet(), "Roadway3");
    // Point 2 refers to a named definition of the run.
    FPreferences* preferences = run->GetRunPreferences();
    FTrafficChoice* named = preferences->NewTrafficChoice(nullptr);
    preferences->Forget();
    ASSERT_NE(named, nullptr);
    named->theName = "Rush Hour";
    // Zero marks the definition as one the run offers by name; the copies checked below carry 1.
    named->thePrivate = 0;
    // The definition is assigned only if it is not in the database yet, so it is not assigned
    // twice. It has to be there before it is stored and referred to.
    if (!IsInDatabase(named)) {
        ASSERT_GE(named->Assign(run->GetBase()), 0);
    }
    ASSERT_GE(named->Store(OdDEEP), 0);
    // Keeps a way to load the definition after the copy, independent of the point that refers to
    // it now.
    OdOnDemand namedReference(named, 0);
    {
        FRoadPoint* second = PointAt(*roadway, 1);
        // Makes the test distinguish two outcomes: the copy must change what this point refers to,
        // and must not overwrite or delete the definition it referred to before.
        second->theTraffic = named;
        ASSERT_GE(second->Store(OdDEEP), 0);
        roadway->thePoints.Unget(second);
    }
    named->Forget();

    ShowTraffic(*dialog);
    // The 100 is typed but not applied before the copy, so the other segments get it only if the
    // copy includes what is still in the grid.
    ASSERT_TRUE(st::TypeIntoCell(*dialog->TrafficGrid(), 2, 1, "100"));
    Pump();
    // The question is asked within the click, so the answer has to wait in the script beforehand.
    script->AnswerMessageBoxes({uiframe::IDYES});
    ut::Click(*dialog->TrafficPage()->CopyButton());
    Pump();
    ASSERT_FALSE(script->MessageBoxes().empty());
    EXPECT_EQ(script->MessageBoxes().back().caption, "Copy Traffic");
    EXPECT_EQ(script->MessageBoxes().back().text, "Do you wish to copy traffic from P1 to all other segments in the Roadway?");
    ASSERT_TRUE(dialog->Apply(false));

    // Point 0 is the source. Point 1 held the named definition and point 2 its own private one, so
    // both kinds of target are covered.
    for (int index : {1, 2}) {
        SCOPED_TRACE(index);
        FRoadPoint* point = PointAt(*roadway, index);
        // A private copy is named after its owner, with the roadway's name, two colons and the
        // point's number. The number is read from the point, as the test does not set it.
        const std::string expected = "Roadway3::" + std::to_string(point->theNumber);
        roadway->thePoints.Unget(point);
        std::string name;
        // Starts at a value that is neither 0 nor 1, so a definition that could not be read does
        // not pass as private.
        int isPrivate = -1;
        std::vector<Flow> flows = Flows(*roadway, index, &name, &isPrivate);
        EXPECT_EQ(name, expected);
        EXPECT_EQ(isPrivate, 1);
        ASSERT_EQ(flows.size(), 5u);
        EXPECT_EQ(flows[0].type, 0);
        EXPECT_EQ(flows[0].volume, 100);
        EXPECT_EQ(flows[4].type, 4);
    }
    // The named definition is still in the run.
    OdObject* stillThere = nullptr;
    // The definition must still load under its own name although no point of this roadway refers
    // to it any longer.
    EXPECT_EQ(namedReference.Get(stillThere), 0);
    ASSERT_NE(stillThere, nullptr);
    EXPECT_STREQ(static_cast<FTrafficChoice*>(stillThere)->theName.StrGet(), "Rush Hour");
    namedReference.Unget(stillThere);
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(RoadwayDialog, CopyWithoutASegmentSaysSoAndChangesNothing) {
    FGVSDocument* run = MakeRun("nosegment", 0);
    ASSERT_NE(run, nullptr);
    FRoadwayDialog* dialog = Open<FRoadwayDialog>(*run);
    ShowTraffic(*dialog);
    // The new roadway of an empty run has no points yet, hence no segment and no selection. This
    // is the condition for the error message below.
    ASSERT_EQ(dialog->TrafficPage()->SelectedSegment(), nullptr);
    script->AnswerMessageBoxes({uiframe::IDOK});
    ut::Click(*dialog->TrafficPage()->CopyButton());
    Pump();
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].caption, "Error");
    EXPECT_EQ(script->MessageBoxes()[0].text,
              "First select a segment, from the segment list at left, whose traffic you wish to copy to all others.");
    // The refusal comes before any edit is started, so there is nothing to apply or discard
    // afterwards.
    EXPECT_FALSE(dialog->IsEditing());
    // Closed while the run is open: what it made and never stored goes with it.
    delete dialog;
    Pump();
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(RoadwayDialog, ApplyingFlowControlWithoutAChosenDeviceKeepsTheStoredOne) {
    FGVSDocument* run = RunWithRoadway("device", 0);
    ASSERT_NE(run, nullptr);
    FRoadwayDialog* dialog = Open<FRoadwayDialog>(*run);
    // The number is put directly into the object in memory and has no line in the device list,
    // which then shows no selection, -1.
    dialog->Current()->theFlowControlDevice = 7;
    ut::ClickTab(*dialog->Tabs(), kRoadwayFlowControlTab);
    Pump();
    auto* flow = dynamic_cast<FRoadwayAccelDialog*>(dialog->CurrentPage());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->DeviceList()->GetSelIndex(), -1);
    // Another field is changed so that Apply has something to write. The device must stay 7 and
    // not become -1 from the empty selection, while the vehicles affected do change to 40.
    Retype(*flow->AffectedEdit(), "40");
    ASSERT_TRUE(dialog->Apply(false));
    EXPECT_EQ(dialog->Current()->theFlowControlDevice, 7);
    EXPECT_EQ(dialog->Current()->theVehiclesAffected, 40);
    // With a real choice the index is stored as the device number, here 2, so the old 7 is kept
    // only as long as nothing is chosen.
    ut::Select(*flow->DeviceList(), 2);
    ASSERT_TRUE(dialog->Apply(false));
    EXPECT_EQ(dialog->Current()->theFlowControlDevice, 2);
}

TEST_F(RoadwayDialog, AUserVehicleWithASimilarTypeJoinsTheVehicleList) {
    FGVSDocument* run = RunWithRoadway("vehicles", 0);
    ASSERT_NE(run, nullptr);
    FRoadwayDialog* dialog = Open<FRoadwayDialog>(*run);
    // Reads the cell type afresh at each call, so the second comparison sees the list as it is
    // after the notification.
    auto items = [&] { return dialog->TrafficGrid()->SSGetCellType(1, 1).items; };
    EXPECT_EQ(items(), (std::vector<std::string>{"Auto", "Medium Truck", "Heavy Truck", "Buses", "Motorcycle", "Unknown"}));
    FEmission* emission = run->GetRunEmission();
    ASSERT_NE(emission, nullptr);
    FEmissionElementStruct* element = nullptr;
    // The first emission element is the first user vehicle: giving it a base type is what makes
    // "User1" appear.
    ASSERT_EQ(emission->theElements.Get(element, 0, OdSTART), 0);
    element->theValues.theBaseType = 0;
    // The element is stored before the notification, which itself carries no data about what
    // changed.
    ASSERT_GE(element->Store(OdDEEP), 0);
    emission->theElements.Unget(element);
    emission->Forget();
    run->uiframe::TDocument::NotifyViews(vnVehiclesChanged, 0, nullptr);
    // There is no Pump before this check, so the list has to be updated within the notification.
    // "User1" goes in before "Unknown", which stays last, and the other user vehicles stay out of
    // the list.
    EXPECT_EQ(items(), (std::vector<std::string>{"Auto", "Medium Truck", "Heavy Truck", "Buses", "Motorcycle", "User1",
                                                 "Unknown"}));
}

}  // namespace
