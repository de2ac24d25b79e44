#pragma once
// Printing of the run's spreadsheet tables by title: the titles the "Print Tables" dialog offers
// and the print operation each title calls.
//
// The table module registers its print operations here at start-up (RegisterTablePrinter for a
// title, RegisterTrafficTablePrinter for the two traffic titles, whose operation depends on the
// run's traffic entry type). PrintTableByTitle looks them up; a title without a registered
// operation, or whose operation answers false, prints nothing and gets the box "Unable to Print
// Table" with the title as its text.
//
// A print operation takes the run document and answers true when it could find or make the
// table's view (it then prints, minimises and closes it), false when no view could be had.
// Operations with a second argument (a barrier design, a parallel-barrier view) are registered
// with that argument bound to none.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class FGVSDocument;

using FTablePrintOperation = std::function<bool(FGVSDocument* run)>;

// The printable tables, in the dialog's list order. Titles are compared exactly (case counts).
inline constexpr int kPrintableTableCount = 23;
inline constexpr const char* kPrintableTableTitles[kPrintableTableCount] = {
    "Roadways (Input)",                                        // 1, always
    "Traffic for RKV Vehicles (Input)",                        // 2, by traffic entry type
    "Traffic for User-defined Vehicles (Input)",               // 3, by traffic entry type
    "Receivers (Input)",                                       // 4
    "Barriers (Input)",                                        // 5
    "Building Rows (Input)",                                    // 6
    "Terrain Lines (Input)",                                   // 7
    "Ground Zone (Input)",                                     // 8
    "Tree Zones (Input)",                                      // 9
    "Contour Zones (Input)",                                   // 10
    "Receiver Adjustments (Input)",                            // 11
    "Structure Barriers (Input)",                              // 12
    "Barrier Noise Reduction Coefficients (Input)",            // 13
    "Barrier Descriptions (Input)",                            // 14, no barrier design given
    "Barrier Segment Descriptions (Input)",                    // 15, no barrier design given
    "Sound Levels (Results)",                                  // 16, results state 1 or 2
    "Diagnosis by Barrier Segment (Results)",                  // 17
    "Diagnosis by Vehicle Type (Results)",                     // 18
    "Barrier Design (Results)",                                // 19
    "Roadways for RKV Vehicles (Parallel Barrier)",            // 20, parallel-design counter > 0
    "Roadways for User-defined Vehicles (Parallel Barrier)",   // 21, no parallel-barrier view given
    "Cross Section (Parallel Barrier)",                        // 22
    "Analysis Locations (Parallel Barrier)",                   // 23
};
// How many titles are always offered, offered with results, offered with parallel-barrier designs.
inline constexpr int kInputTableTitleCount = 15;
inline constexpr int kResultsTableTitleCount = 4;
inline constexpr int kParallelTableTitleCount = 4;

inline constexpr const char* kTrafficRkvTableTitle = "Traffic for RKV Vehicles (Input)";
inline constexpr const char* kTrafficUserDefinedTableTitle =
    "Traffic for User-defined Vehicles (Input)";

// The caption of the box shown when a title prints nothing.
inline constexpr const char* kUnableToPrintTableCaption = "Unable to Print Table";

// The titles offered for a run: titles 1-15 always, 16-19 when resultsState is 1 or 2, 20-23 when
// parallelDesignCounter is above 0.
std::vector<std::string> PrintableTableTitles(int32_t resultsState, int32_t parallelDesignCounter);

// Adds or replaces the print operation of one title (any title but the two traffic titles).
void RegisterTablePrinter(const std::string& title, FTablePrintOperation operation);
// Adds or replaces the print operation of a traffic table: userDefined false for "Traffic for RKV
// Vehicles (Input)", true for "Traffic for User-defined Vehicles (Input)"; entryType the run's
// traffic entry type 0 "LAeq1h Hourly", 1 "LAeq1h Percent", 2 "Ldn", 3 "Lden".
void RegisterTrafficTablePrinter(bool userDefined, int32_t entryType,
                                 FTablePrintOperation operation);
// The registered operation, null when there is none.
const FTablePrintOperation* FindTablePrinter(const std::string& title);
const FTablePrintOperation* FindTrafficTablePrinter(bool userDefined, int32_t entryType);
// Forgets every registered operation (tests).
void ClearTablePrinters();

// Prints the table of one title for run: the title's operation, for the traffic titles the one of
// the run's traffic entry type (read from its preferences; none, or a type other than 0-3, prints
// nothing). When nothing was printed, a box without owner shows the title under "Unable to Print
// Table". Answers whether the table was printed.
bool PrintTableByTitle(FGVSDocument* run, const std::string& title);
