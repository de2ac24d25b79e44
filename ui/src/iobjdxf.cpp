// The DXF commands of the input view: Import DXF File (51), Find DXF Path (218) and the conversion
// of a chain of selected DXF segments into a new run object (219-225). The import, the path search,
// the check and ordering of the chain and the coincidence of two points belong to the DXF import
// module, reached through InputImportFunctions() (an empty entry does nothing).
//
// A conversion makes new points of the new object's kind at the chain's coordinates (the DXF
// polylines stay in the run): the first segment is turned by the second so that the chain runs
// from one free end to the other; a closed kind leaves out a closing point equal to the first, and
// no object takes more points than its largest point count (a receiver takes the chain's first).
#include <ui/iobjview.h>

#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/iobjedit.h>
#include <ui/odaxdoc.h>
#include <ui/scrnlist.h>
#include <ui/shellservices.h>
#include <ui/statbar.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>

#include <nobject/dictclasses.h>

#include <scrnenty/scrnenty.h>

#include <functional>
#include <vector>

namespace {

using Factory = std::function<FPolylineObject*(FPreferences*)>;

bool RunHasDXFPolylines(FGVSDocument* run) {
    FDXFPolylineAllSet* extent = run != nullptr ? run->DXFPolylines() : nullptr;
    return extent != nullptr && extent->GetNum() != 0;
}

// Commands 219-225: the chain checked and ordered, a new object of the factory's kind assigned
// to the run, then built from the chain.
void ConvertChain(FInputObjectView* view, const Factory& factory) {
    const FInputImportFunctions& imports = InputImportFunctions();
    if (!imports.convertDXFSegments || !imports.convertDXFSegments(view, view->GetSelection())) return;
    FGVSDocument* run = view->GetRunDocument();
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    if (preferences == nullptr) return;
    FPolylineObject* object = factory(preferences);
    preferences->Forget();
    if (object == nullptr) return;
    const int r = object->Assign(run->GetBase());
    if (r < 0) ReportDbError(AsFWindow(view), r, kInputViewSource, __LINE__);
    view->BuildObjectFromDXFChain(object);
}

}  // namespace

void FInputObjectView::CmImportDXF() {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr || !run->SuspendEditing(kMsgApplyBeforeDxfImport, kMsgSaveBeforeDxfImport, OdMB_YESNOCANCEL))
        return;
    bool background = false;
    const FInputImportFunctions& imports = InputImportFunctions();
    auto* shared = dynamic_cast<FTGData*>(run->GetDrawingData());
    if (imports.importDXFFile && imports.importDXFFile(this, &background, shared)) {
        viewFilter.SetFlag(FViewFilter::kDXFBackground, background);
        viewFilter.SetFlag(FViewFilter::kDXFObjects, !background);
        dxfImported = true;
        dxfImportedAsObjects = !background;
        if (theStatusBar != nullptr) theStatusBar->ShowFilter(viewFilter);
        if (drawingData != nullptr) drawingData->BuildLayerTable(&viewFilter, this, 1);
        if (IsWindow()) Invalidate(true);
    }
    run->ResumeEditing();
}

void FInputObjectView::CmFindDXFPath() {
    if (InputImportFunctions().findDXFPath) InputImportFunctions().findDXFPath(this);
}

void FInputObjectView::CmConvertDXFToBarrier() {
    ConvertChain(this, [](FPreferences* p) { return p->NewBarrier(nullptr); });
}
void FInputObjectView::CmConvertDXFToReceiver() {
    ConvertChain(this, [](FPreferences* p) { return p->NewReceiver(nullptr); });
}
void FInputObjectView::CmConvertDXFToRoadway() {
    ConvertChain(this, [](FPreferences* p) { return p->NewRoadway(nullptr); });
}
void FInputObjectView::CmConvertDXFToBuilding() {
    ConvertChain(this, [](FPreferences* p) { return p->NewBuilding(nullptr); });
}
void FInputObjectView::CmConvertDXFToTerrainLine() {
    ConvertChain(this, [](FPreferences* p) { return p->NewElevationLine(nullptr); });
}
void FInputObjectView::CmConvertDXFToGroundZone() {
    ConvertChain(this, [](FPreferences* p) { return p->NewGroundZone(nullptr); });
}
void FInputObjectView::CmConvertDXFToTreeZone() {
    ConvertChain(this, [](FPreferences* p) { return p->NewTreeZone(nullptr); });
}

void FInputObjectView::CeFindDXFPath(uiframe::TCommandEnabler& enabler) {
    enabler.Enable(RunHasDXFPolylines(GetRunDocument()));
}

void FInputObjectView::CeConvertDXFSegments(uiframe::TCommandEnabler& enabler) {
    enabler.Enable(!selection->IsEmpty() && RunHasDXFPolylines(GetRunDocument()));
}

