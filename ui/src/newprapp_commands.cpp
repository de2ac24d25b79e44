// The menu commands of the application object: help and about, the tool bar's position, the sound
// calculation of the current run, the batch calculation's refusal while runs are open, the traffic
// tables by the run's descriptor, the openers of the command table, and their enablers.
#include <ui/newprapp.h>

#include <ui/aboutdlg.h>
#include <ui/commands.h>
#include <ui/ctrlbar.h>
#include <ui/gvsdoc.h>
#include <ui/shellservices.h>

#include <calcsnd/calculatesound.h>
#include <calcsnd/functionlock.h>
#include <nobject/dictclasses.h>
#include <uiframe/commdlg.h>
#include <uiframe/services.h>

using namespace uiframe;
using namespace rkvcmd;

namespace {

// The help request for help on using help (the help pages answer it with their contents).
constexpr unsigned kHelpOnHelp = 0x0004;

// Modes of CalculateSound.
constexpr int32_t kCalculateAllReceivers = 0;
constexpr int32_t kCalculateActiveReceivers = 2;

// The response-table entry of a command run through the command table: its handler and its
// enabler; needsRun: the command works on the current run; needsResults: and waits for results.
TResponseEntry OpenerEntry(uint32_t id, bool needsRun, bool needsResults) {
    // The lambdas capture the id and flags by value because the table keeps them long after this
    // function has returned. The static_cast to newproApp holds only because these entries sit in
    // newproApp's own table, so an entry made here must not be put in the table of another
    // TApplication class.
    return {id, 0,
            [id, needsRun](TEventHandler* handler) {
                static_cast<newproApp*>(dynamic_cast<TApplication*>(handler))->RunOpener(id, needsRun);
            },
            [needsRun, needsResults](TEventHandler* handler, TCommandEnabler& ce) {
                static_cast<newproApp*>(dynamic_cast<TApplication*>(handler))
                    ->CeOpener(ce, needsRun, needsResults);
            }};
}

// Whether an extent of the run's database holds at least one object.
template <class Extent>
bool HasObjects(OdBase* base) {
    // A run without a database counts as holding nothing, so CeCalculate can pass GetBase()
    // straight in.
    if (base == nullptr) return false;
    Extent extent(base);
    return extent.GetNum() > 0;
}

}  // namespace

// The Cm commands below store this result in appHelpShown or policyHelpShown. CanClose reads those
// flags at shut-down and sends HELP_QUIT only for a help file whose flag is set, so a new help
// command must store its result too.
bool newproApp::HelpRequest(const char* file, unsigned command, uintptr_t data) {
    return WinHelp(GetMainWindow(), file, command, data);
}

void newproApp::CmHelpContents() {
    appHelpShown = HelpRequest(kAppHelpFile, HELP_CONTENTS, 0);
}

void newproApp::CmHelpUsing() {
    appHelpShown = HelpRequest(kAppHelpFile, kHelpOnHelp, 0);
}

void newproApp::CmHelpPolicy() {
    policyHelpShown = HelpRequest(kPolicyHelpFile, HELP_CONTENTS, 0);
}

// The command's own id serves as the help context number, the same convention ProcessAppMsg uses
// when F1 is held while a command arrives. The topics in the help file must therefore be numbered
// by command id.
void newproApp::CmHelpKeyboard() {
    appHelpShown = HelpRequest(kAppHelpFile, HELP_CONTEXT, CM_HELPKEYBOARD);
}

void newproApp::CmHelpMenuItems() {
    appHelpShown = HelpRequest(kAppHelpFile, HELP_CONTEXT, CM_HELPMENUITEMS);
}

void newproApp::CmHelpIntroducing() {
    appHelpShown = HelpRequest(kAppHelpFile, HELP_CONTEXT, CM_HELPINTRODUCING);
}

// The box can live on the stack because Execute returns only when it is closed. The splash box in
// InitInstance is modeless and has to be made with new instead.
void newproApp::CmHelpAbout() {
    AboutDialog about(GetMainWindow(), false);
    about.Execute();
}

