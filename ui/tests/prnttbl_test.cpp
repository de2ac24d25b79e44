// The "Print Tables" dialog and printing a table by its title, on real runs: the titles offered by
// results state and parallel-barrier designs, Select ALL / UnSelect All, the print loop under its
// progress dialog (lines, Cancel between tables), the traffic tables chosen by the run's entry
// type and the "Unable to Print Table" box. The print operations are fakes registered by the tests
// in the registry the table module fills.
#include <ui/prnttbl.h>

#include <ui/commands.h>
#include <ui/gaugedlg.h>
#include <ui/tableprinters.h>

#include <appsvc/gauge.h>

#include <nobject/dictclasses.h>

#include <uiframe/services.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dialogtest.h"
#include "odaxdoc_fixture.h"

using namespace uiframe;

namespace {

// The first index is 1 for user-defined vehicles and 0 for predefined ones, the second is the
// run's traffic entry type from 0 to 3. RegisterFakes passes both on in the same order.
const char* const kTrafficOperations[2][4] = {
    {"PredefinedLEQ", "PredefinedLEQP", "PredefinedLDN", "PredefinedCNEL"},
    {"UserDefinedLEQ", "UserDefinedLEQP", "UserDefinedLDN", "UserDefinedCNEL"}};

// The tests replace the real print operations with fakes that note their name in printed, so the
// order of printing can be compared as a list. The progress dialog is replaced by a scripted one
// that records what it was told to show.
class PrintTables : public rundoc_test::RunDocumentTest {
protected:
    void SetUp() override {
        RunDocumentTest::SetUp();
        run = NewRun("tables");
        ASSERT_NE(run, nullptr);
        RegisterFakes({});
    }
    // The registry outlives the test, and the fakes in it point back to this fixture, so they are
    // removed before the rest is taken down.
    void TearDown() override {
        ClearTablePrinters();
        RunDocumentTest::TearDown();
    }

    // Every title prints by recording its name (the traffic titles the name of the operation of
    // their entry type), but the titles in failing, which answer false.
    void RegisterFakes(const std::set<std::string>& failing) {
        // Starting from an empty registry lets a test call this again with another set of failing
        // titles, as SetUp has already filled it once.
        ClearTablePrinters();
        for (const char* title : kPrintableTableTitles) {
            const std::string name = title;
            // Name and failing are captured by copy, because the operation is called long after
            // the loop and the argument have gone. The name is recorded before the answer, so a
            // failing table shows up in printed as well.
            RegisterTablePrinter(name, [this, name, failing](FGVSDocument* document) {
                EXPECT_EQ(document, run);
                printed.push_back(name);
                return failing.count(name) == 0;
            });
        }
        for (int user = 0; user < 2; ++user)
            for (int type = 0; type < 4; ++type) {
                const std::string name = kTrafficOperations[user][type];
                // The traffic operations live in a registry of their own, found by vehicle kind
                // and entry type and not by title. In this way printed tells which of the eight
                // was picked.
                RegisterTrafficTablePrinter(user == 1, type, [this, name](FGVSDocument*) {
                    printed.push_back(name);
                    return true;
                });
            }
    }
    // Writes the three values that decide which titles are offered and which traffic tables are
    // printed. They must be stored before the dialog is built, and the object is released once it
    // has been stored.
    void SetPreferences(int32_t resultsState, int16_t parallelDesigns, int32_t entryType = 0) {
        FPreferences* p = run->GetRunPreferences();
        ASSERT_NE(p, nullptr);
        p->theResultsState = resultsState;
        p->theRVDesignCounter = parallelDesigns;
        p->theTrafficEntryType = entryType;
        ASSERT_GE(p->Store(OdDEEP), 0);
        p->Forget();
    }
    // Runs the dialog modally with action inside; a dialog still open afterwards is ended.
    int Run(PrintTableDlg& dialog, const std::function<void(PrintTableDlg&)>& action) {
        // The action is queued first because Execute blocks. The check at the end closes a dialog
        // that the action left open, for instance after a failed ASSERT.
        script->OnNextModal([&dialog, action](TWindow*) {
            action(dialog);
            if (dialog.GetWidget() != nullptr && dialog.GetWidget()->isVisible())
                dialog.EndDialog(IDCANCEL);
        });
        return dialog.Execute();
    }
    std::vector<std::string> Titles(PrintTableDlg& dialog) {
        std::vector<std::string> titles;
        for (int i = 0; i < dialog.TableList().GetCount(); ++i)
            titles.push_back(dialog.TableList().GetString(i));
        return titles;
    }

