#pragma once
// Controls of dialogs and windows: static text, push button, check box, radio button, edit (single
// and multi-line, text limit, modified flag, validator), combo box, list box (with multiple
// selection), gauge, and the report list view with its image list. A control is made with its
// parent and id; a dialog binds it to the control of its template with the same id. Notifications
// reach the parent's response table (EvCommand for clicks, EvChildNotify for codes) and the
// control's callbacks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uiframe/validators.h"
#include "uiframe/window.h"

class QAbstractButton;
class QLineEdit;
class QTextEdit;
class QComboBox;
class QListWidget;
class QProgressBar;
class QTreeWidget;
class QLabel;

namespace uiframe {

// Notification codes of controls.
constexpr uint32_t BN_CLICKED = 0;
constexpr uint32_t EN_CHANGE = 0x0300;
constexpr uint32_t EN_KILLFOCUS = 0x0200;
constexpr uint32_t CBN_SELCHANGE = 1;
constexpr uint32_t CBN_EDITCHANGE = 5;
constexpr uint32_t LBN_SELCHANGE = 1;
constexpr uint32_t LBN_DBLCLK = 2;
constexpr uint32_t LVN_ITEMCHANGED = 101;
constexpr uint32_t NM_CLICK = 102;
constexpr uint32_t NM_DBLCLK = 103;

// Check states.
constexpr int BF_UNCHECKED = 0;
constexpr int BF_CHECKED = 1;
constexpr int BF_GRAYED = 2;

// Control kinds of dialog templates.
enum class TControlKind { Static, Button, DefButton, CheckBox, RadioButton, Edit, MultiLineEdit, ComboBox,
                          DropDownList, ListBox, MultiListBox, Gauge, ListWindow, GroupBox,
                          // A control of its own kind (spreadsheet grid, tab strip): only its class
                          // makes its widget; without the class the template shows an empty area.
                          Custom };

class TControl : public TWindow {
public:
    TControl(TWindow* parent, int id, const std::string& title = {});
    // Whether Transfer moves this control's data (on by default for the kinds that have data).
    void EnableTransfer() { transfer_ = true; }
    void DisableTransfer() { transfer_ = false; }
    bool TransferEnabled() const { return transfer_; }
    // The kind a template must give; a control made without a template gets this kind's widget.
    virtual TControlKind Kind() const = 0;

    // The alignment of this control's data in a transfer buffer.
    virtual unsigned TransferAlign() { return 1; }
    // Sends a notification code to the parent's response table and to OnNotify.
    void Notify(uint32_t code);
    std::function<void(uint32_t code)> OnNotify;

protected:
    bool transfer_ = false;
};

class TStatic : public TControl {
public:
    TStatic(TWindow* parent, int id, const std::string& text = {}, unsigned textLimit = 0);
    TControlKind Kind() const override { return TControlKind::Static; }
    void SetText(const std::string& text);
    std::string GetText() const;
    unsigned Transfer(void* buffer, int direction) override;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    unsigned textLimit_;
};

class TButton : public TControl {
public:
    TButton(TWindow* parent, int id, const std::string& text = {}, bool isDefault = false);
    TControlKind Kind() const override { return isDefault_ ? TControlKind::DefButton : TControlKind::Button; }
    void SetText(const std::string& text);
    std::function<void()> OnClicked;
    // A click: OnClicked, then the command id to the parent's response table.
    virtual void Clicked();

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    bool isDefault_;
};

class TCheckBox : public TButton {
public:
    TCheckBox(TWindow* parent, int id, const std::string& text = {});
    TControlKind Kind() const override { return TControlKind::CheckBox; }
    int GetCheck() const;
    void SetCheck(int state);
    void Check() { SetCheck(BF_CHECKED); }
    void Uncheck() { SetCheck(BF_UNCHECKED); }
    // Transfer buffer: uint16_t check state.
    unsigned Transfer(void* buffer, int direction) override;
    unsigned TransferAlign() override { return alignof(uint16_t); }

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
};

class TRadioButton : public TCheckBox {
public:
    TRadioButton(TWindow* parent, int id, const std::string& text = {});
    TControlKind Kind() const override { return TControlKind::RadioButton; }

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
};

class TEdit : public TControl {
public:
    // textLimit: the size of the field's text buffer with its terminator (so it holds textLimit - 1
    // characters; 0: no limit); its transfer size is textLimit bytes.
    TEdit(TWindow* parent, int id, unsigned textLimit = 0, bool multiline = false);
    ~TEdit() override;
    TControlKind Kind() const override { return multiline_ ? TControlKind::MultiLineEdit : TControlKind::Edit; }

    void SetText(const std::string& text);
    std::string GetText() const;
    // Copies the text into buffer (at most size - 1 characters and the terminator). → the length.
    int GetText(char* buffer, int size) const;
    int GetTextLen() const { return static_cast<int>(GetText().size()); }
    void LimitText(unsigned limit);
    unsigned TextLimit() const { return textLimit_; }
    bool IsModified() const;
    void ClearModify();
    void SetReadOnly(bool readOnly);
    void SetSelection(int start, int end);

