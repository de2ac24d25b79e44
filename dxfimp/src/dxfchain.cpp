// DXF segment chains and the path search of the input views (rules at the head of dxfchain.h).
// The operations keep their visited marks in sets of their own; a segment taken stays marked for
// the rest of the operation, so a dead end is never tried again.
#include <dxfimp/dxfchain.h>

#include <ui/gvsdoc.h>
#include <ui/iobjview.h>
#include <ui/scrnlist.h>
#include <ui/shellservices.h>

#include <appsvc/cursor.h>
#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <nobject/dictclasses.h>

#include <scrnenty/scrnenty.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <deque>
#include <unordered_set>
#include <vector>

namespace {

// Progress texts of the path search.
constexpr const char* kInitializingList = "Initializing List...";
constexpr const char* kSearching = "Searching for connections...";
constexpr const char* kSearchFinished = "Search finished";
constexpr const char* kConnectionFound = "Connection found.";
// The gauge lets waiting input through on every 10th candidate passed over.
constexpr int kPumpEvery = 10;

// The tolerance grows with the size of b, plus a fixed 1e-7 so that values around zero can still
// match. For b = 1000 it is 0.0001001, so 1000.0001 is near and 1000.0002 is not.
bool Near(double a, double b) {
    return std::fabs(a - b) <= std::fabs(b) * 1e-7 + 1e-7;
}

bool IsDXFSegment(const FScreenEntity* entity) {
    return entity != nullptr && entity->GetEntityType() == kEntityDXF;
}

// Equal references settle the question without reading any coordinates. A null on either side
// never counts as the same, not even two nulls.
bool SameReference(FPointOnDemand* a, FPointOnDemand* b) {
    return a != nullptr && b != nullptr && (a == b || *a == *b);
}

void Say(FInputObjectView* view, int messageId, const char* caption) {
    AskUser(AsFWindow(view), FStringTable::Program().Find(messageId), caption, OdMB_OK | OdMB_ICONERROR);
}

// The world coordinates of a segment's ends as its last build cached them.
const double* FirstAt(FScreenEntity* entity) {
    auto* object = dynamic_cast<FGVSObjectScreenEntity*>(entity);
    return object != nullptr ? object->GetFirstWorldPoint() : nullptr;
}
const double* SecondAt(FScreenEntity* entity) {
    auto* object = dynamic_cast<FGVSObjectScreenEntity*>(entity);
    return object != nullptr ? object->GetSecondWorldPoint() : nullptr;
}

// One end of a chain or path: the point's reference and its cached coordinates.
struct End {
    FPointOnDemand* point = nullptr;
    const double* at = nullptr;
};
End FirstEnd(FScreenEntity* entity) {
    return {entity->GetFirstPoint(), FirstAt(entity)};
}
End SecondEnd(FScreenEntity* entity) {
    return {entity->GetSecondPoint(), SecondAt(entity)};
}

// Compares by reference and cached coordinates only, so the path search can test many candidates
// without getting a point from the database.
bool Touches(const End& a, const End& b) {
    return PointsCoincideCached(a.point, b.point, a.at, b.at);
}

}  // namespace

// Gets both points and compares x, y and z. A failing get is reported and answered with false, so
// to the callers it looks like two ends that do not touch. Each point got is released again before
// returning.
bool PointsCoincide(FPointOnDemand* a, FPointOnDemand* b) {
    if (a == nullptr || b == nullptr) return false;
    if (SameReference(a, b)) return true;
    FPoint* pa = nullptr;
    FPoint* pb = nullptr;
    int r = a->Get(pa);
    if (r != 0 || pa == nullptr) {
        // A get that succeeds but yields no point has no status of its own, so -2005 is reported
        // in its place.
        ReportDbError(nullptr, r != 0 ? r : -2005, kDXFChainSource, __LINE__);
        return false;
    }
    r = b->Get(pb);
    if (r != 0 || pb == nullptr) {
        ReportDbError(nullptr, r != 0 ? r : -2005, kDXFChainSource, __LINE__);
        // The first point is already held here and has to be released on this way out too.
        a->Unget(pa);
        return false;
    }
    const bool coincide = Near(pa->GetX(), pb->GetX()) && Near(pa->GetY(), pb->GetY()) && Near(pa->GetZ(), pb->GetZ());
    a->Unget(pa);
    b->Unget(pb);
    return coincide;
}

// Equal references are enough even when nothing is cached; otherwise both coordinate triples must
// be there, or the ends count as apart.
bool PointsCoincideCached(FPointOnDemand* a, FPointOnDemand* b, const double* aAt, const double* bAt) {
    if (SameReference(a, b)) return true;
    if (aAt == nullptr || bAt == nullptr) return false;
    return Near(aAt[0], bAt[0]) && Near(aAt[1], bAt[1]) && Near(aAt[2], bAt[2]);
}

