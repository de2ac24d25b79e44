// The barrier descriptions table and the frame of the tables bound to a barrier design (see
// bdestbl.h).
#include <tables/bdestbl.h>

#include <tables/inputtbl.h>
#include <tables/resultmath.h>
#include <tables/setwalk.h>

#include <ui/gvsdoc.h>
#include <ui/gvsview.h>

#include <calcsnd/planegeometry.h>

#include <nobject/barrierdesign.h>
#include <nobject/dictclasses.h>

#include <odcore/odobjset.h>

#include <cstdio>
#include <string>

namespace {
// Builds a spreadsheet of barriers, one row each with heights, length, area or volume, and cost,
// closed by a total cost row. Rows come from the wrappers of a held barrier design, or from all
// barriers in the database when no design is held. Each row measures itself by walking its
// barrier's segments, at perturbed heights when it has a wrapper, and the total then sums the row
// costs. Notifications about objects, perturbations and the design recalculate the affected rows
// first and the total after them. The held design is remembered while the table uses it and
// forgotten when it is dropped, replaced or the table is destroyed.
constexpr const char* kBdestbl = "tables/bdestbl";
// Set walks may end with this status as well as with 0, so callers report an error only for other
// values.
constexpr int kEndOfSet = -2005;

// A null character pointer becomes an empty string, because constructing std::string from null is
// undefined.
std::string Text(const OdString& value) {
    const char* chars = value.StrGet();
    return chars != nullptr ? chars : "";
}

spread::SS_CELLTYPE IntegerType(long limit) {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeIntegerExt(t, 2, -limit, limit, false, 0);
    return t;
}
spread::SS_CELLTYPE FloatType(int decimals) {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeFloat(t, 0x2002, 8, decimals, -500000.0, 500000.0);
    return t;
}
spread::SS_CELLTYPE StaticType(int style) {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeStaticText(t, style);
    return t;
}

// Both z values are passed as 0, so a height difference between the points cannot lengthen the
// segment.
float PlanLength(FBarrierPoint* a, FBarrierPoint* b) {
    return static_cast<float>(PlanDistance({a->GetX(), a->GetY(), 0.0f}, {b->GetX(), b->GetY(), 0.0f}));
}

}  // namespace

// ---- judged segments ----

FJudgedSegment JudgeSegment(FBarrierPoint* start, FBarrierPoint* end) {
    // With a missing point the default segment is returned as it stands, so callers need no null
    // check of their own.
    FJudgedSegment s;
    if (start == nullptr || end == nullptr) return s;
    s.h1 = start->theHeight.Value();
    s.h2 = end->theHeight.Value();
    s.planLength = PlanLength(start, end);
    return s;
}

// The end point is raised or lowered by the same amount as the start point, so the segment keeps
// its top slope. With stored heights 10 and 8 and a perturbed start height of 12, the change is 2
// and the segment is judged at 12 and 10.
FJudgedSegment JudgePerturbedSegment(FBarrierPoint* start, FBarrierPoint* end, int32_t step) {
    FJudgedSegment s;
    if (start == nullptr || end == nullptr) return s;
    s.h1 = start->GetPerturbedHeight(step);
    // Uses the h1 set on the line above, so the two assignments must stay in this order.
    s.h2 = end->theHeight.Value() + (s.h1 - start->theHeight.Value());
    s.planLength = PlanLength(start, end);
    return s;
}

