// The row base, the row list and the rows every table shares (see rows.h).
#include <tables/rows.h>

#include <ui/odaxdoc.h>

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <odcore/odobject.h>
#include <odtypes/odstring.h>

#include <cassert>

namespace {
constexpr const char* kSource = "tables/rows";
}  // namespace

// ---- shared helpers ----

void ReportTableError(int status, const char* source, int line) {
    ReportDbError(AsServiceWindow(MainWindowOrNull()), status, source, line);
}

// A null object leaves the reference as it was, so in a new row it stays unassigned, and LoadRef
// treats that as absent rather than failed.
void SetRefFrom(OdOnDemand& ref, OdObject* object) {
    if (object != nullptr) ref.SetReference(object, 0);
}

// Null has two meanings: an unassigned reference leaves failed alone, while a failed load sets it.
// The flag is never cleared here, so callers start it at false and may share it between loads. A
// non-null result must go back through UnloadRef.
OdObject* LoadRef(OdOnDemand& ref, const char* source, int line, bool* failed) {
    if (!ref.IsAssigned()) return nullptr;
    OdObject* object = nullptr;
    int status = ref.Get(object);
    // Success without an object also counts as a failure, but there is no error status to report
    // for it.
    if (status != 0 || object == nullptr) {
        if (status != 0) ReportTableError(status, source, line);
        if (failed != nullptr) *failed = true;
        return nullptr;
    }
    return object;
}

// Accepts null, so a caller can unload on every path without checking what was loaded.
void UnloadRef(OdOnDemand& ref, OdObject* object) {
    if (object != nullptr) ref.Unget(object);
}

// Gives out an object that outlives the load. Remember must come before Unget, so that the object
// is held throughout; the caller then owes a Forget.
OdObject* HandOutRef(OdOnDemand& ref, const char* source, int line) {
    OdObject* object = LoadRef(ref, source, line);
    if (object == nullptr) return nullptr;
    object->Remember();
    ref.Unget(object);
    return object;
}

// ---- FSpreadRow and the list ----

void FSpreadRow::Display(spread::TSpread& grid, int row, tablestream& stream) {
    // Column -1 addresses the whole row. The weight is reset before FormatCells, so a row type may
    // still change single cells afterwards.
    SetCellsNormal(grid, -1, row);
    FormatCells(grid, row);
    Write(stream);
    const std::string text = stream.str();
    grid.SSClipIn(1, row, -1, row, text, static_cast<int>(text.size()));
}

// Takes ownership of the row. A negative index, or one past the end, appends: with 3 rows, both -1
// and 7 become 3.
void FSpreadRowList::AddAt(FSpreadRow* row, int index) {
    assert(row != nullptr && "pRow");
    if (index < 0 || index > GetItemsInContainer()) index = GetItemsInContainer();
    rows.insert(rows.begin() + index, std::unique_ptr<FSpreadRow>(row));
}

// Deletes the row along with its entry, so pointers to it die and later rows move up by one. An
// index out of range does nothing.
void FSpreadRowList::Destroy(int index) {
    if (index >= 0 && index < GetItemsInContainer()) rows.erase(rows.begin() + index);
}

// Grid rows count from 1 and the list from 0, so grid row 1 shows entry 0. Requests outside the
// list are ignored.
void FSpreadRowList::DisplayRow(spread::TSpread* grid, int gridRow, tablestream& stream) {
    if (grid == nullptr || gridRow < 1 || gridRow > GetItemsInContainer()) return;
    FSpreadRow* row = (*this)[gridRow - 1];
    assert(row != nullptr && "pRow");
    row->Display(*grid, gridRow, stream);
}

bool FSpreadRowList::IsRowHidden(int index) const {
    FSpreadRow* row = (*this)[index];
    return row != nullptr && row->IsHidden();
}

// ---- fonts ----

namespace {
void SetWeight(spread::TSpread& grid, int col, int row, int weight) {
    // Reads the font first and changes the weight alone, so face and size are kept.
    spread::SS_FONT font = grid.SSGetFont(col, row);
    font.weight = weight;
    grid.SSSetFont(col, row, font, true);
}
}  // namespace

void SetCellsNormal(spread::TSpread& grid, int col, int row) { SetWeight(grid, col, row, 400); }
void SetCellsBold(spread::TSpread& grid, int col, int row) { SetWeight(grid, col, row, 700); }

// ---- header rows ----

