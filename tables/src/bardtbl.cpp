// The barrier design table: receivers with their important segments, the barrier section, the
// cost strip (see bardtbl.h).
#include <tables/bardtbl.h>

#include <tables/bdestbl.h>
#include <tables/inputtbl.h>
#include <tables/resultmath.h>
#include <tables/setwalk.h>

#include <ui/gvsdoc.h>
#include <ui/gvsview.h>
#include <ui/odaxdoc.h>

#include <nobject/barrierdesign.h>
#include <nobject/behaviour/resultsenergy.h>
#include <nobject/dictclasses.h>

#include <uiframe/application.h>
#include <uiframe/frame.h>

#include <QAction>

#include <cmath>
#include <string>

namespace {
// The source name passed with the line number to ReportTableError and to the load helpers, so a
// reported status can be traced back to the call in this module.
constexpr const char* kBardtbl = "tables/bardtbl";
// The status a Seek gives when it steps past the last member. The walks below treat it as their
// normal end and report any other nonzero status.
constexpr int kEndOfSet = -2005;
constexpr int kColumns = 10;

// The module's other-cost switch (see BarrierOtherCostSumming).
bool otherCostSumming = false;

// StrGet can give null, from which a std::string must not be built, so null becomes the empty
// string.
std::string Text(const OdString& value) {
    const char* chars = value.StrGet();
    return chars != nullptr ? chars : "";
}

// The FormatCells methods keep the result in function-local statics, so a cell type is built once
// and reused for every row.
spread::SS_CELLTYPE StaticType(int style) {
    spread::SS_CELLTYPE t;
    spread::SSSetTypeStaticText(t, style);
    return t;
}

// 10 log10 of an energy above 0; else the level stays.
void LevelOf(float energy, float& level) {
    // An energy of 1000 gives 30.0. The logarithm of 0 or of a negative number is not a usable
    // level, so in that case the caller's value survives and the caller must set level beforehand.
    if (energy > 0.0f) level = static_cast<float>(10.0 * std::log10(static_cast<double>(energy)));
}

// "$" and a whole number of dollars.
std::string Dollars(double value) {
    // Rounded to whole dollars: 1234.56 becomes "$1235". snprintf bounds the text to the buffer
    // and cuts what does not fit.
    char text[40];
    std::snprintf(text, sizeof text, "$%.0f", value);
    return text;
}
}  // namespace

// True only while FBarrierOtherCostSumLine::Recalculate is adding up the rows;
// FBarrierSubTableRow::GetCost chooses between its two stored costs by the same switch.
bool BarrierOtherCostSumming() { return otherCostSumming; }

// ---- elements ----

// Copies made by construction: an assignment takes the database's reference section, and a fill
// makes one element per perturbation result.
ReceiverBarrierSortElement::ReceiverBarrierSortElement(const OdOnDemand& barrierIn, const OdOnDemand& pointIn)
    : point(pointIn), barrier(barrierIn) {}

void ReceiverBarrierSortElement::ComputeLevel() { LevelOf(energy, level); }

// ---- the important-segment row ----

FReceiverBarrierResultsRow::FReceiverBarrierResultsRow(const OdOnDemand& receiverIn, const OdOnDemand& pointIn,
                                                       ReceiverBarrierSortElement* element)
    : receiver(receiverIn), point(pointIn), element(element) {}

// A row can be left without an element when a receiver has fewer segments than rows after a step
// (see RepointRows), hence the test.
void FReceiverBarrierResultsRow::ComputePartialLevel() {
    if (element != nullptr) element->ComputeLevel();
}

// Writes columns 7 to 10: barrier name, point number, height and partial level. The receiver's
// title row uses it too, for the first segment in sorted order, so both kinds of row keep the same
// column layout.
void FReceiverBarrierResultsRow::WriteSegmentCells(tablestream& stream) {
    // The four cell ends are still written, because the row text goes into the grid by position
    // and must have as many cells as its neighbours.
    if (element == nullptr) {
        for (int c = 0; c < 4; ++c) stream << EndCell;
        return;
    }
    // The barrier and the point are loaded separately. If one is not available its cells stay
    // empty while the others are still filled, and each cell end is written regardless so that
    // nothing shifts to the left.
    bool failed = false;
    OdObject* loadedBarrier = LoadRef(element->barrier, kBardtbl, __LINE__, &failed);
    OdObject* loadedPoint = LoadRef(element->point, kBardtbl, __LINE__, &failed);
    auto* b = dynamic_cast<FBarrier*>(loadedBarrier);
    auto* p = dynamic_cast<FBarrierPoint*>(loadedPoint);
    if (b != nullptr) {
        stream << Space;
        WriteString(stream, b->theName);
    }
    stream << EndCell;
    if (p != nullptr) stream << static_cast<int>(p->theNumber) << Space;
    stream << EndCell;
    stream.SetPrecision(1);
    if (p != nullptr) WriteConverted(stream, p->theHeight) << Space;
    stream << EndCell;
    // The mark is set when at least one result for this point had a negative energy. The energy
    // summed from the other results would then be incomplete, so the word replaces the level.
    if (element->invalid != 0) {
        stream << Space << "invalid";
    } else {
        stream << static_cast<double>(element->level) << Space;
    }
    stream << EndCell;
    UnloadRef(element->point, loadedPoint);
    UnloadRef(element->barrier, loadedBarrier);
}

void FReceiverBarrierResultsRow::Write(tablestream& stream) {
    stream.Rewind();
    // Columns 1 to 6 hold the receiver's own values and are filled only on its title row; 6 empty
    // cells plus the 4 segment cells make the table's 10 columns.
    for (int c = 0; c < 6; ++c) stream << EndCell;
    WriteSegmentCells(stream);
    stream << EndLine;
}

void FReceiverBarrierResultsRow::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE text = StaticType(2);
    SetCellsNormal(grid, -1, row);
    for (int col = 2; col <= 10; ++col) grid.SSSetCellType(col, row, text);
}

void FReceiverBarrierResultsRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kBardtbl, __LINE__);
    object = HandOutRef(receiver, kBardtbl, __LINE__);
}

// ---- titles ----

FReceiverBarrierResultsTitle::FReceiverBarrierResultsTitle(FReceiver* receiverIn, OdObject* pointIn) {
    SetRefFrom(receiver, receiverIn);
    SetRefFrom(point, pointIn);
    // The goal is copied once, when the title is made. FormFromResults does not read it again, so
    // ComputeLevels keeps working with this value.
    if (receiverIn != nullptr) goal = receiverIn->theNoiseReductionGoal;
}

