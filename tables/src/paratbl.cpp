// The tables of one parallel-barrier design (see paratbl.h): the shared frame, cross section,
// analysis locations and roadways.
#include <tables/paratbl.h>

#include <ui/gvsdoc.h>
#include <ui/gvsview.h>

#include <nobject/dictclasses.h>

#include <odcore/odobjset.h>

#include <cfloat>
#include <string>

namespace {
constexpr const char* kParacros = "tables/paracros";
constexpr const char* kParaloc = "tables/paraloc";
constexpr const char* kPararoad = "tables/pararoad";

// A string without characters may give a null pointer, which std::string must not be built from.
std::string Text(const OdString& value) {
    const char* chars = value.StrGet();
    return chars != nullptr ? chars : "";
}

spread::SS_CELLTYPE IntegerType() {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeIntegerExt(t, 2, -100000000, 100000000, false, 0);
    return t;
}
spread::SS_CELLTYPE FloatType(int integerPlaces, int decimals) {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeFloat(t, 0x2002, integerPlaces, decimals, -100000000.0, 100000000.0);
    return t;
}

// The design reference of a surface, location or roadway.
OdOnDemand* DesignRefOf(OdObject* object) {
    // The result points into the object itself, so it may be used only while the object stays
    // loaded. An object of another type gives null.
    if (auto* surface = dynamic_cast<RVSurface*>(object)) return &surface->theDesign;
    if (auto* location = dynamic_cast<RVReceiver*>(object)) return &location->theDesign;
    if (auto* roadway = dynamic_cast<RVSource*>(object)) return &roadway->theDesign;
    return nullptr;
}
}  // namespace

// ---- the frame ----

FParallelDesignTable::FParallelDesignTable(FGVSDocument& document, uiframe::TWindow* parent, int resId, int kind,
                                           std::vector<int> noteKinds, const char* source, OdObject*& pending)
    : FGroupedInputTable(document, parent, resId, kind, std::move(noteKinds), source) {
    // pending refers to the static PendingDesign slot of the derived table, which has to be filled
    // before the table is constructed. The slot is emptied even when it holds something other than
    // a design, so the next table can't pick up the same object.
    if (pending != nullptr) {
        design = dynamic_cast<RVDesign*>(pending);
        // This hold keeps the design in memory for the life of the table. The destructor,
        // VnDesignDeleted or VnDesignReplaced gives it up.
        if (design != nullptr) design->Remember();
        pending = nullptr;
    }
}

FParallelDesignTable::~FParallelDesignTable() {
    if (design != nullptr) design->Forget();
}

std::string FParallelDesignTable::GetDesignName() { return design != nullptr ? Text(design->theName) : std::string(); }

bool FParallelDesignTable::IsHeldDesign(const OdObject* object) const {
    // Compares addresses, so it works for objects in memory; references are compared in
    // AcceptsObject. Without a held design the answer is false, even for a null object.
    return design != nullptr && object == design;
}

bool FParallelDesignTable::AcceptsObject(ViewNotificationStruct* record) {
    // The inexpensive checks come first, so objects of another kind aren't loaded at all.
    if (record == nullptr || !record->object.IsAssigned() || record->kind != kind || design == nullptr) return false;
    OdObject* loaded = nullptr;
    // The object has to be loaded to learn which design it belongs to. This holds for deletions
    // too: VnObjectDeleted removes rows only if the object can still be loaded when the
    // notification arrives.
    const int status = record->object.Get(loaded);
    if (status != 0 || loaded == nullptr) {
        if (status != 0) Report(status, __LINE__);
        return false;
    }
    // The extra hold keeps the object in memory after Unget, while its design reference is still
    // being read.
    loaded->Remember();
    record->object.Unget(loaded);
    bool own = false;
    if (OdOnDemand* ref = DesignRefOf(loaded); ref != nullptr && ref->IsAssigned()) {
        // The held design is turned into a reference of its own, because the object stores a
        // reference and not a pointer. An object with an unassigned design reference is not
        // accepted.
        OdOnDemand held;
        SetRefFrom(held, design);
        own = *ref == held;
    }
    loaded->Forget();
    return own;
}

