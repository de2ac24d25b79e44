// The barrier-segment descriptions table (see barsegd.h).
#include <tables/barsegd.h>

#include <tables/inputtbl.h>
#include <tables/resultmath.h>
#include <tables/setwalk.h>

#include <ui/gvsdoc.h>
#include <ui/gvsview.h>

#include <nobject/barrierdesign.h>
#include <nobject/dictclasses.h>

namespace {
constexpr const char* kBarsegd = "tables/barsegd";
// WalkSet can return this status after a complete walk, so the callers below treat it like 0 and
// do not report it.
constexpr int kEndOfSet = -2005;

spread::SS_CELLTYPE IntegerType() {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeIntegerExt(t, 2, -100000000, 100000000, false, 0);
    return t;
}
spread::SS_CELLTYPE FloatType() {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeFloat(t, 0x2002, 8, 2, -100000000.0, 100000000.0);
    return t;
}
spread::SS_CELLTYPE StaticType() {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeStaticText(t, 4);
    return t;
}
}  // namespace

// ---- rows ----

void FBarrierSegDetailsBaseRow::Clear() {
    // Both Recalculate methods start here, so a row whose objects cannot be loaded shows zeros and
    // not the results of an earlier state.
    cost = 0.0f;
    length = 0.0f;
    area = 0.0f;
    volume = 0.0f;
    firstHeight = 0.0f;
    secondHeight = 0.0f;
    averageHeight = 0.0f;
}

// Turns a judged segment into the numbers that Write prints later. The heights are taken over as
// they are; length, area and volume come from MeasureBarrierSegment. Both kinds of row end up
// here, so plain and perturbed segments are measured by the same rules.
void FBarrierSegDetailsBaseRow::Measure(FBarrier* b, const FJudgedSegment& segment) {
    firstHeight = segment.h1;
    secondHeight = segment.h2;
    const bool berm = b->theType == 1;
    // Top width and side slope matter for a berm; for other types zero is passed instead of
    // whatever the barrier has stored.
    const BarrierSegmentMeasure m =
        MeasureBarrierSegment(segment.h1, segment.h2, segment.planLength, berm, berm ? b->theTopWidth.Value() : 0.0f,
                              berm ? BermSideSlope(b->theRun, b->theRise) : 0.0f);
    length = m.length;
    area = m.area;
    volume = m.volume;
    // The average is area divided by length: an area of 120 over a length of 40 gives 3. A segment
    // whose two points coincide has no length, and the test avoids dividing by zero.
    averageHeight = m.length != 0.0f ? m.area / m.length : 0.0f;
    // Uses the measured length, area and volume with the barrier's three unit costs, so it has to
    // come after the measuring above.
    cost = static_cast<float>(DescriptionCost(b->theType, m.length, m.area, m.volume, b->theCostPerLength.Value(),
                                              b->theCostPerArea.Value(), b->theCostPerVolume.Value()));
}

// Prints the stored numbers without measuring anew; after a change Recalculate must run before
// this gives current values. The cells follow the 14 columns of SetupHeader.
void FBarrierSegDetailsBaseRow::Write(tablestream& stream) {
    stream.Rewind();
    // The closing row of a barrier is a blank line, so it returns before loading an object.
    if (position == 2) {
        stream << EndLine;
        return;
    }
    bool failed = false;
    // The barrier is needed at positions 0 and 1 alike, since its type decides which cells are
    // filled even where its name is left out.
    OdObject* loadedBarrier = LoadRef(barrier, kBarsegd, __LINE__, &failed);
    OdObject* loadedPoint = failed ? nullptr : LoadRef(point, kBarsegd, __LINE__, &failed);
    auto* b = dynamic_cast<FBarrier*>(loadedBarrier);
    auto* p = dynamic_cast<FBarrierPoint*>(loadedPoint);
    if (!failed && b != nullptr && p != nullptr) {
        const bool wall = b->theType == 0;
        if (position == 0) {
            stream << Space;
            WriteString(stream, b->theName);
        }
        stream << EndCell;
        // The type letter, like the name, is shown on the barrier's first row; later rows keep the
        // cell empty.
        if (position == 0) stream << (wall ? 'W' : 'B');
        stream << EndCell;
        stream << EndCell;  // the gap
        stream << Space;
        WriteString(stream, p->theName) << EndCell;
        stream << static_cast<int>(p->theNumber) << Space << EndCell;
        stream.SetPrecision(2);
        WriteConverted(stream, firstHeight) << Space << EndCell;
        WriteConverted(stream, averageHeight) << Space << EndCell;
        WriteConverted(stream, secondHeight) << Space << EndCell;
        // From here on length, area, volume and cost are written without decimals, in line with
        // the integer cells in FormatCells.
        stream.SetPrecision(0);
        WriteConverted(stream, length) << Space << EndCell;
        if (wall) WriteConverted(stream, area) << Space;
        stream << EndCell;
        // The area and the two flags belong to walls and the volume to the other types. The
        // EndCell calls stay unconditional so that the cost lands in column 14.
        if (wall) stream << YesNo(p->theOnStructure != 0);
        stream << EndCell;
        if (wall) stream << YesNo(p->theImportantReflections != 0);
        stream << EndCell;
        if (!wall) WriteConverted(stream, volume) << Space;
        stream << EndCell;
        // The cost is a sum of money and is written as stored, without unit conversion.
        stream << static_cast<double>(cost) << Space << EndLine;
    }
    UnloadRef(point, loadedPoint);
    UnloadRef(barrier, loadedBarrier);
}

