#include "acoustic/zonelist.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <ostream>
#include <unordered_set>
#include <vector>

#include "acoustic/debugstream.h"
#include "pooledshared.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t SkipBlanks(const std::string& line, std::size_t at)
{
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    return at;
}

std::size_t WordEnd(const std::string& line, std::size_t at)
{
    while (at < line.size() && !IsBlank(line[at]))
        ++at;
    return at;
}

// Reads one finite float word starting at at; false when the word is not entirely a number.
bool ReadNumber(const std::string& line, std::size_t& at, float& value)
{
    at = SkipBlanks(line, at);
    const std::size_t end = WordEnd(line, at);
    if (end == at)
        return false;
    std::size_t first = at;
    if (line[first] == '+')
        ++first;
    const char* begin = line.data() + first;
    const char* stop = line.data() + end;
    const auto result = std::from_chars(begin, stop, value);
    if (result.ec != std::errc() || result.ptr != stop || !std::isfinite(value))
        return false;
    at = end;
    return true;
}

enum class LineResult { Record, Comment, Other, Bad };

// A zone record, a comment or any other line; a record is the keyword (any letter case) as the first
// word, then three numbers and an optional name, nothing more.
LineResult ParseLine(const std::string& line, const char* keyword, HZoneFileRecord& record)
{
    const std::size_t start = SkipBlanks(line, 0);
    const std::size_t end = WordEnd(line, start);
    std::string word = line.substr(start, end - start);
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (word == keyword) {
        // The numbers follow the keyword itself, wherever the line lets it begin.
        std::size_t at = end;
        if (!ReadNumber(line, at, record.distance) || !ReadNumber(line, at, record.elevation) ||
            !ReadNumber(line, at, record.value))
            return LineResult::Bad;
        at = SkipBlanks(line, at);
        const std::size_t nameEnd = WordEnd(line, at);
        record.name = line.substr(at, nameEnd - at);
        if (SkipBlanks(line, nameEnd) != line.size())
            return LineResult::Bad;
        return LineResult::Record;
    }
    if (line.size() >= 2 && line[0] == '/' && line[1] == '/')
        return LineResult::Comment;
    return LineResult::Other;
}

}  // namespace

int32_t ReadZoneFile(const std::string& fileName, const char* keyword, std::vector<HZoneFileRecord>& records,
                     int32_t& errorLine)
{
    records.clear();
    errorLine = 0;
    std::ifstream file(fileName, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return kZoneFileNotOpened;

    int32_t lineNumber = 0;
    std::string line;
    for (;;) {
        line.clear();
        bool sawAny = false;
        bool tooLong = false;
        std::istream::int_type c;
        while ((c = file.get()) != std::istream::traits_type::eof()) {
            sawAny = true;
            if (c == '\n')
                break;
            if (line.size() >= kZoneFileLineLimit + 2) {
                tooLong = true;
                break;
            }
            line.push_back(static_cast<char>(c));
        }
        if (file.bad()) {
            errorLine = lineNumber + 1;
            records.clear();
            return kZoneFileReadError;
        }
        if (!sawAny)
            break;
        ++lineNumber;
        // A line ended by a carriage return and a line feed is the same line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (tooLong || line.size() > kZoneFileLineLimit) {
            errorLine = lineNumber;
            records.clear();
            return kZoneFileLineTooLong;
        }
        HZoneFileRecord record;
        switch (ParseLine(line, keyword, record)) {
        case LineResult::Record:
            records.push_back(record);
            break;
        case LineResult::Bad:
            errorLine = lineNumber;
            records.clear();
            return kZoneFileBadRecord;
        case LineResult::Comment:
        case LineResult::Other:
            break;
        }
        if (c == std::istream::traits_type::eof())
            break;
    }
    return kZoneFileRead;
}

HGroundZoneList::~HGroundZoneList()
{
    Flush();
}

int32_t HGroundZoneList::Flush()
{
    zones.Flush();
    status = 2;
    return 1;
}

void HGroundZoneList::AddCrossing(float groundElevation, float distance, float flowResistivity,
                                  const std::string& name)
{
    const HPoint boundary(distance, groundElevation);
    zones.Insert(MakePooledShared<HVGGroundZone>(flowResistivity, name, HSegment(boundary, boundary)));
}