// Orders the selected segments into one unbroken chain and rewrites the selection in that order.
// The chain starts from the last selected segment and grows at both ends. On false a message has
// been shown and the selection is as it was.
bool ConvertDXFSegments(FInputObjectView* view, FScreenEntityList* selection) {
    if (selection == nullptr || selection->IsEmpty()) {
        Say(view, kMsgSelectDXFSegments, kDXFConversionCaption);
        return false;
    }
    if (selection->Count() == 1) {
        // A single DXF segment is a chain already, so there is nothing to reorder.
        if (IsDXFSegment(selection->Front())) return true;
        Say(view, kMsgSelectDXFSegments, kDXFConversionCaption);
        return false;
    }
    for (FScreenEntity* entity : *selection) {
        if (!IsDXFSegment(entity)) {
            Say(view, kMsgOnlyDXFSegments, kDXFConversionCaption);
            return false;
        }
    }
    // The selection from its last entity to its first.
    const std::vector<FScreenEntity*> backwards(std::make_reverse_iterator(selection->end()),
                                                std::make_reverse_iterator(selection->begin()));
    std::unordered_set<FScreenEntity*> marked;
    std::deque<FScreenEntity*> chain;
    FScreenEntity* last = backwards.front();
    chain.push_back(last);
    marked.insert(last);
    // start and end are the two open ends of the chain: start belongs to the front of the deque,
    // end to its back.
    FPointOnDemand* start = last->GetFirstPoint();
    FPointOnDemand* end = last->GetSecondPoint();

    // Orientation: the first segment touching the chain decides which end grows.
    bool decided = false;
    for (FScreenEntity* entity : backwards) {
        if (marked.count(entity) != 0) continue;
        if (PointsCoincide(entity->GetFirstPoint(), end) || PointsCoincide(entity->GetSecondPoint(), end)) {
            decided = true;
        } else if (PointsCoincide(entity->GetFirstPoint(), start) || PointsCoincide(entity->GetSecondPoint(), start)) {
            // The neighbour touches the first point, so the seed is turned round and the chain
            // grows at its back. With seed A-B and neighbour A-C, end becomes A; the passes below
            // then append A-C and end becomes C.
            end = last->GetFirstPoint();
            start = last->GetSecondPoint();
            decided = true;
        }
        if (decided) break;
    }
    if (!decided) {
        Say(view, kMsgCannotJoinDXF, kDXFConversionCaption);
        return false;
    }
    // Passes until every segment is joined; a pass that joins nothing fails.
    while (marked.size() < backwards.size()) {
        bool joined = false;
        // One pass may join several segments, but one met too early waits for the next. With seed
        // A-B followed by C-D and B-C, the first pass skips C-D and joins B-C, and the second
        // joins C-D.
        for (FScreenEntity* entity : backwards) {
            if (marked.count(entity) != 0) continue;
            FPointOnDemand* first = entity->GetFirstPoint();
            FPointOnDemand* second = entity->GetSecondPoint();
            bool taken = true;
            // The back is tried before the front, so a segment that touches both ends, closing a
            // ring, goes to the back. Whichever point touched, the segment's other point becomes
            // the new open end.
            if (PointsCoincide(first, end)) {
                chain.push_back(entity);
                end = second;
            } else if (PointsCoincide(second, end)) {
                chain.push_back(entity);
                end = first;
            } else if (PointsCoincide(first, start)) {
                chain.push_front(entity);
                start = second;
            } else if (PointsCoincide(second, start)) {
                chain.push_front(entity);
                start = first;
            } else {
                taken = false;
            }
            if (taken) {
                marked.insert(entity);
                joined = true;
            }
        }
        if (!joined) {
            Say(view, kMsgCannotJoinDXF, kDXFConversionCaption);
            return false;
        }
    }
    // Only reached when every segment is joined, which is why the failures above leave the
    // selection alone.
    selection->Flush();
    for (FScreenEntity* entity : chain) selection->AddAtBack(entity);
    return true;
}

