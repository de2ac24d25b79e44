// The diagnosis by barrier segment (see sndbybar.h).
#include <tables/sndbybar.h>

#include <tables/inputtbl.h>

#include <nobject/dictclasses.h>

namespace {
constexpr const char* kSource = "tables/sndbybar";

// The status of a load that gave no object.
int Failed(int status) { return status != 0 ? status : -2998; }
}  // namespace

// Sums are kept as energies, because decibel levels do not add, and the level is derived from the
// finished sum. When EnergyLevel gives no value the level is 0.0.
void BarrierSortElement::UpdateLevel() {
    double value = 0.0;
    level = EnergyLevel(energy, value) ? static_cast<float>(value) : 0.0f;
}

// ---- segment rows ----

void FResultsByBarSegRow::WriteSegmentCells(tablestream& stream) {
    // Fills columns 4 to 7: barrier name, start point name, point number and partial level. The
    // title row shares this method, so both row kinds lay these cells out alike. Each cell is
    // closed even when its object is missing, which keeps the later cells in their columns.
    OdObject* barrier = element != nullptr ? LoadRef(element->barrier, kSource, __LINE__) : nullptr;
    OdObject* start = element != nullptr ? LoadRef(element->point, kSource, __LINE__) : nullptr;
    auto* b = dynamic_cast<FBarrier*>(barrier);
    auto* p = dynamic_cast<FBarrierPoint*>(start);
    if (b != nullptr) {
        stream << Space;
        WriteString(stream, b->theName);
    }
    stream << EndCell;
    if (p != nullptr) {
        stream << Space;
        WriteString(stream, p->theName);
    }
    stream << EndCell;
    if (p != nullptr) stream << p->theNumber << Space;
    stream << EndCell;
    if (element != nullptr) {
        // One undefined contribution makes the segment's sum incomplete, so the word replaces the
        // number.
        if (element->invalid != 0)
            stream << "invalid";
        else
            stream << element->level;
    }
    stream << Space << EndCell;
    if (element != nullptr) {
        UnloadRef(element->point, start);
        UnloadRef(element->barrier, barrier);
    }
}

// The receiver's name, number and total stand in the title row above, so columns 1 to 3 stay empty
// here.
void FResultsByBarSegRow::Write(tablestream& stream) {
    stream.Rewind();
    stream.SetPrecision(1);
    stream << EndCell << EndCell << EndCell;
    WriteSegmentCells(stream);
    stream << Space << EndCell << EndLine;
}

void FResultsByBarSegRow::FormatCells(spread::TSpread& grid, int row) {
    SetCellsNormal(grid, -1, row);
    for (int col : {2, 6}) grid.SSSetCellType(col, row, IntegerCellType());
    for (int col : {3, 7}) grid.SSSetCellType(col, row, FloatCellType(2));
}

void FResultsByBarSegRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kSource, __LINE__);
    object = HandOutRef(receiver, kSource, __LINE__);
}

void FResultsByBarSegRow::UpdateLevels() {
    if (element != nullptr) element->UpdateLevel();
}

// ---- title rows ----

FGenericBarrierResultsTitle::FGenericBarrierResultsTitle(FReceiver* receiverIn, OdObject* pointIn) {
    SetRefFrom(receiver, receiverIn);
    SetRefFrom(point, pointIn);
}

// Writes the total for the receiver and, in the same line, the segment at the front of the sorted
// elements. If the receiver or its point cannot be loaded, nothing is written for the row.
void FGenericBarrierResultsTitle::Write(tablestream& stream) {
    stream.Rewind();
    stream.SetPrecision(1);
    bool failed = false;
    OdObject* loadedReceiver = LoadRef(receiver, kSource, __LINE__, &failed);
    OdObject* loadedPoint = failed ? nullptr : LoadRef(point, kSource, __LINE__, &failed);
    auto* r = dynamic_cast<FReceiver*>(loadedReceiver);
    if (!failed && r != nullptr && loadedPoint != nullptr) {
        stream << Space;
        WriteString(stream, r->theName) << EndCell;
        stream << static_cast<int>(r->theNumber) << Space << EndCell;
        // Three reasons for a missing total, tested in this order: an inactive receiver, then
        // results that exist but cannot be used, then no results at all.
        if (invalid != 0)
            stream << (!r->IsActive() ? "inactive" : r->theResults.IsAssigned() ? "invalid" : "no calc");
        else
            stream << totalLevel;
        stream << Space << EndCell;
        if (element != nullptr)
            WriteSegmentCells(stream);
        else
            stream << EndCell << EndCell << EndCell << EndCell;
        stream << EndLine;
    }
    UnloadRef(point, loadedPoint);
    UnloadRef(receiver, loadedReceiver);
}

