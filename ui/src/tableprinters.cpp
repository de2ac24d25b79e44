// The registry of table print operations and printing one table by its title.
#include <ui/tableprinters.h>

#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

#include <uiframe/commdlg.h>

#include <map>
#include <utility>

namespace {

struct TablePrinters {
    std::map<std::string, FTablePrintOperation> byTitle;
    // Key: (user-defined, traffic entry type).
    std::map<std::pair<bool, int32_t>, FTablePrintOperation> traffic;
};

// Built on first use, so a printer can be registered at any time, even while other static objects
// are still being set up.
TablePrinters& Printers() {
    static TablePrinters printers;
    return printers;
}

// The traffic entry type of the run, false when its preferences cannot be had.
bool ReadTrafficEntryType(FGVSDocument* run, int32_t& entryType) {
    // On a false return entryType keeps the value the caller gave it. The preferences are handed
    // out with a reference that must be given back, so the type is copied before Forget.
    if (run == nullptr) return false;
    FPreferences* preferences = run->GetRunPreferences();
    if (preferences == nullptr) return false;
    entryType = preferences->theTrafficEntryType;
    preferences->Forget();
    return true;
}

}  // namespace

// kPrintableTableTitles holds three groups in a row: input, results, parallel. The input titles
// are offered in every case, the other two on their conditions, and the order of the array is
// kept.
std::vector<std::string> PrintableTableTitles(int32_t resultsState, int32_t parallelDesignCounter) {
    std::vector<std::string> titles(kPrintableTableTitles,
                                    kPrintableTableTitles + kInputTableTitleCount);
    // Each group starts where the one before it ends. With 10 input and 4 results titles, the
    // results would start at 10 and the parallel titles at 14.
    constexpr int resultsStart = kInputTableTitleCount;
    constexpr int parallelStart = resultsStart + kResultsTableTitleCount;
    // The two conditions are independent: state 0 with a counter of 1 gives the input titles
    // followed directly by the parallel ones.
    if (resultsState == 1 || resultsState == 2)
        titles.insert(titles.end(), kPrintableTableTitles + resultsStart,
                      kPrintableTableTitles + parallelStart);
    if (parallelDesignCounter > 0)
        titles.insert(titles.end(), kPrintableTableTitles + parallelStart,
                      kPrintableTableTitles + parallelStart + kParallelTableTitleCount);
    return titles;
}

// A second registration under the same title replaces the first.
void RegisterTablePrinter(const std::string& title, FTablePrintOperation operation) {
    Printers().byTitle[title] = std::move(operation);
}

void RegisterTrafficTablePrinter(bool userDefined, int32_t entryType,
                                 FTablePrintOperation operation) {
    Printers().traffic[{userDefined, entryType}] = std::move(operation);
}

// Null means that nothing is registered or that an empty operation was. The pointer leads into the
// map: it survives later registrations, which may change what it points to, but not
// ClearTablePrinters.
const FTablePrintOperation* FindTablePrinter(const std::string& title) {
    const auto& byTitle = Printers().byTitle;
    const auto found = byTitle.find(title);
    return found != byTitle.end() && found->second ? &found->second : nullptr;
}

const FTablePrintOperation* FindTrafficTablePrinter(bool userDefined, int32_t entryType) {
    const auto& traffic = Printers().traffic;
    const auto found = traffic.find({userDefined, entryType});
    return found != traffic.end() && found->second ? &found->second : nullptr;
}

void ClearTablePrinters() {
    Printers().byTitle.clear();
    Printers().traffic.clear();
}

// Picks an operation by title and runs it. A missing operation and one that returns false end the
// same way: a box with the title as its text, and false for the caller.
bool PrintTableByTitle(FGVSDocument* run, const std::string& title) {
    bool printed = false;
    const FTablePrintOperation* operation = nullptr;
    const bool rkvTraffic = title == kTrafficRkvTableTitle;
    if (rkvTraffic || title == kTrafficUserDefinedTableTitle) {
        // The two traffic titles share one table kind and are told apart by the flag in the key: a
        // run with entry type 2 uses (false, 2) for the one and (true, 2) for the other. A type
        // outside 0 to 3, or unreadable preferences, leaves no operation.
        int32_t entryType = -1;
        if (ReadTrafficEntryType(run, entryType) && entryType >= 0 && entryType <= 3)
            operation = FindTrafficTablePrinter(!rkvTraffic, entryType);
    } else {
        // Only titles from the fixed list are looked up, so a printer registered under another
        // title is not reached from here.
        for (const char* offered : kPrintableTableTitles) {
            if (title == offered) {
                operation = FindTablePrinter(title);
                break;
            }
        }
    }
    if (operation != nullptr) printed = (*operation)(run);
    if (!printed)
        uiframe::MessageBox(nullptr, title, kUnableToPrintTableCaption, uiframe::MB_OK);
    return printed;
}
