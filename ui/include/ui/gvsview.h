#pragma once
// FGVSView, the base of every window on a run (graphic views, the list view, input dialogs,
// tables), and the view notifications of a run: the ids, the records that travel with them, and
// the three senders NotifyObjectChange, NotifyViewsEvent and NotifyPerturb.
//
// A notification is a TDocument::NotifyViews (or, for a query, QueryViews) on the run document
// with the id and a pointer to its record as the item. Delivery is synchronous: the record lives
// on the sender's stack until the call returns, so a receiver copies what it keeps. FGVSView::Notify
// turns the ids of its table into calls of one virtual each; a subclass overrides the virtuals it
// cares about and, for the ids the base does not know (27, 37, 40 to 48, 61 to 70, vnIsWindow),
// overrides Notify, handles them and passes the rest on to FGVSView::Notify.
//
// Every handler answers true (handled; for a query: "this view is the one asked for"), also when
// it met a database error, which it reports (ReportNotifyError) so that the broadcast goes on.
//
// The notifications (id; record as the item; who sends; who reacts):
//    5 vnCommit              force flag                   the framework's Commit; batch calculation
//    4 vnDocClosed, 6 vnRevert (clear flag), 7 vnIsDirty, 8 vnIsWindow (window): the framework's
//   21 vnSelect              ViewNotificationStruct, flag 1   a view, table or dialog picked an object
//   22 vn22                  ViewNotificationStruct       no sender
//   23 vnObjectAdded         ViewNotificationStruct, the new point or empty, flag 1
//   24 vnObjectDeleted       ViewNotificationStruct, flag 1 (0 from the input view's editing)
//   25 vnObjectModified      ViewNotificationStruct, the point concerned or empty, flag 1 or 0
//   26 vnRedraw              empty ViewNotificationStruct (NotifyViewsEvent), flag 1
//   27 vnCentre              ViewNotificationStruct: first selected object and its first point,
//                            flag 1, sender included
//   28 vnPerturb             PerturbNotificationStruct    barrier view, per segment changed
//   29 vnPerturbation        empty ViewNotificationStruct, flag 1, sender included
//   30 vnRunModified         null                         run document (results invalidated)
//   31 vnRunReverted         null                         run document on Revert and Undo
//   35 vnQueryApplyForObject ViewNotificationStruct       no sender
//   36 vnQueryViewName       const char* name (query)     view openers
//   37 vnQueryEditing        EditingQueryStruct (query)   FGVSDocument::QueryEditingViews
//   40 vnSelectObjects       SelectionNotificationStruct  barrier and receiver dialogs -> plan view
//   41..43 vnBarrierSelection, vnReceiverSelection, vnTrafficSelection:
//                            RelayedSelectionNotificationStruct   plan view relaying a request 45
//   45 vnRequestSelection    SelectionRequestStruct       barrier, receiver, traffic dialogs
//   46 vnVehiclesChanged     empty ViewNotificationStruct, flag 1   user-defined vehicle dialog
//   47 vnTrafficChoiceChanged          TrafficChoiceNotificationStruct
//   48 vnParallelTrafficChoiceChanged  ParallelTrafficChoiceNotificationStruct
//   50 vnPreferencesChanged, 51 vnUnitsChanged, 52 vnUnitsChanging: null (preferences dialogs)
//   61 vnDesignDeleted       DesignNotificationStruct     plan view, barrier view
//   62 vnDesignReplaced      DesignReplacedNotificationStruct   barrier view
//   66 vnParallelDesignDeleted   DesignNotificationStruct
//   67 vnParallelResultsChanged  DesignNotificationStruct
//   68 vnParallelDesignReplaced  DesignReplacedNotificationStruct
//   70 vnResultsChanged      null                         sound calculation
#include <ui/gvsdoc.h>

#include <odcore/odondemand.h>

#include <uiframe/docview.h>

#include <cstdint>
#include <string>

class FObject;
class FScreenEntityList;
class OdObject;

// ---- notification ids ----
inline constexpr int vnSelect = 21;
inline constexpr int vn22 = 22;
inline constexpr int vnObjectAdded = 23;
inline constexpr int vnObjectDeleted = 24;
inline constexpr int vnObjectModified = 25;
inline constexpr int vnRedraw = 26;
inline constexpr int vnCentre = 27;
inline constexpr int vnPerturb = 28;
inline constexpr int vnPerturbation = 29;
inline constexpr int vnRunModified = 30;
inline constexpr int vnRunReverted = 31;
inline constexpr int vnQueryApplyForObject = 35;
inline constexpr int vnQueryViewName = 36;
inline constexpr int vnQueryEditing = 37;
inline constexpr int vnSelectObjects = 40;
inline constexpr int vnBarrierSelection = 41;
inline constexpr int vnReceiverSelection = 42;
inline constexpr int vnTrafficSelection = 43;
inline constexpr int vnRequestSelection = 45;
inline constexpr int vnVehiclesChanged = 46;
inline constexpr int vnTrafficChoiceChanged = 47;
inline constexpr int vnParallelTrafficChoiceChanged = 48;
inline constexpr int vnPreferencesChanged = 50;
inline constexpr int vnUnitsChanged = 51;
inline constexpr int vnUnitsChanging = 52;
inline constexpr int vnDesignDeleted = 61;
inline constexpr int vnDesignReplaced = 62;
inline constexpr int vnParallelDesignDeleted = 66;
inline constexpr int vnParallelResultsChanged = 67;
inline constexpr int vnParallelDesignReplaced = 68;
inline constexpr int vnResultsChanged = 70;

