// The contouring program's command line, configuration reader and DXF writer (formats in
// contour/contourprogram.h).
#include "contour/contourprogram.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "contour/contourgrid.h"

namespace
{
namespace fs = std::filesystem;

std::string WithSlashes(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// Strips spaces and tabs only; a blank text gives an empty string, which the callers treat as
// missing.
std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool ParseInteger(const std::string& text, long& value)
{
    const std::string t = Trim(text);
    // strtol would read an empty text as 0 and stop at its end, which looks like success, so it is
    // refused here.
    if (t.empty())
        return false;
    char* end = nullptr;
    // strtol reports overflow through errno alone and does not clear it on success, so it is
    // zeroed first. Text left after the number fails the end test: "4" passes, "4x" and "4.0" do
    // not.
    errno = 0;
    value = std::strtol(t.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool ParseNumber(const std::string& text, double& value)
{
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(t.c_str(), &end);
    // strtod accepts "inf" and "nan" and turns 1e999 into infinity; isfinite refuses all three.
    return *end == '\0' && std::isfinite(value);
}

// The level block of ">13".
bool ParseLevels(const std::vector<std::string>& lines, std::vector<double>& levels, std::string& error)
{
    // The line number in the message counts from 1 at the first line after the marker, not from
    // the top of the configuration.
    auto malformed = [&](size_t line) {
        error = "the level list (>13) of the configuration is malformed at its line " + std::to_string(line + 1);
        return false;
    };
    long flag;
    if (lines.size() < 2 || !ParseInteger(lines[0], flag) || !ParseInteger(lines[1], flag))
        return malformed(std::min<size_t>(lines.size(), 1));
    size_t k = 2;
    while (true) {
        if (k >= lines.size()) {
            error = "the level list (>13) of the configuration does not end with -9999";
            return false;
        }
        // The end mark is compared as text and only where a group of three would start, so -9999
        // as the middle line of a group is an ordinary level. A list that ends here at once is
        // valid and gives no levels.
        if (Trim(lines[k]) == "-9999")
            return true;
        double level;
        // The size test comes first because the two checks below read lines k + 1 and k + 2. A
        // group cut short is reported at its first line.
        if (k + 2 >= lines.size() || !ParseInteger(lines[k], flag))
            return malformed(k);
        if (!ParseNumber(lines[k + 1], level))
            return malformed(k + 1);
        if (!ParseInteger(lines[k + 2], flag))
            return malformed(k + 2);
        levels.push_back(level);
        k += 3;
    }
}

// Group codes and values of the DXF file, gathered in a buffer that goes to the file in large pieces.
class DxfOutput
{
public:
    // Group flushes after appending, so the buffer can pass FLUSH_AT by one group; the spare 256
    // bytes hold a usual one without reallocation.
    explicit DxfOutput(FILE* out) : out(out) { buffer.reserve(FLUSH_AT + 256); }

    void Group(std::string_view code, std::string_view value)
    {
        buffer.append(code);
        buffer.push_back('\n');
        buffer.append(value);
        buffer.push_back('\n');
        // The result is not looked at here: a failure stays in failed, and the writer's last Flush
        // reports it.
        if (buffer.size() >= FLUSH_AT)
            Flush();
    }
    // A number as printf's "%.12g" writes it.
    void Number(std::string_view code, double value)
    {
        char text[40];
        Group(code, FormatNumber(text, value));
    }
    // The returned view points into the caller's array, which has to outlive it. Forty characters
    // are ample: sign, 12 digits, point, leading zeros or an exponent need fewer than 20.
    static std::string_view FormatNumber(char (&text)[40], double value)
    {
        const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 12);
        return std::string_view(text, size_t(result.ptr - text));
    }
    // False when the file did not take everything.
    bool Flush()
    {
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size())
            failed = true;
        // Emptied after a failed write too, so that the buffer cannot grow without bound while the
        // remaining groups arrive.
        buffer.clear();
        return !failed;
    }

private:
    static constexpr size_t FLUSH_AT = size_t(1) << 20;
    FILE* out;
    std::string buffer;
    bool failed = false;
};
} // namespace

bool ReadContourConfig(const std::string& path, ContourConfig& config, std::string& error)
{
    std::ifstream in(WithSlashes(path), std::ios::binary);
    if (!in) {
        error = "cannot open the configuration " + path;
        return false;
    }
    // Sections by marker, the first of each kind.
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the LF; the CR of a Windows line would otherwise become part of the
        // marker and ">8" would not be found.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '>')
            sections.push_back({line, {}});
        else if (!sections.empty())
            sections.back().second.push_back(line);
    }
    // Reaching the end of the file sets the stream's eof and fail bits, so only bad tells a real
    // read error from a normal end.
    if (in.bad()) {
        error = "cannot read the configuration " + path;
        return false;
    }
    // The first section of a marker wins and later ones are ignored. The comparison is exact, and
    // the pointer stays valid because sections no longer grows.
    auto find = [&](const char* marker) -> const std::vector<std::string>* {
        for (const auto& [name, body] : sections)
            if (name == marker)
                return &body;
        return nullptr;
    };
    // Starts from the defaults, so levels of an earlier call do not pile up and a missing ">6"
    // means DXF.
    config = ContourConfig();
    if (const auto* format = find(">6")) {
        long value;
        if (format->empty() || !ParseInteger((*format)[0], value)) {
            error = "the output format (>6) of the configuration is not a number";
            return false;
        }
        if (value != CONTOUR_OUTPUT_DXF) {
            error = "the output format " + std::to_string(value) + " (>6) is not supported; only 4 (DXF) is";
            return false;
        }
        config.outputFormat = int(value);
    }
    const auto* output = find(">8");
    if (!output || output->empty() || Trim((*output)[0]).empty()) {
        error = "the configuration names no output file (>8)";
        return false;
    }
    config.outputPath = WithSlashes(Trim((*output)[0]));
    const auto* levels = find(">13");
    if (!levels) {
        error = "the configuration has no level list (>13)";
        return false;
    }
    return ParseLevels(*levels, config.levels, error);
}