// The integer columns 5, 9, 10, 13 and 14 match the values Write prints without decimals, and 6 to
// 8 the heights with two. The static types are built once.
void FBarrierSegDetailsBaseRow::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE integer = IntegerType();
    static const spread::SS_CELLTYPE twoDecimals = FloatType();
    static const spread::SS_CELLTYPE flag = StaticType();
    SetCellsNormal(grid, -1, row);
    for (int col : {5, 9, 10, 13, 14}) grid.SSSetCellType(col, row, integer);
    for (int col : {6, 7, 8}) grid.SSSetCellType(col, row, twoDecimals);
    for (int col : {2, 11, 12}) grid.SSSetCellType(col, row, flag);
}

void FBarrierSegDetailsBaseRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kBarsegd, __LINE__);
    object = HandOutRef(barrier, kBarsegd, __LINE__);
}

FBarrierSegDetailsRow::FBarrierSegDetailsRow(FBarrier* barrierIn, FBarrierPoint* first, FBarrierPoint* second,
                                             int position)
    : FBarrierSegDetailsBaseRow(position) {
    // The references are filled step by step and the constructor stops at the first null. A
    // closing row comes without a second point: it still knows its barrier and point but is not
    // measured.
    if (barrierIn == nullptr) return;
    SetRefFrom(barrier, barrierIn);
    if (first == nullptr) return;
    SetRefFrom(point, first);
    if (second == nullptr) return;
    SetRefFrom(secondPoint, second);
    Recalculate();
}

void FBarrierSegDetailsRow::Recalculate() {
    Clear();
    // Without both end points there is no segment to measure, and the zeros from Clear remain.
    if (!barrier.IsAssigned() || !point.IsAssigned() || !secondPoint.IsAssigned()) return;
    bool failed = false;
    OdObject* loadedBarrier = LoadRef(barrier, kBarsegd, __LINE__, &failed);
    // A failed load stops the later ones, and the releases below run in the reverse order on every
    // path from here.
    OdObject* loadedFirst = failed ? nullptr : LoadRef(point, kBarsegd, __LINE__, &failed);
    OdObject* loadedSecond = failed ? nullptr : LoadRef(secondPoint, kBarsegd, __LINE__, &failed);
    auto* b = dynamic_cast<FBarrier*>(loadedBarrier);
    auto* first = dynamic_cast<FBarrierPoint*>(loadedFirst);
    auto* second = dynamic_cast<FBarrierPoint*>(loadedSecond);
    if (!failed && b != nullptr && first != nullptr && second != nullptr) Measure(b, JudgeSegment(first, second));
    UnloadRef(secondPoint, loadedSecond);
    UnloadRef(point, loadedFirst);
    UnloadRef(barrier, loadedBarrier);
}

FBarrierSegDetailsPertRow::FBarrierSegDetailsPertRow(FBarrierWrapper* wrapperIn, FPerturb* perturbationIn,
                                                     int position)
    : FBarrierSegDetailsBaseRow(position) {
    if (wrapperIn != nullptr) {
        SetRefFrom(wrapper, wrapperIn);
        // The barrier is copied from the wrapper, so rows of a design can be found by barrier in
        // the same way as rows of the whole run.
        if (wrapperIn->theBarrier.IsAssigned()) barrier = wrapperIn->theBarrier;
        if (perturbationIn != nullptr) {
            SetRefFrom(perturbation, perturbationIn);
            // The closing row refers to the end of the last segment, the other rows to the start
            // of theirs. The casts give both branches the common base type.
            OdOnDemand& shown = position == 2 ? static_cast<OdOnDemand&>(perturbationIn->theEndPoint)
                                              : static_cast<OdOnDemand&>(perturbationIn->theStartPoint);
            if (shown.IsAssigned()) point = shown;
        }
    }
    Recalculate();
}

