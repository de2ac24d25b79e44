#pragma once
// Run maintenance: re-numbering the points of every input object of a run (newproApp's command
// 286) and the helpers it uses.
#include <cstdint>

class FGaugeDialog;
class OdObjectSet;

namespace uiframe {
class TApplication;
}

inline constexpr int kMsgRenumberQuestion = 25094;
inline constexpr int kMsgRenumberDone = 25095;
// The most points of one kind that 16-bit point numbers can count.
inline constexpr int kMostPointsOfAKind = 32767;

// The platform's hourglass for as long as the object lives (or until Restore).
class ApplicationWaitCursor {
public:
    ApplicationWaitCursor();
    ~ApplicationWaitCursor();
    ApplicationWaitCursor(const ApplicationWaitCursor&) = delete;
    ApplicationWaitCursor& operator=(const ApplicationWaitCursor&) = delete;
    // Makes the remembered cursor current again, once.
    void Restore();

private:
    int previous;
    bool remembered = true;
};

// Gives the points of one object the next numbers of counter, in set order: each point is stored
// (depth 3) and progress advances the gauge (one step every fifth point). A database error is
// reported and ends the walk.
void RenumberObjectPoints(uiframe::TApplication* application, OdObjectSet& points,
                          int32_t& counter, FGaugeDialog* gauge, int32_t& progress);