    // The edit owns the validator from here on (null removes it).
    void SetValidator(TValidator* validator);
    TValidator* GetValidator() const { return validator_.get(); }
    // The validator's IsValid; reports with its Error when reportErr. True without a validator.
    bool IsValid(bool reportErr = false);
    // Transfer buffer: char[textLimit], or the validator's data under its transfer option.
    unsigned Transfer(void* buffer, int direction) override;
    unsigned TransferAlign() override;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    friend class EditValidatorAdapter;
    unsigned textLimit_;
    bool multiline_;
    bool modified_ = false;
    std::unique_ptr<TValidator> validator_;
    std::string pending_;
};

// The transfer data of a combo box: its strings, the selected index and the selection's text.
struct TComboBoxData {
    std::vector<std::string> Strings;
    int SelIndex = -1;
    std::string Selection;
    void AddString(const std::string& s, bool select = false)
    {
        Strings.push_back(s);
        if (select) {
            SelIndex = static_cast<int>(Strings.size()) - 1;
            Selection = s;
        }
    }
    void Clear()
    {
        Strings.clear();
        SelIndex = -1;
        Selection.clear();
    }
};

class TComboBox : public TControl {
public:
    TComboBox(TWindow* parent, int id, unsigned textLimit = 0, bool dropDownList = true);
    TControlKind Kind() const override { return dropDown_ ? TControlKind::DropDownList : TControlKind::ComboBox; }
    int AddString(const std::string& text);
    int InsertString(const std::string& text, int index);
    int DeleteString(int index);
    void ClearList();
    int GetCount() const;
    int GetSelIndex() const;
    int SetSelIndex(int index);
    std::string GetString(int index) const;
    std::string GetText() const;
    void SetText(const std::string& text);
    // Transfer buffer: TComboBoxData.
    unsigned Transfer(void* buffer, int direction) override;
    unsigned TransferAlign() override { return alignof(TComboBoxData); }

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    QComboBox* box() const;
    unsigned textLimit_;
    bool dropDown_;
    std::vector<std::string> pendingStrings_;
};

// The transfer data of a list box: its strings and the selected indexes.
struct TListBoxData {
    std::vector<std::string> Strings;
    std::vector<int> SelIndices;
    void AddString(const std::string& s, bool select = false)
    {
        Strings.push_back(s);
        if (select)
            SelIndices.push_back(static_cast<int>(Strings.size()) - 1);
    }
    void Clear()
    {
        Strings.clear();
        SelIndices.clear();
    }
};

class TListBox : public TControl {
public:
    TListBox(TWindow* parent, int id, bool multipleSelection = false);
    TControlKind Kind() const override { return multi_ ? TControlKind::MultiListBox : TControlKind::ListBox; }
    int AddString(const std::string& text);
    int InsertString(const std::string& text, int index);
    int DeleteString(int index);
    void ClearList();
    int GetCount() const;
    std::string GetString(int index) const;
    int GetSelIndex() const;
    int SetSelIndex(int index);
    // Multiple selection.
    int GetSelCount() const;
    std::vector<int> GetSelIndexes() const;
    bool SetSel(int index, bool select);
    // Transfer buffer: TListBoxData.
    unsigned Transfer(void* buffer, int direction) override;
    unsigned TransferAlign() override { return alignof(TListBoxData); }

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    QListWidget* list() const;

private:
    bool multi_;
    std::vector<std::string> pending_;
};

class TGauge : public TControl {
public:
    TGauge(TWindow* parent, int id, const std::string& title = {});
    TControlKind Kind() const override { return TControlKind::Gauge; }
    void SetRange(int min, int max);
    void SetValue(int value);
    int GetValue() const { return value_; }
    void SetStep(int step) { step_ = step; }
    void StepIt();

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    int min_ = 0, max_ = 100, value_ = 0, step_ = 10;
};

// Images of equal size for the items of a list window.
class TImageList {
public:
    TImageList(int width, int height) : width_(width), height_(height) {}
    // → the index of the image.
    int Add(const QImage& image);
    int Count() const { return static_cast<int>(images_.size()); }
    const QImage& Image(int index) const { return images_.at(static_cast<size_t>(index)); }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    int width_, height_;
    std::vector<QImage> images_;
};

// A report list view: columns with headers, items with texts per column and an image.
class TListWindow : public TControl {
public:
    TListWindow(TWindow* parent, int id);
    TControlKind Kind() const override { return TControlKind::ListWindow; }
    // The list window keeps a pointer to images (which must outlive it).
    void SetImageList(TImageList* images);
    int InsertColumn(int index, const std::string& heading, int width);
    // → the index of the new item.
    int InsertItem(const std::string& text, int image = -1, int index = -1);
    bool SetItemText(int item, int column, const std::string& text);
    std::string GetItemText(int item, int column) const;
    int GetItemCount() const;
    bool DeleteItem(int item);
    void DeleteAllItems();
    int GetSelIndex() const;
    bool SetSelIndex(int index);
    QTreeWidget* Tree() const;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    TImageList* images_ = nullptr;
};

} // namespace uiframe