// A wrapper takes precedence: its perturbations supply the segments and the barrier argument is
// ignored, even if the wrapper has no perturbations. Only without a wrapper are the barrier's own
// segments walked, at their stored heights.
void ForEachJudgedSegment(FBarrierWrapper* wrapper, FBarrier* barrier, const char* source,
                          const std::function<void(const FJudgedSegment&)>& each) {
    if (wrapper != nullptr) {
        const int status = WalkSet(wrapper->thePerturbations, [&](OdObject* object, long, long) {
            auto* perturbation = dynamic_cast<FPerturb*>(object);
            // Returning true keeps the walk going, so an object of another type, or a perturbation
            // whose points do not load, is skipped without ending the measurement.
            if (perturbation == nullptr) return true;
            bool failed = false;
            OdObject* start = LoadRef(perturbation->theStartPoint, source, __LINE__, &failed);
            // The end point is not loaded once the start point has failed; the null pointer then
            // keeps the callback from being called.
            OdObject* end = failed ? nullptr : LoadRef(perturbation->theEndPoint, source, __LINE__, &failed);
            auto* a = dynamic_cast<FBarrierPoint*>(start);
            auto* b = dynamic_cast<FBarrierPoint*>(end);
            if (!failed && a != nullptr && b != nullptr) each(JudgePerturbedSegment(a, b, perturbation->theStep));
            // The loaded objects are released only after the callback, which reads both points,
            // and in the reverse order of loading.
            UnloadRef(perturbation->theEndPoint, end);
            UnloadRef(perturbation->theStartPoint, start);
            return true;
        });
        if (status != 0 && status != kEndOfSet) ReportTableError(status, source, __LINE__);
        return;
    }
    if (barrier == nullptr) return;
    FBarrierSetSegIter segments(barrier);
    for (; segments.More(); segments.Next()) each(JudgeSegment(segments.StartPoint(), segments.EndPoint()));
    if (segments.Failed()) ReportTableError(segments.Status(), source, __LINE__);
}

// Loads the wrapper and the barrier, sums the segments, and calls done while both are still
// loaded. The barrier handed to done must not be kept, since it is unloaded right afterwards. When
// something needed cannot be loaded, done is not called at all, so callers must set their results
// to defaults beforehand.
void MeasureJudgedBarrier(OdOnDemand& wrapper, OdOnDemand& barrier, const char* source,
                          const std::function<void(FBarrier& loaded, const BarrierMeasure& sums)>& done) {
    bool failed = false;
    OdObject* loadedWrapper = LoadRef(wrapper, source, __LINE__, &failed);
    auto* w = dynamic_cast<FBarrierWrapper*>(loadedWrapper);
    // An assigned wrapper that does not load as a wrapper stops the measurement. Going on with a
    // null wrapper would make the segment walk fall back to stored heights and present them as the
    // perturbed ones.
    if (failed || (wrapper.IsAssigned() && w == nullptr)) {
        UnloadRef(wrapper, loadedWrapper);
        return;
    }
    OdObject* loadedBarrier = LoadRef(barrier, source, __LINE__, &failed);
    auto* b = dynamic_cast<FBarrier*>(loadedBarrier);
    if (!failed && b != nullptr) {
        const bool berm = b->theType == 1;
        // Top width and side slope matter only for a berm, type 1; for other types both are passed
        // as zero.
        const float top = berm ? b->theTopWidth.Value() : 0.0f;
        const float slope = berm ? BermSideSlope(b->theRun, b->theRise) : 0.0f;
        BarrierMeasure measure;
        ForEachJudgedSegment(w, b, source, [&](const FJudgedSegment& s) {
            measure.Add(s.h1, s.h2, s.planLength, berm, top, slope);
        });
        done(*b, measure);
    }
    UnloadRef(barrier, loadedBarrier);
    UnloadRef(wrapper, loadedWrapper);
}

// ---- the held design ----

void TakePendingDesign(OdObject*& pending, FBarrierDesign*& held) {
    if (pending == nullptr) return;
    held = dynamic_cast<FBarrierDesign*>(pending);
    if (held != nullptr) held->Remember();
    pending = nullptr;
}

// Compares references rather than pointers, by making a temporary reference to the held design.
// This way the design named by ref need not be loaded. No held design, or an unassigned ref,
// counts as no match.
bool NamesDesign(const FBarrierDesign* held, OdOnDemand& ref) {
    if (held == nullptr || !ref.IsAssigned()) return false;
    OdOnDemand shown;
    // The cast is needed because SetRefFrom is given a non-const pointer here.
    SetRefFrom(shown, const_cast<FBarrierDesign*>(held));
    return ref == shown;
}