void FGenericBarrierResultsTitle::UpdateLevels() {
    FResultsByBarSegRow::UpdateLevels();
    double value = 0.0;
    totalLevel = EnergyLevel(totalEnergy, value) ? static_cast<float>(value) : 0.0f;
}

// The start point alone identifies a segment; the barrier is not compared.
BarrierSortElement* FGenericBarrierResultsTitle::FindElement(const OdOnDemand& start) {
    for (const auto& candidate : elements)
        if (candidate->point == start) return candidate.get();
    return nullptr;
}

// Adds one result's energy to the segment that starts at the given point, making the element the
// first time that point is met. A reference that is not assigned is ignored, so results without a
// barrier point leave the elements alone.
void FGenericBarrierResultsTitle::AddSegmentEnergy(float energy, const OdOnDemand& barrier, const OdOnDemand& start) {
    if (!start.IsAssigned()) return;
    BarrierSortElement* found = FindElement(start);
    if (found == nullptr) {
        elements.push_back(std::make_unique<BarrierSortElement>(barrier, start));
        found = elements.back().get();
    }
    // A negative energy marks a value that is not defined. It is not added but flags the element,
    // and the flag stays until Collect builds the elements anew.
    if (energy < 0.0f)
        found->invalid = 1;
    else
        found->energy += energy;
}

void FGenericBarrierResultsTitle::SortElements() {
    ShellSortByEnergy(elements, [](const std::unique_ptr<BarrierSortElement>& e) { return e->energy; });
}

// Builds the total and the per-segment sums from the receiver's stored results. It returns false
// when the receiver or its results cannot be loaded or the results are marked invalid. A receiver
// without results gives true with no elements and the invalid flag set, so the title can still say
// why there is no total.
bool FGenericBarrierResultsTitle::Collect() {
    // The element pointer refers into the list that is cleared next, so it goes first. Segment
    // rows also hold such pointers: after a repeat call they must be reassigned by RepointRows
    // before they are drawn.
    element = nullptr;
    elements.clear();
    totalEnergy = 0.0f;
    totalLevel = 0.0f;
    invalid = 0;
    auto* loaded = dynamic_cast<FReceiver*>(LoadRef(receiver, kSource, __LINE__));
    if (loaded == nullptr) return false;
    if (!loaded->theResults.IsAssigned()) {
        invalid = 1;
        UnloadRef(receiver, loaded);
        return true;
    }
    FReceiverResults* results = nullptr;
    int status = loaded->theResults.Get(results);
    if (status != 0 || results == nullptr) {
        ReportTableError(Failed(status), kSource, __LINE__);
        invalid = 1;
        UnloadRef(receiver, loaded);
        return false;
    }
    if (results->theInvalid != 0) {
        invalid = 1;
        loaded->theResults.Unget(results);
        UnloadRef(receiver, loaded);
        return false;
    }
    // The derived class chooses the starting energy. If SumsTotal() is false, the total stays at
    // this value and the loop fills only the segment sums.
    totalEnergy = StartEnergy(*results);
    FPerturbVectorResultOnDemandLSet& set = results->thePerturbResults;
    status = set.Seek(0, OdSTART);
    while (status == 0) {
        FPerturbVectorResult* result = nullptr;
        status = set.Get(result, 0, OdCURRENT);
        if (status != 0) break;
        float energy = 0.0f;
        status = ResultEnergy(*result, energy);
        if (status == 0) {
            AddSegmentEnergy(energy, result->theBarrier, result->thePoint);
            // A result with two segments counts in full for both of them but once in the total.
            // With an energy of 4.0, both segments gain 4.0 and the total gains 4.0, so the
            // partial energies can add up to more than the total.
            if (FBarrierPointOnDemand* second = result->GetSecondPoint())
                AddSegmentEnergy(energy, *result->GetSecondBarrier(), *second);
            if (SumsTotal()) {
                if (energy < 0.0f)
                    invalid = 1;
                else
                    totalEnergy += energy;
            }
        }
        set.Unget(result);
        if (status != 0) break;
        status = set.Seek(1, OdCURRENT);
    }
    // -2005 is the normal end of the walk and is not reported.
    if (status != 0 && status != -2005) ReportTableError(status, kSource, __LINE__);
    loaded->theResults.Unget(results);
    UnloadRef(receiver, loaded);
    for (const auto& each : elements) each->UpdateLevel();
    UpdateLevels();
    return true;
}

