// The plan view's section lines: a straight line drawn with two clicks across the site, which
// either opens a skew section of what it cuts (command 62) or makes a new parallel-barrier design
// from the cut (command 261): analysis locations from the cut receivers, roadways from the cut
// roadways, and one cross-section surface from the section's ground profile with the outlines of
// the cut barriers, building rows and tree zones, trimmed at both ends to the outermost high
// points (with walls: the tops of the outer walls).
#include <ui/planview.h>

#include <ui/ctrlbar.h>
#include <ui/ftgdata.h>
#include <ui/pbarview.h>
#include <ui/scrnlist.h>
#include <ui/sectioncut.h>
#include <ui/shellservices.h>
#include <ui/skewview.h>
#include <ui/viewtmpl.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <nobject/dictclasses.h>

#include <scrnenty/drawutil.h>
#include <scrnenty/skewpoint.h>
#include <scrnenty/skewsect.h>

#include <tg/tg_services.h>

#include <uiframe/application.h>
#include <uiframe/invertedlines.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kStatusObjectDeleted = -2017;
// A roadway of the design stands this far above the ground it was cut at.
constexpr float kRoadwayAboveGround = 0.1f;
// Building rows and tree zones are cut as a block one unit wide.
constexpr float kBlockWidth = 1.0f;
// A berm's side slope outside (1e-7, 1000 - tol(1000)) is cut as a wall.
constexpr float kLeastBermSlope = 1e-7f;
constexpr double kGreatestBermSlope = 1000.0 - (1000.0 * 1e-7 + 1e-7);

// Whether a view filter shows an entity kind, decided once for the common kinds: a section asks
// it for every one of the plan's entities.
class ShownKinds {
public:
    explicit ShownKinds(const FViewFilter& filter) : filter(filter) {
        for (int kind = kLowest; kind <= kHighest; ++kind) shown[kind - kLowest] = FilterShowsKind(filter, kind);
    }
    bool operator()(int kind) const {
        return kind >= kLowest && kind <= kHighest ? shown[kind - kLowest] : FilterShowsKind(filter, kind);
    }

private:
    static constexpr int kLowest = kEntitySkewLine;
    static constexpr int kHighest = kEntityParallelDesign;
    const FViewFilter& filter;
    bool shown[kHighest - kLowest + 1] = {};
};

// Puts at the front of crossings, in the drawing's order, the cut of line through every entity
// the filter shows that lies wholly inside the device rectangle A-B (as the window selection of
// the whole view finds them; the rectangle is the client area). The cut in plan comes first: it is cheaper than the device image of
// both ends and most entities fail it. → whether any shown entity lies wholly inside.
bool CutEntitiesInside(FTGCADWindow& view, FSkewList& crossings, const TG_LINE_2D& line,
                       const uiframe::TRect& client) {
    FTGData* drawing = view.GetDrawingData();
    if (drawing == nullptr || drawing->GetDataArea() == nullptr || drawing->GetEntities() == nullptr) return false;
    const FScreenEntityList& entities = *drawing->GetEntities();
    const ShownKinds shows(view.GetViewFilter());
    const int32_t ax = std::min(client.left, client.right), ay = std::min(client.top, client.bottom);
    const int32_t bx = std::max(client.left, client.right), by = std::max(client.top, client.bottom);
    auto inside = [&](FScreenEntity* entity) {
        return shows(entity->GetEntityType()) && entity->IsInsideRect(&view, ax, ay, bx, by, true);
    };
    bool any = false;
    // Only the entities the line may meet (in the list's order), from the back, each added at the
    // front: the crossings keep the drawing's order.
    std::vector<FScreenEntity*> candidates;
    drawing->SectionCutIndex().Candidates(entities, line, candidates);
    for (auto it = candidates.end(); it != candidates.begin();) {
        FScreenEntity* entity = *--it;
        if (!shows(entity->GetEntityType())) continue;
        std::unique_ptr<FSkewSelectObject> cut(entity->CutBySkewLine(&view, line));
        if (cut == nullptr || !entity->IsInsideRect(&view, ax, ay, bx, by, true)) continue;
        crossings.AddAtHead(cut.release());
        any = true;
    }
    if (any) return true;
    for (FScreenEntity* entity : entities)
        if (inside(entity)) return true;
    return false;
}

