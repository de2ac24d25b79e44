#pragma once
// The acoustic-triangle bridge: the sound calculation's one way to the acoustic path engine. It
// builds the engine's parameter record from the run preferences, hands the engine the two legs of
// a path as stored intersection packages, answers the path's attenuations (three sub-source
// heights by 24 one-third-octave bands) and maps the engine's choice of perturbable barriers back
// to barrier start points. Beside it: the acoustics version text and the deletion of a package's
// stored intersections.
//
// Database statuses: 0 success, -2005 the end of a set, anything else an error.
#include <acoustic/acoustictriangle.h>

#include <cstdint>
#include <iosfwd>
#include <memory>

class FIntersectCollection;
class FIntersectPackage;
class FPoint;
class FPreferences;

// The three sub-source heights in feet: tire 0, engine 5, exhaust stack 12. One table for the
// whole program (the parallel-barrier analysis and the screen drawing read it too).
extern const float SubSourceHeights[3];

// Flow resistivity (cgs rayls) of each ground type 0 to 7: Pavement, Water, Hard Soil, Loose Soil,
// Lawn, Field Grass, Granular Snow, Powder Snow.
extern const float GroundTypeFlowResistivities[8];

// The engine's parameter record from the preferences: relative humidity (per cent), air temperature
// (stored degrees F), the flow resistivity of the default ground type (a type outside 0..7 reads as
// Lawn, the preferences' default), that of ground type 0, and the sub-source heights in metres
// (feet x 0.305).
HAcousticPathParameters MakeEnginePathParameters(const FPreferences& preferences);

// Codes of GVSAcousticTriangle::CalcAttenuations besides the engine's own.
constexpr int16_t kBridgeLeftLegNotLoaded = 5;
constexpr int16_t kBridgeRightLegNotLoaded = 6;

class GVSAcousticTriangle {
public:
    // Builds the engine's record from the preferences and creates the engine's triangle with it and
    // the trace stream (null: no trace). The engine's exceptions pass through (only one triangle may
    // live at a time).
    GVSAcousticTriangle(const FPreferences& preferences, std::ostream* trace);
    // Deletes the engine's triangle, lets go of both packages and deletes both collections.
    ~GVSAcousticTriangle();
    GVSAcousticTriangle(const GVSAcousticTriangle&) = delete;
    GVSAcousticTriangle& operator=(const GVSAcousticTriangle&) = delete;

    // The two legs of the next path. Lets go of the previous packages and holds the new ones
    // (Remember, given back with Forget at the next call or at destruction), creates the two
    // collections on first use, reloads them from the packages and passes them to the engine. The
    // engine takes its legs as (right, left) and numbers its selected barriers in its right leg:
    // it is given the left package's collection as its right leg, so that its numbers count in the
    // left package.
    void UseLegs(FIntersectPackage* left, FIntersectPackage* right);

    // The path's attenuations, [height][band] linear energy factors. 5 when the left collection is
    // not loaded (or was never made), 6 when the right one is not, else the engine's code: 0 with
    // result filled, any other code with all 72 cells 1e-10.
    int16_t CalcAttenuations(float result[3][kBandCount]);

    // Asks the engine for its pair of perturbable barriers and returns the three slots: the start
    // point of each selected barrier segment in order, null where a number finds no barrier.
    FPoint** SelectPerturbableBarriers();
    // Fills the slots from the engine's numbers (1-based positions in the left package's set,
    // ended by the first number below 1; at most three) and returns them.
    FPoint** ResolveSelectedBarriers(const int32_t* numbers);
    // Reloads the perturbed top elevations of both packages into their collections, then lets the
    // engine apply them; the engine's result (0).
    int32_t SetSelectedPerturbableBarriers();
    // The start point of the barrier segment crossed at position (0 = first) of the left package's
    // set; null without a left package, on any database status, or when the crossed object is no
    // barrier. Nothing is reported.
    FPoint* GetBarrierByNumber(int32_t position);

    // The engine's triangle and the collections, for callers that inspect them.
    HRKVAcousticTriangle* Engine() const { return triangle.get(); }
    FIntersectCollection* LeftCollection() const { return leftCollection.get(); }
    FIntersectCollection* RightCollection() const { return rightCollection.get(); }

private:
    void Hold(FIntersectPackage*& slot, FIntersectPackage* package);

    std::unique_ptr<HRKVAcousticTriangle> triangle;
    FPoint* selectedBarriers[3] = {nullptr, nullptr, nullptr};
    FIntersectPackage* leftPackage = nullptr;
    FIntersectPackage* rightPackage = nullptr;
    std::unique_ptr<FIntersectCollection> leftCollection;
    std::unique_ptr<FIntersectCollection> rightCollection;
};

// The acoustics version shown in the about box: "2.6".
const char* GetAcousticsVersion();

// Deletes the package's stored intersections from the database, each crossed segment that only its
// intersection held (use count 1, in the database and stored) with it, and gives each segment's
// hold back. 0 when the walk reached the end of the set, else the first failing status (the
// caller reports it). The set itself is left as it is.
// With storedRecords false the package was built by a placing that keeps its records in memory
// (FMemoryRecordStore, listutil.h): none of its intersections and none of the segments that only
// they hold is in a file, so the database is neither asked nor changed; the holds go back alike.
int32_t DeletePackageIntersections(FIntersectPackage* package, bool storedRecords = true);
