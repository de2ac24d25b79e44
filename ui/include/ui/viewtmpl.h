#pragma once
// The document templates of the windows on a run (eight views, thirteen input dialogs), the
// routine FindOrCreateView that brings a view up (the open one of that name, else a new one) and
// the openers built on it.
//
// The templates are static objects, made on first use and destroyed at exit in reverse order.
// RegisterViewTemplates and RegisterInputDialogTemplates put them into the run's template list in
// the order below; the document manager and the batch calculation find the plan view's and the
// output view's template in a list with IndexOfPlanViewTemplate and IndexOfOutputViewTemplate.
//
//   template                        description                        filter ext   flags
//   PlanViewTemplate                "Plan View"                        ""     -     0x4C002002
//   PerspectiveViewTemplate         "Perspective View"                 "*"    RUN   0x4C001002
//   SkewViewTemplate                "Skew Section"                     "*"    RUN   0x4E001002
//   ArcViewTemplate                 "Roadway Profile View"             "*"    RUN   0x4E001002
//   BarrierElevationViewTemplate    "Barrier View"                     "*"    RUN   0x4E001002
//   ParallelBarrierViewTemplate     "Parallel Barrier View"            "*"    RUN   0x4E001002
//   ListViewTemplate                "List View"                        "*"    RUN   0x4E001002
//   OutputViewTemplate              "List View"                        "*.*"  OUT   0x4C001002
//   BarrierDialogTemplate           "Barrier Input"                    "*"    RUN   0x4C001002
//   RoadwayDialogTemplate           "Roadway Input"                    "*"    RUN   0x4C001002
//   ReceiverDialogTemplate          "Receiver Input"                   "*"    RUN   0x4C001002
//   ElevationLineDialogTemplate     "Terrain Line Input"               "*"    RUN   0x4C001002
//   GroundZoneDialogTemplate        "Ground Zone Input"                "*"    RUN   0x4C001002
//   TreeZoneDialogTemplate          "Tree Zone Input"                  "*"    RUN   0x4C001002
//   BuildingDialogTemplate          "Building Row Input"               "*"    RUN   0x4C001002
//   ContourZoneDialogTemplate       "Contour Zone Input"               "*"    RUN   0x4C001002
//   TrafficDialogTemplate           "Traffic Input"                    "*"    RUN   0x4C001002
//   EmissionDialogTemplate          "User-defined Vehicles"            "*"    RUN   0x4C001002
//   ParallelSourceDialogTemplate    "Parallel Roadways Input"          "*"    RUN   0x4E001002
//   ParallelSurfaceDialogTemplate   "Parallel Cross Section Input"     "*"    RUN   0x4E001002
//   ParallelReceiverDialogTemplate  "Parallel Analysis Location Input" "*"    RUN   0x4E001002
//
// The flag words: 0x40000000 delete the document with its last view, 0x08000000 open the
// document on creation, 0x04000000 keep the directory in step with the file dialog, 0x02000000
// hidden from the choice of templates; file-dialog bits 0x1000 file must exist, 0x2000 prompt to
// create, 0x0002 prompt before overwriting.
//
// Binding: a template makes its view class only once that class is bound to it (BindViewTemplate,
// by the module that builds the class); unbound, CreateView and the openers answer null. The list
// views are bound here.
#include <ui/gvsdoc.h>

#include <uiframe/docview.h>
#include <uiframe/window.h>

#include <functional>
#include <string>
#include <vector>

class FGVSDocument;
class FInputDialog;
class FListViewWindow;
class FObjectView;

// Template flag words.
inline constexpr long kTemplateDeleteDocWithLastView = 0x40000000;
inline constexpr long kTemplateOpenDocOnCreation = 0x08000000;
inline constexpr long kTemplateKeepDirectory = 0x04000000;
inline constexpr long kTemplateHidden = 0x02000000;
inline constexpr long kTemplateFileMustExist = 0x00001000;
inline constexpr long kTemplateCreatePrompt = 0x00002000;
inline constexpr long kTemplateOverwritePrompt = 0x00000002;
// The flags of a CreateView that makes a new view.
inline constexpr long kCreateViewFlags = 0x44000000;

// A template of one kind of window on a run document.
class FGVSDocTemplate : public uiframe::TDocTemplate {
public:
    // Makes the view class for a run document (with no parent); null when it could not be made.
    using ViewMaker = std::function<uiframe::TView*(FGVSDocument& document)>;
    // The view as the type the openers hand out (FObjectView*, FInputDialog*, FListViewWindow*),
    // converted where that type is complete and passed back untyped; null when the view is not of
    // the bound class.
    using ResultCast = std::function<void*(uiframe::TView* view)>;

    FGVSDocTemplate(std::string description, std::string filter, std::string defaultExt, long flags);

    void Bind(ViewMaker maker, ResultCast cast);
    void Unbind();
    bool IsBound() const { return static_cast<bool>(maker); }

    // Whether document is a run document (FGVSDocument): the only kind these templates serve.
    static bool IsMyKindOfDoc(uiframe::TDocument* document);
    // The bound class made for a run document; null when unbound, for another document, or when
    // the class made none. CreateView (document, flags) passes it to InitView (the frame gets it).
    uiframe::TView* ConstructView(uiframe::TDocument& document) override;
    // The view as the openers' result type; null for null or a view of another class.
    void* CastResult(uiframe::TView* view) const;

private:
    ViewMaker maker;
    ResultCast cast;
};