// The section cursor: a crosshair with a short section mark in its lower right quarter.
QImage SectionCursorPicture() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (int pass = 0; pass < 2; ++pass) {
        p.setPen(QPen(pass == 0 ? Qt::white : Qt::black, pass == 0 ? 3 : 1));
        p.drawLine(16, 2, 16, 30);
        p.drawLine(2, 16, 30, 16);
        p.drawLine(20, 28, 28, 20);
    }
    return image;
}

// Loads the object of reference (null when it fails): -2017 (deleted) is silent, other failures
// are reported.
OdObject* LoadCrossingPart(OdOnDemand& reference, FPlanView* view, int line, bool& failed) {
    OdObject* loaded = nullptr;
    const int status = reference.Get(loaded);
    if (status != 0 || loaded == nullptr) {
        if (status != kStatusObjectDeleted) ReportDbError(AsFWindow(view), status != 0 ? status : -1, kPlanViewSource, line);
        failed = true;
        return nullptr;
    }
    return loaded;
}

}  // namespace

// ---- starting a line ---------------------------------------------------------------------------

void FPlanView::SetSectionCursor() {
    if (uiframe::TModule* module = GetModule(); module != nullptr && !module->HasCursor(kCursorSection))
        module->SetCursor(kCursorSection, SectionCursorPicture(), uiframe::TPoint{16, 16});
    ShowCursor(kCursorSection);
}

void FPlanView::CmSkewSection() {
    if (FGVSDocument* run = GetRunDocument()) {
        if (FPreferences* preferences = run->GetRunPreferences()) {
            const bool popup = preferences->thePopupHelp != 0;
            preferences->Forget();
            if (popup) uiframe::TWindow::WinHelp(kHelpFile, kHelpContextPopup, kHelpSkewSection);
        }
    }
    inputMode = kInputSkewFirstPoint;
    SetSectionCursor();
}

void FPlanView::CmNewParallelDesign() {
    if (FGVSDocument* run = GetRunDocument()) {
        if (FPreferences* preferences = run->GetRunPreferences()) {
            const bool popup = preferences->thePopupHelp != 0;
            preferences->Forget();
            if (popup) uiframe::TWindow::WinHelp(kHelpFile, kHelpContextPopup, kHelpParallelDesign);
        }
    }
    inputMode = kInputParallelFirstPoint;
    SetSectionCursor();
}

// ---- mouse -------------------------------------------------------------------------------------

namespace {

bool InSectionMode(int mode) { return mode >= kInputSkewFirstPoint && mode <= kInputParallelSecondPoint; }

}  // namespace

void FPlanView::EvLButtonDown(unsigned keys, const uiframe::TPoint& point) {
    if (InSectionMode(inputMode)) return;
    FInputObjectView::EvLButtonDown(keys, point);
}

void FPlanView::EvMouseMove(unsigned keys, const uiframe::TPoint& point) {
    if (!InSectionMode(inputMode)) {
        FInputObjectView::EvMouseMove(keys, point);
        return;
    }
    FTGCADWindow::EvMouseMove(keys, point);
    if (inputMode == kInputSkewSecondPoint || inputMode == kInputParallelSecondPoint) {
        // The rubber line lies over the plan's picture, not in it: the plan is not painted again
        // for it when a view's change invalidated it since (the section's own line coming and
        // going does), and it moves without being erased.
        uiframe::SetInvertedLines(*this, {{lastMousePoint, point}});
        rubberEnd = point;
    }
}

void FPlanView::EvLButtonUp(unsigned keys, const uiframe::TPoint& point) {
    if (!InSectionMode(inputMode)) {
        FInputObjectView::EvLButtonUp(keys, point);
        return;
    }
    uiframe::TPoint at = point;
    FPoint world(0, 0, 0, 0);
    if (inputMode == kInputSkewFirstPoint || inputMode == kInputParallelFirstPoint) {
        if (SnapToEntityPoint(&at, &world)) {
            EvMouseMove(keys, at);
            MovePointerTo(at);
        }
        lastMousePoint = at;
        rubberEnd = at;
        inputMode = inputMode == kInputSkewFirstPoint ? kInputSkewSecondPoint : kInputParallelSecondPoint;
        return;
    }
    const bool skew = inputMode == kInputSkewSecondPoint;
    uiframe::SetInvertedLines(*this, {});
    SnapToEntityPoint(&at, &world);
    rubberEnd = at;
    inputMode = kInputIdle;
    if (theControlBar != nullptr) theControlBar->ReleaseSnap();
    ShowCursor(uiframe::IDC_WAIT);
    if (skew)
        MakeSkewSection();
    else
        MakeParallelDesign();
}

// ---- shared steps ------------------------------------------------------------------------------

