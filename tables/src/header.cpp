// The header block of a table: the capture of the header cells a table wrote into the grid, and
// the expansion of their placeholder codes against the run's preferences, the table and the
// stream's unit system, with header cells spanned and boxed across the empty cells after them.
//
// Codes (those marked * make the cell a placeholder that spans; + also leaves it unboxed):
//   %% "%"   %A* analysis by   %B* "BARRIER DESIGN:"   %D* today's date "15 December 2026"
//   %L* "PARALLEL BARRIER DESIGN:"   %M* "ATMOSPHERICS:"   %O* organization   %P* "PROJECT/CONTRACT:"
//   %R* "RUN:"   %S* "Calculated with <version>"   %T* "<type> <title>"   %V* "RKV 2.0"
//   %b* design name (+ " INPUT HEIGHTS" without a design)   %c*+ noise metric   %l* design name
//   %m* " <temperature> <deg F|deg C>, <humidity>% RH "   %p* project   %r* run title
//   %uA %uL %uS %uV unit names of area, length, speed, volume   %v<d>*+ vehicle name   %x one blank
#include <tables/gentbl.h>

#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

#include <odtypes/odstring.h>

#include <cassert>
#include <ctime>
#include <string>

namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

std::string Text(const OdString& value) {
    const char* chars = value.StrGet();
    return chars != nullptr ? chars : "";
}

// The text of a preference, or what stands for an empty one.
std::string OrMissing(const OdString& value, const char* missing) {
    std::string text = Text(value);
    return text.empty() ? missing : text;
}

}  // namespace

// Today's date: day, full month name, year.
std::string TableDateText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_mday) + " " + kMonths[local.tm_mon] + " " + std::to_string(local.tm_year + 1900);
}

namespace {

// How many columns a placeholder cell ending at template position `at` (its TAB or CR) spreads
// over: the empty cells that follow it directly, or every column to the end when the rest of the
// row is empty. A cell such as "%x" after it stops the span.
int CountSpan(const std::string& tpl, size_t at, int cell, int columns) {
    if (tpl[at] != '\t') return columns - cell;
    int count = 0;
    size_t i = at + 1;
    while (i < tpl.size() && tpl[i] == '\t') {
        ++count;
        ++i;
    }
    if (i >= tpl.size() || tpl[i] == '\r' || tpl[i] == '\n') return columns - cell;
    return count;
}

}  // namespace