// Steps the bar through the three entries of kToolBarLocations: 0, 1, 2 and back to 0, since (2 +
// 1) % 3 is 0. Index 0 is the start position CreateToolBar uses and the only one with a horizontal
// bar; 1 and 2 lay the gadgets out vertically.
void newproApp::CmMoveToolBar() {
    if (frame == nullptr || theControlBar == nullptr) return;
    toolBarLocation = (toolBarLocation + 1) % 3;
    // The direction is set before the bar is inserted again, so that it enters its new edge
    // already laid out for it.
    theControlBar->SetDirection(toolBarLocation == 0 ? TGadgetWindow::Horizontal
                                                     : TGadgetWindow::Vertical);
    frame->Insert(*theControlBar, kToolBarLocations[toolBarLocation]);
}

// Works on the document manager's current run and does nothing without one. The stricter
// conditions, receivers, roadways and a free calculation lock, are tested only in CeCalculate.
void newproApp::CmCalculateAll() {
    if (FGVSDocument* run = CurrentRun())
        CalculateSound(AsFWindow(MDIClient()), run, kCalculateAllReceivers, nullptr);
}

void newproApp::CmCalculateActive() {
    if (FGVSDocument* run = CurrentRun())
        CalculateSound(AsFWindow(MDIClient()), run, kCalculateActiveReceivers, nullptr);
}

