// The templates of the windows on a run, FindOrCreateView and the openers.
#include <ui/viewtmpl.h>

#include <ui/gvsdoc.h>
#include <ui/gvsview.h>
#include <ui/listview.h>
#include <ui/odaxdoc.h>

#include <uiframe/frame.h>

#include <algorithm>

// The base class gets a factory for run documents, but its view factory returns null: the views
// are made by ConstructView with the maker that Bind supplies. A template thus exists before the
// module that owns its view class has bound it. The openers further down go through
// FindOrCreateView or CreateTyped and turn the view into the type they promise with CastResult.
FGVSDocTemplate::FGVSDocTemplate(std::string description, std::string filter, std::string defaultExt,
                                 long flags)
    : uiframe::TDocTemplate(std::move(description), std::move(filter), {}, std::move(defaultExt), flags,
                            [](uiframe::TDocument* parent) { return MakeRunDocument(parent); },
                            [](uiframe::TDocument&) -> uiframe::TView* { return nullptr; }) {}

// The two belong together: the maker builds the view and the cast gives it as the type that the
// openers expect behind the untyped pointer.
void FGVSDocTemplate::Bind(ViewMaker viewMaker, ResultCast resultCast) {
    maker = std::move(viewMaker);
    cast = std::move(resultCast);
}

// From here on ConstructView and CastResult give null until the template is bound again, so the
// openers that return typed views give null.
void FGVSDocTemplate::Unbind() {
    maker = nullptr;
    cast = nullptr;
}

// The cast of a null document gives null, so this one test also guards the callers that go on to
// dereference the document.
bool FGVSDocTemplate::IsMyKindOfDoc(uiframe::TDocument* document) {
    return dynamic_cast<FGVSDocument*>(document) != nullptr;
}

// Gives no view for a document that is not a run or while the template is unbound.
uiframe::TView* FGVSDocTemplate::ConstructView(uiframe::TDocument& document) {
    auto* run = dynamic_cast<FGVSDocument*>(&document);
    if (run == nullptr || !maker) return nullptr;
    return maker(*run);
}

// The result is untyped because the templates hand out different classes. The cast may shift the
// address, so the receiver must cast back to exactly the bound result type and not to another base
// of the view.
void* FGVSDocTemplate::CastResult(uiframe::TView* view) const {
    return view != nullptr && cast ? cast(view) : nullptr;
}

// ---- the templates ----

namespace {

constexpr long kPlanFlags = 0x4C002002;
constexpr long kShownFlags = 0x4C001002;
constexpr long kHiddenFlags = 0x4E001002;

// Holds plain pointers. They stay good because each template is a function-local static that lives
// until the program ends.
std::vector<FGVSDocTemplate*>& TemplateList() {
    static std::vector<FGVSDocTemplate*> list;
    return list;
}

// Compares by address, so repeated registration is harmless and the first order is kept.
void RegisterOnce(FGVSDocTemplate& tpl) {
    auto& list = TemplateList();
    if (std::find(list.begin(), list.end(), &tpl) == list.end()) list.push_back(&tpl);
}

// The list views are this module's own classes: bound from the start.
void BindToListView(FGVSDocTemplate& tpl) {
    BindViewTemplate<FListViewWindow, FListViewWindow>(
        tpl, [](FGVSDocument& run) { return new FListViewWindow(run, nullptr); });
}

}  // namespace

// Each use defines an accessor with its own static template, built on the first call. The address
// of that object is its identity: binding, registration and the index functions all rely on
// getting the same one back.
#define RKV_TEMPLATE(name, description, filter, ext, flags) \
    FGVSDocTemplate& name() {                               \
        static FGVSDocTemplate tpl(description, filter, ext, flags); \
        return tpl;                                         \
    }