static_assert(vnRunModified == kNotifyResultsInvalid && vnRunReverted == kNotifyRunReverted &&
                  vnQueryEditing == kQueryEditingViews,
              "the run document sends the ids of this table");

// The record of the object notifications (21 to 27, 29, 35, 46). It owns its two references;
// destroying it destroys the second one first, then the object's.
struct ViewNotificationStruct {
    // The object's screen-entity kind (FObject::GetTypeIndex: receiver 0, roadway 1, barrier 2,
    // building row 3, terrain line 4, ground zone 5, tree zone 6, contour zone 7, DXF object 8,
    // analysis location 10, parallel roadway 11, surface 12, parallel-barrier design 13), -1 none
    // (also the value of the records of NotifyViewsEvent).
    int32_t kind = -1;
    // The object concerned; empty in NotifyViewsEvent's records.
    OdOnDemand object;
    // A second object, as a rule a point of object (added, moved or picked); empty when the
    // notification concerns the whole object.
    OdOnDemand second;
    uint8_t flag = 0;
};

// The record of 28: the barrier design, its barrier wrapper, the perturbation record of the
// segment whose step changed, the flag (0) and the step the segment had before the change.
struct PerturbNotificationStruct {
    OdOnDemand design;
    OdOnDemand wrapper;
    OdOnDemand perturbation;
    uint8_t flag = 0;
    int16_t step = 0;
};

// The records of 47 and 48: the roadway whose traffic choice changed and the two objects the
// traffic dialog loaded for the new choice (null when not loaded; not owned).
struct TrafficChoiceNotificationStruct {
    OdOnDemand roadway;
    OdObject* firstLoaded = nullptr;
    OdObject* secondLoaded = nullptr;
};
struct ParallelTrafficChoiceNotificationStruct {
    OdOnDemand roadway;
    OdObject* firstLoaded = nullptr;
    OdObject* secondLoaded = nullptr;
};

// The record of query 37 is the run document's: an empty object reference, the message id of the
// question (its "%s" names the dialog) and the ask flag (gvsdoc.h).
using EditingQueryStruct = ObjectEditQueryStruct;

// The request record of 45: the id under which the plan view relays its selection (41, 42 or 43)
// and a word the requesting dialog may fill.
struct SelectionRequestStruct {
    int16_t id = 0;
    int32_t word = 0;
};

// The selection record of 40: the entities to select (not owned) and the repaint flag.
struct SelectionNotificationStruct {
    FScreenEntityList* list = nullptr;
    uint8_t flag = 0;
};

// The relayed selection record of 41 to 43: the plan view's selected entities, flag 1 and the
// request it answers.
struct RelayedSelectionNotificationStruct {
    FScreenEntityList* list = nullptr;
    uint8_t flag = 0;
    SelectionRequestStruct* request = nullptr;
};

// The design records: 61, 66, 67 name one design, 62 and 68 the old and the new one (not owned).
struct DesignNotificationStruct {
    OdObject* design = nullptr;
};
struct DesignReplacedNotificationStruct {
    OdObject* oldDesign = nullptr;
    OdObject* newDesign = nullptr;
};

// The base of every view of a run. Not a window itself: a view that is a window answers GetWindow
// with itself and sets its caption in SetDocTitle.
class FGVSView : public uiframe::TView {
public:
    // Properties added to the framework's (1 "View Class", 2 "View Name").
    static constexpr int kViewTypeProperty = 3;     // "View Type": text only
    static constexpr int kShrinkToViewProperty = 4; // "Shrink To View": data only, 8-bit
    static constexpr int kIconIdProperty = 5;       // "Icon ID": data only, 32-bit
    static constexpr int kDefaultIconId = 1002;
    static constexpr int kGraphicViewIconId = 1006;
    // The caption is composed in a buffer of this many characters (the NUL included).
    static constexpr size_t kCaptionBufferSize = 103;

    // Registers with the document; shrinkToView 0, iconId 1002, not dirty, titleIndex 0.
    explicit FGVSView(uiframe::TDocument& document);
    ~FGVSView() override;

    // The run document; null when the document is not a run.
    FGVSDocument* GetGVSDocument() const;