void FBarrierSegDetailsPertRow::Recalculate() {
    Clear();
    // The closing row prints as a blank line, so its numbers stay zero and nothing is loaded.
    if (position == 2) return;
    bool failed = false;
    OdObject* loadedWrapper = LoadRef(wrapper, kBarsegd, __LINE__, &failed);
    OdObject* loadedBarrier = failed ? nullptr : LoadRef(barrier, kBarsegd, __LINE__, &failed);
    OdObject* loadedPerturbation = failed ? nullptr : LoadRef(perturbation, kBarsegd, __LINE__, &failed);
    auto* b = dynamic_cast<FBarrier*>(loadedBarrier);
    auto* perturb = dynamic_cast<FPerturb*>(loadedPerturbation);
    if (!failed && loadedWrapper != nullptr && b != nullptr && perturb != nullptr) {
        // The end points are reached through the perturbation, so they are loaded while it is held
        // and released before it is.
        OdObject* start = LoadRef(perturb->theStartPoint, kBarsegd, __LINE__, &failed);
        OdObject* end = failed ? nullptr : LoadRef(perturb->theEndPoint, kBarsegd, __LINE__, &failed);
        auto* first = dynamic_cast<FBarrierPoint*>(start);
        auto* second = dynamic_cast<FBarrierPoint*>(end);
        // The step stored in the perturbation goes into the judging, so calling Recalculate after
        // the step changes brings the heights, measures and cost up to date.
        if (!failed && first != nullptr && second != nullptr)
            Measure(b, JudgePerturbedSegment(first, second, perturb->theStep));
        UnloadRef(perturb->theEndPoint, end);
        UnloadRef(perturb->theStartPoint, start);
    }
    UnloadRef(perturbation, loadedPerturbation);
    UnloadRef(barrier, loadedBarrier);
    UnloadRef(wrapper, loadedWrapper);
}

// ---- the table ----

OdObject* FBarrierSegmentDetailsTable::PendingDesign = nullptr;

// Takes the design from PendingDesign, which has to be set before construction. With null the
// table lists the barriers of the run.
FBarrierSegmentDetailsTable::FBarrierSegmentDetailsTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FBarrierDesignBoundTable(document, parent, kDialog, PendingDesign, kBarsegd) {}

int FBarrierSegmentDetailsTable::SetupHeader() {
    grid->SSSetMaxCols(14);
    // Column 3 is the narrow gap between barrier and segment cells. Columns 7 to 10, 13 and 14 are
    // given no width here.
    for (const auto& [col, width] :
         {std::pair<int, double>{1, 30}, {2, 5}, {3, 0.4}, {4, 10}, {5, 5}, {6, 10}, {11, 6}, {12, 12}})
        grid->SSSetColWidth(col, width);
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 12, "%D"}, {1, 6, "%x"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 12, "%V"}, {2, 6, "%x"},
                      {4, 1, "%T"}, {4, 6, "%x"}, {4, 7, "%x"}, {4, 8, "%x"}, {4, 9, "%x"},
                      {5, 1, "%P"}, {5, 2, "%p"}, {5, 8, "%x"}, {5, 9, "%x"}, {5, 10, "%x"}, {5, 11, "%x"},
                      {5, 12, "%x"},
                      {6, 1, "%R"}, {6, 2, "%r"}, {6, 8, "%x"}, {6, 9, "%x"}, {6, 10, "%x"}, {6, 11, "%x"},
                      {6, 12, "%x"},
                      {7, 1, "%B"}, {7, 2, "%b"}, {7, 8, "%x"}, {7, 9, "%x"}, {7, 10, "%x"}, {7, 11, "%x"},
                      {7, 12, "%x"},
                      {9, 1, "Barriers"}, {9, 4, "Segments"},
                      {10, 1, "Name"}, {10, 2, "Type"}, {10, 4, "Name"}, {10, 5, "No."}, {10, 6, "Heights"},
                      {10, 9, "Length"}, {10, 10, "If Wall"}, {10, 13, "If Berm"}, {10, 14, "Cost"},
                      {11, 6, "First"}, {11, 7, "Average"}, {11, 8, "Second"}, {11, 10, "Area"}, {11, 11, "On"},
                      {11, 12, "Important"}, {11, 13, "Volume"},
                      {12, 6, "Point"}, {12, 8, "Point"}, {12, 11, "Struc?"}, {12, 12, "Reflections?"},
                      {13, 6, "%uL"}, {13, 7, "%uL"}, {13, 8, "%uL"}, {13, 9, "%uL"}, {13, 10, "%uA"},
                      {13, 13, "%uV"}, {13, 14, "$"}},
                     {{9, 4, 13, 2}, {9, 1, 1, 2}, {10, 1, 5, 8}, {10, 9, 9, 8}, {10, 14, 14, 8},
                      {11, 1, 14, 8}});
    return 14;
}

