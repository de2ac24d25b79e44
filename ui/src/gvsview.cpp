// FGVSView: the base of the views of a run, its properties and notification dispatch; the senders
// of the object, event and perturbation notifications.
#include <ui/gvsview.h>
#include <ui/drawingrevert.h>

#include <ui/shellservices.h>

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <algorithm>
#include <cstring>

namespace {

// The length of text cut to at most limit bytes without splitting a UTF-8 character.
size_t CutOnCharacterBoundary(const std::string& text, size_t limit) {
    // This early return also guards the indexing below: text[cut] with cut equal to limit is a
    // valid position only when the text is longer than limit.
    if (text.size() <= limit) return text.size();
    size_t cut = limit;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that would be cut.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // With limit 5 and "abcdé" (six bytes, the last character at 4 and 5), byte 5 is a
    // continuation byte, so cut steps to 4 and "abcd" remains. A text with nothing but
    // continuation bytes up to limit ends at 0.
    return cut;
}

// Sends event with record to the views of view's document, view excluded unless includeSelf.
bool SendToViews(FGVSView* view, int16_t event, intptr_t record, bool includeSelf) {
    // Without a view there is no document to reach, so nothing is sent and the senders below
    // report false.
    if (view == nullptr) return false;
    return view->GetDocument().NotifyViews(event, record, includeSelf ? nullptr : view);
}

}  // namespace

FGVSView::FGVSView(uiframe::TDocument& document) : uiframe::TView(document) {
    // Within a constructor this call runs FGVSView's own SetDirty even if a derived class
    // overrides it, so it does no more than clear the dirty flag.
    SetDirty(false, false);
}

FGVSView::~FGVSView() = default;

// Gives null when the document is of another class, so the result has to be checked before use.
FGVSDocument* FGVSView::GetGVSDocument() const {
    return dynamic_cast<FGVSDocument*>(&GetDocument());
}

// Joins the two names as in "Plan : Run1"; a null view name leaves the part before the separator
// empty. The cut length never exceeds the caption's own, so resize can shorten the text but not
// pad it, and one byte of kCaptionBufferSize stays free for a terminating zero.
std::string ComposeViewCaption(const char* viewName, const std::string& documentName) {
    std::string caption = std::string(viewName != nullptr ? viewName : "") + " : " + documentName;
    caption.resize(CutOnCharacterBoundary(caption, FGVSView::kCaptionBufferSize - 1));
    return caption;
}

std::string FGVSView::ComposeDocTitle(const std::string& documentName) const {
    return ComposeViewCaption(GetViewName(), documentName);
}

bool FGVSView::SetDocTitle(const std::string& documentName, int index) {
    // Stored before the window is looked up, so the index is kept even when there is no window and
    // the call returns false. It is narrowed to 16 bits here, while the window receives the full
    // int.
    titleIndex = static_cast<int16_t>(index);
    // The window's own caption operation, named: a view that is a window overrides both
    // SetDocTitle with one function, which must not be reached again from here.
    uiframe::TWindow* window = GetWindow();
    return window != nullptr && window->uiframe::TWindow::SetDocTitle(ComposeDocTitle(documentName), index);
}

int FGVSView::FindProperty(const std::string& name) {
    // The base class is asked first, so a name it already knows keeps the base index; 0 stands for
    // an unknown name at both levels.
    if (int index = uiframe::TView::FindProperty(name); index != 0) return index;
    if (name == "View Type") return kViewTypeProperty;
    if (name == "Shrink To View") return kShrinkToViewProperty;
    if (name == "Icon ID") return kIconIdProperty;
    return 0;
}

int FGVSView::PropertyFlags(int index) {
    // Indexes below kViewTypeProperty belong to the base class. This split, repeated in
    // PropertyName, holds only while kViewTypeProperty is the lowest of the three indexes added
    // here.
    if (index < kViewTypeProperty) return uiframe::TView::PropertyFlags(index);
    // The flags must agree with GetProperty: the view type is handed out only as text, the other
    // two only as binary values.
    if (index == kViewTypeProperty) return uiframe::pfGetText | uiframe::pfConstant;
    if (index == kShrinkToViewProperty || index == kIconIdProperty)
        return uiframe::pfGetBinary | uiframe::pfConstant;
    return 0;
}

const char* FGVSView::PropertyName(int index) {
    switch (index) {
    case kViewTypeProperty: return "View Type";
    case kShrinkToViewProperty: return "Shrink To View";
    case kIconIdProperty: return "Icon ID";
    // An index above the ones named here yields null instead of being passed to the base class.
    default: return index < kViewTypeProperty ? uiframe::TView::PropertyName(index) : nullptr;
    }
}

// A textLength of 0 marks a request for the binary value, any other value a request for text. A
// request in the form a property does not offer copies nothing and returns 0.
int FGVSView::GetProperty(int index, void* dest, int textLength) {
    switch (index) {
    case kViewTypeProperty:
        if (textLength == 0) return 0;
        return CopyTextProperty(GetViewType(), dest, textLength);
    case kShrinkToViewProperty:
        // dest must have room for the whole field, since no size comes with a binary request. The
        // 0 returned afterwards is the same whether or not the copy was made.
        if (textLength == 0 && dest != nullptr) std::memcpy(dest, &shrinkToView, sizeof shrinkToView);
        return 0;
    case kIconIdProperty:
        if (textLength == 0 && dest != nullptr) std::memcpy(dest, &iconId, sizeof iconId);
        return 0;
    default: return uiframe::TView::GetProperty(index, dest, textLength);
    }
}

