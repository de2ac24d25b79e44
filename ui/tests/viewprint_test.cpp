// Printing of the graphic views through the application's commands, offscreen: the perspective view
// of the demonstration run (written by rkvdemo) printed to PDF and read back with pdfinfo, pdftoppm
// and pdftotext; the print preview's pages, page bar and counter; the printout's page range; and
// command 297 running the print-scale dialog.
#include <ui/aprintout.h>

#include <ui/commands.h>
#include <ui/dialogs/editconv.h>
#include <ui/fobjview.h>
#include <ui/gvsdoc.h>
#include <ui/newprapp.h>
#include <ui/preview.h>
#include <ui/scaledlg.h>
#include <ui/viewtmpl.h>

#include <appsvc/settings.h>
#include <nobject/dictclasses.h>

#include <uiframe/gadgets.h>
#include <uiframe/testing.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "../../platform/gdi/tests/qt_application.h"
#include "shelltest.h"

using namespace uiframe;
using rkvcmd::CM_FILEPRINT;
using rkvcmd::CM_FILEPRINTPREVIEW;
namespace uit = uiframe::testing;
namespace fs = std::filesystem;

namespace {

// Reads the page count from pdfinfo's text. When pdfinfo cannot read the file its error text is
// thrown away, no "Pages:" is found and the answer is -1, which equals no real page count, so a
// caller's comparison fails instead of passing by accident.
int PdfPages(const std::string& pdf) {
    const std::string info = Shell("pdfinfo '" + pdf + "' 2>/dev/null");
    const std::size_t at = info.find("Pages:");
    // "Pages:" is six characters long, so at + 6 points just past the colon; atoi then skips the
    // padding blanks before the number.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Pixels darker than grey 128 in the image.
int DarkPixels(const QImage& image, const QRect& area) {
    int dark = 0;
    // The area is clipped to the image because pixel() must not be asked for a point outside it.
    // QRect's right and bottom are inclusive, hence the <= in the loops; an area wholly outside
    // gives an empty rectangle, no turns and a count of 0.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return dark;
}

// The print preview frame shown now, null when none.
PreviewWindow* ShownPreview() {
    // Qt lists hidden top-level widgets too, so visibility is tested as well as the type. A widget
    // that belongs to another kind of window fails the cast and is passed over.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* preview = dynamic_cast<PreviewWindow*>(TWindow::FromWidget(widget));
            preview != nullptr && widget->isVisible())
            return preview;
    return nullptr;
}

// Gives each test an application of its own, with a settings file and data directory in a
// temporary folder. The test opens the demonstration run, then a view on it, and sends commands to
// the application, while script answers the dialogs those commands raise.
class ViewPrinting : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        // The process number and the test's name make the folder unique, so test processes running
        // side by side do not write into each other's files.
        dir = fs::temp_directory_path() /
              ("viewprint-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        ini = dir / "rkv2.ini";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its name is handed to the settings. The application is made after that
        // and finds the complete file from its first read on.
        std::ofstream(ini) << "[RKV]\nMasterDictionary=dict/run\n";
        SetIniFileName(ini.c_str());
        app = std::make_unique<newproApp>();
        app->InitApplication();
        app->InitInstance();
    }
    void TearDown() override {
        // run is a plain pointer obtained from the application, so it has to be touched before
        // app.reset().
        if (run != nullptr) run->SetDirty(false);
        app.reset();
        // These two settings are not members of the application and would outlast it. They are put
        // back here so that the next test in the same process starts without them.
        SetViewPrinting({});
        SetPrintScaleDialogRunner(nullptr);
        SetIniFileName("rkv2.ini");
        // Counted after the application has been destroyed, so a dialog that nobody expected
        // during shutdown also fails the test.
        EXPECT_EQ(script.UnexpectedRequests(), 0);
        std::error_code ignored;
        // The overload with an error code does not throw; a leftover folder does not turn a passed
        // test into a failed one.
        fs::remove_all(dir, ignored);
    }