// For input dialogs the description is also the view name that FindOrCreateDialog searches for. It
// must therefore match the name the open dialog answers to, or a second dialog opens instead.
RKV_TEMPLATE(PlanViewTemplate, "Plan View", "", "", kPlanFlags)
RKV_TEMPLATE(PerspectiveViewTemplate, "Perspective View", "*", "RUN", kShownFlags)
RKV_TEMPLATE(SkewViewTemplate, "Skew Section", "*", "RUN", kHiddenFlags)
RKV_TEMPLATE(ArcViewTemplate, "Roadway Profile View", "*", "RUN", kHiddenFlags)
RKV_TEMPLATE(BarrierElevationViewTemplate, "Barrier View", "*", "RUN", kHiddenFlags)
RKV_TEMPLATE(ParallelBarrierViewTemplate, "Parallel Barrier View", "*", "RUN", kHiddenFlags)
RKV_TEMPLATE(BarrierDialogTemplate, "Barrier Input", "*", "RUN", kShownFlags)
RKV_TEMPLATE(RoadwayDialogTemplate, "Roadway Input", "*", "RUN", kShownFlags)
RKV_TEMPLATE(ReceiverDialogTemplate, "Receiver Input", "*", "RUN", kShownFlags)
RKV_TEMPLATE(ElevationLineDialogTemplate, "Terrain Line Input", "*", "RUN", kShownFlags)
RKV_TEMPLATE(GroundZoneDialogTemplate, "Ground Zone Input", "*", "RUN", kShownFlags)
RKV_TEMPLATE(TreeZoneDialogTemplate, "Tree Zone Input", "*", "RUN", kShownFlags)
RKV_TEMPLATE(BuildingDialogTemplate, "Building Row Input", "*", "RUN", kShownFlags)
RKV_TEMPLATE(ContourZoneDialogTemplate, "Contour Zone Input", "*", "RUN", kShownFlags)
RKV_TEMPLATE(TrafficDialogTemplate, "Traffic Input", "*", "RUN", kShownFlags)
RKV_TEMPLATE(EmissionDialogTemplate, "User-defined Vehicles", "*", "RUN", kShownFlags)
RKV_TEMPLATE(ParallelSourceDialogTemplate, "Parallel Roadways Input", "*", "RUN", kHiddenFlags)
RKV_TEMPLATE(ParallelSurfaceDialogTemplate, "Parallel Cross Section Input", "*", "RUN", kHiddenFlags)
RKV_TEMPLATE(ParallelReceiverDialogTemplate, "Parallel Analysis Location Input", "*", "RUN", kHiddenFlags)

#undef RKV_TEMPLATE

FGVSDocTemplate& ListViewTemplate() {
    static FGVSDocTemplate tpl("List View", "*", "RUN", kHiddenFlags);
    // A static initialiser runs once, so the template is bound on the first call only; a later
    // Unbind is not undone by calling this again.
    static const bool bound = (BindToListView(tpl), true);
    (void)bound;
    return tpl;
}

// Has the same description as the list view template and makes the same window class. The two can
// be told apart by address, not by description.
FGVSDocTemplate& OutputViewTemplate() {
    static FGVSDocTemplate tpl("List View", "*.*", "OUT", kShownFlags);
    static const bool bound = (BindToListView(tpl), true);
    (void)bound;
    return tpl;
}

// Calling the accessors builds the templates, and the list keeps the order written here. It can be
// called again without adding anything twice.
void RegisterViewTemplates() {
    for (FGVSDocTemplate* tpl :
         {&PlanViewTemplate(), &PerspectiveViewTemplate(), &SkewViewTemplate(), &ArcViewTemplate(),
          &BarrierElevationViewTemplate(), &ParallelBarrierViewTemplate(), &ListViewTemplate(),
          &OutputViewTemplate()})
        RegisterOnce(*tpl);
}

// Goes into the same list as the views; whichever of the two functions runs first has its
// templates first.
void RegisterInputDialogTemplates() {
    for (FGVSDocTemplate* tpl :
         {&BarrierDialogTemplate(), &RoadwayDialogTemplate(), &ReceiverDialogTemplate(),
          &ElevationLineDialogTemplate(), &GroundZoneDialogTemplate(), &TreeZoneDialogTemplate(),
          &BuildingDialogTemplate(), &ContourZoneDialogTemplate(), &TrafficDialogTemplate(),
          &EmissionDialogTemplate(), &ParallelSourceDialogTemplate(), &ParallelSurfaceDialogTemplate(),
          &ParallelReceiverDialogTemplate()})
        RegisterOnce(*tpl);
}

const std::vector<FGVSDocTemplate*>& RegisteredViewTemplates() { return TemplateList(); }

// ---- finding and opening ----