// Adds the segment rows directly after the title, which must already be in the list with
// insertionIndex just past it. The index is advanced for each added row, so the next receiver's
// title lands behind them.
void FGenericBarrierResultsTitle::BuildSegmentRows(FSpreadRowList& rows, int32_t& insertionIndex) {
    if (!receiver.IsAssigned()) return;
    if (!Collect() || elements.empty()) return;
    SortElements();
    element = elements.front().get();
    // The limit of 10 includes the title's own segment. With 12 segments the title shows element 0
    // and k runs from 1 to 9, giving 9 more rows; with 3 segments there are 2 more.
    const size_t shown = std::min<size_t>(elements.size(), 10);
    for (size_t k = 1; k < shown; ++k) {
        rows.AddAt(new FResultsByBarSegRow(receiver, point, elements[k].get()), insertionIndex);
        ++insertionIndex;
    }
    UpdateLevels();
}

// After a new sort, gives the title and the rows below it the elements now at their places. Rows
// are neither added nor removed, so list positions held by callers stay right.
void FGenericBarrierResultsTitle::RepointRows(FSpreadRowList& rows, int titleIndex) {
    for (int i = titleIndex, k = 0; i < rows.GetItemsInContainer(); ++i, ++k) {
        auto* row = dynamic_cast<FResultsByBarSegRow*>(rows[i]);
        // The block ends at the first row that is not a segment row of kind 1, or at the title of
        // the next receiver.
        if (row == nullptr || row->GetRowKind() != 1 || (row->IsTitle() && row != this)) break;
        // If there are now fewer elements than rows, the surplus rows get a null element and show
        // empty segment cells.
        BarrierSortElement* wanted = static_cast<size_t>(k) < elements.size() ? elements[static_cast<size_t>(k)].get()
                                                                              : nullptr;
        const bool moved = row->GetElement() != wanted;
        if (moved) row->SetElement(wanted);
        // A row needs redrawing when it shows another segment or when its segment's energy
        // changed. Levels are refreshed here for the rows shown; an element further down gets its
        // level when it moves into a row.
        if (moved || (wanted != nullptr && wanted->changed != 0)) {
            row->UpdateLevels();
            if (row->IsLoaded()) row->SetChanged(true);
        }
    }
    UpdateLevels();
    if (IsLoaded()) SetChanged(true);
    for (const auto& each : elements) each->changed = 0;
}

float FFixedBarrierResultsTitle::StartEnergy(FReceiverResults& results) { return results.theBarrierEnergy; }

int FFixedBarrierResultsTitle::ResultEnergy(FPerturbVectorResult& result, float& energy) {
    return InputHeightEnergy(result, energy);
}

// Starts from the part of the energy that does not depend on barrier heights; Collect then adds
// the results at the design's current steps.
float FPerturbableBarrierResultsTitle::StartEnergy(FReceiverResults& results) { return results.theFixedEnergy; }

int FPerturbableBarrierResultsTitle::ResultEnergy(FPerturbVectorResult& result, float& energy) {
    energy = 0.0f;
    if (design == nullptr) return -2998;
    return design->GetResultPerturbationSteps(&result, energy);
}