// A linear search by point reference. AddPartialEnergy adds an element only when this finds none,
// so a point has at most one element per receiver. An unassigned reference matches nothing. The
// result is borrowed from segments and dies when FormFromResults clears that list.
ReceiverBarrierSortElement* FReceiverBarrierResultsTitle::FindElement(const OdOnDemand& at) {
    if (!at.IsAssigned()) return nullptr;
    for (auto& e : segments)
        if (e->point.IsAssigned() && e->point == at) return e.get();
    return nullptr;
}

// Collects the energy of one result under its point, creating the element on first use. A negative
// e adds nothing but marks the element for good: energies 2, -1 and 3 leave energy at 5 with
// invalid set, and the row then reads "invalid" instead of a level.
void FReceiverBarrierResultsTitle::AddPartialEnergy(float e, const OdOnDemand& barrier, const OdOnDemand& at) {
    if (!at.IsAssigned()) return;
    ReceiverBarrierSortElement* element = FindElement(at);
    if (element == nullptr) {
        segments.push_back(std::make_unique<ReceiverBarrierSortElement>(barrier, at));
        element = segments.back().get();
    }
    if (e < 0.0f) {
        element->invalid = 1;
    } else {
        element->energy += e;
    }
}

// Must run before segments are given to rows, since the title takes segments[0] and the following
// rows take the next ones in order.
void FReceiverBarrierResultsTitle::SortSegments() {
    ShellSortByEnergy(segments, [](const std::unique_ptr<ReceiverBarrierSortElement>& e) { return e->energy; });
}

// Needs totalEnergy and noBarrierLevel to be set already. With noBarrierLevel 70.0, a total energy
// of 3162278 and a goal of 7, the level is 65.0, the reduction 5.0 and the difference from the
// goal -2.0. The level is rounded to a tenth before it is subtracted, so the reduction agrees with
// the level shown beside it. Without a positive total calcLevel keeps its former value.
void FReceiverBarrierResultsTitle::ComputeLevels() {
    ComputePartialLevel();
    if (totalEnergy > 0.0f) {
        float level = 0.0f;
        LevelOf(totalEnergy, level);
        calcLevel = static_cast<float>(RoundTenth(level));
    }
    calcReduction = noBarrierLevel - calcLevel;
    calcMinusGoal = calcReduction - goal;
}

// Reads the receiver's stored results from scratch and sets the totals, the levels and the list of
// segments. True only when valid results were found; missing or invalid ones set noResults and
// leave the list empty. The elements come out unsorted and without levels of their own, which is
// left to the callers.
bool FReceiverBarrierResultsTitle::FormFromResults() {
    totalEnergy = 0.0f;
    noBarrierLevel = 0.0f;
    calcLevel = 0.0f;
    calcReduction = 0.0f;
    calcMinusGoal = 0.0f;
    noResults = 0;
    // element points into segments, so it is dropped before the list is cleared. Segment rows made
    // earlier hold such pointers too and must be given new ones before they are used again, as
    // ApplyPerturbationStep does through RepointRows.
    element = nullptr;
    segments.clear();
    if (!receiver.IsAssigned()) return false;
    bool failed = false;
    OdObject* loadedReceiver = LoadRef(receiver, kBardtbl, __LINE__, &failed);
    auto* r = dynamic_cast<FReceiver*>(loadedReceiver);
    if (r == nullptr) {
        UnloadRef(receiver, loadedReceiver);
        return false;
    }
    bool read = false;
    OdObject* loadedResults = r->theResults.IsAssigned() ? LoadRef(r->theResults, kBardtbl, __LINE__, &failed)
                                                          : nullptr;
    auto* results = dynamic_cast<FReceiverResults*>(loadedResults);
    if (results == nullptr) {
        noResults = 1;
    } else if (results->theInvalid != 0) {
        noResults = 1;
    } else {
        read = true;
        if (results->theNoBarrierEnergy > 0.0f) LevelOf(results->theNoBarrierEnergy, noBarrierLevel);
        // The starting value differs by class: the fixed titles begin with theBarrierEnergy, the
        // perturbable ones with theFixedEnergy, to which their CountResult then adds the energy of
        // each result at its present step.
        totalEnergy = BaseEnergy(results);
        int status = results->thePerturbResults.Seek(0, OdSTART);
        while (status == 0) {
            FPerturbVectorResult* result = nullptr;
            status = results->thePerturbResults.Get(result, 0, OdCURRENT);
            if (status != 0 || result == nullptr) break;
            float e = 0.0f;
            const int found = ResultEnergy(result, e);
            if (found == 0) {
                AddPartialEnergy(e, result->theBarrier, result->thePoint);
                // A result can belong to two points. Its full energy is credited to both, but
                // counted once in the total: with e = 4 each point gets 4 while CountResult sees a
                // single 4. The partial energies of a receiver can therefore sum to more than its
                // total.
                if (FBarrierPointOnDemand* second = result->GetSecondPoint(); second != nullptr && second->IsAssigned())
                    AddPartialEnergy(e, *result->GetSecondBarrier(), *second);
                CountResult(e);
            }
            // Given back before found is examined, so the result is also released when reading its
            // energy failed and the walk stops.
            results->thePerturbResults.Unget(result);
            if (found != 0) {
                status = found;
                break;
            }
            status = results->thePerturbResults.Seek(1, OdCURRENT);
        }
        if (status != 0 && status != kEndOfSet) ReportTableError(status, kBardtbl, __LINE__);
        // Also runs when the walk broke off with an error; the levels then rest on the results
        // read up to that point.
        ComputeLevels();
    }
    UnloadRef(r->theResults, loadedResults);
    UnloadRef(receiver, loadedReceiver);
    return read;
}

// Forms the values and then inserts the segment rows at index, moving index past them. The title
// itself must already be in the list just before that position.
void FReceiverBarrierResultsTitle::ComputeFromResults(FSpreadRowList& rows, int& index, bool showAll) {
    if (!receiver.IsAssigned()) return;
    FormFromResults();
    // Invalid results: no segment rows.
    if (noResults != 0 && segments.empty()) return;
    AddImportantSegmentRows(rows, index, showAll);
}

// The title shows the first segment on its own line, so the rows added are one fewer than the
// segments shown. With 4 segments and showAll the title takes the first and 3 rows follow; with 14
// the limit of 10 gives 9 rows; without showAll none is added.
void FReceiverBarrierResultsTitle::AddImportantSegmentRows(FSpreadRowList& rows, int& index, bool showAll) {
    const int n = static_cast<int>(segments.size());
    if (n == 0) return;
    const int shown = showAll ? std::min(n, 10) : 1;
    SortSegments();
    element = segments[0].get();
    element->ComputeLevel();
    for (int i = 1; i < shown; ++i) {
        ReceiverBarrierSortElement* e = segments[static_cast<size_t>(i)].get();
        e->ComputeLevel();
        // The row borrows the element, which stays owned by this title's segments. The reference
        // to the receiver and point is repeated so that the row can hand out its objects by
        // itself.
        rows.AddAt(new FReceiverBarrierResultsRow(receiver, point, e), index++);
    }
}

