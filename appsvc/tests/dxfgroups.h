/*
 * Builds small drawings in memory as a flat list of text lines, a group code on one line and its
 * value on the next, and writes them to disk for a reader under test. The free functions return
 * the groups of one entity, beginning with its kind and layer. The drawing class gathers such
 * groups by section and joins the sections in a fixed order when its lines are asked for. Codes
 * and values are written as given, so a test can also describe unusual input. Cutting works on
 * lines, not on pairs, so a file may end between a code and its value.
 */
#pragma once
// Hand-made DXF drawings for the import tests: group pairs put together entity by entity, written
// as a file with the sections asked for. Coordinates are written with up to 17 significant digits.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace dxfgroups {

struct XYZ {
    double x, y, z;
};

class Groups {
public:
    Groups& Add(int code, const std::string& value) {
        lines.push_back(std::to_string(code));
        lines.push_back(value);
        return *this;
    }
    // Seventeen significant digits bring a double back unchanged when it is read: 0.1 becomes
    // 0.10000000000000001, and 100.0 becomes plain 100. The longest such text, with sign and
    // exponent, is well under 40 characters.
    Groups& Add(int code, double value) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        return Add(code, std::string(text));
    }
    Groups& Add(int code, int value) { return Add(code, std::to_string(value)); }
    // The y and z codes lie 10 and 20 above the x code: 11 gives the groups 11, 21 and 31.
    Groups& Point(int code, XYZ p) { return Add(code, p.x).Add(code + 10, p.y).Add(code + 20, p.z); }
    // The argument must be another object, because a vector cannot insert a range of its own
    // elements.
    Groups& Append(const Groups& more) {
        lines.insert(lines.end(), more.lines.begin(), more.lines.end());
        return *this;
    }
    // Codes stand at even indexes and their values at odd ones, as long as lines come in through
    // Add and Append.
    std::vector<std::string> lines;
};

inline Groups Start(const char* kind, const char* layer = "0") {
    Groups g;
    g.Add(0, std::string(kind)).Add(8, std::string(layer));
    return g;
}
inline Groups Line(XYZ a, XYZ b, const char* layer = "0") { return Start("LINE", layer).Point(10, a).Point(11, b); }
inline Groups Point(XYZ a, const char* layer = "0") { return Start("POINT", layer).Point(10, a); }
inline Groups Circle(XYZ c, double r, const char* layer = "0") {
    return Start("CIRCLE", layer).Point(10, c).Add(40, r);
}
// Arc angles are in degrees in DXF, unlike the ellipse parameters below, which are in radians.
inline Groups Arc(XYZ c, double r, double start, double end, const char* layer = "0") {
    return Start("ARC", layer).Point(10, c).Add(40, r).Add(50, start).Add(51, end);
}
// SOLID, TRACE or 3DFACE with corners 10..13 (and the invisible-edge flags of a face).
inline Groups Corners(const char* kind, XYZ p1, XYZ p2, XYZ p3, XYZ p4, int flags = -1, const char* layer = "0") {
    Groups g = Start(kind, layer).Point(10, p1).Point(11, p2).Point(12, p3).Point(13, p4);
    // A negative value leaves group 70 out, while 0 writes an explicit zero.
    if (flags >= 0) g.Add(70, flags);
    return g;
}
inline Groups Text(XYZ at, double height, const char* text, const char* layer = "0") {
    return Start("TEXT", layer).Point(10, at).Add(40, height).Add(1, std::string(text));
}
struct Vertex {
    XYZ at;
    double bulge = 0.0;
    int flags = 0;
};
inline Groups Polyline(const std::vector<Vertex>& vertices, int flags, const char* layer = "0") {
    // Group 66 announces that vertices follow. They run up to the SEQEND, so leaving that out
    // would make the reader take later entities for part of the polyline.
    Groups g = Start("POLYLINE", layer).Add(66, 1).Point(10, XYZ{0, 0, 0}).Add(70, flags);
    for (const Vertex& v : vertices) {
        g.Append(Start("VERTEX", layer).Point(10, v.at));
        if (v.bulge != 0.0) g.Add(42, v.bulge);
        if (v.flags != 0) g.Add(70, v.flags);
    }
    g.Add(0, std::string("SEQEND"));
    return g;
}
// The major axis is a vector from the centre, not a point of the drawing.
inline Groups Ellipse(XYZ centre, XYZ major, double ratio, double start, double end, const char* layer = "0") {
    return Start("ELLIPSE", layer).Point(10, centre).Point(11, major).Add(40, ratio).Add(41, start).Add(42, end);
}
// A spline of the degree through control points with the knot vector given.
inline Groups Spline(int degree, int flags, const std::vector<double>& knots, const std::vector<XYZ>& control,
                     const char* layer = "0") {
    // The cast is needed: a size_t converts equally well to int and to double, so the call to Add
    // would be ambiguous.
    Groups g = Start("SPLINE", layer).Add(70, flags).Add(71, degree).Add(72, static_cast<int>(knots.size()));
    g.Add(73, static_cast<int>(control.size())).Add(74, 0);
    for (double k : knots) g.Add(40, k);
    for (const XYZ& c : control) g.Point(10, c);
    return g;
}

