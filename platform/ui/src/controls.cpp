// Controls on Qt widgets: their data, their transfer and their notifications.
#include "uiframe/controls.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QValidator>

#include "uiframe/application.h"

namespace uiframe {

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// Copies text into a char[size] buffer, cut to fit with its terminator.
void copyText(const std::string& text, void* buffer, unsigned size)
{
    // A null buffer or a zero size is left alone; without this test size - 1 would wrap round to a
    // huge unsigned count.
    if (!buffer || size == 0)
        return;
    // One byte is kept for the terminator: with size 5, "abcdef" gives n = 4 and the buffer holds
    // "abcd" and '\0'. The bytes after the terminator are not touched.
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    static_cast<char*>(buffer)[n] = '\0';
}

// Reads up to size bytes, so a field filled to its last byte without a terminator still ends at
// its own border: a char[4] holding 'a', 'b', 'c', 'd' gives "abcd". The buffer must not be null.
std::string readText(const void* buffer, unsigned size)
{
    const char* p = static_cast<const char*>(buffer);
    return std::string(p, strnlen(p, size));
}

} // namespace

TControl::TControl(TWindow* parent, int id, const std::string& title) : TWindow(parent, title)
{
    Attr.id = id;
}

// Tells two listeners in a fixed order: first the OnNotify callback on the control, then the
// parent, which looks up a response entry by control id and code. The callback cannot stop the
// second step.
void TControl::Notify(uint32_t code)
{
    if (OnNotify)
        OnNotify(code);
    if (GetParent())
        GetParent()->DispatchNotify(static_cast<uint32_t>(GetId()), code);
}

TStatic::TStatic(TWindow* parent, int id, const std::string& text, unsigned textLimit)
    : TControl(parent, id, text), textLimit_(textLimit)
{
}

QWidget* TStatic::CreateWidget(QWidget* parentWidget)
{
    return new QLabel(qs(title_), parentWidget);
}

// title_ is the master copy and the label only shows it. So text set before the widget exists is
// kept, and CreateWidget puts it in the new label.
void TStatic::SetText(const std::string& text)
{
    title_ = text;
    if (auto* label = qobject_cast<QLabel*>(GetWidget()))
        label->setText(qs(text));
}

std::string TStatic::GetText() const
{
    return title_;
}

// The field in the buffer is textLimit_ bytes wide whatever the length of the text. A direction
// that is neither get nor set moves nothing and still returns that width, which is how a caller
// can measure the layout. With a zero limit the control takes no room.
unsigned TStatic::Transfer(void* buffer, int direction)
{
    if (!transfer_ || textLimit_ == 0)
        return 0;
    if (direction == tdGetData)
        copyText(GetText(), buffer, textLimit_);
    else if (direction == tdSetData)
        SetText(readText(buffer, textLimit_));
    return textLimit_;
}

TButton::TButton(TWindow* parent, int id, const std::string& text, bool isDefault)
    : TControl(parent, id, text), isDefault_(isDefault)
{
}

QWidget* TButton::CreateWidget(QWidget* parentWidget)
{
    auto* button = new QPushButton(qs(title_), parentWidget);
    button->setDefault(isDefault_);
    // Inside a dialog Qt lets an auto-default button become the default while it has the focus.
    // Switching that off keeps Enter with the button chosen by isDefault_.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { Clicked(); });
    return button;
}

void TButton::SetText(const std::string& text)
{
    title_ = text;
    if (auto* b = qobject_cast<QAbstractButton*>(GetWidget()))
        b->setText(qs(text));
}

// Reports a click to OnClicked, then OnNotify, then the parent. The parent gets it as a command
// under the button's id, so this does not go through Notify, which would send a notification with
// a code instead.
void TButton::Clicked()
{
    if (OnClicked)
        OnClicked();
    if (OnNotify)
        OnNotify(BN_CLICKED);
    if (GetParent())
        GetParent()->DispatchCommand(static_cast<uint32_t>(GetId()));
}

