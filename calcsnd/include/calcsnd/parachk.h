#pragma once
// The check of a parallel-barrier design (FCheckParallelInput) before its analysis: the counts of
// analysis locations ("receivers"), roadways ("sources") and surfaces, the shape of the surface,
// the position of every receiver and source against the surface's horizontal extent (the range of
// its x coordinates in the cross section), duplicate positions and the traffic of every source.
// One line per finding in the list window "Parallel Barrier Input Errors"; every finding is an
// error. Framework (error limit, Cancel, closing lines): FCheck, checkframe.h.
//
// Steps of Check, in order: no design: nothing; the three counts (at least one receiver and one
// source, at most 25 of each, exactly one surface), written without a stop test in between; the
// first surface, whose failing fetch is reported and ends the check; its shape (the first
// degenerate or self-crossing segment); stop test; its extent; the receiver pass; stop test; the
// source pass. Database errors are reported through ReportDbError with the source
// "calcsnd/parachk".
#include <calcsnd/checkframe.h>
#include <calcsnd/vehicletypes.h>

#include <cstdint>

class FPoint;
class GMSSPntIter;
class RVDesign;
class RVSource;
class RVSurface;

// The most receivers and the most sources a design may have.
inline constexpr uint32_t kParallelMaxReceivers = 25;
inline constexpr uint32_t kParallelMaxSources = 25;

class FCheckParallelInput : public FCheck {
public:
    // Checks design while the run's editing transaction is suspended (questions 25654 and 25650):
    // true when no error was counted (a Cancel counts as one); false at once, without a line or
    // list window, when the suspension is refused.
    static bool Run(FWindow* parent, FRunDocument* document, RVDesign* design);

    // The check of design (not owned; may be null) with its own list window and its progress
    // dialog "Check Parallel Input" (resource 1333, range 0-100, buttons off, lines empty).
    FCheckParallelInput(FWindow* parent, FRunDocument* document, RVDesign* design);
    ~FCheckParallelInput() override;

    void Check() override;

    // Steps 1-3: the count messages.
    void CheckCounts();
    // The first degenerate segment of surface, or else the first that meets another of its
    // segments: one message.
    void CheckSurfaceShape(RVSurface* surface);
    // Smallest and largest x of the surface's points (a failing walk keeps what was read).
    void FindSurfaceExtent(RVSurface* surface);
    // Receivers strictly inside the extent; receivers at one plan position.
    void CheckReceivers();
    // Sources outside the extent, their traffic, sources at one plan position.
    void CheckSources();
    // Repeated and undefined vehicles and hourly flows with volume but no speed.
    void CheckSourceTraffic(RVSource* source);

    float SmallestX() const { return smallestX; }
    float LargestX() const { return largestX; }
    const FCheckPhase& ReceiverPhase() const { return receiverPhase; }
    const FCheckPhase& SourcePhase() const { return sourcePhase; }

private:
    // Starts a pass of count items on the progress dialog.
    void StartPass(uint32_t count);
    // "<kind> <name> and <kind> <other name>" after "Duplicate found: ".
    void ReportDuplicatePosition(const char* kind, const FPolylineObject* a,
                                 const FPolylineObject* b);
    // Every object after object in the walk's set (the walk stands on its first item) at the plan
    // position of position, one duplicate line each, until the check should stop; a failing
    // walk is reported.
    void ReportDuplicatesAfter(GMSSPntIter& others, const char* kind,
                               const FPolylineObject* object, const FPoint* position);
    // "<prefix><name><suffix>".
    void ReportObjectLine(const char* prefix, const FPolylineObject* object, const char* suffix);

    RVDesign* design;
    calcsnd::FVehicleTypeMask definedVehicles;
    FCheckPhase receiverPhase;
    FCheckPhase sourcePhase;
    float smallestX;
    float largestX;
};
