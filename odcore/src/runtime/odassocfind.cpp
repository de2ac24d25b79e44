// Finding an application's factory table among the registered associations by the dictionary's
// association name and creation time.
#include <odcore/odassoc.h>
#include <odcore/odmeta.h>

#include <odtypes/oddate.h>
#include <odtypes/odstring.h>

#include <cstring>

namespace {

constexpr int kIllegalParam = -2002;
constexpr int kBuildTimeDiffers = -2073;

// The table of no association at all: only its end row.
OdFactoryTab emptyTable{nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0, nullptr};

OdDateTime BuildTimeOf(const OdAssoc& assoc) {
    return OdDateTime(OdDate(static_cast<int16_t>(assoc.year), static_cast<int8_t>(assoc.month),
                             static_cast<int8_t>(assoc.day)),
                      OdTime(static_cast<int8_t>(assoc.hour), static_cast<int8_t>(assoc.minute),
                             static_cast<int8_t>(assoc.second)));
}

// The end row of a table: the first row without identity.
OdFactoryTab* EndRow(OdFactoryTab* table) {
    while (table->classIdentifier) ++table;
    return table;
}

}  // namespace

OdFactoryTab* OdAssocFindName(OdAssoc* first, const OdString& name, const OdDateTime* stamp,
                              int* error) {
    if (error) *error = 0;
    if (!first) return &emptyTable;
    if (name.IsEmpty()) {
        if (error) *error = kIllegalParam;
        return nullptr;
    }
    OdFactoryTab* result = nullptr;
    OdFactoryTab* lastEnd = nullptr;
    // Every row of the matching tables is linked to the next one through its link field (a
    // table without rows takes part with its end row); each end row is also linked to the next
    // table, so that a walk by position that follows end rows reaches every table too.
    OdFactoryTab* lastRow = nullptr;
    int found = 0;
    for (OdAssoc* assoc = first; assoc; assoc = assoc->GetNext()) {
        if (!assoc->name || !OdSameAssocName(*assoc->name, name)) continue;
        if (stamp && !(BuildTimeOf(*assoc) == *stamp)) {
            found = kBuildTimeDiffers;
            break;
        }
        OdFactoryTab* table = assoc->factoryTable ? assoc->factoryTable : &emptyTable;
        if (!result) result = table;
        OdFactoryTab* end = EndRow(table);
        if (lastEnd == end) continue;  // the same table registered twice in a row
        if (lastEnd) lastEnd->next = table;
        for (OdFactoryTab* row = table; row != end; ++row) {
            if (lastRow) lastRow->next = row;
            lastRow = row;
        }
        if (end == table) {
            if (lastRow) lastRow->next = end;
            lastRow = end;
        }
        lastEnd = end;
    }
    if (lastEnd) lastEnd->next = nullptr;
    if (lastRow) lastRow->next = nullptr;
    if (found != 0 && error) *error = found;
    return result;
}

bool OdSameAssocName(const OdString& first, const OdString& second) {
    if (first == second) return true;
    const char* a = first.StrGet() ? first.StrGet() : "";
    const char* b = second.StrGet() ? second.StrGet() : "";
    size_t lengthA = std::strlen(a);
    size_t lengthB = std::strlen(b);
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    // The longer of the two may end in the one separator the shorter lacks.
    if (lengthA == lengthB + 1 && separator(a[lengthB])) --lengthA;
    else if (lengthB == lengthA + 1 && separator(b[lengthA])) --lengthB;
    return lengthA == lengthB && lengthA > 0 && std::strncmp(a, b, lengthA) == 0;
}