void FHeaderRow::Write(tablestream& stream) {
    FTableView* table = stream.GetTable();
    if (!hasTemplate || table == nullptr) return;
    FGVSDocument* run = table->GetRunDocument();
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    const int units = stream.GetUnits();
    spread::TSpread* grid = table->GetGrid();

    stream.Rewind();
    std::string cellText;
    int cell = 1;
    bool placeholder = false, unboxed = false;
    // Border types start from the captured ones on every expansion, so that repeated expansion of
    // the same template gives the same borders.
    std::vector<int16_t> fresh = borders;
    if (!originalBorders.empty()) fresh = originalBorders;
    else originalBorders = borders;
    auto border = [&fresh](int column) -> int16_t* {
        return column >= 1 && column <= static_cast<int>(fresh.size()) ? &fresh[static_cast<size_t>(column - 1)]
                                                                         : nullptr;
    };

    const std::string& tpl = templateText;
    for (size_t i = 0; i < tpl.size(); ++i) {
        const char ch = tpl[i];
        if (ch == '\t' || ch == '\r' || ch == '\n') {
            if (placeholder && stream.SpansHeaderCells()) {
                int span = CountSpan(tpl, i, cell, columnCount);
                if (span > 0) {
                    double width = 0;
                    for (int c = cell; c <= cell + span - 1; ++c) width += grid != nullptr ? grid->SSGetColWidth(c) : 0;
                    stream.SetFieldWidth(static_cast<int>(width * 3.0));
                    for (int c = cell; c <= cell + span; ++c)
                        if (int16_t* b = border(c)) *b = static_cast<int16_t>(*b & ~(spread::SS_BORDERTYPE_LEFT | spread::SS_BORDERTYPE_RIGHT));
                    if (!unboxed) {
                        if (int16_t* b = border(cell)) *b |= spread::SS_BORDERTYPE_LEFT;
                        if (cell + span < columnCount) {
                            if (int16_t* b = border(cell + span)) *b |= spread::SS_BORDERTYPE_RIGHT;
                            if (int16_t* b = border(cell + span + 1)) *b |= spread::SS_BORDERTYPE_LEFT;
                        }
                    }
                }
            }
            stream << cellText;
            stream.SetFieldWidth(0);
            cellText.clear();
            placeholder = unboxed = false;
            if (ch != '\t') break;
            ++cell;
            stream.Raw("\t");
            continue;
        }
        if (ch != '%' || i + 1 >= tpl.size()) {
            cellText += ch;
            continue;
        }
        const char code = tpl[++i];
        auto mark = [&placeholder, &unboxed](bool unbox = false) {
            placeholder = true;
            if (unbox) unboxed = true;
        };
        switch (code) {
        case '%': cellText += '%'; break;
        case 'A':
            mark();
            cellText += preferences != nullptr ? OrMissing(preferences->theAnalysisBy, "<Analysis By?>") : " ";
            break;
        case 'B': mark(); cellText += "BARRIER DESIGN:"; break;
        case 'D': mark(); cellText += TableDateText(); break;
        case 'L': mark(); cellText += "PARALLEL BARRIER DESIGN:"; break;
        case 'M': mark(); cellText += "ATMOSPHERICS:"; break;
        case 'O':
            mark();
            cellText += preferences != nullptr ? OrMissing(preferences->theOrganization, "<Organization?>") : " ";
            break;
        case 'P': mark(); cellText += "PROJECT/CONTRACT:"; break;
        case 'R': mark(); cellText += "RUN:"; break;
        case 'S': {
            mark();
            std::string version = table->GetCalculationVersion();
            if (!version.empty()) cellText += "Calculated with " + version;
            break;
        }
        case 'T':
            mark();
            cellText += std::string(table->GetTableType()) + " " + table->GetTableTitle();
            break;
        case 'V': mark(); cellText += "RKV 2.0"; break;
        case 'b':
            mark();
            cellText += table->GetDesignName();
            if (!table->HasDesign()) cellText += " INPUT HEIGHTS";
            break;
        case 'c':
            mark(true);
            cellText += preferences != nullptr ? MetricName(preferences->theTrafficEntryType) : " ";
            break;
        case 'l': mark(); cellText += table->GetDesignName(); break;
        case 'm':
            mark();
            if (preferences == nullptr) {
                cellText += " ";
            } else {
                const int16_t fahrenheit = *reinterpret_cast<const int16_t*>(
                    reinterpret_cast<const char*>(&preferences->theTemperature) + Int16Converter::ValueOffset());
                const bool english = units == 0;
                const int16_t degrees =
                    english ? fahrenheit : static_cast<int16_t>((fahrenheit - 32) * 0.5555555555555556);
                cellText += " " + std::to_string(degrees) + " " + (english ? "deg F" : "deg C") + ", " +
                            std::to_string(preferences->theRelativeHumidity) + "% RH ";
            }
            break;
        case 'p':
            mark();
            cellText += preferences != nullptr ? OrMissing(preferences->theProject, "<Project Name?>") : " ";
            break;
        case 'r':
            mark();
            if (preferences != nullptr) cellText += OrMissing(preferences->theRunTitle, "<Run Title?>");
            break;
        case 'u': {
            const char unit = i + 1 < tpl.size() ? tpl[++i] : '\0';
            const bool english = units == 0;
            switch (unit) {
            case 'A': cellText += english ? "sq ft" : "sq m"; break;
            case 'L': cellText += english ? "ft" : "m"; break;
            case 'S': cellText += english ? "mph" : "km/h"; break;
            case 'V': cellText += english ? "cu yd" : "cu m"; break;
            default: break;
            }
            break;
        }
        case 'v': {
            mark(true);
            const char digit = i + 1 < tpl.size() ? tpl[++i] : '0';
            cellText += VehicleTypeName(table->GetVehicleType(digit));
            break;
        }
        case 'x': cellText += ' '; break;
        default: cellText += code; break;
        }
    }
    stream << EndLine;
    borders = fresh;
    text = stream.Text();
    hasText = true;
    if (preferences != nullptr) preferences->Forget();
}

void FTableView::LayoutHeaderRows() {
    const int titleRows = GetTitleRowCount();
    const int h = headerRows;
    assert(h > 0 && "headerRows > 0");
    assert(titleRows <= h && "nBlankRows <= headerRows");
    grid->SSSetBool(spread::SSB_REDRAW, false);
    spreadstream stream(GetUnits());
    stream.SetTable(this);
    int i = 0;
    auto add = [&](FSpreadRow* row) {
        row->Write(stream);
        stream.Rewind();
        rows.AddAt(row, i);
        ++i;
    };
    for (; i < titleRows;) add(new FHeaderRow(*grid, i + 1));
    if (i > 0) rows.AddAt(new FSeparatorRow(columnCount), i++);
    while (i < h - 2) add(new FColumnTitleRow(*grid, i + 1));
    while (i < h - 1) add(new FUnitsRow(*grid, i + 1));
    if (i > 0) rows.AddAt(new FSeparatorRow(columnCount), i);
    for (int n = 0; n < h; ++n) grid->SSDelRow(1);
    rows.AddAt(new FBlankRow(columnCount), 0);
    headerRows = h + 1;
    grid->SSVSetMax(rows.GetItemsInContainer());
    for (int j = 1; j <= headerRows; ++j) {
        rows.DisplayRow(grid, j, stream);
        rows[j - 1]->SetLoaded(true);
    }
    grid->SSSetBool(spread::SSB_REDRAW, true);
}