int32_t HGroundZoneList::PairCrossings()
{
    if (zones.Empty()) {
        status = 2;
        return status;
    }
    // Pairs from the receiver end backwards; only the first crossing may stay alone, as the exit of a
    // zone the leg starts in.
    const Zones::Items a = zones.Snapshot();
    const int n = static_cast<int>(a.size());
    status = 1;
    int i = n - 1;
    // The crossings that close a zone leave the list together, in one pass at the end.
    std::unordered_set<const HVGGroundZone*> closing;
    while (i > 0 && status == 1) {
        if (!a[i] || !a[i - 1] || a[i - 1]->IsClosed() || a[i]->GetName() != a[i - 1]->GetName()) {
            status = 0;
        } else {
            a[i - 1]->SetSecondEdge(a[i]->GetFirstEdge());
            closing.insert(a[i].get());
        }
        i -= 2;
    }
    if (!closing.empty())
        zones.DetachIf([&closing](const HVGGroundZone* zone) { return closing.count(zone) != 0; });
    if (i == 0 && status == 1) {
        a[0]->SetSecondEdge(HSegment(HPoint(-0.01f, 0.0f), HPoint(-0.01f, 5.0f)));
        a[0]->SwapEdges();
    } else if (i != 0 && i != -1) {
        status = 0;
    }
    return status;
}

void HGroundZoneList::Dump()
{
    if (acousticDebugStream == nullptr)
        return;
    for (const auto& zone : zones)
        *acousticDebugStream << *zone << std::endl;
}

int32_t HGroundZoneList::ReadFile(const std::string& fileName)
{
    std::vector<HZoneFileRecord> records;
    const int32_t result = ReadZoneFile(fileName, "GROUNDZONE", records, errorLine);
    if (result != kZoneFileRead)
        return result;
    // As AddCrossing for each record, sorted in once.
    Zones::Items added;
    added.reserve(records.size());
    for (const HZoneFileRecord& record : records) {
        const HPoint boundary(record.distance, record.elevation);
        added.push_back(
            MakePooledShared<HVGGroundZone>(record.value, record.name, HSegment(boundary, boundary)));
        if (acousticDebugStream != nullptr)
            *acousticDebugStream << "Adding Ground Zone" << '\n';
    }
    zones.InsertAll(std::move(added));
    status = PairCrossings();
    return kZoneFileRead;
}

HTreeZoneList::~HTreeZoneList()
{
    Flush();
}

int32_t HTreeZoneList::Flush()
{
    zones.Flush();
    status = 2;
    return 1;
}

bool HTreeZoneList::HasZone(const std::string& name) const
{
    for (const auto& zone : zones) {
        if (zone->GetName() == name)
            return true;
    }
    return false;
}

void HTreeZoneList::AddCrossing(float topElevation, float distance, float height, const std::string& name)
{
    const HSegment edge(HPoint(distance, 1e-30f), HPoint(distance, topElevation));
    if (!HasZone(name)) {
        zones.Insert(MakePooledShared<HVGTreeZone>(height, name, edge));
        return;
    }
    // The next crossing of a zone closes it only while it is the last zone; later passages are dropped.
    HVGTreeZone* last = LastZone();
    if (last != nullptr && last->GetName() == name && !last->IsClosed())
        last->SetSecondEdge(edge);
}

int32_t HTreeZoneList::Validate()
{
    status = 1;
    for (const auto& zone : zones) {
        if (!zone->IsClosed()) {
            status = 2;
            break;
        }
    }
    return status;
}

float HTreeZoneList::PathLengthInTrees(const HSegment& path)
{
    if (status == 2)
        return 0.0f;
    float sum = 0.0f;
    for (const auto& zone : zones)
        sum += zone->OverlapLength(path);
    return sum;
}

void HTreeZoneList::Dump()
{
    if (acousticDebugStream == nullptr)
        return;
    for (const auto& zone : zones)
        *acousticDebugStream << *zone << std::endl;
}

int32_t HTreeZoneList::ReadFile(const std::string& fileName)
{
    std::vector<HZoneFileRecord> records;
    const int32_t result = ReadZoneFile(fileName, "TREEZONE", records, errorLine);
    if (result != kZoneFileRead)
        return result;
    // As AddCrossing for each record, with the names known and the last zone followed as the
    // records arrive, and the new zones sorted in once. The last zone of the sorted list changes
    // only when a new zone sorts after it (an equal one goes before it).
    std::unordered_set<std::string> names;
    for (const auto& zone : zones)
        names.insert(zone->GetName());
    HVGTreeZone* last = LastZone();
    Zones::Items added;
    for (const HZoneFileRecord& record : records) {
        const HSegment edge(HPoint(record.distance, 1e-30f), HPoint(record.distance, record.elevation));
        if (names.insert(record.name).second) {
            added.push_back(MakePooledShared<HVGTreeZone>(record.value, record.name, edge));
            if (last == nullptr || *last < *added.back())
                last = added.back().get();
            continue;
        }
        if (last != nullptr && last->GetName() == record.name && !last->IsClosed())
            last->SetSecondEdge(edge);
    }
    zones.InsertAll(std::move(added));
    status = Validate();
    return kZoneFileRead;
}