// Returns true only if the record is about the held design. Clearing held after Forget also keeps
// the table's destructor from forgetting the same design a second time.
bool DropDesign(FBarrierDesign*& held, const DesignNotificationStruct* record) {
    if (held == nullptr || record == nullptr || record->design != held) return false;
    held->Forget();
    held = nullptr;
    return true;
}

bool ReplaceDesign(FBarrierDesign*& held, const DesignReplacedNotificationStruct* record) {
    if (held == nullptr || record == nullptr || record->oldDesign != held || record->newDesign == nullptr) return false;
    auto* replacement = dynamic_cast<FBarrierDesign*>(record->newDesign);
    if (replacement == nullptr) return false;
    // The new design is remembered before the old one is forgotten, so there is no moment without
    // a remembered design, even if both are the same object.
    replacement->Remember();
    held->Forget();
    held = replacement;
    return true;
}

// ---- the frame ----

FBarrierDesignBoundTable::FBarrierDesignBoundTable(FGVSDocument& document, uiframe::TWindow* parent, int resId,
                                                   OdObject*& pending, const char* source)
    : FTableView(document, parent, resId), source(source) {
    // The design must be put into pending before the table is constructed; otherwise the table is
    // not bound to it.
    TakePendingDesign(pending, design);
}

FBarrierDesignBoundTable::~FBarrierDesignBoundTable() {
    if (design != nullptr) design->Forget();
}

void FBarrierDesignBoundTable::Report(int status, int line) const { ReportTableError(status, source, line); }

std::string FBarrierDesignBoundTable::GetDesignName() {
    return design != nullptr ? Text(design->theName) : std::string();
}

bool FBarrierDesignBoundTable::AcceptsObject(ViewNotificationStruct* record) {
    return record != nullptr && record->kind == 2;
}

bool FBarrierDesignBoundTable::IsShownDesign(OdOnDemand& ref) const { return NamesDesign(design, ref); }

void FBarrierDesignBoundTable::AddObjectRows(FPolylineObject* object, bool locate) { AddBarrierRows(object); }

// Adds one set of rows per wrapper of the held design, or per barrier in the database if there is
// none. Rows go in at dataEnd, which starts at the current row count, so the fill appends.
// AfterBarriers runs even after a failed walk, so closing rows such as the total are still added.
void FBarrierDesignBoundTable::FillFromDatabase() {
    dataEnd = rows.GetItemsInContainer();
    int status = 0;
    if (design == nullptr) {
        FBarrierAllSet barriers(GetRunDocument()->GetBase());
        status = WalkSet(barriers, [this](OdObject* barrier, long, long) {
            AddBarrierRows(barrier);
            return true;
        });
    } else {
        status = WalkSet(design->theBarrierWrappers, [this](OdObject* wrapper, long, long) {
            AddBarrierRows(wrapper);
            return true;
        });
    }
    if (status != 0 && status != kEndOfSet) Report(status, __LINE__);
    AfterBarriers();
}

bool FBarrierDesignBoundTable::Notify(int event, intptr_t item) {
    switch (event) {
    // Only redraws rows that were marked before; the recalculation and the marking happen in
    // VnPerturb.
    case vnPerturbation: RedisplayChangedRows(); return true;
    case vnDesignDeleted: return VnDesignDeleted(reinterpret_cast<DesignNotificationStruct*>(item));
    case vnDesignReplaced: return VnDesignReplaced(reinterpret_cast<DesignReplacedNotificationStruct*>(item));
    default: return FTableView::Notify(event, item);
    }
}

// Perturbations of other designs are ignored. The affected rows are recalculated whatever the flag
// says; with a zero flag they stay marked, and a later vnPerturbation redraws them.
bool FBarrierDesignBoundTable::VnPerturb(PerturbNotificationStruct* record) {
    if (record == nullptr || !IsShownDesign(record->design)) return true;
    if (RecalculatePerturbed(*record) && record->flag != 0) RedisplayChangedRows();
    return true;
}

