// The working objects of one sound calculation run and the receiver evaluation that uses them
// (private to the run: soundcalc.cpp builds the frame, receivereval.cpp evaluates one receiver).
#pragma once

#include <calcsnd/calchelpers.h>
#include <calcsnd/calctime.h>
#include <calcsnd/energy.h>
#include <calcsnd/interfac.h>
#include <calcsnd/intersct.h>
#include <calcsnd/legs.h>
#include <calcsnd/noiseman.h>
#include <calcsnd/soundcalc.h>

#include <appsvc/gauge.h>
#include <appsvc/resourcestring.h>

#include <cstdint>
#include <memory>
#include <ostream>

class FPathRecordLog;
class FRunDocument;
struct CalcBatchJob;

// Whether a database error (status 0 or below, the end of a set -2005 aside) was reported through ReportDbError since the
// running calculation began: a run the kernel reports damaged is read no further and written no
// more. False outside a calculation.
bool CalculationMetDatabaseError();

// What the receiver evaluation answers to the receiver loop.
enum class FReceiverOutcome {
    Next,    // go on with the next receiver
    Stop,    // the user cancelled: the loop ends
    Failed,  // a walk failed (reported): the run returns 3
};

struct FSoundRun {
    FWindow* window = nullptr;
    FRunDocument* document = nullptr;
    OdBase* base = nullptr;
    int32_t* invalidCount = nullptr;
    FSoundCalcSeams* seams = nullptr;
    FGaugeDialog* dialog = nullptr;
    FResourceString* messages = nullptr;
    CalcEnergyList* energy = nullptr;
    CalcLegs* legs = nullptr;
    CalcIntersects* intersects = nullptr;
    // The path records stored since the last sweep (null: every sweep walks the whole extent).
    FPathRecordLog* pathRecords = nullptr;
    GVSAcousticTriangle* path = nullptr;
    FNoiseManager* noise = nullptr;
    CalcTime* timer = nullptr;
    std::ostream* horizontal = nullptr;
    std::ostream* emission = nullptr;
    std::ostream* thirdOctave = nullptr;
    bool hasTreeZones = false;
    bool hasGroundZones = false;

    // The receivers stepped in the progress dialog so far (evaluated or skipped).
    int reached = 0;
    // A cancel met inside a receiver's evaluation.
    bool cancelled = false;

    // The receiver evaluation of receiver at point.
    FReceiverOutcome EvaluateReceiver(FReceiver* receiver, FPoint* point);
};

// The name and number of a sub-segment in progress and log texts: the owning roadway's name and
// the number of its start point; an image sub-segment is "image of" + the reflected roadway's
// name, with the number of the reflected sub-segment's start point.
std::string SubSegmentName(FSegment* segment, int32_t& number);

// "Calculating <name>:    <time to go>", cut to 99 characters.
std::string CalculatingLine(const OdObject* receiver, const CalcTime& timer);