bool FParallelDesignTable::Notify(int event, intptr_t item) {
    // The event decides which record type item points to, so a new event needs its own case with
    // the matching cast. Events not handled here go on to the grouped table and from there to the
    // general view.
    switch (event) {
    case vnParallelDesignDeleted: return VnDesignDeleted(reinterpret_cast<DesignNotificationStruct*>(item));
    case vnParallelResultsChanged: return VnDesignCalculated(reinterpret_cast<DesignNotificationStruct*>(item));
    case vnParallelDesignReplaced:
        return VnDesignReplaced(reinterpret_cast<DesignReplacedNotificationStruct*>(item));
    default: return FGroupedInputTable::Notify(event, item);
    }
}

bool FParallelDesignTable::VnDesignDeleted(DesignNotificationStruct* record) {
    if (record == nullptr || record->design == nullptr || !IsHeldDesign(record->design)) return true;
    // With design set to null, AcceptsObject turns down later notifications and DesignSet returns
    // null.
    design->Forget();
    design = nullptr;
    // The list is emptied and the grid's maximum set to 0 before the window closes, so the grid
    // has no row left to ask for.
    rows.Flush();
    grid->SSVSetMax(0);
    CloseWindow(2);
    return true;
}

bool FParallelDesignTable::VnDesignReplaced(DesignReplacedNotificationStruct* record) {
    if (record == nullptr || record->oldDesign == nullptr || record->newDesign == nullptr ||
        !IsHeldDesign(record->oldDesign))
        return true;
    auto* replacement = dynamic_cast<RVDesign*>(record->newDesign);
    if (replacement == nullptr) return true;
    // The new design is held before the old one is released. If both are the same object, its
    // count can't fall to zero in between.
    replacement->Remember();
    design->Forget();
    design = replacement;
    // Rebuild reads the objects of the new design and expands the header again, which also brings
    // in the new design name.
    Rebuild(false);
    return true;
}

// ---- cross section ----

OdObject* FParallelCrossInputTable::PendingDesign = nullptr;

// Keeps references instead of the objects, so a row costs no loaded object; Write loads them and
// releases them again.
FParallelCrossRow::FParallelCrossRow(OdObject* surfaceIn, OdObject* pointIn, int position) : position(position) {
    SetRefFrom(surface, surfaceIn);
    SetRefFrom(point, pointIn);
}

// The surface name is shown on the row with position 0 alone, so other rows don't load the
// surface. Nothing is written until everything needed has been loaded, which means a failed load
// leaves an empty row. The release calls at the end run on both paths.
void FParallelCrossRow::Write(tablestream& stream) {
    stream.Rewind();
    if (position == 0 && !surface.IsAssigned()) return;
    bool failed = false;
    OdObject* loadedSurface = position == 0 ? LoadRef(surface, kParacros, __LINE__, &failed) : nullptr;
    OdObject* loadedPoint = failed ? nullptr : LoadRef(point, kParacros, __LINE__, &failed);
    auto* s = dynamic_cast<RVSurface*>(loadedSurface);
    auto* p = dynamic_cast<RVSurfacePoint*>(loadedPoint);
    // A null surface counts as a failure only at position 0; on other rows it was left out on
    // purpose.
    if (!failed && p != nullptr && !(position == 0 && s == nullptr)) {
        if (position == 0) {
            OdString name;
            s->GetName(name);
            stream << Space;
            WriteString(stream, name);
        }
        // Ends the name cell even when it is empty. Without it the remaining values would slip one
        // column to the left.
        stream << EndCell;
        stream << EndCell; // the gap
        stream << static_cast<int>(p->theNumber) << Space << EndCell;
        stream.SetPrecision(1);
        WriteConverted(stream, p->X()) << Space << EndCell;
        stream.SetPrecision(2);
        WriteConverted(stream, p->Y()) << Space << EndCell;
        // Position 2 gets no value under the Segment NRC heading. On other rows the precision of 2
        // set for the Y value still applies.
        if (position != 2) stream << p->theNRC;
        stream << EndLine;
    }
    UnloadRef(point, loadedPoint);
    UnloadRef(surface, loadedSurface);
}