// Sets transfer_, because Transfer moves nothing and returns 0 without it. TRadioButton gets the
// same through this constructor.
TCheckBox::TCheckBox(TWindow* parent, int id, const std::string& text) : TButton(parent, id, text)
{
    transfer_ = true;
}

QWidget* TCheckBox::CreateWidget(QWidget* parentWidget)
{
    auto* box = new QCheckBox(qs(title_), parentWidget);
    QObject::connect(box, &QCheckBox::clicked, [this] { Clicked(); });
    return box;
}

// Works on QAbstractButton so that it also serves TRadioButton, whose widget is no QCheckBox.
// Before the widget exists the state reads as unchecked.
int TCheckBox::GetCheck() const
{
    auto* b = qobject_cast<QAbstractButton*>(GetWidget());
    if (!b)
        return BF_UNCHECKED;
    // The third state must be tested first: Qt's isChecked() is also true for a partially checked
    // box, so the line below alone would report BF_CHECKED.
    if (auto* c = qobject_cast<QCheckBox*>(b); c && c->checkState() == Qt::PartiallyChecked)
        return BF_GRAYED;
    return b->isChecked() ? BF_CHECKED : BF_UNCHECKED;
}

// Has no effect before the widget exists, as the state is not stored for CreateWidget. On a check
// box, values other than BF_GRAYED count as checked when they are not zero; on a radio button just
// BF_CHECKED does.
void TCheckBox::SetCheck(int state)
{
    auto* b = qobject_cast<QAbstractButton*>(GetWidget());
    if (!b)
        return;
    if (auto* c = qobject_cast<QCheckBox*>(b)) {
        // Turns the third state on when it is asked for and never turns it off again, so a box
        // that has been grayed can still be set back to gray by the user's clicks.
        c->setTristate(state == BF_GRAYED || c->isTristate());
        c->setCheckState(state == BF_GRAYED ? Qt::PartiallyChecked : state ? Qt::Checked : Qt::Unchecked);
        return;
    }
    b->setChecked(state == BF_CHECKED);
}

// The field is a 16-bit integer. It is moved with memcpy because its place in the buffer depends
// on the fields before it and need not be aligned for a uint16_t.
unsigned TCheckBox::Transfer(void* buffer, int direction)
{
    if (!transfer_)
        return 0;
    if (direction == tdGetData) {
        uint16_t v = static_cast<uint16_t>(GetCheck());
        std::memcpy(buffer, &v, sizeof v);
    } else if (direction == tdSetData) {
        uint16_t v;
        std::memcpy(&v, buffer, sizeof v);
        SetCheck(v);
    }
    return sizeof(uint16_t);
}

TRadioButton::TRadioButton(TWindow* parent, int id, const std::string& text) : TCheckBox(parent, id, text) {}

QWidget* TRadioButton::CreateWidget(QWidget* parentWidget)
{
    auto* radio = new QRadioButton(qs(title_), parentWidget);
    QObject::connect(radio, &QRadioButton::clicked, [this] { Clicked(); });
    return radio;
}