// Closes documents one at a time, asking for the current one afresh on each pass, until none is
// left or one is found that is not a calculation log. With a log current and a run behind it, the
// log is closed first and the run then stops the command, so the log stays closed although no
// batch starts.
void newproApp::CmMultipleRuns() {
    TDocManager* manager = GetDocManager();
    if (manager == nullptr) return;
    // The log left by an earlier batch calculation goes; any other open run refuses the batch.
    while (TDocument* doc = manager->GetCurrentDoc()) {
        TView* first = doc->GetViewList();
        // A document is known as a log only by the name of its first view. One without any view
        // counts as a run and refuses the batch.
        if (first == nullptr || std::string(first->GetViewName()) != kCalculationOutputViewName) {
            MessageBox(GetMainWindow(), LoadString(kMsgCloseRunsBeforeBatch), kBatchErrorCaption,
                       MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        manager->CloseDoc(*doc);
    }
    // The batch opener gets no run, since at this point no document is open.
    if (const FCommandOpener* opener = FCommandTable::Program().Find(CM_MULTIPLERUNS))
        opener->open(nullptr);
}

// Picks the table in two steps: the run's traffic entry type and the userDefined flag give a
// title, and the command table is searched for an opener of that title. A type without a
// registered table leaves the command without effect.
void newproApp::OpenTrafficTable(bool userDefined) {
    FGVSDocument* run = CurrentRun();
    if (run == nullptr) return;
    FPreferences* preferences = run->GetRunPreferences();
    if (preferences == nullptr) return;
    // The value is copied out before Forget gives the preferences object back; the pointer is not
    // used after that. RunHasResults follows the same order.
    const int32_t descriptor = preferences->theTrafficEntryType;
    preferences->Forget();
    const FCommandOpener* opener =
        FCommandTable::Program().FindTable(TrafficTableTitle(descriptor, userDefined));
    if (opener != nullptr) opener->open(run);
}

void newproApp::CmTrafficTable() {
    OpenTrafficTable(false);
}

void newproApp::CmUserTrafficTable() {
    OpenTrafficTable(true);
}

void newproApp::CmFileClose() {
    if (TDocManager* manager = GetDocManager()) manager->CmFileClose();
}

// Tests the opener and the run again rather than relying on CeOpener having greyed the command. An
// opener that does not need a run may be handed a null one.
void newproApp::RunOpener(uint32_t id, bool needsRun) {
    const FCommandOpener* opener = FCommandTable::Program().Find(id);
    if (opener == nullptr) return;
    FGVSDocument* run = CurrentRun();
    if (needsRun && run == nullptr) return;
    opener->open(run);
}

void newproApp::CeRunOpen(TCommandEnabler& ce) {
    ce.Enable(CurrentRun() != nullptr);
}

// The run is tested first because the later terms call GetBase() on it. Both commands need at
// least one receiver and one roadway: a run with five receivers and no roadway stays greyed.
void newproApp::CeCalculate(TCommandEnabler& ce) {
    FGVSDocument* run = CurrentRun();
    ce.Enable(run != nullptr && !CalculationLock().IsLocked() &&
              HasObjects<FReceiverAllSet>(run->GetBase()) &&
              HasObjects<FRoadwayAllSet>(run->GetBase()));
}

// Only the states 1 and 2 count as results; 0 and any other value do not, and neither does a run
// whose preferences cannot be had.
bool newproApp::RunHasResults(FGVSDocument& run) const {
    FPreferences* preferences = run.GetRunPreferences();
    if (preferences == nullptr) return false;
    const int32_t state = preferences->theResultsState;
    preferences->Forget();
    return state == 1 || state == 2;
}

void newproApp::CeResults(TCommandEnabler& ce) {
    ce.Enable(false);
    if (FGVSDocument* run = CurrentRun()) ce.Enable(RunHasResults(*run));
}

void newproApp::CeAlways(TCommandEnabler& ce) {
    ce.Enable(true);
}

// One enabler serves both traffic commands and tells them apart by the id it is asked about. It
// looks for a table of any descriptor from 0 to 3 and stops at the first found, so the command can
// be enabled while the table for this run's own descriptor is absent; OpenTrafficTable then does
// nothing.
void newproApp::CeTrafficTable(TCommandEnabler& ce) {
    FGVSDocument* run = CurrentRun();
    if (run == nullptr) {
        ce.Enable(false);
        return;
    }
    const bool userDefined = ce.GetId() == CM_USERTRAFFICTABLE;
    // Greyed until the traffic tables of this kind of vehicle are there.
    bool any = false;
    for (int32_t descriptor = 0; descriptor <= 3 && !any; ++descriptor)
        any = FCommandTable::Program().FindTable(TrafficTableTitle(descriptor, userDefined)) != nullptr;
    ce.Enable(any);
}

void newproApp::CeFileClose(TCommandEnabler& ce) {
    if (TDocManager* manager = GetDocManager())
        manager->CeFileClose(ce);
    else
        ce.Enable(false);
}

// Each test runs only if the ones before it passed. For CM_SOUNDLEVELS with no run open, enabled
// is already false and RunHasResults is not reached.
void newproApp::CeOpener(TCommandEnabler& ce, bool needsRun, bool needsResults) {
    const FCommandOpener* opener = FCommandTable::Program().Find(ce.GetId());
    FGVSDocument* run = CurrentRun();
    bool enabled = opener != nullptr && (!needsRun || run != nullptr);
    // This dereferences run, so an entry with needsResults must also set needsRun, as the entries
    // in the table below do.
    if (enabled && needsResults) enabled = RunHasResults(*run);
    // The opener's own condition is optional; it can only narrow what the earlier tests allowed,
    // and it may receive a null run when needsRun is false.
    if (enabled && opener->enabled) enabled = opener->enabled(run);
    ce.Enable(enabled);
}

// The table is built once, on the first call, and linked to the base class's table. A command run
// through the command table needs just one OpenerEntry line here, while its opener is registered
// elsewhere under the same id; without that opener CeOpener keeps it greyed.
const TResponseTable* newproApp::GetResponseTable() const {
    static const TResponseTable table(
        TApplication::GetResponseTable(),
        {EvCommand(CM_HELPCONTENTS, &newproApp::CmHelpContents),
         EvCommand(CM_HELPTOOLBUTTON, &newproApp::CmHelpContents),
         EvCommandEnable(CM_HELPTOOLBUTTON, &newproApp::CeRunOpen),
         EvCommand(CM_HELPUSING, &newproApp::CmHelpUsing),
         EvCommand(CM_HELPPOLICY, &newproApp::CmHelpPolicy),
         EvCommand(CM_HELPKEYBOARD, &newproApp::CmHelpKeyboard),
         EvCommand(CM_HELPMENUITEMS, &newproApp::CmHelpMenuItems),
         EvCommand(CM_HELPINTRODUCING, &newproApp::CmHelpIntroducing),
         EvCommand(CM_MOVETOOLBAR, &newproApp::CmMoveToolBar),
         EvCommandEnable(CM_MOVETOOLBAR, &newproApp::CeAlways),
         EvCommand(CM_CALCULATEALL, &newproApp::CmCalculateAll),
         EvCommandEnable(CM_CALCULATEALL, &newproApp::CeCalculate),
         EvCommand(CM_CALCULATEACTIVE, &newproApp::CmCalculateActive),
         EvCommandEnable(CM_CALCULATEACTIVE, &newproApp::CeCalculate),
         EvCommand(CM_MULTIPLERUNS, &newproApp::CmMultipleRuns),
         EvCommandEnable(CM_MULTIPLERUNS, &newproApp::CeAlways),
         EvCommand(CM_TRAFFICTABLE, &newproApp::CmTrafficTable),
         EvCommandEnable(CM_TRAFFICTABLE, &newproApp::CeTrafficTable),
         EvCommand(CM_USERTRAFFICTABLE, &newproApp::CmUserTrafficTable),
         EvCommandEnable(CM_USERTRAFFICTABLE, &newproApp::CeTrafficTable),
         EvCommand(CM_HELPABOUT, &newproApp::CmHelpAbout),
         EvCommand(CM_ACCELERATOR309, &newproApp::CmNothing),
         EvCommand(CM_ACCELERATOR310, &newproApp::CmNothing),
         EvCommand(CM_ACCELERATOR311, &newproApp::CmNothing),
         // The File menu's Close, by its menu id.
         EvCommand(rkvcmd::CM_FILECLOSE, &newproApp::CmFileClose),
         EvCommandEnable(rkvcmd::CM_FILECLOSE, &newproApp::CeFileClose),
         OpenerEntry(CM_SOUNDLEVELS, true, true),
         OpenerEntry(CM_DIAGNOSISBYSEGMENT, true, true),
         OpenerEntry(CM_DIAGNOSISBYVEHICLE, true, true),
         OpenerEntry(CM_BARRIERDESIGNTABLE, true, true),
         OpenerEntry(CM_BARRIERDESCRIPTIONS, true, false),
         OpenerEntry(CM_BARRIERSEGMENTDESCRIPTIONS, true, false),
         OpenerEntry(CM_ROADWAYTABLE, true, false),
         OpenerEntry(CM_RECEIVERTABLE, true, false),
         OpenerEntry(CM_RECEIVERADJUSTMENTTABLE, true, false),
         OpenerEntry(CM_BARRIERTABLE, true, false),
         OpenerEntry(CM_BUILDINGTABLE, true, false),
         OpenerEntry(CM_TERRAINLINETABLE, true, false),
         OpenerEntry(CM_GROUNDZONETABLE, true, false),
         OpenerEntry(CM_TREEZONETABLE, true, false),
         OpenerEntry(CM_CONTOURZONETABLE, true, false),
         OpenerEntry(CM_STRUCTUREBARRIERTABLE, true, false),
         OpenerEntry(CM_REFLECTORBARRIERTABLE, true, false),
         OpenerEntry(CM_PRINTTABLES, true, false),
         OpenerEntry(CM_BUILDINGDIALOG, true, false),
         OpenerEntry(CM_BARRIERDIALOG, true, false),
         OpenerEntry(CM_GROUNDZONEDIALOG, true, false),
         OpenerEntry(CM_TERRAINLINEDIALOG, true, false),
         OpenerEntry(CM_RECEIVERDIALOG, true, false),
         OpenerEntry(CM_ROADWAYDIALOG, true, false),
         OpenerEntry(CM_TREEZONEDIALOG, true, false),
         OpenerEntry(CM_EMISSIONDIALOG, true, false),
         OpenerEntry(CM_CONTOURZONEDIALOG, true, false),
         OpenerEntry(CM_TRAFFICDIALOG, true, false),
         OpenerEntry(CM_PLANVIEW, true, false),
         OpenerEntry(CM_PERSPECTIVEVIEW, true, false),
         OpenerEntry(CM_INPUTDEFAULTS, true, false),
         OpenerEntry(CM_GENERALPREFERENCES, true, false),
         OpenerEntry(CM_RUNIDENTIFICATION, true, false),
         OpenerEntry(CM_CONTOURLEVELS, true, false),
         EvCommand(CM_RENUMBERPOINTS, &newproApp::CmRenumberPoints),
         EvCommandEnable(CM_RENUMBERPOINTS, &newproApp::CeRunOpen),
         EvCommand(CM_CLEANUPRUN, &newproApp::CmCleanupRun),
         EvCommandEnable(CM_CLEANUPRUN, &newproApp::CeAlways)});
    return &table;
}