void FReceiverBarrierResultsTitle::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loadedReceiver = LoadRef(receiver, kBardtbl, __LINE__, &failed);
    OdObject* loadedPoint = LoadRef(point, kBardtbl, __LINE__, &failed);
    auto* r = dynamic_cast<FReceiver*>(loadedReceiver);
    if (r != nullptr && loadedPoint != nullptr) {
        // Chosen from the most specific reason down: an inactive receiver comes first, then one
        // that has a results reference although its results were unusable, and "no calc" remains
        // for a receiver with no results at all. The word is used only when noResults is set.
        const char* status = "no calc";
        if (noResults != 0 && r->theInactive != 0)
            status = "inactive";
        else if (noResults != 0 && r->theResults.IsAssigned())
            status = "invalid";
        stream << Space;
        WriteString(stream, r->theName) << EndCell;
        stream << static_cast<int>(r->theNumber) << Space << EndCell;
        stream.SetPrecision(1);
        if (noResults == 0) {
            stream << static_cast<double>(calcLevel) << Space << EndCell;
            stream << static_cast<double>(calcReduction) << Space << EndCell;
            // The precision stays in force on the stream, so it is switched to 0 for the
            // whole-number goal and back to 1 for the cells after it.
            stream.SetPrecision(0);
            stream << static_cast<double>(goal) << Space << EndCell;
            stream.SetPrecision(1);
            stream << static_cast<double>(calcMinusGoal) << Space << EndCell;
        } else {
            // The three calculated cells carry the status word. The goal is still written as a
            // number, because it is an input of the receiver and does not depend on the results.
            stream << Space << status << EndCell << Space << status << EndCell;
            stream.SetPrecision(0);
            stream << static_cast<double>(goal) << Space << EndCell;
            stream.SetPrecision(1);
            stream << Space << status << EndCell;
        }
        WriteSegmentCells(stream);
        stream << EndLine;
    }
    UnloadRef(point, loadedPoint);
    UnloadRef(receiver, loadedReceiver);
}

// Finds the stored energy that belongs to the barrier heights as entered. The number of steps
// below the input height locates it, and for a pair the step counts of the second point are needed
// as well. Returning 0 with e left at kUndefinedEnergy means there is no such value, and the walk
// goes on; a nonzero return ends the walk and is reported.
int FFixedRecBarResultsTitle::ResultEnergy(FPerturbVectorResult* result, float& e) {
    e = kUndefinedEnergy;
    bool failed = false;
    OdObject* first = LoadRef(result->thePoint, kBardtbl, __LINE__, &failed);
    auto* p1 = dynamic_cast<FBarrierPoint*>(first);
    // Stays -1 when a loaded object is not a barrier point, and is then rejected together with an
    // index beyond the stored energies.
    int index = -1;
    if (p1 != nullptr) {
        if (FBarrierPointOnDemand* second = result->GetSecondPoint(); second != nullptr && second->IsAssigned()) {
            OdObject* loaded = LoadRef(*second, kBardtbl, __LINE__, &failed);
            if (auto* p2 = dynamic_cast<FBarrierPoint*>(loaded))
                index = InputHeightIndex(p1->thePerturbationsDown, p2->thePerturbationsUp, p2->thePerturbationsDown);
            UnloadRef(*second, loaded);
        } else {
            index = InputHeightIndex(p1->thePerturbationsDown);
        }
    }
    UnloadRef(result->thePoint, first);
    // Tested only after both points have been released. A failed load ends the caller's walk
    // instead of passing for a value that was never stored.
    if (failed) return -1;
    if (index < 0 || static_cast<uint32_t>(index) >= result->theEnergies.GetNum()) return 0;
    if (const int r = result->theEnergies.Seek(index, OdSTART); r != 0) return r;
    float value = 0.0f;
    if (const int r = result->theEnergies.Get(value); r != 0) return r;
    e = value;
    return 0;
}

float FFixedRecBarResultsTitle::BaseEnergy(FReceiverResults* results) { return results->theBarrierEnergy; }

FPertRecBarResultsTitle::FPertRecBarResultsTitle(FReceiver* receiverIn, OdObject* pointIn, FBarrierDesign* design)
    : FReceiverBarrierResultsTitle(receiverIn, pointIn), design(design) {}

// Lets the design pick the energy for the heights its present steps describe, so the same stored
// results give other levels as the steps change. A negative status is passed on as an error.
int FPertRecBarResultsTitle::ResultEnergy(FPerturbVectorResult* result, float& e) {
    e = kUndefinedEnergy;
    if (design == nullptr) return 0;
    const int r = design->GetResultPerturbationSteps(result, e);
    // A step without an element in the list counts as not stored.
    if (r > 0) {
        e = kUndefinedEnergy;
        return 0;
    }
    return r;
}

float FPertRecBarResultsTitle::BaseEnergy(FReceiverResults* results) { return results->theFixedEnergy; }

// A single negative energy makes the whole receiver's total unusable, so the title shows a status
// word. The segments collected so far stay, and their rows are still shown.
void FPertRecBarResultsTitle::CountResult(float e) {
    if (e < 0.0f) {
        noResults = 1;
    } else {
        totalEnergy += e;
    }
}

// Hands the sorted elements out again to the rows that start at index: row 0 is this title, row j
// gets segments[j]. It stops at the next receiver's title or at a row of another kind, and neither
// adds nor removes rows; a row beyond the last segment gets null and shows empty cells. True when
// a loaded row was marked for display.
bool FPertRecBarResultsTitle::RepointRows(FSpreadRowList& rows, int index, bool all) {
    bool marked = false;
    for (int j = 0; index + j < rows.GetItemsInContainer(); ++j) {
        auto* row = dynamic_cast<FReceiverBarrierResultsRow*>(rows[index + j]);
        if (row == nullptr || rows[index + j]->GetRowKind() != 1 || (j > 0 && row->IsReceiverTitle())) break;
        ReceiverBarrierSortElement* e =
            static_cast<size_t>(j) < segments.size() ? segments[static_cast<size_t>(j)].get() : nullptr;
        bool recompute = all;
        // After sorting, a row may have to show another segment. A row that keeps its element is
        // recomputed only if the last step changed that element's energy.
        if (row->GetElement() != e) {
            row->SetElement(e);
            recompute = true;
        } else if (e != nullptr && e->changed != 0) {
            recompute = true;
        }
        if (!recompute) continue;
        row->ComputePartialLevel();
        if (row->IsLoaded()) {
            row->SetChanged(true);
            marked = true;
        }
    }
    return marked;
}