void FPlanView::ShowSectionMessage(int messageId, const char* caption) {
    const char* text = FStringTable::Program().Find(messageId);
    AskUser(AsFWindow(this), text != nullptr ? text : "", caption, OdMB_OK);
}

void FPlanView::EndSection(bool repaint) {
    ShowCursor(uiframe::IDC_ARROW);
    if (repaint && IsWindow()) Invalidate(true);
}

// ---- skew section ------------------------------------------------------------------------------

void FPlanView::MakeSkewSection() {
    EmptySelection();
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeSkewView)) return EndSection(false);
    auto crossings = std::make_unique<FSkewList>();
    FPoint start(0, 0, 0, 0), end(0, 0, 0, 0);
    DeviceToWorld(static_cast<int16_t>(lastMousePoint.x), static_cast<int16_t>(lastMousePoint.y), &start);
    DeviceToWorld(static_cast<int16_t>(rubberEnd.x), static_cast<int16_t>(rubberEnd.y), &end);
    TG_LINE_2D line{};
    TG_SET_LINE_2D(start.GetX(), start.GetY(), end.GetX(), end.GetY(), &line);
    if (!CutEntitiesInside(*this, *crossings, line, GetClientRect())) {
        ShowSectionMessage(kMsgNoObjectsInView, kSkewErrorCaption);
        return EndSection(false);
    }
    if (crossings->IsEmpty()) {
        ShowSectionMessage(kMsgNoObjectsInSection, kSkewErrorCaption);
        return EndSection(false);
    }
    if (auto* view = dynamic_cast<FSkewView*>(OpenSkewView(&GetDocument())))
        view->SetSection(crossings.release(), &start, &end, true);
    EndSection(false);
}

// ---- parallel-barrier design -------------------------------------------------------------------

void FPlanView::AddOutlinePoints(FSortedSkewPoint* s, float height, float baseWidth, float topWidth,
                                 FGroundSkewList* profile) {
    profile->Add(s);
    s->bermStart = true;
    auto* q1 = new FSortedSkewPoint(*s, s->objectType, false);
    q1->Y() = s->GetY() + height;
    q1->X() = s->GetX() + baseWidth / 2 - topWidth / 2;
    q1->orderKey = q1->GetX() == s->GetX() ? 1 : 0;
    profile->Add(q1);
    FSortedSkewPoint* q2 = nullptr;
    if (topWidth > 0) {
        q2 = new FSortedSkewPoint(*s, s->objectType, false);
        q2->Y() = s->GetY() + height;
        q2->X() = s->GetX() + topWidth / 2 + baseWidth / 2;
        q2->orderKey = 0;
        profile->Add(q2);
    }
    auto* q3 = new FSortedSkewPoint(*s, s->objectType, false);
    q3->Y() = s->GetY();
    q3->X() = s->GetX() + baseWidth;
    q3->bermEnd = true;
    q3->orderKey = q3->GetX() == s->GetX()                        ? 2
                   : (q2 != nullptr && q3->GetX() == q2->GetX()) ? 1
                                                                 : q1->orderKey;
    profile->Add(q3);
}

