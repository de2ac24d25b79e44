// The barrier input tables (see barrtbl.h): barrier input, noise reduction coefficients and
// structure barriers.
#include <tables/barrtbl.h>

#include <tables/setwalk.h>

#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

#include <odcore/odobjset.h>

#include <cstdio>

namespace {
// These labels go with __LINE__ into LoadRef and HandOutRef, and each table hands its own label to
// the base constructor. The three tables share one source file, so a line number counted here can
// appear under a label that names another unit.
constexpr const char* kBarrtbl = "tables/barrtbl";
constexpr const char* kBarreflc = "tables/barreflc";
constexpr const char* kBarstruc = "tables/barstruc";

// StrGet may give a null pointer, and building a std::string from null is undefined, so null
// becomes an empty string.
std::string Text(const OdString& value) {
    const char* chars = value.StrGet();
    return chars != nullptr ? chars : "";
}

// The range is symmetric around zero: IntegerType(500000) gives a cell that takes -500000 to
// 500000.
spread::SS_CELLTYPE IntegerType(long limit) {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeIntegerExt(t, 2, -limit, limit, false, 0);
    return t;
}
// The limit is applied on both sides of zero. FloatType(8, 2, 500000.0) makes a cell with eight
// integer places, two decimals and the range -500000 to 500000.
spread::SS_CELLTYPE FloatType(int integerPlaces, int decimals, double limit) {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeFloat(t, 0x2002, integerPlaces, decimals, -limit, limit);
    return t;
}
spread::SS_CELLTYPE StaticType(int style) {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeStaticText(t, style);
    return t;
}

}  // namespace

// ---- the shared frame ----

FBarrierTableBase::FBarrierTableBase(FGVSDocument& document, uiframe::TWindow* parent, int resId,
                                     std::vector<int> noteKinds, const char* source)
    : FGroupedInputTable(document, parent, resId, 2, std::move(noteKinds), source),
      barriers(std::make_unique<FBarrierAllSet>(document.GetBase())) {}

FBarrierTableBase::~FBarrierTableBase() = default;

// The caller gets a plain pointer while the unique_ptr keeps ownership, so the set lives as long
// as the table and must not be deleted by the caller.
OdObjectSet* FBarrierTableBase::Extent() { return barriers.get(); }

// ---- barrier input ----

FBarrierInputRow::FBarrierInputRow(OdObject* barrierIn, OdObject* pointIn, int position) : position(position) {
    // The row keeps references instead of pointers; Write loads the objects when it needs them and
    // releases them again before it returns.
    SetRefFrom(barrier, barrierIn);
    SetRefFrom(point, pointIn);
}

