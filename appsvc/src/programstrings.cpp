// The program's own string table: the messages, prompts and progress lines of the run data model
// and the calculation, by id.
#include <appsvc/resourcestring.h>

namespace {

// Holds a plain pointer to a literal, which lives as long as the program, so the array can be
// constexpr and needs no set-up of its own.
struct ProgramText {
    int id;
    const char* text;
};

// Lookup goes by id alone, so the order of the rows does not matter, but an id must stay as it is
// while callers load it. Gaps are allowed: 26006 has no row and loads as an empty text. Texts are
// stored raw: 25654 and 25655 carry a %s that their user has to fill in, and those ending in a
// colon and a blank leave room for a detail to follow. Length matters as well: a loader of size 50
// cuts 25675 after "greater than 0 and".
constexpr ProgramText kProgramTexts[] = {
    {25017, "Error Opening DXF File for Import."},
    {25018, "Error allocating data area for DXF Import."},
    {25019, "You Have Aborted the DXF Import."},
    {25028, "Reading DXF File..."},
    {25065, "Unable to locate NMPLOT entry in rkv.ini."},
    {25069, "Unable to Find NMPlot."},
    {25070, "Not Enough Memory to Load NMPlot."},
    {25071, "Exec Format Error."},
    {25073, "Calculating Contours using NMPlot."},
    {25616,
     "You have changed input geometry which will cause the sound level results to be invalid.  If you save this run, the sound level results will be lost."},
    {25650,
     "You must save the changes to this run before doing an Input Check.  Save the changes?"},
    {25651,
     "You must save the changes to this run before Calculating Sound Results.  Save the changes?"},
    {25654,
     "You must First Apply Changes in Input Dialog \"%s\" before doing an Input Check.  Apply These Changes?"},
    {25655,
     "You must First Apply Changes in Input Dialog \"%s\" before Calculating Sound Results.  Apply These Changes?"},
    {25673, "Unable to open configuration template for copying."},
    {25674, "Unable to create configuration file."},
    {25675, "The contour level step must be greater than 0 and large enough to change the level."},
    {25676, "Unable to delete the previous contour file."},
    {25677, "Unable to write the contour set file."},
    {26003, "calculating at receivers..."},
    {26004, "Building energy list"},
    {26005, "Building elemental triangles"},
    {26007, "Subdividing elementals"},
    {26009, "examining receivers..."},
    {26010, "examining ground zones..."},
    {26011, "examining tree zones..."},
    {26012, "examining objects..."},
    {26013, "Illegal intersection: "},
    {26014, "Inconsistent intersection: "},
    {26015, "Duplicate found: "},
    {26016, "Degenerate segment: "},
    {26017, "Self Intersection: "},
    {26018, "Ambiguous point intersection: "},
    {26019, "Grade above limit: "},
    {26020, "Perturbation too high: "},
    {26021, "Perturbation too low: "},
    {26022, "Berm on structure: "},
    {26023, "Berm shielding list not empty: "},
    {26024, "Barrier on structure, and shielding list empty: "},
    {26026, "User Break"},
    {26027, "Check successful, no errors found"},
    {26030, "invalid segment in energy list"},
    {26031, "Barrier seg intersected more than once"},
    {26032, "Barrier seg intersected more than twice"},
    {26033, "Reflector missed left leg"},
    {26034, "Reflector missed right leg"},
    {26035, "Subdivision missed a segment"},
    {26036, "FIntersect with null FSegment pointer"},
    {26037, "Invalid number of bounding legs"},
    {26055, "Flushing old results..."},
    {26056, "Calculating LOS points"},
    {26058, "Storing..."},
    {26059, "Please select a contour zone"},
    {26060, "Precision must be greater than 0"},
    {26061, "Collecting surface control points"},
    {26062, "Calculating primary grid surface"},
    {26063, "Writing primary grid"},
    {26064, "Subdividing grids..."},
    {26065, "Reading contour file..."},
    {26066, "File read successful"},
    {26067, "Trimming contours..."},
    {26068,
     "An unsaved contour is present.\nProceeding with this operation will destroy it.\nProceed?"},
    {26070, "No contour to save"},
    {26071, "Cannot change extension"},
    {26072,
     "One or more receivers have results.\n\n Select YES to recalculate,\n NO to skip receivers with results,\n or CANCEL to quit"},
    {26073, "Performing Input Check"},
    {26074, "<currently disabled>"},
    {26077, "Error(s) found in input data\nFix error(s) and try again"},
    {26078, "Receiver too close: "},
    {26079, "Degenerate object: "},
    {26080, "Too close: "},
    {26081, "Bad Barrier Limits: "},
    {26082, "Invalid Segment Height: "},
    {26083, "Repeated Vehicle In Traffic: "},
    {26084, "Undefined Vehicle In Traffic: "},
    {26085, "Bad traffic speed: "},
    {26086, "Bad traffic volume: "},
    {26087, "Bad traffic percentage: "},
};

}  // namespace

// The common fallback table: a gauge dialog made without a module reads it, and so does the
// headless document for its save question. It is handed out as const, so callers share one
// unchanging set of texts and pointers returned by Find stay valid.
const FStringTable& FStringTable::Program() {
    // The function is run once, on the first call, and the language makes other threads wait until
    // it has finished. Nobody can therefore see a half-filled table, and a static object in
    // another file may call Program during its own set-up.
    static const FStringTable table = [] {
        FStringTable texts;
        // Each row is entered under its id, so a new message needs only a new row above.
        for (const ProgramText& entry : kProgramTexts) texts.Set(entry.id, entry.text);
        return texts;
    }();
    return table;
}
