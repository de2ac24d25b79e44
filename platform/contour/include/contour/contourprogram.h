#pragma once
// The contouring program: its command line, its configuration file and its DXF output.
//
// Command line (an argument vector, no shell):
//   rkvcontour /bat /anylevel /config <configuration> <grid file>
// "/bat" and "/anylevel" are accepted in any order before the grid file (the program always runs
// without a window and takes the levels as listed).
//
// Configuration: text lines (LF or CR LF). A line beginning with ">" opens the section of that marker;
// the lines before the first marker and the sections of other markers are ignored.
//   ">6"   next line: the output format; 4 (DXF) is the only one, and also the default without ">6".
//   ">8"   next line: the path of the DXF file to write. Required.
//   ">13"  the levels: two lines "1" and "1"; per level the three lines "1", the level (a number), "1";
//          then the line "-9999". Required.
// Paths may carry Windows separators ('\'), which are read as '/'.
//
// Output: a DXF text file with an ENTITIES section only. Every polyline is one POLYLINE (group 66 1,
// group 70 1 when closed, else 0), its VERTEX entities (x, y and the level as z) and a SEQEND, all on
// the layer "Contour_" followed by the level as a whole number (truncated toward zero). A polyline of
// more than CONTOUR_MAX_VERTICES points is written as several that share their end points, as DXF
// readers keep vertex counts in 16 bits. The file is written under a temporary name in the output
// directory and renamed into place only when complete; on any error nothing is left behind.
#include <iosfwd>
#include <string>
#include <vector>

#include "contour/contourtracer.h"

constexpr size_t CONTOUR_MAX_VERTICES = 32767;
constexpr int CONTOUR_OUTPUT_DXF = 4;

struct ContourConfig
{
    int outputFormat = CONTOUR_OUTPUT_DXF;
    std::string outputPath;
    std::vector<double> levels;
};

// Reads the configuration file. False with a one-line reason in error when it cannot be read, lacks
// ">8" or ">13", or a section is malformed.
bool ReadContourConfig(const std::string& path, ContourConfig& config, std::string& error);

// The layer of a level: "Contour_" and the level truncated toward zero.
std::string ContourLayerName(double level);

// Writes the polylines as a DXF file at path, through a temporary file renamed into place. False with
// a one-line reason in error; the path is then untouched and no temporary file remains.
bool WriteContourDxf(const std::string& path, const std::vector<ContourPolyline>& lines, std::string& error);

// The whole program: arguments (without the program name) to exit code. 0 after the DXF file was
// written; 1 with a one-line reason in error (the program writes it on the error stream), with
// nothing written. notes (the error stream in the program; none when null) gets what the program
// says about a grid it contours all the same, one line each:
//   "rkvcontour: <n> of <total> points have no value (skipped with their cells)", followed, when
//   one of them was not a finite number, by "; the first value that is not a finite number is at
//   cell i = <i>, j = <j> of grid "<name>"" (0-based indices in that grid, in file order);
//   "rkvcontour: the grid has no cell with a value at all four corners: nothing to contour" (the
//   DXF file is then written empty).
int RunContourProgram(const std::vector<std::string>& arguments, std::string& error,
                      std::ostream* notes = nullptr);