// Runs the edit's validator on every change the user types. A closed dialog's line edit outlives
// its TEdit until the event loop deletes it (and may still lose the focus then): the TEdit
// forgets its adapter when it goes, and an adapter without its edit accepts everything.
class EditValidatorAdapter : public QValidator {
public:
    // Enters itself in the map under its edit, so that TEdit's destructor can find it. A second
    // adapter for the same edit takes over the entry.
    EditValidatorAdapter(TEdit& edit, QObject* parent) : QValidator(parent), edit_(&edit) { Adapters()[&edit] = this; }
    ~EditValidatorAdapter() override
    {
        auto found = edit_ ? Adapters().find(edit_) : Adapters().end();
        // The entry may by now belong to a newer adapter of the same edit; comparing with this
        // keeps that one registered.
        if (found != Adapters().end() && found->second == this)
            Adapters().erase(found);
    }
    // Answers Acceptable or Invalid, never Intermediate. Text that is still incomplete must
    // therefore pass IsValidInput here; the test of the finished text is TEdit::IsValid, which a
    // dialog runs before it closes.
    State validate(QString& input, int& pos) const override
    {
        // The validator is fetched anew on each change, so SetValidator also works after the
        // widget has been created.
        TValidator* v = edit_ ? edit_->validator_.get() : nullptr;
        if (!v)
            return Acceptable;
        std::string text = input.toStdString();
        if (!v->IsValidInput(text, false)) {
            MessageBeep(0);
            return Invalid;
        }
        // The validator may have rewritten the text while checking it. The new text then replaces
        // the input and the cursor goes to its end, since the old position may no longer fit. The
        // position is counted in QString units, not in the bytes of the std::string.
        if (text != input.toStdString()) {
            input = QString::fromStdString(text);
            pos = static_cast<int>(input.size());
        }
        return Acceptable;
    }
    // The TEdit is going: the adapter no longer reaches it.
    static void Forget(TEdit* edit)
    {
        auto found = Adapters().find(edit);
        if (found == Adapters().end())
            return;
        found->second->edit_ = nullptr;
        Adapters().erase(found);
    }

private:
    static std::map<TEdit*, EditValidatorAdapter*>& Adapters()
    {
        static std::map<TEdit*, EditValidatorAdapter*> adapters;
        return adapters;
    }
    TEdit* edit_;
};

TEdit::TEdit(TWindow* parent, int id, unsigned textLimit, bool multiline)
    : TControl(parent, id), textLimit_(textLimit), multiline_(multiline)
{
    transfer_ = true;
}

// The adapter belongs to the line edit, not to the TEdit, and may live longer; it must be detached
// while this address is still valid.
TEdit::~TEdit() { EditValidatorAdapter::Forget(this); }

// Builds one of two widgets, and the other methods tell them apart by qobject_cast. Both start
// with pending_, the text given before creation. In both, a change by the user sets modified_ and
// sends EN_CHANGE.
QWidget* TEdit::CreateWidget(QWidget* parentWidget)
{
    if (multiline_) {
        auto* edit = new QTextEdit(parentWidget);
        edit->setAcceptRichText(false);
        edit->setPlainText(qs(pending_));
        // QTextEdit has no maximum length, so the limit is enforced after the fact. The limit
        // counts the terminator: with textLimit_ 10, an eleventh or tenth character is cut and 9
        // remain.
        QObject::connect(edit, &QTextEdit::textChanged, [this, edit] {
            if (textLimit_ > 0 && edit->toPlainText().size() > static_cast<qsizetype>(textLimit_ - 1)) {
                QString cut = edit->toPlainText().left(textLimit_ - 1);
                // Setting the cut text emits textChanged again, and that inner call, now within
                // the limit, sets modified_ and notifies. The return keeps this outer call from
                // notifying a second time.
                edit->setPlainText(cut);
                return;
            }
            modified_ = true;
            Notify(EN_CHANGE);
        });
        return edit;
    }
    auto* edit = new QLineEdit(qs(pending_), parentWidget);
    if (textLimit_ > 0)
        edit->setMaxLength(static_cast<int>(textLimit_ - 1));
    // The line edit is the adapter's parent and deletes it.
    edit->setValidator(new EditValidatorAdapter(*this, edit));
    // textEdited is emitted for typing but not for setText, so SetText causes no EN_CHANGE and
    // does not mark the edit as modified.
    QObject::connect(edit, &QLineEdit::textEdited, [this] {
        modified_ = true;
        Notify(EN_CHANGE);
    });
    return edit;
}

