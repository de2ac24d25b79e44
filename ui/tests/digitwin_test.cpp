// The digitizer mix-in on a scripted tablet: the context it opens, enabling, the packets turned
// into puck calls, the registration matrix and the cursors. The error box, shown once per process,
// has suites of its own (digitwin_errorbox_test.cpp).
#include "digitwin_fixture.h"

#include <nobject/dictclasses.h>

#include <tablet/scripted.h>

#include <tg/tg_geom3d.h>

#include <uiframe/application.h>

#include <QCursor>

#include <algorithm>
#include <cmath>
#include <cstring>

using tablet::testing::ScriptedTablet;

TEST_F(DigitizerTest, OpensItsContextDisabledWithButtonEventsAndBothCoordinates) {
    ScriptedTablet puck;
    PuckWindow window;
    // Constructing the window opens nothing; the context comes with Create(), which runs
    // SetupWindow of the mix-in.
    EXPECT_EQ(window.Context(), nullptr) << "no context before the window exists";
    window.Create();
    ASSERT_NE(window.Context(), nullptr);
    EXPECT_FALSE(window.IsTabletEnabled());

    tablet::LOGCONTEXTA description{};
    ASSERT_TRUE(tablet::WTGetA(window.Context(), &description));
    EXPECT_STREQ(description.lcName, "RKV Digitizing");
    // Masked, so that other option bits may be set without failing the test.
    EXPECT_EQ(description.lcOptions & tablet::CXO_MESSAGES, tablet::CXO_MESSAGES);
    // The data mask is three bits, 0x100, 0x80 and 0x40, and the mode mask repeats the last of
    // them. In Wintab the data mask decides which fields a packet holds, so it is compared whole:
    // one extra bit would change the packet's layout.
    EXPECT_EQ(description.lcPktData, 0x1C0u);
    EXPECT_EQ(description.lcPktMode, 0x40u);
    EXPECT_EQ(description.lcStatus & tablet::CXS_DISABLED, tablet::CXS_DISABLED);

    // Disabled: the tablet's packets go nowhere.
    EXPECT_FALSE(puck.Press(3, 10, 20));
    // Packets arrive as posted messages, so the queue is run before concluding that no handler was
    // called.
    uiframe::testing::Pump();
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(script->MessageBoxes().empty());
}

