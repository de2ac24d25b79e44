// The diagnostics file of the ray analysis, "rayverb.gvs": the input tables of a design (the
// clearance and energy warnings are written where they arise), and the entry point that runs the
// analysis with or without the file (see calcsnd/rayverb.h).
//
// Layout (fixed-point numbers, one decimal except the absorption's two; fields right-aligned,
// widths in brackets; lines end with LF):
//   Hyperbolic Tangent Barrier Attenuation Formula Used
//   "Target Radius = " radius[4]              e.g. "Target Radius =  1.0"
//   "Max. Barrier Atten. = " cap[5]           e.g. "Max. Barrier Atten. = 100.0"
//   "Random Seed = " seed[4]                  e.g. "Random Seed =    0"
//   blank, "Receivers", blank, the receiver heading, one line per location:
//     index[2] "     " x[6] "  " z[6] "  " alpha[3] "    " edge[1]
//   blank, blank, "Sources", blank, the two source headings, one line per sub-source:
//     index[2] "     " x[6] "  " z[6] "   " level[4] "   " distTerm[4] "   " barrTerm[4]
//     "   " alphaTerm[4]
//   blank, blank, "Surfaces", blank, the surface heading, blank,
//   "Edge 1 " x[6] "  " z[6], "Edge 2 " x[6] "  " z[6], blank, one line per surface record:
//     index[2] "     " x1[6] "  " z1[6] "  " x2[6] "  " z2[6] "  " absorption[3, 2 decimals]
//     "      " then "Barrier  " edge | "Phantom  " edge | "No Barr"
#include <calcsnd/rayverb.h>

#include <appsvc/settings.h>

#include <cerrno>
#include <fcntl.h>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kDiagnosticsFile = "rayverb.gvs";

// Writes all of text to fd; write errors end the writing silently, as the file is a diagnostic.
void WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

void RayVerb::PrintInput() {
    if (out == nullptr) return;
    std::ostream& o = *out;
    const auto number = [&o](double value, int width, int decimals = 1) -> std::ostream& {
        return o << std::setprecision(decimals) << std::setw(width) << value;
    };
    o << "Hyperbolic Tangent Barrier Attenuation Formula Used" << '\n';
    o << "Target Radius = ";
    number(targetRadius, 4) << '\n';
    o << "Max. Barrier Atten. = ";
    number(maxBarrierAtten, 5) << '\n';
    o << "Random Seed = " << std::setw(4) << randomSeed << '\n';
    o << '\n' << "Receivers" << '\n' << '\n';
    o << "Rec.    x       z      alpha  edge" << '\n';
    for (const recstruct& r : receivers) {
        o << std::setw(2) << r.index << "     ";
        number(r.x, 6) << "  ";
        number(r.z, 6) << "  ";
        number(r.alpha, 3) << "    " << std::setw(1) << r.edge << '\n';
    }
    o << '\n' << '\n' << "Sources" << '\n' << '\n';
    o << "Sou.    x       z       Level  Dist.  Barr.  Alpha" << '\n';
    o << "                        @50ft  Term   Term   Term" << '\n';
    for (const soustruct& s : sources) {
        o << std::setw(2) << s.index << "     ";
        number(s.x, 6) << "  ";
        number(s.z, 6) << "   ";
        number(s.level, 4) << "   ";
        number(s.distTerm, 4) << "   ";
        number(s.barrTerm, 4) << "   ";
        number(s.alphaTerm, 4) << '\n';
    }
    o << '\n' << '\n' << "Surfaces" << '\n' << '\n';
    o << "Sur.    x1      z1      x2      z2     Abs. Co.  Type    Edge" << '\n' << '\n';
    for (int i = 0; i < 2; ++i) {
        o << "Edge " << (i + 1) << ' ';
        number(edgeX[i], 6) << "  ";
        number(edgeZ[i], 6) << '\n';
    }
    o << '\n';
    for (const surstruct& s : surfaces) {
        o << std::setw(2) << s.index << "     ";
        number(s.x1, 6) << "  ";
        number(s.z1, 6) << "  ";
        number(s.x2, 6) << "  ";
        number(s.z2, 6) << "  ";
        number(s.absorption, 3, 2) << "      ";
        if (s.type == surstruct::kBarrier) {
            o << "Barrier  " << s.edge;
        } else if (s.type == surstruct::kPhantom) {
            o << "Phantom  " << s.edge;
        } else {
            o << "No Barr";
        }
        o << '\n';
    }
    o << std::setprecision(1);
}

bool RunRayAnalysis(RVDesign* design, FGaugeDialog* gauge) {
    // The diagnostics are collected in memory and written to the file at the end, so that the
    // file is opened once, never through a symbolic link, and created for its owner only.
    int fd = -1;
    if (IniDiagParallel() != 0) {
        fd = ::open(kDiagnosticsFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    std::ostringstream diagnostics;
    bool traced = false;
    {
        RayVerb analysis(fd >= 0 ? &diagnostics : nullptr);
        analysis.LoadDesign(design);
        analysis.PrintInput();
        analysis.ComputeDirectTerms();
        traced = analysis.Trace(gauge);
        if (traced) analysis.StoreResults(design);
    }
    if (fd >= 0) {
        WriteAll(fd, diagnostics.str());
        ::close(fd);
    }
    return traced;
}
