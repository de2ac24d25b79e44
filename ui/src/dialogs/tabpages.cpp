// The page base of the point-list dialogs and the name field of every page.
#include <ui/dialogs/tabpages.h>

#include <ui/dialogs/namelist.h>

#include <odcore/odobject.h>

#include <QComboBox>
#include <QLineEdit>

#include <cstring>
#include <string>

namespace {

// The longest name a page takes from its combo box.
constexpr size_t kNameTextLimit = 99;

} // namespace

// For tdSetData it fills the combo from the owner's name list and selects the entry of object. For
// tdGetData it takes the typed text as a new name for object. It returns 0 if the object, combo or
// list is missing, or if the text renames nothing.
unsigned FChildTabDialog::TransferNameCombo(OdObject* object, OdString& name, uiframe::TComboBox* combo,
                                            int direction)
{
    if (object == nullptr || combo == nullptr) return 0;
    FTabDialog* owner = OwnerDialog();
    FObjectSelectNameListComboData* list = owner != nullptr ? owner->GetNameList() : nullptr;
    if (list == nullptr) return 0;
    unsigned count = 0;
    if (direction == uiframe::tdSetData) {
        const int index = list->SelectEntryOf(object);
        // An object that is not in the list must not leave an older selection behind, so both
        // selection fields are cleared before the fill, and the combo then shows the object's own
        // name as plain text.
        if (index < 0) {
            list->SelIndex = -1;
            list->Selection.clear();
        }
        combo->EnableTransfer();
        count += combo->Transfer(list, uiframe::tdSetData);
        if (index < 0) {
            const char* text = name.StrGet();
            combo->SetText(text != nullptr ? text : "");
        }
        return count;
    }
    if (direction != uiframe::tdGetData) return 0;
    std::string typed = combo->GetText();
    // A typed text of 120 characters is cut to 99 before the lookup, so the comparison uses the
    // same text that would be stored.
    if (typed.size() > kNameTextLimit) typed.resize(kNameTextLimit);
    // A text that is empty or names an entry already (case ignored) renames nothing.
    if (typed.empty() || list->IndexOfName(typed.c_str()) >= 0) return 0;
    name = typed.c_str();
    // The list learns the new name before the combo is refilled from it; the other way round the
    // combo would show the old entry.
    list->UpdateName(object, typed.c_str(), true);
    combo->EnableTransfer();
    count += combo->Transfer(list, uiframe::tdSetData);
    return count + static_cast<unsigned>(typed.size());
}

FNamedObjectTabDialog::FNamedObjectTabDialog(FTabDialog* dialog, OdObject* object, int resId, int nameComboId,
                                             unsigned nameLimit)
    : FChildTabDialog(dialog, resId), object(object), nameLimit(nameLimit)
{
    nameCombo = new uiframe::TComboBox(this, nameComboId, nameLimit, false);
    nameCombo->OnNotify = [this](uint32_t code) { NameNotify(code); };
}

void FNamedObjectTabDialog::SetupWindow()
{
    FChildTabDialog::SetupWindow();
    // The combo's text holds the name field's limit with its terminator.
    if (auto* box = qobject_cast<QComboBox*>(nameCombo->GetWidget()); box != nullptr && box->lineEdit() != nullptr)
        box->lineEdit()->setMaxLength(static_cast<int>(nameLimit) - 1);
}

// A different object is only stored, and the combo shows it at the next transfer. For the same
// object a non-negative index moves the combo's selection.
void FNamedObjectTabDialog::SetObject(OdObject* newObject, int index)
{
    if (newObject != object) {
        object = newObject;
        return;
    }
    if (index >= 0) nameCombo->SetSelIndex(index);
}

unsigned FNamedObjectTabDialog::TransferPage(void*, int direction)
{
    if (object == nullptr) return 0;
    OdString* name = NameOf(object);
    if (name == nullptr) return 0;
    return TransferNameCombo(object, *name, nameCombo, direction);
}

// Picking an entry makes the owner switch objects, while typing only marks the dialog changed; the
// name itself is written later, by TransferNameCombo with tdGetData.
void FNamedObjectTabDialog::NameNotify(uint32_t code)
{
    if (code == uiframe::CBN_SELCHANGE) {
        if (FTabDialog* owner = OwnerDialog()) owner->SelectObjectAt(nameCombo->GetSelIndex(), true);
    } else if (code == uiframe::CBN_EDITCHANGE) {
        NotifyOwnerChanged(true, true);
    }
}