    // Set in SetUp. The fakes compare it with the document they are given.
    FGVSDocument* run = nullptr;
    std::vector<std::string> printed;
    FScriptedGaugeUi gauges;
    // Must stay below gauges: members are built in the order of their declaration and destroyed in
    // reverse, so the scope refers to a live object for its whole life.
    FScopedGaugeUi gaugeScope{gauges};
};

TEST_F(PrintTables, OffersTheTitlesOfTheRunsResultsAndParallelDesigns) {
    struct Case {
        int32_t resultsState;
        int16_t parallelDesigns;
        std::vector<int> titles;  // 1-based numbers of the titles offered, in order
    };
    // The 23 titles fall into three blocks: 15 input tables, 4 that need results and 4 that need a
    // parallel-barrier design.
    std::vector<int> input, results, parallel;
    for (int i = 1; i <= 15; ++i) input.push_back(i);
    for (int i = 16; i <= 19; ++i) results.push_back(i);
    for (int i = 20; i <= 23; ++i) parallel.push_back(i);
    auto join = [](std::vector<std::vector<int>> parts) {
        std::vector<int> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The result tables come with states 1 and 2 but not with 0 or -1. The parallel tables depend
    // only on the design count, so state 0 with 2 designs gives 15 + 4 = 19 titles with the result
    // block left out of the middle.
    const Case cases[] = {
        {0, 0, input},
        {1, 0, join({input, results})},
        {2, 0, join({input, results})},
        {-1, 0, input},
        {0, 2, join({input, parallel})},
        {2, 1, join({input, results, parallel})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.resultsState) + ", designs " +
                     std::to_string(c.parallelDesigns));
        SetPreferences(c.resultsState, c.parallelDesigns);
        std::vector<std::string> expected;
        // The numbers count from 1 and the array from 0.
        for (int n : c.titles) expected.push_back(kPrintableTableTitles[n - 1]);
        PrintTableDlg dialog(nullptr, run);
        Run(dialog, [&](PrintTableDlg& d) {
            EXPECT_EQ(d.GetCaption(), "Print Tables");
            EXPECT_EQ(d.Prompt().GetText(), "Select Tables to Print");
            EXPECT_EQ(Titles(d), expected);
            EXPECT_EQ(d.TableList().GetSelCount(), 0);
            // Only the last case offers 15 + 4 + 4 = 23 titles, so the picture is taken once, of
            // the full list.
            if (c.titles.size() == 23u) SaveDialogShot(d, directory, "print-tables");
            d.CmCancel();
        });
        EXPECT_TRUE(printed.empty());
    }
}

TEST_F(PrintTables, SelectAllPrintsEveryTableInListOrder) {
    // State 2 with one design offers all 23 titles, and entry type 2 picks the LDN operations for
    // the two traffic tables.
    SetPreferences(2, 1, 2);
    PrintTableDlg dialog(nullptr, run);
    Run(dialog, [&](PrintTableDlg& d) {
        uiframe::testing::ClickId(d, kPrintTablesSelectAll);
        EXPECT_EQ(d.TableList().GetSelCount(), 23);
        // Unselecting in between shows that the second Select ALL works from an empty selection as
        // well as the first.
        uiframe::testing::ClickId(d, kPrintTablesUnselectAll);
        EXPECT_EQ(d.TableList().GetSelCount(), 0);
        uiframe::testing::ClickId(d, kPrintTablesSelectAll);
        uiframe::testing::ClickId(d, kPrintTablesPrint);
        EXPECT_FALSE(d.GetWidget()->isVisible()) << "the dialog has left the screen";
    });
    std::vector<std::string> expected(kPrintableTableTitles, kPrintableTableTitles + 23);
    // The traffic titles stand second and third in the list. For them the name of the operation is
    // recorded in place of the title.
    expected[1] = "PredefinedLDN";  // traffic entry type 2
    expected[2] = "UserDefinedLDN";
    EXPECT_EQ(printed, expected);
    EXPECT_TRUE(script->MessageBoxes().empty());
    // One progress dialog serves the whole selection and is not opened anew for each table.
    ASSERT_EQ(gauges.Records().size(), 1u);
    const FScriptedGaugeUi::Record& gauge = *gauges.Records()[0];
    EXPECT_EQ(gauge.caption, kPrintTablesGaugeCaption);
    ASSERT_FALSE(gauge.lines1.empty());
    // The line is searched for and not expected in first place, since the gauge may have recorded
    // another text before it.
    EXPECT_NE(std::find(gauge.lines1.begin(), gauge.lines1.end(), "Printing 1 of 23 selected tables"),
              gauge.lines1.end());
    EXPECT_EQ(gauge.lines1.back(), "Printing 23 of 23 selected tables");
    ASSERT_FALSE(gauge.lines2.empty());
    EXPECT_EQ(gauge.lines2.back(), "Currently Printing:   Analysis Locations (Parallel Barrier)");
    EXPECT_TRUE(gauge.closed);
    EXPECT_EQ(gauge.pumps, 23) << "one pass of waiting messages per table";
}

TEST_F(PrintTables, ATableThatCannotBePrintedGetsItsBoxAndTheNextOnePrints) {
    SetPreferences(0, 1);
    // Replaces the fakes from SetUp, which all succeed, by a set in which one title fails.
    RegisterFakes({"Cross Section (Parallel Barrier)"});
    script->AnswerMessageBoxes({IDOK});
    PrintTableDlg dialog(nullptr, run);
    Run(dialog, [&](PrintTableDlg& d) {
        // The last two titles: Cross Section, Analysis Locations.
        const int count = d.TableList().GetCount();
        ASSERT_EQ(count, 19);
        // State 0 with one design lists 15 + 4 = 19 titles, so the two selected ones are at
        // indexes 17 and 18.
        d.TableList().SetSel(count - 2, true);
        d.TableList().SetSel(count - 1, true);
        uiframe::testing::ClickId(d, kPrintTablesPrint);
    });
    // Both names are here: the first was tried and failed, and the loop went on to the second.
    const std::vector<std::string> expected = {"Cross Section (Parallel Barrier)",
                                               "Analysis Locations (Parallel Barrier)"};
    EXPECT_EQ(printed, expected);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    const TMessageBoxRequest& box = script->MessageBoxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text, "Cross Section (Parallel Barrier)");
    EXPECT_EQ(box.caption, "Unable to Print Table");
    // The low four bits of the type hold the button set. Masking them leaves an icon or other
    // flags out of the comparison.
    EXPECT_EQ(box.type & 0x0F, MB_OK);
}