// The object is the caller's new object (one link count), given over: it is released on every
// path; an object that got no point stays unstored and goes.
void FInputObjectView::BuildObjectFromDXFChain(FPolylineObject* object) {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr || object == nullptr) {
        if (object != nullptr) object->Forget();
        return;
    }
    if (run->QueryEditingViews(1, kMsgApplyOtherDialogs, nullptr) != nullptr) {
        object->Forget();
        return;
    }
    if (selection->IsEmpty()) {
        AskUser(AsFWindow(this), ProgramString(kMsgNoObjectsSelected), kCaptionDxfConversion, OdMB_OK);
        object->Forget();
        return;
    }
    FPreferences* preferences = run->GetRunPreferences();
    if (preferences == nullptr) {
        object->Forget();
        return;
    }
    ShowCursor(uiframe::IDC_WAIT);
    const std::vector<FScreenEntity*> chain(selection->begin(), selection->end());
    const auto coincide = [](FPointOnDemand* a, FPointOnDemand* b) {
        const FInputImportFunctions& imports = InputImportFunctions();
        return imports.pointsCoincide && imports.pointsCoincide(a, b);
    };
    FPointOnDemandLSet* points = object->GetPointSet();
    // Appends a point of the chain while the object has room for it; → 0 or the failing status.
    const auto append = [&](FPointOnDemand* dxfPoint) {
        if (points == nullptr || points->GetNum() >= static_cast<uint32_t>(object->GetMaxPoints())) return 0;
        return AppendConvertedPoint(object, dxfPoint, run->GetBase(), preferences);
    };
    const auto finish = [&](int status, int line) {
        preferences->Forget();
        if (status != 0) ReportInputError(status, line);
        object->Forget();
        ShowCursor(uiframe::IDC_ARROW);
    };

    // start: the chain's first point; open: its free end, still to be appended.
    FPointOnDemand* start = chain.front()->GetFirstPoint();
    FPointOnDemand* open = chain.front()->GetSecondPoint();
    int r = 0;
    if (chain.size() == 1) {
        if (object->IsClosed() != 0) {
            // One segment makes no area: the object goes unstored.
            finish(0, __LINE__);
            return;
        }
        run->BeginEditTransaction(this);
        r = append(start);
        if (r == 0) r = append(open);
        if (r != 0) {
            finish(r, __LINE__);
            return;
        }
    } else {
        run->BeginEditTransaction(this);
        // The first segment is turned by the second one, T.
        FPointOnDemand* t1 = chain[1]->GetFirstPoint();
        FPointOnDemand* t2 = chain[1]->GetSecondPoint();
        FPointOnDemand* first = start;
        FPointOnDemand* then = open;
        FPointOnDemand* next = nullptr;
        if (coincide(start, t1) || coincide(start, t2)) {
            first = open;
            then = start;
            next = coincide(start, t1) ? t2 : t1;
            start = open;
        } else if (coincide(open, t1) || coincide(open, t2)) {
            next = coincide(open, t1) ? t2 : t1;
        }
        if (next == nullptr) {
            // Not a joined chain (the chain check guarantees one): nothing more is made.
            finish(0, __LINE__);
            return;
        }
        r = append(first);
        if (r == 0) r = append(then);
        open = next;
        for (std::size_t i = 2; r == 0 && i < chain.size(); ++i) {
            FPointOnDemand* s1 = chain[i]->GetFirstPoint();
            FPointOnDemand* s2 = chain[i]->GetSecondPoint();
            r = append(open);
            open = coincide(open, s1) ? s2 : s1;
        }
        if (r == 0 && !(object->IsClosed() != 0 && coincide(open, start))) r = append(open);
        if (r != 0) {
            finish(r, __LINE__);
            return;
        }
    }
    preferences->Forget();
    r = object->Store(OdDEEP);
    if (r < 0) {
        ReportInputError(r, __LINE__);
        object->Forget();
        ShowCursor(uiframe::IDC_ARROW);
        return;
    }
    if (drawingData != nullptr) drawingData->AddObjectEntities(object, kEntitiesAdd, true, false);
    NotifyObjectChange(this, object, nullptr, 23, 1, false);
    object->Forget();
    EraseSelectionMarks();
    EmptySelection();
    SetDirty(true, true);
    ShowCursor(uiframe::IDC_ARROW);
    // The new object's entities were not drawn one by one: the repaint shows them.
    if (IsWindow()) Invalidate(true);
}

int FInputObjectView::AppendConvertedPoint(FPolylineObject* object, FPointOnDemand* dxfPoint, OdBase* base,
                                           FPreferences* preferences) {
    FPoint* source = nullptr;
    int r = dxfPoint->Get(source);
    if (r != 0) return r;
    FPoint* point = object->NewPoint(preferences, nullptr);
    if (point == nullptr) {
        dxfPoint->Unget(source);
        return OdERR_NO_VALID_REFERENCE;
    }
    // The new point keeps its own number (and name, for a named point).
    point->X() = source->GetX();
    point->Y() = source->GetY();
    point->Z() = source->GetZ();
    r = point->Assign(base);
    if (r >= 0) r = point->Store(OdDEEP);
    if (r >= 0) r = object->GetPointSet()->Append(point, 1);
    point->Forget();
    dxfPoint->Unget(source);
    return r < 0 ? r : 0;
}
