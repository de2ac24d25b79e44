#pragma once
// The core of the window framework: geometry values, the module (string table, bitmaps, cursors,
// program directory), event handlers with response tables and command enablers, and the message
// record that the application's pre-dispatch hook sees. Windows are in window.h, the application
// object in application.h.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <QImage>

#include "gdi/gdi.h"

namespace uiframe {

using gdi::COLORREF;
using gdi::RGB;

struct TPoint : gdi::POINT {
    TPoint(int px = 0, int py = 0) : gdi::POINT{px, py} {}
    bool operator==(const TPoint& o) const { return x == o.x && y == o.y; }
};

struct TSize : gdi::SIZE {
    TSize(int w = 0, int h = 0) : gdi::SIZE{w, h} {}
    bool operator==(const TSize& o) const { return cx == o.cx && cy == o.cy; }
};

// Right and bottom are outside the rectangle.
struct TRect : gdi::RECT {
    TRect(int l = 0, int t = 0, int r = 0, int b = 0) : gdi::RECT{l, t, r, b} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    TPoint TopLeft() const { return {left, top}; }
    TSize Size() const { return {Width(), Height()}; }
    bool Contains(const TPoint& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const TRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Named colours.
struct TColor {
    static constexpr COLORREF Black = RGB(0, 0, 0);
    static constexpr COLORREF White = RGB(255, 255, 255);
    static constexpr COLORREF Gray = RGB(128, 128, 128);
    static constexpr COLORREF LtGray = RGB(192, 192, 192);
    static constexpr COLORREF LtRed = RGB(255, 0, 0);
    static constexpr COLORREF LtGreen = RGB(0, 255, 0);
    static constexpr COLORREF LtBlue = RGB(0, 0, 255);
    static constexpr COLORREF LtYellow = RGB(255, 255, 0);
};

// Results of dialogs and message boxes, and the ids of the standard buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Strings the framework itself reports with; the program's string table may replace their texts.
constexpr int IDS_VALPXPCONFORM = 32520;  // picture report, quotes the picture with %s
constexpr int IDS_VALINVALIDCHAR = 32521; // filter report
constexpr int IDS_VALNOTINRANGE = 32522;
constexpr int IDS_VALNOTINLIST = 32523;
constexpr int IDS_VALBADSYNTAX = 32743;
constexpr int IDS_SAVECHANGES = 32600;    // "Save changes to %s?"
constexpr int IDS_UNTITLED = 32601;

// Standard cursors (SetCursor with no module); other ids are the program's own cursors.
constexpr int IDC_ARROW = 32512;
constexpr int IDC_WAIT = 32514;
constexpr int IDC_CROSS = 32515;

// Where the program's resources live: its strings by id, bitmaps and cursors by resource id. The
// program registers them at start-up (there are no resource files on this platform).
class TModule {
public:
    explicit TModule(std::string name);
    virtual ~TModule();

    const std::string& GetName() const { return name_; }

    // Copies the string of id into buffer (at most size - 1 characters and the terminator). → the
    // number of characters copied; 0 with an empty buffer when the table holds no such string.
    int LoadString(int id, char* buffer, int size) const;
    // → the string of id, empty when there is none.
    std::string LoadString(int id) const;
    bool HasString(int id) const;
    void SetString(int id, std::string text);
    void SetStrings(std::initializer_list<std::pair<const int, std::string>> strings);

    void SetBitmap(int id, QImage image);
    // → the bitmap of id, a null image when there is none.
    QImage LoadBitmap(int id) const;
    // A cursor image with its hot spot.
    void SetCursor(int id, QImage image, TPoint hotSpot);
    bool HasCursor(int id) const;

    struct CursorImage {
        QImage image;
        TPoint hotSpot;
    };
    const CursorImage* FindCursor(int id) const;

private:
    std::string name_;
    std::map<int, std::string> strings_;
    std::map<int, QImage> bitmaps_;
    std::map<int, CursorImage> cursors_;
};

// The directory of the running program's executable with its trailing separator; empty when the
// platform cannot tell.
std::string GetProgramDirectory();

// The state a command enabler collects: whether the command may run, its text and its check mark.
// A menu item or a tool button applies what the enabler was told.
class TCommandEnabler {
public:
    enum { Unchecked = 0, Checked = 1, Indeterminate = 2 };

    explicit TCommandEnabler(uint32_t id) : id_(id) {}
    virtual ~TCommandEnabler() = default;

    uint32_t GetId() const { return id_; }
    virtual void Enable(bool enable = true)
    {
        enabled_ = enable;
        handled_ = true;
    }
    virtual void SetText(const std::string& text)
    {
        text_ = text;
        hasText_ = true;
        handled_ = true;
    }
    virtual void SetCheck(int state)
    {
        check_ = state;
        hasCheck_ = true;
        handled_ = true;
    }

    bool IsEnabled() const { return enabled_; }
    bool WasHandled() const { return handled_; }
    bool HasText() const { return hasText_; }
    const std::string& Text() const { return text_; }
    bool HasCheck() const { return hasCheck_; }
    int Check() const { return check_; }

private:
    uint32_t id_;
    bool enabled_ = true;
    bool handled_ = false;
    bool hasText_ = false;
    std::string text_;
    bool hasCheck_ = false;
    int check_ = Unchecked;
};

class TEventHandler;

// One entry of a response table: the handler and/or enabler of a command id, or the handler of a
// child's notification code (notify != 0).
struct TResponseEntry {
    uint32_t id;
    uint32_t notify;
    std::function<void(TEventHandler*)> handler;
    std::function<void(TEventHandler*, TCommandEnabler&)> enabler;
};

// The response table of a class: its own entries, then its base class's table.
class TResponseTable {
public:
    TResponseTable(const TResponseTable* base, std::initializer_list<TResponseEntry> entries)
        : base_(base), entries_(entries)
    {
    }
    // → the first entry with a handler (enabler) for id, in this table and then the bases; null when
    // none has one.
    const TResponseEntry* FindHandler(uint32_t id, uint32_t notify = 0) const;
    const TResponseEntry* FindEnabler(uint32_t id) const;

private:
    const TResponseTable* base_;
    std::vector<TResponseEntry> entries_;
};

// Anything that can answer commands through a response table.
class TEventHandler {
public:
    virtual ~TEventHandler() = default;
    // The class's table; classes without one answer nothing.
    virtual const TResponseTable* GetResponseTable() const { return nullptr; }

    // Runs the handler of id when the table has one. → true when it ran.
    bool DispatchCommand(uint32_t id);
    // Runs the enabler of id when the table has one. → true when it ran.
    bool DispatchEnable(TCommandEnabler& enabler);
    // Runs the handler of a child's notification (child id, code). → true when it ran.
    bool DispatchNotify(uint32_t childId, uint32_t code);
};

// Entries of response tables, typed on the class that answers.
template <class T>
TResponseEntry EvCommand(uint32_t id, void (T::*method)())
{
    return {id, 0, [method](TEventHandler* h) { (dynamic_cast<T*>(h)->*method)(); }, nullptr};
}

template <class T>
TResponseEntry EvCommandEnable(uint32_t id, void (T::*method)(TCommandEnabler&))
{
    return {id, 0, nullptr, [method](TEventHandler* h, TCommandEnabler& ce) { (dynamic_cast<T*>(h)->*method)(ce); }};
}

// A child control's notification code (for example EN_CHANGE or CBN_SELCHANGE) from child id.
template <class T>
TResponseEntry EvChildNotify(uint32_t id, uint32_t code, void (T::*method)())
{
    return {id, code, [method](TEventHandler* h) { (dynamic_cast<T*>(h)->*method)(); }, nullptr};
}

} // namespace uiframe

// Declares the response table of Class, whose entries are looked up before those of Base:
//   UI_RESPONSE_TABLE(MyView, TView, EvCommand(CM_ZOOM, &MyView::CmZoom), ...)
#define UI_RESPONSE_TABLE(Class, Base, ...)                                                           \
    const uiframe::TResponseTable* GetResponseTable() const override                                 \
    {                                                                                                 \
        static const uiframe::TResponseTable table(this->Base::GetResponseTable(), {__VA_ARGS__});   \
        return &table;                                                                                \
    }
