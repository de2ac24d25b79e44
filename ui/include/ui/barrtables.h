#pragma once
// The openers of the six tables a barrier design view opens for its design: sound levels,
// diagnosis by barrier segment, diagnosis by vehicle type, the barrier design table, barrier
// descriptions and barrier-segment descriptions.
//
// The tables live in the table module, which is built on this one; it registers one operation per
// table kind at start-up (SetBarrierDesignTableOpener). Each opener sets the design the next table
// of its kind shows and makes a new table view of that kind for the run: every call makes another
// view. An opener whose kind has no registered operation makes nothing and answers false.
#include <functional>

class FBarrierDesign;
class FGVSDocument;

// The table kinds, with the titles of their templates.
enum class FBarrierDesignTableKind {
    SoundLevels,            // "Sound Levels"
    DiagnosisBySegment,     // "Diagnosis by Barrier Segment"
    DiagnosisByVehicle,     // "Diagnosis by Vehicle Type"
    BarrierDesign,          // "Barrier Design"
    BarrierDetails,         // "Barrier Descriptions Table"
    BarrierSegmentDetails,  // "Barrier-Segment Descriptions"
};

// Opens a new table of one kind for run showing design (null: none); true when a view was made.
using FBarrierDesignTableOpener = std::function<bool(FGVSDocument* run, FBarrierDesign* design)>;

// Registers (or, with an empty operation, removes) the operation of one table kind.
void SetBarrierDesignTableOpener(FBarrierDesignTableKind table, FBarrierDesignTableOpener opener);

// The openers the views call; each answers the registered operation's result, false without one.
bool OpenSoundResultsByReceiverTable(FGVSDocument* run, FBarrierDesign* design);
bool OpenSoundResultsByBarrierTable(FGVSDocument* run, FBarrierDesign* design);
bool OpenSoundResultsByVehicleTable(FGVSDocument* run, FBarrierDesign* design);
bool OpenBarrierDesignTable(FGVSDocument* run, FBarrierDesign* design);
bool OpenBarrierDetailsTable(FGVSDocument* run, FBarrierDesign* design);
bool OpenBarrierSegmentDetailsTable(FGVSDocument* run, FBarrierDesign* design);