FHeaderRow::FHeaderRow(spread::TSpread& grid, int row) {
    // Must come first, since it sets the column count that sizes the borders below.
    Capture(grid, row);
    borders.assign(static_cast<size_t>(columnCount), 6);
    bold = true;
}

// Keeps the text standing in the grid row as the template, so the header cells must be written
// before the row object is built.
void FHeaderRow::Capture(spread::TSpread& grid, int row) {
    columnCount = grid.SSGetMaxCols();
    std::string clip = grid.SSClipOut(1, row, columnCount, row);
    hasTemplate = !clip.empty();
    templateText = clip;
}

void FHeaderRow::Display(spread::TSpread& grid, int row, tablestream& stream) {
    // A header with no text set yet leaves the grid row untouched.
    if (!hasText || borders.empty()) return;
    for (int c = 1; c <= columnCount; ++c)
        grid.SSSetBorder(c, row, borders[static_cast<size_t>(c - 1)], 6, 0xffffffffu);
    // The weight is applied only while the row is not marked loaded; borders and text are renewed
    // on each display.
    if (!IsLoaded()) {
        if (bold)
            SetCellsBold(grid, -1, row);
        else
            SetCellsNormal(grid, -1, row);
    }
    grid.SSClipIn(1, row, -1, row, text, static_cast<int>(text.size()));
}

FColumnTitleRow::FColumnTitleRow(spread::TSpread& grid, int row) {
    // Sets the column count needed for the loop. The borders are then read back from the grid, so
    // they have to be drawn before this object is made.
    Capture(grid, row);
    bold = true;
    borders.resize(static_cast<size_t>(columnCount));
    for (int c = 1; c <= columnCount; ++c) {
        int type = 0;
        grid.SSGetBorder(c, row, &type, nullptr, nullptr);
        borders[static_cast<size_t>(c - 1)] = static_cast<int16_t>(type);
    }
}

// The base constructor has already turned bold on, so it is turned off afterwards.
FUnitsRow::FUnitsRow(spread::TSpread& grid, int row) : FColumnTitleRow(grid, row) { bold = false; }

void FBlankRow::Display(spread::TSpread& grid, int row, tablestream& stream) {
    // Stops one short of the last column: with 7 columns, 1 to 6 get a right border.
    for (int c = 1; c < columnCount; ++c) grid.SSSetBorder(c, row, spread::SS_BORDERTYPE_RIGHT, 6, 0xffffffffu);
}

void FSeparatorRow::Display(spread::TSpread& grid, int row, tablestream& stream) {
    grid.SSSetRowHeight(row, 2.15);
    FBlankRow::Display(grid, row, stream);
}

// Text and weight go to the first cell alone; the rest of the row is left as it is.
void FEmptyLine::Display(spread::TSpread& grid, int row, tablestream& stream) {
    SetCellsBold(grid, 1, row);
    grid.SSSetData(1, row, kText);
}

// ---- note rows ----

FNoteRow::FNoteRow(OdObject* objectIn, OdObject* pointIn) {
    SetRefFrom(object, objectIn);
    SetRefFrom(point, pointIn);
}

// Writes the object's name, two spaces and its description. The point is loaded but adds no text;
// a failure to load it suppresses the line. An unassigned point is fine and means the note belongs
// to the whole object.
void FNoteRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loaded = LoadRef(object, kSource, __LINE__, &failed);
    // Nothing is held yet at this stage, so there is nothing to unload.
    if (failed || loaded == nullptr) return;
    OdObject* loadedPoint = LoadRef(point, kSource, __LINE__, &failed);
    if (failed) {
        // The object is already loaded here and has to be released before leaving early.
        UnloadRef(object, loaded);
        return;
    }
    auto* polyline = dynamic_cast<FPolylineObject*>(loaded);
    if (polyline != nullptr) {
        OdString name, description;
        polyline->GetName(name);
        polyline->GetDescription(description);
        std::string note = name.StrGet() != nullptr ? name.StrGet() : "";
        note += "  ";
        note += description.StrGet() != nullptr ? description.StrGet() : "";
        stream << note << EndLine;
    }
    UnloadRef(point, loadedPoint);
    UnloadRef(object, loaded);
}

// The second object is null for a note on a whole object. Non-null results carry a Remember that
// the caller balances with Forget.
void FNoteRow::GetRowObjects(OdObject*& objectOut, OdObject*& secondOut) {
    secondOut = HandOutRef(point, kSource, __LINE__);
    objectOut = HandOutRef(object, kSource, __LINE__);
}
