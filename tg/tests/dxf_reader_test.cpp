/*
 * Feeds the DXF reader with small drawings written as lists of group codes and values, and checks
 * what arrives in the data area, what the calls answer and what the error log says. The tests
 * climb from single groups through the section finders to the header, tables, blocks and entities,
 * and end with cut-off and garbage input, where getting through without a crash is the main
 * result. Each section reader looks for its own section in the open stream, so the order of the
 * calls need not follow the order in the file. The table, block and entity readers add to the
 * lists of the area, which already hold its defaults, and this is why many expected counts are
 * higher than the number of records in the input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dxf_test_support.h"
#include "tg/tg_database.h"
#include "tg/tg_dxf.h"
#include "tg/tg_entity.h"

namespace {

// ---- Files, groups and sections -------------------------------------------------------------------

TEST_F(DxfTest, OpenFailuresLogNofile)
{
    EXPECT_EQ(TG_DXF_OPEN((data_.dir() / "missing.dxf").c_str(), 6), nullptr);
    EXPECT_NE(data_.errorLog().find("NOFILE cannot open file\nLocation: tg_dxf_open Error Nr: 1"),
              std::string::npos);
    std::string path = write(dxfText(endOfFile()));
    // The file exists this time, so it is the second argument, 6 or -1, that is refused. The same
    // path opens with 0 below.
    EXPECT_EQ(TG_DXF_OPEN(path.c_str(), 6), nullptr);
    EXPECT_EQ(TG_DXF_OPEN(path.c_str(), -1), nullptr);
    EXPECT_EQ(TG_DXF_OPEN(nullptr, 0), nullptr);
    FILE* f = TG_DXF_OPEN(path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    TG_CLOSE_FILE(f);
}

TEST_F(DxfTest, GroupReaderTakesCodesAndValuesOfEitherLineEnd)
{
    for (const char* eol : {"\n", "\r\n"}) {
        // The fifth code line has no value line after it, which lets the loop check the end of the
        // file as well.
        ASSERT_NE(open(std::string("  0") + eol + "SECTION" + eol + "1070" + eol + "  leading" + eol +
                       "70000" + eol + "x" + eol + "abc" + eol + "v" + eol + "9"),
                  nullptr);
        // No group in the input has the code -5, so a call that left the variable alone would be
        // noticed.
        int16_t code = -5;
        char value[TG_DXF_VALUE_SIZE];
        ASSERT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 0);
        EXPECT_EQ(code, 0);
        EXPECT_STREQ(value, "SECTION");
        ASSERT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 0);
        EXPECT_EQ(code, 1070);
        // Leading blanks belong to the value and are kept, while those before the code 0 above are
        // skipped.
        EXPECT_STREQ(value, "  leading");
        ASSERT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 0);
        // 70000 - 65536 = 4464 is the code that arrives.
        EXPECT_EQ(code, static_cast<int16_t>(70000 & 0xFFFF));   // cut to 16 bits
        ASSERT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 0);
        EXPECT_EQ(code, 0);                                      // no digits
        // A code line without its value line is no group.
        EXPECT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 1);
        // Asking again at the end gives the same answer, so a caller's loop cannot slip past it.
        EXPECT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 1);
        // Going back to the beginning works even after the end of the file was reached.
        EXPECT_EQ(TG_DXF_BOF(stream_), 0);
        ASSERT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 0);
        EXPECT_STREQ(value, "SECTION");
    }
}

TEST_F(DxfTest, OverlongLineKeepsWhatFitsAndTheGroupsStayInStep)
{
    // The limit of 255 bytes would split the 128th of these characters. It is dropped as a whole,
    // leaving 127 * 2 = 254 bytes.
    std::string twoByte;
    for (int i = 0; i < 150; ++i)
        twoByte += "\xC3\xA9";   // 300 bytes of two-byte characters
    struct Case {
        const char* name;
        std::string value;
        const char* eol;
        std::string kept;
    } cases[] = {
        {"300 characters", std::string(300, 'a'), "\n", std::string(255, 'a')},
        {"exactly 255", std::string(255, 'b'), "\n", std::string(255, 'b')},
        {"254 before CR LF", std::string(254, 'c'), "\r\n", std::string(254, 'c')},
        {"255 before CR LF", std::string(255, 'd'), "\r\n", std::string(255, 'd')},
        {"256 characters", std::string(256, 'e'), "\n", std::string(255, 'e')},
        {"cut inside a character", twoByte, "\n", twoByte.substr(0, 254)},
        {"10000 characters", std::string(10000, 'f'), "\r\n", std::string(255, 'f')},
    };
    // The cases with CR LF around the limit show that the CR neither counts as part of the value
    // nor stays behind for the next read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string eol = c.eol;
        ASSERT_NE(open("  1" + eol + c.value + eol + "  8" + eol + "NEXT" + eol + "  0" + eol + "EOF" + eol),
                  nullptr);
        int16_t code = 0;
        char value[TG_DXF_VALUE_SIZE];
        ASSERT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 0);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(std::string(value), c.kept);
        // The rest of the long line has to be consumed. Left in the stream, it would be read as
        // the next code line, and codes and values would change places from there on.
        ASSERT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 0);
        EXPECT_EQ(code, 8);
        EXPECT_STREQ(value, "NEXT");
        ASSERT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 0);
        EXPECT_EQ(code, 0);
        EXPECT_STREQ(value, "EOF");
    }
    // A long last line without its line end.
    ASSERT_NE(open("  1\n" + std::string(400, 'g')), nullptr);
    int16_t code = 0;
    char value[TG_DXF_VALUE_SIZE];
    ASSERT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 0);
    EXPECT_EQ(std::strlen(value), 255u);
    // The missing line end does not hide the last value, and the characters cut from it do not
    // come back as another group.
    EXPECT_EQ(TG_DXFI_READ_GRPVAL(stream_, &code, value), 1);
}

TEST_F(DxfTest, OverlongLinesInsideEntitiesLoseNothingElse)
{
    // Long text, long MTEXT chunks and long extended data between ordinary entities.
    std::string mtext(250, 'x');
    // Each escape has 7 characters, so the chunk is 390 long. The limit of 255 falls inside the
    // first escape, after "\U+00", and the reader has to cope with the torn rest.
    for (int i = 0; i < 20; ++i)
        mtext += "\\U+00B0";
    readEntities({{0, "TEXT"}, {8, "NOTES"}, {1, std::string(400, 't')}, {62, "3"},
                  {0, "MTEXT"}, {8, "NOTES"}, {3, mtext}, {1, "end"}, {62, "4"},
                  {0, "LINE"}, {8, "WALLS"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"},
                  {1001, "APP"}, {1004, std::string(600, 'F')}, {1000, std::string(300, 's')},
                  {0, "CIRCLE"}, {8, "TREES"}, {10, "5"}, {20, "5"}, {40, "2"}});
    auto e = entities();
    ASSERT_EQ(e.size(), 4u);
    // MTEXT has no type of its own and arrives as TG_TEXT.
    EXPECT_EQ(listTypes(area_->entities), (std::vector<int16_t>{TG_TEXT, TG_TEXT, TG_LINE, TG_CIRCLE}));
    EXPECT_EQ(std::strlen(static_cast<TG_TEXT_ENT*>(e[0]->data)->text), 255u);
    // The colour stands behind the long value, so it is right only if reading went on at the
    // correct line.
    EXPECT_EQ(e[0]->color, 3);
    EXPECT_EQ(e[1]->color, 4);
    EXPECT_STREQ(e[2]->layer, "WALLS");
    EXPECT_DOUBLE_EQ(static_cast<TG_LINE_ENT*>(e[2]->data)->end.y, 1.0);
    EXPECT_STREQ(e[3]->layer, "TREES");
    EXPECT_DOUBLE_EQ(static_cast<TG_CIRCLE_ENT*>(e[3]->data)->radius, 2.0);
    // A leftover of a long line taken for an entity name would have left this message in the log.
    EXPECT_EQ(data_.errorLog().find("UNKENTITY"), std::string::npos);
}

TEST_F(DxfTest, SectionStartsOnlyAtSectionFollowedByItsName)
{
    // Layers and a block record whose names are section names, in a TABLES section before the others.
    Groups layers = table("LAYER", {{0, "LAYER"}, {2, "BLOCKS"}, {70, "0"}, {62, "1"}, {6, "CONTINUOUS"},
                                    {0, "LAYER"}, {2, "ENTITIES_OLD"}, {70, "0"}, {62, "2"}, {6, "CONTINUOUS"},
                                    {0, "LAYER"}, {2, "HEADER"}, {70, "0"}, {62, "3"}, {6, "CONTINUOUS"}});
    Groups records = {{0, "TABLE"}, {2, "BLOCK_RECORD"}, {0, "BLOCK_RECORD"}, {2, "*Model_Space"},
                      {0, "BLOCK_RECORD"}, {2, "ARROW"}, {0, "ENDTAB"}};
    ASSERT_NE(open(section("TABLES", layers + records) +
                   section("BLOCKS", {{0, "BLOCK"}, {2, "ARROW"}, {8, "0"}, {10, "0"}, {20, "0"}, {0, "LINE"},
                                      {8, "BLOCKS"}, {11, "1"}, {0, "ENDBLK"}}) +
                   section("ENTITIES", {{0, "LINE"}, {8, "ENTITIES_OLD"}, {11, "2"}, {21, "2"},
                                        {0, "CIRCLE"}, {8, "BLOCKS"}, {40, "1"}}) +
                   endOfFile()),
              nullptr);
    // The layer named HEADER must not be mistaken for the section.
    EXPECT_EQ(TG_DXFI_GET_HEADER(stream_, area_->header), 0);   // no HEADER section at all
    EXPECT_EQ(tg_dxfi_read_tables_section(stream_, area_), 0);
    // Entities are read before blocks although BLOCKS stands earlier in the file, so the block
    // reader has to search from the beginning again.
    tg_dxfi_read_entities_section(stream_, area_);
    tg_dxfi_read_blocks_section(stream_, area_);

    ASSERT_EQ(listTypes(area_->entities), (std::vector<int16_t>{TG_LINE, TG_CIRCLE}));
    EXPECT_STREQ(entities()[0]->layer, "ENTITIES_OLD");
    EXPECT_STREQ(entities()[1]->layer, "BLOCKS");
    // One block: ARROW with its line; the block records are not blocks.
    ASSERT_EQ(LL_GET_LIST_COUNT(area_->blocks), 1);
    auto* arrow = static_cast<TG_BLOCK*>(area_->blocks->head->data);
    EXPECT_STREQ(arrow->name, "ARROW");
    EXPECT_EQ(listTypes(arrow->entities), (std::vector<int16_t>{TG_LINE}));
    std::vector<std::string> names;
    for (void* d : listData(area_->layers))
        names.push_back(static_cast<TG_LAYER_TBL*>(d)->name);
    // The layer "0" comes from the data area itself, and the three of the file follow in file
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"0", "BLOCKS", "ENTITIES_OLD", "HEADER"}));
}

TEST_F(DxfTest, NewerKindsTakeLayerAndColourLikeEveryOtherKind)
{
    // Each case adds the groups of one kind to a common set of handle, layer, linetype and colour.
    // The type is the one the entity is stored as: LWPOLYLINE and MLINE both become a TG_POLYLINE,
    // MTEXT a TG_TEXT.
    struct Case {
        const char* kind;
        Groups groups;
        int16_t type;
    } cases[] = {
        {"LWPOLYLINE", {{90, "2"}, {10, "0"}, {20, "0"}, {10, "5"}, {20, "1"}}, TG_POLYLINE},
        {"MTEXT", {{10, "1"}, {20, "1"}, {1, "note"}}, TG_TEXT},
        {"ELLIPSE", {{10, "0"}, {20, "0"}, {11, "2"}, {21, "0"}, {40, "0.5"}}, TG_ELLIPSE},
        {"SPLINE", {{70, "8"}, {71, "3"}, {72, "0"}, {74, "2"}, {11, "0"}, {21, "0"}, {31, "0"}, {11, "1"},
                    {21, "2"}, {31, "0"}},
         TG_SPLINE},
        {"MLINE", {{2, "STANDARD"}, {11, "0"}, {21, "0"}, {31, "0"}, {11, "4"}, {21, "0"}, {31, "0"}}, TG_POLYLINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A fresh area for each case keeps the count at two entities and the first one at index 0.
        TG_PURGE_DATA_AREA(area_);
        area_ = TG_CREATE_DATA_AREA();
        Groups g{{0, c.kind}, {5, "2F"}, {8, "CONTOUR_10"}, {6, "DASHED"}, {62, "5"}};
        // The LINE behind the entity shows that the reader stops at the next code 0 and that the
        // layer of one entity does not reach the next.
        readEntities(g + c.groups + Groups{{0, "LINE"}, {8, "AFTER"}, {11, "1"}});
        auto e = entities();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0]->type, c.type);
        EXPECT_STREQ(e[0]->layer, "CONTOUR_10");
        EXPECT_STREQ(e[0]->ltype, "DASHED");
        EXPECT_STREQ(e[0]->handle, "2F");
        EXPECT_EQ(e[0]->color, 5);
        EXPECT_STREQ(e[1]->layer, "AFTER");
    }
}

TEST_F(DxfTest, SectionFindersCompareTheirPrefixes)
{
    ASSERT_NE(open(Groups{{0, "SECTION"}, {2, "HEADERLINES"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "BLOCKS2"},
                          {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIESX"}, {0, "ENDSEC"}, {0, "EOF"}}),
              nullptr);
    // HEADERLINES is enough for the header finder and ENTITIESX for the entity finder, as both
    // compare the beginning of the name. BLOCKS2 is not taken for BLOCKS. An answer of 0 means
    // found and 2 not found, as for the absent TABLES.
    EXPECT_EQ(TG_DXFI_FIND_HEADER_SECTION(stream_, 0), 0);
    EXPECT_EQ(TG_DXFI_FIND_BLOCKS_SECTION(stream_, 0), 2);
    EXPECT_EQ(TG_DXFI_FIND_ENTITY_SECTION(stream_, 0), 0);
    EXPECT_EQ(TG_DXFI_FIND_TABLE_SECTION(stream_, 0), 2);
    EXPECT_EQ(TG_DXFI_FIND_TABLE_SECTION(nullptr, 0), 1);
}

// ---- HEADER -------------------------------------------------------------------------------------

TEST_F(DxfTest, HeaderStoresKnownVariables)
{
    // Mixes variables that are stored with ones that are passed over: ten stand in the section and
    // five count.
    ASSERT_NE(open(section("HEADER", {{9, "$ACADVER"}, {1, "AC1009"},
                                      {9, "$LIMMAX"}, {10, "100.0"}, {20, "50.0"},
                                      {9, "$INSBASE"}, {10, "5"}, {20, "5"}, {30, "0"},
                                      {9, "$SNAPUNIT"}, {10, "3"}, {20, "3"},
                                      {9, "$EXTMIN"}, {10, "-1.5"}, {20, "2.5"},
                                      {9, "$CECOLOR"}, {62, "70001"},
                                      {9, "$MENU"}, {1, ""},
                                      {9, "$TEXTSTYLE"}, {100, "AcDbX"}, {7, "ROMAN"},
                                      {9, "$UNKNOWN"}, {1, "x"},
                                      {9, "$LTSCALE"}, {40, "2.5"}}) +
                   endOfFile()),
              nullptr);
    TG_HEADER* h = area_->header;
    // ACADVER, LIMMAX, EXTMIN, CECOLOR, LTSCALE.
    EXPECT_EQ(TG_DXFI_GET_HEADER(stream_, h), 5);
    EXPECT_STREQ(h->acadver, "AC1009");
    EXPECT_DOUBLE_EQ(h->limmax.x, 100.0);
    EXPECT_DOUBLE_EQ(h->limmax.y, 50.0);
    // The file gives 5 for this point and 3 for the snap unit, yet both fields stay 0 and neither
    // variable is counted.
    EXPECT_DOUBLE_EQ(h->insbase.x, 0.0);
    EXPECT_DOUBLE_EQ(h->snapunit.x, 0.0);
    // A point with fewer values than its field: the missing z is 0, not a value of another variable.
    EXPECT_DOUBLE_EQ(h->extmin.x, -1.5);
    EXPECT_DOUBLE_EQ(h->extmin.y, 2.5);
    EXPECT_DOUBLE_EQ(h->extmin.z, 0.0);
    // 70001 - 65536 = 4465 is stored.
    EXPECT_EQ(h->cecolor, static_cast<int16_t>(70001 & 0xFFFF));
    // The empty value in the file does not wipe out the text the field holds.
    EXPECT_STREQ(h->menu, "acad");
    // A group 100 stands between the variable's name and its group 7. ROMAN is not taken, and the
    // default remains.
    EXPECT_STREQ(h->textstyle, "STANDARD");
    EXPECT_DOUBLE_EQ(h->ltscale, 2.5);

    // Reads the same section but answers with a status of 0, where TG_DXFI_GET_HEADER answers with
    // the number of variables stored.
    EXPECT_EQ(tg_dxfi_read_header_section(stream_, h), 0);
    EXPECT_EQ(TG_DXFI_GET_HEADER(nullptr, h), 0);
    EXPECT_EQ(TG_DXFI_GET_HEADER(stream_, nullptr), 0);
}

TEST_F(DxfTest, HeaderVariableWithManyValueGroupsStaysInItsBuffer)
{
    Groups body{{9, "$EXTMAX"}};
    // The values count upwards, so a value found in the buffer tells which group it came from.
    for (int i = 0; i < 5000; ++i)
        body.push_back({10, std::to_string(i)});
    body.push_back({9, "$LTSCALE"});
    body.push_back({40, "3"});
    ASSERT_NE(open(section("HEADER", body) + endOfFile()), nullptr);
    ASSERT_EQ(TG_DXFI_FIND_HEADER_SECTION(stream_, 0), 0);
    char name[TG_DXF_VALUE_SIZE], text[TG_DXF_VALUE_SIZE];
    int32_t ivalue = 0;
    // One element longer than the reader may fill, to hold the guard.
    double reals[TG_DXF_HEADER_REALS + 1];
    reals[TG_DXF_HEADER_REALS] = -7.0;   // a guard past the buffer
    int16_t kind = 0, code = -1;
    // The answer counts all value groups of the variable, also those that no longer fit. A caller
    // must not use it as the number of valid entries in reals.
    EXPECT_EQ(TG_DXFI_GETNXT_HEADER_VAR(stream_, name, text, &ivalue, reals, &kind, &code), 5000);
    EXPECT_STREQ(name, "$EXTMAX");
    EXPECT_EQ(kind, 1);
    EXPECT_DOUBLE_EQ(reals[TG_DXF_HEADER_REALS - 1], TG_DXF_HEADER_REALS - 1);
    EXPECT_DOUBLE_EQ(reals[TG_DXF_HEADER_REALS], -7.0);
    // The end of a variable shows only in the code 9 of the next one. That group is handed out
    // here and is still there for the next call, which returns $LTSCALE.
    EXPECT_EQ(code, 9);
    EXPECT_EQ(TG_DXFI_GETNXT_HEADER_VAR(stream_, name, text, &ivalue, reals, &kind, &code), 1);
    EXPECT_STREQ(name, "$LTSCALE");
    // With no variable left the answer is 0, and the name holds the word that ended the section.
    EXPECT_EQ(TG_DXFI_GETNXT_HEADER_VAR(stream_, name, text, &ivalue, reals, &kind, &code), 0);
    EXPECT_STREQ(name, "ENDSEC");
    // The whole header: the over-long variable is skipped, the next one stored.
    EXPECT_EQ(TG_DXFI_GET_HEADER(stream_, area_->header), 1);
    EXPECT_DOUBLE_EQ(area_->header->ltscale, 3.0);
    // The default -1e20 is still there: the first values of the long variable were not stored as a
    // point either.
    EXPECT_DOUBLE_EQ(area_->header->extmax.x, -1e20);
}

TEST_F(DxfTest, NumbersThatAreNotFiniteReadAsZero)
{
    ASSERT_NE(open(section("HEADER", {{9, "$LTSCALE"}, {40, "nan"}, {9, "$TEXTSIZE"}, {40, "1e999"},
                                      {9, "$PDSIZE"}, {40, "  -2.5e1xyz"}, {9, "$ANGBASE"}, {40, "abc"}}) +
                   endOfFile()),
              nullptr);
    // All four variables count as stored, although three of them come out as 0.
    EXPECT_EQ(TG_DXFI_GET_HEADER(stream_, area_->header), 4);
    EXPECT_DOUBLE_EQ(area_->header->ltscale, 0.0);
    // 1e999 exceeds the range of a double and becomes infinite, which is replaced by 0 like the
    // "nan" above.
    EXPECT_DOUBLE_EQ(area_->header->textsize, 0.0);
    // Blanks before the number are skipped and reading stops at the x: -2.5e1 is -25.
    EXPECT_DOUBLE_EQ(area_->header->pdsize, -25.0);
    EXPECT_DOUBLE_EQ(area_->header->angbase, 0.0);
}

// ---- TABLES -------------------------------------------------------------------------------------

TEST_F(DxfTest, TablesSectionWithOnlyLayersGetsDefaultRecords)
{
    // The second layer lacks group 70 and has an empty linetype, so a record need not be complete
    // to be entered.
    ASSERT_NE(open(section("TABLES", table("LAYER", {{0, "LAYER"}, {2, "WALLS"}, {70, "0"}, {62, "3"},
                                                      {6, "DASHED"}, {0, "LAYER"}, {2, "ROADS"}, {62, "-5"},
                                                      {6, ""}})) +
                   endOfFile()),
              nullptr);
    EXPECT_EQ(tg_dxfi_read_tables_section(stream_, area_), 0);
    // One default layer and the two of the file.
    ASSERT_EQ(area_->layers->count, 3);
    auto* walls = static_cast<TG_LAYER_TBL*>(listData(area_->layers)[1]);
    auto* roads = static_cast<TG_LAYER_TBL*>(listData(area_->layers)[2]);
    EXPECT_STREQ(walls->name, "WALLS");
    EXPECT_EQ(walls->color, 3);
    EXPECT_STREQ(walls->ltype, "DASHED");
    EXPECT_STREQ(roads->name, "ROADS");
    // The sign of a layer colour is kept.
    EXPECT_EQ(roads->color, -5);
    EXPECT_EQ(roads->ltype, nullptr);
    EXPECT_EQ(listTypes(area_->layers), (std::vector<int16_t>{5, 5, 5}));
    // The file's records go to the lists only: the slots keep the data area's own.
    EXPECT_EQ(area_->screen->layer_count, 1);

    // Viewports, linetypes and styles have no table here, and each gets one default record at the
    // end of its list. It comes on top of what the area has from its creation: 1 + 1 viewports and
    // 15 + 1 linetypes, but 0 + 1 styles.
    ASSERT_EQ(area_->vports->count, 2);
    EXPECT_STREQ(static_cast<TG_VPORT_TBL*>(area_->vports->tail->data)->name, "*ACTIVE");
    ASSERT_EQ(area_->ltypes->count, 16);
    EXPECT_STREQ(static_cast<TG_LTYPE_TBL*>(area_->ltypes->tail->data)->name, "CONTINUOUS");
    ASSERT_EQ(area_->styles->count, 1);
    EXPECT_STREQ(static_cast<TG_STYLE_TBL*>(area_->styles->tail->data)->font, "txt");
    // Views get no default record, so an absent table leaves their list empty.
    EXPECT_EQ(area_->views->count, 0);
    // Absent tables are normal input and leave no message.
    EXPECT_EQ(data_.errorLog(), "");
}

TEST_F(DxfTest, LinetypeDashesKeepFileOrder)
{
    ASSERT_NE(open(section("TABLES", table("LTYPE", {{0, "LTYPE"}, {2, "MINE"}, {3, ""}, {73, "2"},
                                                      {40, "2.0"}, {49, "0.5"}, {49, "-0.5"}, {49, "0.75"},
                                                      {49, "-0.25"}})) +
                   endOfFile()),
              nullptr);
    EXPECT_EQ(TG_DXFI_LOAD_TABLES(stream_, area_->ltypes, TG_TBL_LTYPE), 0);
    auto* lt = static_cast<TG_LTYPE_TBL*>(area_->ltypes->tail->data);
    EXPECT_STREQ(lt->name, "MINE");
    EXPECT_EQ(lt->description, nullptr);
    // The count is taken from group 73 as written, although four sizes follow. Code that walks the
    // dashes should go by the list.
    EXPECT_EQ(lt->dash_count, 2);
    std::vector<double> dashes;
    // Summing the sizes without their signs gives 0.5 + 0.5 + 0.75 + 0.25 = 2.0, the length in
    // group 40, so the order alone is in question here.
    for (void* d : listData(lt->dashes))
        dashes.push_back(*static_cast<double*>(d));
    EXPECT_EQ(dashes, (std::vector<double>{0.5, -0.5, 0.75, -0.25}));
}

TEST_F(DxfTest, UnknownTableEndsTheSearchOfLaterKinds)
{
    ASSERT_NE(open(section("TABLES", table("LAYER", {{0, "LAYER"}, {2, "A"}}) +
                                         table("BLOCK_RECORD", {{0, "BLOCK_RECORD"}, {2, "*MODEL_SPACE"}}) +
                                         table("APPID", {{0, "APPID"}, {2, "ACAD"}})) +
                   endOfFile()),
              nullptr);
    // The unknown table leaves a message in the log, but the section still counts as read.
    EXPECT_EQ(tg_dxfi_read_tables_section(stream_, area_), 0);
    // The default layer and A, whose table stands before the unknown one.
    EXPECT_EQ(area_->layers->count, 2);
    // APPID stands after BLOCK_RECORD: its search stops there.
    EXPECT_EQ(area_->appids->count, 0);
    EXPECT_NE(data_.errorLog().find("UNKTABLE"), std::string::npos);
}

TEST_F(DxfTest, TablesReadingCodesForAnyKind)
{
    ASSERT_NE(open(section("TABLES", table("STYLE", {{0, "STYLE"}, {2, "ROMAN"}, {3, "romans"}, {4, ""}}) +
                                         Groups{{0, "LINE"}}) +
                   endOfFile()),
              nullptr);
    ASSERT_EQ(TG_DXFI_FIND_TABLE_SECTION(stream_, 0), 0);
    LL_LIST list{};
    // Kind 0 accepts a table of any kind. The stray LINE behind the table leads to the answer 3,
    // while the style read before it stays in the list.
    EXPECT_EQ(TG_DXFI_LOAD_TABLES(stream_, &list, 0), 3);
    ASSERT_EQ(list.count, 1);
    auto* style = static_cast<TG_STYLE_TBL*>(list.head->data);
    EXPECT_STREQ(style->font, "romans");
    EXPECT_EQ(style->bigfont, nullptr);
    // The list lives on the stack and outside the area, so the test itself releases the record.
    tg_purge_table_record(TG_TBL_STYLE, LL_DELETE_LIST_ITEM(&list, 0, 0));
    EXPECT_EQ(TG_DXFI_LOAD_TABLES(nullptr, &list, 0), 1);
}

TEST_F(DxfTest, TruncatedTablesSectionLogsAbend)
{
    // The file ends within a viewport record, without ENDTAB, ENDSEC or EOF.
    ASSERT_NE(open(Groups{{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "VPORT"}, {0, "VPORT"}, {2, "V"}}),
              nullptr);
    EXPECT_EQ(tg_dxfi_read_tables_section(stream_, area_), 1);
    EXPECT_NE(data_.errorLog().find("ABEND"), std::string::npos);
    EXPECT_EQ(area_->vports->count, 1);   // the unfinished record is not entered
}

// ---- BLOCKS -------------------------------------------------------------------------------------

Groups blocksSection()
{
    // Shared by several tests. EMPTY has no entities; ARROW holds a HATCH between two readable
    // kinds, with LINE as one of its values, and a group behind its ENDBLK; AXIS shares the first
    // letter with ARROW for the search by prefix.
    return section("BLOCKS", {{0, "BLOCK"}, {8, "0"}, {2, "EMPTY"}, {70, "0"}, {10, "1"}, {20, "2"}, {30, "3"},
                              {0, "ENDBLK"},
                              {0, "BLOCK"}, {2, "ARROW"}, {0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"},
                              {0, "HATCH"}, {2, "LINE"}, {0, "CIRCLE"}, {10, "0"}, {20, "0"}, {40, "1"},
                              {0, "ENDBLK"}, {8, "0"},
                              {0, "BLOCK"}, {2, "AXIS"}, {0, "POINT"}, {10, "5"}, {20, "5"}, {0, "ENDBLK"}});
}

TEST_F(DxfTest, BlocksAreReadWithTheirEntities)
{
    ASSERT_NE(open(blocksSection() + endOfFile()), nullptr);
    tg_dxfi_read_blocks_section(stream_, area_);
    ASSERT_EQ(area_->blocks->count, 3);
    auto blocks = listData(area_->blocks);
    auto* empty = static_cast<TG_BLOCK*>(blocks[0]);
    EXPECT_STREQ(empty->name, "EMPTY");
    // A block without entities has no list at all rather than an empty one, so the pointer has to
    // be checked before use.
    EXPECT_EQ(empty->entities, nullptr);
    EXPECT_DOUBLE_EQ(empty->base.z, 3.0);
    auto* arrow = static_cast<TG_BLOCK*>(blocks[1]);
    EXPECT_STREQ(arrow->name, "ARROW");
    // The HATCH is passed over without ending the block, and its value LINE starts no entity.
    EXPECT_EQ(listTypes(arrow->entities), (std::vector<int16_t>{TG_LINE, TG_CIRCLE}));
    EXPECT_EQ(listTypes(area_->blocks), (std::vector<int16_t>{9, 9, 9}));
}

TEST_F(DxfTest, LoadBlocksByNamePrefix)
{
    ASSERT_NE(open(blocksSection() + endOfFile()), nullptr);
    LL_LIST list{};
    ASSERT_EQ(TG_DXFI_FIND_BLOCKS_SECTION(stream_, 0), 0);
    // ARROW and AXIS both begin with A, but only the first match is loaded.
    EXPECT_EQ(TG_DXFI_LOAD_BLOCKS(stream_, &list, "A"), 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(static_cast<TG_BLOCK*>(list.head->data)->name, "ARROW");
    // The last load left the stream somewhere behind ARROW, so each search begins by finding the
    // section again.
    ASSERT_EQ(TG_DXFI_FIND_BLOCKS_SECTION(stream_, 0), 0);
    // The longer prefix passes over ARROW. The new block is added behind the one already in the
    // list.
    EXPECT_EQ(TG_DXFI_LOAD_BLOCKS(stream_, &list, "AX"), 0);
    EXPECT_STREQ(static_cast<TG_BLOCK*>(list.tail->data)->name, "AXIS");
    ASSERT_EQ(TG_DXFI_FIND_BLOCKS_SECTION(stream_, 0), 0);
    // No name matches, which is answered with 1 and adds nothing.
    EXPECT_EQ(TG_DXFI_LOAD_BLOCKS(stream_, &list, "NONE"), 1);
    while (list.head)
        TG_PURGE_BLOCK(static_cast<TG_BLOCK*>(LL_DELETE_LIST_ITEM(&list, 0, 0)));
}

// ---- ENTITIES -------------------------------------------------------------------------------------

Groups lineGroups(const char* x1, const char* y1, const char* x2, const char* y2)
{
    // Both z values are written out as 0, which matters for the extents: they stay untouched in z
    // even though the groups are there.
    return {{0, "LINE"}, {8, "TEXTLAYER"}, {10, x1}, {20, y1}, {30, "0"}, {11, x2}, {21, y2}, {31, "0"}};
}

TEST_F(DxfTest, LineAndCircleSetTheDrawingExtents)
{
    readEntities(lineGroups("0", "0", "10", "5"));
    auto* line = only<TG_LINE_ENT>(TG_LINE);
    ASSERT_NE(line, nullptr);
    EXPECT_DOUBLE_EQ(line->end.x, 10.0);
    EXPECT_STREQ(entities()[0]->layer, "TEXTLAYER");
    const double* box = area_->screen->extents;
    EXPECT_DOUBLE_EQ(box[0], 0.0);
    EXPECT_DOUBLE_EQ(box[1], 0.0);
    EXPECT_DOUBLE_EQ(box[3], 10.0);
    EXPECT_DOUBLE_EQ(box[4], 5.0);
    // A LINE widens x and y alone. The z range keeps its inverted starting values, so code that
    // uses it has to expect minimum above maximum.
    EXPECT_DOUBLE_EQ(box[2], 1.7e200);
    EXPECT_DOUBLE_EQ(box[5], -1.7e200);

    // A new area drops the extents of the line, so that the circle is measured by itself.
    TG_PURGE_DATA_AREA(area_);
    area_ = TG_CREATE_DATA_AREA();
    readEntities({{0, "CIRCLE"}, {10, "5"}, {20, "5"}, {40, "2"}});
    ASSERT_NE(only<TG_CIRCLE_ENT>(TG_CIRCLE), nullptr);
    // Centre minus radius, 5 - 2 = 3, and centre plus radius, 5 + 2 = 7.
    EXPECT_DOUBLE_EQ(area_->screen->extents[0], 3.0);
    EXPECT_DOUBLE_EQ(area_->screen->extents[1], 3.0);
    EXPECT_DOUBLE_EQ(area_->screen->extents[3], 7.0);
    EXPECT_DOUBLE_EQ(area_->screen->extents[4], 7.0);
}

TEST_F(DxfTest, LineThenCircleWidenTheExtents)
{
    readEntities(lineGroups("0", "0", "10", "5") + Groups{{0, "CIRCLE"}, {10, "5"}, {20, "5"}, {40, "7"}});
    const double* box = area_->screen->extents;
    // The circle reaches from 5 - 7 = -2 to 5 + 7 = 12 and encloses the line, so all four values
    // come from it.
    EXPECT_DOUBLE_EQ(box[0], -2.0);
    EXPECT_DOUBLE_EQ(box[1], -2.0);
    EXPECT_DOUBLE_EQ(box[3], 12.0);
    EXPECT_DOUBLE_EQ(box[4], 12.0);
}

TEST_F(DxfTest, UnreadKindsAreSkipped)
{
    // LINE appears as a value of codes 2, 8 and 1. An entity starts at code 0 alone, so none of
    // these may produce one.
    readEntities(lineGroups("0", "0", "1", "1") +
                 Groups{{0, "HATCH"}, {2, "LINE"}, {8, "LINE"}, {1, "LINE"}, {0, "SEQEND"}} +
                 lineGroups("2", "2", "3", "3"));
    auto e = entities();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0]->type, TG_LINE);
    EXPECT_EQ(e[1]->type, TG_LINE);
    EXPECT_DOUBLE_EQ(static_cast<TG_LINE_ENT*>(e[1]->data)->start.x, 2.0);
    // Neither the HATCH nor the stray SEQEND is reported.
    EXPECT_EQ(data_.errorLog(), "");
}

TEST_F(DxfTest, MissingEntitiesSectionLogsNoentities)
{
    ASSERT_NE(open(section("HEADER", {}) + endOfFile()), nullptr);
    tg_dxfi_read_entities_section(stream_, area_);
    EXPECT_NE(data_.errorLog().find("NOENTITIES"), std::string::npos);
    EXPECT_EQ(area_->entities->count, 0);
}

TEST_F(DxfTest, CommonGroupsFillTheEntity)
{
    // Group 8 comes twice, the second time with an empty value, and the common groups stand before
    // the point's own.
    readEntities({{0, "POINT"}, {5, "2A"}, {6, "DASHED"}, {8, "L1"}, {38, "1.5"}, {39, "2"}, {62, "3"},
                  {210, "0"}, {220, "0"}, {230, "-1"}, {8, ""}, {10, "1"}, {20, "2"}, {30, "3"}, {50, "45"}});
    auto* p = only<TG_PNT_ENT>(TG_POINT);
    ASSERT_NE(p, nullptr);
    TG_ENTITY* e = entities()[0];
    EXPECT_STREQ(e->handle, "2A");
    EXPECT_STREQ(e->ltype, "DASHED");
    // The empty second value leaves the layer as it was. This differs from TG_SET_ENTITY, where an
    // empty text clears the field.
    EXPECT_STREQ(e->layer, "L1");
    EXPECT_DOUBLE_EQ(e->elevation, 1.5);
    EXPECT_DOUBLE_EQ(e->thickness, 2.0);
    EXPECT_EQ(e->color, 3);
    EXPECT_DOUBLE_EQ(e->extrusion[2], -1.0);
    EXPECT_DOUBLE_EQ(p->point.z, 3.0);
    EXPECT_DOUBLE_EQ(p->angle, 45.0);
}

TEST_F(DxfTest, PolylineWithVerticesAndSeqend)
{
    readEntities({{0, "POLYLINE"}, {66, "1"}, {70, "1"}, {40, "1"},
                  {0, "VERTEX"}, {10, "0"}, {20, "0"},
                  {0, "VERTEX"}, {10, "5"}, {20, "0"}, {41, "3"},
                  {0, "VERTEX"}, {10, "5"}, {20, "5"}, {42, "0.5"},
                  {0, "SEQEND"}});
    auto* poly = only<TG_POLYLINE_ENT>(TG_POLYLINE);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->flags, 1);
    ASSERT_EQ(LL_GET_LIST_COUNT(poly->vertices), 3);
    EXPECT_EQ(listTypes(poly->vertices), (std::vector<int16_t>{14, 14, 14}));
    std::vector<TG_VERTEX_ENT*> v;
    for (void* d : listData(poly->vertices)) {
        auto* e = static_cast<TG_ENTITY*>(d);
        // Vertices are full entities of their own, two levels deep: the list item points to an
        // entity, and its data to the vertex record.
        EXPECT_EQ(e->type, TG_VERTEX);
        v.push_back(static_cast<TG_VERTEX_ENT*>(e->data));
    }
    // Default widths 40 = 1 without 41: every vertex starts and ends at 1 until one says otherwise.
    EXPECT_DOUBLE_EQ(v[0]->start_width, 1.0);
    EXPECT_DOUBLE_EQ(v[0]->end_width, 1.0);
    EXPECT_DOUBLE_EQ(v[1]->start_width, 1.0);
    // Its own 41 makes the end width 3. That width carries over to the next vertex, which gives
    // none, as both its start and its end.
    EXPECT_DOUBLE_EQ(v[1]->end_width, 3.0);
    EXPECT_DOUBLE_EQ(v[2]->start_width, 3.0);
    EXPECT_DOUBLE_EQ(v[2]->end_width, 3.0);
    EXPECT_DOUBLE_EQ(v[2]->bulge, 0.5);
    EXPECT_DOUBLE_EQ(area_->screen->extents[3], 5.0);
}

TEST_F(DxfTest, LwpolylineBecomesAClosedPolyline)
{
    readEntities({{0, "LWPOLYLINE"}, {8, "CONTOUR"}, {90, "4"}, {70, "1"}, {43, "0.5"},
                  {10, "0"}, {20, "0"}, {10, "4"}, {20, "0"}, {10, "4"}, {20, "3"}, {10, "0"}, {20, "3"}});
    auto* poly = only<TG_POLYLINE_ENT>(TG_POLYLINE);
    ASSERT_NE(poly, nullptr);
    // Tests the closed bit alone and leaves the other flags open.
    EXPECT_EQ(poly->flags & 1, 1);
    // Closing is a matter of the flag, so the first point is not repeated as a fifth vertex.
    ASSERT_EQ(LL_GET_LIST_COUNT(poly->vertices), 4);
    double xs[4], ys[4];
    int i = 0;
    for (void* d : listData(poly->vertices)) {
        auto* v = static_cast<TG_VERTEX_ENT*>(static_cast<TG_ENTITY*>(d)->data);
        // The one width in group 43 holds for both ends of all vertices.
        EXPECT_DOUBLE_EQ(v->start_width, 0.5);
        EXPECT_DOUBLE_EQ(v->end_width, 0.5);
        xs[i] = v->point.x;
        ys[i] = v->point.y;
        ++i;
    }
    EXPECT_DOUBLE_EQ(xs[2], 4.0);
    EXPECT_DOUBLE_EQ(ys[2], 3.0);
    EXPECT_DOUBLE_EQ(area_->screen->extents[4], 3.0);
}

TEST_F(DxfTest, MlineGivesOneVertexPerPoint)
{
    readEntities({{0, "MLINE"}, {2, "STANDARD"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "0"}, {21, "0"},
                  {31, "0"}, {12, "1"}, {22, "0"}, {32, "0"}, {11, "7"}, {21, "1"}, {31, "0"}});
    auto* poly = only<TG_POLYLINE_ENT>(TG_POLYLINE);
    ASSERT_NE(poly, nullptr);
    // Only the two points under 11, 21 and 31 become vertices. The start point under 10 and the
    // direction under 12 add none.
    ASSERT_EQ(LL_GET_LIST_COUNT(poly->vertices), 2);
    auto* last = static_cast<TG_VERTEX_ENT*>(static_cast<TG_ENTITY*>(poly->vertices->tail->data)->data);
    EXPECT_DOUBLE_EQ(last->point.x, 7.0);
}

struct MtextCase {
    // Also serves as the suffix of the test name, so it has to be unique and limited to letters,
    // digits and underscores.
    const char* name;
    Groups groups;
    // Null where no text is expected, which is the case for inputs without a group 1 or 3.
    const char* text;
    double rotation;
    int16_t hjust;
    int16_t vjust;
};

// Without this function gtest would show the parameter of a failing case as raw bytes.
void PrintTo(const MtextCase& c, std::ostream* os)
{
    *os << c.name;
}

class MtextTest : public DxfTest, public ::testing::WithParamInterface<MtextCase> {};

TEST_P(MtextTest, ReadsAsText)
{
    const MtextCase& c = GetParam();
    // Insertion point and height are the same for all cases. The groups of the case come after
    // them and may stand in any order.
    readEntities(Groups{{0, "MTEXT"}, {10, "2"}, {20, "3"}, {40, "0.5"}} + c.groups);
    auto* t = only<TG_TEXT_ENT>(TG_TEXT);
    ASSERT_NE(t, nullptr);
    if (c.text) {
        EXPECT_STREQ(t->text, c.text);
    } else {
        EXPECT_EQ(t->text, nullptr);
    }
    // A direction in groups 11 and 21 wins over the angle in group 50: (0, -2) gives 270 in spite
    // of the 30, and (-1, 1) gives 135. A direction of zero length has no angle, so there the 12
    // of group 50 stands.
    EXPECT_NEAR(t->rotation, c.rotation, 1e-9);
    // Group 71 numbers nine positions row by row from the top left. 5 is column 1 of the middle
    // row, giving hjust 1 and vjust 2; 9 is column 2 of the bottom row, giving 2 and 1. Without
    // the group both stay 0.
    EXPECT_EQ(t->hjust, c.hjust);
    EXPECT_EQ(t->vjust, c.vjust);
    EXPECT_STREQ(t->style, "STANDARD");
    EXPECT_DOUBLE_EQ(t->height, 0.5);
    EXPECT_DOUBLE_EQ(area_->screen->extents[0], 2.0);
}

// The texts show which escapes are rewritten. The codes 2205, 00B0 and 00B1 become %%c, %%d and
// %%p in either letter case, an unknown code is dropped, and \P stays. \A1; disappears from the
// text and sets vjust to 2, unless its backslash is itself escaped. Chunks under group 3 come
// before the last one under group 1.
INSTANTIATE_TEST_SUITE_P(
    Mtext, MtextTest,
    ::testing::Values(
        MtextCase{"AlignmentEscape", {{1, "{\\A1;Sum}"}}, "{Sum}", 0.0, 0, 2},
        MtextCase{"SymbolEscapes", {{3, "d\\U+2205 t\\U+00b0"}, {1, " p\\U+00B1 x\\U+1234y\\P"}},
                  "d%%c t%%d p%%p xy\\P", 0.0, 0, 0},
        MtextCase{"LiteralBackslashIsNoEscape", {{1, "a\\\\A1;b"}}, "a\\\\A1;b", 0.0, 0, 0},
        MtextCase{"RotationStandsWithoutDirection", {{50, "30"}, {71, "5"}}, nullptr, 30.0, 1, 2},
        MtextCase{"DirectionGivesSignedAngle", {{50, "30"}, {11, "0"}, {21, "-2"}, {31, "0"}}, nullptr, 270.0, 0, 0},
        MtextCase{"DirectionInSecondQuadrant", {{11, "-1"}, {21, "1"}, {71, "9"}}, nullptr, 135.0, 2, 1},
        MtextCase{"ZeroDirectionKeepsRotation", {{50, "12"}, {11, "0"}, {21, "0"}}, nullptr, 12.0, 0, 0}),
    [](const ::testing::TestParamInfo<MtextCase>& info) { return std::string(info.param.name); });

TEST_F(DxfTest, MtextAlignmentPointFollowsTheDirection)
{
    readEntities({{0, "MTEXT"}, {10, "2"}, {20, "3"}, {11, "0"}, {21, "1"}, {7, ""}, {41, "12"}});
    auto* t = only<TG_TEXT_ENT>(TG_TEXT);
    ASSERT_NE(t, nullptr);
    // The alignment point is the insertion point plus the direction: (2, 3) + (0, 1) = (2, 4).
    EXPECT_DOUBLE_EQ(t->align.x, 2.0);
    EXPECT_DOUBLE_EQ(t->align.y, 4.0);
    EXPECT_DOUBLE_EQ(t->box_width, 12.0);
    EXPECT_NEAR(t->rotation, 90.0, 1e-9);
}

TEST_F(DxfTest, MtextTextIsBounded)
{
    Groups g{{0, "MTEXT"}};
    // 200 chunks of 250 characters make 50,000, more than the 32767 the text may have.
    for (int i = 0; i < 200; ++i)
        g.push_back({3, std::string(250, 'x')});
    readEntities(g);
    auto* t = only<TG_TEXT_ENT>(TG_TEXT);
    ASSERT_NE(t, nullptr);
    // The text is cut at the limit, and the entity is kept.
    EXPECT_EQ(std::strlen(t->text), static_cast<size_t>(INT16_MAX));
}

TEST_F(DxfTest, ViewportKeepsItsExtendedData)
{
    // The extended data repeats its codes, so the order decides where a value goes: the first 1070
    // is the version and the later ones are ints, and the first 1010 triple is the target and the
    // second the direction.
    readEntities({{0, "VIEWPORT"}, {10, "5"}, {20, "4"}, {40, "10"}, {41, "8"}, {68, "1"}, {69, "2"},
                  {1001, "ACADXX"}, {1000, "MVIEWDATAX"}, {1002, "{"}, {1070, "16"},
                  {1010, "1"}, {1020, "2"}, {1030, "3"}, {1010, "0"}, {1020, "0"}, {1030, "1"},
                  {1040, "0.5"}, {1040, "9"}, {1070, "7"}, {1070, "100"},
                  {1003, "A"}, {1003, "B"}, {1002, "}"}});
    auto* vp = only<TG_VIEWPORT_ENT>(TG_VIEWPORT);
    ASSERT_NE(vp, nullptr);
    // Both names are longer than their fields and are cut, to 4 characters here and to 6 on the
    // next line.
    EXPECT_STREQ(vp->app, "ACAD");
    EXPECT_STREQ(vp->xname, "MVIEWD");
    EXPECT_EQ(vp->xversion, 16);
    EXPECT_DOUBLE_EQ(vp->target.z, 3.0);
    EXPECT_DOUBLE_EQ(vp->direction.z, 1.0);
    EXPECT_DOUBLE_EQ(vp->reals1[1], 9.0);
    EXPECT_EQ(vp->ints[0], 7);
    EXPECT_EQ(vp->ints[1], 100);
    EXPECT_EQ(vp->status, 1);
    // Each name under 1003 becomes one item of the list, held directly as text and not inside an
    // entity.
    ASSERT_EQ(LL_GET_LIST_COUNT(vp->frozen), 2);
    EXPECT_STREQ(static_cast<char*>(vp->frozen->head->data), "A");
    EXPECT_STREQ(static_cast<char*>(vp->frozen->tail->data), "B");
    EXPECT_EQ(listTypes(vp->frozen), (std::vector<int16_t>{101, 101}));
}

TEST_F(DxfTest, SplineKeepsInnerKnots)
{
    Groups g{{0, "SPLINE"}, {70, "8"}, {71, "3"}, {72, "8"}, {73, "4"}, {74, "0"}};
    // Produces the knots 0, 0, 0, 0, 1, 1, 1, 1.
    for (int i = 0; i < 8; ++i)
        g.push_back({40, std::to_string(i < 4 ? 0 : 1)});
    for (int i = 0; i < 4; ++i) {
        g.push_back({10, std::to_string(i)});
        g.push_back({20, std::to_string(i * i)});
        g.push_back({30, "0"});
    }
    g.push_back({41, "1"});
    readEntities(g);
    auto* sp = only<TG_SPLINE_ENT>(TG_SPLINE);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(LL_GET_LIST_COUNT(sp->knots), 7);
    // Two fewer than the 8 declared in group 72, and not the number of list items either, so
    // neither value can stand in for the other.
    EXPECT_EQ(sp->knot_count, 6);
    EXPECT_EQ(sp->degree, 3);
    ASSERT_EQ(LL_GET_LIST_COUNT(sp->control), 4);
    auto* last = static_cast<TG_POLY_3D*>(sp->control->tail->data);
    // Control points are numbered from 1, so the fourth carries 4. Its y is 3 * 3 = 9.
    EXPECT_EQ(last->vertex, 4);
    EXPECT_DOUBLE_EQ(last->y, 9.0);
    EXPECT_EQ(LL_GET_LIST_COUNT(sp->weights), 1);
}

TEST_F(DxfTest, InsertWithAttributes)
{
    readEntities({{0, "INSERT"}, {66, "1"}, {2, "BLK"}, {10, "1"}, {20, "2"}, {41, "2"},
                  {0, "ATTRIB"}, {1, "v1"}, {2, "T1"}, {10, "0"}, {20, "0"},
                  {0, "ATTRIB"}, {1, "v2"}, {2, "T2"}, {7, ""},
                  {0, "SEQEND"}, {8, "SEQLAYER"}});
    auto* ins = only<TG_INSERT_ENT>(TG_INSERT);
    ASSERT_NE(ins, nullptr);
    EXPECT_STREQ(ins->block, "BLK");
    EXPECT_DOUBLE_EQ(ins->xscale, 2.0);
    // Only the x scale is given. The y scale keeps the 1.0 of a new record instead of following x.
    EXPECT_DOUBLE_EQ(ins->yscale, 1.0);
    ASSERT_EQ(LL_GET_LIST_COUNT(ins->attribs), 2);
    auto* a2 = static_cast<TG_ATTRIB_ENT*>(static_cast<TG_ENTITY*>(ins->attribs->tail->data)->data);
    EXPECT_STREQ(a2->value, "v2");
    // An empty style name falls back to STANDARD.
    EXPECT_STREQ(a2->style, "STANDARD");
    // The groups behind SEQEND still belong to the INSERT, which has no layer of its own in this
    // input.
    EXPECT_STREQ(entities()[0]->layer, "SEQLAYER");
}

TEST_F(DxfTest, EveryOtherKindIsRead)
{
    readEntities({{0, "ARC"}, {10, "1"}, {40, "2"}, {50, "10"}, {51, "80"},
                  {0, "TRACE"}, {10, "0"}, {13, "4"}, {33, "9"},
                  {0, "SOLID"}, {10, "-1"}, {20, "-1"}, {30, "-1"},
                  {0, "TEXT"}, {10, "1"}, {1, "hi"}, {7, ""}, {72, "2"},
                  {0, "SHAPE"}, {2, "BOX"}, {41, "0.5"},
                  {0, "ATTDEF"}, {1, "d"}, {3, "prompt"}, {2, "TAG"}, {74, "3"},
                  {0, "VERTEX"}, {10, "1"},
                  {0, "3DLINE"}, {11, "2"},
                  {0, "3DFACE"}, {12, "3"}, {70, "15"},
                  {0, "DIMENSION"}, {2, "*D1"}, {42, "12.5"}, {70, "1"}, {13, "1"}, {16, "4"},
                  {0, "ELLIPSE"}, {8, "CONTOURS"}, {11, "3"}, {40, "0.5"}, {42, "6.28"}});
    std::vector<int16_t> types;
    for (TG_ENTITY* e : entities())
        types.push_back(e->type);
    // The type numbers stand in file order, so a kind that was skipped or stored twice would shift
    // the rest. VERTEX, type 14, is also read outside a polyline.
    EXPECT_EQ(types, (std::vector<int16_t>{4, 5, 6, 7, 8, 11, 14, 16, 17, 18, 29}));
    auto e = entities();
    EXPECT_DOUBLE_EQ(static_cast<TG_ARC_ENT*>(e[0]->data)->end, 80.0);
    // Groups 10 to 13 are the corners 0 to 3, so the 9 in group 33 is the z of the last one.
    EXPECT_DOUBLE_EQ(static_cast<TG_SOLID_ENT*>(e[1]->data)->corner[3].z, 9.0);
    EXPECT_STREQ(static_cast<TG_TEXT_ENT*>(e[3]->data)->style, "STANDARD");
    EXPECT_STREQ(static_cast<TG_ATTDEF_ENT*>(e[5]->data)->prompt, "prompt");
    EXPECT_EQ(static_cast<TG_3DFACE_ENT*>(e[8]->data)->flags, 15);
    auto* dim = static_cast<TG_DIM_ENT*>(e[9]->data);
    // No text is given in group 1, so the measurement in group 42 is written out in its place.
    EXPECT_STREQ(dim->text, "12.5");
    // Group 13 fills def[0] and group 16 def[3].
    EXPECT_DOUBLE_EQ(dim->def[3].x, 4.0);
    EXPECT_STREQ(e[10]->layer, "CONTOURS");   // ELLIPSE takes its layer like every other kind
    // SOLID widens all three axes; the TRACE corners too.
    EXPECT_DOUBLE_EQ(area_->screen->extents[2], -1.0);
    EXPECT_DOUBLE_EQ(area_->screen->extents[5], 9.0);
}

TEST_F(DxfTest, FullEntityListStopsTheSectionCleanly)
{
    Groups g;
    // Fills the list to its limit of 32767 with points at x = 1, which also fixes the extents in x
    // to 1.
    for (int i = 0; i < INT16_MAX; ++i) {
        g.push_back({0, "POINT"});
        g.push_back({10, "1"});
    }
    // The entity past the limit lies far out: refused, it must not widen the extents.
    g.push_back({0, "LINE"});
    g.push_back({10, "-5000"});
    g.push_back({11, "9000"});
    readEntities(g);
    EXPECT_EQ(area_->entities->count, INT16_MAX);
    EXPECT_NE(data_.errorLog().find("LISTFULL"), std::string::npos);
    // A full list is reported as such and not as a lack of memory.
    EXPECT_EQ(data_.memoryLog(), "");
    EXPECT_DOUBLE_EQ(area_->screen->extents[0], 1.0);
    EXPECT_DOUBLE_EQ(area_->screen->extents[3], 1.0);
}

TEST_F(DxfTest, PolylineWithTooManyVerticesIsRefused)
{
    Groups g{{0, "POLYLINE"}};
    // Runs once more than the limit, giving 32768 vertices where a list can count 32767.
    for (int i = 0; i <= INT16_MAX; ++i) {
        g.push_back({0, "VERTEX"});
        g.push_back({10, "1"});
    }
    g = g + Groups{{0, "SEQEND"}} + lineGroups("0", "0", "1", "1");
    readEntities(g);
    auto e = entities();
    // The polyline is dropped as a whole instead of being kept with part of its vertices, and the
    // line after it is still read.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]->type, TG_LINE);
    EXPECT_NE(data_.errorLog().find("LISTFULL"), std::string::npos);
    EXPECT_NE(data_.errorLog().find("UNKENTITY"), std::string::npos);
}

// ---- Truncated and malformed files ----------------------------------------------------------------

TEST_F(DxfTest, EveryTruncationOfADrawingReadsCleanly)
{
    std::string full =
        dxfText(section("HEADER", {{9, "$ACADVER"}, {1, "AC1009"}, {9, "$EXTMIN"}, {10, "0"}, {20, "0"}}) +
                section("TABLES", table("LTYPE", {{0, "LTYPE"}, {2, "D"}, {49, "1"}, {49, "-1"}}) +
                                      table("LAYER", {{0, "LAYER"}, {2, "A"}, {6, "D"}})) +
                blocksSection() +
                section("ENTITIES", {{0, "POLYLINE"}, {0, "VERTEX"}, {10, "1"}, {0, "SEQEND"},
                                     {0, "INSERT"}, {2, "ARROW"}, {0, "ATTRIB"}, {1, "v"}, {0, "SEQEND"},
                                     {0, "LWPOLYLINE"}, {10, "1"}, {20, "2"}, {10, "3"},
                                     {0, "MTEXT"}, {1, "\\A1;x\\U+2205"}, {0, "SPLINE"}, {72, "4"}, {40, "0"},
                                     {40, "1"}, {10, "1"}, {30, "0"}, {0, "VIEWPORT"}, {1003, "A"},
                                     {0, "DIMENSION"}, {1, "t"}}) +
                endOfFile());
    // Cut at every few bytes, including inside lines and between CR and LF.
    for (size_t n = 0; n <= full.size(); n += 3) {
        // The stream and the area are renewed for each cut, so the counts after the loop belong to
        // the last pass alone.
        closeStream();
        TG_PURGE_DATA_AREA(area_);
        area_ = TG_CREATE_DATA_AREA();
        ASSERT_NE(open(full.substr(0, n)), nullptr);
        // The results are ignored because they depend on where the cut falls.
        TG_DXFI_GET_HEADER(stream_, area_->header);
        tg_dxfi_read_tables_section(stream_, area_);
        tg_dxfi_read_entities_section(stream_, area_);
        tg_dxfi_read_blocks_section(stream_, area_);
    }
    // The whole file reads completely.
    EXPECT_EQ(area_->entities->count, 7);
    EXPECT_EQ(area_->blocks->count, 3);
}

TEST_F(DxfTest, GarbageReadsCleanly)
{
    const char* inputs[] = {"", "\n", "0\n", "x\ny\nz", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n",
                            "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nPOLYLINE\r\n0\r\nVERTEX\r\n"};
    // The area is kept from one input to the next, so the single check after the loop covers them
    // all.
    for (const char* in : inputs) {
        closeStream();
        ASSERT_NE(open(std::string(in)), nullptr);
        TG_DXFI_GET_HEADER(stream_, area_->header);
        // None of the inputs has a TABLES section, which is answered with 1.
        EXPECT_EQ(tg_dxfi_read_tables_section(stream_, area_), 1);
        tg_dxfi_read_blocks_section(stream_, area_);
        tg_dxfi_read_entities_section(stream_, area_);
    }
    // The LINE and the POLYLINE break off before a following code 0, and an entity that is not
    // finished does not enter the list.
    EXPECT_EQ(area_->entities->count, 0);
}

} // namespace