void FParallelCrossRow::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE integer = IntegerType();
    static const spread::SS_CELLTYPE oneDecimal = FloatType(9, 1);
    static const spread::SS_CELLTYPE twoDecimals = FloatType(9, 2);
    // The reset covers the row and has to come first, so that it can't undo the types set after
    // it. Those must follow the cell order in Write: 3 is the number, 4 and 5 the coordinates, 6
    // the NRC.
    SetCellsNormal(grid, -1, row);
    grid.SSSetCellType(3, row, integer);
    grid.SSSetCellType(4, row, oneDecimal);
    for (int col : {5, 6}) grid.SSSetCellType(col, row, twoDecimals);
}

// Both objects are handed out held, and the caller must call Forget on each, as CmZoomIn does. The
// surface is the main object and the point the second, the same order as the record VnSelect
// compares with.
void FParallelCrossRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kParacros, __LINE__);
    object = HandOutRef(surface, kParacros, __LINE__);
}

// The point's description is its one text member.
void FParallelCrossSegmentNoteRow::Write(tablestream& stream) {
    stream.Rewind();
    if (!point.IsAssigned()) return;
    bool failed = false;
    OdObject* loadedPoint = LoadRef(point, kParacros, __LINE__, &failed);
    OdObject* loadedSurface = failed ? nullptr : LoadRef(surface, kParacros, __LINE__, &failed);
    auto* p = dynamic_cast<RVSurfacePoint*>(loadedPoint);
    auto* s = dynamic_cast<RVSurface*>(loadedSurface);
    if (!failed && p != nullptr && s != nullptr) {
        OdString name;
        s->GetName(name);
        // + binds tighter than <<, so the whole line goes out as one text. Surface "Wall A", point
        // 3 and description "brick" give "Wall A::3  brick".
        stream << Text(name) + "::" + std::to_string(p->theNumber) + "  " + Text(p->theName) << EndLine;
    }
    UnloadRef(surface, loadedSurface);
    UnloadRef(point, loadedPoint);
}

// The position in the list {2, 3} is the group number for InsertNoteRow: group 0 holds rows of
// kind 2 for surfaces, group 1 rows of kind 3 for points.
FParallelCrossInputTable::FParallelCrossInputTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FParallelDesignTable(document, parent, kDialog, 12, {2, 3}, kParacros, PendingDesign) {}

// The address leads into the held design, so it must not be used after the design is replaced or
// released.
OdObjectSet* FParallelCrossInputTable::DesignSet() { return design != nullptr ? &design->theSurfaces : nullptr; }

int FParallelCrossInputTable::SetupHeader() {
    grid->SSSetMaxCols(6);
    const double widths[] = {33, 0.4, 5, 11, 11, 8.5};
    // The array is read by column, so it needs one width for each of the 6 columns set above.
    for (int col = 1; col <= 6; ++col) grid->SSSetColWidth(col, widths[col - 1]);
    // A placeholder spreads over the empty cells after it, and "%x" stops it. In row 1, "%O" is
    // followed directly by "%x" and stays in column 1, while "%D" in column 5 has nothing after it
    // and spans 6 - 5 = 1 more column.
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 5, "%D"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 5, "%V"},
                      {4, 1, "%T"}, {4, 2, "%x"}, {4, 5, "%x"}, {4, 6, "%x"},
                      {5, 1, "%P"}, {5, 2, "%x"}, {5, 3, "%p"},
                      {6, 1, "%R"}, {6, 2, "%x"}, {6, 3, "%r"},
                      {7, 1, "%L"}, {7, 2, "%x"}, {7, 3, "%l"}, {7, 6, "%x"},
                      {9, 1, "Parallel-Barrier Cross Section"}, {9, 3, "Points"},
                      {10, 1, "Name"}, {10, 3, "No."}, {10, 4, "Coordinates"}, {10, 6, "Segment"},
                      {11, 4, "Horiz."}, {11, 5, "Z"}, {11, 6, "NRC"},
                      {12, 4, "%uL"}, {12, 5, "%uL"}},
                     {{9, 4, 5, 2}, {10, 1, 3, 8}, {10, 6, 6, 8}, {11, 1, 3, 8}, {11, 6, 6, 8}});
    // Rows 1 to 12 hold text, with the unit names in row 12. LayoutHeaderRows makes row h - 1 the
    // units row and puts a separator in place of row h, so the count has to be one more than the
    // last written row.
    return 13;
}

