#pragma once
// Cell streams: a table row writes its cells, cell ends and line end into a tablestream, and the
// kind of stream decides what the text looks like. A spreadstream makes the text the grid pastes
// into one row (cells separated by TAB, the row ended by CR LF); an exportstream makes one line of
// a comma-separated file (RFC 4180: text values in double quotes with inner quotes doubled,
// numbers and the typed names bare, an empty cell as two double quotes). Both carry the unit
// system (0 English, 1 metric) in which converted values are written, fixed at construction.
//
// The text grows as needed (no row is ever cut). str() hands the text out and rewinds the stream,
// so one stream serves every row of an operation.
#include <cstdint>
#include <string>
#include <string_view>

class FTableView;
class Float32Converter;
class OdString;

class tablestream {
public:
    explicit tablestream(int units = 0) : units(units) {}
    virtual ~tablestream() = default;

    // ---- what each kind of stream decides ----
    // The character that ends a cell.
    virtual char CellSeparator() const = 0;
    // One text value (quoted in the export).
    virtual void Put(std::string_view text) = 0;
    // One character value (quoted in the export).
    virtual void Put(char c) = 0;
    // True when the text goes to the grid.
    virtual bool IsDisplayStream() const { return false; }
    // True when header cells are padded and boxed across the empty cells that follow them.
    virtual bool SpansHeaderCells() const = 0;
    // The end of a cell: the separator here; the export marks an empty cell first.
    virtual void EndOfCell() { text += CellSeparator(); }
    // Rewinds to the start (the export's cell start with it).
    virtual void Rewind() { text.clear(); }

    // ---- writing ----
    // Text values go through Put; a field width set before (SetFieldWidth) pads the next one with
    // blanks on the right to that many characters.
    tablestream& operator<<(const char* value);
    tablestream& operator<<(const std::string& value);
    tablestream& operator<<(std::string_view value);
    tablestream& operator<<(char value);
    // Numbers go straight into the text: integers in decimal, floating point in fixed notation
    // with the stream's precision (1 digit after the point at first).
    tablestream& operator<<(int value);
    tablestream& operator<<(long value);
    tablestream& operator<<(unsigned value);
    tablestream& operator<<(int16_t value);
    tablestream& operator<<(double value);
    tablestream& operator<<(float value) { return *this << static_cast<double>(value); }
    // Manipulators (EndCell, EndLine, Space).
    tablestream& operator<<(tablestream& (*manipulator)(tablestream&)) { return manipulator(*this); }
    // Text written as it stands, neither quoted nor padded (line ends, the typed names).
    void Raw(std::string_view value) { text.append(value); }

    // Digits after the point of the floating-point numbers that follow.
    void SetPrecision(int digits) { precision = digits; }
    int GetPrecision() const { return precision; }
    void SetFieldWidth(int width) { fieldWidth = width; }

    // The text written since the last rewind.
    const std::string& Text() const { return text; }
    // The text, and the stream rewound for the next row.
    std::string str();
    size_t Position() const { return text.size(); }

    int GetUnits() const { return units; }
    void SetTable(FTableView* view) { table = view; }
    FTableView* GetTable() const { return table; }

protected:
    std::string text;

private:
    std::string Padded(std::string_view value);

    int units;
    FTableView* table = nullptr;
    int precision = 1;
    int fieldWidth = 0;
};

// The grid form: cells separated by TAB, values unchanged.
class spreadstream : public tablestream {
public:
    explicit spreadstream(int units = 0) : tablestream(units) {}
    char CellSeparator() const override { return '\t'; }
    void Put(std::string_view value) override { text.append(value); }
    void Put(char c) override { text += c; }
    bool IsDisplayStream() const override { return true; }
    bool SpansHeaderCells() const override { return true; }
};

// The comma-separated form of one exported line.
class exportstream : public tablestream {
public:
    explicit exportstream(int units = 0) : tablestream(units) {}
    char CellSeparator() const override { return ','; }
    // A double quote, the value with each double quote doubled, a double quote.
    void Put(std::string_view value) override;
    void Put(char c) override { Put(std::string_view(&c, 1)); }
    bool SpansHeaderCells() const override { return false; }
    // A cell in which nothing was written gets two double quotes; then ','.
    void EndOfCell() override;
    void Rewind() override {
        tablestream::Rewind();
        cellStart = 0;
    }

private:
    size_t cellStart = 0;
};

// ---- manipulators ----
// The stream's end of cell.
tablestream& EndCell(tablestream& stream);
// CR LF in a display stream, else one line feed.
tablestream& EndLine(tablestream& stream);
// One blank, in a display stream only (grid cells get a trailing blank, exported values do not).
tablestream& Space(tablestream& stream);

// ---- typed writers ----
// The value in the stream's unit system, in the stream's number format, bare.
tablestream& WriteConverted(tablestream& stream, const Float32Converter& value);
// The text (at most 255 characters) through Put.
tablestream& WriteString(tablestream& stream, const OdString& value);
// The names below go into the text bare (never quoted).
// 0 "Average", 1 "DGAC", 2 "OGAC", 3 "PCC", else "<unknown>".
tablestream& WritePavementType(tablestream& stream, int32_t type);
// 0 nothing, 1 "Stop", 2 "Signal", 3 "Toll", 4 "Onramp", else "<unknown>".
tablestream& WriteFlowControl(tablestream& stream, int32_t device);
// 0 "Autos" .. 4 "Motorcycles", 5..8 "User 1".."User 4", else "<unknown>".
tablestream& WriteVehicleType(tablestream& stream, int32_t type);
// 0 and 1 "LAeq1h", 2 "Ldn", 3 "Lden", else "<unknown>".
tablestream& WriteMetric(tablestream& stream, int32_t metric);
// The names of the four writers above.
const char* PavementTypeName(int32_t type);
const char* FlowControlName(int32_t device);
const char* VehicleTypeName(int32_t type);
const char* MetricName(int32_t metric);
// 'Y' for true, a blank for false.
inline char YesNo(bool value) { return value ? 'Y' : ' '; }
