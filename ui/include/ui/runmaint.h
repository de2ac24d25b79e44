#pragma once
// Run maintenance: re-numbering the points of every input object of a run (newproApp's command
// 286), cleaning up a closed run's database (command 53) and the helpers they use.
#include <cstddef>
#include <cstdint>
#include <string>

class FGaugeDialog;
class OdBase;
class OdObjectSet;

namespace uiframe {
class TApplication;
}

inline constexpr int kMsgRenumberQuestion = 25094;
inline constexpr int kMsgRenumberDone = 25095;
// The most points of one kind that 16-bit point numbers can count.
inline constexpr int kMostPointsOfAKind = 32767;

// Cleanup Run: its caption, warning, result texts and the refusal of a run open in the program.
inline constexpr const char* kCleanupCaption = "Cleanup Run";
inline constexpr const char* kCleanupWarning =
    "Use only to fix runs which have many DB warnings.\nBefore cleaning any run you should:\n"
    " 1) Close the run, and\n 2) Make a backup copy of the run.\n";
inline constexpr const char* kCleanupNoDirectory = "Failure finding the directory";
inline constexpr const char* kCleanupGetBaseFailed = "Failure with GetBase";
inline constexpr const char* kCleanupCloseFailed = "Failure cleaning the run";
inline constexpr const char* kCleanupReorgFailed = "Failure reorganizing the run";
inline constexpr const char* kCleanupDone = "Run Cleaned";
inline constexpr const char* kCleanupRunIsOpen = "Close the run before cleaning it.";
// The size of the directory buffer of Cleanup Run.
inline constexpr std::size_t kRunDirectoryBuffer = 260;
// The access mode and reorganization flag Cleanup Run passes to the database.
inline constexpr unsigned short kCleanupAccessMode = 2;
inline constexpr unsigned short kCleanupReorgFlag = 1;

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

// Lets the user pick an existing directory under title (uiframe's directory chooser, standing for a
// file dialog that answered the file "x.x" in it) and writes it into buffer (at most size - 1
// characters and a NUL): the chosen path cut at its last '\\' or '/' (which goes) or ':' (which
// stays), so no trailing separator. → false, with buffer empty, when the user cancelled.
bool SelectRunDirectory(char* buffer, std::size_t size, const char* title);

// Reorganizes the run database of directory ("<directory>/run") through database, a connected
// handle on which the database is not open. → the engine's result (negative: failure).
int ReorganizeRun(OdBase* database, const std::string& directory, unsigned short flag);

// Gives the points of one object the next numbers of counter, in set order: each point is stored
// (depth 3) and progress advances the gauge (one step every fifth point). A database error is
// reported and ends the walk.
void RenumberObjectPoints(uiframe::TApplication* application, OdObjectSet& points,
                          int32_t& counter, FGaugeDialog* gauge, int32_t& progress);
