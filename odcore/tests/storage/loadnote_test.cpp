// The note a reference's load takes from the object manager's Get: filled only where a look-up of
// the entry's id finds that very entry, and then with that entry's check-out mark.
#include <odcore/odbuffer.h>
#include <odcore/odptr2surr.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "odloadnote_p.h"

namespace {

OdObject* Fake(uintptr_t n) { return reinterpret_cast<OdObject*>(n * 16); }

// A map of ids with runs of equal ids at its start, middle and end, every second entry marked
// checked out; each case asks for the note of each entry at its own position and at others.
TEST(LoadNote, FilledOnlyWhereTheLookUpFindsTheSameEntryAndWithItsMark) {
    OdPtr2Surr map;
    const std::vector<uint32_t> lows = {2, 2, 3, 5, 5, 5, 8, 9, 12, 12};
    std::vector<OdPtr2SurrTuple*> entries;
    std::map<uint32_t, int> counts;
    for (size_t i = 0; i < lows.size(); ++i) {
        OdPtr2SurrTuple* tuple = nullptr;
        ASSERT_EQ(map.Insert(OdObjId(1, lows[i]), Fake(i + 1), tuple), 0);
        tuple->properties = static_cast<uint16_t>(i % 2 == 0 ? OdPROP_CHECKED_OUT : 0);
        entries.push_back(tuple);
        ++counts[lows[i]];
    }
    ASSERT_EQ(map.GetCount(), lows.size());
    int filled = 0;
    for (uint32_t position = 0; position < map.GetCount(); ++position) {
        OdPtr2SurrTuple* entry = map.At(position);
        ASSERT_NE(entry, nullptr);
        SCOPED_TRACE(testing::Message() << "position " << position << ", id " << entry->id.GetLow());
        OdPtr2SurrTuple* found = nullptr;
        int status = 0;
        map.IsInList(entry->id, found, status);
        ASSERT_EQ(status, 0);
        OdLoadNote note;
        OdFillLoadNote(&note, map, position, entry, entry->object);
        const bool alone = counts[entry->id.GetLow()] == 1;
        EXPECT_EQ(note.object != nullptr, alone);
        if (note.object != nullptr) {
            ++filled;
            EXPECT_EQ(note.object, entry->object);
            EXPECT_EQ(found, entry) << "the look-up finds the entry noted";
            EXPECT_EQ(note.checkedOut, (found->properties & OdPROP_CHECKED_OUT) != 0);
        }
        // Never for an entry at another position, for another object, or with the notes off.
        struct Miss {
            const char* what;
            int64_t position;
            const OdObject* object;
            bool on;
        } misses[] = {{"the next position", int64_t{position} + 1, entry->object, true},
                      {"the position before", int64_t{position} - 1, entry->object, true},
                      {"past the end", int64_t{map.GetCount()}, entry->object, true},
                      {"another object", position, Fake(99), true},
                      {"no object", position, nullptr, true},
                      {"notes off", position, entry->object, false}};
        for (const Miss& miss : misses) {
            SCOPED_TRACE(miss.what);
            OdSetLoadNotes(miss.on);
            OdLoadNote other;
            OdFillLoadNote(&other, map, miss.position, entry, miss.object);
            OdSetLoadNotes(true);
            EXPECT_EQ(other.object, nullptr);
        }
    }
    EXPECT_EQ(filled, 3) << "ids 3, 8 and 9 stand alone";
    OdFillLoadNote(nullptr, map, 2, map.At(2), map.At(2)->object);  // no note: nothing happens
}

// The note waited for is filled by the Get of the manager it names, by no other, and by none once
// the waiting scope has ended; a nested wait gives the outer note back at its end.
TEST(LoadNote, FilledByItsOwnManagerWhileWaitedFor) {
    OdPtr2Surr map;
    OdPtr2SurrTuple* entry = nullptr;
    ASSERT_EQ(map.Insert(OdObjId(1, 7), Fake(7), entry), 0);
    entry->properties = OdPROP_CHECKED_OUT;
    const auto* mine = reinterpret_cast<const OdMgr*>(Fake(1));
    const auto* other = reinterpret_cast<const OdMgr*>(Fake(2));
    OdLoadNote note;
    note.manager = mine;
    {
        OdLoadNoteWait wait(&note);
        OdNoteLoad(other, map, 0, entry, entry->object);
        EXPECT_EQ(note.object, nullptr) << "another manager's Get";
        {
            // A load inside the manager's Get (another object) waits for a note of its own.
            OdLoadNote inner;
            inner.manager = other;
            OdLoadNoteWait nested(&inner);
            OdNoteLoad(mine, map, 0, entry, entry->object);
            EXPECT_EQ(note.object, nullptr) << "the outer note is not the one waited for";
        }
        EXPECT_EQ(odAwaitedLoadNote, &note) << "the outer note waited for again after the inner load";
        OdNoteLoad(mine, map, 0, entry, entry->object);
        EXPECT_EQ(note.object, entry->object);
        EXPECT_TRUE(note.checkedOut);
    }
    OdLoadNote later;
    later.manager = mine;
    OdNoteLoad(mine, map, 0, entry, entry->object);
    EXPECT_EQ(later.object, nullptr);
    EXPECT_EQ(odAwaitedLoadNote, nullptr) << "taken off at the end of the waiting scope";
}

}  // namespace
