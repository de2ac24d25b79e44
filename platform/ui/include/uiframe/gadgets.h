#pragma once
// Gadget windows: the tool bar (TControlBar) and the status bar (TStatusBar) with their gadgets:
// buttons with command, exclusive and non-exclusive types and up, down and indeterminate states,
// separators (which also bound the groups of exclusive buttons), text gadgets with borders and
// widths in characters, and bitmap gadgets. Buttons run their commands through the command
// chain; their enablers run at idle time; a button under the pointer shows its hint (the string of
// its command id) in the frame's status bar.
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "uiframe/window.h"

class QBoxLayout;
class QToolButton;
class QLabel;

namespace uiframe {

class TGadgetWindow;

class TGadget {
public:
    enum TBorderStyle { None, Plain, Raised, Recessed, Embossed };
    explicit TGadget(int id = 0, TBorderStyle border = None) : id_(id), border_(border) {}
    virtual ~TGadget();
    int GetId() const { return id_; }
    TBorderStyle GetBorderStyle() const { return border_; }
    TGadgetWindow* GetGadgetWindow() const { return window_; }
    QWidget* Widget() const { return widget_; }
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return enabled_; }
    // Runs the gadget's enabler (buttons); the default does nothing.
    virtual void CommandEnable() {}

protected:
    friend class TGadgetWindow;
    // Makes the gadget's widget inside its window.
    virtual QWidget* MakeWidget(QWidget* parent) = 0;
    void applyBorder(QLabel* label) const;

    int id_;
    TBorderStyle border_;
    bool enabled_ = true;
    TGadgetWindow* window_ = nullptr;
    QPointer<QWidget> widget_;
};

class TSeparatorGadget : public TGadget {
public:
    explicit TSeparatorGadget(int size = 6) : size_(size) {}
    int Size() const { return size_; }

protected:
    QWidget* MakeWidget(QWidget* parent) override;

private:
    int size_;
};

class TButtonGadget : public TGadget {
public:
    enum TType { Command, Exclusive, NonExclusive };
    enum TState { Up, Down, Indeterminate };
    // glyph: the bitmap resource id of the face (the module's bitmap; the id's hint text when none).
    TButtonGadget(int glyphResId, int id, TType type = Command, bool enabled = true, TState state = Up,
                  bool repeat = false);
    TType GetButtonType() const { return type_; }
    TState GetButtonState() const { return state_; }
    // Sets the state; pressing an exclusive button down puts the others of its group up.
    void SetButtonState(TState state);
    void CommandEnable() override;
    // What a click does: an exclusive button goes down, a non-exclusive one toggles, then the
    // command is sent (unless the gadget is disabled).
    void Click();

protected:
    QWidget* MakeWidget(QWidget* parent) override;

private:
    void showState();
    int glyph_;
    TType type_;
    TState state_;
};

class TTextGadget : public TGadget {
public:
    enum TAlign { Left, Center, Right };
    TTextGadget(int id = 0, TBorderStyle border = Recessed, TAlign align = Left, int numChars = 10,
                const std::string& text = {});
    void SetText(const std::string& text);
    const std::string& GetText() const { return text_; }
    int NumChars() const { return numChars_; }

protected:
    QWidget* MakeWidget(QWidget* parent) override;

private:
    TAlign align_;
    int numChars_;
    std::string text_;
};

class TBitmapGadget : public TGadget {
public:
    TBitmapGadget(int imageResId, int id, TBorderStyle border, int numImages, int startImage,
                  bool sharedCels = false);
    // Shows image index of the strip.
    void SelectImage(int index);
    int SelectedImage() const { return current_; }

protected:
    QWidget* MakeWidget(QWidget* parent) override;

private:
    int imageId_;
    int numImages_;
    int current_;
};

// The font of a gadget window, in points.
struct TGadgetWindowFont {
    int pointSize = 9;
    bool bold = false;
    bool italic = false;
};

// A window of gadgets in a row (horizontal) or a column.
class TGadgetWindow : public TWindow {
public:
    enum TTileDirection { Horizontal, Vertical };
    explicit TGadgetWindow(TWindow* parent = nullptr, TTileDirection direction = Horizontal);
    ~TGadgetWindow() override;

    void SetDirection(TTileDirection direction);
    // The font of the text gadgets (and of the widths given in characters).
    void SetFont(const TGadgetWindowFont& font);
    TTileDirection GetDirection() const { return direction_; }
    enum TPlacement { Before, After };
    // Inserts gadget (owned from here on) before or after sibling; with no sibling at the end
    // (After) or the start (Before).
    virtual void Insert(TGadget& gadget, TPlacement placement = After, TGadget* sibling = nullptr);
    // Takes the gadget out; the caller owns it again. → the gadget, null when it was not here.
    virtual TGadget* Remove(TGadget& gadget);
    TGadget* GadgetWithId(int id) const;
    const std::vector<TGadget*>& Gadgets() const { return gadgets_; }
    int GadgetCount() const { return static_cast<int>(gadgets_.size()); }
    // The gadgets of the group that gadget belongs to: the run between separators.
    std::vector<TGadget*> GroupOf(const TGadget& gadget) const;
    // Runs the enablers of the buttons.
    void IdleAction();
    // Shows text as the hint of the frame's status bar.
    void ShowHint(int commandId);

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    void SetupWindow() override;

private:
    void materialize(TGadget& gadget, int index);
    void applyFont();
    TTileDirection direction_;
    std::unique_ptr<TGadgetWindowFont> font_;
    std::vector<TGadget*> gadgets_;
};

class TControlBar : public TGadgetWindow {
public:
    explicit TControlBar(TWindow* parent = nullptr, TTileDirection direction = Horizontal);
};

// A status bar: its first gadget is the hint text; other gadgets follow.
class TStatusBar : public TGadgetWindow {
public:
    explicit TStatusBar(TWindow* parent = nullptr, TGadget::TBorderStyle border = TGadget::Recessed);
    virtual void SetHintText(const std::string& text);
    std::string GetHintText() const;

private:
    TTextGadget* hint_;
};

} // namespace uiframe
