// The provisional "Plan View": until the graphic views exist, New and Open show a run as a list
// of its input objects, one line each: kind, name and number of points ("Roadway  Main  2
// points"). The list is read again after a revert and after a save.
#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

#include <odcore/odallset.h>
#include <odcore/odcallback.h>

#include <uiframe/docview.h>

#include <string>

namespace {

class FProvisionalPlanView : public uiframe::TListView {
public:
    explicit FProvisionalPlanView(FGVSDocument& document)
        : uiframe::TListView(document), run(document) {}

    const char* GetViewName() const override { return kPlanViewName; }

    void SetupWindow() override {
        uiframe::TListView::SetupWindow();
        Fill();
    }

    bool Notify(int event, intptr_t item) override {
        if (event == kNotifyRunReverted || event == uiframe::vnCommit) {
            if (IsWindow()) Fill();
            return false;  // a notification, not a query: others are told too
        }
        return uiframe::TView::Notify(event, item);
    }

private:
    // One line per object of the extent: "<kind>  <name>  <n> point(s)".
    template <class Kind, class Extent>
    void AddKind(Extent* extent, const char* kind) {
        if (extent == nullptr) return;
        int status = extent->Seek(0, OdSTART);
        while (status == 0) {
            Kind* object = nullptr;
            extent->Get(object, 0, OdCURRENT, nullptr, nullptr);
            if (object == nullptr) break;
            OdString name;
            object->GetName(name);
            FPointOnDemandLSet* points = object->GetPointSet();
            const unsigned count = points != nullptr ? points->GetNum() : 0;
            std::string line = std::string(kind) + "  " +
                               (name.StrGet() != nullptr ? name.StrGet() : "") + "  " +
                               std::to_string(count) + (count == 1 ? " point" : " points");
            InsertString(line);
            extent->Unget(object);
            status = extent->Seek(1, OdCURRENT);
        }
    }

    void Fill() {
        ClearList();
        AddKind<FReceiver>(run.Receivers(), "Receiver");
        AddKind<FRoadway>(run.Roadways(), "Roadway");
        AddKind<FBarrier>(run.Barriers(), "Barrier");
        AddKind<FBuilding>(run.Buildings(), "Building Row");
        AddKind<FElevationLine>(run.TerrainLines(), "Terrain Line");
        AddKind<FGroundZone>(run.GroundZones(), "Ground Zone");
        AddKind<FTreeZone>(run.TreeZones(), "Tree Zone");
        AddKind<FContourZone>(run.ContourZones(), "Contour Zone");
    }

    FGVSDocument& run;
};

}  // namespace

FRunDocTemplate* MakeProvisionalPlanViewTemplate() {
    return new FRunDocTemplate(kPlanViewName, "Run", [](uiframe::TDocument& doc) -> uiframe::TView* {
        auto* run = dynamic_cast<FGVSDocument*>(&doc);
        return run != nullptr ? new FProvisionalPlanView(*run) : nullptr;
    });
}