    // The demonstration run written by rkvdemo, opened as a dropped directory.
    void OpenDemoRun() {
        const fs::path path = dir / "demo";
        fs::create_directories(path);
        // The demonstration program's path comes from the build as a string macro. A status of 0
        // means it ran and ended normally, so the folder can be opened as a run.
        ASSERT_EQ(std::system((std::string(RKV_DEMO_PROGRAM) + " '" + path.string() + "'").c_str()), 0);
        app->AddFiles({path.string()});
        // Events queued by the opening are handled before the current run is asked for.
        uit::Pump();
        run = app->CurrentRun();
        // Message boxes are reported with their text ahead of the null check, so that when the run
        // does not open the log also says why.
        for (const auto& box : script.MessageBoxes()) ADD_FAILURE() << box.text;
        ASSERT_NE(run, nullptr);
    }
    // The run's perspective view in the active MDI child.
    void OpenPerspective() {
        ASSERT_TRUE(OpenPerspectiveView(run));
        // The new child has to be active before it can be fetched from the MDI client, so pending
        // events are handled first. child and view then stay set for the rest of the test.
        uit::Pump();
        child = app->MDIClient()->GetActiveMDIChild();
        ASSERT_NE(child, nullptr);
        view = dynamic_cast<FObjectView*>(child->GetClientWindow());
        ASSERT_NE(view, nullptr);
        EXPECT_STREQ(view->GetViewName(), "Perspective View");
    }
    // Puts the scale into the run's stored preferences, from where the next print or preview takes
    // it; it therefore has to be called before the command. Both the fit flag and the length are
    // written, whichever of them the test is about.
    void SetScale(bool fit, float feetPerInch) {
        FPreferences* p = run->GetRunPreferences();
        ASSERT_NE(p, nullptr);
        p->theFitToPage = fit ? 1 : 0;
        p->thePrintScaleLength = feetPerInch;
        p->thePaperUnit = 1.0f;
        ASSERT_GE(p->Store(OdDEEP), 0);
        // Gives back the reference that GetRunPreferences handed out.
        p->Forget();
    }
    void Keep(const fs::path& file) {
        // Copies the file out of the temporary folder, which TearDown deletes, if RKV_UI_SHOTS
        // names a folder. Unset or empty means no copy. The target folder is not created, and a
        // failed copy is ignored so that keeping pictures cannot decide a test's result.
        if (const char* keep = std::getenv("RKV_UI_SHOTS"); keep != nullptr && *keep != '\0') {
            std::error_code ignored;
            fs::copy_file(file, fs::path(keep) / file.filename(), fs::copy_options::overwrite_existing,
                          ignored);
        }
    }
    // Pending paint events are handled first so that the picture shows the window's present state.
    // The 32-bit format without alpha gives DarkPixels plain colours to judge.
    QImage Shot(TWindow& window, const std::string& name) {
        uit::Pump();
        QImage image = GrabWindow(window).convertToFormat(QImage::Format_RGB32);
        const fs::path file = dir / (name + ".png");
        image.save(QString::fromStdString(file.string()));
        Keep(file);
        return image;
    }
    // Runs the preview command with action inside the preview's modal loop; the preview is closed
    // afterwards as its system menu would.
    void Preview(const std::function<void(PreviewWindow&)>& action) {
        // Set inside the modal loop and checked after it. If the preview was not found, the ASSERT
        // leaves the lambda alone and this stays false, so the check after the command fails too.
        bool ran = false;
        // The action has to be registered before the command is sent, because PostCommand comes
        // back after the modal loop has ended. For the same reason the lambda may hold the local
        // variables by reference.
        script.OnNextModal([&](TWindow*) {
            PreviewWindow* preview = ShownPreview();
            ASSERT_NE(preview, nullptr);
            ran = true;
            EXPECT_TRUE(app->IsPrinting());
            EXPECT_FALSE(app->GetMainWindow()->GetWidget()->isEnabled()) << "the main window waits";
            action(*preview);
            // Asked afresh because the action may already have closed the preview. Without this
            // close the modal loop would keep running and the command would not return.
            if (ShownPreview() != nullptr) preview->GetWidget()->close();
        });
        EXPECT_TRUE(app->PostCommand(CM_FILEPRINTPREVIEW));
        EXPECT_TRUE(ran);
        EXPECT_EQ(ShownPreview(), nullptr);
        EXPECT_FALSE(app->IsPrinting());
    }

    // Declared ahead of app, so it is built first and destroyed last and can answer requests
    // during the application's whole life.
    uit::Script script;
    fs::path dir, ini;
    std::unique_ptr<newproApp> app;
    // These three are borrowed pointers, null until OpenDemoRun and OpenPerspective have filled
    // them in.
    FGVSDocument* run = nullptr;
    TMDIChild* child = nullptr;
    FObjectView* view = nullptr;
};

