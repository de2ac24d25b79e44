// Builds the kernel's stroke font "txt.dsc" from the Hershey fonts (the public-domain vector fonts of
// Dr. A. V. Hershey, U.S. National Bureau of Standards; data format by James Hurt, Cognition, Inc.),
// as Debian's hershey-fonts-data installs them in James Hurt's ".jhf" format.
//
//   tg_fontgen <directory of the .jhf files> <output file>
//
// The font: shape 0 the header (above 21 font units: the height of a capital; below 7), shapes 32 to
// 126 the printable ASCII characters of the simplex roman font, 256 the degree sign, 257 the
// plus-minus sign and 258 the diameter sign. Each character starts with the pen up at its origin
// (left edge on the base line), strokes with offsets of whole font units, and ends with the pen up at
// the next character's origin.
//
// Output records are 71 bytes, little-endian: code 0 (number, name of 61 bytes, above, below,
// modes) opens a shape; code 5 (pen: 1 down, 0 up) and code 8 (signed offsets dx, dy) follow.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kRecordSize = 71;
constexpr int kBaseLine = 9;   // Hershey y of the base line (y grows downward)
constexpr int kAbove = 21;     // capital height: from y -12 to the base line
constexpr int kBelow = 7;

struct Glyph {
    int left = 0, right = 0;
    // Strokes of points in Hershey coordinates.
    std::vector<std::vector<std::pair<int, int>>> strokes;
};

// Reads the glyphs of a .jhf file in file order (a glyph may continue on following lines).
std::optional<std::vector<Glyph>> readJhf(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::vector<Glyph> out;
    std::string line, pending;
    size_t need = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (pending.empty()) {
            if (line.size() < 10)
                continue;
            pending = line;
            need = 8 + 2 * static_cast<size_t>(std::stoi(line.substr(5, 3)));
        } else {
            pending += line;
        }
        if (pending.size() < need)
            continue;
        Glyph g;
        g.left = pending[8] - 'R';
        g.right = pending[9] - 'R';
        std::vector<std::pair<int, int>> stroke;
        for (size_t i = 10; i + 1 < need; i += 2) {
            if (pending[i] == ' ' && pending[i + 1] == 'R') {
                if (!stroke.empty())
                    g.strokes.push_back(stroke);
                stroke.clear();
                continue;
            }
            stroke.push_back({pending[i] - 'R', pending[i + 1] - 'R'});
        }
        if (!stroke.empty())
            g.strokes.push_back(stroke);
        out.push_back(g);
        pending.clear();
    }
    return out;
}

class Writer {
public:
    explicit Writer(std::FILE* f) : f_(f) {}

    void shape(int number, const std::string& name, int above, int below, int modes)
    {
        uint8_t r[kRecordSize] = {};
        put16(r, 0, 0);
        put16(r, 2, number);
        for (size_t i = 0; i < name.size() && i < 60; ++i)
            r[4 + i] = static_cast<uint8_t>(name[i]);
        put16(r, 65, above);
        put16(r, 67, below);
        put16(r, 69, modes);
        write(r);
    }
    void pen(bool down)
    {
        uint8_t r[kRecordSize] = {};
        put16(r, 0, 5);
        r[2] = down ? 1 : 0;
        write(r);
    }
    // Offsets beyond a signed byte are split.
    void offset(int dx, int dy)
    {
        while (dx != 0 || dy != 0) {
            int sx = dx > 127 ? 127 : dx < -127 ? -127 : dx;
            int sy = dy > 127 ? 127 : dy < -127 ? -127 : dy;
            uint8_t r[kRecordSize] = {};
            put16(r, 0, 8);
            r[2] = static_cast<uint8_t>(static_cast<int8_t>(sx));
            r[3] = static_cast<uint8_t>(static_cast<int8_t>(sy));
            write(r);
            dx -= sx;
            dy -= sy;
        }
    }
    bool ok() const { return ok_; }

private:
    static void put16(uint8_t* r, int at, int v)
    {
        r[at] = static_cast<uint8_t>(v & 0xff);
        r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
    }
    void write(const uint8_t* r)
    {
        if (std::fwrite(r, 1, kRecordSize, f_) != kRecordSize)
            ok_ = false;
    }
    std::FILE* f_;
    bool ok_ = true;
};

// One glyph as a shape: font x = Hershey x - left margin, font y = base line - Hershey y.
void writeGlyph(Writer& w, int number, const std::string& name, const Glyph& g)
{
    w.shape(number, name, kAbove, kBelow, 0);
    int x = 0, y = 0;
    for (const auto& stroke : g.strokes) {
        w.pen(false);
        for (size_t i = 0; i < stroke.size(); ++i) {
            int fx = stroke[i].first - g.left, fy = kBaseLine - stroke[i].second;
            w.offset(fx - x, fy - y);
            x = fx;
            y = fy;
            if (i == 0)
                w.pen(true);
        }
    }
    w.pen(false);
    w.offset(g.right - g.left - x, -y);
}

std::string nameOf(int code)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "CHR%03d", code);
    return buf;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: tg_fontgen <hershey font directory> <output file>\n";
        return 2;
    }
    std::string dir = argv[1];
    auto roman = readJhf(dir + "/futural.jhf");
    auto math = readJhf(dir + "/mathlow.jhf");
    if (!roman || !math || roman->size() < 95 || math->size() < 65) {
        std::cerr << "tg_fontgen: cannot read futural.jhf and mathlow.jhf in " << dir << "\n";
        return 1;
    }
    // The glyphs of both files stand in ASCII order from the space on.
    auto ascii = [](const std::vector<Glyph>& v, int code) { return v[static_cast<size_t>(code - 32)]; };
    Glyph degree = ascii(*math, '`');
    Glyph plusMinus = ascii(*math, '!');
    // The diameter sign: the capital O crossed by a slash.
    Glyph diameter = ascii(*roman, 'O');
    diameter.strokes.push_back({{-9, 11}, {9, -14}});

    std::string out = argv[2];
    std::string tmp = out + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::cerr << "tg_fontgen: cannot write " << tmp << "\n";
        return 1;
    }
    Writer w(f);
    w.shape(0, "HERSHEY SIMPLEX", kAbove, kBelow, 0);
    for (int code = 32; code <= 126; ++code)
        writeGlyph(w, code, nameOf(code), ascii(*roman, code));
    writeGlyph(w, 256, "DEGREE", degree);
    writeGlyph(w, 257, "PLUSMINUS", plusMinus);
    writeGlyph(w, 258, "DIAMETER", diameter);
    bool ok = w.ok() && std::fclose(f) == 0;
    if (!ok || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::remove(tmp.c_str());
        std::cerr << "tg_fontgen: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