// Rows, insertion position and grid size are all reset before the window is closed, so nothing is
// left on display that refers to the deleted design.
bool FBarrierDesignBoundTable::VnDesignDeleted(DesignNotificationStruct* record) {
    if (!DropDesign(design, record)) return true;
    rows.Flush();
    dataEnd = 0;
    grid->SSVSetMax(0);
    CloseWindow(2);
    return true;
}

bool FBarrierDesignBoundTable::VnDesignReplaced(DesignReplacedNotificationStruct* record) {
    if (!ReplaceDesign(design, record)) return true;
    Rebuild(false);
    return true;
}

// ---- barrier rows ----

FBarrierDetailsRow::FBarrierDetailsRow(FBarrierWrapper* wrapperIn) {
    SetRefFrom(wrapper, wrapperIn);
    // The barrier reference is copied from the wrapper so that the row can be matched and written
    // by its barrier, while the wrapper still decides which heights are measured.
    if (wrapperIn != nullptr && wrapperIn->theBarrier.IsAssigned()) barrier = wrapperIn->theBarrier;
    Recalculate();
}

FBarrierDetailsRow::FBarrierDetailsRow(FBarrier* barrierIn) {
    SetRefFrom(barrier, barrierIn);
    Recalculate();
}

// Everything is set to zero first because the callback does not run when the barrier or wrapper
// cannot be loaded; the row then shows and contributes zero instead of old figures.
void FBarrierDetailsRow::Recalculate() {
    cost = 0.0f;
    length = 0.0f;
    minimumHeight = 0.0f;
    maximumHeight = 0.0f;
    averageHeight = 0.0f;
    area = 0.0f;
    volume = 0.0f;
    MeasureJudgedBarrier(wrapper, barrier, kBdestbl, [this](FBarrier& b, const BarrierMeasure& measure) {
        length = measure.length;
        minimumHeight = measure.minimumHeight;
        maximumHeight = measure.maximumHeight;
        averageHeight = measure.AverageHeight();
        area = measure.area;
        volume = measure.volume;
        cost = static_cast<float>(DescriptionCost(b.theType, measure.length, measure.area, measure.volume,
                                                  b.theCostPerLength.Value(), b.theCostPerArea.Value(),
                                                  b.theCostPerVolume.Value()));
    });
}

// Writes eleven cells in column order. If the barrier cannot be loaded nothing is written after
// the rewind, and the export skips such an empty line.
void FBarrierDetailsRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loadedBarrier = LoadRef(barrier, kBdestbl, __LINE__, &failed);
    auto* b = dynamic_cast<FBarrier*>(loadedBarrier);
    if (!failed && b != nullptr) {
        const bool wall = b->theType == 0;
        stream << Space;
        WriteString(stream, b->theName) << EndCell;
        stream << (wall ? 'W' : 'B') << EndCell;
        stream.SetPrecision(2);
        WriteConverted(stream, minimumHeight) << Space << EndCell;
        WriteConverted(stream, averageHeight) << Space << EndCell;
        WriteConverted(stream, maximumHeight) << Space << EndCell;
        stream.SetPrecision(0);
        WriteConverted(stream, length) << Space << EndCell;
        // Each optional value is guarded but its EndCell is not, so the columns stay aligned. A
        // wall fills column 7 and leaves 8 to 10 empty; a berm leaves 7 empty and fills 8 to 10.
        if (wall) WriteConverted(stream, area) << Space;
        stream << EndCell;
        if (!wall) WriteConverted(stream, volume) << Space;
        stream << EndCell;
        if (!wall) WriteConverted(stream, b->theTopWidth) << Space;
        stream << EndCell;
        if (!wall) {
            // Run and rise as stored, never converted.
            char slope[30];
            // A run of 2 and a rise of 1 give "2.0:1.0". The size argument cuts longer text to 29
            // characters plus the terminator.
            std::snprintf(slope, sizeof slope, "%.1f:%.1f", static_cast<double>(b->theRun),
                          static_cast<double>(b->theRise));
            stream << slope << Space;
        }
        stream << EndCell;
        // The cost is written without unit conversion, with the precision of 0 set before the
        // length.
        stream << static_cast<double>(cost) << Space << EndLine;
    }
    UnloadRef(barrier, loadedBarrier);
}