// Builds the text of one grid line with one EndCell per column, so the order of the writes is the
// column order that SetupHeader and FormatCells number from 1 to 21. Position 0 also carries the
// barrier's own cells, and position 2 stops after the point height. When a load fails or an object
// has an unexpected class, the stream is left as Rewind made it.
void FBarrierInputRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loadedPoint = LoadRef(point, kBarrtbl, __LINE__, &failed);
    // Rows after the first print nothing from the barrier, so they skip loading it and
    // loadedBarrier stays null.
    OdObject* loadedBarrier = !failed && position == 0 ? LoadRef(barrier, kBarrtbl, __LINE__, &failed) : nullptr;
    auto* p = dynamic_cast<FBarrierPoint*>(loadedPoint);
    auto* b = dynamic_cast<FBarrier*>(loadedBarrier);
    // A null barrier is acceptable except at position 0, where the cells below read its fields.
    if (!failed && p != nullptr && !(position == 0 && b == nullptr)) {
        if (position == 0) {
            // The letter depends on wall alone, while the cost and shape cells test wall or berm
            // separately. A type other than 0 and 1 would therefore show B with its wall and berm
            // cells empty.
            const bool wall = b->theType == 0, berm = b->theType == 1;
            stream << Space;
            WriteString(stream, b->theName) << EndCell;
            stream << (wall ? 'W' : 'B') << EndCell;
            // The precision holds until it is set again. The berm branch lowers it to 1 for the
            // top width, which is why it is put back to 2 before the cost per length.
            stream.SetPrecision(2);
            WriteConverted(stream, b->theMinimumHeight) << Space << EndCell;
            WriteConverted(stream, b->theMaximumHeight) << Space << EndCell;
            // The EndCell stands outside the condition here and in the berm cells below: a value
            // that does not apply leaves an empty cell, and the later columns keep their places.
            if (wall) WriteConverted(stream, b->theCostPerArea) << Space;
            stream << EndCell;
            if (berm) WriteConverted(stream, b->theCostPerVolume) << Space;
            stream << EndCell;
            if (berm) {
                stream.SetPrecision(1);
                WriteConverted(stream, b->theTopWidth) << Space;
            }
            stream << EndCell;
            if (berm) {
                // The slope as stored, never converted.
                char slope[30];
                // A run of 2 and a rise of 1 give "2.0:1.0". The buffer size bounds the text, so
                // very large values are cut off instead of overrunning it.
                std::snprintf(slope, sizeof slope, "%.1f:%.1f", static_cast<double>(b->theRun),
                              static_cast<double>(b->theRise));
                stream << slope << Space;
            }
            stream << EndCell;
            stream.SetPrecision(2);
            WriteConverted(stream, b->theCostPerLength) << Space << EndCell;
        } else {
            // Nine empty cells stand for name, type, two heights, two costs, top width, slope and
            // cost per length. The number must follow the branch above, or the point cells of
            // later rows slide into other columns.
            for (int c = 0; c < 9; ++c) stream << EndCell;
        }
        stream << EndCell; // the gap
        stream << Space;
        WriteString(stream, p->theName) << EndCell;
        stream << static_cast<int>(p->theNumber) << Space << EndCell;
        stream.SetPrecision(1);
        WriteConverted(stream, p->X()) << Space << EndCell;
        WriteConverted(stream, p->Y()) << Space << EndCell;
        stream.SetPrecision(2);
        WriteConverted(stream, p->Z()) << Space << EndCell;
        WriteConverted(stream, p->theHeight) << Space << EndCell;
        // Columns 17 to 21 describe the segment that starts at this point. The last point starts
        // none, so its line ends after column 16.
        if (position != 2) {
            WriteConverted(stream, p->thePerturbationIncrement) << Space << EndCell;
            stream << static_cast<int>(p->thePerturbationsUp) << Space << EndCell;
            stream << static_cast<int>(p->thePerturbationsDown) << Space << EndCell;
            stream << YesNo(p->theOnStructure != 0) << EndCell;
            stream << YesNo(p->theImportantReflections != 0) << EndCell;
        }
        stream << EndLine;
    }
    // The release stands outside the condition, so an object that was loaded before a later load
    // failed is given back too.
    UnloadRef(barrier, loadedBarrier);
    UnloadRef(point, loadedPoint);
}

// The cell types are static locals, built on the first call and then shared by the rows. The
// decimals have to agree with the precisions in Write: one for top width, X and Y (7, 13, 14), two
// for heights, Z, costs and the increment. Columns 1, 10 and 11 keep what SetCellsNormal gives
// them.
void FBarrierInputRow::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE integer = IntegerType(500000);
    static const spread::SS_CELLTYPE oneDecimal = FloatType(8, 1, 100000000.0);
    static const spread::SS_CELLTYPE twoDecimals = FloatType(8, 2, 500000.0);
    static const spread::SS_CELLTYPE flag = StaticType(4);
    static const spread::SS_CELLTYPE slope = StaticType(2);
    SetCellsNormal(grid, -1, row);
    for (int col : {12, 18, 19}) grid.SSSetCellType(col, row, integer);
    for (int col : {7, 13, 14}) grid.SSSetCellType(col, row, oneDecimal);
    for (int col : {3, 4, 5, 6, 9, 15, 16, 17}) grid.SSSetCellType(col, row, twoDecimals);
    for (int col : {2, 20, 21}) grid.SSSetCellType(col, row, flag);
    grid.SSSetCellType(8, row, slope);
}

// The barrier is the row's main object and the point its second one, so the two must not be
// swapped.
void FBarrierInputRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kBarrtbl, __LINE__);
    object = HandOutRef(barrier, kBarrtbl, __LINE__);
}

// Writes one line of free text instead of cells. For barrier B1, point P3 and the note "check
// height" the line reads "B1::P3  check height". The barrier is loaded for each such row, because
// its name is part of the label.
void FBarrierSegmentNoteRow::Write(tablestream& stream) {
    stream.Rewind();
    // Nothing has been loaded yet at this point, so the early return has nothing to release.
    if (!point.IsAssigned()) return;
    bool failed = false;
    OdObject* loadedPoint = LoadRef(point, kBarrtbl, __LINE__, &failed);
    OdObject* loadedBarrier = failed ? nullptr : LoadRef(barrier, kBarrtbl, __LINE__, &failed);
    auto* p = dynamic_cast<FBarrierPoint*>(loadedPoint);
    auto* b = dynamic_cast<FBarrier*>(loadedBarrier);
    if (!failed && p != nullptr && b != nullptr)
        stream << Text(b->theName) + "::" + Text(p->theName) + "  " + Text(p->theNotes) << EndLine;
    UnloadRef(barrier, loadedBarrier);
    UnloadRef(point, loadedPoint);
}

