#pragma once
// A scripted tablet for tests: while one exists the tablet counts as present, and the test moves
// the puck and presses its buttons; each step becomes a packet of the top enabled context (the
// same road as Qt's tablet events) and a posted WT_PACKET (uiframe::testing::Pump delivers it).
#include <cstdint>

namespace tablet::testing {

class ScriptedTablet {
public:
    ScriptedTablet();
    ~ScriptedTablet();
    ScriptedTablet(const ScriptedTablet&) = delete;
    ScriptedTablet& operator=(const ScriptedTablet&) = delete;

    // With refuse set, WTOpenA answers null (a driver that will not open a context).
    void RefuseOpen(bool refuse);

    // Each → true when an enabled context took the packet.
    // Button (0..31) goes down / comes up at (x, y), in tablet units.
    bool Press(int button, int32_t x, int32_t y);
    bool Release(int button, int32_t x, int32_t y);
    // The puck moves to (x, y).
    bool Move(int32_t x, int32_t y);
    // A packet whose button field is word as given, whatever the context's button mode.
    bool Packet(uint32_t word, int32_t x, int32_t y);
};

} // namespace tablet::testing