// Brings this receiver up to date after one barrier point moved from oldStep to the perturbation's
// present step. Normally it only adds the energy difference of the results that involve the point,
// which avoids summing all of them again; when that is not possible it forms everything anew.
// index must be the title's own place in rows. False means nothing on display was marked.
bool FPertRecBarResultsTitle::ApplyPerturbationStep(OdObject* perturbationObject, int oldStep, FSpreadRowList& rows,
                                                    int index) {
    auto* perturbation = dynamic_cast<FPerturb*>(perturbationObject);
    if (perturbation == nullptr || design == nullptr) return false;
    const OdOnDemand& p = perturbation->theStartPoint;
    ReceiverBarrierSortElement* e = FindElement(p);
    // The receiver has no result for this point, so the step cannot alter its levels.
    if (e == nullptr) return false;
    // Clears the marks of the previous step; otherwise RepointRows would recompute rows that this
    // step did not touch.
    for (auto& s : segments) s->changed = 0;
    bool failed = false;
    OdObject* loadedReceiver = LoadRef(receiver, kBardtbl, __LINE__, &failed);
    auto* r = dynamic_cast<FReceiver*>(loadedReceiver);
    OdObject* loadedResults = r != nullptr && r->theResults.IsAssigned()
                                  ? LoadRef(r->theResults, kBardtbl, __LINE__, &failed)
                                  : nullptr;
    auto* results = dynamic_cast<FReceiverResults*>(loadedResults);
    bool visited = false;
    bool afresh = false;
    if (results != nullptr) {
        // The perturbation must already carry its new step when this runs; the former one is known
        // only from the argument.
        const int newStep = perturbation->theStep;
        int status = results->thePerturbResults.Seek(0, OdSTART);
        while (status == 0 && !afresh) {
            FPerturbVectorResult* result = nullptr;
            status = results->thePerturbResults.Get(result, 0, OdCURRENT);
            if (status != 0 || result == nullptr) break;
            visited = true;
            FBarrierPointOnDemand* second = result->GetSecondPoint();
            const bool pair = second != nullptr && second->IsAssigned();
            // The moved point can be a result's only point, the first of a pair or the second. The
            // role decides how its step enters the index of the stored energy, and other is the
            // partner whose partial energy changes along with it.
            FChangedSegmentRole role = FChangedSegmentRole::kNone;
            const OdOnDemand* other = nullptr;
            if (result->thePoint.IsAssigned() && result->thePoint == p) {
                role = pair ? FChangedSegmentRole::kPairFirst : FChangedSegmentRole::kVector;
                if (pair) other = second;
            } else if (pair && *second == p) {
                role = FChangedSegmentRole::kPairSecond;
                other = &result->thePoint;
            }
            if (role != FChangedSegmentRole::kNone) {
                // For a pair the stored energies depend on both points. otherStep is the step of
                // the point that did not move, while secondCount comes from the pair's second
                // point whichever of the two was moved.
                int otherStep = 0;
                int secondCount = 0;
                if (pair) {
                    design->FindPerturbationStep(role == FChangedSegmentRole::kPairFirst ? *second : result->thePoint,
                                                 otherStep);
                    OdObject* loaded = LoadRef(*second, kBardtbl, __LINE__, &failed);
                    if (auto* p2 = dynamic_cast<FBarrierPoint*>(loaded))
                        secondCount = PerturbationStepCount(p2->thePerturbationsUp, p2->thePerturbationsDown);
                    UnloadRef(*second, loaded);
                }
                const FStepIndexes at = ChangedStepIndexes(role, oldStep, newStep, otherStep, secondCount);
                // Any failure, be it an index out of range or a failed Seek or Get, leaves
                // kUndefinedEnergy in value, so EnergyStepDifference can refuse the pair of
                // values.
                auto read = [result](int index, float& value) {
                    value = kUndefinedEnergy;
                    if (index < 0 || static_cast<uint32_t>(index) >= result->theEnergies.GetNum()) return;
                    if (result->theEnergies.Seek(index, OdSTART) != 0) return;
                    float stored = kUndefinedEnergy;
                    if (result->theEnergies.Get(stored) == 0) value = stored;
                };
                float before = 0.0f, after = 0.0f, d = 0.0f;
                read(at.oldIndex, before);
                read(at.newIndex, after);
                if (!EnergyStepDifference(before, after, d)) {
                    // A value that was never stored: the difference says nothing, so the receiver
                    // is formed afresh from its stored results below.
                    afresh = true;
                } else {
                    // If the stored energy goes from 3 to 5, the total rises by 2 once, and so
                    // does the partial energy of the moved point and, for a pair, that of its
                    // partner. This mirrors the way FormFromResults credits pairs.
                    totalEnergy += d;
                    e->energy += d;
                    e->changed = 1;
                    if (other != nullptr) {
                        if (ReceiverBarrierSortElement* o = FindElement(*other)) {
                            o->energy += d;
                            o->changed = 1;
                        }
                    }
                }
            }
            results->thePerturbResults.Unget(result);
            status = results->thePerturbResults.Seek(1, OdCURRENT);
        }
        if (status != 0 && status != kEndOfSet && !afresh) ReportTableError(status, kBardtbl, __LINE__);
    }
    if (r != nullptr) UnloadRef(r->theResults, loadedResults);
    UnloadRef(receiver, loadedReceiver);
    // A receiver shown without usable results, too, is formed afresh: a step back to stored
    // values gives it its levels again.
    if (noResults != 0) afresh = true;
    bool marked = false;
    // FormFromResults destroys the old elements, so the rows hold stale pointers until RepointRows
    // runs. It is called with all set because a new element could lie at the address of an old
    // one, and equal pointers would then not prove that the row is up to date.
    if (afresh) {
        FormFromResults();
        SortSegments();
        element = segments.empty() ? nullptr : segments[0].get();
        for (auto& s : segments) s->ComputeLevel();
        marked = RepointRows(rows, index, true);
    } else if (visited) {
        // The order matters: sorting settles which element comes first, RepointRows gives it to
        // the title, which is row 0 of its own range, and ComputeLevels then works out the title's
        // partial level from that element along with the totals.
        SortSegments();
        marked = RepointRows(rows, index, false);
        ComputeLevels();
    } else {
        return false;
    }
    // The title's total can change even when its first segment did not, so it is marked whatever
    // RepointRows found.
    if (IsLoaded()) {
        SetChanged(true);
        marked = true;
    }
    return marked;
}

// ---- barrier rows ----

FBarrierSubTableRow::FBarrierSubTableRow(FBarrierWrapper* wrapperIn) {
    // Used when a design is shown. The wrapper reference is kept beside the barrier because
    // VnPerturb finds the row to recalculate by it, and the costs are worked out at once so that
    // the cost lines can sum rows that were never displayed.
    SetRefFrom(wrapper, wrapperIn);
    if (wrapperIn != nullptr && wrapperIn->theBarrier.IsAssigned()) barrier = wrapperIn->theBarrier;
    Recalculate();
}