TEST_F(PrintTables, ACancelBeforeTheSecondOfFiveTablesStillPrintsIt) {
    // The gauge handles waiting messages once per table, so the second pass belongs to the second
    // table. A cancel arriving there is noticed only when the loop turns to the third.
    gauges.PressAtPump(2);
    PrintTableDlg dialog(nullptr, run);
    Run(dialog, [&](PrintTableDlg& d) {
        // Of the five selected rows, 0 is Roadways and 3 is Receivers. These two are printed and
        // the other three are not.
        for (int i : {0, 3, 4, 5, 6}) d.TableList().SetSel(i, true);
        uiframe::testing::ClickId(d, kPrintTablesPrint);
    });
    const std::vector<std::string> expected = {"Roadways (Input)", "Receivers (Input)"};
    EXPECT_EQ(printed, expected);
    ASSERT_EQ(gauges.Records().size(), 1u);
    EXPECT_EQ(gauges.Records()[0]->endCode, kGaugeCancelled);
    EXPECT_EQ(gauges.Records()[0]->lines1.back(), "Printing 2 of 5 selected tables");
}

// Here the cancel comes while the first table is printing, before the second table's turn begins,
// so the second is not printed. In the test above it came within that turn and was too late to
// stop it.
TEST_F(PrintTables, TheProgressWindowShowsTheTableAndItsCancelStopsBeforeTheNext) {
    FWindowGaugeUi windows;
    // For this test the real progress window takes the place of the scripted gauge that the
    // fixture installed.
    FScopedGaugeUi windowScope(windows);
    ClearTablePrinters();
    for (const char* title : {"Roadways (Input)", "Receivers (Input)", "Barriers (Input)"}) {
        const std::string name = title;
        RegisterTablePrinter(name, [this, name, &windows](FGVSDocument*) {
            printed.push_back(name);
            FGaugeWindow* window = windows.LastWindow();
            EXPECT_NE(window, nullptr);
            // The window is checked and cancelled during the first table only. A second call would
            // still be recorded, and the comparison of printed would show it.
            if (window != nullptr && printed.size() == 1u) {
                EXPECT_EQ(window->GetCaption(), kPrintTablesGaugeCaption);
                EXPECT_EQ(window->Line1().GetText(), "Printing 1 of 3 selected tables");
                EXPECT_EQ(window->Line2().GetText(), "Currently Printing:   Roadways (Input)");
                // OK stays disabled while tables are still being printed, which leaves Cancel as
                // the button to press.
                EXPECT_FALSE(window->OkButton().IsWindowEnabled());
                SaveDialogShot(*window, directory, "print-tables-progress");
                uiframe::testing::Click(window->CancelButton());
            }
            return true;
        });
    }
    PrintTableDlg dialog(nullptr, run);
    Run(dialog, [&](PrintTableDlg& d) {
        for (int i : {0, 3, 4}) d.TableList().SetSel(i, true);
        uiframe::testing::ClickId(d, kPrintTablesPrint);
    });
    const std::vector<std::string> expected = {"Roadways (Input)"};
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(windows.LastWindow(), nullptr) << "the progress window is gone";
}

