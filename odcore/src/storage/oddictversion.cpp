// The dictionary version record.
#include <odcore/oddictversion.h>

// Builds, copies and compares the dictionary's version record; a new record starts with both of
// its times at the all-zero date and time.
OdDateTime OdZeroDateTime() {
    return OdDateTime(OdDate(int16_t{0}, int8_t{0}, int8_t{0}),
                      OdTime(int8_t{0}, int8_t{0}, int8_t{0}));
}

OdDictVersInfo::OdDictVersInfo() : creation(OdZeroDateTime()), revisionTime(OdZeroDateTime()) {}

// Runs the default constructor first, so the members are initialised before the assignment copies
// over them.
OdDictVersInfo::OdDictVersInfo(const OdDictVersInfo& other) : OdDictVersInfo() { *this = other; }

OdDictVersInfo& OdDictVersInfo::operator=(const OdDictVersInfo& other) {
    creation = other.creation;
    revisionTime = other.revisionTime;
    revision = other.revision;
    indexVersion = other.indexVersion;
    structureVersion = other.structureVersion;
    return *this;
}

// Yields 1 only when both times and all three version numbers agree, otherwise 0.
int OdDictVersInfo::operator==(const OdDictVersInfo& other) const {
    return (creation == other.creation) && (revisionTime == other.revisionTime) &&
                   revision == other.revision && indexVersion == other.indexVersion &&
                   structureVersion == other.structureVersion
               ? 1
               : 0;
}