FBarrierSubTableRow::FBarrierSubTableRow(FBarrier* barrierIn) {
    // Used without a design: the wrapper stays unassigned, so VnPerturb passes over this row.
    SetRefFrom(barrier, barrierIn);
    Recalculate();
}

double FBarrierSubTableRow::GetCost() { return otherCostSumming ? costWithOther : cost; }

// Everything is set to 0 first, so a barrier that cannot be measured adds nothing to the sums.
// Both costs are stored from one measurement, which lets GetCost switch between them without
// loading the barrier again.
void FBarrierSubTableRow::Recalculate() {
    cost = 0.0f;
    costWithOther = 0.0f;
    length = 0.0f;
    area = 0.0f;
    volume = 0.0f;
    MeasureJudgedBarrier(wrapper, barrier, kBardtbl, [this](FBarrier& b, const BarrierMeasure& measure) {
        length = measure.length;
        area = measure.area;
        volume = measure.volume;
        const DesignCosts costs =
            DesignBarrierCosts(b.theType, measure.length, measure.area, measure.volume, b.theCostPerLength.Value(),
                               b.theCostPerArea.Value(), b.theCostPerVolume.Value());
        cost = static_cast<float>(costs.cost);
        costWithOther = static_cast<float>(costs.withOther);
    });
}

void FBarrierSubTableRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loadedBarrier = LoadRef(barrier, kBardtbl, __LINE__, &failed);
    auto* b = dynamic_cast<FBarrier*>(loadedBarrier);
    if (!failed && b != nullptr) {
        stream << Space;
        WriteString(stream, b->theName) << EndCell;
        // The name goes to column 1 and the cost to column 6, under which the cost lines put their
        // own amounts when they are printed with the table.
        for (int c = 0; c < 4; ++c) stream << EndCell;
        stream << Dollars(cost) << Space << EndLine;
    }
    UnloadRef(barrier, loadedBarrier);
}

void FBarrierSubTableRow::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE text = StaticType(2);
    static const spread::SS_CELLTYPE flag = StaticType(4);
    SetCellsNormal(grid, -1, row);
    for (int col = 3; col <= 11; ++col) grid.SSSetCellType(col, row, text);
    grid.SSSetCellType(2, row, flag);
}

void FBarrierSubTableRow::GetRowObjects(OdObject*& object, OdObject*& second) {
    second = HandOutRef(point, kBardtbl, __LINE__);
    object = HandOutRef(barrier, kBardtbl, __LINE__);
}

// ---- cost lines ----

FBarrierCostSumLine::FBarrierCostSumLine(FSpreadRowList* rows, bool inStrip) : rows(rows), inStrip(inStrip ? 1 : 0) {
    // A cost line has no database object to wait for, so it counts as loaded from the start.
    SetLoaded(true);
}

// Runs over the whole list and relies on each row's GetCost, so the barrier rows must be in place
// before a cost line is made. Which of the two barrier costs is summed depends on the module's
// switch at the time of the call.
double FBarrierCostSumLine::Sum() const {
    double sum = 0.0;
    if (rows == nullptr) return sum;
    for (int i = 0; i < rows->GetItemsInContainer(); ++i) sum += (*rows)[i]->GetCost();
    return sum;
}

void FBarrierCostSumLine::Write(tablestream& stream) {
    stream.Rewind();
    // The strip has two columns, label and amount. Inside the table four empty cells come first,
    // which puts the label in column 5 and the amount in column 6.
    if (inStrip == 0)
        for (int c = 0; c < 4; ++c) stream << EndCell;
    stream << GetLabel() << Space << Space << EndCell;
    stream << Dollars(value) << Space << EndLine;
}

void FBarrierCostSumLine::FormatCells(spread::TSpread& grid, int row) {
    static const spread::SS_CELLTYPE text = StaticType(2);
    const int n = inStrip != 0 ? 2 : 6;
    for (int col = 1; col <= n; ++col) grid.SSSetCellType(col, row, text);
    SetCellsBold(grid, inStrip != 0 ? 1 : 5, row);
}

void FBarrierCostSumLine::Display(spread::TSpread& grid, int row, tablestream& stream) {
    // Must agree with the number of cells Write produces, 2 in the strip and 4 + 2 = 6 in the
    // table, since the text is clipped into exactly this range.
    const int n = inStrip != 0 ? 2 : 6;
    SetCellsNormal(grid, -1, row);
    FormatCells(grid, row);
    grid.SSSetBorderRange(1, row, n, row, 6, 0, 0xffffffffu);
    Write(stream);
    const std::string text = stream.str();
    grid.SSClipIn(1, row, n, row, text);
}

FTotalBarrierCostSumLine::FTotalBarrierCostSumLine(FSpreadRowList* rows, bool inStrip)
    : FBarrierCostSumLine(rows, inStrip) {
    // A virtual call from a constructor reaches only the class under construction, so each of the
    // cost line classes calls Recalculate itself instead of leaving it to the base.
    Recalculate();
}

void FTotalBarrierCostSumLine::Recalculate() { value = Sum(); }

FBarrierCostPerDUSumLine::FBarrierCostPerDUSumLine(FSpreadRowList* rows, bool inStrip, int32_t dwellingUnits)
    : FBarrierCostSumLine(rows, inStrip), dwellingUnits(dwellingUnits) {
    Recalculate();
}

void FBarrierCostPerDUSumLine::Recalculate() { value = CostPerDwellingUnit(Sum(), dwellingUnits); }

FBarrierOtherCostSumLine::FBarrierOtherCostSumLine(FSpreadRowList* rows, bool inStrip, int32_t dwellingUnits)
    : FBarrierCostPerDUSumLine(rows, inStrip, dwellingUnits) {
    // The base constructor has already stored the sum without other costs in value; this call
    // replaces it.
    Recalculate();
}

void FBarrierOtherCostSumLine::Recalculate() {
    // Raised only around Sum, in which each barrier row answers GetCost with its cost including
    // the other costs. It has to be lowered again at once, or the total and per-unit lines would
    // pick up those costs the next time they are calculated.
    otherCostSumming = true;
    const double sum = Sum();
    otherCostSumming = false;
    value = CostPerDwellingUnit(sum, dwellingUnits);
}

void FBarrierTableSeparatorRow::Display(spread::TSpread& grid, int row, tablestream& stream) {
    grid.SSSetRowHeight(row, 2.15);
    // The line is drawn in two parts that leave keepColumn free. With 10 columns and keepColumn 7
    // the parts are columns 1 to 6 and 8 to 9; a part with no columns is skipped.
    if (keepColumn > 1) grid.SSSetBorderRange(1, row, keepColumn - 1, row, 2, 6, 0xffffffffu);
    if (keepColumn + 1 <= columnCount - 1)
        grid.SSSetBorderRange(keepColumn + 1, row, columnCount - 1, row, 2, 6, 0xffffffffu);
}