// Binds tpl to the class View, made by make, handed out by the openers as Result*. Call it where
// View is complete (the module that builds the class), e.g.
//   BindViewTemplate<FInputDialog, FBarrierDialog>(BarrierDialogTemplate(),
//       [](FGVSDocument& run) { return new FBarrierDialog(nullptr, run); });
template <class Result, class View, class Make>
void BindViewTemplate(FGVSDocTemplate& tpl, Make make) {
    tpl.Bind([make](FGVSDocument& document) -> uiframe::TView* { return make(document); },
             [](uiframe::TView* view) -> void* {
                 auto* typed = dynamic_cast<View*>(view);
                 return typed != nullptr ? static_cast<void*>(static_cast<Result*>(typed)) : nullptr;
             });
}

// ---- the templates ----
FGVSDocTemplate& PlanViewTemplate();
FGVSDocTemplate& PerspectiveViewTemplate();
FGVSDocTemplate& SkewViewTemplate();
FGVSDocTemplate& ArcViewTemplate();
FGVSDocTemplate& BarrierElevationViewTemplate();
FGVSDocTemplate& ParallelBarrierViewTemplate();
FGVSDocTemplate& ListViewTemplate();
FGVSDocTemplate& OutputViewTemplate();
FGVSDocTemplate& BarrierDialogTemplate();
FGVSDocTemplate& RoadwayDialogTemplate();
FGVSDocTemplate& ReceiverDialogTemplate();
FGVSDocTemplate& ElevationLineDialogTemplate();
FGVSDocTemplate& GroundZoneDialogTemplate();
FGVSDocTemplate& TreeZoneDialogTemplate();
FGVSDocTemplate& BuildingDialogTemplate();
FGVSDocTemplate& ContourZoneDialogTemplate();
FGVSDocTemplate& TrafficDialogTemplate();
FGVSDocTemplate& EmissionDialogTemplate();
FGVSDocTemplate& ParallelSourceDialogTemplate();
FGVSDocTemplate& ParallelSurfaceDialogTemplate();
FGVSDocTemplate& ParallelReceiverDialogTemplate();

// The start-up routines: each appends its templates (views: the eight; input dialogs: the
// thirteen) to the run's template list in the order of the table, once.
void RegisterViewTemplates();
void RegisterInputDialogTemplates();
// The registered templates, in registration order.
const std::vector<FGVSDocTemplate*>& RegisteredViewTemplates();

// ---- finding and opening ----
// The view of the run document named viewName, shown (restored when minimised) with its frame on
// top; without a name, or when no view answers to it, a new view of tpl. Null, with nothing
// shown, when document is not a run document; null when the new view could not be made. Shows the
// hourglass meanwhile.
uiframe::TView* FindOrCreateView(uiframe::TDocument* document, FGVSDocTemplate& tpl, const char* viewName);

// New graphic views ("&New View"); true when one was made.
bool OpenPlanView(uiframe::TDocument* document);
bool OpenPerspectiveView(uiframe::TDocument* document);
// A new view each call (CreateView with kCreateViewFlags); null when none was made.
FObjectView* OpenArcView(uiframe::TDocument* document);
FObjectView* OpenSkewView(uiframe::TDocument* document);
FObjectView* OpenParallelBarrierView(uiframe::TDocument* document);
FObjectView* OpenBarrierElevationView(uiframe::TDocument* document);
FListViewWindow* OpenListView(uiframe::TDocument* document);

// The input dialogs: the open one of the template's description brought to the front, else a new
// one; null when none could be made.
FInputDialog* OpenBarrierDialogView(uiframe::TDocument* document);
FInputDialog* OpenRoadwayDialogView(uiframe::TDocument* document);
FInputDialog* OpenReceiverDialogView(uiframe::TDocument* document);
FInputDialog* OpenElevationLineDialogView(uiframe::TDocument* document);
FInputDialog* OpenGroundZoneDialogView(uiframe::TDocument* document);
FInputDialog* OpenContourZoneDialogView(uiframe::TDocument* document);
FInputDialog* OpenTreeZoneDialogView(uiframe::TDocument* document);
FInputDialog* OpenBuildingDialogView(uiframe::TDocument* document);
FInputDialog* OpenParallelSurfaceDialogView(uiframe::TDocument* document);
FInputDialog* OpenParallelSourceDialogView(uiframe::TDocument* document);
FInputDialog* OpenParallelReceiverDialogView(uiframe::TDocument* document);
// "User-defined Vehicles": true when the dialog is up.
bool OpenEmissionDialogView(uiframe::TDocument* document);
// Another traffic dialog each call (the template's CreateView with its own flags).
FInputDialog* OpenTrafficDialogView(uiframe::TDocument* document);

// ---- helpers ----
// The position (from 0) of the first element of array equal to pointer; 0 when none is, or when
// count is not positive.
int IndexOfPointer(const void* pointer, const void* const* array, int count);
int IndexOfPlanViewTemplate(uiframe::TDocTemplate* const* templates, int count);
int IndexOfOutputViewTemplate(uiframe::TDocTemplate* const* templates, int count);
// Whether window is minimised (false for null).
bool IsWindowIconic(uiframe::TWindow* window);
// The window's ShowWindow (nothing for null).
void ShowViewWindow(uiframe::TWindow* window, int showCommand);