// The cell types are static, so they are built on the first call and shared by all rows. Column
// numbers must match the cell order in Write: 3 to 5 are heights, 6 to 9 length, area, volume and
// top width, and 11 is cost.
void FBarrierDetailsRow::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE integer = IntegerType(500000);
    static const spread::SS_CELLTYPE twoDecimals = FloatType(2);
    static const spread::SS_CELLTYPE oneDecimal = FloatType(1);
    static const spread::SS_CELLTYPE flag = StaticType(4);
    SetCellsNormal(grid, -1, row);
    for (int col : {6, 7, 8, 9, 11}) grid.SSSetCellType(col, row, integer);
    for (int col : {3, 4, 5}) grid.SSSetCellType(col, row, twoDecimals);
    grid.SSSetCellType(10, row, oneDecimal);
    grid.SSSetCellType(2, row, flag);
}

void FBarrierDetailsRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kBdestbl, __LINE__);
    object = HandOutRef(barrier, kBdestbl, __LINE__);
}

// ---- the total ----

FTotalCostRow::FTotalCostRow(FSpreadRowList* rows) : rows(rows) { Recalculate(); }

// Sums the costs the rows already hold, so a changed row must be recalculated before this is
// called. When the total row is built it is not in the list yet; on later calls the loop passes
// over it too, which relies on its own GetCost adding nothing.
void FTotalCostRow::Recalculate() {
    total = 0.0;
    if (rows == nullptr) return;
    for (int i = 0; i < rows->GetItemsInContainer(); ++i) total += (*rows)[i]->GetCost();
}

void FTotalCostRow::Write(tablestream& stream) {
    stream.Rewind();
    // Nine empty cells put the label in column 10 and the sum in column 11, the columns that
    // FormatCells sets up for them.
    for (int c = 0; c < 9; ++c) stream << EndCell;
    stream << "Total Cost:" << Space << Space << EndCell;
    stream.SetPrecision(0);
    stream << total << Space << EndLine;
}

void FTotalCostRow::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE label = StaticType(2);
    static const spread::SS_CELLTYPE integer = IntegerType(100000000);
    SetCellsNormal(grid, -1, row);
    grid.SSSetCellType(10, row, label);
    grid.SSSetCellType(11, row, integer);
}

// ---- the table ----

OdObject* FBarrierDetailsTable::PendingDesign = nullptr;

FBarrierDetailsTable::FBarrierDetailsTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FBarrierDesignBoundTable(document, parent, kDialog, PendingDesign, kBdestbl) {}

