// The plan view's contour state, the test plan view, the launch dialogs and the file dialogs (see
// appsvc/planview.h).
#include <appsvc/planview.h>

#include <odcore/odobject.h>

#include <tg/tg_database.h>

#include <cctype>

// ---- FContourTracker --------------------------------------------------------------------------

void FContourTracker::DetachGrid() {
    // Only the grid is forgotten; the zone polygons stay.
    gridFlag = false;
    gridPath.clear();
    gridName.clear();
}

void FContourTracker::AttachGrid(const std::string& path) {
    gridFlag = true;
    gridPath = path;
    // The colon is a separator too, so "c:run1.grd" gives "RUN1.GRD", just as "c:\data\run1.grd"
    // does. A path without a separator is used whole, and one that ends in a separator gives an
    // empty name.
    const std::size_t cut = path.find_last_of("/\\:");
    gridName = cut == std::string::npos ? path : path.substr(cut + 1);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : gridName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void FContourTracker::SetZonePolygons(std::vector<TG_PNT_2D> outline) {
    // The old outline goes in every case, so passing too few vertices is also the way to clear the
    // zone.
    zonePolygons.clear();
    // Fewer than three vertices enclose nothing.
    if (outline.size() >= 3) zonePolygons.push_back(std::move(outline));
}

// Pairs the two arrays into points, each of which must hold at least count values. A count of 0 or
// less or a null array makes an empty outline, which clears the zone.
void FContourTracker::SetZonePolygons(int16_t count, const float* xs, const float* ys) {
    std::vector<TG_PNT_2D> outline;
    if (count > 0 && xs != nullptr && ys != nullptr) {
        outline.reserve(static_cast<std::size_t>(count));
        for (int16_t i = 0; i < count; ++i) outline.push_back(TG_PNT_2D{xs[i], ys[i]});
    }
    SetZonePolygons(std::move(outline));
}

// ---- FTestPlanView ----------------------------------------------------------------------------

FTestPlanView::FTestPlanView(FRunDocument* document)
    : document(document), viewDrawing(TG_CREATE_DATA_AREA()), documentDrawing(TG_CREATE_DATA_AREA()) {}

FTestPlanView::~FTestPlanView() {
    // Both data areas were created by the constructor and belong to this view.
    TG_PURGE_DATA_AREA(viewDrawing);
    TG_PURGE_DATA_AREA(documentDrawing);
}

// ---- Launch dialogs ---------------------------------------------------------------------------

namespace {

// Headless: nobody can enter a design name.
class CancellingLaunchUi : public FContourLaunchUi {
public:
    // The places stay null, as the dialog's constructor left them.
    int Run(FContourLaunchDialog&) override { return kAnswerCancel; }
};

CancellingLaunchUi& HeadlessLaunchUi() {
    static CancellingLaunchUi ui;
    return ui;
}
// Null means the headless interface. Neither a lock nor an atomic guards this pointer, so install
// interfaces and run dialogs on one thread.
FContourLaunchUi* installedLaunchUi = nullptr;

// Headless: nothing is chosen.
class NoFileDialogUi : public FFileDialogUi {
public:
    // Returning false leaves the caller's path unchanged.
    bool AskSavePath(FWindow*, const FFileDialogRequest&, std::string&) override { return false; }
    bool AskOpenPath(FWindow*, const FFileDialogRequest&, std::string&) override { return false; }
};

NoFileDialogUi& HeadlessFileDialogUi() {
    static NoFileDialogUi ui;
    return ui;
}
FFileDialogUi* installedFileDialogUi = nullptr;

}  // namespace

FContourLaunchDialog::FContourLaunchDialog(FWindow* parent, int kind, OdObject* zone, OdObject** design,
                                           FRunDocument* document)
    : FContourLaunchDialog(parent, kind, zone, design, nullptr, document, kContourLaunchDialogResource) {}

FContourLaunchDialog::FContourLaunchDialog(FWindow* parent, int kind, OdObject* zone, OdObject** first,
                                           OdObject** second, FRunDocument* document, int resourceId)
    : parent(parent), kind(kind), zone(zone), document(document), resourceId(resourceId) {
    // The caller's variables are set to null at once, so after a cancelled dialog they hold no
    // stale design. A null place is skipped and takes no index: if only second is given, it has
    // index 0. The dialog keeps the addresses, so the variables must outlive it.
    for (OdObject** place : {first, second}) {
        if (place == nullptr) continue;
        *place = nullptr;
        places.push_back(place);
    }
}

// The interface is looked up at each run, so one installed after the dialog was made is still
// used.
int FContourLaunchDialog::Execute() { return CurrentContourLaunchUi().Run(*this); }

void FContourLaunchDialog::SetDesign(int index, OdObject* design) {
    // An index without a place is ignored, so a script may offer more designs than the dialog has
    // places for.
    if (index >= 0 && index < Places()) *places[static_cast<std::size_t>(index)] = design;
}

FMultiContourLaunchDialog::FMultiContourLaunchDialog(FWindow* parent, int kind, OdObject* zone,
                                                     OdObject** first, OdObject** second,
                                                     FRunDocument* document)
    : FContourLaunchDialog(parent, kind, zone, first, second, document, kMultiContourLaunchDialogResource) {}

FContourLaunchUi& CurrentContourLaunchUi() {
    return installedLaunchUi != nullptr ? *installedLaunchUi : HeadlessLaunchUi();
}

FContourLaunchUi* SetContourLaunchUi(FContourLaunchUi* ui) {
    // Asked before the swap and through the getter, so the caller receives the headless interface
    // instead of null.
    FContourLaunchUi* previous = &CurrentContourLaunchUi();
    installedLaunchUi = ui;
    return previous;
}

FScriptedContourLaunchUi& FScriptedContourLaunchUi::Answer(int endCode, std::vector<OdObject*> designs) {
    replies.push_back(Reply{endCode, std::move(designs)});
    return *this;
}

// Notes what the dialog looked like before looking for a reply, so unscripted runs are recorded
// too. Without a reply left the run is cancelled. Designs are handed over only with kAnswerOk;
// with another code they are dropped along with the reply.
int FScriptedContourLaunchUi::Run(FContourLaunchDialog& dialog) {
    seen.push_back(Seen{dialog.ResourceId(), dialog.Kind(), dialog.Zone(), dialog.Places()});
    if (replies.empty()) return kAnswerCancel;
    Reply reply = std::move(replies.front());
    replies.pop_front();
    if (reply.endCode == kAnswerOk) {
        // The position in the list is the index of the place. A null design still takes its
        // position, so {null, B} leaves the first place null and puts B in the second.
        for (std::size_t i = 0; i < reply.designs.size(); ++i) {
            if (reply.designs[i] != nullptr) reply.designs[i]->Remember();
            dialog.SetDesign(static_cast<int>(i), reply.designs[i]);
        }
    }
    return reply.endCode;
}

// ---- File dialogs -----------------------------------------------------------------------------

FFileDialogUi& CurrentFileDialogUi() {
    return installedFileDialogUi != nullptr ? *installedFileDialogUi : HeadlessFileDialogUi();
}

FFileDialogUi* SetFileDialogUi(FFileDialogUi* ui) {
    FFileDialogUi* previous = &CurrentFileDialogUi();
    installedFileDialogUi = ui;
    return previous;
}

// An empty path scripts a cancelled dialog.
FScriptedFileDialogUi& FScriptedFileDialogUi::Choose(std::string path) {
    paths.push_back(std::move(path));
    return *this;
}

// Save and open questions draw on one queue, so the paths must be scripted in the order the
// dialogs will appear. With nothing queued, the answer is false and path is unchanged; a queued
// empty path also gives false but empties path.
bool FScriptedFileDialogUi::Next(const FFileDialogRequest& request, std::string& path) {
    requests.push_back(request);
    if (paths.empty()) return false;
    path = std::move(paths.front());
    paths.pop_front();
    return !path.empty();
}

bool FScriptedFileDialogUi::AskSavePath(FWindow*, const FFileDialogRequest& request, std::string& path) {
    return Next(request, path);
}

bool FScriptedFileDialogUi::AskOpenPath(FWindow*, const FFileDialogRequest& request, std::string& path) {
    return Next(request, path);
}