// Depth-first search through the visible DXF segments from the segment at the selection's back to
// the one at its front. A path found replaces the selection; without one, or after a cancel, the
// selection stays.
void FindDXFPath(FInputObjectView* view) {
    if (view == nullptr) return;
    FScreenEntityList* selection = view->GetSelection();
    FGVSDocument* run = view->GetRunDocument();
    FDXFPolylineAllSet* polylines = run != nullptr ? run->DXFPolylines() : nullptr;
    if (selection == nullptr || selection->Count() != 2 || polylines == nullptr || polylines->GetNum() == 0) {
        Say(view, kMsgSelectTwoDXF, kDXFFindPathCaption);
        return;
    }
    FScreenEntityList visible;
    // Only these segments are candidates, so the target must be among them to be reached.
    view->SelectInsideRect(&visible, kEntityDXF);
    if (visible.IsEmpty()) {
        Say(view, kMsgNoDXFInView, kDXFFindPathCaption);
        return;
    }
    FScreenEntity* start = selection->Back();
    FScreenEntity* target = selection->Front();
    // The target is checked through its type being equal to the start's, so passing means both are
    // DXF segments.
    if (!IsDXFSegment(start) || start->GetEntityType() != target->GetEntityType()) {
        Say(view, kMsgSelectTwoDXF, kDXFFindPathCaption);
        return;
    }
    // Already joined end to start (in plan): nothing to search.
    const auto touchInPlan = [](const double* a, const double* b) {
        return a != nullptr && b != nullptr && Near(a[0], b[0]) && Near(a[1], b[1]);
    };
    // Height is ignored here, unlike in the search itself. Only opposite ends are compared; two
    // segments meeting first to first go on to the search.
    if (touchInPlan(FirstAt(target), SecondAt(start)) || touchInPlan(SecondAt(target), FirstAt(start))) return;

    FWindow* owner = AsFWindow(view);
    FGaugeDialog gauge(owner, 0, 100, kDXFFindPathTitle);
    gauge.Create();
    gauge.EnableOk(false);
    gauge.EnableCancel(true);
    gauge.SetLine1(kInitializingList);
    gauge.ClearLine2();
    SetWindowCursor(owner, kCursorWait);
    // A copy with fixed indexes, so that after a dead end the scan can resume at a position.
    const std::vector<FScreenEntity*> candidates(visible.begin(), visible.end());
    const int n = static_cast<int>(std::min<std::size_t>(candidates.size(), 0x7fffffff));
    std::unordered_set<FScreenEntity*> marked;
    // The path with, for each segment, where it sits among the candidates and the end before it.
    struct Step {
        FScreenEntity* segment;
        std::size_t candidate;
        End before;
    };
    std::vector<Step> path;
    // The start has no place among the candidates and no end before it. Neither value is read,
    // since removing the start empties the path and that case is handled first.
    path.push_back({start, candidates.size(), {}});
    marked.insert(start);
    End end = SecondEnd(start);
    // The search leaves by the start's second point, and by its first only when that side is
    // exhausted.
    bool fromSecond = true;
    gauge.SetRange(0, n);
    gauge.SetLine1(kSearching);

    bool found = false;
    bool cancelled = false;
    std::size_t position = 0;
    long passed = 0;
    while (!found && !cancelled) {
        bool extended = false;
        for (std::size_t i = position; i < candidates.size(); ++i) {
            FScreenEntity* candidate = candidates[i];
            if (marked.count(candidate) == 0) {
                End next;
                bool touches = true;
                // The end that touches is used up and the opposite one becomes the open end of the
                // path.
                if (Touches(FirstEnd(candidate), end))
                    next = SecondEnd(candidate);
                else if (Touches(SecondEnd(candidate), end))
                    next = FirstEnd(candidate);
                else
                    touches = false;
                if (touches) {
                    path.push_back({candidate, i, end});
                    marked.insert(candidate);
                    end = next;
                    extended = true;
                    break;
                }
            }
            ++passed;
            // The remainder keeps the gauge within 0..n however often the list is scanned again:
            // with n = 100, the 101st candidate passed over shows 0.
            if (gauge.Step(static_cast<int>(passed % (n + 1)), kPumpEvery, false) == kGaugeCancelled) {
                cancelled = true;
                break;
            }
        }
        if (cancelled) break;
        if (extended) {
            if (path.back().segment == target) found = true;
            // The open end has moved, so candidates passed over earlier may touch now and the scan
            // starts again from the first.
            position = 0;
            continue;
        }
        // Dead end: the last segment leaves the path and stays marked.
        const Step removed = path.back();
        path.pop_back();
        if (path.empty()) {
            // Both sides of the start have been tried. The marks are kept between the two tries,
            // so the second one takes only segments the first never took.
            if (!fromSecond) break;
            fromSecond = false;
            path.push_back({start, candidates.size(), {}});
            end = FirstEnd(start);
            position = 0;
            continue;
        }
        end = removed.before;
        // Candidates up to the removed one were already passed over at this end. If candidate 7
        // led nowhere, the scan goes on at 8 with the end that was open before 7 was taken.
        position = removed.candidate + 1;
    }

    gauge.SetLine1(kSearchFinished);
    SetWindowCursor(owner, kCursorArrow);
    if (found) {
        gauge.SetLine2(kConnectionFound);
        selection->Flush();
        // The steps run from the start segment to the target, and are added in that order.
        for (const Step& step : path) selection->Add(step.segment);
        view->DrawSelectionMarks();
    } else if (!cancelled && gauge.GetEndCode() != kGaugeCancelled) {
        // The search is over, so the buttons swap roles: the message can only be acknowledged, no
        // longer cancelled.
        gauge.EnableOk(true);
        gauge.EnableCancel(false);
        gauge.SetLine2(FStringTable::Program().Find(kMsgNoDXFPath));
        // The dialog waits for OK. The console form takes no input, so there is nothing to wait for.
        if (dynamic_cast<FConsoleGaugeUi*>(&CurrentGaugeUi()) == nullptr) {
            while (gauge.GetEndCode() == kGaugeRunning && gauge.IsOpen()) gauge.Step(0, 1, false);
        }
    }
}

// Puts the functions of this module into ui's import table, through which the input views can call
// them.
void InstallDXFChainFunctions() {
    FInputImportFunctions& imports = InputImportFunctions();
    imports.convertDXFSegments = &ConvertDXFSegments;
    imports.findDXFPath = &FindDXFPath;
    // The form that reads the points from the database, not the cached one, so callers need no
    // built screen entities.
    imports.pointsCoincide = &PointsCoincide;
}