// Header entries give row, column and text, so {10, 11, "Cost"} is row 10, column 11. The columns
// must agree with the cell order in FBarrierDetailsRow::Write. The returned 14 is one more than
// the last header row filled, 13.
int FBarrierDetailsTable::SetupHeader() {
    grid->SSSetMaxCols(11);
    for (const auto& [col, width] : {std::pair<int, double>{1, 34}, {2, 5}, {10, 12}, {11, 12}})
        grid->SSSetColWidth(col, width);
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 5, "%D"}, {1, 10, "%x"}, {1, 11, "%x"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 5, "%V"}, {2, 6, "%x"},
                      {4, 1, "%T"}, {4, 2, "%x"},
                      {5, 1, "%P"}, {5, 2, "%p"}, {5, 7, "%x"}, {5, 8, "%x"}, {5, 9, "%x"}, {5, 10, "%x"},
                      {5, 11, "%x"},
                      {6, 1, "%R"}, {6, 2, "%r"}, {6, 7, "%x"}, {6, 8, "%x"}, {6, 9, "%x"}, {6, 10, "%x"},
                      {6, 11, "%x"},
                      {7, 1, "%B"}, {7, 2, "%b"}, {7, 6, "%x"}, {7, 7, "%x"}, {7, 8, "%x"}, {7, 9, "%x"},
                      {7, 10, "%x"}, {7, 11, "%x"},
                      {9, 1, "Barriers"},
                      {10, 1, "Name"}, {10, 2, "Type"}, {10, 3, "Heights along Barrier"}, {10, 6, "Length"},
                      {10, 7, "If Wall"}, {10, 8, "If Berm"}, {10, 11, "Cost"},
                      {11, 3, "Min"}, {11, 4, "Avg"}, {11, 5, "Max"}, {11, 7, "Area"}, {11, 8, "Volume"},
                      {11, 9, "Top"}, {11, 10, "Run:Rise"},
                      {12, 9, "Width"},
                      {13, 3, "%uL"}, {13, 4, "%uL"}, {13, 5, "%uL"}, {13, 6, "%uL"}, {13, 7, "%uA"},
                      {13, 8, "%uV"}, {13, 9, "%uL"}, {13, 10, " %uL:%uL"}, {13, 11, "$"}},
                     {{9, 1, 10, 2}, {10, 8, 9, 2}, {10, 1, 2, 8}, {10, 6, 6, 8}, {10, 11, 11, 8},
                      {11, 1, 11, 8}});
    return 14;
}

// Accepts a wrapper or a plain barrier. Any other object adds no row and leaves dataEnd unchanged,
// which VnObjectAdded uses to see that there is nothing to display.
void FBarrierDetailsTable::AddBarrierRows(OdObject* object) {
    FBarrierDetailsRow* row = nullptr;
    if (auto* wrapper = dynamic_cast<FBarrierWrapper*>(object))
        row = new FBarrierDetailsRow(wrapper);
    else if (auto* barrier = dynamic_cast<FBarrier*>(object))
        row = new FBarrierDetailsRow(barrier);
    if (row == nullptr) return;
    rows.AddAt(row, dataEnd++);
}

// The total row is built after the barrier rows are in the list, so its constructor already sums
// all of them. It must stay last, because TotalRow looks only there.
void FBarrierDetailsTable::AfterBarriers() { rows.AddAt(new FTotalCostRow(&rows), dataEnd++); }

FTotalCostRow* FBarrierDetailsTable::TotalRow() {
    const int last = rows.GetItemsInContainer() - 1;
    // The row kind is checked before the static_cast; an empty list or a last row of another kind
    // gives null.
    return last >= 0 && rows[last]->GetRowKind() == 4 ? static_cast<FTotalCostRow*>(rows[last]) : nullptr;
}

// The sum is updated even when the row is not loaded, so it is right when displayed later. With
// markOnly the row is just flagged for a later redraw, otherwise it is drawn at once.
void FBarrierDetailsTable::RefreshTotal(bool markOnly) {
    FTotalCostRow* total = TotalRow();
    if (total == nullptr) return;
    total->Recalculate();
    if (!total->IsLoaded()) return;
    if (markOnly) {
        total->SetChanged(true);
    } else {
        spreadstream stream(GetUnits());
        // Display rows count from 1 while list indexes count from 0, so the item count is the
        // number of the last row: with 5 rows the total has index 4 and is row 5.
        rows.DisplayRow(grid, rows.GetItemsInContainer(), stream);
    }
}

