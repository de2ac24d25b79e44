// A small program on the framework: an MDI frame with menu, tool bar and status bar, two kinds of
// document (a drawing with a painted view, a list of notes shown in a list-box view) and a dialog.
//   uiframe_demo                    runs the program
//   uiframe_demo --screenshot FILE  opens one document of each kind and a dialog, saves a picture of
//                                   the screen to FILE (PNG) and ends
#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "gdi/gdi.h"
#include "uiframe/application.h"
#include "uiframe/dialog.h"
#include "uiframe/docview.h"
#include "uiframe/frame.h"
#include "uiframe/gadgets.h"

using namespace uiframe;

namespace {

// Builds a small MDI program and either runs it or saves a picture of it. InitMainWindow registers
// hints, bitmaps and the dialog template, then makes the frame with its client, menu and bars, and
// finally the document templates, whose factories create each document and its view. Menu items
// and tool buttons send the same command ids, which the response tables of NotesView and Frame tie
// to methods. For a screenshot, main creates the documents itself and lets timers open the
// settings dialog and grab the screen while it is up.
constexpr uint32_t CM_SETTINGS = 300;
constexpr uint32_t CM_ADDNOTE = 301;
constexpr uint32_t CM_CASCADE = 24361;
constexpr uint32_t CM_TILE = 24362;
constexpr int IDD_SETTINGS = 400;
// These ids join the controls made in SettingsDialog to the items of the template registered in
// InitMainWindow, so both places must use the same ones.
constexpr int ID_NAME = 401, ID_GRID = 402, ID_UNITS = 403;

// A drawing: a few shapes and their colours.
class DrawingDoc : public TDocument {
public:
    explicit DrawingDoc(TDocument* parent) : TDocument(parent) {}
};

class DrawingView : public TWindowView {
public:
    explicit DrawingView(TDocument& doc) : TWindowView(doc) {}
    const char* GetViewName() const override { return "Drawing View"; }
    // Draws everything on each call and leaves the unnamed arguments unused. Only the grid follows
    // the window size; the shapes have fixed coordinates. Later shapes cover earlier ones, so the
    // grid has to come first.
    void Paint(TDC& dc, bool, TRect&) override
    {
        TRect r = GetClientRect();
        gdi::SelectObject(&dc, gdi::CreatePen(gdi::PS_SOLID, 1, RGB(200, 200, 220)));
        // A line at every multiple of 20 below the width: a client area 100 wide gets lines at 0,
        // 20, 40, 60 and 80.
        for (int x = 0; x < r.right; x += 20) {
            gdi::MoveToEx(&dc, x, 0, nullptr);
            gdi::LineTo(&dc, x, r.bottom);
        }
        for (int y = 0; y < r.bottom; y += 20) {
            gdi::MoveToEx(&dc, 0, y, nullptr);
            gdi::LineTo(&dc, r.right, y);
        }
        // This pen stays selected for all the shapes that follow; only the brush changes between
        // them.
        gdi::SelectObject(&dc, gdi::CreatePen(gdi::PS_SOLID, 2, RGB(0, 0, 128)));
        gdi::SelectObject(&dc, gdi::CreateSolidBrush(RGB(120, 170, 230)));
        gdi::Rectangle(&dc, 40, 40, 160, 120);
        gdi::SelectObject(&dc, gdi::CreateSolidBrush(RGB(240, 190, 90)));
        gdi::Ellipse(&dc, 180, 60, 280, 160);
        // The base from (40, 40) to (160, 40) lies on the top edge of the rectangle, with the tip
        // at x 100, midway between.
        gdi::POINT roof[3] = {{40, 40}, {100, 10}, {160, 40}};
        gdi::SelectObject(&dc, gdi::CreateSolidBrush(RGB(190, 80, 70)));
        gdi::Polygon(&dc, roof, 3);
        // A transparent background keeps the grid lines visible behind the letters.
        gdi::SetBkMode(&dc, gdi::TRANSPARENT);
        gdi::TextOut(&dc, 40, 130, "Receiver R1", -1);
    }
    void EvMouseMove(unsigned, const TPoint& p) override
    {
        if (TStatusBar* bar = TApplication::Current()->GetMainWindow()->HintBar())
            bar->SetHintText("X: " + std::to_string(p.x) + "  Y: " + std::to_string(p.y));
    }
};

class NotesDoc : public TDocument {
public:
    explicit NotesDoc(TDocument* parent) : TDocument(parent) {}
};

class NotesView : public TListView {
public:
    // The starting lines go into the list box and not into the document, so each new view begins
    // with the same five.
    explicit NotesView(TDocument& doc) : TListView(doc)
    {
        for (const char* line : {"Run opened", "Barrier B1: 12 segments", "Receiver R1: 64.2 dBA",
                                 "Receiver R2: 61.8 dBA", "Calculation finished"})
            InsertString(line);
    }
    void CmAddNote()
    {
        // The count is taken before the line is inserted: with the five starting lines the first
        // added note is "Note 6".
        InsertString("Note " + std::to_string(GetCount() + 1));
        GetDocument().SetDirty();
    }
    UI_RESPONSE_TABLE(NotesView, TListView, EvCommand(CM_ADDNOTE, &NotesView::CmAddNote))
};

// One field per control, in the order in which SettingsDialog makes them. grid holds a check state
// such as BF_CHECKED, not a bool.
struct SettingsBuffer {
    char name[32];
    uint16_t grid;
    TComboBoxData units;
};

class SettingsDialog : public TDialog {
public:
    // The dialog is given the buffer's address, so the buffer must live as long as the dialog;
    // CmSettings keeps it on its stack until Execute returns.
    SettingsDialog(TWindow* parent, SettingsBuffer& buffer) : TDialog(parent, IDD_SETTINGS)
    {
        // Passing the size of the array ties the edit control to the buffer, so a longer name
        // field needs a change in one place only.
        new TEdit(this, ID_NAME, sizeof buffer.name);
        new TCheckBox(this, ID_GRID);
        new TComboBox(this, ID_UNITS);
        SetTransferBuffer(&buffer);
    }
};

// Paints a 20 by 20 tool button picture chosen by name. A name that matches no branch gives a
// fully transparent image, not an error.
QImage glyph(const char* kind)
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    if (!std::strcmp(kind, "new")) {
        p.setBrush(Qt::white);
        p.drawRect(4, 2, 12, 16);
    } else if (!std::strcmp(kind, "open")) {
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(2, 6, 16, 11);
        p.drawRect(2, 4, 7, 3);
    } else if (!std::strcmp(kind, "save")) {
        p.setBrush(QColor(60, 90, 160));
        p.drawRect(3, 3, 14, 14);
        p.setBrush(Qt::white);
        p.drawRect(6, 3, 8, 5);
    } else if (!std::strcmp(kind, "settings")) {
        p.setBrush(QColor(150, 150, 150));
        p.drawEllipse(4, 4, 12, 12);
        // Both circles are centred on (10, 10), so the small white one turns the grey disc into a
        // ring.
        p.setBrush(Qt::white);
        p.drawEllipse(8, 8, 4, 4);
    } else if (!std::strcmp(kind, "note")) {
        p.setBrush(QColor(250, 240, 150));
        p.drawRect(3, 3, 14, 14);
        p.drawLine(6, 8, 14, 8);
        p.drawLine(6, 12, 14, 12);
    }
    return image;
}

