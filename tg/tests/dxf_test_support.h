#pragma once
// DXF fixtures written by the tests: groups as (code, value) pairs, sections, whole files, and a
// fixture with its own kernel data directory (message file in place) and a data area.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tg/tg_database.h"
#include "tg/tg_dxf.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg_test_support.h"

using Groups = std::vector<std::pair<int, std::string>>;

// The groups as DXF text: codes right-aligned in three places, as DXF writers put them.
inline std::string dxfText(const Groups& groups, const char* eol = "\n")
{
    std::string out;
    char code[16];
    for (const auto& [c, v] : groups) {
        std::snprintf(code, sizeof code, "%3d", c);
        out += code;
        out += eol;
        out += v;
        out += eol;
    }
    return out;
}

inline Groups section(const char* name, const Groups& body)
{
    Groups g{{0, "SECTION"}, {2, name}};
    g.insert(g.end(), body.begin(), body.end());
    g.push_back({0, "ENDSEC"});
    return g;
}

inline Groups operator+(Groups a, const Groups& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A table of the TABLES section with its records.
inline Groups table(const char* name, const Groups& records)
{
    Groups g{{0, "TABLE"}, {2, name}, {70, "1"}};
    g = g + records;
    g.push_back({0, "ENDTAB"});
    return g;
}

inline Groups endOfFile()
{
    return {{0, "EOF"}};
}

inline std::vector<void*> listData(LL_LIST* list)
{
    std::vector<void*> out;
    if (list)
        for (LL_ITEM* it = list->head; it; it = it->next)
            out.push_back(it->data);
    return out;
}

inline std::vector<int16_t> listTypes(LL_LIST* list)
{
    std::vector<int16_t> out;
    if (list)
        for (LL_ITEM* it = list->head; it; it = it->next)
            out.push_back(it->type);
    return out;
}

// A fresh data directory with the kernel's message file, a data area, and DXF files in the
// directory; everything is released afterwards.
class DxfTest : public TgLogTest {
protected:
    void SetUp() override
    {
        data_.writeMessages(TgDataDir::read(TG_MESSAGE_FILE));
        area_ = TG_CREATE_DATA_AREA();
        ASSERT_NE(area_, nullptr);
    }
    void TearDown() override
    {
        closeStream();
        TG_PURGE_DATA_AREA(area_);
        TgLogTest::TearDown();
    }
    std::string write(const std::string& text, const char* name = "drawing.dxf")
    {
        std::filesystem::path p = data_.dir() / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    FILE* open(const std::string& text)
    {
        closeStream();
        stream_ = TG_DXF_OPEN(write(text).c_str(), 0);
        return stream_;
    }
    FILE* open(const Groups& groups) { return open(dxfText(groups)); }
    void closeStream()
    {
        if (stream_)
            TG_CLOSE_FILE(stream_);
        stream_ = nullptr;
    }
    // Reads a file with only an ENTITIES section holding these groups.
    void readEntities(const Groups& body)
    {
        ASSERT_NE(open(section("ENTITIES", body) + endOfFile()), nullptr);
        tg_dxfi_read_entities_section(stream_, area_);
    }
    std::vector<TG_ENTITY*> entities()
    {
        std::vector<TG_ENTITY*> out;
        for (void* d : listData(area_->entities))
            out.push_back(static_cast<TG_ENTITY*>(d));
        return out;
    }
    template <class T>
    T* only(int16_t type)
    {
        auto e = entities();
        EXPECT_EQ(e.size(), 1u);
        if (e.size() != 1)
            return nullptr;
        EXPECT_EQ(e[0]->type, type);
        return static_cast<T*>(e[0]->data);
    }

    TG_DATA_AREA* area_ = nullptr;
    FILE* stream_ = nullptr;
};