uiframe::TView* FindOrCreateView(uiframe::TDocument* document, FGVSDocTemplate& tpl, const char* viewName) {
    // Checked before anything else, because the document is dereferenced below.
    if (!FGVSDocTemplate::IsMyKindOfDoc(document)) return nullptr;
    FWaitCursor hourglass;
    // Without a name there is no search, and each call makes a new view.
    if (viewName != nullptr) {
        // The name travels as a number in the notification's argument, and the views of the
        // document are asked whether it is theirs.
        uiframe::TView* found =
            document->QueryViews(vnQueryViewName, reinterpret_cast<intptr_t>(viewName), nullptr);
        if (found != nullptr) {
            uiframe::TWindow* window = found->GetWindow();
            if (window != nullptr) {
                // A minimised window has to be restored, which SW_SHOW does not do. For the others
                // SW_SHOW keeps the present size, where SW_SHOWNORMAL would undo a maximised
                // window.
                ShowViewWindow(window, IsWindowIconic(window) ? uiframe::SW_SHOWNORMAL : uiframe::SW_SHOW);
                // The parent, for a view in an MDI child its frame, is what has to come to the
                // front.
                if (window->GetParent() != nullptr) window->GetParent()->BringWindowToTop();
            }
            // The found view is returned even when it has no window to show, so no second one is
            // made under the same name.
            return found;
        }
    }
    return tpl.CreateView(*document, kCreateViewFlags);
}

namespace {

// A new view of tpl on a run document, as the template's result type.
void* CreateTyped(uiframe::TDocument* document, FGVSDocTemplate& tpl, long flags) {
    // Does not search for an open view: each successful call makes another. Null can also mean
    // that the template is not bound.
    if (!FGVSDocTemplate::IsMyKindOfDoc(document)) return nullptr;
    return tpl.CastResult(tpl.CreateView(*document, flags));
}

// The static cast is right only for templates bound with FObjectView as their result type, as
// BindSkewViewTemplate does.
FObjectView* CreateObjectView(uiframe::TDocument* document, FGVSDocTemplate& tpl) {
    return static_cast<FObjectView*>(CreateTyped(document, tpl, kCreateViewFlags));
}

// The open dialog of the template's description, else a new one.
FInputDialog* FindOrCreateDialog(uiframe::TDocument* document, FGVSDocTemplate& tpl) {
    // An open dialog is brought forward and returned, so asking twice gives the same one. The
    // templates used here must be bound with FInputDialog as their result type.
    return static_cast<FInputDialog*>(
        tpl.CastResult(FindOrCreateView(document, tpl, tpl.GetDescription().c_str())));
}

}  // namespace

// Passes no name, so each call opens a further plan view; the result only tells whether that
// worked.
bool OpenPlanView(uiframe::TDocument* document) {
    return FindOrCreateView(document, PlanViewTemplate(), nullptr) != nullptr;
}

bool OpenPerspectiveView(uiframe::TDocument* document) {
    return FindOrCreateView(document, PerspectiveViewTemplate(), nullptr) != nullptr;
}

// This and the following section openers make a new view on each call, since several sections of
// one run can be open together.
FObjectView* OpenArcView(uiframe::TDocument* document) { return CreateObjectView(document, ArcViewTemplate()); }
FObjectView* OpenSkewView(uiframe::TDocument* document) { return CreateObjectView(document, SkewViewTemplate()); }
FObjectView* OpenParallelBarrierView(uiframe::TDocument* document) {
    return CreateObjectView(document, ParallelBarrierViewTemplate());
}
FObjectView* OpenBarrierElevationView(uiframe::TDocument* document) {
    return CreateObjectView(document, BarrierElevationViewTemplate());
}

// Relies on BindToListView, which names FListViewWindow as the result type.
FListViewWindow* OpenListView(uiframe::TDocument* document) {
    return static_cast<FListViewWindow*>(CreateTyped(document, ListViewTemplate(), kCreateViewFlags));
}