// Follows one height change without summing everything again: the difference between the stored
// energies at the old and new step goes into the total and the affected segments. It returns true
// when the rows were updated, and false when the change does not touch this receiver.
bool FPerturbableBarrierResultsTitle::ApplyStepChange(FSpreadRowList& rows, int titleIndex,
                                                      const FBarrierPointOnDemand& start, int oldStep, int newStep) {
    if (design == nullptr || FindElement(start) == nullptr) return false;
    for (const auto& each : elements) each->changed = 0;
    // Sums that met a value that was not stored cannot take differences: form them afresh.
    bool afresh = invalid != 0;
    bool touched = false;
    auto* loaded = afresh ? nullptr : dynamic_cast<FReceiver*>(LoadRef(receiver, kSource, __LINE__));
    FReceiverResults* results = nullptr;
    if (loaded != nullptr && loaded->theResults.IsAssigned()) {
        int status = loaded->theResults.Get(results);
        if (status != 0 || results == nullptr) {
            ReportTableError(Failed(status), kSource, __LINE__);
            afresh = true;
        } else {
            FPerturbVectorResultOnDemandLSet& set = results->thePerturbResults;
            status = set.Seek(0, OdSTART);
            while (status == 0) {
                FPerturbVectorResult* result = nullptr;
                status = set.Get(result, 0, OdCURRENT);
                if (status != 0) break;
                FPerturbationChange change;
                status = PerturbationChangeOf(*design, *result, start, oldStep, newStep, change);
                if (status == 0 && change.involved) {
                    float before = 0.0f;
                    float after = 0.0f;
                    float difference = 0.0f;
                    // Both stored values and a usable difference are needed. If one is missing,
                    // the sums are formed again by Collect, which also discards differences
                    // already added in this walk.
                    if (StoredEnergyAt(*result, change.indexes.oldIndex, before) != 0 ||
                        StoredEnergyAt(*result, change.indexes.newIndex, after) != 0 ||
                        !EnergyStepDifference(before, after, difference)) {
                        afresh = true;
                    } else {
                        totalEnergy += difference;
                        const OdOnDemand& first = result->thePoint;
                        const OdOnDemand* other = result->GetSecondPoint();
                        // A pair's energy was added to both of its segments, so its difference
                        // goes to both as well.
                        for (const OdOnDemand* segment : {&first, other}) {
                            if (segment == nullptr) continue;
                            if (BarrierSortElement* found = FindElement(*segment)) {
                                found->energy += difference;
                                found->changed = 1;
                            }
                        }
                        touched = true;
                    }
                }
                set.Unget(result);
                if (status != 0 || afresh) break;
                status = set.Seek(1, OdCURRENT);
            }
            if (status != 0 && status != -2005) {
                ReportTableError(status, kSource, __LINE__);
                afresh = true;
            }
            loaded->theResults.Unget(results);
        }
    }
    UnloadRef(receiver, loaded);
    // Collect loads the receiver itself, so the one held for the walk is released before this
    // point.
    if (afresh) {
        Collect();
        // Collect allocates new elements, and one may get the address of an old one. RepointRows
        // would then see no move, so the changed flag forces the redraw.
        for (const auto& each : elements) each->changed = 1;
    } else if (!touched) {
        return false;
    }
    // Sorting comes before the title's element and the rows are assigned, since both go by
    // position in the list. It moves the owning pointers and not the elements, so existing element
    // addresses hold.
    SortElements();
    element = elements.empty() ? nullptr : elements.front().get();
    RepointRows(rows, titleIndex);
    return true;
}

// Finds the stored energy for the heights as entered, without a design. The index comes from the
// perturbation counts of the first point and, for a pair, from both counts of the second point
// too.
int InputHeightEnergy(FPerturbVectorResult& result, float& energy) {
    energy = 0.0f;
    // A result without a start point counts as zero energy and success, so the walk in Collect
    // goes on.
    if (!result.thePoint.IsAssigned()) return 0;
    FBarrierPoint* first = nullptr;
    int status = result.thePoint.Get(first);
    if (first == nullptr) {
        ReportTableError(Failed(status), kSource, __LINE__);
        return Failed(status);
    }
    int index = InputHeightIndex(first->thePerturbationsDown);
    // Copied because the first point is given back before the pair's index is worked out.
    const int16_t firstDown = first->thePerturbationsDown;
    result.thePoint.Unget(first);
    if (FBarrierPointOnDemand* secondRef = result.GetSecondPoint()) {
        FBarrierPoint* second = nullptr;
        status = secondRef->Get(second);
        if (second == nullptr) {
            ReportTableError(Failed(status), kSource, __LINE__);
            return Failed(status);
        }
        index = InputHeightIndex(firstDown, second->thePerturbationsUp, second->thePerturbationsDown);
        secondRef->Unget(second);
    }
    status = StoredEnergyAt(result, index, energy);
    if (status != 0) ReportTableError(status, kSource, __LINE__);
    return status;
}

// ---- the table ----

OdObject* FSoundResultsByBarrierTable::PendingDesign = nullptr;

