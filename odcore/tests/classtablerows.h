// Stored class-table helpers of the tests: handles as a stored dictionary has them, and the rows
// of a stored class table as the type manager reads them: class id, object id and name
// per row, after a count at the record's header length.
#pragma once

#include <odcore/odclassdict.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>

#include <odbasics/memfile.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace classtablerows {

// Handles as a stored dictionary knows them before loading: identity, class id, no description.
inline void AddStored(OdClassDict& dict, uint16_t number, uint16_t version, uint32_t low,
                      const char* name) {
    auto* handle = new OdMetaTypeHandle(OdClassId(number, version), &dict);
    handle->objId = OdObjId(1, low, 0);
    const OdString entryName(name);
    ASSERT_EQ(dict.GetAppClasses().AddHandle(handle, &entryName), 0);
}

// The rows of a table as the type manager reads them.
struct Row {
    OdClassId descid;
    OdObjId objId;
    std::string name;
};

// The rows; end receives the offset after the last row.
inline std::vector<Row> RowsOf(const MemFile& mf, uint16_t header, size_t* end = nullptr) {
    const OdTypeMgr tm(5);
    std::vector<unsigned char> bytes(static_cast<size_t>(mf.Size()));
    mf.Get(bytes.data(), 0, mf.Size());
    const uint32_t count = uint32_t{bytes[header]} | uint32_t{bytes[header + 1]} << 8 |
                           uint32_t{bytes[header + 2]} << 16 | uint32_t{bytes[header + 3]} << 24;
    std::vector<Row> rows;
    size_t at = header + 4u;
    for (uint32_t i = 0; i < count; ++i) {
        Row row;
        at += static_cast<size_t>(tm.Load(OdT_CLASSID, &row.descid, bytes.data() + at, 1, 1));
        at += static_cast<size_t>(tm.Load(OdT_OBJID, &row.objId, bytes.data() + at, 1, 1));
        OdString name;
        at += static_cast<size_t>(tm.Load(OdT_STRING, &name, bytes.data() + at, 1, 1));
        row.name = name.StrGet() ? name.StrGet() : "";
        rows.push_back(row);
    }
    if (end) *end = at;
    return rows;
}

}  // namespace classtablerows