// Cuts the text to the limit less its terminator, keeps it in pending_ for a widget created later,
// and shows it in the present one. Text set by the program counts as unmodified.
void TEdit::SetText(const std::string& text)
{
    std::string t = textLimit_ > 0 && text.size() > textLimit_ - 1 ? text.substr(0, textLimit_ - 1) : text;
    pending_ = t;
    if (auto* line = qobject_cast<QLineEdit*>(GetWidget()))
        line->setText(qs(t));
    else if (auto* multi = qobject_cast<QTextEdit*>(GetWidget())) {
        // QTextEdit emits textChanged for changes by code too. Without the block, setting the text
        // would send EN_CHANGE as if the user had typed.
        multi->blockSignals(true);
        multi->setPlainText(qs(t));
        multi->blockSignals(false);
    }
    modified_ = false;
}

// The widget holds the current text, as typing does not update pending_. Without a widget the
// answer is the text last given to SetText.
std::string TEdit::GetText() const
{
    if (auto* line = qobject_cast<QLineEdit*>(GetWidget()))
        return line->text().toStdString();
    if (auto* multi = qobject_cast<QTextEdit*>(GetWidget()))
        return multi->toPlainText().toStdString();
    return pending_;
}

// Returns the number of characters copied, without the terminator: "hello" into a buffer of size 4
// stores "hel" and returns 3. With no usable buffer it returns 0.
int TEdit::GetText(char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    std::string t = GetText();
    copyText(t, buffer, static_cast<unsigned>(size));
    return static_cast<int>(std::min<size_t>(t.size(), static_cast<size_t>(size - 1)));
}

// The limit includes the terminator and is also the width of the text field in Transfer, so
// changing it changes the layout of the transfer buffer. A multiline edit reads the new value at
// its next change; text already there is not cut here.
void TEdit::LimitText(unsigned limit)
{
    textLimit_ = limit;
    if (auto* line = qobject_cast<QLineEdit*>(GetWidget()))
        line->setMaxLength(limit > 0 ? static_cast<int>(limit - 1) : 32767);
}

bool TEdit::IsModified() const
{
    return modified_;
}

void TEdit::ClearModify()
{
    modified_ = false;
}

void TEdit::SetReadOnly(bool readOnly)
{
    if (auto* line = qobject_cast<QLineEdit*>(GetWidget()))
        line->setReadOnly(readOnly);
    else if (auto* multi = qobject_cast<QTextEdit*>(GetWidget()))
        multi->setReadOnly(readOnly);
}

// Takes an end position, where Qt wants a length: start 2 and end 5 select 3 characters. Multiline
// edits are left as they are.
void TEdit::SetSelection(int start, int end)
{
    if (auto* line = qobject_cast<QLineEdit*>(GetWidget()))
        line->setSelection(start, end - start);
}

// Takes ownership of the validator; the one set before is released. Null removes validation.
void TEdit::SetValidator(TValidator* validator)
{
    validator_.reset(validator);
}

// Checks the text as a finished value. With reportErr the validator's Valid is used and given this
// edit; otherwise IsValid just yields the verdict. An edit without a validator is always valid.
bool TEdit::IsValid(bool reportErr)
{
    if (!validator_)
        return true;
    return reportErr ? validator_->Valid(GetText(), this) : validator_->IsValid(GetText());
}

// A validator that transfers a binary value is asked for its size, with no buffer, and that size
// becomes the alignment, at most 8: a 4-byte value gives 4, a 12-byte one gives 8. Plain text
// needs no alignment, hence 1.
unsigned TEdit::TransferAlign()
{
    if (validator_ && validator_->HasOption(voTransfer)) {
        std::string scratch;
        unsigned size = validator_->Transfer(scratch, nullptr, tdSizeData);
        if (size > 0)
            return std::min(size, 8u);
    }
    return 1;
}