// ---- the table ----

OdObject* FBarrierDesignTable::PendingDesign = nullptr;

// Describes a grid with the cost strip below it. The sizes are only a starting point, because
// SetupWindow and EvSize fit both controls to the real client area.
void FBarrierDesignTable::RegisterDialog() {
    uiframe::TDialogTemplate tpl;
    tpl.caption = "Barrier Design";
    tpl.width = 640;
    tpl.height = 400;
    tpl.controls.push_back({kTableGridId, uiframe::TControlKind::Custom, "", 0, 0, 640, 400 - kCostStripHeight});
    tpl.controls.push_back(
        {kCostStripId, uiframe::TControlKind::Custom, "", 0, 400 - kCostStripHeight, 640, kCostStripHeight});
    uiframe::RegisterDialogTemplate(kDialog, tpl);
}

namespace {
// The check mark of menu item 305 on the main window's menu; true when there is no such item.
QAction* ShowSegmentsAction() {
    // Gives null when there is no application or no main window, so callers test the result before
    // they use it.
    uiframe::TApplication* app = uiframe::TApplication::Current();
    uiframe::TFrameWindow* main = app != nullptr ? app->GetMainWindow() : nullptr;
    return main != nullptr ? main->MenuAction(CM_SHOWIMPORTANTSEGMENTS) : nullptr;
}
}  // namespace

FBarrierDesignTable::FBarrierDesignTable(FGVSDocument& document, uiframe::TWindow* parent)
    : FTableView(document, parent, kDialog) {
    // The design to show is passed through the static PendingDesign, which has to be set before
    // the table is constructed. Without one the table covers the whole run: the receivers come
    // from the document's database instead of the design's own set, and AddObjectRows makes the
    // fixed kind of title.
    TakePendingDesign(PendingDesign, design);
    if (design != nullptr)
        receivers.SetBorrowed(&design->theReceivers);
    else
        receivers.SetOwned(document.GetBase());
    costStrip = new FSpreadSheet(this, kCostStripId);
    // Starts from the check mark already on the menu, so the new table and the menu item agree
    // from the beginning.
    if (QAction* action = ShowSegmentsAction(); action != nullptr && action->isCheckable())
        showImportantSegments = action->isChecked();
}

FBarrierDesignTable::~FBarrierDesignTable() {
    // Gives up the table's hold on the design it took in the constructor.
    if (design != nullptr) design->Forget();
    costRows.Flush();
}

void FBarrierDesignTable::Report(int status, int line) const { ReportTableError(status, kBardtbl, line); }

std::string FBarrierDesignTable::GetDesignName() { return design != nullptr ? Text(design->theName) : std::string(); }

std::string FBarrierDesignTable::GetCalculationVersion() {
    // Zeroed first, so that a table without a run gets an empty text.
    char buffer[128] = {};
    if (FGVSDocument* run = GetRunDocument()) run->ResultsVersionText(buffer, sizeof buffer);
    return buffer;
}

bool FBarrierDesignTable::AcceptsObject(ViewNotificationStruct* record) {
    return record != nullptr && record->kind == 0;
}

bool FBarrierDesignTable::IsShownDesign(OdOnDemand& ref) const { return NamesDesign(design, ref); }

// Gives 0 when the run or its preferences are missing, which FillFromDatabase treats as nothing to
// show. The value is copied before the preferences are let go.
int32_t FBarrierDesignTable::ResultsState() const {
    FGVSDocument* run = GetRunDocument();
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    if (preferences == nullptr) return 0;
    const int32_t state = preferences->theResultsState;
    preferences->Forget();
    return state;
}

int FBarrierDesignTable::SetupHeader() {
    grid->SSSetMaxCols(kColumns);
    for (const auto& [col, width] : {std::pair<int, double>{1, 31}, {2, 5}, {3, 8}, {4, 8}, {5, 8}, {6, 9}, {7, 31},
                                     {8, 5}, {9, 12}, {10, 8}})
        grid->SSSetColWidth(col, width);
    // The first list gives row, column and text. The codes starting with % are placeholders that
    // are expanded when the header is written, among them the unit of the height column.
    WriteHeaderCells(*grid,
                     {{1, 1, "%O"}, {1, 2, "%x"}, {1, 8, "%D"},
                      {2, 1, "%A"}, {2, 2, "%x"}, {2, 8, "%V"},
                      {3, 8, "%S"},
                      {4, 1, "%T"}, {4, 2, "%x"},
                      {5, 1, "%P"}, {5, 2, "%x"}, {5, 3, "%p"}, {5, 8, "%x"}, {5, 9, "%x"},
                      {6, 1, "%R"}, {6, 2, "%x"}, {6, 3, "%r"}, {6, 8, "%x"}, {6, 9, "%x"},
                      {7, 1, "%B"}, {7, 2, "%x"}, {7, 3, "%b"}, {7, 8, "%x"},
                      {9, 1, "%M"}, {9, 2, "%x"}, {9, 3, "%m"}, {9, 8, "%x"},
                      {11, 1, "Selected Receivers"},
                      {12, 1, "Name"}, {12, 2, "No."},
                      {13, 3, "Calc"}, {13, 4, "Noise Reduction"}, {13, 7, "Important Barriers"},
                      {13, 8, "Important Segments"}, {13, 10, "Partial"},
                      {14, 3, "%c"}, {14, 4, "Calc"}, {14, 5, "Goal"}, {14, 6, "Calc-Goal"}, {14, 8, "No."},
                      {14, 9, "Height"}, {14, 10, "%c"},
                      {15, 3, "dBA"}, {15, 4, "dB"}, {15, 5, "dB"}, {15, 6, "dB"}, {15, 9, "%uL"}, {15, 10, "dBA"}},
                     {{11, 1, 12, 2}, {12, 3, 8, 2}, {12, 10, 12, 2}, {12, 1, 2, 8}, {13, 1, 3, 8}, {13, 4, 5, 2},
                      {13, 7, 7, 8}, {13, 8, 8, 2}, {13, 10, 10, 8}});
    return 16;
}

// Adds a title and its segment rows at insertIndex and leaves insertIndex behind them: starting at
// 5 with 3 segment rows, the title is row 5, the segments 6 to 8, and the next insertion goes to
// 9. A receiver without a point gets no rows.
void FBarrierDesignTable::AddObjectRows(FPolylineObject* object, bool locate) {
    auto* receiver = dynamic_cast<FReceiver*>(object);
    if (receiver == nullptr) return;
    OdObject* first = nullptr;
    int status = receiver->thePoint.Seek(0, OdSTART);
    if (status == 0) status = receiver->thePoint.Get(first, 0, OdCURRENT);
    if (first == nullptr) {
        if (status != 0 && status != kEndOfSet) Report(status, __LINE__);
        return;
    }
    FReceiverBarrierResultsTitle* title = design == nullptr
                                              ? static_cast<FReceiverBarrierResultsTitle*>(
                                                    new FFixedRecBarResultsTitle(receiver, first))
                                              : new FPertRecBarResultsTitle(receiver, first, design);
    // The title has stored its own reference to the point by now, so the loaded object can be
    // given back.
    receiver->thePoint.Unget(first);
    rows.AddAt(title, insertIndex++);
    int index = insertIndex;
    title->ComputeFromResults(rows, index, showImportantSegments);
    insertIndex = index;
}

