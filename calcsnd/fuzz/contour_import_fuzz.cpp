// libFuzzer target: arbitrary bytes as a contour-set file loaded by the contour importer. The file is
// imported as Load Contour Set imports it (read, levels taken from "Contour_<n>" layers, meshes and
// other entities dropped, the rest kept on the contour layer), trimmed to a contour zone, moved into a
// drawing, written out as a contour-set file and imported again.
#include <cstdint>
#include <cstdio>
#include <string>

#include "appsvc/dxfimport.h"
#include "calcsnd/contourdxf.h"
#include "calcsnd/polywrap.h"
#include "tg/tg_database.h"
#include "tg_fuzz_setup.h"

namespace {

bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool good = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && good;
}

// Imports path, trims what was read to the zone and moves it into a new drawing (null when the
// import failed).
TG_DATA_AREA* importInto(const std::string& path, const FZoneOutline& zone)
{
    FDXFContourImport importer(nullptr, path.c_str(), nullptr);
    if (ProcessDXF(importer, nullptr, false) != 1)
        return nullptr;
    TrimToZone(importer, &zone);
    TG_DATA_AREA* drawing = TG_CREATE_DATA_AREA();
    if (drawing)
        MoveImportedEntities(importer, drawing);
    return drawing;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = TgFuzzSetUp("contour_import_fuzz");
    if (!ready)
        return 0;
    const std::string input = (TgFuzzDirectory() / "input.slc").string();
    const std::string output = (TgFuzzDirectory() / "output.slc").string();
    if (!writeFile(input, data, size))
        return 0;
    // A square and a notched outline: the trimming cuts polylines at both kinds of edge.
    const float squareX[] = {0, 100, 100, 0};
    const float squareY[] = {0, 0, 100, 100};
    const float notchX[] = {200, 300, 300, 250, 250, 200};
    const float notchY[] = {0, 0, 100, 100, 50, 50};
    PolyWrapLL square(4, squareX, squareY);
    PolyWrapLL notch(6, notchX, notchY);
    FPolyWrapZone zone({&square, &notch});
    if (TG_DATA_AREA* drawing = importInto(input, zone)) {
        if (WriteContourSetDXF(drawing, kContourLayer, output.c_str(), nullptr)) {
            if (TG_DATA_AREA* again = importInto(output, zone))
                TG_PURGE_DATA_AREA(again);
        }
        TG_PURGE_DATA_AREA(drawing);
    }
    TgFuzzDropLogs();
    return 0;
}