// The validator goes first if it has voTransfer, moving a typed value instead of characters. If it
// returns 0 it does not handle the transfer and the text field of textLimit_ bytes is used.
// TransferAlign makes the same choice, and the two must stay in step.
unsigned TEdit::Transfer(void* buffer, int direction)
{
    if (!transfer_)
        return 0;
    if (validator_ && validator_->HasOption(voTransfer)) {
        std::string text = GetText();
        unsigned size = validator_->Transfer(text, buffer, static_cast<TTransferDirection>(direction));
        if (size > 0) {
            // On set, the validator has turned the buffer's value into text; it still has to be
            // put into the widget.
            if (direction == tdSetData)
                SetText(text);
            return size;
        }
    }
    if (textLimit_ == 0)
        return 0;
    if (direction == tdGetData)
        copyText(GetText(), buffer, textLimit_);
    else if (direction == tdSetData)
        SetText(readText(buffer, textLimit_));
    return textLimit_;
}

TComboBox::TComboBox(TWindow* parent, int id, unsigned textLimit, bool dropDownList)
    : TControl(parent, id), textLimit_(textLimit), dropDown_(dropDownList)
{
    transfer_ = true;
}

QComboBox* TComboBox::box() const
{
    return qobject_cast<QComboBox*>(GetWidget());
}

QWidget* TComboBox::CreateWidget(QWidget* parentWidget)
{
    auto* combo = new QComboBox(parentWidget);
    combo->setEditable(!dropDown_);
    for (const std::string& s : pendingStrings_)
        combo->addItem(qs(s));
    pendingStrings_.clear();
    // Qt selects the first item when an empty combo box is filled. This puts it back to no
    // selection.
    combo->setCurrentIndex(-1);
    // activated is emitted for the user's choice alone, so SetSelIndex and SetText do not send
    // CBN_SELCHANGE.
    QObject::connect(combo, &QComboBox::activated, [this](int) { Notify(CBN_SELCHANGE); });
    // A combo box has a line edit just when it is editable; a pure drop-down list returns null
    // here.
    if (combo->lineEdit())
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [this] { Notify(CBN_EDITCHANGE); });
    return combo;
}

// Before the widget exists the strings wait in pendingStrings_, in order, and CreateWidget adds
// them. The index returned is therefore the same one the string will have in the widget.
int TComboBox::AddString(const std::string& text)
{
    if (!box()) {
        pendingStrings_.push_back(text);
        return static_cast<int>(pendingStrings_.size()) - 1;
    }
    box()->addItem(qs(text));
    return box()->count() - 1;
}

// Unlike AddString it needs the widget and returns -1 without it. An index outside the list
// appends: with 3 strings, both -1 and 7 become 3.
int TComboBox::InsertString(const std::string& text, int index)
{
    if (!box())
        return -1;
    if (index < 0 || index > box()->count())
        index = box()->count();
    box()->insertItem(index, qs(text));
    return index;
}

// Returns the number of strings left, not an index; -1 means nothing was deleted.
int TComboBox::DeleteString(int index)
{
    if (!box() || index < 0 || index >= box()->count())
        return -1;
    box()->removeItem(index);
    return box()->count();
}

void TComboBox::ClearList()
{
    pendingStrings_.clear();
    if (box())
        box()->clear();
}

int TComboBox::GetCount() const
{
    return box() ? box()->count() : static_cast<int>(pendingStrings_.size());
}

int TComboBox::GetSelIndex() const
{
    return box() ? box()->currentIndex() : -1;
}

// A negative index is let through and, as Qt takes -1, clears the selection; an index past the end
// is refused and leaves the selection alone.
int TComboBox::SetSelIndex(int index)
{
    if (!box() || index >= box()->count())
        return -1;
    box()->setCurrentIndex(index);
    return index;
}

std::string TComboBox::GetString(int index) const
{
    if (!box() || index < 0 || index >= box()->count())
        return {};
    return box()->itemText(index).toStdString();
}

std::string TComboBox::GetText() const
{
    return box() ? box()->currentText().toStdString() : std::string();
}

// Prefers a list entry with exactly this text, case included, so that the selected index follows.
// Other text can be shown just in an editable box; a drop-down list keeps its selection.
void TComboBox::SetText(const std::string& text)
{
    if (!box())
        return;
    int index = box()->findText(qs(text));
    if (index >= 0)
        box()->setCurrentIndex(index);
    else if (box()->isEditable())
        box()->setEditText(qs(text));
}