FSoundResultsByBarrierTable::FSoundResultsByBarrierTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FSoundTable(document, parent, kDialog, kSource, PendingDesign) {}

int FSoundResultsByBarrierTable::SetupHeader() {
    // Columns 1 to 3 belong to the receiver and 4 to 7 to the segment; the rows write their cells
    // in this order.
    grid->SSSetMaxCols(7);
    const double widths[] = {31, 5, 8, 31, 11.63, 5, 8};
    for (int col = 1; col <= 7; ++col) grid->SSSetColWidth(col, widths[col - 1]);
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 5, "%D"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 5, "%V"},
                      {4, 1, "%T"}, {4, 5, "%x"}, {4, 6, "%x"}, {4, 7, "%x"},
                      {5, 1, "%P"}, {5, 2, "%p"}, {5, 5, "%x"}, {5, 6, "%x"},
                      {6, 1, "%R"}, {6, 2, "%r"}, {6, 5, "%x"}, {6, 6, "%x"},
                      {7, 1, "%B"}, {7, 2, "%b"}, {7, 5, "%x"}, {7, 6, "%x"},
                      {9, 1, "%M"}, {9, 2, "%m"}, {9, 5, "%x"}, {9, 6, "%x"},
                      {11, 1, "Selected Receivers"},
                      {12, 1, "Name"}, {12, 2, "No."}, {12, 3, "Total"}, {12, 4, "Important Barriers"},
                      {12, 5, "Important Segments"},
                      {13, 3, "%c"}, {13, 4, "Name"}, {13, 5, "Name"}, {13, 6, "No."}, {13, 7, "Partial"},
                      {14, 7, "%c"},
                      {15, 3, "dBA"}, {15, 7, "dBA"}},
                     {{11, 1, 6, 2}, {12, 1, 3, 8}, {12, 6, 6, 2}, {13, 1, 7, 8}, {14, 1, 2, 8}, {14, 4, 6, 8}});
    return 16;
}

void FSoundResultsByBarrierTable::AddObjectRows(FPolylineObject* object, bool) {
    auto* receiver = dynamic_cast<FReceiver*>(object);
    FPointOnDemandLSet* set = receiver != nullptr ? receiver->GetPointSet() : nullptr;
    if (set == nullptr) return;
    // One title is made per receiver, for the first point in its set. An empty set ends with -2005
    // and gives no row and no report.
    int status = set->Seek(0, OdSTART);
    OdObject* first = nullptr;
    if (status == 0) status = set->Get(first, 0, OdCURRENT);
    if (status != 0 || first == nullptr) {
        if (status != 0 && status != -2005) Report(status, __LINE__);
        return;
    }
    FGenericBarrierResultsTitle* title = nullptr;
    if (design != nullptr)
        title = new FPerturbableBarrierResultsTitle(receiver, first, design);
    else
        title = new FFixedBarrierResultsTitle(receiver, first);
    // The title made its own reference to the point in its constructor, so the loaded one can be
    // given back.
    set->Unget(first);
    InsertDataRow(title);
    title->BuildSegmentRows(rows, insertionIndex);
}

// Acts only on a change to the design this table shows. The record carries the old step, while the
// perturbation object already holds the new one.
bool FSoundResultsByBarrierTable::VnPerturb(PerturbNotificationStruct* record) {
    if (receivers.IsOwned() || design == nullptr || record == nullptr || !IsHeldDesign(record->design) ||
        !record->perturbation.IsAssigned())
        return true;
    OdObject* object = nullptr;
    const int status = record->perturbation.Get(object);
    auto* perturbation = dynamic_cast<FPerturb*>(object);
    if (status != 0 || perturbation == nullptr) {
        Report(Failed(status), __LINE__);
        if (object != nullptr) record->perturbation.Unget(object);
        return true;
    }
    // Segment rows fail the cast and are passed over; their title updates them. Since
    // ApplyStepChange keeps the number of rows, i and insertionIndex stay right through the loop.
    for (int i = 0; i < insertionIndex; ++i) {
        auto* title = dynamic_cast<FPerturbableBarrierResultsTitle*>(rows[i]);
        if (title != nullptr)
            title->ApplyStepChange(rows, i, perturbation->theStartPoint, record->step, perturbation->theStep);
    }
    record->perturbation.Unget(object);
    return true;
}