void FParallelCrossInputTable::AddObjectRows(FPolylineObject* object, bool recount) {
    // A null object or one of another type gives null here and adds no rows, so callers may pass
    // the result of a failed cast.
    auto* s = dynamic_cast<RVSurface*>(object);
    if (s == nullptr) return;
    // Has to come before the first insertion, because both insert methods work out their place
    // from dataEnd and noteCounts.
    if (recount) Recount();
    OdString notes;
    s->GetDescription(notes);
    // The note may be inserted before the data rows, since each later data row moves dataEnd and
    // with it the note groups.
    if (notes.Len() > 0) InsertNoteRow(0, NewNoteRow(s, nullptr));
    ForEachPoint(s, [&](FPoint* point, int position) {
        auto* p = dynamic_cast<RVSurfacePoint*>(point);
        // Leaves the lambda only, so one unsuitable point is passed over and the rest still get
        // rows.
        if (p == nullptr) return;
        InsertDataRow(new FParallelCrossRow(s, p, position));
        if (p->theName.Len() > 0) InsertNoteRow(1, new FParallelCrossSegmentNoteRow(s, p));
    });
}

// ---- analysis locations ----

OdObject* FParallelLocationTable::PendingDesign = nullptr;

FParallelReceiverRow::FParallelReceiverRow(OdObject* locationIn, OdObject* pointIn, OdObject* designIn)
    : design(designIn) {
    SetRefFrom(location, locationIn);
    SetRefFrom(point, pointIn);
    // The row needs the design itself, because Write looks at its calculation state. Each row has
    // its own hold, so the design stays valid even after the table has given up its own.
    if (design != nullptr) design->Remember();
}

FParallelReceiverRow::~FParallelReceiverRow() {
    if (design != nullptr) design->Forget();
}

void FParallelReceiverRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loadedLocation = LoadRef(location, kParaloc, __LINE__, &failed);
    // The point is loaded only after the location has come in. If either is missing, the row stays
    // empty and the calls at the end release what was loaded.
    OdObject* loadedPoint = failed || loadedLocation == nullptr ? nullptr : LoadRef(point, kParaloc, __LINE__, &failed);
    auto* r = dynamic_cast<RVReceiver*>(loadedLocation);
    auto* p = dynamic_cast<FPoint*>(loadedPoint);
    if (!failed && r != nullptr && p != nullptr) {
        stream << Space;
        WriteString(stream, r->theName) << EndCell;
        stream.SetPrecision(1);
        WriteConverted(stream, p->X()) << Space << EndCell;
        stream.SetPrecision(2);
        WriteConverted(stream, p->Y()) << Space << EndCell;
        auto* d = dynamic_cast<RVDesign*>(design);
        // The increase only of a completed calculation, and only where one was stored.
        if (d != nullptr && d->theCalcState == 1 && r->theComputedIncrease != FLT_MAX) {
            // The Y value left the precision at 2, so it is set again for the increase.
            stream.SetPrecision(1);
            stream << static_cast<double>(r->theComputedIncrease) << Space;
        } else {
            // Dashes appear when there is no design, when its state isn't 1, or when the stored
            // increase is FLT_MAX, the mark for no value.
            stream << "--- ";
        }
        stream << EndLine;
    }
    UnloadRef(point, loadedPoint);
    UnloadRef(location, loadedLocation);
}

