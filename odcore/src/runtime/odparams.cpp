/*
 * Stores named text parameters as a flat string set in which entry 2i is the name of pair i and
 * entry 2i + 1 its value. Lookups go through one linear search that returns a pair index, and
 * changes keep names and values together so that this numbering holds. An optional position lets a
 * caller walk through pairs of the same name. The persistent parameter set forwards its calls to
 * such a tuple set.
 */
#include <odcore/odparams.h>

#include <odbasics/oderror.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kErrNotFound = -2026;
constexpr int kErrDuplicate = -2028;
constexpr int kErrNotNumber = -2037;

bool TextIs(const OdString& s, const char* text) { return std::strcmp(s.StrGet(), text) == 0; }

}  // namespace

OdTuple::~OdTuple() = default;

// Capacity counts pairs while the base set counts strings, so 8 pairs ask for 16 entries.
OdTupleSet::OdTupleSet(uint32_t capacity) { SetExpectedNum(capacity * 2); }

OdTupleSet::~OdTupleSet() = default;

const OdClassIdentifier OdTupleSet::ClassIdentifier(0, 53, nullptr);

const OdClassIdentifier& OdTupleSet::GetClassIdentifier() const { return ClassIdentifier; }

uint32_t OdTupleSet::GetPairNum() const { return GetNum() / 2; }

// The result is a pair index, not an entry index: a name at entry 4 gives 2. The signed 64-bit
// type leaves room for -1 beside the full uint32_t range.
int64_t OdTupleSet::FindPair(const OdString& name, uint32_t from) const {
    const uint32_t pairs = GetPairNum();
    for (uint32_t i = from; i < pairs; ++i) {
        auto* n = At(2 * i);
        auto* v = At(2 * i + 1);
        if (!n || !v) return -1;  // a pair without its value ends the search
        if (*n == name) return i;
    }
    return -1;
}

int OdTupleSet::Append(const OdString& name, const OdString& value, unsigned short allowDuplicates) {
    // When duplicates are refused the search starts at pair 0, and a match leaves the set
    // unchanged.
    if (!allowDuplicates && FindPair(name, 0) >= 0) return kErrDuplicate;
    OdString n(name);
    OdString v(value);
    int rc = OdStringCSet::Append(n);
    if (rc != 0) return rc;
    rc = OdStringCSet::Append(v);
    if (rc != 0) {
        // Keep the pairs whole: drop the name again.
        Seek(static_cast<long>(GetNum()) - 1, OdSTART);
        OdStringCSet::Delete();
    }
    return rc;
}

// Replaces the first match from the position on and moves the position behind it. With pairs a, b,
// a and position 0, the first call changes pair 0 and sets 1, the second changes pair 2 and sets
// 3, and the third returns OdERR_END_OF_SET. If no match is left, a new pair is appended and the
// position is set to the pair count.
int OdTupleSet::Set(const OdString& name, const OdString& value, uint32_t* position) {
    uint32_t from = 0;
    if (position) {
        if (*position >= GetPairNum()) return OdERR_END_OF_SET;
        from = *position;
    }
    const int64_t i = FindPair(name, from);
    if (i < 0) {
        int rc = Append(name, value, 1);
        if (rc == 0 && position) *position = GetPairNum();
        return rc;
    }
    auto* v = static_cast<OdString*>(Element(static_cast<uint32_t>(2 * i + 1)));
    *v = value;
    if (position) *position = static_cast<uint32_t>(i + 1);
    return 0;
}

int OdTupleSet::Delete(const OdString& name, uint32_t* position) {
    uint32_t from = 0;
    if (position) {
        if (*position >= GetPairNum()) return OdERR_END_OF_SET;
        from = *position;
    }
    const int64_t i = FindPair(name, from);
    if (i < 0) return kErrNotFound;
    int rc = Seek(static_cast<long>(2 * i), OdSTART);
    // The second Delete takes out the value, so it relies on the entry after the removed name
    // becoming the current one.
    if (rc == 0) rc = OdStringCSet::Delete();
    if (rc == 0) rc = OdStringCSet::Delete();
    // The following pair has moved down to index i, so the position stays at i rather than i + 1.
    if (rc == 0 && position) *position = static_cast<uint32_t>(i);
    return rc;
}

