// Message boxes, file dialogs and directory choosers, each with its installable answerer.
#include "uiframe/commdlg.h"

#include <filesystem>

#include <strings.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>

#include "uiframe/application.h"
#include "uiframe/window.h"

namespace uiframe {

namespace {

// Asks the user for a button, a file, a list item or a directory, and gives the answer back as a
// result code, an index or a changed argument. Each question first looks for an installed answerer
// function and shows a Qt dialog only when there is none. File and directory answers from either
// source pass the same checks, which report a refusal through MessageBox and so through its
// answerer too. The answerers are process-wide and are created on first use, so they can be set at
// any time before the question.
std::function<int(const TMessageBoxRequest&)>& boxAnswerer()
{
    static auto* answerer = new std::function<int(const TMessageBoxRequest&)>;
    return *answerer;
}

std::function<TFileDialogAnswer(const TOpenSaveDialog&)>& fileAnswerer()
{
    static auto* answerer = new std::function<TFileDialogAnswer(const TOpenSaveDialog&)>;
    return *answerer;
}

// The first argument tells the two questions apart: true for an existing directory, false for a
// new one. The last starts as the caller's path and receives the choice; returning false cancels.
std::function<bool(bool, const std::string&, std::string&)>& directoryAnswerer()
{
    static auto* answerer = new std::function<bool(bool, const std::string&, std::string&)>;
    return *answerer;
}

// Dialogs are attached to the top-level window around the owner's widget. Without an owner, or
// before its widget exists, they have no parent.
QWidget* ownerWidget(TWindow* owner)
{
    return owner && owner->GetWidget() ? owner->GetWidget()->window() : nullptr;
}

// "Desc|*.a;*.b|Desc2|*.c|" -> "Desc (*.a *.b);;Desc2 (*.c)".
QString qtFilter(const std::string& filter)
{
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    // Parts are taken in pairs. The example above splits into five, the last one empty after the
    // closing bar, and the bound leaves that one out. A doubled closing bar gives an empty pair,
    // which is skipped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            continue;
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        out << parts[i] + " (" + patterns + ")";
    }
    return out.join(";;");
}

} // namespace

// An empty function removes the answerer and brings the on-screen box back.
void SetMessageBoxAnswerer(std::function<int(const TMessageBoxRequest&)> answerer)
{
    boxAnswerer() = std::move(answerer);
}

int MessageBox(TWindow* owner, const std::string& text, const std::string& caption, unsigned type)
{
    // Without a caption the box carries the module's name, as the program's windows do.
    std::string shownCaption = caption;
    if (shownCaption.empty() && TApplication::Current())
        shownCaption = TApplication::Current()->GetName();
    TMessageBoxRequest request{owner, text, shownCaption, type};
    if (boxAnswerer())
        return boxAnswerer()(request);
    QMessageBox box(ownerWidget(owner));
    box.setWindowTitle(QString::fromStdString(shownCaption));
    box.setText(QString::fromStdString(text));
    switch (type & 0xF0) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Button {
        QMessageBox::StandardButton button;
        int result;
    };
    std::vector<Button> buttons;
    // Returned when the box closes without one of its listed buttons being identified. Each button
    // set that has no Cancel replaces it with a result of its own.
    int closeResult = IDCANCEL;
    switch (type & 0x0F) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        closeResult = IDABORT;
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        closeResult = IDNO;
        break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        closeResult = IDOK;
        break;
    }
    for (const Button& b : buttons)
        box.addButton(b.button);
    // MB_DEFBUTTON2 with MB_YESNO gives index 1, the No button. An index beyond the set, such as
    // the third button of a two-button box, sets no default and leaves the choice to Qt.
    size_t defaultIndex = (type & 0xF00) == MB_DEFBUTTON3 ? 2 : (type & 0xF00) == MB_DEFBUTTON2 ? 1 : 0;
    if (defaultIndex < buttons.size())
        box.setDefaultButton(buttons[defaultIndex].button);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const Button& b : buttons)
        if (clicked && box.standardButton(clicked) == b.button)
            return b.result;
    return closeResult;
}

