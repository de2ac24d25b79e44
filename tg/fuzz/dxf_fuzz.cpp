// libFuzzer target: the group reader and every section reader over arbitrary bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "tg/tg_database.h"
#include "tg/tg_dxf.h"
#include "tg/tg_ini.h"
#include "tg/tg_list.h"

namespace {

// The kernel logs its errors into a private directory, away from the working directory.
std::string setUp()
{
    char tmpl[] = "/tmp/tg_fuzz_XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    std::string ini = dir + "/settings.ini";
    if (FILE* f = std::fopen(ini.c_str(), "w")) {
        std::fprintf(f, "[RKV]\nTGLINK=%s\n", dir.c_str());
        std::fclose(f);
    }
    IniSetTGSettingsFile(ini.c_str());
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string dir = setUp();
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!stream) {
        // fmemopen refuses a zero-sized buffer: an empty file.
        stream = std::tmpfile();
        if (!stream)
            return 0;
    }
    TG_DATA_AREA* area = TG_CREATE_DATA_AREA();
    if (area) {
        TG_DXFI_GET_HEADER(stream, area->header);
        tg_dxfi_read_tables_section(stream, area);
        tg_dxfi_read_entities_section(stream, area);
        tg_dxfi_read_blocks_section(stream, area);
        LL_LIST list{};
        if (TG_DXFI_FIND_BLOCKS_SECTION(stream, 0) == 0)
            TG_DXFI_LOAD_BLOCKS(stream, &list, "A");
        while (list.head)
            TG_PURGE_BLOCK(static_cast<TG_BLOCK*>(LL_DELETE_LIST_ITEM(&list, 0, 0)));
        // A table load of every kind at once.
        if (TG_DXFI_FIND_TABLE_SECTION(stream, 0) == 0) {
            LL_LIST tables{};
            TG_DXFI_LOAD_TABLES(stream, &tables, 0);
            while (tables.head) {
                int16_t type = tables.head->type;
                tg_purge_table_record(type, LL_DELETE_LIST_ITEM(&tables, 0, 0));
            }
        }
        TG_PURGE_DATA_AREA(area);
    }
    std::fclose(stream);
    return 0;
}