int OdTupleSet::Find(const OdString& name, const OdString*& value, uint32_t* position) const {
    uint32_t from = 0;
    if (position) {
        if (*position >= GetPairNum()) return OdERR_END_OF_SET;
        from = *position;
    }
    const int64_t i = FindPair(name, from);
    if (i < 0) return kErrNotFound;
    value = At(static_cast<uint32_t>(2 * i + 1));
    // The next search starts behind this pair; on a miss both value and position stay unchanged.
    if (position) *position = static_cast<uint32_t>(i + 1);
    return 0;
}

int OdTupleSet::Find(const OdString& name, int32_t& value, uint32_t* position) const {
    const OdString* text = nullptr;
    const int rc = Find(name, text, position);
    if (rc != 0) return rc;
    const char* t = text->StrGet();
    const long number = std::strtol(t, nullptr, 10);
    value = static_cast<int32_t>(number);
    // strtol also gives 0 for text without a number, so a zero is checked again. "0" and an empty
    // value stay 0 without error, "true" gives 1, and "abc" gives 0 with kErrNotNumber. The
    // position has already moved past the pair in that case.
    if (number == 0 && *t && !(t[0] >= '0' && t[0] <= '9')) {
        if (std::strcmp(t, "true") == 0) {
            value = 1;
        } else if (std::strcmp(t, "false") == 0) {
            value = 0;
        } else {
            value = 0;
            return kErrNotNumber;
        }
    }
    return 0;
}

int OdTupleSet::Find(const OdString& name, unsigned short& value) const {
    const uint32_t pairs = GetPairNum();
    bool seen = false;
    for (uint32_t from = 0; from < pairs;) {
        const int64_t i = FindPair(name, from);
        if (i < 0) break;
        seen = true;
        auto* text = At(static_cast<uint32_t>(2 * i + 1));
        // An empty value does not decide: the search goes on to the next pair of the same name.
        // With debug="" followed by debug="on" the result is 1. The first value with text ends the
        // search, and text outside the accepted spellings, such as "2" or "True", gives 0.
        if (!text->IsEmpty()) {
            value = (TextIs(*text, "true") || TextIs(*text, "TRUE") || TextIs(*text, "on") ||
                     TextIs(*text, "ON") || TextIs(*text, "enabled") || TextIs(*text, "ENABLED") ||
                     std::strtol(text->StrGet(), nullptr, 10) == 1)
                        ? 1
                        : 0;
            return 0;
        }
        from = static_cast<uint32_t>(i + 1);
    }
    (void)seen;
    return kErrNotFound;
}

int OdTupleSet::Element(uint32_t index, const OdString*& name, const OdString*& value) const {
    if (index >= GetPairNum()) return OdERR_END_OF_SET;
    name = At(2 * index);
    value = At(2 * index + 1);
    return 0;
}


// ---- the parameter set: a persistent object over a tuple set -----------------------------------

const OdClassIdentifier OdParameterSet::ClassIdentifier(0, OdLAST_SYSTEM_CLASS, nullptr);

OdParameterSet::OdParameterSet(uint32_t capacity) : params(capacity) {}

OdParameterSet::OdParameterSet(const OdParameterSet& other) : OdObject(other), params(other.params) {}

OdParameterSet::OdParameterSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple) {}

// Only the pairs are taken over; the OdObject part of the target stays as it is, unlike in the
// copy constructor.
OdParameterSet& OdParameterSet::operator=(const OdParameterSet& other) {
    if (this != &other) params = other.params;
    return *this;
}

OdParameterSet::~OdParameterSet() = default;

const OdClassIdentifier& OdParameterSet::GetClassIdentifier() const { return ClassIdentifier; }

int OdParameterSet::Append(const OdString& name, const OdString& value, unsigned short allowDuplicates) {
    return params.Append(name, value, allowDuplicates);
}

int OdParameterSet::Set(const OdString& name, const OdString& value, uint32_t* position) {
    return params.Set(name, value, position);
}

int OdParameterSet::Delete(const OdString& name, uint32_t* position) { return params.Delete(name, position); }

int OdParameterSet::Find(const OdString& name, const OdString*& value, uint32_t* position) const {
    return params.Find(name, value, position);
}

int OdParameterSet::Find(const OdString& name, int32_t& value, uint32_t* position) const {
    return params.Find(name, value, position);
}

int OdParameterSet::Find(const OdString& name, unsigned short& value) const { return params.Find(name, value); }

int OdParameterSet::Element(uint32_t index, const OdString*& name, const OdString*& value) const {
    return params.Element(index, name, value);
}

// Counts pairs, not the strings stored for them.
uint32_t OdParameterSet::GetNum() const { return params.GetPairNum(); }

OdParameterList::~OdParameterList() = default;
