#pragma once
// The exceptions log: a text file in which the sound calculation records every receiver that an
// exception invalidated. Its path is [Diagnostics] ExceptionsFile of the settings file (at most 78
// characters); an empty value means no log. The log is emptied at the start of each sound
// calculation, so afterwards it holds exactly that calculation's failures.
//
// Layout: one line holding a single blank (left by ResetExceptionsLog), then per entry five lines,
// each ended by '\n':
//   1  "Exception during acoustics calculation"
//   2  "  Receiver: '<receiver's name, at most 99 characters>'"
//   3  "  Exception: <the exception's text>"
//   4  "  Evaluating segment <sub-segment> - <leg>.<path>.<combination> (<combinations>) "
//   5  "     <sub-segment name>"
// Lines 4 and 5 are formatted together into 100 characters, so a long name is cut.
//
// The file is opened without following a symbolic link and created owner-readable only (0600).
// A failure to open or write it is silent: the calculation goes on.
#include <cstddef>

class FCalculationException;
class OdObject;

// Longest path of the log; a longer value of the key means no log (it is not cut into another
// file's path).
inline constexpr std::size_t kExceptionsLogPathLength = 78;
// Longest text of lines 4 and 5 together, in characters.
inline constexpr int kExceptionsLogSegmentText = 99;
// Longest receiver name in line 2, in characters.
inline constexpr int kExceptionsLogReceiverName = 99;

// Truncates the log and writes the line holding one blank; nothing when no log is configured.
void ResetExceptionsLog();

// Appends one entry for exception met at receiver (null: "<<null OdObject>>") while evaluating the
// combination of the path of the leg subdivision of the sub-segment named subSegmentName (null
// reads as empty). Nothing when no log is configured; never throws.
void LogCalculationException(const FCalculationException& exception, const OdObject* receiver,
                             int subSegment, int legSubdivision, int path, int combination,
                             int combinations, const char* subSegmentName);