FBarrierInputTable::FBarrierInputTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FBarrierTableBase(document, parent, kDialog, {2, 3}, kBarrtbl) {}

// Labels are given as row, column and text: {9, 3, "Height"} sits in row 9 above Min in column 3
// and Max in column 4. A change to the columns has to be carried through here, in the row's Write
// and in its FormatCells together.
int FBarrierInputTable::SetupHeader() {
    grid->SSSetMaxCols(21);
    // Column 10 is the narrow gap between the barrier cells and the point cells. Column 8, the
    // slope, is given no width here.
    const std::pair<int, double> widths[] = {{1, 30}, {2, 5},   {3, 6},  {4, 6},  {5, 6},  {6, 6},  {7, 6},
                                             {9, 7},  {10, 0.4}, {11, 12}, {12, 4}, {13, 10}, {14, 10}, {15, 7},
                                             {16, 7}, {17, 5},  {18, 4}, {19, 4}, {20, 6}, {21, 8}};
    for (const auto& [col, width] : widths) grid->SSSetColWidth(col, width);
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 12, "%x"}, {1, 3, "%x"}, {1, 6, "%D"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 12, "%x"}, {2, 3, "%x"}, {2, 6, "%V"},
                      {4, 1, "%T"}, {4, 2, "%x"},
                      {5, 1, "%P"}, {5, 2, "%p"}, {5, 9, "%x"},
                      {6, 1, "%R"}, {6, 2, "%r"}, {6, 9, "%x"}, {6, 8, "%x"},
                      {8, 1, "Barrier"}, {8, 11, "Points"},
                      {9, 1, "Name"}, {9, 2, "Type"}, {9, 3, "Height"}, {9, 5, "If Wall"}, {9, 6, "If Berm"},
                      {9, 9, "Add'tnl"}, {9, 11, "Name"}, {9, 12, "No."}, {9, 13, "Coordinates (bottom)"},
                      {9, 16, "Height"}, {9, 17, "Segment"},
                      {10, 3, "Min"}, {10, 4, "Max"}, {10, 5, "$ per"}, {10, 6, "$ per"}, {10, 7, "Top"},
                      {10, 8, "Run:Rise"}, {10, 9, "$ per"}, {10, 13, "X"}, {10, 14, "Y"}, {10, 15, "Z"},
                      {10, 16, "at"}, {10, 17, "Seg Ht Perturbs"}, {10, 20, "On"}, {10, 21, "Important"},
                      {11, 5, "Unit"}, {11, 6, "Unit"}, {11, 7, "Width"}, {11, 9, "Unit"}, {11, 16, "Point"},
                      {11, 17, "Incre-"}, {11, 18, "#Up"}, {11, 19, "#Dn"}, {11, 20, "Struct?"}, {11, 21, "Reflec-"},
                      {12, 5, "Area"}, {12, 6, "Vol."}, {12, 9, "Length"}, {12, 17, "ment"}, {12, 21, "tions?"},
                      {13, 3, "%uL"}, {13, 4, "%uL"}, {13, 5, "$/%uA"}, {13, 6, "$/%uV"}, {13, 7, "%uL"},
                      {13, 8, "%uL:%uL"}, {13, 9, "$/%uL"}, {13, 13, "%uL"}, {13, 14, "%uL"}, {13, 15, "%uL"},
                      {13, 16, "%uL"}, {13, 17, "%uL"}},
                     {{8, 1, 8, 2}, {8, 11, 20, 2},
                      {9, 6, 7, 2}, {9, 14, 14, 2}, {9, 18, 20, 2}, {9, 1, 2, 8}, {9, 9, 12, 8}, {9, 16, 16, 8},
                      {10, 1, 16, 8}, {10, 20, 21, 8},
                      {11, 1, 21, 8}});
    // The labels end in row 13, so this is the row after them.
    return 14;
}