// Inserts the rows of one barrier at dataEnd and moves dataEnd past them, so the caller must have
// set it to the right place. A wrapper gives rows from its perturbations, a plain barrier gives
// rows from its segments, and another object adds nothing.
void FBarrierSegmentDetailsTable::AddBarrierRows(OdObject* object) {
    if (auto* wrapper = dynamic_cast<FBarrierWrapper*>(object)) {
        const int status = WalkSet(wrapper->thePerturbations, [&](OdObject* loaded, long index, long count) {
            auto* perturbation = dynamic_cast<FPerturb*>(loaded);
            rows.AddAt(new FBarrierSegDetailsPertRow(wrapper, perturbation, index == 0 ? 0 : 1), dataEnd++);
            // The last perturbation makes a second row that closes the barrier. Three
            // perturbations give the positions 0, 1, 1 and 2; a single one gives 0 and 2.
            if (index == count - 1) rows.AddAt(new FBarrierSegDetailsPertRow(wrapper, perturbation, 2), dataEnd++);
            return true;
        });
        if (status != 0 && status != kEndOfSet) Report(status, __LINE__);
        return;
    }
    auto* barrier = dynamic_cast<FBarrier*>(object);
    if (barrier == nullptr) return;
    // The position is 0 for the first segment and 1 for the rest, so the barrier is named once.
    FBarrierSetSegIter segments(barrier);
    int position = 0;
    FBarrierPoint* last = nullptr;
    for (; segments.More(); segments.Next()) {
        rows.AddAt(new FBarrierSegDetailsRow(barrier, segments.StartPoint(), segments.EndPoint(), position), dataEnd++);
        position = 1;
    }
    if (segments.Failed()) Report(segments.Status(), __LINE__);
    // Once the loop has run out, the iterator's start point is used for the closing row. That row
    // is added outside the loop, so a barrier without segments gets it too.
    last = segments.StartPoint();
    rows.AddAt(new FBarrierSegDetailsRow(barrier, last, nullptr, 2), dataEnd++);
}

// Sets dataEnd to where the rows of ref belong, following the order in which the set lists the
// barriers. It counts rows already in the table, so the old rows of ref should be gone first. With
// one leading row of kind 0 and three rows for the barrier before ref, dataEnd becomes 4.
void FBarrierSegmentDetailsTable::LocateObjectRows(const OdOnDemand& ref) {
    int index = 0;
    while (index < rows.GetItemsInContainer() && rows[index]->GetRowKind() == 0) ++index;
    dataEnd = index;
    // Past the rows of every barrier listed before the one of ref.
    auto skip = [this, &ref](OdOnDemand& barrier) {
        // Reaching the barrier itself ends the walk, with dataEnd just behind its predecessors.
        if (barrier == ref) return false;
        while (dataEnd < rows.GetItemsInContainer()) {
            FSpreadRow* row = rows[dataEnd];
            OdOnDemand* own = row->GetRowKind() == 1 ? row->GetObjectRef() : nullptr;
            // The count stops at the first row that belongs to another barrier. A listed barrier
            // without rows therefore leaves dataEnd where it is.
            if (own == nullptr || !own->IsAssigned() || !(*own == barrier)) break;
            ++dataEnd;
        }
        return true;
    };
    int status = 0;
    if (design == nullptr) {
        FBarrierAllSet barriers(GetRunDocument()->GetBase());
        status = WalkSet(barriers, [&](OdObject* object, long, long) {
            // The set delivers objects while skip compares references, so a temporary reference is
            // made for the comparison.
            OdOnDemand barrier;
            SetRefFrom(barrier, object);
            return skip(barrier);
        });
    } else {
        status = WalkSet(design->theBarrierWrappers, [&](OdObject* object, long, long) {
            auto* wrapper = dynamic_cast<FBarrierWrapper*>(object);
            // An entry that is not a wrapper is passed over, and the walk continues.
            return wrapper == nullptr || skip(wrapper->theBarrier);
        });
    }
    if (status != 0 && status != kEndOfSet) Report(status, __LINE__);
}

