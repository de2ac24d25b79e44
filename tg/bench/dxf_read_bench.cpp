// Reading speed of the DXF reader on a large drawing (10^5 entities written by the benchmark itself
// into a temporary file), beside dxflib reading the same file when it is installed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tg/tg_database.h"
#include "tg/tg_dxf.h"
#include "tg/tg_entity.h"
#include "tg/tg_ini.h"
#include "tg/tg_services.h"

#ifdef TG_BENCH_DXFLIB
#include <dl_creationadapter.h>
#include <dl_dxf.h>
#endif

namespace {

constexpr int kEntities = 100000;

// A temporary directory with the drawing; the kernel's logs go there as well.
class Drawing {
public:
    Drawing()
    {
        char tmpl[] = "/tmp/tg_bench_XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        dir_ = tmpl;
        std::string ini = (dir_ / "settings.ini").string();
        if (FILE* f = std::fopen(ini.c_str(), "w")) {
            std::fprintf(f, "[RKV]\nTGLINK=%s\n", dir_.c_str());
            std::fclose(f);
        }
        IniSetTGSettingsFile(ini.c_str());
        path_ = (dir_ / "large.dxf").string();
        write();
        size_ = static_cast<int64_t>(std::filesystem::file_size(path_));
    }
    ~Drawing()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& path() const { return path_; }
    int64_t size() const { return size_; }

private:
    // LINE, CIRCLE, TEXT and LWPOLYLINE in turn, in the ASCII form writers produce.
    void write() const
    {
        FILE* f = std::fopen(path_.c_str(), "w");
        if (!f)
            std::abort();
        std::fprintf(f, "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n");
        std::fprintf(f, "  0\nSECTION\n  2\nENTITIES\n");
        for (int i = 0; i < kEntities; ++i) {
            double x = i % 1000, y = i / 1000.0;
            switch (i % 4) {
            case 0:
                std::fprintf(f, "  0\nLINE\n  5\n%X\n  8\nROADS\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 11\n%.6f\n 21\n"
                                "%.6f\n 31\n0.0\n", i + 16, x, y, x + 1.5, y + 2.25);
                break;
            case 1:
                std::fprintf(f, "  0\nCIRCLE\n  5\n%X\n  8\nTREES\n 62\n3\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 40\n"
                                "%.6f\n", i + 16, x, y, 0.5 + (i % 7));
                break;
            case 2:
                std::fprintf(f, "  0\nTEXT\n  5\n%X\n  8\nLABELS\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 40\n0.25\n"
                                "  1\nReceiver %d\n 50\n30.0\n", i + 16, x, y, i);
                break;
            default:
                std::fprintf(f, "  0\nLWPOLYLINE\n  5\n%X\n  8\nCONTOUR\n 90\n4\n 70\n1\n 43\n0.0\n", i + 16);
                for (int k = 0; k < 4; ++k)
                    std::fprintf(f, " 10\n%.6f\n 20\n%.6f\n", x + (k & 1), y + (k >> 1));
                break;
            }
        }
        std::fprintf(f, "  0\nENDSEC\n  0\nEOF\n");
        std::fclose(f);
    }

    std::filesystem::path dir_;
    std::string path_;
    int64_t size_ = 0;
};

const Drawing& drawing()
{
    static const Drawing d;
    return d;
}

// The kernel's reader over every entity of the file: each one read into its records and released,
// as the entity list of one data area holds at most 32767 of them.
void BM_TgReadEntities(benchmark::State& state)
{
    const Drawing& d = drawing();
    int64_t read = 0;
    for (auto _ : state) {
        FILE* stream = TG_DXF_OPEN(d.path().c_str(), 0);
        if (!stream || TG_DXFI_FIND_ENTITY_SECTION(stream, 0) != 0) {
            state.SkipWithError("cannot read the drawing");
            break;
        }
        int16_t code = -1;
        char value[TG_DXF_VALUE_SIZE];
        read = 0;
        for (;;) {
            TG_ENTITY* e = TG_CREATE_ENTITY();
            int16_t type = tg_dxfi_get_entity(stream, e, &code, value);
            TG_PURGE_ENTITY(e);
            if (type > 0)
                ++read;
            if (type < 0 || (code == 0 && std::string(value) == "ENDSEC"))
                break;
        }
        TG_CLOSE_FILE(stream);
    }
    if (read != kEntities)
        state.SkipWithError("not every entity was read");
    state.SetBytesProcessed(state.iterations() * d.size());
    state.counters["entities"] = static_cast<double>(read);
}
BENCHMARK(BM_TgReadEntities)->Unit(benchmark::kMillisecond);

// The import path: HEADER, TABLES, ENTITIES, BLOCKS into a data area (the entity list fills up at
// 32767 entities; the ENTITIES reader then stops, so the bytes are those of the whole file passes
// of the other sections plus that part).
void BM_TgImportDataArea(benchmark::State& state)
{
    const Drawing& d = drawing();
    for (auto _ : state) {
        FILE* stream = TG_DXF_OPEN(d.path().c_str(), 0);
        TG_DATA_AREA* area = TG_CREATE_DATA_AREA();
        TG_DXFI_GET_HEADER(stream, area->header);
        tg_dxfi_read_tables_section(stream, area);
        tg_dxfi_read_entities_section(stream, area);
        tg_dxfi_read_blocks_section(stream, area);
        state.counters["entities"] = area->entities->count;
        TG_PURGE_DATA_AREA(area);
        TG_CLOSE_FILE(stream);
    }
}
BENCHMARK(BM_TgImportDataArea)->Unit(benchmark::kMillisecond);

#ifdef TG_BENCH_DXFLIB
class Counter : public DL_CreationAdapter {
public:
    void addLine(const DL_LineData&) override { ++count; }
    void addCircle(const DL_CircleData&) override { ++count; }
    void addText(const DL_TextData&) override { ++count; }
    void addPolyline(const DL_PolylineData&) override { ++count; }
    int64_t count = 0;
};

void BM_DxflibRead(benchmark::State& state)
{
    const Drawing& d = drawing();
    int64_t read = 0;
    for (auto _ : state) {
        Counter counter;
        DL_Dxf dxf;
        if (!dxf.in(d.path(), &counter)) {
            state.SkipWithError("dxflib cannot read the drawing");
            break;
        }
        read = counter.count;
    }
    state.SetBytesProcessed(state.iterations() * d.size());
    state.counters["entities"] = static_cast<double>(read);
}
BENCHMARK(BM_DxflibRead)->Unit(benchmark::kMillisecond);
#endif

} // namespace