// Adds what one barrier contributes: its own note row if it has notes, then a data row per point,
// with a note row for each point that has notes. An object of another class is turned away before
// Recount, so it leaves the table as it was.
void FBarrierInputTable::AddObjectRows(FPolylineObject* object, bool recount) {
    auto* b = dynamic_cast<FBarrier*>(object);
    if (b == nullptr) return;
    if (recount) Recount();
    // Note group 0 takes the barrier's notes and group 1 the notes of its points, matching the two
    // note kinds given in the constructor.
    if (b->theNotes.Len() > 0) InsertNoteRow(0, NewNoteRow(b, nullptr));
    ForEachPoint(b, [&](FPoint* point, int position) {
        auto* p = dynamic_cast<FBarrierPoint*>(point);
        // This leaves the lambda for one point, not the method; the remaining points are still
        // visited.
        if (p == nullptr) return;
        // The position is passed on as ForEachPoint gives it. Write relies on 0 for the row that
        // names the barrier and 2 for the row without segment cells.
        InsertDataRow(new FBarrierInputRow(b, p, position));
        if (p->theNotes.Len() > 0) InsertNoteRow(1, new FBarrierSegmentNoteRow(b, p));
    });
}

// ---- noise reduction coefficients ----

FBarrierPortionRow::FBarrierPortionRow(OdObject* barrierIn, OdObject* pointIn, OdObject* portionIn, int position,
                                       const char* source)
    : position(position), source(source) {
    // Shared by the reflector and structure rows, which differ in what they write but refer to the
    // same three objects.
    SetRefFrom(barrier, barrierIn);
    SetRefFrom(point, pointIn);
    // The portion may be null: the reflector table passes nullptr here, while the structure table
    // passes a portion it has checked.
    SetRefFrom(portion, portionIn);
}

// The label comes from the derived row's constructor, so both row classes can share this method
// and still be told apart by source.
void FBarrierPortionRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, source, __LINE__);
    object = HandOutRef(barrier, source, __LINE__);
}

FReflectorBarrierInputRow::FReflectorBarrierInputRow(OdObject* barrierIn, OdObject* pointIn, OdObject* portionIn,
                                                     int position)
    : FBarrierPortionRow(barrierIn, pointIn, portionIn, position, kBarreflc) {}

// Fills nine columns: barrier name, segment name, number, the two coefficients, the gap and three
// cells for reflected roadways. The barrier name appears at position 0 and the later rows leave
// that cell empty.
void FReflectorBarrierInputRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loadedBarrier = position == 0 ? LoadRef(barrier, kBarreflc, __LINE__, &failed) : nullptr;
    OdObject* loadedPoint = failed ? nullptr : LoadRef(point, kBarreflc, __LINE__, &failed);
    // Nothing is read from the portion below; its load matters through the failed flag, which
    // keeps the line from being written.
    OdObject* loadedPortion = failed ? nullptr : LoadRef(portion, kBarreflc, __LINE__, &failed);
    auto* p = dynamic_cast<FBarrierPoint*>(loadedPoint);
    auto* b = dynamic_cast<FBarrier*>(loadedBarrier);
    if (!failed && p != nullptr && !(position == 0 && b == nullptr)) {
        stream.SetPrecision(2);
        if (position == 0) {
            stream << Space;
            WriteString(stream, b->theName);
        }
        stream << EndCell;
        stream << Space;
        WriteString(stream, p->theName) << EndCell;
        stream << static_cast<int>(p->theNumber) << Space << EndCell;
        // The coefficients are plain ratios, so they are written directly and do not pass through
        // WriteConverted as lengths and costs do.
        stream << static_cast<double>(p->theLeftNRC) << Space << EndCell;
        stream << static_cast<double>(p->theRightNRC) << Space << EndCell;
        stream << EndCell; // the gap
        // The reflected-roadway cells go to the stream as they stand (bare in an export).
        stream << Space;
        stream.Raw("---");
        stream << EndCell << Space;
        stream.Raw("---");
        stream << EndCell;
        stream.Raw("---");
        stream << Space << EndLine;
    }
    // Released in the reverse order of loading, and outside the condition so that a partly failed
    // load is undone as well.
    UnloadRef(portion, loadedPortion);
    UnloadRef(point, loadedPoint);
    UnloadRef(barrier, loadedBarrier);
}

// As in the barrier input rows, the types are built once and then shared by later calls.
void FReflectorBarrierInputRow::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE integer = IntegerType(100000000);
    static const spread::SS_CELLTYPE coefficient = FloatType(9, 1, 100000000.0);
    SetCellsNormal(grid, -1, row);
    for (int col : {3, 9}) grid.SSSetCellType(col, row, integer);
    for (int col : {4, 5}) grid.SSSetCellType(col, row, coefficient);
}