TEST_F(ViewPrinting, ThePerspectiveViewOfTheDemoRunPrintsItsPagesToPdf) {
    OpenDemoRun();
    OpenPerspective();
    struct Case {
        const char* name;
        bool fit;
        float feetPerInch;
    };
    // Fitting must give one page; a scale of 150 ft to the inch must spread the same drawing over
    // several. Both cases print the same open view, so the second also shows that the first left
    // it usable.
    const Case cases[] = {{"perspective-fit.pdf", true, 100.0f}, {"perspective-pages.pdf", false, 150.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetScale(c.fit, c.feetPerInch);
        const TRect childBefore = child->GetWindowRect();
        // The extents are copied into points of their own, so the later comparison is against the
        // values from before the print and not against whatever the view holds by then.
        const FPoint zoomMin(view->ExtentsMinimum()), zoomMax(view->ExtentsMaximum());
        const fs::path pdf = dir / c.name;
        int proposedFrom = 0, proposedTo = 0;
        // Plays the user in the print dialog: it notes the proposed range before anything is
        // changed, names the PDF as the output and returns true to accept.
        script.AnswerPrintDialogs({[&](TPrintDialog::TData& data) {
            proposedFrom = data.FromPage;
            proposedTo = data.ToPage;
            data.OutputName = pdf.string();
            return true;
        }});
        EXPECT_TRUE(app->PostCommand(CM_FILEPRINT));
        EXPECT_FALSE(app->IsPrinting());
        // The printer's setup still describes the finished job. Its page count is then held
        // against the range the dialog proposed, the count pdfinfo finds and the sheet number in
        // the text of the last page.
        const TPrintDialog::TData& setup = app->Printer().GetSetup();
        EXPECT_EQ(setup.MinPage, 1);
        const int pages = setup.MaxPage;
        if (c.fit) {
            EXPECT_EQ(pages, 1);
        } else {
            EXPECT_GT(pages, 1);
        }
        EXPECT_EQ(proposedFrom, 1) << "the dialog proposes every page";
        EXPECT_EQ(proposedTo, pages);
        Keep(pdf);
        // A fatal check, because the page number asked of pdftotext below makes sense only if the
        // file really has that many pages.
        ASSERT_EQ(PdfPages(pdf.string()), pages);
        // The window and the zoom are back as they were.
        EXPECT_EQ(child->GetWindowRect(), childBefore);
        EXPECT_FLOAT_EQ(view->ExtentsMinimum().GetX(), zoomMin.GetX());
        EXPECT_FLOAT_EQ(view->ExtentsMaximum().GetY(), zoomMax.GetY());
        EXPECT_EQ(view->Pages(), nullptr) << "the printout ended the view's printing";

        // Each page carries its sheet box; the last the title block of a perspective view.
        const std::string last = Shell("pdftotext -f " + std::to_string(pages) + " -l " +
                                       std::to_string(pages) + " -layout '" + pdf.string() + "' -");
        // With -f and -l both set to the last page, text from an earlier page cannot satisfy these
        // checks. For a printout of 4 pages the text must hold "Sheet 4 of 4".
        EXPECT_NE(last.find("Sheet " + std::to_string(pages) + " of " + std::to_string(pages)),
                  std::string::npos) << last;
        EXPECT_NE(last.find("Perspective View"), std::string::npos) << last;
        EXPECT_NE(last.find("DNA - due to perspective"), std::string::npos) << last;
        // The drawing: a fitted page shows the run's lines away from the title block, on the
        // page's upper half.
        if (c.fit) {
            // pdftoppm appends a dash and the page number to this prefix, so the single page
            // becomes fit-1.png. At 40 dots per inch a sheet of 8.5 by 11 inches would be 340 by
            // 440 pixels.
            const std::string prefix = (dir / "fit").string();
            Shell("pdftoppm -r 40 -png '" + pdf.string() + "' '" + prefix + "'");
            QImage page(QString::fromStdString(prefix + "-1.png"));
            ASSERT_FALSE(page.isNull());
            EXPECT_GT(DarkPixels(page, QRect(0, 0, page.width(), page.height() / 2)), 50);
        }
    }
}

TEST_F(ViewPrinting, PrintingIsLiveOnlyWithAnActiveChild) {
    // RouteEnable tells whether a handler was found and IsEnabled what it decided. Both are
    // needed: a command that nobody handles counts as disabled here.
    auto enabled = [this](uint32_t id) {
        TCommandEnabler ce(id);
        return app->RouteEnable(ce) && ce.IsEnabled();
    };
    // No run is open yet, so there is no MDI child to print.
    EXPECT_FALSE(enabled(CM_FILEPRINT));
    EXPECT_FALSE(enabled(CM_FILEPRINTPREVIEW));
    OpenDemoRun();
    EXPECT_TRUE(enabled(CM_FILEPRINT)) << "the plan view's child";
    OpenPerspective();
    EXPECT_TRUE(enabled(CM_FILEPRINT));
    EXPECT_TRUE(enabled(CM_FILEPRINTPREVIEW));
}

TEST_F(ViewPrinting, APreviewOfOnePageCountsOneAndShowsTheDrawing) {
    OpenDemoRun();
    OpenPerspective();
    SetScale(true, 100.0f);
    // These checks run inside the preview's modal loop. Their order matters, since each press
    // works on the state left by the one before it.
    Preview([&](PreviewWindow& preview) {
        TControlBar& bar = preview.PageBar();
        EXPECT_EQ(preview.PageCounterText(), "Page 1 of 1");
        EXPECT_FALSE(bar.GadgetWithId(kPreviewPreviousPage)->GetEnabled());
        // Next is live at first even though there is just one page. It goes grey once it has been
        // pressed, which the checks below rely on.
        EXPECT_TRUE(bar.GadgetWithId(kPreviewNextPage)->GetEnabled());
        EXPECT_TRUE(bar.GadgetWithId(kPreviewTwoPages)->GetEnabled()) << "portrait paper";
        // The frame covers the main window's client area.
        const TRect frame = preview.GetWindowRect();
        EXPECT_GE(frame.Width(), app->GetMainWindow()->GetClientRect().Width());

        // Next changes nothing on the one page and greys itself.
        EXPECT_TRUE(uit::PressGadget(bar, kPreviewNextPage));
        EXPECT_EQ(preview.PageCounterText(), "Page 1 of 1");
        EXPECT_EQ(preview.FirstPage()->GetPageNumber(), 1);
        EXPECT_FALSE(bar.GadgetWithId(kPreviewNextPage)->GetEnabled());

        // Two pages: page 1 and an empty one beside it; the counter stays.
        EXPECT_TRUE(uit::PressGadget(bar, kPreviewTwoPages));
        ASSERT_NE(preview.SecondPage(), nullptr);
        // Page number 0 marks a page window that shows no page of the printout. That differs from
        // one-page mode, where SecondPage() is null.
        EXPECT_EQ(preview.SecondPage()->GetPageNumber(), 0);
        EXPECT_EQ(preview.PageCounterText(), "Page 1 of 1");
        // Looks at the widgets instead of the gadgets' own state, to be sure that the greying has
        // reached the screen.
        EXPECT_FALSE(bar.GadgetWithId(kPreviewNextPage)->Widget()->isEnabled());
        EXPECT_FALSE(bar.GadgetWithId(kPreviewPreviousPage)->Widget()->isEnabled());
        const QImage shot = Shot(preview, "preview-two-pages");
        // Gives a page's place in the coordinates of the whole preview, which is what the picture
        // shows. Two pixels are cut from each side so that a dark border is not counted: a page of
        // 200 by 300 at (20, 30) becomes 196 by 296 at (22, 32).
        auto area = [&preview](TWindow& page) {
            const QPoint at = page.GetWidget()->mapTo(preview.GetWidget(), QPoint(0, 0));
            return QRect(at, page.GetWidget()->size()).adjusted(2, 2, -2, -2);
        };
        const QRect first = area(*preview.FirstPage()), second = area(*preview.SecondPage());
        EXPECT_GT(first.left(), 0);
        EXPECT_GT(second.left(), first.right()) << "side by side";
        EXPECT_EQ(first.height(), second.height());
        EXPECT_GT(DarkPixels(shot, first), 30) << "the drawing and its sheet";
        EXPECT_EQ(DarkPixels(shot, second), 0) << "a page the printout does not have";

        EXPECT_TRUE(uit::PressGadget(bar, kPreviewOnePage));
        EXPECT_EQ(preview.SecondPage(), nullptr);
        // A press on the caption and a drag leave the frame where it is.
        const TRect before = preview.GetWindowRect();
        preview.EvNCLButtonDown(kHitCaption, TPoint(10, 5));
        // Stands for the drag by asking for a place 40 pixels to the right and 30 down. After the
        // events are handled the frame must be back at its old corner.
        preview.GetWidget()->move(before.left + 40, before.top + 30);
        uit::Pump();
        EXPECT_EQ(preview.GetWindowRect().left, before.left);
        EXPECT_EQ(preview.GetWindowRect().top, before.top);
    });
    // Checked after Preview has returned, when the preview and its printout are gone.
    EXPECT_EQ(view->Pages(), nullptr) << "the preview's printout ended the view's printing";
}

// The page commands on a printout of a given page count, a window that is no graphic view.
class PreviewPages : public ViewPrinting {
protected:
    void SetUp() override {
        ViewPrinting::SetUp();
        // A plain window as the child's client gives the printout nothing to count pages from. The
        // tests can then set any page count they like without drawing anything.
        auto* client = new TWindow(nullptr);
        child = new newproMDIChild(*app->MDIClient(), client, false);
        child->Create();
        uit::Pump();
    }
    // Builds a preview outside the modal loop. The paper direction is set first, and the page
    // count has to be set after the constructor, which leaves MaxPage at 0 even when an earlier
    // preview in the same test had pages.
    std::unique_ptr<PreviewWindow> Make(int maxPage, bool landscape) {
        app->Printer().SetPageLayout(landscape, 9);
        auto preview = std::make_unique<PreviewWindow>(app->GetMainWindow(), &app->Printer(), child,
                                                       "Print Preview", new TLayoutWindow(nullptr));
        EXPECT_EQ(app->Printer().GetSetup().MaxPage, 0) << "no graphic view: no pages";
        app->Printer().GetSetup().MaxPage = maxPage;
        preview->Create();
        uit::Pump();
        return preview;
    }
};

TEST_F(PreviewPages, PageCommandsMoveTheShownPagesAndTheCounter) {
    // One command and the state expected after it. The steps of a case build on each other, so a
    // row cannot be moved or left out without changing those that follow.
    struct Step {
        int command;
        int from, to;
        const char* counter;
        bool previous, next;
        int first, second;  // page numbers shown; second -1: no second page
    };
    struct Case {
        const char* what;
        int maxPage;
        std::vector<Step> steps;
    };
    // Two pages at page 3 of 3 moves back to 2 - 3, as there is no page 4 to put beside it; from
    // page 1 of 5 it shows 1 - 2. Going back to one page keeps the left one, so 2 - 3 becomes 2.
    // Next goes grey once the right-hand page is the last. With a count of 0 it stays on page 1
    // and, unlike on a true one-page printout, stays live.
    const Case cases[] = {
        {"three pages, two at page 3",
         3,
         {{kPreviewNextPage, 2, 2, "Page 2 of 3", true, true, 2, -1},
          {kPreviewNextPage, 3, 3, "Page 3 of 3", true, false, 3, -1},
          {kPreviewTwoPages, 2, 3, "Page 2 - 3 of 3", true, false, 2, 3},
          {kPreviewPreviousPage, 1, 2, "Page 1 - 2 of 3", false, true, 1, 2},
          {kPreviewPreviousPage, 1, 2, "Page 1 - 2 of 3", false, true, 1, 2},
          {kPreviewNextPage, 2, 3, "Page 2 - 3 of 3", true, false, 2, 3},
          {kPreviewOnePage, 2, 2, "Page 2 of 3", true, true, 2, -1}}},
        {"two pages side by side from page 1",
         5,
         {{kPreviewTwoPages, 1, 2, "Page 1 - 2 of 5", false, true, 1, 2},
          {kPreviewNextPage, 2, 3, "Page 2 - 3 of 5", true, true, 2, 3}}},
        {"a window that is no graphic view",
         0,
         {{kPreviewNextPage, 1, 1, "Page 1 of 0", false, true, 1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto preview = Make(c.maxPage, false);
        // MaxPage is already c.maxPage here, but the counter still shows the 0 found at
        // construction; the first page command brings it up to date.
        EXPECT_EQ(preview->PageCounterText(), "Page 1 of 0") << "the printout of no graphic view";
        EXPECT_FALSE(preview->PageBar().GadgetWithId(kPreviewPreviousPage)->GetEnabled());
        EXPECT_TRUE(preview->PageBar().GadgetWithId(kPreviewNextPage)->GetEnabled());
        int index = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(index++);
            // The command goes straight to the preview, past the page bar, so it arrives even if
            // its button is grey. The second Previous at pages 1 - 2 is such a case and must
            // change nothing.
            EXPECT_TRUE(preview->DispatchCommand(static_cast<uint32_t>(s.command)));
            const TPrintDialog::TData& setup = app->Printer().GetSetup();
            EXPECT_EQ(setup.FromPage, s.from);
            EXPECT_EQ(setup.ToPage, s.to);
            EXPECT_EQ(preview->PageCounterText(), s.counter);
            EXPECT_EQ(preview->PageBar().GadgetWithId(kPreviewPreviousPage)->GetEnabled(), s.previous);
            EXPECT_EQ(preview->PageBar().GadgetWithId(kPreviewNextPage)->GetEnabled(), s.next);
            EXPECT_EQ(preview->FirstPage()->GetPageNumber(), s.first);
            // -1 stands for a missing second page window, which keeps it apart from the 0 of an
            // empty page.
            EXPECT_EQ(preview->SecondPage() != nullptr ? preview->SecondPage()->GetPageNumber() : -1,
                      s.second);
        }
        // Takes the window down while the object still exists; the object itself is freed when
        // preview goes out of scope at the end of the turn.
        preview->Destroy();
    }
}

TEST_F(PreviewPages, LandscapePaperGreysTwoPagesAndFillsTheWidth) {
    struct Case {
        bool landscape;
        bool twoPages;
    };
    // The two kinds of paper are opposites: portrait leaves room for two pages side by side,
    // landscape does not.
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.landscape ? "landscape" : "portrait");
        auto preview = Make(2, c.landscape);
        EXPECT_EQ(preview->PageBar().GadgetWithId(kPreviewTwoPages)->GetEnabled(), c.twoPages);
        const TSize extent = preview->PageExtent();
        EXPECT_EQ(extent.cx > extent.cy, c.landscape);
        const QRect page = preview->FirstPage()->GetWidget()->geometry();
        const QRect area = preview->PageLayout().GetWidget()->rect();
        // Pages keep the paper's proportions in whole percent (portrait a little narrower).
        if (c.landscape) {
            // The division comes before the scaling, so the ratio is cut to a whole percent. Paper
            // of 297 by 210 gives 210 * 100 / 297 = 70, and a page 500 wide is then 350 high. Two
            // pixels of play are allowed.
            EXPECT_NEAR(page.height(), page.width() * (extent.cy * 100 / extent.cx) / 100, 2);
            EXPECT_GT(page.width(), area.width() * 8 / 10) << "the page fills the width";
        } else {
            // Here the width follows from the height, with 95 in place of 100. Paper of 210 by 297
            // gives 210 * 95 / 297 = 67, so a page 600 high is 402 wide.
            EXPECT_NEAR(page.width(), page.height() * (extent.cx * 95 / extent.cy) / 100, 2);
            EXPECT_GT(page.height(), area.height() * 8 / 10);
        }
        Shot(*preview, c.landscape ? "preview-landscape" : "preview-portrait");
        preview->Destroy();
    }
}

TEST_F(ViewPrinting, TheViewsCommand297RunsThePrintScaleDialogOnItsRun) {
    OpenDemoRun();
    OpenPerspective();
    bool shown = false;
    // Registered before the command is sent, since the dialog is modal and the checks have to run
    // while it is open.
    script.OnNextModal([&](TWindow* modal) {
        auto* dialog = dynamic_cast<FSetPrintScaleDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        shown = true;
        EXPECT_EQ(dialog->GetCaption(), "Set Print Scale");
        // The demonstration run is metric: 100 ft to the paper unit shows as 30.48 m.
        EXPECT_EQ(dialog->ScaleRadio().GetCaption(), "1 cm = ");
        EXPECT_EQ(dialog->ScaleEdit().GetText(), "30.48");
        // Cancel ends the dialog, and with it the modal loop inside DispatchCommand.
        uit::ClickId(*dialog, IDCANCEL);
    });
    EXPECT_TRUE(view->DispatchCommand(297));
    // Shows that the dialog really came up; without it, a command that did nothing could pass.
    EXPECT_TRUE(shown);
}

}  // namespace