// The buffer must hold a constructed TComboBoxData object, not raw bytes, because its vector and
// string are assigned to in place.
unsigned TComboBox::Transfer(void* buffer, int direction)
{
    if (!transfer_)
        return 0;
    auto* data = static_cast<TComboBoxData*>(buffer);
    if (direction == tdGetData) {
        data->Strings.clear();
        for (int i = 0; i < GetCount(); ++i)
            data->Strings.push_back(GetString(i));
        data->SelIndex = GetSelIndex();
        data->Selection = GetText();
    } else if (direction == tdSetData) {
        // The list is refilled before the selection is set, as the index refers to the new
        // strings. SelIndex has priority; Selection is used when the index is negative, for
        // instance for text typed by the user.
        ClearList();
        for (const std::string& s : data->Strings)
            AddString(s);
        if (data->SelIndex >= 0)
            SetSelIndex(data->SelIndex);
        else if (!data->Selection.empty())
            SetText(data->Selection);
    }
    return sizeof(TComboBoxData);
}

TListBox::TListBox(TWindow* parent, int id, bool multipleSelection) : TControl(parent, id), multi_(multipleSelection)
{
    transfer_ = true;
}

QListWidget* TListBox::list() const
{
    return qobject_cast<QListWidget*>(GetWidget());
}