    // ---- framework operations ----
    const char* GetViewName() const override = 0;
    // Null: a view that is a window answers itself.
    uiframe::TWindow* GetWindow() override { return nullptr; }
    // Stores index in titleIndex and gives "<view name> : <document name>" (cut to the caption
    // buffer on a character boundary) to the caption operation of the view's window
    // (TWindow::SetDocTitle) when there is one. → true when a caption was set. A view that is
    // also a TWindow overrides SetDocTitle once for both bases and calls this one.
    bool SetDocTitle(const std::string& documentName, int index) override;
    // The caption SetDocTitle gives: "<view name> : <document name>", at most 102 bytes, cut
    // before a UTF-8 character that would not fit.
    std::string ComposeDocTitle(const std::string& documentName) const;

    // ---- properties ----
    int PropertyCount() override { return kIconIdProperty; }
    // The framework's names first; "View Type" 3, "Shrink To View" 4, "Icon ID" 5; else 0.
    int FindProperty(const std::string& name) override;
    // Below 3 the framework's; 3 text and constant; 4 and 5 data and constant; 6 and above 0.
    int PropertyFlags(int index) override;
    // Below 3 the framework's; 3 to 5 the names above; 6 and above null.
    const char* PropertyName(int index) override;
    // 3: only as text (textLength > 0): at most textLength characters of GetViewType and a NUL
    // after them; → the full length (0 without a text); as data 0. 4: only as data (textLength 0):
    // the shrinkToView byte; 5: only as data: the 32-bit iconId; both → 0 and nothing written as
    // text. Other indexes: the framework's.
    int GetProperty(int index, void* dest, int textLength) override;
    bool SetProperty(int index, const void* source) override { return false; }
    // The text of "View Type" ("Object View", "Input Object View", ...); null for none.
    virtual const char* GetViewType() const = 0;

    // Stores the dirty flag; the second flag is not used.
    virtual void SetDirty(bool dirty, bool second = false);
    bool IsViewDirty() const { return dirty; }
    uint8_t GetShrinkToView() const { return shrinkToView; }
    int32_t GetIconId() const { return iconId; }
    int16_t GetTitleIndex() const { return titleIndex; }

    // ---- notifications: each answers true and does nothing unless said otherwise ----
    // 35: false.
    virtual bool VnQueryApplyForObject(ViewNotificationStruct* record);
    virtual bool VnRedraw(ViewNotificationStruct* record);
    virtual bool VnRunModified(void* record);
    // 36: true when name equals GetViewName exactly (case-sensitive); false for null.
    virtual bool VnQueryViewName(const char* name);
    virtual bool VnSelect(ViewNotificationStruct* record);
    virtual bool Vn22(ViewNotificationStruct* record);
    virtual bool VnObjectAdded(ViewNotificationStruct* record);
    virtual bool VnObjectDeleted(ViewNotificationStruct* record);
    virtual bool VnObjectModified(ViewNotificationStruct* record);
    virtual bool VnPerturb(PerturbNotificationStruct* record);
    virtual bool VnPreferencesChanged(void* record);
    virtual bool VnUnitsChanged(void* record);
    virtual bool VnUnitsChanging(void* record);
    // The framework's vnIsDirty (7), vnRevert (6) and vnCommit (5).
    virtual bool VnIsDirty() = 0;
    virtual bool VnRevert(bool clear) = 0;
    virtual bool VnCommit(bool force) = 0;
    virtual bool VnRunReverted(void* record);

    // Dispatches the ids of the table above (5, 6, 7, 21 to 26, 28, 30, 31, 35, 36, 50 to 52) to
    // their virtuals; any other id goes to the framework's view (unanswered).
    bool Notify(int event, intptr_t item) override;

protected:
    // Reports a database error met while handling a notification (ReportDbError with the view's
    // window as owner) and answers true, so that the broadcast goes on.
    bool ReportNotifyError(int status, const char* source, int line);

    uint8_t shrinkToView = 0;
    int32_t iconId = kDefaultIconId;
    int16_t titleIndex = 0;
    bool dirty = false;
};

// The caption of a view's window: "<view name> : <document name>", at most
// FGVSView::kCaptionBufferSize - 1 bytes, cut before a UTF-8 character that would not fit. The
// names are copied as they stand (never used as a format).
std::string ComposeViewCaption(const char* viewName, const std::string& documentName);

// Sends event with a ViewNotificationStruct of object (its kind index; -1 for null), second and
// flag to the views of view's document: every view but view itself, or every view with
// includeSelf. The references are made with OdOnDemand::SetReference (pointer, 0); a null
// pointer leaves its reference empty. → true when a view handled it.
bool NotifyObjectChange(FGVSView* view, FObject* object, OdObject* second, int16_t event, uint8_t flag,
                        bool includeSelf);
// The same with an empty record: kind -1, both references empty, only the flag.
bool NotifyViewsEvent(FGVSView* view, int16_t event, uint8_t flag, bool includeSelf);
// Sends 28 with a PerturbNotificationStruct of the three objects, the step and the flag, with the
// same exclusion rule.
bool NotifyPerturb(FGVSView* view, OdObject* design, OdObject* wrapper, OdObject* perturbation, int16_t step,
                   uint8_t flag, bool includeSelf);