std::string ContourLayerName(double level)
{
    // Printed rather than converted, so that no level is too large for an integer type; + 0.0 turns
    // the -0 of a small negative level into 0.
    char whole[400];
    // 12.9 gives "Contour_12", -12.9 gives "Contour_-12" and -0.5 gives "Contour_0". The largest
    // double has 309 digits before the point, which fits the array.
    std::snprintf(whole, sizeof whole, "%.0f", std::trunc(level) + 0.0);
    return std::string("Contour_") + whole;
}

bool WriteContourDxf(const std::string& path, const std::vector<ContourPolyline>& lines, std::string& error)
{
    const fs::path target(path);
    // A path that ends in a slash has an empty file name.
    if (target.filename().empty()) {
        error = "the output path " + path + " names no file";
        return false;
    }
    fs::path directory = target.parent_path();
    if (directory.empty())
        directory = ".";
    // The temporary file lies in the target's own directory because rename does not work across
    // file systems. For /data/out.dxf the template is /data/.out.dxf.XXXXXX; mkstemp replaces the
    // X characters in place and creates the file.
    std::string temporary = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create a file in " + directory.string() + ": " + std::strerror(errno);
        return false;
    }
    // From here on the stream owns the descriptor and fclose closes it; only when fdopen fails
    // does it have to be closed by hand.
    FILE* out = fdopen(fd, "w");
    if (!out) {
        close(fd);
        unlink(temporary.c_str());
        error = "cannot write " + temporary;
        return false;
    }
    DxfOutput dxf(out);
    dxf.Group("  0", "SECTION");
    dxf.Group("  2", "ENTITIES");
    for (const ContourPolyline& line : lines) {
        const std::string layer = ContourLayerName(line.level);
        char zText[40];
        const std::string_view z = DxfOutput::FormatNumber(zText, line.level);
        const size_t count = line.x.size();
        // Pieces of at most CONTOUR_MAX_VERTICES points, each starting where the last one ended; a
        // closed line that has to be split ends its last piece with its first point.
        const bool split = count > CONTOUR_MAX_VERTICES;
        // A split piece keeps one place free for the closing point. A closed line of 40000 points
        // gives a piece of 32766 points, then one from index 32765 to the end with 7235 points
        // plus the first point again, 7236 in all.
        const size_t piece = split ? CONTOUR_MAX_VERTICES - 1 : CONTOUR_MAX_VERTICES;
        size_t begin = 0;
        while (true) {
            const size_t end = std::min(count, begin + piece);
            dxf.Group("  0", "POLYLINE");
            dxf.Group("  8", layer);
            dxf.Group(" 66", "1");
            // The pieces of a split closed line are written as open, since the flag would join
            // each piece to its own start.
            dxf.Group(" 70", line.closed && !split ? "1" : "0");
            auto vertex = [&](size_t k) {
                dxf.Group("  0", "VERTEX");
                dxf.Group("  8", layer);
                dxf.Number(" 10", line.x[k]);
                dxf.Number(" 20", line.y[k]);
                dxf.Group(" 30", z);
            };
            for (size_t k = begin; k < end; ++k)
                vertex(k);
            if (split && line.closed && end == count)
                vertex(0);
            dxf.Group("  0", "SEQEND");
            dxf.Group("  8", layer);
            if (end == count)
                break;
            // Repeating the last point keeps the pieces joined; without it a gap of one segment
            // would show.
            begin = end - 1;
        }
    }
    dxf.Group("  0", "ENDSEC");
    dxf.Group("  0", "EOF");
    // The order matters: the buffer goes to the stream, the stream to the system, and fsync to the
    // disk. Only then may the rename below give the data its final name.
    bool written = dxf.Flush() && std::fflush(out) == 0 && !std::ferror(out) && fsync(fd) == 0;
    // fclose stands first in the expression so that it runs even when writing has already failed.
    written = std::fclose(out) == 0 && written;
    if (!written) {
        unlink(temporary.c_str());
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // On POSIX, rename replaces an existing file in one step, so a reader of the path sees the old
    // file or the complete new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename the finished output to " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

int RunContourProgram(const std::vector<std::string>& arguments, std::string& error, std::ostream* notes)
{
    std::string configPath, gridPath;
    bool configSeen = false;
    for (size_t k = 0; k < arguments.size(); ++k) {
        const std::string& a = arguments[k];
        if (a == "/bat" || a == "/anylevel")
            continue;
        if (a == "/config") {
            if (k + 1 >= arguments.size()) {
                error = "/config names no configuration file";
                return 1;
            }
            // The argument after /config is taken as the path whatever it looks like, and a
            // repeated /config replaces the earlier one.
            configPath = arguments[++k];
            configSeen = true;
        } else if (gridPath.empty()) {
            // An unknown option lands here as the grid file, because a leading slash also begins
            // an absolute path.
            gridPath = a;
        } else {
            error = "unexpected argument " + a + " after the grid file " + gridPath;
            return 1;
        }
    }
    if (!configSeen || gridPath.empty()) {
        error = "usage: rkvcontour /bat /anylevel /config <configuration> <grid file>";
        return 1;
    }
    // The configuration is read first, so a mistake in it is reported before a large grid is
    // loaded.
    ContourConfig config;
    if (!ReadContourConfig(configPath, config, error))
        return 1;
    ContourGrid grid;
    std::string gridError;
    if (!grid.Load(WithSlashes(gridPath), gridError)) {
        error = gridPath + ": " + gridError;
        return 1;
    }
    if (notes && grid.NoValueCount() > 0) {
        *notes << "rkvcontour: " << grid.NoValueCount() << " of " << grid.ValueCount()
               << " points have no value (skipped with their cells)";
        std::string name;
        int32_t i = 0, j = 0;
        if (grid.FirstNonFinite(name, i, j))
            *notes << "; the first value that is not a finite number is at cell i = " << i << ", j = " << j
                   << " of grid \"" << name << "\"";
        *notes << '\n';
    }
    size_t valuedCells = 0;
    const std::vector<ContourPolyline> lines = TraceContours(grid, config.levels, &valuedCells);
    if (notes && valuedCells == 0)
        *notes << "rkvcontour: the grid has no cell with a value at all four corners: nothing to contour\n";
    // With no polylines this still writes a valid frame with an empty ENTITIES section, and the
    // program ends with 0.
    if (!WriteContourDxf(config.outputPath, lines, error))
        return 1;
    return 0;
}
