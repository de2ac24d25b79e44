#pragma once
// What the digitizer tests share: a window with the digitizer mix-in that records every puck call
// and the answer of every packet message, and a settings file of the test's own.
#include "barstest.h"

#include <ui/digitwin.h>

#include <appsvc/settings.h>

#include <fstream>
#include <string>
#include <vector>

// One call of a puck handler: button 0..15, or -1 for PuckMoved.
struct PuckCall {
    int button;
    int32_t x;
    int32_t y;
    bool operator==(const PuckCall&) const = default;
};

#define RKV_PUCK_BUTTON(n) \
    void PuckButton##n(int32_t x, int32_t y) override { calls.push_back({n, x, y}); }

class PuckWindow : public uiframe::TWindow, public FDigitizerWindow {
public:
    explicit PuckWindow(uiframe::TWindow* parent = nullptr)
        : uiframe::TWindow(parent, "puck window"), FDigitizerWindow(static_cast<uiframe::TWindow&>(*this)) {
        Attr.W = 200;
        Attr.H = 150;
    }
    void SetupWindow() override {
        uiframe::TWindow::SetupWindow();
        FDigitizerWindow::SetupWindow();
    }
    RKV_PUCK_BUTTON(0) RKV_PUCK_BUTTON(1) RKV_PUCK_BUTTON(2) RKV_PUCK_BUTTON(3)
    RKV_PUCK_BUTTON(4) RKV_PUCK_BUTTON(5) RKV_PUCK_BUTTON(6) RKV_PUCK_BUTTON(7)
    RKV_PUCK_BUTTON(8) RKV_PUCK_BUTTON(9) RKV_PUCK_BUTTON(10) RKV_PUCK_BUTTON(11)
    RKV_PUCK_BUTTON(12) RKV_PUCK_BUTTON(13) RKV_PUCK_BUTTON(14) RKV_PUCK_BUTTON(15)
    void PuckMoved(int32_t x, int32_t y) override { calls.push_back({-1, x, y}); }
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam,
                   intptr_t& result) override {
        const bool handled = FDigitizerWindow::EvMessage(message, wParam, lParam, result);
        if (handled) answers.push_back(result != 0);
        return handled;
    }

    std::vector<PuckCall> calls;
    std::vector<bool> answers;  // EvWTPacket's answer per packet message
};

#undef RKV_PUCK_BUTTON

class DigitizerTest : public BarsTest {
protected:
    void SetUp() override {
        BarsTest::SetUp();
        savedIni = IniFileName();
        iniPath = (temp.path() / "rkv2.ini").string();
        SetIniFileName(iniPath.c_str());
    }
    void TearDown() override {
        SetIniFileName(savedIni.c_str());
        BarsTest::TearDown();
    }
    void WriteSettings(const std::string& text) { std::ofstream(iniPath) << text; }

    std::string savedIni;
    std::string iniPath;
};