// A layer of the LAYER table: name, flags, colour.
struct Layer {
    std::string name;
    // Flag bits go to group 70. The colour goes to group 62, where a negative number means that
    // the layer is switched off.
    int flags = 0;
    int colour = 7;
};

// A drawing: header variables, layers, entities, blocks; written whole or cut after a number of
// lines (a damaged file).
class Drawing {
public:
    Drawing& Header(const char* name, XYZ value) {
        header.Add(9, std::string(name)).Point(10, value);
        hasHeader = true;
        return *this;
    }
    // Replaces the table, whereas Entities and Block add to what is there. An empty table still
    // produces a TABLES section.
    Drawing& Layers(const std::vector<Layer>& table) {
        layers = table;
        hasTables = true;
        return *this;
    }
    Drawing& Entities(const Groups& groups) {
        entities.Append(groups);
        return *this;
    }
    // A block of the entities given, its definition on layer.
    Drawing& Block(const char* name, const char* layer, const Groups& groups) {
        // The name is written twice, as groups 2 and 3, and the base point is the origin. The
        // enclosed entities keep their own layers.
        blocks.Append(Start("BLOCK", layer).Add(2, std::string(name)).Add(70, 0).Point(10, XYZ{0, 0, 0}).Add(3, std::string(name)));
        blocks.Append(groups);
        blocks.Add(0, std::string("ENDBLK")).Add(8, std::string(layer));
        return *this;
    }

    std::vector<std::string> Lines() const {
        Groups all;
        if (hasHeader) {
            all.Add(0, std::string("SECTION")).Add(2, std::string("HEADER")).Append(header).Add(0, std::string("ENDSEC"));
        }
        if (hasTables) {
            all.Add(0, std::string("SECTION")).Add(2, std::string("TABLES"));
            all.Add(0, std::string("TABLE")).Add(2, std::string("LAYER")).Add(70, static_cast<int>(layers.size()));
            for (const Layer& layer : layers)
                all.Add(0, std::string("LAYER")).Add(2, layer.name).Add(70, layer.flags).Add(62, layer.colour).Add(6, std::string("CONTINUOUS"));
            all.Add(0, std::string("ENDTAB")).Add(0, std::string("ENDSEC"));
        }
        if (!blocks.lines.empty()) {
            all.Add(0, std::string("SECTION")).Add(2, std::string("BLOCKS")).Append(blocks).Add(0, std::string("ENDSEC"));
        }
        // The ENTITIES section is written even when it is empty, unlike the three before it.
        all.Add(0, std::string("SECTION")).Add(2, std::string("ENTITIES")).Append(entities).Add(0, std::string("ENDSEC"));
        all.Add(0, std::string("EOF"));
        return all.lines;
    }
    // Writes the file; with cutAfter >= 0 only that many lines.
    void Write(const std::string& path, int cutAfter = -1) const {
        std::ofstream out(path);
        int n = 0;
        for (const std::string& line : Lines()) {
            // With cutAfter 4 the lines numbered 0 to 3 are written; with 0 the file is created
            // empty.
            if (cutAfter >= 0 && n++ >= cutAfter) break;
            out << line << "\n";
        }
    }

private:
    Groups header;
    std::vector<Layer> layers;
    Groups entities;
    Groups blocks;
    bool hasHeader = false;
    bool hasTables = false;
};

}  // namespace dxfgroups
