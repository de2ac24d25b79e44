#pragma once
// The plain in-memory records that the card-file reader builds from an older input file: roadways
// with their traffic and points, barriers with their points and the roadways they stand on,
// receivers with their shielding factors. FBrisFile holds the lists. The persistent fields (run
// objects made by the import from the records) are null while reading; the records never own them:
// the import releases what it made before the records go.
//
// Lists: FBrisList<Record> is a singly linked list of records that owns them (its destructor
// deletes them through FBrisLink's virtual destructor). Append links at the end in constant time
// (the list keeps its last record as well), GetAt walks from the first record.
#include <cstdint>
#include <string>

class FBarrier;
class FBarrierPoint;
class FPoint;
class FReceiver;
class FRoadAdjustment;
class FRoadPoint;
class FRoadPortion;
class FRoadway;
class FTrafficChoice;
class FVehicleFlowStruct;

class FBrisLink {
public:
    virtual ~FBrisLink() = default;
    FBrisLink* next = nullptr;
};

class FBrisListBase {
public:
    FBrisListBase() = default;
    // Deletes every record.
    ~FBrisListBase();
    FBrisListBase(const FBrisListBase&) = delete;
    FBrisListBase& operator=(const FBrisListBase&) = delete;

    // Takes record (not null) and links it behind the last one.
    void Append(FBrisLink* record);
    // The record at a zero-based position; null when position is negative or past the end.
    FBrisLink* GetAt(long position) const;
    long Count() const { return count; }
    FBrisLink* First() const { return first; }

private:
    FBrisLink* first = nullptr;
    FBrisLink* last = nullptr;
    long count = 0;
};

// The list of one record class; its typed operations only cast.
template <class Record>
class FBrisList : public FBrisListBase {
public:
    void Append(Record* record) { FBrisListBase::Append(record); }
    Record* GetAt(long position) const { return static_cast<Record*>(FBrisListBase::GetAt(position)); }
    Record* First() const { return static_cast<Record*>(FBrisListBase::First()); }
    static Record* Next(const Record* record) { return static_cast<Record*>(record->next); }
};

// Iteration over a list: for (Record* r : Records(list)).
template <class Record>
struct FBrisRange {
    struct Iterator {
        Record* at;
        Record* operator*() const { return at; }
        Iterator& operator++() {
            at = static_cast<Record*>(at->next);
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }
    };
    const FBrisList<Record>& list;
    Iterator begin() const { return {list.First()}; }
    Iterator end() const { return {nullptr}; }
};
template <class Record>
FBrisRange<Record> Records(const FBrisList<Record>& list) {
    return {list};
}

class FBrisPoint : public FBrisLink {
public:
    std::string name;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

class FBrisRoadPoint : public FBrisPoint {
public:
    FRoadPoint* roadPoint = nullptr;
    // The point's own traffic definition, held until the point is stored.
    FTrafficChoice* traffic = nullptr;
};

// A persistent roadway segment reference made for a barrier point on a structure.
class FBrisPortion : public FBrisLink {
public:
    FRoadPortion* portion = nullptr;
};

// z is the bottom elevation.
class FBrisBarrierPoint : public FBrisPoint {
public:
    float height = 0.0f;
    FBarrierPoint* barrierPoint = nullptr;
    FBrisList<FBrisPortion> portions;
};

// A roadway (zero-based, in reading order) that a barrier stands on.
class FBrisIndex : public FBrisLink {
public:
    int32_t roadway = 0;
};

// A shielding factor (dB) of a receiver for one roadway.
class FBrisAdjustReference : public FBrisLink {
public:
    int32_t roadway = 0;
    float factor = 0.0f;
};

// A persistent receiver adjustment factor made from a shielding factor.
class FBrisAdjust : public FBrisLink {
public:
    FRoadAdjustment* adjustment = nullptr;
};

// z is the ground elevation.
class FBrisReceiver : public FBrisPoint {
public:
    // Height-adjustment states.
    static constexpr int32_t kUntouched = 0;
    static constexpr int32_t kInGroup = 1;
    static constexpr int32_t kDone = 2;

    float height = 5.0f;  // above ground, always in feet
    FBrisList<FBrisAdjustReference> references;
    FBrisList<FBrisAdjust> adjustments;
    FReceiver* receiver = nullptr;
    FPoint* point = nullptr;
    int32_t state = kUntouched;
};

// One vehicle kind of a roadway's traffic.
struct FBrisVehicle {
    int32_t flow = 0;
    int32_t speed = 0;
    uint8_t present = 0;
};

class FBrisRoad : public FBrisLink {
public:
    // Vehicle entries.
    static constexpr int kAutos = 0;
    static constexpr int kMediumTrucks = 1;
    static constexpr int kHeavyTrucks = 2;
    static constexpr int kVehicleKinds = 3;

    std::string name;
    FBrisVehicle vehicles[kVehicleKinds];
    uint8_t hasTraffic = 0;
    FRoadway* roadway = nullptr;
    FTrafficChoice* traffic = nullptr;
    FVehicleFlowStruct* flows[kVehicleKinds] = {nullptr, nullptr, nullptr};
    FBrisList<FBrisRoadPoint> points;
};

class FBrisBarrier : public FBrisLink {
public:
    std::string name;
    float increment = 0.0f;
    int32_t count = 0;
    FBrisList<FBrisBarrierPoint> points;
    FBrisList<FBrisIndex> roadways;
    FBarrier* barrier = nullptr;
};

// What reading a file gives.
class FBrisFile {
public:
    int32_t metric = 0;
    FBrisList<FBrisRoad> roadways;
    FBrisList<FBrisBarrier> barriers;
    FBrisList<FBrisReceiver> receivers;
    uint8_t hasShieldingFactors = 0;
    uint8_t hasStructureBarriers = 0;
};