TEST_F(PrintTables, PrintWithNothingSelectedOnlyCloses) {
    PrintTableDlg dialog(nullptr, run);
    const int result = Run(dialog, [](PrintTableDlg& d) {
        uiframe::testing::ClickId(d, kPrintTablesPrint);
        EXPECT_FALSE(d.GetWidget()->isVisible());
    });
    // The dialog was already hidden when the action ended, so the helper did not have to end it:
    // IDCANCEL is what Print itself gives when nothing is selected.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(printed.empty());
    // No progress dialog is opened for an empty selection.
    EXPECT_TRUE(gauges.Records().empty());
    EXPECT_TRUE(script->MessageBoxes().empty());
}

TEST_F(PrintTables, TrafficTablesFollowTheRunsEntryType) {
    struct Case {
        int32_t entryType;
        const char* rkv;   // operation of "Traffic for RKV Vehicles (Input)", null: none
        const char* user;  // of "Traffic for User-defined Vehicles (Input)"
    };
    // Entry types 0 to 3 pick the matching column of the operations. 4 and -1 lie just outside
    // that range and must be refused for both tables, not used as an index.
    const Case cases[] = {
        {0, "PredefinedLEQ", "UserDefinedLEQ"}, {1, "PredefinedLEQP", "UserDefinedLEQP"},
        {2, "PredefinedLDN", "UserDefinedLDN"}, {3, "PredefinedCNEL", "UserDefinedCNEL"},
        {4, nullptr, nullptr},                  {-1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entryType);
        SetPreferences(0, 0, c.entryType);
        // The names add up in the fixture, so they are cleared for each case. The message boxes
        // cannot be cleared here and are counted from the number before.
        printed.clear();
        const size_t boxes = script->MessageBoxes().size();
        // Two answers, because each of the two calls below shows a box of its own.
        if (c.rkv == nullptr) script->AnswerMessageBoxes({IDOK, IDOK});
        EXPECT_EQ(PrintTableByTitle(run, kTrafficRkvTableTitle), c.rkv != nullptr);
        EXPECT_EQ(PrintTableByTitle(run, kTrafficUserDefinedTableTitle), c.user != nullptr);
        std::vector<std::string> expected;
        if (c.rkv != nullptr) expected = {c.rkv, c.user};
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(script->MessageBoxes().size(), boxes + (c.rkv == nullptr ? 2u : 0u));
    }
}

