// The main menu and accelerator table, the hints of the application's commands, the command table
// and the traffic tables by descriptor.
#include <ui/commands.h>

#include <appsvc/resourcestring.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace rkvcmd;
using uiframe::TMenuItem;

namespace {

// The item of the menu with id, searched depth first; null when none.
const TMenuItem* FindItem(const std::vector<TMenuItem>& items, uint32_t id) {
    // Depth first means that a popup's whole subtree is searched before the next sibling, so the
    // first match in menu order wins if an id occurs twice.
    for (const TMenuItem& item : items) {
        // Only an entry with an empty popup can match. An entry that opens a popup is passed over
        // even when its own id equals the one sought.
        if (item.popup.empty() && item.id == id) return &item;
        // For a leaf this call gets an empty vector and returns null at once, so leaves need no
        // separate branch. The pointer returned refers into the caller's vector and is valid only
        // while that menu exists unchanged.
        if (const TMenuItem* inner = FindItem(item.popup, id)) return inner;
    }
    return nullptr;
}

TEST(MainMenu, HoldsTheTwelvePopupsInOrder) {
    // The order matters beyond this test: FirstItemOfAPopupGivesItsHint reaches Calculate as index
    // 5 and Help as index 11 of the same menu.
    const std::vector<std::string> expected{
        "&File", "&Edit", "&View", "&Setup", "&Input", "&Calculate", "&Barrier Analysis",
        "&Parallel Barriers", "Co&ntours", "&Tables", "&Window", "&Help"};
    // Fatal on a mismatch, because the loop below indexes the menu by the expected count and would
    // read past the end of a shorter one.
    ASSERT_EQ(MainMenu().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(MainMenu()[i].text, expected[i]);
        EXPECT_FALSE(MainMenu()[i].popup.empty());
    }
}

TEST(MainMenu, ItemsCarryTheirTextsAndIds) {
    struct Case {
        uint32_t id;
        const char* text;
    };
    // Texts are compared exactly, including the ampersand, the tab before a shortcut and the
    // trailing space of "&Up ". Items 216 and 217 share one text, so entries are told apart by id.
    const Case cases[] = {
        {24331, "&New"},
        {24339, "&Close"},
        {24340, "Print Pre&view..."},
        {53, "C&leanup Run..."},
        {24310, "E&xit\tAlt+F4"},
        {24321, "&Undo\tAlt+BkSp"},
        {24322, "Cu&t\tShift+Del"},
        {216, "All &DXF Objects"},
        {217, "All &DXF Objects"},
        {244, "&Up "},
        {24343, "Move Tool &Bar"},
        {286, "Re-nu&mber RKV points"},
        {118, "&All Receivers"},
        {117, "A&ctive Receivers"},
        {120, "&Multiple Runs"},
        {276, "Traffic for &RKV Vehicles"},
        {277, "Traffic for &User-defined Vehicles"},
        {271, "Barrier Noise Reduction Coe&fficients"},
        {313, "Print &Tables..."},
        {24363, "Tile &Horizontal"},
        {24389, "&About RKV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const TMenuItem* item = FindItem(MainMenu(), c.id);
        // Stops the test at the first missing id, since the next line dereferences the item; the
        // trace above names that id.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text, c.text);
    }
    // Commands without a menu entry.
    for (uint32_t id : {64u, 262u, 309u, 310u, 311u, 24326u, 24353u})
        EXPECT_EQ(FindItem(MainMenu(), id), nullptr) << id;
}

TEST(MainMenu, EveryCommandHasOneEntry) {
    std::vector<uint32_t> ids = MenuCommandIds(MainMenu());
    // Sorting brings equal ids side by side, which is what adjacent_find needs: 60, 58, 60 becomes
    // 58, 60, 60 and the pair is found.
    std::sort(ids.begin(), ids.end());
    const auto repeated = std::adjacent_find(ids.begin(), ids.end());
    // The message dereferences the iterator only when a repeat was found; at the end position it
    // prints 0 instead.
    EXPECT_EQ(repeated, ids.end()) << (repeated != ids.end() ? *repeated : 0);
    // An empty or truncated list would also have no repeats, so the count has to be at least 151
    // for the check above to mean something.
    EXPECT_GT(ids.size(), 150u);
}

TEST(MainMenu, FirstItemOfAPopupGivesItsHint) {
    const std::vector<TMenuItem>& calculate = MainMenu()[5].popup;
    // Calculate's first item is the pop-up Current Run: no hint of its own.
    EXPECT_EQ(FirstItemId(calculate), 0u);
    // One level further down, the first entry of Current Run is a command, so its id comes back
    // instead of 0.
    EXPECT_EQ(FirstItemId(calculate[0].popup), CM_CALCULATEALL);
    EXPECT_EQ(FirstItemId(MainMenu()[11].popup), CM_HELPCONTENTS);
    // An empty popup yields 0 too, the same answer as for a popup whose first item opens another
    // popup.
    EXPECT_EQ(FirstItemId({}), 0u);
}

TEST(Accelerators, TableHoldsTheNineKeys) {
    using namespace uiframe;
    struct Case {
        unsigned flags;
        unsigned key;
        uint32_t id;
    };
    // Rows are compared with the table by position, so reordering the accelerators fails the test
    // even if the same nine keys remain.
    const Case cases[] = {
        {FVIRTKEY | FSHIFT, VK_DELETE, 24322},   {FVIRTKEY | FCONTROL, VK_INSERT, 24323},
        {FVIRTKEY | FSHIFT, VK_INSERT, 24324},   {FVIRTKEY | FCONTROL, VK_DELETE, 24326},
        {FVIRTKEY | FALT, VK_BACK, 24321},       {FVIRTKEY, VK_F3, 24353},
        {FVIRTKEY | FCONTROL | FALT, 'S', 309}, {FVIRTKEY | FCONTROL | FALT, 'M', 310},
        {FVIRTKEY | FCONTROL | FSHIFT, 'D', 311},
    };
    // Equal sizes are required before the loop, which uses one index for both tables.
    ASSERT_EQ(MainAccelerators().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MainAccelerators()[i].flags, cases[i].flags);
        EXPECT_EQ(MainAccelerators()[i].key, cases[i].key);
        EXPECT_EQ(MainAccelerators()[i].id, cases[i].id);
    }
}

TEST(Accelerators, KeysTheMenuShowsAreNotInstalledTwice) {
    // The menu's "Shift+Del", "Ctrl+Ins", "Shift+Ins" already run Cut, Copy and Paste; a second
    // shortcut on the same key would make it ambiguous. "Alt+BkSp" names no key the toolkit knows,
    // so Undo's Alt+Backspace comes from the table.
    std::set<uint32_t> beyond;
    for (const uiframe::TAccelerator& a : AcceleratorsBeyondMenu(MainMenu(), MainAccelerators()))
        beyond.insert(a.id);
    // Nine accelerators less the three the menu already shows (24322, 24323 and 24324) leave these
    // six. Collecting them in a set makes their order irrelevant.
    EXPECT_EQ(beyond, (std::set<uint32_t>{24321, 24326, 24353, 309, 310, 311}));
    // With a menu without shortcut texts every accelerator stays.
    EXPECT_EQ(AcceleratorsBeyondMenu({{"&Edit", 0, {{"Cu&t", 24322}}}}, MainAccelerators()).size(),
              MainAccelerators().size());
}

TEST(CommandHints, ProgramStringsHoldTheHintsOfTheApplicationsCommands) {
    const FStringTable& strings = FStringTable::Program();
    struct Case {
        uint32_t id;
        const char* hint;
    };
    const Case cases[] = {
        {24381, "Help table of contents"},
        {262, "Help Topic for Current Dialog or View"},
        {24343, "Move Tool Bar to next position"},
        {276, "Display Traffic Input Table for predefined RKV vehicle types"},
        {72, "Go To The Contour Precision Zone Input Dialog"},
        {64, "Go To The Traffic Choice Dialog"},
        {286, "Re-numbers all RKV points by input object type"},
        {101, "Specify the actual contour levels which should be plotted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A missing hint ends the test here, with the id in the trace, before the texts are
        // compared.
        ASSERT_NE(strings.Find(static_cast<int>(c.id)), nullptr);
        EXPECT_STREQ(strings.Find(static_cast<int>(c.id)), c.hint);
    }
    // Commands without a hint.
    for (uint32_t id : {304u, 118u, 117u, 120u, 53u, 309u}) EXPECT_EQ(strings.Find(static_cast<int>(id)), nullptr) << id;
    // The same string table also holds message texts, looked up by number in the same way as the
    // hints.
    EXPECT_STREQ(strings.Find(25687), "You must close all open runs before starting a batch calculation.");
}

TEST(CommandTable, RegistersReplacesAndForgetsOpeners) {
    FCommandTable table;
    EXPECT_EQ(table.Find(60), nullptr);
    int opened = 0;
    // The second member, the enabled test, may be left null; the entry still counts as registered
    // because it has an open handler.
    table.Register(60, {[&](FGVSDocument*) { ++opened; }, nullptr});
    ASSERT_NE(table.Find(60), nullptr);
    table.Find(60)->open(nullptr);
    table.Register(60, {[&](FGVSDocument*) { opened += 10; }, [](FGVSDocument*) { return false; }});
    table.Find(60)->open(nullptr);
    // The first opener adds 1 and its replacement adds 10, giving 11. Had the second Register been
    // ignored the sum would be 2, and had both openers run it would be 12.
    EXPECT_EQ(opened, 11);
    EXPECT_FALSE(table.Find(60)->enabled(nullptr));
    // An opener without a handler counts as none.
    table.Register(58, {});
    EXPECT_EQ(table.Find(58), nullptr);
    table.Unregister(60);
    EXPECT_EQ(table.Find(60), nullptr);

    // Table openers are keyed by their full title rather than by a command id, so titles differing
    // only in Ldn and Lden are separate entries.
    table.RegisterTable("Traffic Input Table, Ldn, RKV Vehicles", {[&](FGVSDocument*) { ++opened; }, nullptr});
    EXPECT_NE(table.FindTable("Traffic Input Table, Ldn, RKV Vehicles"), nullptr);
    EXPECT_EQ(table.FindTable("Traffic Input Table, Lden, RKV Vehicles"), nullptr);
    table.Clear();
    EXPECT_EQ(table.FindTable("Traffic Input Table, Ldn, RKV Vehicles"), nullptr);
}

TEST(TrafficTables, TitleByDescriptor) {
    struct Case {
        int32_t descriptor;
        const char* builtIn;
        const char* userDefined;
    };
    // Descriptors 0 to 3 each have a pair of titles; 4 and -1 lie just outside that range on
    // either side and give an empty title for both vehicle kinds.
    const Case cases[] = {
        {0, "Traffic Input Table, LAeq1h Volumes, RKV Vehicles",
         "Traffic Input Table, LAeq1h Volumes, User-defined Vehicles"},
        {1, "Traffic Input Table, LAeq1h Percentages, RKV Vehicles",
         "Traffic Input Table, LAeq1h Percentages, User-defined Vehicles"},
        {2, "Traffic Input Table, Ldn, RKV Vehicles", "Traffic Input Table, Ldn, User-defined Vehicles"},
        {3, "Traffic Input Table, Lden, RKV Vehicles", "Traffic Input Table, Lden, User-defined Vehicles"},
        {4, "", ""},
        {-1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        // The flag picks the vehicle kind: descriptor 2 with false gives the Ldn title for RKV
        // Vehicles, and with true the one for User-defined Vehicles.
        EXPECT_EQ(TrafficTableTitle(c.descriptor, false), c.builtIn);
        EXPECT_EQ(TrafficTableTitle(c.descriptor, true), c.userDefined);
    }
}

}  // namespace