TEST_F(DigitizerTest, ButtonWordsCallTheirHandlersOrNothing) {
    ScriptedTablet puck;
    PuckWindow window;
    window.Create();
    window.EnableTablet();
    ASSERT_TRUE(window.IsTabletEnabled());

    struct Case {
        const char* what;
        // The event is in the high 16 bits and the button number in the low 16. (2u << 16) | 3u is
        // 0x20003, a press of button 3, and ends in PuckButton3.
        uint32_t word;
        std::vector<PuckCall> calls;
        // What the packet message returns, as PuckWindow::EvMessage records it: true when a
        // handler was called, false when the word led to none.
        bool answer;
    };
    // Event 0 is a move whatever the low half says, so word 7 calls PuckMoved and not button 7.
    // For presses the limit lies between 15, the last handler, and 16, which is dropped.
    const std::vector<Case> cases = {
        {"button 3 down", (2u << 16) | 3u, {{3, 1234, -56}}, true},
        {"button 3 up", (1u << 16) | 3u, {}, false},
        {"no event: moved", 0u, {{-1, 1234, -56}}, true},
        {"no event with a button number: moved", 7u, {{-1, 1234, -56}}, true},
        {"button 0 down", (2u << 16) | 0u, {{0, 1234, -56}}, true},
        {"button 15 down", (2u << 16) | 15u, {{15, 1234, -56}}, true},
        {"button 16 down", (2u << 16) | 16u, {}, false},
        {"button 0xFFFF down", (2u << 16) | 0xFFFFu, {}, false},
        {"unknown event 3", (3u << 16) | 1u, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.calls.clear();
        window.answers.clear();
        ASSERT_TRUE(puck.Packet(c.word, 1234, -56));
        uiframe::testing::Pump();
        EXPECT_EQ(window.calls, c.calls);
        // One entry also proves that each packet produced exactly one handled message.
        EXPECT_EQ(window.answers, std::vector<bool>{c.answer});
    }

    // Every button of the puck reaches its own handler.
    window.calls.clear();
    for (int button = 0; button < 16; ++button) {
        // The coordinates differ for each button, so a call that reached the wrong handler or
        // carried another packet's position shows up: button 5 must give (50, -5).
        puck.Press(button, button * 10, -button);
        uiframe::testing::Pump();
    }
    ASSERT_EQ(window.calls.size(), 16u);
    for (int button = 0; button < 16; ++button)
        EXPECT_EQ(window.calls[button], (PuckCall{button, button * 10, -button}));
}

TEST_F(DigitizerTest, APacketNoLongerThereIsIgnored) {
    ScriptedTablet puck;
    PuckWindow window;
    window.Create();
    window.EnableTablet();
    // Starts at a value other than 0, so that the 0 expected below proves the handler wrote the
    // answer. The message counts as handled even though its packet is gone.
    intptr_t result = 7;
    // A serial the tablet never sent, and the window's own context.
    EXPECT_TRUE(window.EvMessage(tablet::WT_PACKET, 999999,
                                 reinterpret_cast<intptr_t>(window.Context()), result));
    EXPECT_EQ(result, 0);
    // A context handle that is no context.
    EXPECT_FALSE(window.EvWTPacket(1, 12345));
    // Other messages are not the mix-in's.
    EXPECT_FALSE(window.EvMessage(0x7FF1, 0, 0, result));
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(DigitizerTest, EnableAndDisableMoveTheContextInTheOverlapOrder) {
    ScriptedTablet puck;
    // Both windows open a context on the same scripted tablet, so the overlap order between them
    // decides who gets a packet.
    PuckWindow first, second;
    first.Create();
    second.Create();

    struct Step {
        const char* what;
        std::function<void()> act;
        int receiver;  // 0 none, 1 first, 2 second
    };
    // The steps build on each other and must stay in this order. After the first window is enabled
    // again it lies above the second, which is still enabled, so disabling the first hands the
    // packets to the second.
    const std::vector<Step> steps = {
        {"both disabled", [] {}, 0},
        {"first enabled", [&] { first.EnableTablet(); }, 1},
        {"second enabled on top", [&] { second.EnableTablet(); }, 2},
        {"first enabled again: back on top", [&] { first.EnableTablet(); }, 1},
        {"first disabled", [&] { first.DisableTablet(); }, 2},
        {"second disabled", [&] { second.DisableTablet(); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Cleared after the step and before the move, so only the packet of this step is counted.
        first.calls.clear();
        second.calls.clear();
        // The result is not checked here, because in the first and last steps no context is
        // enabled to take the packet.
        puck.Move(5, 6);
        uiframe::testing::Pump();
        EXPECT_EQ(first.calls.size(), step.receiver == 1 ? 1u : 0u);
        EXPECT_EQ(second.calls.size(), step.receiver == 2 ? 1u : 0u);
    }
}

TEST_F(DigitizerTest, TheDestructorClosesTheContext) {
    ScriptedTablet puck;
    // Kept outside the block so that the handle can still be asked about after its window is gone.
    tablet::HCTX context = nullptr;
    {
        PuckWindow window;
        window.Create();
        window.EnableTablet();
        context = window.Context();
        ASSERT_NE(context, nullptr);
        // The queue is not run inside the block, so this message is still waiting when the window
        // is destroyed. The Pump at the end of the test must then get by without reaching the dead
        // window.
        puck.Move(1, 1);  // posted to the window that goes now
    }
    tablet::LOGCONTEXTA description{};
    EXPECT_FALSE(tablet::WTGetA(context, &description));
    EXPECT_FALSE(puck.Move(1, 1));
    uiframe::testing::Pump();
}

TEST_F(DigitizerTest, RegistrationMatrixMapsTabletToWorldAndBack) {
    // Neither created nor given a tablet: the registration matrix works on the window object
    // alone.
    PuckWindow window;

    // With the identity (after construction) the point is copied.
    FPoint tabletPoint(1234.0f, -567.0f, 8.0f, 0);
    FPoint world(0.0f, 0.0f, 0.0f, 0);
    ASSERT_TRUE(window.TabletToWorld(tabletPoint, world));
    EXPECT_EQ(world.GetX(), 1234.0f);
    EXPECT_EQ(world.GetY(), -567.0f);
    EXPECT_EQ(world.GetZ(), 8.0f);

    struct Case {
        const char* what;
        TG_MATRIX_3D matrix;
        // Tablet units per world unit: the round trip is exact up to the float rounding of the
        // world point, magnified by this factor; 0 for a matrix that rounds nothing (1e-9).
        double magnification;
    };
    // Starts from the identity and lets the steps change the matrix in place, so each case lists
    // only its own transformations.
    auto build = [](auto steps) {
        TG_MATRIX_3D m;
        TG_GETIDMATRIX3D(&m);
        steps(m);
        return m;
    };
    // Scaling by a power of two changes only a float's exponent, so 123456 * 0.25 = 30864 is exact
    // and the first case needs no rounding allowance. The second case does round, and going back
    // divides by 0.0254, which enlarges the error about 39 times.
    const std::vector<Case> cases = {
        {"scale and shift by powers of two",
         build([](TG_MATRIX_3D& m) {
             TG_PNT_3D origin{0, 0, 0};
             TG_SCALEMATRIX3D(0.25, 0.5, 1.0, &origin, &m);
             TG_TRANSLATEMATRIX3D(1024.0, -2048.0, 0.0, &m);
         }),
         0.0},
        {"a typical plan registration: scale, turn, shift",
         build([](TG_MATRIX_3D& m) {
             TG_PNT_3D origin{0, 0, 0};
             TG_SCALEMATRIX3D(0.0254, 0.0254, 1.0, &origin, &m);
             TG_ROTATIONMATRIX3D(2, 17.5, nullptr, &m);
             TG_TRANSLATEMATRIX3D(2500.25, 7300.5, 0.0, &m);
         }),
         1.0 / 0.0254},
    };
    // The origin shows the shift alone, the second point has large coordinates, and the third has
    // a negative x and a height other than 0.
    const FPoint points[] = {FPoint(0.0f, 0.0f, 0.0f, 0), FPoint(123456.0f, 65432.0f, 0.0f, 0),
                             FPoint(-300.0f, 900.0f, 12.0f, 0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.SetRegistrationMatrix(c.matrix);
        // Compared byte for byte: the matrix must be kept as given, without rounding or
        // normalising.
        EXPECT_EQ(std::memcmp(&window.RegistrationMatrix(), &c.matrix, sizeof c.matrix), 0);
        for (const FPoint& p : points) {
            FPoint mapped(0.0f, 0.0f, 0.0f, 0);
            FPoint back(0.0f, 0.0f, 0.0f, 0);
            ASSERT_TRUE(window.TabletToWorld(p, mapped));
            ASSERT_TRUE(window.WorldToTablet(mapped, back));
            // The world point is the matrix's image of the tablet point.
            TG_PNT_3D in{p.GetX(), p.GetY(), p.GetZ()};
            TG_PNT_3D expected;
            TG_TRANSFORMPNT3D(&c.matrix, &in, &expected);
            // The expected value is a double while the mapped point holds floats. Rounding to
            // float costs at most about 6e-8 of the value, which the 1e-7 covers; the 1e-9 leaves
            // room when the expected value is 0.
            EXPECT_NEAR(mapped.GetX(), expected.x, std::fabs(expected.x) * 1e-7 + 1e-9);
            EXPECT_NEAR(mapped.GetY(), expected.y, std::fabs(expected.y) * 1e-7 + 1e-9);
            // And back again.
            // Half a float step of the largest world coordinate, magnified, and a little room.
            const double worldStep = std::max({std::fabs(mapped.GetX()), std::fabs(mapped.GetY()),
                                               std::fabs(mapped.GetZ())}) * 0x1p-24;
            // For a largest world coordinate of 10000 in the second case, worldStep is about
            // 0.0006, and 4 * 0.0006 * 39.37 allows about 0.094 tablet units. In the first case
            // the magnification is 0 and only 1e-9 remains.
            const double bound = 4.0 * worldStep * c.magnification + 1e-9;
            EXPECT_NEAR(back.GetX(), p.GetX(), bound);
            EXPECT_NEAR(back.GetY(), p.GetY(), bound);
            EXPECT_NEAR(back.GetZ(), p.GetZ(), bound);
        }
    }
}

TEST_F(DigitizerTest, WithoutATabletEnablingDoesNothing) {
    PuckWindow window;
    window.Create();  // RKVDEBUG missing: no box
    EXPECT_EQ(window.Context(), nullptr);
    // With no ScriptedTablet there is no context, so both calls have to accept a null one and
    // leave the window disabled.
    window.EnableTablet();
    EXPECT_FALSE(window.IsTabletEnabled());
    window.DisableTablet();
    EXPECT_FALSE(window.IsTabletEnabled());
    EXPECT_TRUE(script->MessageBoxes().empty());
}

TEST_F(DigitizerTest, CursorsOfRegistrationAndDigitizingCentreThePointer) {
    PuckWindow window;
    // Away from the screen's origin, so that a centre worked out from the window's size alone
    // would differ from the centre of its screen rectangle.
    window.Attr.X = 40;
    window.Attr.Y = 30;
    window.Create();
    window.ShowWindow(uiframe::SW_SHOW);
    uiframe::testing::Pump();
    const uiframe::TRect rect = window.GetWindowRect();

    struct Case {
        const char* what;
        std::function<void(bool)> set;
        int cursorId;
    };
    const std::vector<Case> cases = {
        {"registration", [&](bool centre) { window.SetRegistrationCursor(centre); }, kCursorRegistration},
        {"digitizing", [&](bool centre) { window.SetDigitizingCursor(centre); }, kCursorDigitizing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parked again for each case, because the previous one left the pointer at the window's
        // centre, where a call that failed to move it would go unnoticed.
        uiframe::SetCursorPos(3, 4);
        c.set(false);
        EXPECT_TRUE(app->HasCursor(c.cursorId));
        // This is the shape Qt reports for a cursor made from a picture; a standard arrow or cross
        // would fail here.
        EXPECT_EQ(window.GetWidget()->cursor().shape(), Qt::BitmapCursor);
        uiframe::TPoint pointer;
        uiframe::GetCursorPos(pointer);
        EXPECT_EQ(pointer.x, 3) << "the pointer stays without centre";
        c.set(true);
        uiframe::GetCursorPos(pointer);
        EXPECT_EQ(pointer.x, (rect.left + rect.right) / 2);
        EXPECT_EQ(pointer.y, (rect.top + rect.bottom) / 2);
    }
    // The digitizing case ran last, so this is its cursor; the pixel checks below do not cover the
    // registration one.
    const QImage picture = window.GetWidget()->cursor().pixmap().toImage();
    picture.save(QString::fromStdString((temp.path() / "digitizing-cursor.png").string()));
    if (const char* keep = std::getenv("RKV_UI_SHOTS"); keep != nullptr && *keep != '\0')
        picture.scaled(128, 128).save(
            QString::fromStdString((std::filesystem::path(keep) / "digitizing-cursor.png").string()));
    // Stops the test if the size is wrong, because the pixel positions below assume a picture 32
    // wide, with column 16 at its middle.
    ASSERT_EQ(picture.width(), 32);
    EXPECT_EQ(qAlpha(picture.pixel(16, 5)), 255) << "the cross hair is drawn";
    EXPECT_EQ(qAlpha(picture.pixel(16, 16)), 0) << "the hot spot stays clear";
}