void FParallelReceiverRow::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE oneDecimal = FloatType(8, 1);
    SetCellsNormal(grid, -1, row);
    for (int col : {3, 2, 4}) grid.SSSetCellType(col, row, oneDecimal);
}

// Hands out the location as the main object and the point as the second, both to be released by
// the caller.
void FParallelReceiverRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kParaloc, __LINE__);
    object = HandOutRef(location, kParaloc, __LINE__);
}

// Uses its own PendingDesign slot, separate from those of the other two tables, and a single note
// group of kind 2.
FParallelLocationTable::FParallelLocationTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FParallelDesignTable(document, parent, kDialog, 10, {2}, kParaloc, PendingDesign) {}

OdObjectSet* FParallelLocationTable::DesignSet() { return design != nullptr ? &design->theReceivers : nullptr; }

int FParallelLocationTable::SetupHeader() {
    grid->SSSetMaxCols(4);
    const double widths[] = {36, 10, 10, 16};
    for (int col = 1; col <= 4; ++col) grid->SSSetColWidth(col, widths[col - 1]);
    // Codes also work inside other text: "in %c" keeps its "in " and adds the metric name. The
    // cell stands in the last column, so its span is 4 - 4 = 0 and it covers no neighbour.
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%D"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%V"},
                      {4, 1, "%T"}, {4, 2, "%x"}, {4, 4, "%x"},
                      {5, 1, "%P"}, {5, 2, "%p"},
                      {6, 1, "%R"}, {6, 2, "%r"},
                      {7, 1, "%L"}, {7, 2, "%l"},
                      {9, 1, "Parallel-Barrier Analysis Location"},
                      {10, 1, "Name"}, {10, 2, "Coordinates (ear)"}, {10, 4, "Computed Increase"},
                      {11, 2, "Horiz."}, {11, 3, "Z"}, {11, 4, "in %c"},
                      {12, 2, "%uL"}, {12, 3, "%uL"}, {12, 4, "dB"}},
                     {{9, 1, 3, 2}, {10, 4, 4, 8}, {11, 1, 1, 8}});
    // As in the cross section table, the unit names are in row 12 and row 13 becomes the
    // separator.
    return 13;
}

void FParallelLocationTable::AddObjectRows(FPolylineObject* object, bool recount) {
    auto* r = dynamic_cast<RVReceiver*>(object);
    if (r == nullptr) return;
    if (recount) Recount();
    OdString notes;
    r->GetDescription(notes);
    if (notes.Len() > 0) InsertNoteRow(0, NewNoteRow(r, nullptr));
    ForEachPoint(r, [&](FPoint* point, int) {
        // Passes the held design to each row. A replaced design therefore needs new rows, which
        // the rebuild in VnDesignReplaced creates.
        if (point != nullptr) InsertDataRow(new FParallelReceiverRow(r, point, design));
    });
}

bool FParallelLocationTable::VnDesignCalculated(DesignNotificationStruct* record) {
    // A calculation can change the increase of any location, so the rows are made again instead of
    // being looked up one by one. A calculation of another design is ignored.
    if (record != nullptr && record->design != nullptr && IsHeldDesign(record->design)) Rebuild(false);
    return true;
}

// ---- roadways ----

OdObject* FParallelRoadwayInputTable::PendingDesign = nullptr;

// No design is kept here, unlike the row of the location table, because Write takes its values
// from the roadway and the point.
FParallelRoadwayRow::FParallelRoadwayRow(OdObject* roadwayIn, OdObject* pointIn) {
    SetRefFrom(roadway, roadwayIn);
    SetRefFrom(point, pointIn);
}

void FParallelRoadwayRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loadedRoadway = LoadRef(roadway, kPararoad, __LINE__, &failed);
    OdObject* loadedPoint = failed ? nullptr : LoadRef(point, kPararoad, __LINE__, &failed);
    auto* r = dynamic_cast<RVSource*>(loadedRoadway);
    auto* p = dynamic_cast<FPoint*>(loadedPoint);
    // One entry for each of the five vehicle headings. The lambda tells CollectVehicleInfo which
    // entry a vehicle kind belongs to, and a result other than 0 leaves the row empty.
    LEQVehicleInfo pairs[5];
    if (!failed && r != nullptr && p != nullptr &&
        CollectVehicleInfo(r->theTrafficChoice, pairs, [this](int kind) { return GetVehicleColumn(kind); }, nullptr,
                           nullptr, kPararoad) == 0) {
        stream.SetPrecision(0);
        stream << Space;
        WriteString(stream, r->theName) << EndCell;
        stream << static_cast<int>(r->theNumber) << Space << EndCell;
        stream << Space;
        WritePavementType(stream, r->thePavementType) << EndCell;
        stream.SetPrecision(1);
        WriteConverted(stream, p->X()) << Space << EndCell;
        stream.SetPrecision(2);
        WriteConverted(stream, p->Y()) << Space << EndCell;
        // Goes back to whole numbers for the traffic cells, because the Y value left the precision
        // at 2.
        stream.SetPrecision(0);
        for (const LEQVehicleInfo& pair : pairs) pair.WriteCells(stream);
        stream << EndLine;
    }
    UnloadRef(point, loadedPoint);
    UnloadRef(roadway, loadedRoadway);
}

void FParallelRoadwayRow::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE integer = IntegerType();
    static const spread::SS_CELLTYPE oneDecimal = FloatType(9, 1);
    static const spread::SS_CELLTYPE twoDecimals = FloatType(9, 2);
    SetCellsNormal(grid, -1, row);
    grid.SSSetCellType(2, row, integer);
    // Columns 6 to 15 are the five pairs of V and S cells, 5 x 2 = 10 columns. They must match the
    // order in which Write puts out the pairs.
    for (int col = 6; col <= 15; ++col) grid.SSSetCellType(col, row, integer);
    grid.SSSetCellType(4, row, oneDecimal);
    grid.SSSetCellType(5, row, twoDecimals);
}

// Hands out the roadway first and the point as the second object, both held until the caller calls
// Forget.
void FParallelRoadwayRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kPararoad, __LINE__);
    object = HandOutRef(roadway, kPararoad, __LINE__);
}

FParallelRoadwayInputTable::FParallelRoadwayInputTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FParallelDesignTable(document, parent, kDialog, 11, {2}, kPararoad, PendingDesign) {}

OdObjectSet* FParallelRoadwayInputTable::DesignSet() { return design != nullptr ? &design->theSources : nullptr; }

