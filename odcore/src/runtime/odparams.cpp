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

OdParameterSet::OdParameterSet(uint32_t capacity) {
    params.SetExpectedNum(capacity * 2);
}

OdParameterSet::OdParameterSet(const OdParameterSet& other) : params(other.params) {}

OdParameterSet& OdParameterSet::operator=(const OdParameterSet& other) {
    if (this != &other) params = other.params;
    return *this;
}

OdParameterSet::~OdParameterSet() = default;

uint32_t OdParameterSet::GetNum() const { return params.GetNum() / 2; }

int64_t OdParameterSet::FindPair(const OdString& name, uint32_t from) const {
    const uint32_t pairs = GetNum();
    for (uint32_t i = from; i < pairs; ++i) {
        auto* n = static_cast<const OdString*>(params.Element(2 * i));
        auto* v = static_cast<const OdString*>(params.Element(2 * i + 1));
        if (!n || !v) return -1;  // a pair without its value ends the search
        if (*n == name) return i;
    }
    return -1;
}

int OdParameterSet::Append(const OdString& name, const OdString& value, unsigned short allowDuplicates) {
    if (!allowDuplicates && FindPair(name, 0) >= 0) return kErrDuplicate;
    OdString n(name);
    OdString v(value);
    int rc = params.Append(n);
    if (rc != 0) return rc;
    rc = params.Append(v);
    if (rc != 0) {
        // Keep the pairs whole: drop the name again.
        params.Seek(static_cast<long>(params.GetNum()) - 1, OdSTART);
        params.Delete();
    }
    return rc;
}

int OdParameterSet::Set(const OdString& name, const OdString& value, uint32_t* position) {
    uint32_t from = 0;
    if (position) {
        if (*position >= GetNum()) return OdERR_END_OF_SET;
        from = *position;
    }
    const int64_t i = FindPair(name, from);
    if (i < 0) {
        int rc = Append(name, value, 1);
        if (rc == 0 && position) *position = GetNum();
        return rc;
    }
    auto* v = static_cast<OdString*>(params.Element(static_cast<uint32_t>(2 * i + 1)));
    *v = value;
    if (position) *position = static_cast<uint32_t>(i + 1);
    return 0;
}

int OdParameterSet::Delete(const OdString& name, uint32_t* position) {
    uint32_t from = 0;
    if (position) {
        if (*position >= GetNum()) return OdERR_END_OF_SET;
        from = *position;
    }
    const int64_t i = FindPair(name, from);
    if (i < 0) return kErrNotFound;
    int rc = params.Seek(static_cast<long>(2 * i), OdSTART);
    if (rc == 0) rc = params.Delete();
    if (rc == 0) rc = params.Delete();
    if (rc == 0 && position) *position = static_cast<uint32_t>(i);
    return rc;
}

int OdParameterSet::Find(const OdString& name, const OdString*& value, uint32_t* position) const {
    uint32_t from = 0;
    if (position) {
        if (*position >= GetNum()) return OdERR_END_OF_SET;
        from = *position;
    }
    const int64_t i = FindPair(name, from);
    if (i < 0) return kErrNotFound;
    value = static_cast<const OdString*>(params.Element(static_cast<uint32_t>(2 * i + 1)));
    if (position) *position = static_cast<uint32_t>(i + 1);
    return 0;
}

int OdParameterSet::Find(const OdString& name, int32_t& value, uint32_t* position) const {
    const OdString* text = nullptr;
    const int rc = Find(name, text, position);
    if (rc != 0) return rc;
    const char* t = text->StrGet();
    const long number = std::strtol(t, nullptr, 10);
    value = static_cast<int32_t>(number);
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

int OdParameterSet::Find(const OdString& name, unsigned short& value) const {
    const uint32_t pairs = GetNum();
    bool seen = false;
    for (uint32_t from = 0; from < pairs;) {
        const int64_t i = FindPair(name, from);
        if (i < 0) break;
        seen = true;
        auto* text = static_cast<const OdString*>(params.Element(static_cast<uint32_t>(2 * i + 1)));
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

int OdParameterSet::Element(uint32_t index, const OdString*& name, const OdString*& value) const {
    if (index >= GetNum()) return OdERR_END_OF_SET;
    name = static_cast<const OdString*>(params.Element(2 * index));
    value = static_cast<const OdString*>(params.Element(2 * index + 1));
    return 0;
}

OdParameterList::~OdParameterList() = default;
