#pragma once
// Common dialogs: message boxes, open and save file dialogs, choosing an existing directory and
// choosing a new one. Each goes through an installable answerer first (tests script the answers;
// library code without a user interface can answer on its own); without one the real dialog runs.
#include <functional>
#include <string>
#include <vector>

#include "uiframe/core.h"

namespace uiframe {

class TWindow;

// Message box button sets, icons, default buttons.
constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_OKCANCEL = 0x0001;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x0002;
constexpr unsigned MB_YESNOCANCEL = 0x0003;
constexpr unsigned MB_YESNO = 0x0004;
constexpr unsigned MB_RETRYCANCEL = 0x0005;
constexpr unsigned MB_ICONHAND = 0x0010;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x0020;
constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
constexpr unsigned MB_ICONINFORMATION = 0x0040;
constexpr unsigned MB_DEFBUTTON1 = 0x0000;
constexpr unsigned MB_DEFBUTTON2 = 0x0100;
constexpr unsigned MB_DEFBUTTON3 = 0x0200;
constexpr unsigned MB_TASKMODAL = 0x2000;

struct TMessageBoxRequest {
    TWindow* owner;
    std::string text;
    std::string caption;
    unsigned type;
};

// Shows a message box owned by owner (null: none); an empty caption becomes the application's
// name. → IDOK, IDCANCEL, IDYES, IDNO, IDABORT,
// IDRETRY or IDIGNORE; closing the box answers IDCANCEL (IDOK for MB_OK, IDNO for MB_YESNO).
int MessageBox(TWindow* owner, const std::string& text, const std::string& caption, unsigned type);
// An answerer that replaces the real box (null: the real one again).
void SetMessageBoxAnswerer(std::function<int(const TMessageBoxRequest&)> answerer);

// Flags of the open and save dialogs.
constexpr unsigned long OFN_READONLY = 0x00000001;
constexpr unsigned long OFN_OVERWRITEPROMPT = 0x00000002;
constexpr unsigned long OFN_HIDEREADONLY = 0x00000004;
constexpr unsigned long OFN_NOCHANGEDIR = 0x00000008;
constexpr unsigned long OFN_ALLOWMULTISELECT = 0x00000200;
constexpr unsigned long OFN_EXTENSIONDIFFERENT = 0x00000400; // result: extension is not DefExt
constexpr unsigned long OFN_PATHMUSTEXIST = 0x00000800;
constexpr unsigned long OFN_FILEMUSTEXIST = 0x00001000;
constexpr unsigned long OFN_NOREADONLYRETURN = 0x00008000;

class TOpenSaveDialog {
public:
    struct TData {
        unsigned long Flags = 0;
        int Error = 0;
        std::string FileName;
        // "Description|*.ext;*.ext2|Description 2|*.x|" (the form of the templates).
        std::string Filter;
        int FilterIndex = 1;
        std::string InitialDir;
        std::string DefExt; // without the point
        TData(unsigned long flags = 0, const std::string& filter = {}, const std::string& initialDir = {},
              const std::string& defExt = {})
            : Flags(flags), Filter(filter), InitialDir(initialDir), DefExt(defExt)
        {
        }
    };

    // A check box under the file list (id, text, state); its state after the dialog is in
    // CheckBoxState.
    void AddCheckBox(int id, const std::string& text, bool checked);
    bool CheckBoxState() const { return checkState_; }
    int CheckBoxId() const { return checkId_; }

    // → IDOK with Data.FileName set (the default extension added when the name has none,
    // OFN_EXTENSIONDIFFERENT set when the extension is another), IDCANCEL when cancelled.
    virtual int Execute();
    TData& Data() { return data_; }
    bool IsSave() const { return save_; }
    TWindow* Owner() const { return owner_; }
    const std::string& Title() const { return title_; }
    virtual ~TOpenSaveDialog() = default;

protected:
    TOpenSaveDialog(TWindow* owner, TData& data, const std::string& title, bool save);
    bool checkFile(std::string& name);

private:
    TWindow* owner_;
    TData& data_;
    std::string title_;
    bool save_;
    int checkId_ = 0;
    std::string checkText_;
    bool checkState_ = false;
};

class TFileOpenDialog : public TOpenSaveDialog {
public:
    TFileOpenDialog(TWindow* owner, TData& data, const std::string& title = "Open")
        : TOpenSaveDialog(owner, data, title, false)
    {
    }
};

class TFileSaveDialog : public TOpenSaveDialog {
public:
    TFileSaveDialog(TWindow* owner, TData& data, const std::string& title = "Save As")
        : TOpenSaveDialog(owner, data, title, true)
    {
    }
};

// An answer of a scripted file dialog: IDOK with a file name and check-box state, or IDCANCEL.
struct TFileDialogAnswer {
    int result = IDCANCEL;
    std::string fileName;
    bool checkBox = false;
};
void SetFileDialogAnswerer(std::function<TFileDialogAnswer(const TOpenSaveDialog&)> answerer);

// Chooses one of items from a list (the kind of a new document). → its index, -1 when cancelled.
int ChooseItem(TWindow* owner, const std::string& title, const std::vector<std::string>& items);
void SetChoiceAnswerer(std::function<int(const std::string& title, const std::vector<std::string>& items)> answerer);

// Chooses an existing directory. → true with path set; false when cancelled.
bool ChooseExistingDirectory(TWindow* owner, const std::string& title, std::string& path);
// Chooses the path of a directory that does not exist yet (its parent must exist); the directory is
// not made. → true with path set; false when cancelled or when the chosen path exists already
// (reported).
bool ChooseNewDirectory(TWindow* owner, const std::string& title, std::string& path);
// An answerer for both (existing: true for the existing-directory chooser). Returns the path, or
// nothing to cancel.
void SetDirectoryAnswerer(std::function<bool(bool existing, const std::string& title, std::string& path)> answerer);

} // namespace uiframe
