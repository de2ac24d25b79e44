// The cell streams of the tables and their typed writers (see tablestream.h).
#include <tables/tablestream.h>

#include <nobject/units.h>

#include <odtypes/odstring.h>

#include <cstdio>
#include <string>

// Builds table text in one growing buffer: each typed inserter formats its value and appends it to
// text, and str() hands the buffer out. Strings and single characters go through Put, for which
// exportstream has a quoting version, while numbers are appended directly. A pending fieldWidth
// pads the next string on the right and is then cleared, so width 8 turns DGAC into DGAC plus four
// spaces; longer strings are not cut. Numbers neither use nor clear that width.
std::string tablestream::Padded(std::string_view value) {
    std::string out(value);
    if (fieldWidth > 0 && out.size() < static_cast<size_t>(fieldWidth)) out.append(fieldWidth - out.size(), ' ');
    fieldWidth = 0;
    return out;
}

tablestream& tablestream::operator<<(const char* value) {
    return *this << std::string_view(value != nullptr ? value : "");
}

tablestream& tablestream::operator<<(const std::string& value) { return *this << std::string_view(value); }

tablestream& tablestream::operator<<(std::string_view value) {
    // The padded temporary lives until the end of this full expression, so the view stays valid
    // while Put reads it. Keeping the view in a local variable first would leave it dangling.
    Put(fieldWidth > 0 ? std::string_view(Padded(value)) : value);
    return *this;
}

tablestream& tablestream::operator<<(char value) {
    Put(value);
    return *this;
}

tablestream& tablestream::operator<<(int value) {
    text += std::to_string(value);
    return *this;
}

tablestream& tablestream::operator<<(long value) {
    text += std::to_string(value);
    return *this;
}

tablestream& tablestream::operator<<(unsigned value) {
    text += std::to_string(value);
    return *this;
}

// The cast selects the int overload; without it the call would resolve to this same function and
// recurse without end.
tablestream& tablestream::operator<<(int16_t value) { return *this << static_cast<int>(value); }

tablestream& tablestream::operator<<(double value) {
    char buffer[64];
    // The C library's fixed notation, rounding exact halves as it does.
    int n = std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
    // snprintf returns the length it needed, so 64 or more means the text was cut. A value such as
    // 1e70 then goes through to_string, which ignores precision.
    if (n > 0 && static_cast<size_t>(n) < sizeof buffer)
        text.append(buffer, static_cast<size_t>(n));
    else
        text += std::to_string(value);
    return *this;
}

std::string tablestream::str() {
    std::string out = std::move(text);
    Rewind();
    return out;
}

void exportstream::Put(std::string_view value) {
    text += '"';
    for (char c : value) {
        // An inner quote is doubled, so 5" pipe is written as "5"" pipe".
        if (c == '"') text += '"';
        text += c;
    }
    text += '"';
}

void exportstream::EndOfCell() {
    // No growth since cellStart means nothing was written to the cell. cellStart has to move past
    // the comma below, or that comma would count as content of the next cell.
    if (text.size() == cellStart) text += "\"\"";
    text += ',';
    cellStart = text.size();
}

tablestream& EndCell(tablestream& stream) {
    stream.EndOfCell();
    return stream;
}

tablestream& EndLine(tablestream& stream) {
    stream.Raw(stream.IsDisplayStream() ? "\r\n" : "\n");
    return stream;
}

tablestream& Space(tablestream& stream) {
    if (stream.IsDisplayStream()) stream.Raw(" ");
    return stream;
}

tablestream& WriteConverted(tablestream& stream, const Float32Converter& value) {
    return stream << static_cast<double>(value.GetValue(stream.GetUnits()));
}

tablestream& WriteString(tablestream& stream, const OdString& value) {
    const char* chars = value.StrGet();
    std::string_view all(chars != nullptr ? chars : "");
    // At most 255 characters, cut before a UTF-8 character that would not fit.
    size_t n = 0, count = 0;
    // n counts bytes and count counts characters: 300 two-byte letters stop at count 255 with n at
    // 510.
    while (n < all.size() && count < 255) {
        ++n;
        while (n < all.size() && (static_cast<unsigned char>(all[n]) & 0xC0) == 0x80) ++n;
        ++count;
    }
    stream << all.substr(0, n);
    return stream;
}

const char* PavementTypeName(int32_t type) {
    static const char* const names[] = {"Average", "DGAC", "OGAC", "PCC"};
    return type >= 0 && type < 4 ? names[type] : "<unknown>";
}

const char* FlowControlName(int32_t device) {
    static const char* const names[] = {"", "Stop", "Signal", "Toll", "Onramp"};
    return device >= 0 && device < 5 ? names[device] : "<unknown>";
}

const char* VehicleTypeName(int32_t type) {
    static const char* const names[] = {"Autos",  "MTrucks", "HTrucks", "Buses", "Motorcycles",
                                        "User 1", "User 2",  "User 3",  "User 4"};
    return type >= 0 && type < 9 ? names[type] : "<unknown>";
}

const char* MetricName(int32_t metric) {
    // Codes 0 and 1 give the same text, so a name cannot be turned back into its code.
    static const char* const names[] = {"LAeq1h", "LAeq1h", "Ldn", "Lden"};
    return metric >= 0 && metric < 4 ? names[metric] : "<unknown>";
}

tablestream& WritePavementType(tablestream& stream, int32_t type) {
    stream.Raw(PavementTypeName(type));
    return stream;
}

tablestream& WriteFlowControl(tablestream& stream, int32_t device) {
    stream.Raw(FlowControlName(device));
    return stream;
}

tablestream& WriteVehicleType(tablestream& stream, int32_t type) {
    stream.Raw(VehicleTypeName(type));
    return stream;
}

tablestream& WriteMetric(tablestream& stream, int32_t metric) {
    stream.Raw(MetricName(metric));
    return stream;
}
