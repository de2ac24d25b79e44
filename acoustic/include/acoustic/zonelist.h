#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "acoustic/sortedlist.h"
#include "acoustic/vgzone.h"

// Results of reading a zone file.
enum HZoneFileResult : int32_t {
    kZoneFileRead = 1,          // read; the list was paired or validated
    kZoneFileNotOpened = 0,     // the file cannot be opened; the list is unchanged
    kZoneFileLineTooLong = -1,  // a line longer than 254 characters; the list is unchanged
    kZoneFileBadRecord = -2,    // a zone record without three valid numbers; the list is unchanged
    kZoneFileReadError = -3,    // reading failed; the list is unchanged
};

// Longest line of a zone file, in characters (the line feed not counted).
constexpr std::size_t kZoneFileLineLimit = 254;

// One zone record of a zone file: the keyword, the boundary's distance and elevation, the zone's
// value (flow resistivity or tree height) and an optional name.
struct HZoneFileRecord {
    float distance = 0.0f;
    float elevation = 0.0f;
    float value = 0.0f;
    std::string name;
};

// Reads the records of one keyword from a zone file. Returns kZoneFileRead with the records, or the
// error of the first bad line (its 1-based number in errorLine).
int32_t ReadZoneFile(const std::string& fileName, const char* keyword, std::vector<HZoneFileRecord>& records,
                     int32_t& errorLine);

// The ground zones crossed by a leg.
class HGroundZoneList {
public:
    using Zones = HSortedList<HVGGroundZone>;

    HGroundZoneList() = default;
    HGroundZoneList(const HGroundZoneList&) = delete;
    HGroundZoneList& operator=(const HGroundZoneList&) = delete;
    virtual ~HGroundZoneList();

    // Reads a zone file of "GROUNDZONE distance elevation flowResistivity [name]" records, adds one
    // crossing per record and pairs them. All or nothing: a bad file leaves the list unchanged.
    virtual int32_t ReadFile(const std::string& fileName);
    virtual void Dump();
    virtual int32_t PairCrossings();
    virtual int32_t GetStatus() { return status; }

    int32_t Flush();
    void AddCrossing(float groundElevation, float distance, float flowResistivity, const std::string& name);
    const Zones& GetZones() const { return zones; }
    // Line number of the first bad line of the last file read, 0 when there was none.
    int32_t ErrorLine() const { return errorLine; }

    Zones zones;
    int32_t status = 2;  // 2 not paired, 1 all paired, 0 pairing failed

private:
    int32_t errorLine = 0;
};

// The tree zones crossed by a leg, paired as the crossings arrive.
class HTreeZoneList {
public:
    using Zones = HSortedList<HVGTreeZone>;

    HTreeZoneList() = default;
    HTreeZoneList(const HTreeZoneList&) = delete;
    HTreeZoneList& operator=(const HTreeZoneList&) = delete;
    virtual ~HTreeZoneList();

    // Reads a zone file of "TREEZONE distance topElevation height [name]" records; all or nothing.
    virtual int32_t ReadFile(const std::string& fileName);
    virtual void Dump();
    virtual int32_t PairCrossings() { return status; }
    virtual int32_t Validate();
    virtual int32_t GetStatus() { return status; }

    int32_t Flush();
    void AddCrossing(float topElevation, float distance, float height, const std::string& name);
    float PathLengthInTrees(const HSegment& path);
    bool HasZone(const std::string& name) const;
    HVGTreeZone* LastZone() const { return zones.Last(); }
    const Zones& GetZones() const { return zones; }
    int32_t ErrorLine() const { return errorLine; }

    Zones zones;
    int32_t status = 2;  // 2 not validated or a zone open, 1 validated with every zone closed

private:
    int32_t errorLine = 0;
};