TEST_F(PrintTables, TitlesWithoutAnOperationGetTheBox) {
    ClearTablePrinters();
    struct Case {
        const char* what;
        FGVSDocument* document;
        std::string title;
    };
    // The fourth case differs from a real title only in its capitals, so titles must match
    // exactly. The third has no run to take the entry type from and must be refused without
    // reading it.
    const Case cases[] = {
        {"a title not yet registered", run, "Roadways (Input)"},
        {"a traffic table not yet registered", run, kTrafficRkvTableTitle},
        {"a traffic table without a run", nullptr, kTrafficUserDefinedTableTitle},
        {"a title of no table", run, "roadways (input)"},
        {"an empty title", run, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script->AnswerMessageBoxes({IDOK});
        const size_t boxes = script->MessageBoxes().size();
        EXPECT_FALSE(PrintTableByTitle(c.document, c.title));
        ASSERT_EQ(script->MessageBoxes().size(), boxes + 1);
        // The box shows the title just as it was asked for, including an empty one.
        EXPECT_EQ(script->MessageBoxes().back().text, c.title);
        EXPECT_EQ(script->MessageBoxes().back().caption, kUnableToPrintTableCaption);
    }
    // A registration replaces the one before.
    int calls = 0;
    // The two operations share one counter but answer differently: the first would return false on
    // its first call, the second returns true. A true answer with the counter at 1 shows that only
    // the second one ran.
    RegisterTablePrinter("Roadways (Input)", [&calls](FGVSDocument*) { return ++calls > 100; });
    RegisterTablePrinter("Roadways (Input)", [&calls](FGVSDocument*) { return ++calls > 0; });
    EXPECT_TRUE(PrintTableByTitle(run, "Roadways (Input)"));
    EXPECT_EQ(calls, 1);
    // The two lookups answer null for what is not registered and show no box. Only
    // PrintTableByTitle reports to the user.
    EXPECT_EQ(FindTablePrinter("Tree Zones (Input)"), nullptr);
    EXPECT_EQ(FindTrafficTablePrinter(false, 0), nullptr);
}

TEST_F(PrintTables, HelpOpensItsPageAndClosingQuitsIt) {
    PrintTableDlg dialog(nullptr, run);
    Run(dialog, [](PrintTableDlg& d) {
        uiframe::testing::ClickId(d, kPrintTablesHelp);
        uiframe::testing::ClickId(d, IDCANCEL);
    });
    const auto& help = script->HelpRequests();
    // The dialog opens its page on request and sends a quit when it closes, in this order.
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[0].file, "rkv.hlp");
    EXPECT_EQ(help[0].command, HELP_CONTEXT);
    EXPECT_EQ(help[0].data, static_cast<uintptr_t>(kPrintTablesResource));
    EXPECT_EQ(help[1].command, HELP_QUIT);
}

TEST_F(PrintTables, Command313RunsTheDialogOnTheCurrentRunOnly) {
    RegisterPrintTablesCommand();
    const rkvcmd::FCommandOpener* opener = rkvcmd::FCommandTable::Program().Find(rkvcmd::CM_PRINTTABLES);
    ASSERT_NE(opener, nullptr);
    opener->open(nullptr);  // no run: nothing happens (no modal loop to answer)
    // Set inside the modal action. Without it the test would pass even if the command opened
    // nothing, as the checks in the action would never run.
    bool shown = false;
    script->OnNextModal([&](TWindow* modal) {
        auto* dialog = dynamic_cast<PrintTableDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        shown = true;
        // A new run has neither results nor parallel designs, so the 15 input tables are all it
        // offers.
        EXPECT_EQ(dialog->TableList().GetCount(), 15);
        dialog->CmCancel();
    });
    opener->open(run);
    EXPECT_TRUE(shown);
    // Takes out just this command and leaves the other entries of the shared table alone.
    rkvcmd::FCommandTable::Program().Unregister(rkvcmd::CM_PRINTTABLES);
}

}  // namespace
