// Printing a table through the grid's own print, with a page header (the table's type and title
// and the run's project) and a page footer (the run's directory, the page number and the date)
// drawn by the page callback. Hidden rows print; with restore the screen comes back as it was.
#include <tables/gentbl.h>

#include <ui/gvsdoc.h>
#include <ui/newprapp.h>

#include <nobject/dictclasses.h>

#include <odtypes/odstring.h>

#include <gdi/gdi.h>

#include <cstdio>
#include <string>



namespace {

// One print at a time, on the user-interface thread.
bool printing = false;
std::string pageHeader;
std::string documentPath;
uiframe::TPrinter* tablePrinter = nullptr;

int PageCallback(gdi::DeviceContext* dc, int16_t request, int16_t page, intptr_t) {
    static const int stops[14] = {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112};
    switch (request) {
    case spread::SS_PRINT_HEADERHEIGHT:
    case spread::SS_PRINT_FOOTERHEIGHT: {
        gdi::SIZE size{0, 0};
        gdi::GetTextExtentPoint32(dc, "0", 1, &size);
        return size.cy;
    }
    case spread::SS_PRINT_DRAWHEADER:
        gdi::TabbedTextOut(dc, 0, 0, pageHeader.c_str(), -1, 14, stops, 0);
        return 0;
    case spread::SS_PRINT_DRAWFOOTER: {
        char number[16];
        std::snprintf(number, sizeof number, "%3d", static_cast<int>(page));
        const std::string footer = documentPath + "\t\t\t\t\t\t" + number + "\t\t\t\t\t" + TableDateText();
        gdi::TabbedTextOut(dc, 0, 0, footer.c_str(), -1, 14, stops, 0);
        return 0;
    }
    default: return 0;
    }
}

}  // namespace

bool FTableView::IsPrinting() { return printing; }
void FTableView::SetPrinter(uiframe::TPrinter* printer) { tablePrinter = printer; }

uiframe::TPrinter* FTableView::GetPrinter() {
    if (tablePrinter != nullptr) return tablePrinter;
    if (newproApp* app = newproApp::Current()) return &app->Printer();
    return nullptr;
}

bool FTableView::PrintTable(bool restore) {
    int c1 = 0, first = 0, c2 = 0, last = 0;
    grid->SSGetSelectBlock(&c1, &first, &c2, &last);
    if (first < 1 || last <= first) {
        first = 1;
        last = -1;
    }
    if (first <= headerRows) grid->SSShowCell(1, 1, spread::SS_SHOW_TOPLEFT);

    printing = true;
    grid->SSSetBool(spread::SSB_REDRAW, false);
    for (int i = 0; i < rows.GetItemsInContainer(); ++i)
        if (rows[i]->IsLoaded() && rows[i]->IsHidden()) grid->SSShowRow(i + 1, true);
    grid->SSSetBool(spread::SSB_REDRAW, true);

    // The page header: type and title, TABs by their length, the project.
    const std::string type = GetTableType(), title = GetTableTitle();
    pageHeader = type + " " + title;
    const size_t n = type.size() + title.size();
    const int tabs = n >= 41 ? 5 : n >= 26 ? 6 : n >= 16 ? 8 : 10;
    pageHeader.append(static_cast<size_t>(tabs), '\t');
    FGVSDocument* run = GetRunDocument();
    if (FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr) {
        const char* project = preferences->theProject.StrGet();
        pageHeader += project != nullptr && *project != '\0' ? project : "<Project Name?>";
        preferences->Forget();
    }
    documentPath = run != nullptr ? run->GetDocPath() : std::string();

    spread::SS_PRINTFORMAT format;
    format.row1 = first;
    format.row2 = last;
    const bool ok = grid->SSPrint("RKVUSER", format, &PageCallback, 0, nullptr, GetPrinter());
    printing = false;

    if (restore) {
        for (int i = 0; i < rows.GetItemsInContainer(); ++i) rows[i]->SetLoaded(false);
        grid->SSSetBool(spread::SSB_REDRAW, false);
        grid->SSShowCell(1, 1, spread::SS_SHOW_TOPLEFT);
        grid->SSSetBool(spread::SSB_REDRAW, true);
        grid->SSSetBool(spread::SSB_REDRAW, false);
        grid->SSVRefreshBuffer();
        grid->SSSetBool(spread::SSB_REDRAW, true);
    }
    return ok;
}