class DemoApp : public TApplication {
public:
    DemoApp(int argc, char** argv) : TApplication("Noise Desk", argc, argv) {}

    void InitMainWindow() override
    {
        SetStrings({{CM_FILENEW, "Creates a new document"},
                    {CM_FILEOPEN, "Opens an existing document"},
                    {CM_FILESAVE, "Saves the active document"},
                    {CM_SETTINGS, "Changes the settings"},
                    {CM_ADDNOTE, "Adds a note to the list"}});
        // The numbers given here are the first argument of the button gadgets below. The bar shows
        // 5 before 4, so a number says nothing about position.
        SetBitmap(1, glyph("new"));
        SetBitmap(2, glyph("open"));
        SetBitmap(3, glyph("save"));
        SetBitmap(4, glyph("settings"));
        SetBitmap(5, glyph("note"));
        // Items with id 0 are labels that no code refers to. The others are placed to fit the 300
        // by 170 dialog: Cancel, for example, ends at x 205 + 80 = 285 and y 128 + 28 = 156.
        RegisterDialogTemplate(IDD_SETTINGS,
                               {"Settings",
                                300,
                                170,
                                {{0, TControlKind::Static, "Project name:", 12, 16, 100, 22},
                                 {ID_NAME, TControlKind::Edit, "", 115, 14, 170, 24},
                                 {ID_GRID, TControlKind::CheckBox, "Show grid", 12, 50, 150, 22},
                                 {0, TControlKind::Static, "Units:", 12, 84, 100, 22},
                                 {ID_UNITS, TControlKind::DropDownList, "", 115, 82, 170, 26},
                                 {IDOK, TControlKind::DefButton, "OK", 120, 128, 80, 28},
                                 {IDCANCEL, TControlKind::Button, "Cancel", 205, 128, 80, 28}}});

        auto* client = new TMDIClient;
        TMenuDescr menu = {
            {"&File", 0,
             {{"&New...\tCtrl+N", CM_FILENEW}, {"&Open...\tCtrl+O", CM_FILEOPEN}, {"&Save\tCtrl+S", CM_FILESAVE},
              {"Save &As...", CM_FILESAVEAS}, {}, {"&Close", CM_FILECLOSE}}},
            {"&Edit", 0, {{"&Add Note", CM_ADDNOTE}, {}, {"S&ettings...", CM_SETTINGS}}},
            {"&Window", 0, {{"&Cascade", CM_CASCADE}, {"&Tile", CM_TILE}}}};
        // The client is made first because the frame's constructor takes it by reference.
        auto* frame = new Frame(menu, *client);
        frame->Attr.W = 900;
        frame->Attr.H = 620;
        auto* bar = new TControlBar(frame);
        bar->Insert(*new TButtonGadget(1, CM_FILENEW));
        bar->Insert(*new TButtonGadget(2, CM_FILEOPEN));
        bar->Insert(*new TButtonGadget(3, CM_FILESAVE));
        bar->Insert(*new TSeparatorGadget(8));
        bar->Insert(*new TButtonGadget(5, CM_ADDNOTE));
        bar->Insert(*new TButtonGadget(4, CM_SETTINGS));
        auto* status = new TStatusBar(frame);
        status->Insert(*new TTextGadget(0, TGadget::Recessed, TTextGadget::Left, 8, "feet"));
        status->Insert(*new TTextGadget(0, TGadget::Recessed, TTextGadget::Left, 12, "Objects: 4"));
        frame->Insert(*bar, TDecoratedFrame::Top);
        frame->Insert(*status, TDecoratedFrame::Bottom);
        SetMainWindow(frame);

        auto* manager = new TDocManager;
        // The order of registration matters: main picks the drawing as template 0 and the notes as
        // template 1.
        manager->RegisterTemplate(new TDocTemplate(
            "Drawing", "*.drw", "", "drw", 0, [](TDocument* p) { return new DrawingDoc(p); },
            [](TDocument& d) { return new DrawingView(d); }));
        manager->RegisterTemplate(new TDocTemplate(
            "Notes", "*.txt", "", "txt", 0, [](TDocument* p) { return new NotesDoc(p); },
            [](TDocument& d) { return new NotesView(d); }));
        SetDocManager(manager);
    }