// The empty list means no note groups, and AddObjectRows accordingly inserts data rows alone.
FReflectorBarrierTable::FReflectorBarrierTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FBarrierTableBase(document, parent, kDialog, {}, kBarreflc) {}

int FReflectorBarrierTable::SetupHeader() {
    grid->SSSetMaxCols(9);
    const double widths[] = {31, 10, 5, 8, 8, 0.4, 31, 11, 5};
    // Grid columns count from 1 and the array from 0, so widths[0] = 31 belongs to column 1 and
    // widths[5] = 0.4 to the gap in column 6.
    for (int col = 1; col <= 9; ++col) grid->SSSetColWidth(col, widths[col - 1]);
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 7, "%D"}, {1, 9, "%x"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 7, "%V"}, {2, 9, "%x"},
                      {4, 1, "%T"}, {4, 5, "%x"}, {4, 6, "%x"}, {4, 7, "%x"}, {4, 8, "%x"},
                      {5, 1, "%P"}, {5, 2, "%p"}, {5, 8, "%x"},
                      {6, 1, "%R"}, {6, 2, "%r"}, {6, 8, "%x"},
                      {8, 1, "Barrier"}, {8, 2, "Segments"}, {8, 7, "Reflected Roadways"}, {8, 8, "Segments"},
                      {9, 1, "Name"}, {9, 2, "Name"}, {9, 3, "No."}, {9, 4, "NRC"}, {9, 7, "Name"}, {9, 8, "Name"},
                      {9, 9, "No."},
                      {10, 4, "LSide"}, {10, 5, "RSide"}},
                     {{8, 2, 4, 2}, {8, 8, 8, 2}, {9, 4, 4, 2}, {10, 1, 9, 8}});
    return 12;
}

// One row per segment: every point but the last.
void FReflectorBarrierTable::AddObjectRows(FPolylineObject* object, bool recount) {
    // An object that is not a barrier returns before Recount and adds nothing.
    auto* b = dynamic_cast<FBarrier*>(object);
    if (b == nullptr) return;
    if (recount) Recount();
    const int status = WalkSet(b->thePoints, [&](OdObject* loaded, long index, long count) {
        // Returning false ends the walk. With four points the indexes 0, 1 and 2 make rows and
        // index 3 stops; a barrier with one point makes none.
        if (index >= count - 1) return false;
        if (auto* p = dynamic_cast<FBarrierPoint*>(loaded))
            InsertDataRow(new FReflectorBarrierInputRow(b, p, nullptr, index == 0 ? 0 : 1));
        return true;
    });
    // -2005 is the status for the end of the set, which is a normal finish; other non-zero values
    // are reported.
    if (status != 0 && status != -2005) Report(status, __LINE__);
}

// ---- structure barriers ----

FStructureBarrierInputRow::FStructureBarrierInputRow(OdObject* barrierIn, OdObject* pointIn, OdObject* portionIn,
                                                     int position)
    : FBarrierPortionRow(barrierIn, pointIn, portionIn, position, kBarstruc) {}

// Fills seven columns: barrier, segment, segment number, gap, roadway, roadway segment and its
// number. Here position 0 marks the first row of a barrier segment, not of the whole barrier, so
// the barrier's name is repeated for each segment that shields a roadway.
void FStructureBarrierInputRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loadedBarrier = position == 0 ? LoadRef(barrier, kBarstruc, __LINE__, &failed) : nullptr;
    // Rows after the first leave the segment cells empty, so they need neither the barrier nor the
    // point.
    OdObject* loadedPoint = !failed && position == 0 ? LoadRef(point, kBarstruc, __LINE__, &failed) : nullptr;
    OdObject* loadedPortion = failed ? nullptr : LoadRef(portion, kBarstruc, __LINE__, &failed);
    auto* b = dynamic_cast<FBarrier*>(loadedBarrier);
    auto* p = dynamic_cast<FBarrierPoint*>(loadedPoint);
    auto* r = dynamic_cast<FRoadPortion*>(loadedPortion);
    // The roadway and its point are dereferenced below. AddObjectRows made the same check when it
    // created the row, but the portion is loaded afresh on each Write.
    const bool complete = r != nullptr && r->theRoadway != nullptr && r->theRoadPoint != nullptr;
    if (!failed && complete && !(position == 0 && (b == nullptr || p == nullptr))) {
        if (position == 0) {
            stream << Space;
            WriteString(stream, b->theName) << EndCell;
            stream << Space;
            WriteString(stream, p->theName) << EndCell;
            stream << static_cast<int>(p->theNumber) << Space << EndCell;
        } else {
            // Three empty cells replace barrier, segment and number, which keeps the gap in column
            // 4 and the roadway in column 5.
            stream << EndCell << EndCell << EndCell;
        }
        stream << EndCell; // the gap
        stream << Space;
        WriteString(stream, r->theRoadway->theName) << EndCell;
        stream << Space;
        WriteString(stream, r->theRoadPoint->theName) << EndCell;
        stream << static_cast<int>(r->theRoadPoint->theNumber) << Space << EndLine;
    }
    UnloadRef(portion, loadedPortion);
    UnloadRef(point, loadedPoint);
    UnloadRef(barrier, loadedBarrier);
}