// The second argument has no effect at this level; FInputObjectView passes through it whether a
// move changed geometry.
void FGVSView::SetDirty(bool isDirty, bool) { dirty = isDirty; }

// These are the answers Notify returns for events a view leaves to this class. Only the apply
// query answers false; the other handlers answer true without looking at their record.
bool FGVSView::VnQueryApplyForObject(ViewNotificationStruct*) { return false; }
bool FGVSView::VnRedraw(ViewNotificationStruct*) { return true; }
bool FGVSView::VnRunModified(void*) { return true; }
bool FGVSView::VnSelect(ViewNotificationStruct*) { return true; }
bool FGVSView::Vn22(ViewNotificationStruct*) { return true; }
bool FGVSView::VnObjectAdded(ViewNotificationStruct*) { return true; }
bool FGVSView::VnObjectDeleted(ViewNotificationStruct*) { return true; }
bool FGVSView::VnObjectModified(ViewNotificationStruct*) { return true; }
bool FGVSView::VnPerturb(PerturbNotificationStruct*) { return true; }
bool FGVSView::VnPreferencesChanged(void*) { return true; }
bool FGVSView::VnUnitsChanged(void*) { return true; }
bool FGVSView::VnUnitsChanging(void*) { return true; }
bool FGVSView::VnRunReverted(void*) { return true; }

// The match is exact and case-sensitive, and a missing name on either side counts as no match.
bool FGVSView::VnQueryViewName(const char* name) {
    const char* own = GetViewName();
    return name != nullptr && own != nullptr && std::strcmp(name, own) == 0;
}

bool FGVSView::Notify(int event, intptr_t item) {
    // The meaning of item depends on the event: a pointer to one of two record types, a string,
    // untyped data or a plain number. Nothing checks it, so sender and case must agree on the
    // type. These two casts are harmless for other events because the pointers are merely passed
    // on in the matching cases.
    auto* record = reinterpret_cast<ViewNotificationStruct*>(item);
    auto* data = reinterpret_cast<void*>(item);
    switch (event) {
    case vnQueryViewName: return VnQueryViewName(reinterpret_cast<const char*>(item));
    case vnQueryApplyForObject: return VnQueryApplyForObject(record);
    case vnSelect: return VnSelect(record);
    case vn22: return Vn22(record);
    case vnObjectAdded: return VnObjectAdded(record);
    case vnObjectDeleted: return VnObjectDeleted(record);
    case vnObjectModified: return VnObjectModified(record);
    case vnPerturb: return VnPerturb(reinterpret_cast<PerturbNotificationStruct*>(item));
    case vnRedraw: return VnRedraw(record);
    case vnRunModified: return VnRunModified(data);
    case vnPreferencesChanged: return VnPreferencesChanged(data);
    case vnUnitsChanged: return VnUnitsChanged(data);
    case vnUnitsChanging: return VnUnitsChanging(data);
    case vnRunReverted: return VnRunReverted(data);
    case uiframe::vnIsDirty: return VnIsDirty();
    // For commit and revert, item is a number used as a yes/no flag, not an address.
    case uiframe::vnCommit: return VnCommit(item != 0);
    case uiframe::vnRevert: return VnRevert(item != 0);
    default: return uiframe::TView::Notify(event, item);
    }
}

// Returns true whatever the status, so a handler can report an error and return this result in one
// statement.
bool FGVSView::ReportNotifyError(int status, const char* source, int line) {
    ReportDbError(AsFWindow(GetWindow()), status, source, line);
    return true;
}

bool NotifyObjectChange(FGVSView* view, FObject* object, OdObject* second, int16_t event, uint8_t flag,
                        bool includeSelf) {
    ViewNotificationStruct record;
    // A kind of -1 tells receivers that the record carries no first object; reading the type index
    // through a null pointer is avoided this way.
    record.kind = object != nullptr ? object->GetTypeIndex() : -1;
    record.object.SetReference(object, 0);
    record.second.SetReference(second, 0);
    record.flag = flag;
    // Only additions, deletions and modifications are noted in the run; other events go straight
    // to the views. The noting comes before the send, so it is done by the time a view handles the
    // event.
    if (view != nullptr && (event == vnObjectAdded || event == vnObjectDeleted || event == vnObjectModified)) {
        // A document that is not a run skips the noting, but its views are still notified.
        if (auto* run = dynamic_cast<FGVSDocument*>(&view->GetDocument())) {
            NoteEditedReference(*run, record.object);
            NoteEditedReference(*run, record.second);
        }
    }
    // The views get the address of a local record, so a handler that needs its contents later must
    // copy them before returning.
    return SendToViews(view, event, reinterpret_cast<intptr_t>(&record), includeSelf);
}

// For events that concern no particular object: only the flag is set, and the other fields keep
// what the record's construction gives them.
bool NotifyViewsEvent(FGVSView* view, int16_t event, uint8_t flag, bool includeSelf) {
    ViewNotificationStruct record;
    record.flag = flag;
    return SendToViews(view, event, reinterpret_cast<intptr_t>(&record), includeSelf);
}

bool NotifyPerturb(FGVSView* view, OdObject* design, OdObject* wrapper, OdObject* perturbation, int16_t step,
                   uint8_t flag, bool includeSelf) {
    // This is a different record type from the one above. The event is therefore fixed to
    // vnPerturb, the one case in which Notify casts item to this type.
    PerturbNotificationStruct record;
    record.design.SetReference(design, 0);
    record.wrapper.SetReference(wrapper, 0);
    record.perturbation.SetReference(perturbation, 0);
    record.flag = flag;
    record.step = step;
    return SendToViews(view, vnPerturb, reinterpret_cast<intptr_t>(&record), includeSelf);
}