    // Public, so that main can cast the main window to this type and call CmSettings without going
    // through a menu command.
    class Frame : public TDecoratedMDIFrame {
    public:
        Frame(const TMenuDescr& menu, TMDIClient& client) : TDecoratedMDIFrame("Noise Desk", menu, client) {}
        void CmSettings()
        {
            // A fresh buffer on each call, so the dialog opens with the same values every time;
            // what is entered ends with this function.
            SettingsBuffer buffer{};
            std::snprintf(buffer.name, sizeof buffer.name, "%s", "Highway 12 widening");
            buffer.grid = BF_CHECKED;
            buffer.units.AddString("Feet", true);
            buffer.units.AddString("Metres");
            SettingsDialog(this, buffer).Execute();
        }
        // The cast holds because InitMainWindow gives the frame a TMDIClient as its client window.
        void CmCascade() { static_cast<TMDIClient*>(GetClientWindow())->CascadeChildren(); }
        void CmTile() { static_cast<TMDIClient*>(GetClientWindow())->TileChildren(false); }
        UI_RESPONSE_TABLE(Frame, TDecoratedMDIFrame, EvCommand(CM_SETTINGS, &Frame::CmSettings),
                          EvCommand(CM_CASCADE, &Frame::CmCascade), EvCommand(CM_TILE, &Frame::CmTile))
    };
};

} // namespace