// Builds the table in a fixed order: receivers, barrier section, cost lines. The cost lines must
// come last, because on construction they sum the barrier rows and divide by the dwelling units
// counted during the receiver walk.
void FBarrierDesignTable::FillFromDatabase() {
    insertIndex = rows.GetItemsInContainer();
    const int start = insertIndex;
    dwellingUnits = 0;
    costRows.Flush();
    const int32_t state = ResultsState();
    // In any other results state the table stays empty, and so does the strip, whose old lines
    // were removed just above.
    if (state != 1 && state != 2) return;
    const FHeldDesignSteps held(design);
    int status = receivers.Seek(0, OdSTART);
    while (status == 0) {
        FReceiver* receiver = nullptr;
        status = receivers.GetReceiver(receiver);
        if (status != 0 || receiver == nullptr) break;
        dwellingUnits += receiver->theDwellingUnits;
        AddObjectRows(receiver, false);
        receivers.ReleaseReceiver(receiver);
        status = receivers.Seek(1, OdCURRENT);
    }
    if (status != 0 && status != kEndOfSet) Report(status, __LINE__);
    AddBarrierSection();
    if (insertIndex > start) AddCostLines(true);
}

// Lists the barriers between two separators: those wrapped by the design when there is one,
// otherwise all barriers of the run. Returning true from the callbacks keeps the walk going, also
// past an object of another class.
void FBarrierDesignTable::AddBarrierSection() {
    rows.AddAt(new FBarrierTableSeparatorRow(kColumns, 7), insertIndex++);
    int status = 0;
    if (design != nullptr) {
        status = WalkSet(design->theBarrierWrappers, [this](OdObject* object, long, long) {
            if (auto* wrapper = dynamic_cast<FBarrierWrapper*>(object))
                rows.AddAt(new FBarrierSubTableRow(wrapper), insertIndex++);
            return true;
        });
    } else {
        FBarrierAllSet barriers(GetRunDocument()->GetBase());
        status = WalkSet(barriers, [this](OdObject* object, long, long) {
            if (auto* barrier = dynamic_cast<FBarrier*>(object))
                rows.AddAt(new FBarrierSubTableRow(barrier), insertIndex++);
            return true;
        });
    }
    if (status != 0 && status != kEndOfSet) Report(status, __LINE__);
    rows.AddAt(new FBarrierTableSeparatorRow(kColumns, 7), insertIndex++);
}

// The lines always sum the table's rows, wherever they are put. For the strip the old lines are
// replaced; for printing they are appended to the table and closed with a separator, and
// PrintTable takes them out again.
void FBarrierDesignTable::AddCostLines(bool inStrip) {
    FSpreadRowList& target = inStrip ? costRows : rows;
    if (inStrip) costRows.Flush();
    target.Add(new FTotalBarrierCostSumLine(&rows, inStrip));
    target.Add(new FBarrierCostPerDUSumLine(&rows, inStrip, dwellingUnits));
    target.Add(new FBarrierOtherCostSumLine(&rows, inStrip, dwellingUnits));
    if (!inStrip) rows.Add(new FBarrierTableSeparatorRow(kColumns, 7));
}

// Draws the three cost lines directly, outside the grid's virtual rows. Missing lines are
// overwritten with a tab, that is two empty cells, so old amounts do not stay visible.
void FBarrierDesignTable::RenderCostStrip() {
    if (costStrip == nullptr) return;
    costStrip->SSSetBool(spread::SSB_REDRAW, false);
    costStrip->SSSetMaxRows(3);
    spreadstream stream(GetUnits());
    for (int r = 1; r <= 3; ++r) {
        if (r <= costRows.GetItemsInContainer()) {
            costRows[r - 1]->Display(*costStrip, r, stream);
            costRows[r - 1]->SetChanged(false);
        } else {
            costStrip->SSClipIn(1, r, 2, r, "\t");
        }
    }
    costStrip->SSSetBool(spread::SSB_REDRAW, true);
}

void FBarrierDesignTable::SetupWindow() {
    // Comes first because the lines below need the grid in place; the strip is drawn last, once
    // its columns and its position are set.
    FTableView::SetupWindow();
    costStrip->SSSetOperationMode(1);
    costStrip->SSSetMaxCols(2);
    costStrip->SSSetColWidth(1, 60);
    costStrip->SSSetColWidth(2, 8);
    costStrip->SSSetColWidth(0, 2.5);
    costStrip->SSSetRowHeaderDisplay(0);
    costStrip->SSSetUserResize(0);
    costStrip->SSSetSelBlockOptions(2);
    costStrip->SSSetBool(3, false);
    costStrip->SSSetBool(4, true);
    costStrip->SSSetBool(14, false);
    costStrip->SSSetBool(27, true);
    costStrip->SSSetBool(spread::SSB_COLUMNHEADERS, false);
    costStrip->SSSetBool(spread::SSB_SCROLLBARS, false);
    uiframe::TRect area = GetClientRect();
    // The strip keeps its height at the bottom and the grid gets the rest. In a window lower than
    // the strip, max holds the grid's height and the strip's top at 0 instead of letting them go
    // negative.
    grid->MoveWindow(0, 0, area.Width(), std::max(0, area.Height() - kCostStripHeight), true);
    costStrip->MoveWindow(0, std::max(0, area.Height() - kCostStripHeight), area.Width(), kCostStripHeight, true);
    RenderCostStrip();
}

void FBarrierDesignTable::EvSize(unsigned sizeType, const uiframe::TSize& size) {
    FTableView::EvSize(sizeType, size);
    // A size message may arrive before the child controls exist.
    if (grid == nullptr || costStrip == nullptr) return;
    uiframe::TRect area = GetClientRect();
    grid->MoveWindow(0, 0, area.Width(), std::max(0, area.Height() - kCostStripHeight), true);
    costStrip->MoveWindow(0, std::max(0, area.Height() - kCostStripHeight), area.Width(), kCostStripHeight, true);
}

bool FBarrierDesignTable::EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    const bool handled = FTableView::EvMessage(message, wParam, lParam, result);
    if (handled && message == spread::SSM_VQUERYDATA) RenderCostStrip();
    return handled;
}