// The input dialogs from here on are found by description before a new one is made, except for
// traffic input, which has its own way below.
FInputDialog* OpenBarrierDialogView(uiframe::TDocument* d) { return FindOrCreateDialog(d, BarrierDialogTemplate()); }
FInputDialog* OpenRoadwayDialogView(uiframe::TDocument* d) { return FindOrCreateDialog(d, RoadwayDialogTemplate()); }
FInputDialog* OpenReceiverDialogView(uiframe::TDocument* d) {
    return FindOrCreateDialog(d, ReceiverDialogTemplate());
}
FInputDialog* OpenElevationLineDialogView(uiframe::TDocument* d) {
    return FindOrCreateDialog(d, ElevationLineDialogTemplate());
}
FInputDialog* OpenGroundZoneDialogView(uiframe::TDocument* d) {
    return FindOrCreateDialog(d, GroundZoneDialogTemplate());
}
FInputDialog* OpenContourZoneDialogView(uiframe::TDocument* d) {
    return FindOrCreateDialog(d, ContourZoneDialogTemplate());
}
FInputDialog* OpenTreeZoneDialogView(uiframe::TDocument* d) { return FindOrCreateDialog(d, TreeZoneDialogTemplate()); }
FInputDialog* OpenBuildingDialogView(uiframe::TDocument* d) {
    return FindOrCreateDialog(d, BuildingDialogTemplate());
}
FInputDialog* OpenParallelSurfaceDialogView(uiframe::TDocument* d) {
    return FindOrCreateDialog(d, ParallelSurfaceDialogTemplate());
}
FInputDialog* OpenParallelSourceDialogView(uiframe::TDocument* d) {
    return FindOrCreateDialog(d, ParallelSourceDialogTemplate());
}
FInputDialog* OpenParallelReceiverDialogView(uiframe::TDocument* d) {
    return FindOrCreateDialog(d, ParallelReceiverDialogTemplate());
}

// Searches by description like the others but reports only success, so the view is not cast and
// its result type does not matter here.
bool OpenEmissionDialogView(uiframe::TDocument* document) {
    return FindOrCreateView(document, EmissionDialogTemplate(), EmissionDialogTemplate().GetDescription().c_str()) !=
           nullptr;
}

// Always makes a new dialog, and creates it with the template's own flags where the other openers
// use kCreateViewFlags.
FInputDialog* OpenTrafficDialogView(uiframe::TDocument* document) {
    return static_cast<FInputDialog*>(CreateTyped(document, TrafficDialogTemplate(), TrafficDialogTemplate().GetFlags()));
}

// ---- helpers ----

int IndexOfPointer(const void* pointer, const void* const* array, int count) {
    // Zero has three meanings: the first entry, an entry that is not there, and no array at all.
    // For an array of a, b, c the pointer b gives 1, while an unknown pointer gives 0, the same as
    // a.
    if (array == nullptr) return 0;
    for (int i = 0; i < count; ++i)
        if (array[i] == pointer) return i;
    return 0;
}

namespace {

int IndexOfTemplate(const uiframe::TDocTemplate* tpl, uiframe::TDocTemplate* const* templates, int count) {
    if (templates == nullptr || count <= 0) return 0;
    // The pointers are copied because an array of template pointers cannot be read as an array of
    // untyped ones. Both sides are converted from the base class, so equal objects give equal
    // addresses.
    std::vector<const void*> pointers(templates, templates + count);
    return IndexOfPointer(tpl, pointers.data(), count);
}

// The window that is minimised and restored on the screen: the MDI child frame of a view's
// window, else the window itself.
uiframe::TWindow* ScreenFrameOf(uiframe::TWindow* window) {
    // A window without a parent, or with a parent of another kind, stands for itself.
    auto* frame = dynamic_cast<uiframe::TMDIChild*>(window->GetParent());
    return frame != nullptr ? frame : window;
}

}  // namespace

int IndexOfPlanViewTemplate(uiframe::TDocTemplate* const* templates, int count) {
    return IndexOfTemplate(&PlanViewTemplate(), templates, count);
}

int IndexOfOutputViewTemplate(uiframe::TDocTemplate* const* templates, int count) {
    return IndexOfTemplate(&OutputViewTemplate(), templates, count);
}

// Either of the two may be the minimised one: the view's own window or the child frame around it.
bool IsWindowIconic(uiframe::TWindow* window) {
    if (window == nullptr) return false;
    return window->IsIconic() || ScreenFrameOf(window)->IsIconic();
}

// Both windows get the same command, the view first and then its frame. Where the window is its
// own frame it is shown only once.
void ShowViewWindow(uiframe::TWindow* window, int showCommand) {
    if (window == nullptr) return;
    window->ShowWindow(showCommand);
    uiframe::TWindow* frame = ScreenFrameOf(window);
    if (frame != window) frame->ShowWindow(showCommand);
}