int FParallelRoadwayInputTable::SetupHeader() {
    grid->SSSetMaxCols(15);
    const double widths[] = {32, 5, 10, 10, 7, 7, 5, 8, 5, 7, 5, 7, 5, 7, 5};
    for (int col = 1; col <= 15; ++col) grid->SSSetColWidth(col, widths[col - 1]);
    // Each vehicle name heads two columns. "%v1" in column 6 has one empty cell before "%v2" in
    // column 8, so it spans one more column; "%v5" in column 14 runs to the end of the row, 15 -
    // 14 = 1. Text placed in column 7, 9, 11, 13 or 15 of row 11 would break these spans.
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 8, "%D"}, {1, 11, "%x"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 8, "%V"}, {2, 10, "%x"},
                      {4, 1, "%T"}, {4, 2, "%x"},
                      {5, 1, "%P"}, {5, 2, "%p"}, {5, 7, "%x"}, {5, 9, "%x"}, {5, 10, "%x"},
                      {6, 1, "%R"}, {6, 2, "%r"}, {6, 7, "%x"},
                      {7, 1, "%L"}, {7, 2, "%l"}, {7, 6, "%x"},
                      {9, 1, "Parallel-Barrier Roadway"},
                      {10, 1, "Name"}, {10, 2, "No."}, {10, 3, "Pvmt"}, {10, 4, "Coords(pvmt)"}, {10, 6, "Traffic"},
                      {11, 3, "Type"}, {11, 4, "Horiz"}, {11, 5, "Z"}, {11, 6, "%v1"}, {11, 8, "%v2"},
                      {11, 10, "%v3"}, {11, 12, "%v4"}, {11, 14, "%v5"},
                      {12, 6, "V"}, {12, 8, "V"}, {12, 10, "V"}, {12, 12, "V"}, {12, 14, "V"},
                      {12, 7, "S"}, {12, 9, "S"}, {12, 11, "S"}, {12, 13, "S"}, {12, 15, "S"},
                      {13, 4, "%uL"}, {13, 5, "%uL"},
                      {13, 6, "veh/hr"}, {13, 8, "veh/hr"}, {13, 10, "veh/hr"}, {13, 12, "veh/hr"}, {13, 14, "veh/hr"},
                      {13, 7, "%uS"}, {13, 9, "%uS"}, {13, 11, "%uS"}, {13, 13, "%uS"}, {13, 15, "%uS"}},
                     {{9, 2, 15, 2},
                      {10, 1, 3, 8}, {10, 4, 4, 2}, {10, 6, 14, 2},
                      {11, 1, 5, 8}, {11, 6, 6, 2}, {11, 8, 8, 2}, {11, 10, 10, 2}, {11, 12, 12, 2}});
    // This header has one text row more than the other two tables: the unit names are in row 13,
    // so the count is 14.
    return 14;
}

void FParallelRoadwayInputTable::AddObjectRows(FPolylineObject* object, bool recount) {
    auto* r = dynamic_cast<RVSource*>(object);
    if (r == nullptr) return;
    if (recount) Recount();
    if (r->theNotes.Len() > 0) InsertNoteRow(0, NewNoteRow(r, nullptr));
    ForEachPoint(r, [&](FPoint* point, int) {
        if (point == nullptr) return;
        // The row comes from NewParallelRoadwayRow, which may return null; such a point then gets
        // no data row.
        if (FSpreadRow* row = NewParallelRoadwayRow(r, point)) InsertDataRow(row);
    });
}

bool FParallelRoadwayInputTable::Notify(int event, intptr_t item) {
    // The traffic event is taken out first because it has its own record type. Other events go
    // through the shared handling for parallel designs.
    if (event == vnParallelTrafficChoiceChanged)
        return VnParallelTrafficChanged(reinterpret_cast<ParallelTrafficChoiceNotificationStruct*>(item));
    return FParallelDesignTable::Notify(event, item);
}

// The record names the roadway by reference; the table shows that roadway's row again when its
// design is the held one.
bool FParallelRoadwayInputTable::VnParallelTrafficChanged(ParallelTrafficChoiceNotificationStruct* record) {
    if (record == nullptr || design == nullptr || !record->roadway.IsAssigned()) return true;
    OdObject* loaded = nullptr;
    if (record->roadway.Get(loaded) != 0 || loaded == nullptr) return true;
    auto* source = dynamic_cast<RVSource*>(loaded);
    OdOnDemand held;
    SetRefFrom(held, design);
    // The comparison is finished before Unget, since source must not be used after the object has
    // been released.
    const bool own = source != nullptr && source->theDesign.IsAssigned() && source->theDesign == held;
    record->roadway.Unget(loaded);
    if (!own) return true;
    for (int i = 0; i < rows.GetItemsInContainer(); ++i) {
        OdOnDemand* ref = rows[i]->GetObjectRef();
        // Note rows carry a reference to the roadway too, so the kind must be checked as well. The
        // first data row that matches ends the search.
        if (rows[i]->GetRowKind() != 1 || ref == nullptr || !ref->IsAssigned() || !(*ref == record->roadway)) continue;
        // A row that isn't loaded needs nothing here, because VQueryData displays it when the grid
        // next asks for it.
        if (rows[i]->IsLoaded()) {
            spreadstream stream(GetUnits());
            rows.DisplayRow(grid, i + 1, stream);
        }
        break;
    }
    return true;
}