bool FBarrierSegmentDetailsTable::VnObjectAdded(ViewNotificationStruct* record) {
    // A table bound to a design lists that design's wrappers, so a barrier added to the run
    // changes nothing here.
    if (design != nullptr) return true;
    int count = rows.GetItemsInContainer();
    // A trailing row of kind -2 has to stay last. With ten rows, the last of that kind, dataEnd
    // becomes 9 and the new rows go in front of it.
    if (count > 0 && rows[count - 1]->GetRowKind() == -2) --count;
    dataEnd = count;
    return FTableView::VnObjectAdded(record);
}

bool FBarrierSegmentDetailsTable::VnObjectDeleted(ViewNotificationStruct* record) {
    if (!AcceptsObject(record) || !record->object.IsAssigned()) return true;
    // Redrawing is off while rows disappear and is switched on again before the return, whether or
    // not rows were removed.
    grid->SSSetBool(spread::SSB_REDRAW, false);
    if (RemoveObjectRows(record->object)) grid->SSVSetMax(rows.GetItemsInContainer());
    dataEnd = rows.GetItemsInContainer();
    grid->SSSetBool(spread::SSB_REDRAW, true);
    return true;
}

// Replaces the barrier's rows as a block, because a change can alter how many segments it has. The
// steps depend on each other: remove the old rows, find the place, create the new rows, then write
// them to the grid.
bool FBarrierSegmentDetailsTable::VnObjectModified(ViewNotificationStruct* record) {
    if (!AcceptsObject(record) || !record->object.IsAssigned()) return true;
    OdObject* object = nullptr;
    // After a successful Get, each way out of this method has to call Unget on the object.
    const int status = record->object.Get(object);
    if (status != 0 || object == nullptr) {
        Report(status, __LINE__);
        return true;
    }
    // The barrier's first row; a barrier the table does not list changes nothing.
    FSpreadRow* first = nullptr;
    for (int i = 0; i < rows.GetItemsInContainer() && first == nullptr; ++i) {
        OdOnDemand* own = rows[i]->GetRowKind() == 1 ? rows[i]->GetObjectRef() : nullptr;
        if (own != nullptr && own->IsAssigned() && *own == record->object) first = rows[i];
    }
    if (first == nullptr) {
        record->object.Unget(object);
        return true;
    }
    OdObject* wrapper = nullptr;
    if (design != nullptr) {
        auto* row = dynamic_cast<FBarrierSegDetailsPertRow*>(first);
        // The wrapper is fetched before the removal below, since the row that refers to it is
        // about to go. The object handed out is held until Forget.
        wrapper = row != nullptr ? HandOutRef(row->GetWrapperRef(), kBarsegd, __LINE__) : nullptr;
        if (wrapper == nullptr) {
            record->object.Unget(object);
            return true;
        }
    }
    grid->SSSetBool(spread::SSB_REDRAW, false);
    // Must come before LocateObjectRows, which works out the place from the rows that remain.
    RemoveObjectRows(record->object);
    LocateObjectRows(record->object);
    // A bound table passes the wrapper, so the new rows come from the perturbations; otherwise the
    // barrier itself is passed and its segments are used.
    AddBarrierRows(wrapper != nullptr ? wrapper : object);
    if (wrapper != nullptr) wrapper->Forget();
    record->object.Unget(object);
    // The stream is made with the table's current units, in which the new rows are then written.
    spreadstream stream(GetUnits());
    InsertObjectRows(record->object, stream);
    dataEnd = rows.GetItemsInContainer();
    grid->SSSetBool(spread::SSB_REDRAW, true);
    return true;
}

// Measures the affected rows again without adding or removing one, and returns whether a loaded
// row was marked as changed.
bool FBarrierSegmentDetailsTable::RecalculatePerturbed(PerturbNotificationStruct& record) {
    bool marked = false;
    for (int i = 0; i < rows.GetItemsInContainer(); ++i) {
        auto* row = dynamic_cast<FBarrierSegDetailsPertRow*>(rows[i]);
        if (row == nullptr || !row->GetWrapperRef().IsAssigned() || !(row->GetWrapperRef() == record.wrapper))
            continue;
        // A record without a perturbation stands for the whole wrapper, so its rows are all
        // recalculated. With one, rows of other perturbations are passed over.
        const bool one = record.perturbation.IsAssigned();
        if (one && !(row->GetPerturbationRef().IsAssigned() && row->GetPerturbationRef() == record.perturbation))
            continue;
        row->Recalculate();
        // A row that is not loaded still gets its new numbers but is not marked, and it does not
        // affect the result.
        if (row->IsLoaded()) {
            row->SetChanged(true);
            marked = true;
        }
        // The last perturbation also owns the closing row, but its measured row comes first and
        // the closing row has no numbers, so stopping at the first match is enough.
        if (one) break;
    }
    return marked;
}