void SetFileDialogAnswerer(std::function<TFileDialogAnswer(const TOpenSaveDialog&)> answerer)
{
    fileAnswerer() = std::move(answerer);
}

TOpenSaveDialog::TOpenSaveDialog(TWindow* owner, TData& data, const std::string& title, bool save)
    : owner_(owner), data_(data), title_(title), save_(save)
{
}

// There is one check box per dialog: a second call replaces the first, and an id of 0 shows none
// in Execute. An accepted dialog overwrites checkState_ with the user's choice.
void TOpenSaveDialog::AddCheckBox(int id, const std::string& text, bool checked)
{
    checkId_ = id;
    checkText_ = text;
    checkState_ = checked;
}

// Completes the chosen name and checks it against the flags. → false when the dialog must ask again
// (reported to the user).
bool TOpenSaveDialog::checkFile(std::string& name)
{
    namespace fs = std::filesystem;
    fs::path path(name);
    // Cleared first, so that the flag describes this name and not one tried earlier in the same
    // dialog.
    data_.Flags &= ~OFN_EXTENSIONDIFFERENT;
    if (!data_.DefExt.empty()) {
        // The extension includes its dot, while DefExt is compared without one. With DefExt "txt",
        // "a" becomes "a.txt", "a.TXT" matches because case is ignored, and "a.doc" keeps its name
        // but sets the flag. So does "a.", whose extension is just the dot.
        std::string ext = path.extension().string();
        if (ext.empty()) {
            path += "." + data_.DefExt;
            name = path.string();
        } else if (ext.size() < 2 || strcasecmp(ext.c_str() + 1, data_.DefExt.c_str()) != 0) {
            data_.Flags |= OFN_EXTENSIONDIFFERENT;
        }
    }
    // With an error code the file system calls return false on failure instead of throwing. A bare
    // file name has no parent path and skips the directory check.
    std::error_code ec;
    if ((data_.Flags & OFN_PATHMUSTEXIST) && path.has_parent_path() && !fs::is_directory(path.parent_path(), ec)) {
        MessageBox(owner_, name + "\nPath does not exist.", title_, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (!save_ && (data_.Flags & OFN_FILEMUSTEXIST) && !fs::exists(path, ec)) {
        MessageBox(owner_, name + "\nFile not found.", title_, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The question comes up only when saving over an existing file with the flag set. Any answer
    // but Yes refuses the name.
    if (save_ && (data_.Flags & OFN_OVERWRITEPROMPT) && fs::exists(path, ec) &&
        MessageBox(owner_, name + " already exists.\nDo you want to replace it?", title_,
                   MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return false;
    return true;
}

int TOpenSaveDialog::Execute()
{
    data_.Error = 0;
    if (fileAnswerer()) {
        // A scripted answer that the checks refuse counts as cancelled: a script cannot ask again.
        TFileDialogAnswer answer = fileAnswerer()(*this);
        if (answer.result != IDOK)
            return IDCANCEL;
        std::string name = answer.fileName;
        if (!checkFile(name))
            return IDCANCEL;
        data_.FileName = name;
        checkState_ = answer.checkBox;
        return IDOK;
    }
    QFileDialog dialog(ownerWidget(owner_), QString::fromStdString(title_), QString::fromStdString(data_.InitialDir),
                       qtFilter(data_.Filter));
    // Qt's own dialog is needed because the check box below goes into its layout. Qt's overwrite
    // question is off, since checkFile asks it.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(save_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save_ ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!data_.FileName.empty())
        dialog.selectFile(QString::fromStdString(data_.FileName));
    QCheckBox* check = nullptr;
    if (checkId_ != 0) {
        check = new QCheckBox(QString::fromStdString(checkText_), &dialog);
        check->setChecked(checkState_);
        // The check box takes a new row below the existing ones, across all columns.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(check, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // A refused name shows the same dialog object again, so the user can correct the entry. The
    // caller's data_.FileName changes only after the checks pass.
    while (dialog.exec() == QDialog::Accepted) {
        QStringList files = dialog.selectedFiles();
        if (files.isEmpty())
            break;
        std::string name = files.front().toStdString();
        if (!checkFile(name))
            continue;
        data_.FileName = name;
        // The index counts from 1: the first filter gives 1, and a filter that is not found gives
        // -1 + 1 = 0.
        data_.FilterIndex = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
        if (check)
            checkState_ = check->isChecked();
        return IDOK;
    }
    return IDCANCEL;
}

namespace {

std::function<int(const std::string&, const std::vector<std::string>&)>& choiceAnswerer()
{
    static auto* answerer = new std::function<int(const std::string&, const std::vector<std::string>&)>;
    return *answerer;
}

} // namespace

void SetChoiceAnswerer(std::function<int(const std::string&, const std::vector<std::string>&)> answerer)
{
    choiceAnswerer() = std::move(answerer);
}

int ChooseItem(TWindow* owner, const std::string& title, const std::vector<std::string>& items)
{
    if (items.empty())
        return -1;
    int index;
    if (choiceAnswerer()) {
        index = choiceAnswerer()(title, items);
    } else {
        QStringList names;
        for (const std::string& item : items)
            names << QString::fromStdString(item);
        bool ok = false;
        QString pick = QInputDialog::getItem(ownerWidget(owner), QString::fromStdString(title), QString(), names, 0,
                                             false, &ok);
        // The pick comes back as text, so among items with equal text the first index is returned.
        index = ok ? static_cast<int>(names.indexOf(pick)) : -1;
    }
    // Answers from the answerer are range-checked as well: with three items, 0 to 2 pass and 3
    // becomes -1, the same as cancelling.
    return index >= 0 && index < static_cast<int>(items.size()) ? index : -1;
}

void SetDirectoryAnswerer(std::function<bool(bool, const std::string&, std::string&)> answerer)
{
    directoryAnswerer() = std::move(answerer);
}

bool ChooseExistingDirectory(TWindow* owner, const std::string& title, std::string& path)
{
    // Work is done on a copy, so path keeps its value when the choice is cancelled or refused.
    std::string chosen = path;
    if (directoryAnswerer()) {
        if (!directoryAnswerer()(true, title, chosen))
            return false;
    } else {
        QString dir = QFileDialog::getExistingDirectory(ownerWidget(owner), QString::fromStdString(title),
                                                        QString::fromStdString(path),
                                                        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        if (dir.isEmpty())
            return false;
        chosen = dir.toStdString();
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(chosen, ec)) {
        MessageBox(owner, chosen + "\nThe directory does not exist.", title, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    path = chosen;
    return true;
}

// Chooses a name for a directory but does not create it. The name must not exist yet, neither as a
// file nor as a directory, and its parent must be an existing directory; path changes only on
// success.
bool ChooseNewDirectory(TWindow* owner, const std::string& title, std::string& path)
{
    std::string chosen = path;
    if (directoryAnswerer()) {
        if (!directoryAnswerer()(false, title, chosen))
            return false;
    } else {
        QFileDialog dialog(ownerWidget(owner), QString::fromStdString(title), QString::fromStdString(path));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        // Save mode with AnyFile lets the user enter a name that does not exist yet.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        chosen = dialog.selectedFiles().front().toStdString();
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(chosen);
    if (fs::exists(p, ec)) {
        MessageBox(owner, chosen + "\nalready exists.", title, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (p.has_parent_path() && !fs::is_directory(p.parent_path(), ec)) {
        MessageBox(owner, chosen + "\nPath does not exist.", title, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    path = chosen;
    return true;
}

} // namespace uiframe