QWidget* TListBox::CreateWidget(QWidget* parentWidget)
{
    auto* l = new QListWidget(parentWidget);
    l->setSelectionMode(multi_ ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    for (const std::string& s : pending_)
        l->addItem(qs(s));
    pending_.clear();
    // This signal is emitted for changes by code as well as by the user, so SetSelIndex and SetSel
    // can also cause LBN_SELCHANGE.
    QObject::connect(l, &QListWidget::itemSelectionChanged, [this] { Notify(LBN_SELCHANGE); });
    QObject::connect(l, &QListWidget::itemDoubleClicked, [this] { Notify(LBN_DBLCLK); });
    return l;
}

int TListBox::AddString(const std::string& text)
{
    return InsertString(text, -1);
}

// Works with and without a widget, and the same rule holds in both: an index below zero or past
// the end appends. AddString relies on this by passing -1.
int TListBox::InsertString(const std::string& text, int index)
{
    if (!list()) {
        if (index < 0 || index > static_cast<int>(pending_.size()))
            index = static_cast<int>(pending_.size());
        pending_.insert(pending_.begin() + index, text);
        return index;
    }
    if (index < 0 || index > list()->count())
        index = list()->count();
    list()->insertItem(index, qs(text));
    return index;
}

int TListBox::DeleteString(int index)
{
    if (!list() || index < 0 || index >= list()->count())
        return -1;
    // takeItem removes the item from the list and hands it to the caller, who must delete it.
    delete list()->takeItem(index);
    return list()->count();
}

void TListBox::ClearList()
{
    pending_.clear();
    if (list())
        list()->clear();
}

int TListBox::GetCount() const
{
    return list() ? list()->count() : static_cast<int>(pending_.size());
}

std::string TListBox::GetString(int index) const
{
    if (!list())
        return index >= 0 && index < static_cast<int>(pending_.size()) ? pending_[static_cast<size_t>(index)] : "";
    QListWidgetItem* item = list()->item(index);
    return item ? item->text().toStdString() : std::string();
}

// In a list with multiple selection this is the topmost selected row, because GetSelIndexes
// collects the rows in ascending order.
int TListBox::GetSelIndex() const
{
    if (!list())
        return -1;
    auto selected = GetSelIndexes();
    return selected.empty() ? -1 : selected.front();
}

// The old selection is cleared before the index is checked, so an index out of range, such as -1,
// deselects everything and returns -1.
int TListBox::SetSelIndex(int index)
{
    if (!list())
        return -1;
    list()->clearSelection();
    if (index < 0 || index >= list()->count())
        return -1;
    list()->item(index)->setSelected(true);
    // Moves the keyboard position to the row. NoUpdate is needed because the default would change
    // the selection again, and with multiple selection could undo the line above.
    list()->setCurrentRow(index, QItemSelectionModel::NoUpdate);
    return index;
}

int TListBox::GetSelCount() const
{
    return static_cast<int>(GetSelIndexes().size());
}

std::vector<int> TListBox::GetSelIndexes() const
{
    std::vector<int> out;
    if (!list())
        return out;
    for (int i = 0; i < list()->count(); ++i)
        if (list()->item(i)->isSelected())
            out.push_back(i);
    return out;
}

bool TListBox::SetSel(int index, bool select)
{
    if (!list() || index < 0 || index >= list()->count())
        return false;
    // With single selection a newly selected row replaces the old one.
    if (!multi_ && select)
        list()->clearSelection();
    list()->item(index)->setSelected(select);
    return true;
}

unsigned TListBox::Transfer(void* buffer, int direction)
{
    if (!transfer_)
        return 0;
    auto* data = static_cast<TListBoxData*>(buffer);
    if (direction == tdGetData) {
        data->Strings.clear();
        for (int i = 0; i < GetCount(); ++i)
            data->Strings.push_back(GetString(i));
        data->SelIndices = GetSelIndexes();
    } else if (direction == tdSetData) {
        ClearList();
        for (const std::string& s : data->Strings)
            AddString(s);
        // The indices refer to the strings just added, so this comes last. SetSel ignores indices
        // outside the list, and in a list with single selection the last valid one wins: {1, 3}
        // leaves row 3.
        for (int i : data->SelIndices)
            SetSel(i, true);
    }
    return sizeof(TListBoxData);
}

TGauge::TGauge(TWindow* parent, int id, const std::string& title) : TControl(parent, id, title) {}

QWidget* TGauge::CreateWidget(QWidget* parentWidget)
{
    auto* bar = new QProgressBar(parentWidget);
    bar->setRange(min_, max_);
    bar->setValue(value_);
    return bar;
}

// A maximum below the minimum is raised to it, so (10, 5) becomes 10 to 10. That keeps min_ <=
// max_, which std::clamp in SetValue requires; the value is then fitted into the new range.
void TGauge::SetRange(int min, int max)
{
    min_ = min;
    max_ = std::max(min, max);
    if (auto* bar = qobject_cast<QProgressBar*>(GetWidget()))
        bar->setRange(min_, max_);
    SetValue(value_);
}

void TGauge::SetValue(int value)
{
    value_ = std::clamp(value, min_, max_);
    if (auto* bar = qobject_cast<QProgressBar*>(GetWidget()))
        bar->setValue(value_);
}

void TGauge::StepIt()
{
    // Past the end the gauge starts again at its minimum.
    int next = value_ + step_;
    // The steps past the end are counted on from the minimum, where the first step past max_
    // lands. With range 0 to 100, value 95 and step 10, next is 105 and the value becomes 0 + 4 %
    // 101 = 4. The modulo keeps steps larger than the range inside it.
    SetValue(next > max_ ? min_ + (next - max_ - 1) % (max_ - min_ + 1) : next);
}

// Stretches the picture to the size shared by the list, without keeping its proportions. The index
// returned is what TListWindow::InsertItem takes as image.
int TImageList::Add(const QImage& image)
{
    images_.push_back(image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return static_cast<int>(images_.size()) - 1;
}

TListWindow::TListWindow(TWindow* parent, int id) : TControl(parent, id) {}

QTreeWidget* TListWindow::Tree() const
{
    return qobject_cast<QTreeWidget*>(GetWidget());
}

QWidget* TListWindow::CreateWidget(QWidget* parentWidget)
{
    auto* tree = new QTreeWidget(parentWidget);
    // The tree is used as a flat table: items are top-level rows, so no room is left for expand
    // marks.
    tree->setRootIsDecorated(false);
    tree->setColumnCount(0);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, [this] { Notify(LVN_ITEMCHANGED); });
    QObject::connect(tree, &QTreeWidget::itemClicked, [this] { Notify(NM_CLICK); });
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, [this] { Notify(NM_DBLCLK); });
    return tree;
}