void FStructureBarrierInputRow::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE integer = IntegerType(100000000);
    SetCellsNormal(grid, -1, row);
    // Columns 3 and 7 hold the two segment numbers; the name columns keep the normal cell format.
    for (int col : {3, 7}) grid.SSSetCellType(col, row, integer);
}

FStructureBarrierTable::FStructureBarrierTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FBarrierTableBase(document, parent, kDialog, {}, kBarstruc) {}

int FStructureBarrierTable::SetupHeader() {
    grid->SSSetMaxCols(7);
    const double widths[] = {31, 12.5, 5, 0.4, 31, 11};
    // The array has six entries for seven columns, so the loop must stop at 6; column 7 is given
    // no width here.
    for (int col = 1; col <= 6; ++col) grid->SSSetColWidth(col, widths[col - 1]);
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 5, "%D"}, {1, 7, "%x"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 6, "%x"}, {2, 5, "%V"},
                      {4, 1, "%T"}, {4, 2, "%x"},
                      {5, 1, "%P"}, {5, 2, "%p"}, {5, 6, "%x"}, {5, 7, "%x"},
                      {6, 1, "%R"}, {6, 2, "%r"}, {6, 6, "%x"}, {6, 7, "%x"},
                      {8, 1, "Barrier"}, {8, 2, "Segments"}, {8, 5, "Shielded Roadways"}, {8, 6, "Segments"},
                      {9, 1, "Name"}, {9, 2, "Name"}, {9, 3, "No."}, {9, 5, "Name"}, {9, 6, "Name"}, {9, 7, "No."}},
                     {{6, 4, 4, 8},
                      {8, 2, 2, 2}, {8, 6, 6, 2}, {8, 4, 4, 8},
                      {9, 1, 7, 8}, {9, 4, 4, 8},
                      {10, 4, 4, 8}});
    return 11;
}

// One row per shielded roadway segment of every barrier segment (the last point starts none).
void FStructureBarrierTable::AddObjectRows(FPolylineObject* object, bool recount) {
    auto* b = dynamic_cast<FBarrier*>(object);
    if (b == nullptr) return;
    if (recount) Recount();
    // Tells the end of the method that an inner walk has already reported its failure, so that one
    // fault does not produce a second report.
    bool stopped = false;
    const int status = WalkSet(b->thePoints, [&](OdObject* loaded, long index, long count) {
        if (index >= count - 1) return false;
        auto* p = dynamic_cast<FBarrierPoint*>(loaded);
        // A segment that shields nothing gets no row, and the walk goes on with the next point.
        if (p == nullptr || p->theShieldedPortions.GetNum() == 0) return true;
        // Counts the rows made, not the portions visited. If the first portion is incomplete and
        // two good ones follow, those two get positions 0 and 1, so the segment's name still
        // appears.
        int made = 0;
        const int inner = WalkSet(p->theShieldedPortions, [&](OdObject* portionObject, long, long) {
            auto* portion = dynamic_cast<FRoadPortion*>(portionObject);
            if (portion != nullptr && portion->theRoadway != nullptr && portion->theRoadPoint != nullptr)
                InsertDataRow(new FStructureBarrierInputRow(b, p, portion, made++ == 0 ? 0 : 1));
            return true;
        });
        // A failed inner walk ends the outer one too; rows already inserted for earlier portions
        // stay in the table.
        if (inner != 0 && inner != -2005) {
            Report(inner, __LINE__);
            stopped = true;
            return false;
        }
        return true;
    });
    if (!stopped && status != 0 && status != -2005) Report(status, __LINE__);
}