// Only a table without a design follows added barriers, since a bound table shows its design's
// wrappers. The new row goes in just before the total. With 4 barriers and a total, dataEnd
// becomes 4, the row takes index 4, the total moves to 5, and the grid gets a new row 5.
bool FBarrierDetailsTable::VnObjectAdded(ViewNotificationStruct* record) {
    if (design != nullptr || !AcceptsObject(record) || !record->object.IsAssigned()) return true;
    OdObject* object = nullptr;
    const int status = record->object.Get(object);
    if (status != 0 || object == nullptr) {
        Report(status, __LINE__);
        return true;
    }
    const bool totalLast = TotalRow() != nullptr;
    // The position is worked out afresh, because after a fill or a deletion dataEnd lies behind
    // the total row.
    dataEnd = rows.GetItemsInContainer() - (totalLast ? 1 : 0);
    const int at = dataEnd;
    AddBarrierRows(object);
    // Pairs with the Get above and must wait until the row is built, since building it reads the
    // object.
    record->object.Unget(object);
    if (dataEnd == at) return true;
    spreadstream stream(GetUnits());
    grid->SSSetBool(spread::SSB_REDRAW, false);
    grid->SSVSetMax(rows.GetItemsInContainer());
    grid->SSInsRow(at + 1);
    rows.DisplayRow(grid, at + 1, stream);
    FSpreadRow* total = TotalRow();
    // The new row counts as loaded if a neighbour does, either the total behind it or the row
    // before it. Later changes redraw loaded rows only.
    const bool shown = (total != nullptr && total->IsLoaded()) || (at > 0 && rows[at - 1]->IsLoaded());
    rows[at]->SetLoaded(shown);
    RefreshTotal(false);
    grid->SSSetBool(spread::SSB_REDRAW, true);
    return true;
}

// After a removal the total is redrawn at its new row number before the grid is shortened.
// Redrawing is switched back on whether or not a row was found.
bool FBarrierDetailsTable::VnObjectDeleted(ViewNotificationStruct* record) {
    if (!AcceptsObject(record) || !record->object.IsAssigned()) return true;
    grid->SSSetBool(spread::SSB_REDRAW, false);
    if (RemoveObjectRows(record->object)) {
        dataEnd = rows.GetItemsInContainer();
        RefreshTotal(false);
        grid->SSVSetMax(rows.GetItemsInContainer());
    }
    grid->SSSetBool(spread::SSB_REDRAW, true);
    return true;
}

bool FBarrierDetailsTable::VnObjectModified(ViewNotificationStruct* record) {
    if (!AcceptsObject(record) || !record->object.IsAssigned()) return true;
    spreadstream stream(GetUnits());
    grid->SSSetBool(spread::SSB_REDRAW, false);
    bool found = false;
    for (int i = 0; i < rows.GetItemsInContainer(); ++i) {
        OdOnDemand* own = rows[i]->GetObjectRef();
        // Rows are matched by their object reference, and rows without one are passed over. The
        // search stops at the first match, so one row per object is recalculated.
        if (own == nullptr || !own->IsAssigned() || !(*own == record->object)) continue;
        rows[i]->Recalculate();
        if (rows[i]->IsLoaded()) rows.DisplayRow(grid, i + 1, stream);
        found = true;
        break;
    }
    // Must follow the row's own recalculation, because the total adds up the costs stored in the
    // rows.
    RefreshTotal(false);
    if (found) grid->SSVSetMax(rows.GetItemsInContainer());
    grid->SSSetBool(spread::SSB_REDRAW, true);
    return true;
}

// Finds the row by its wrapper, recalculates it and then the total, and draws nothing itself. Rows
// that are not loaded get new figures but no mark. The result says whether any row was marked,
// which tells VnPerturb if a redraw is worthwhile.
bool FBarrierDetailsTable::RecalculatePerturbed(PerturbNotificationStruct& record) {
    bool marked = false;
    for (int i = 0; i < rows.GetItemsInContainer(); ++i) {
        auto* row = dynamic_cast<FBarrierDetailsRow*>(rows[i]);
        if (row == nullptr || !row->GetWrapperRef().IsAssigned() || !(row->GetWrapperRef() == record.wrapper))
            continue;
        row->Recalculate();
        if (row->IsLoaded()) {
            row->SetChanged(true);
            marked = true;
        }
        break;
    }
    if (FTotalCostRow* total = TotalRow()) {
        total->Recalculate();
        if (total->IsLoaded()) {
            total->SetChanged(true);
            marked = true;
        }
    }
    return marked;
}