// Keeps the pointer without taking ownership, and InsertItem reads from it later, so the list must
// stay alive as long as rows are added. Rows already present keep their icons.
void TListWindow::SetImageList(TImageList* images)
{
    images_ = images;
    if (Tree() && images)
        Tree()->setIconSize(QSize(images->Width(), images->Height()));
}

// Reads the present headings, puts the new one among them and writes them back as a whole. The
// index is clamped, so with 2 columns an index of 9 adds the column at 2, and that real position
// is returned.
int TListWindow::InsertColumn(int index, const std::string& heading, int width)
{
    QTreeWidget* tree = Tree();
    if (!tree)
        return -1;
    QStringList headers;
    for (int i = 0; i < tree->columnCount(); ++i)
        headers << tree->headerItem()->text(i);
    index = std::clamp(index, 0, static_cast<int>(headers.size()));
    headers.insert(index, qs(heading));
    tree->setColumnCount(static_cast<int>(headers.size()));
    tree->setHeaderLabels(headers);
    tree->setColumnWidth(index, width);
    return index;
}

int TListWindow::InsertItem(const std::string& text, int image, int index)
{
    QTreeWidget* tree = Tree();
    if (!tree)
        return -1;
    if (index < 0 || index > tree->topLevelItemCount())
        index = tree->topLevelItemCount();
    auto* item = new QTreeWidgetItem;
    item->setText(0, qs(text));
    // An image index outside the list, such as -1, gives a row without an icon. The icon is a
    // copy, so the row does not depend on the image list afterwards.
    if (images_ && image >= 0 && image < images_->Count())
        item->setIcon(0, QIcon(QPixmap::fromImage(images_->Image(image))));
    tree->insertTopLevelItem(index, item);
    return index;
}

bool TListWindow::SetItemText(int item, int column, const std::string& text)
{
    QTreeWidget* tree = Tree();
    QTreeWidgetItem* it = tree ? tree->topLevelItem(item) : nullptr;
    // Column 0 is accepted even while no column has been inserted, since InsertItem already stores
    // its text there.
    if (!it || column < 0 || column >= std::max(1, tree->columnCount()))
        return false;
    it->setText(column, qs(text));
    return true;
}

std::string TListWindow::GetItemText(int item, int column) const
{
    QTreeWidget* tree = Tree();
    QTreeWidgetItem* it = tree ? tree->topLevelItem(item) : nullptr;
    return it ? it->text(column).toStdString() : std::string();
}

int TListWindow::GetItemCount() const
{
    return Tree() ? Tree()->topLevelItemCount() : 0;
}

bool TListWindow::DeleteItem(int item)
{
    QTreeWidget* tree = Tree();
    if (!tree || item < 0 || item >= tree->topLevelItemCount())
        return false;
    // Taking the row out passes its ownership to this code, so it has to be deleted here.
    delete tree->takeTopLevelItem(item);
    return true;
}

void TListWindow::DeleteAllItems()
{
    if (Tree())
        Tree()->clear();
}

int TListWindow::GetSelIndex() const
{
    QTreeWidget* tree = Tree();
    if (!tree)
        return -1;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

// An invalid index returns false and leaves the selection unchanged, unlike TListBox::SetSelIndex,
// which clears it.
bool TListWindow::SetSelIndex(int index)
{
    QTreeWidget* tree = Tree();
    if (!tree || index < 0 || index >= tree->topLevelItemCount())
        return false;
    tree->clearSelection();
    tree->topLevelItem(index)->setSelected(true);
    return true;
}

} // namespace uiframe
