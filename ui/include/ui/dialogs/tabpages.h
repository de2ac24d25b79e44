#pragma once
// The page protocol of the input dialogs' tab pages and the two page kinds every point-list dialog
// shares: FNamedObjectTabDialog, the base of a dialog's pages, which keeps the object the page
// edits and a name combo box over the dialog's object-name list; and FNotesPage, the notes page of
// a dialog (a multi-line edit of the object's notes, text limit 200 with the terminator).
//
// Protocol: the dialog gives the page its object with SetObject before every transfer to the page;
// TransferPage moves the fields (1: object to controls, 0: controls to object); the page reports a
// change with NotifyOwnerChanged(changed, affectsResults): (true, true) for a field that can alter
// calculation results and for typing a name, (true, false) for the notes. Filling the fields is
// never taken for a change: the edits' modified flags are cleared after every transfer.
#include <ui/dialogs/tabdlg.h>

#include <odtypes/odstring.h>

#include <uiframe/controls.h>

#include <algorithm>
#include <cstdint>
#include <string>

// The base of the pages of one dialog: the object (owned by the dialog) and the name combo box.
class FNamedObjectTabDialog : public FChildTabDialog {
public:
    // The name combo box has id nameComboId and takes nameLimit - 1 characters.
    FNamedObjectTabDialog(FTabDialog* dialog, OdObject* object, int resId, int nameComboId, unsigned nameLimit);

    // A different object is taken and nothing else happens (the transfer that follows fills the
    // fields); the same object with index >= 0 selects that entry of the name combo box (the old
    // name shown again after the user refused to leave the object).
    void SetObject(OdObject* object, int index) override;
    // The name field (TransferNameCombo). 0 without object.
    unsigned TransferPage(void* data, int direction) override;

    // The dialog's set-up, then the name combo box's text limit.
    void SetupWindow() override;

    OdObject* Object() const { return object; }
    uiframe::TComboBox* NameCombo() const { return nameCombo; }

protected:
    // The object's name and notes members; null when the object is not of the dialog's kind.
    virtual OdString* NameOf(OdObject* object) = 0;
    virtual OdString* NotesOf(OdObject* object) = 0;

    OdObject* object;
    uiframe::TComboBox* nameCombo;
    unsigned nameLimit;

private:
    template <class PageBase> friend class FNotesPage;
    // A picked name: the dialog selects that object (asking to apply first); typing: a change.
    void NameNotify(uint32_t code);
};

// The notes page of a dialog over its page base PageBase (constructed with dialog, object and
// template id).
template <class PageBase>
class FNotesPage : public PageBase {
public:
    static constexpr unsigned kNotesLimit = 200;

    FNotesPage(FTabDialog* dialog, OdObject* object, int resId, int notesId)
        : PageBase(dialog, object, resId)
    {
        notes = new uiframe::TEdit(this, notesId, kNotesLimit, true);
        notes->OnNotify = [this](uint32_t code) {
            if (code == uiframe::EN_CHANGE && notes->IsModified()) this->NotifyOwnerChanged(true, false);
        };
    }

    // Direction 1 shows at most 199 characters of the object's notes, 0 takes the edit's text into
    // them; the modified flag is cleared; then the name field. → the sum of the counts.
    unsigned TransferPage(void* data, int direction) override
    {
        OdString* text = this->object != nullptr ? this->NotesOf(this->object) : nullptr;
        unsigned count = 0;
        if (text != nullptr) {
            if (direction == uiframe::tdSetData) {
                const char* stored = text->StrGet();
                std::string shown = stored != nullptr ? stored : "";
                notes->SetText(shown.substr(0, std::min<size_t>(shown.size(), kNotesLimit - 1)));
            }
            count += kNotesLimit;
            notes->ClearModify();
            if (direction == uiframe::tdGetData) {
                std::string typed = notes->GetText();
                if (typed.size() > kNotesLimit - 1) typed.resize(kNotesLimit - 1);
                *text = typed.c_str();
            }
        }
        return count + PageBase::TransferPage(data, direction);
    }

    uiframe::TEdit* Notes() const { return notes; }

private:
    uiframe::TEdit* notes;
};