void FPlanView::MakeParallelDesign() {
    EmptySelection();
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeParallelDesign)) return EndSection(true);
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return EndSection(true);
    auto crossings = std::make_unique<FSkewList>();
    auto* start = new FPoint(0, 0, 0, 0);
    auto* end = new FPoint(0, 0, 0, 0);
    DeviceToWorld(static_cast<int16_t>(lastMousePoint.x), static_cast<int16_t>(lastMousePoint.y), start);
    DeviceToWorld(static_cast<int16_t>(rubberEnd.x), static_cast<int16_t>(rubberEnd.y), end);
    TG_LINE_2D line{};
    TG_SET_LINE_2D(start->GetX(), start->GetY(), end->GetX(), end->GetY(), &line);
    if (!CutEntitiesInside(*this, *crossings, line, GetClientRect())) {
        ShowSectionMessage(kMsgNoObjectsInView, kParallelErrorCaption);
        start->Forget();
        end->Forget();
        return EndSection(true);
    }
    if (crossings->IsEmpty()) {
        ShowSectionMessage(kMsgNoObjectsInSection, kParallelErrorCaption);
        start->Forget();
        end->Forget();
        return EndSection(true);
    }

    OdBase* base = run->GetBase();
    FPreferences* preferences = run->GetRunPreferences();
    if (preferences == nullptr) {
        start->Forget();
        end->Forget();
        return EndSection(true);
    }
    // The run's counters (the design, its members and their points are numbered as they are made)
    // are stored once, when the design is made or given up.
    auto numbering = std::make_unique<FPreferences::StoreBatch>(*preferences);
    RVDesign* design = preferences->NewRVDesign(start, end, nullptr);
    int status = design != nullptr ? design->Assign(base) : -1;
    if (status < 0) {
        ReportPlanError(status, __LINE__);
        // The two points were stored for the design: they go again.
        for (FPoint* point : {start, end}) {
            if (point->IsAssigned()) point->Delete(OdFLAT);
            point->Forget();
        }
        if (design != nullptr) design->Forget();
        numbering.reset();
        preferences->Forget();
        return EndSection(true);
    }

    FGroundSkewList profile;
    for (FSkewSelectObject* crossing : *crossings) {
        bool failed = false;
        const int32_t unloadedType = UnloadedCrossingType(*crossing);
        const bool unloaded = unloadedType != FObjectTypeNone;
        auto* object = unloaded ? nullptr
                                : dynamic_cast<FPolylineObject*>(
                                      LoadCrossingPart(crossing->GetObject(), this, __LINE__, failed));
        auto* first = object != nullptr || unloaded
                          ? dynamic_cast<FPoint*>(LoadCrossingPart(crossing->GetFirstPoint(), this, __LINE__, failed))
                          : nullptr;
        auto* second = first != nullptr
                           ? dynamic_cast<FPoint*>(LoadCrossingPart(crossing->GetSecondPoint(), this, __LINE__, failed))
                           : nullptr;
        if ((object == nullptr && !unloaded) || first == nullptr || second == nullptr) {
            if (second != nullptr) second->Forget();
            if (first != nullptr) first->Forget();
            if (object != nullptr) object->Forget();
            continue;
        }
        const int32_t objectType = object != nullptr ? object->GetObjectType() : unloadedType;
        auto* section = new FSortedSkewPoint(crossing->GetCutPoint(), objectType, false);
        ProjectOntoSection(AsFWindow(this), start, end, *section, first, second);
        bool consumed = false;
        switch (object != nullptr ? object->GetTypeIndex() : crossing->GetEntityType()) {
        case kEntityReceiver:
        case kEntityRoadway: {
            const bool receiver = object->GetTypeIndex() == kEntityReceiver;
            FPolylineObject* made = nullptr;
            float y = section->GetY();
            if (receiver) {
                auto* cut = static_cast<FReceiver*>(object);
                made = preferences->NewRVReceiverCopy(design, cut);
                y += cut->theHeight.Value();
            } else {
                made = preferences->NewRVSourceCopy(design, static_cast<FRoadway*>(object),
                                                    dynamic_cast<FRoadPoint*>(first));
                y += kRoadwayAboveGround;
            }
            if (made == nullptr) break;
            FPoint* point = made->NewPoint(preferences, nullptr);
            if (point == nullptr) {
                made->Forget();
                break;
            }
            point->X() = section->GetX();
            point->Y() = y;
            point->Z() = 0;
            // The member and its point are written by the surface's deep store below, which
            // reaches them through the design: a deep store of each here would write the design
            // and every member made before it again.
            status = point->Assign(base);
            if (status < 0) ReportPlanError(status, __LINE__);
            status = made->Assign(base);
            if (status >= 0) status = made->GetPointSet()->Append(point, 1);
            if (status >= 0)
                status = receiver ? design->theReceivers.Append(made, 1) : design->theSources.Append(made, 1);
            if (status < 0) ReportPlanError(status, __LINE__);
            point->Forget();
            made->Forget();
            break;
        }
        case kEntityBarrier: {
            auto* barrier = static_cast<FBarrier*>(object);
            auto* top = dynamic_cast<FBarrierPoint*>(first);
            const float h = top != nullptr ? top->theHeight.Value() : 0.0f;
            const float slope = barrier->theRun != 0.0f ? std::fabs(barrier->theRise / barrier->theRun) : 0.0f;
            if (barrier->theType == 1 && slope > kLeastBermSlope && slope < kGreatestBermSlope) {
                const double a = SectionWidth(start, end, first, second, barrier->theTopWidth.Value() * 0.5f);
                const double b = SectionWidth(start, end, first, second, static_cast<float>(a + h / slope));
                section->X() = section->GetX() - b;
                AddOutlinePoints(section, h, static_cast<float>(2 * b), static_cast<float>(2 * a), &profile);
            } else {
                AddOutlinePoints(section, h, 0.0f, 0.0f, &profile);
            }
            consumed = true;
            break;
        }
        case kEntityBuilding:
            AddOutlinePoints(section, static_cast<FBuilding*>(object)->theAverageHeight.Value(), kBlockWidth,
                             kBlockWidth, &profile);
            consumed = true;
            break;
        case kEntityTerrainLine:
            break;
        case kEntityTreeZone:
            AddOutlinePoints(section, static_cast<FTreeZone*>(object)->theAverageHeight.Value(), kBlockWidth,
                             kBlockWidth, &profile);
            consumed = true;
            break;
        default:
            // Ground zones and every other kind contribute nothing.
            delete section;
            section = nullptr;
            consumed = true;
            break;
        }
        if (!consumed) profile.Add(section);
        second->Forget();
        first->Forget();
        if (object != nullptr) object->Forget();
    }
    crossings.reset();

    RVSurface* surface = preferences->NewRVSurface(design, nullptr);
    status = surface != nullptr ? surface->Assign(base) : -1;
    if (status < 0) {
        ReportPlanError(status, __LINE__);
        // The design will never be shown: what was stored for it goes in the same transaction.
        status = DeleteUnstoredDesign(design);
        if (status != 0) ReportPlanError(status, __LINE__);
        if (surface != nullptr) surface->Forget();
        start->Forget();
        end->Forget();
        design->Forget();
        numbering.reset();
        preferences->Forget();
        return EndSection(true);
    }

    // The profile runs from its first point higher than the one after it to its last point higher
    // than the one before it.
    const std::vector<FSortedSkewPoint*> points(profile.Points().begin(), profile.Points().end());
    std::size_t first = 0;
    while (first + 1 < points.size() && !(points[first + 1]->GetY() < points[first]->GetY())) ++first;
    std::size_t last = points.empty() ? 0 : points.size() - 1;
    while (!points.empty() && last - first + 1 > 2 && !(points[last - 1]->GetY() < points[last]->GetY())) --last;

    int16_t nesting = 0;
    {
        for (std::size_t i = first; i < points.size() && i <= last; ++i) {
            FSortedSkewPoint* p = points[i];
            if (i == first) start->Z() = p->GetY();
            end->Z() = p->GetY();
            if (p->bermStart)
                ++nesting;
            else if (p->bermEnd)
                --nesting;
            // Receivers and roadways inside an outline stand on it, not on the ground.
            if ((p->objectType == FObjectTypeReceiver || p->objectType == FObjectTypeRoadway) && nesting > 0)
                continue;
            FPoint* point = surface->NewPoint(preferences, nullptr);
            if (point == nullptr) continue;
            point->X() = p->GetX();
            point->Y() = p->GetY();
            point->Z() = 0;
            // The surface's deep store below writes the point, held by the surface's set: a store
            // of its own here would write it twice.
            status = point->Assign(base);
            if (status >= 0) status = surface->GetPointSet()->Append(point, 1);
            if (status < 0) ReportPlanError(status, __LINE__);
            point->Forget();
        }
    }
    status = design->theSurfaces.Append(surface, 1);
    if (status < 0) ReportPlanError(status, __LINE__);
    status = surface->Store(OdDEEP);
    if (status < 0) ReportPlanError(status, __LINE__);
    surface->Forget();
    numbering.reset();
    preferences->Forget();
    profile.Flush();

    for (FPoint* point : {start, end}) {
        status = point->Store(OdDEEP);
        if (status < 0) ReportDbError(nullptr, status, kPlanViewSource, __LINE__);
        point->Forget();
    }

    auto* view = dynamic_cast<FParallelBarrierView*>(OpenParallelBarrierView(&GetDocument()));
    if (view == nullptr) {
        // Nobody can remember the design: it goes with what was stored for it.
        status = DeleteUnstoredDesign(design);
        if (status != 0) ReportPlanError(status, __LINE__);
        design->Forget();
        return EndSection(true);
    }
    view->SetDesign(design);
    view->MarkDesignUnstored();
    view->SetDirty(true, true);
    // The design's line is drawn with the plan's next paint: drawn at once, its client context
    // would first paint the whole plan into the backing image whenever the plan was invalidated
    // since its last paint, as it mostly is by then.
    if (drawingData != nullptr) drawingData->AddObjectEntities(design, kEntitiesAdd, true, false);
    NotifyObjectChange(this, design, nullptr, vnObjectAdded, 1, false);
    design->Forget();
    EndSection(true);
}