bool FBarrierDesignTable::Rebuild(bool clear) {
    const bool done = FTableView::Rebuild(clear);
    // With clear set the strip is not redrawn; otherwise it has to follow the rows, because a
    // refill replaces the cost lines too.
    if (!clear) RenderCostStrip();
    return done;
}

// Puts the cost lines at the end of the table just for the printout. With 40 rows the three lines
// and the separator become 40 to 43; afterwards they are removed from 43 down to 40, so the
// indexes still to be handled stay valid. Grid rows count from 1, hence i + 1.
bool FBarrierDesignTable::PrintTable(bool restore) {
    const int n = rows.GetItemsInContainer();
    AddCostLines(false);
    grid->SSVSetMax(rows.GetItemsInContainer());
    const bool printed = FTableView::PrintTable(restore);
    for (int i = rows.GetItemsInContainer() - 1; i >= n; --i) {
        rows.Destroy(i);
        grid->SSDelRow(i + 1);
    }
    grid->SSVSetMax(rows.GetItemsInContainer());
    return printed;
}

bool FBarrierDesignTable::Notify(int event, intptr_t item) {
    switch (event) {
    // Only displays rows already marked as changed; the values themselves are worked out in
    // VnPerturb.
    case vnPerturbation:
        RedisplayChangedRows();
        RenderCostStrip();
        return true;
    case vnResultsChanged: return Rebuild(false);
    case vnDesignDeleted: return VnDesignDeleted(reinterpret_cast<DesignNotificationStruct*>(item));
    case vnDesignReplaced: return VnDesignReplaced(reinterpret_cast<DesignReplacedNotificationStruct*>(item));
    default: return FTableView::Notify(event, item);
    }
}

bool FBarrierDesignTable::VnObjectDeleted(ViewNotificationStruct* record) {
    if (!AcceptsObject(record) || !record->object.IsAssigned()) return true;
    // Drawing is held back so the grid does not show the rows while their number and the grid's
    // row limit disagree.
    grid->SSSetBool(spread::SSB_REDRAW, false);
    if (RemoveObjectRows(record->object)) grid->SSVSetMax(rows.GetItemsInContainer());
    grid->SSSetBool(spread::SSB_REDRAW, true);
    return true;
}

// Carries one step of a barrier point through the table: first the receivers' titles and segments,
// then the barrier row of the moved wrapper, and last the cost lines, which sum the barrier rows
// and would otherwise use the old cost. A step of another design is ignored.
bool FBarrierDesignTable::VnPerturb(PerturbNotificationStruct* record) {
    if (record == nullptr || design == nullptr || !IsShownDesign(record->design)) return true;
    const FHeldDesignSteps held(design);
    bool marked = false;
    bool failed = false;
    OdObject* perturbation = LoadRef(record->perturbation, kBardtbl, __LINE__, &failed);
    if (perturbation != nullptr) {
        for (int i = 0; i < rows.GetItemsInContainer(); ++i) {
            auto* title = dynamic_cast<FPertRecBarResultsTitle*>(rows[i]);
            // i is the title's own position, from which RepointRows walks down its segment rows.
            // marked is only ever set, so one changed receiver is enough.
            if (title != nullptr && title->ApplyPerturbationStep(perturbation, record->step, rows, i)) marked = true;
        }
    }
    UnloadRef(record->perturbation, perturbation);
    for (int i = 0; i < rows.GetItemsInContainer(); ++i) {
        auto* barrier = dynamic_cast<FBarrierSubTableRow*>(rows[i]);
        if (barrier == nullptr || !barrier->GetWrapperRef().IsAssigned() || !(barrier->GetWrapperRef() == record->wrapper))
            continue;
        barrier->Recalculate();
        if (barrier->IsLoaded()) {
            barrier->SetChanged(true);
            marked = true;
        }
        break;
    }
    const int last = rows.GetItemsInContainer() - 1;
    if (last >= 0 && rows[last]->GetRowKind() == 4) {
        rows[last]->Recalculate();
        if (rows[last]->IsLoaded()) {
            rows[last]->SetChanged(true);
            marked = true;
        }
    }
    for (int i = 0; i < costRows.GetItemsInContainer(); ++i) {
        costRows[i]->Recalculate();
        costRows[i]->SetChanged(true);
        marked = true;
    }
    // With flag 0 the rows stay marked but are not drawn; a later vnPerturbation notification
    // shows them, so several steps can share one redisplay.
    if (record->flag != 0 && marked) {
        RedisplayChangedRows();
        RenderCostStrip();
    }
    return true;
}

bool FBarrierDesignTable::VnDesignDeleted(DesignNotificationStruct* record) {
    if (!DropDesign(design, record)) return true;
    // The titles hold a pointer to the design, so they are destroyed before the window is asked to
    // close, and the grid is told there are no rows left to fetch.
    rows.Flush();
    insertIndex = 0;
    grid->SSVSetMax(0);
    CloseWindow(2);
    return true;
}

bool FBarrierDesignTable::VnDesignReplaced(DesignReplacedNotificationStruct* record) {
    if (!ReplaceDesign(design, record)) return true;
    // receivers points into the set of the former design and must be moved to the new one before
    // Rebuild walks it. The rebuild also replaces the titles, which carry the old design pointer.
    receivers.Reset();
    receivers.SetBorrowed(&design->theReceivers);
    Rebuild(false);
    return true;
}

// Switches between one segment per receiver and up to ten. The row count changes with it, so the
// table is rebuilt and every row marked, since a given index can now show something quite
// different.
void FBarrierDesignTable::CmShowImportantSegments() {
    showImportantSegments = !showImportantSegments;
    if (QAction* action = ShowSegmentsAction()) {
        action->setCheckable(true);
        action->setChecked(showImportantSegments);
    }
    FWaitCursor hourglass;
    grid->SSSetBool(spread::SSB_REDRAW, false);
    costStrip->SSSetBool(spread::SSB_REDRAW, false);
    Rebuild(false);
    for (int i = 0; i < rows.GetItemsInContainer(); ++i) rows[i]->SetChanged(true);
    grid->SSVSetMax(rows.GetItemsInContainer());
    grid->SSVRefreshBuffer();
    costStrip->SSSetBool(spread::SSB_REDRAW, true);
    grid->SSSetBool(spread::SSB_REDRAW, true);
}

void FBarrierDesignTable::CeShowImportantSegments(uiframe::TCommandEnabler& ce) {
    FGVSDocument* run = GetRunDocument();
    // Enabled only while the run has an open view of this name, as the command acts on that table.
    ce.Enable(run != nullptr &&
              static_cast<uiframe::TDocument*>(run)->QueryViews(vnQueryViewName,
                                                                 reinterpret_cast<intptr_t>(kViewName)) != nullptr);
    ce.SetCheck(showImportantSegments ? uiframe::TCommandEnabler::Checked : uiframe::TCommandEnabler::Unchecked);
}
