// Finding an application's factory table among the registered associations by the dictionary's
// association name and creation time.
#include <odcore/odassoc.h>
#include <odcore/odmeta.h>

#include <odtypes/oddate.h>
#include <odtypes/odstring.h>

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
    int found = 0;
    for (OdAssoc* assoc = first; assoc; assoc = assoc->GetNext()) {
        if (!assoc->name || !(*assoc->name == name)) continue;
        if (stamp && !(BuildTimeOf(*assoc) == *stamp)) {
            found = kBuildTimeDiffers;
            break;
        }
        OdFactoryTab* table = assoc->factoryTable ? assoc->factoryTable : &emptyTable;
        if (!result) result = table;
        if (lastEnd && lastEnd != table) lastEnd->next = table;
        lastEnd = EndRow(table);
    }
    if (lastEnd) lastEnd->next = nullptr;
    if (found != 0 && error) *error = found;
    return result;
}