int main(int argc, char** argv)
{
    std::string screenshot;
    // Stopping one short of the end keeps argv[i + 1] a real argument. A final --screenshot
    // without a file name is therefore ignored and the program runs normally; if the option is
    // repeated, the last file wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--screenshot"))
            screenshot = argv[i + 1];
    DemoApp app(argc, argv);
    if (screenshot.empty())
        return app.Run();

    // Screenshot: the frame with a drawing and a notes list side by side and the settings dialog.
    app.InitInstance();
    // InitMainWindow sets the manager, so it can be fetched only after the application has been
    // initialised.
    TDocManager* manager = app.GetDocManager();
    manager->CreateDoc(manager->Templates()[0], {}, nullptr, dtNewDoc)->SetTitle("Plan view");
    manager->CreateDoc(manager->Templates()[1], {}, nullptr, dtNewDoc)->SetTitle("Calculation log");
    static_cast<TMDIClient*>(app.GetMainWindow()->GetClientWindow())->TileChildren(false);
    app.GetMainWindow()->CenterOnDesktop();
    // Starts as failure, so only a picture that was really saved makes the program end with 0.
    int status = 1;
    // The delay counts from here but fires only once exec runs, which gives the windows time to
    // appear.
    QTimer::singleShot(300, [&] {
        app.IdleAction(0);
        // Must be started before CmSettings, which does not return while the dialog is open. The
        // timer then fires inside the dialog's own event loop, takes the picture and ends the
        // dialog; after that CmSettings returns and quit is reached.
        QTimer::singleShot(300, [&] {
            QWidget* frame = app.GetMainWindow()->GetWidget();
            QScreen* screen = frame->screen();
            QPixmap shot = screen->grabWindow(0);
            // A platform may refuse to grab the screen and give a null or blank picture; a black
            // one counts as all grey. The frame is then rendered by itself, without the rest of
            // the screen.
            if (shot.isNull() || shot.toImage().allGray())
                shot = frame->grab();
            status = shot.save(QString::fromStdString(screenshot), "PNG") ? 0 : 1;
            app.EndModal(IDCANCEL);
        });
        static_cast<DemoApp::Frame*>(app.GetMainWindow())->CmSettings();
        QApplication::quit();
    });
    // The timer callbacks hold references to locals of main, which stay alive because exec runs
    // within this scope.
    QApplication::exec();
    std::printf("%s\n", status == 0 ? "screenshot saved" : "screenshot failed");
    return status;
}
