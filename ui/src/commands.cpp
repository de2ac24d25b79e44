// The main menu and accelerator table of the program, and the command table of openers.
#include <ui/commands.h>

#include <QKeySequence>

#include <uiframe/application.h>
#include <QString>

#include <algorithm>

namespace rkvcmd {

using uiframe::TAccelerator;
using uiframe::TMenuDescr;
using uiframe::TMenuItem;

namespace {

// Supplies the program's menu bar, its accelerators and the table that ties command ids and table
// titles to openers. BuildMainMenu lays out the tree once, MainMenu keeps it, and the walkers
// below read ids and shortcuts out of it by recursion. An entry with a filled popup is a submenu,
// one without a popup and with id 0 is a separator, and the rest are commands.
// AcceleratorsBeyondMenu compares the tree and the accelerator table by key. The openers are kept
// apart from both in FCommandTable, which is filled and emptied at run time.
const TMenuItem kSeparator{};

// In a text, & marks the mnemonic letter and a tab sets off the shortcut, which CollectShortcuts
// reads back as a key. A submenu has id 0, and its commands sit in its popup.
TMenuDescr BuildMainMenu() {
    const TMenuItem file{"&File", 0, {
        {"&New", CM_FILENEW},
        {"&Open...", CM_FILEOPEN},
        {"&Save", CM_FILESAVE},
        {"Save &As", CM_FILESAVEAS},
        {"&Close", CM_FILECLOSE},
        kSeparator,
        {"&Import", 0, {{"Import &Brisa-2.0 Input Files", 52}, {"Import &DXF File", 51}}},
        kSeparator,
        {"Print Pre&view...", CM_FILEPRINTPREVIEW},
        {"&Print...", CM_FILEPRINT},
        {"P&rint Setup...", CM_FILEPRINTERSETUP},
        {"S&et Print Scale...", 297},
        kSeparator,
        {"C&leanup Run...", CM_CLEANUPRUN},
        kSeparator,
        {"E&xit\tAlt+F4", CM_EXIT},
    }};
    const std::vector<TMenuItem> selectType{
        {"All &Roadways", 192},       {"All Recei&vers", 193},     {"All &Barriers", 194},
        {"All B&uilding Rows", 195},  {"All Terrain &Lines", 196}, {"All &Ground Zones", 197},
        {"All &Tree Zones", 198},     {"All &Contour Zones", 290}, {"All &DXF Objects", 216},
    };
    // For the first seven types the id is that of the select list plus 10, as in 192 and 202. The
    // last two break the pattern, 290 against 289 and 216 against 217, so one list cannot be
    // computed from the other with a single offset.
    const std::vector<TMenuItem> deselectType{
        {"All &Roadways", 202},       {"All Recei&vers", 203},     {"All &Barriers", 204},
        {"All B&uilding Rows", 205},  {"All Terrain &Lines", 206}, {"All &Ground Zones", 207},
        {"All &Tree Zones", 208},     {"All &Contour Zones", 289}, {"All &DXF Objects", 217},
    };
    // The shortcuts of Undo, Cut, Copy and Paste also stand in MainAccelerators with the same ids,
    // 24321 to 24324. A change of key or id has to be made in both places, or the menu text and
    // the key would part.
    const TMenuItem edit{"&Edit", 0, {
        {"&Undo\tAlt+BkSp", 24321},
        kSeparator,
        {"Cu&t\tShift+Del", 24322},
        {"&Copy\tCtrl+Ins", 24323},
        {"&Paste\tShift+Ins", 24324},
        kSeparator,
        {"&Select", 0, {
            {"&Everything", 189},
            kSeparator,
            {"All &Inside Rectangle", 190},
            {"All &Outside Rectangle", 191},
            {"All of One &Type", 0, selectType},
        }},
        {"&Deselect", 0, {
            {"&Everything", 200},
            {"All of One &Type", 0, deselectType},
        }},
        kSeparator,
        {"&Add Point within Segment", 209},
        {"Su&bdivide Segment...", 210},
        {"Co&mbine Two Objects...", 211},
        {"Di&vide an Object in Two", 296},
        {"Reverse Direction", 298},
        kSeparator,
        {"Delete Entire &Object(s)", 24325},
        {"Delete Sta&rt Point", 294},
        {"Delete E&nd Point", 295},
        kSeparator,
        {"&Insert Row", 153},
        {"&Append Row", 293},
        {"De&lete Row", 152},
        {"Collapse/&Expand Spread Sheet Columns", 164},
    }};
    // The Pan and Rotate ids do not follow the order on screen: Pan Left is 241, Right 239, Up 240
    // and Down 238. When an entry is moved, its id has to move with it.
    const TMenuItem view{"&View", 0, {
        {"&New View", 0, {
            {"&Plan", CM_PLANVIEW},
            kSeparator,
            {"&Roadway Profile", 59},
            {"&Skew Section", 62},
            kSeparator,
            {"P&erspective", CM_PERSPECTIVEVIEW},
        }},
        kSeparator,
        {"&Show/Hide", 119},
        kSeparator,
        {"Zoom &In", 54},
        {"Zoom &Out", 55},
        {"&Center View by Item", 57},
        {"&Pan", 0, {{"Pan &Left", 241}, {"Pan &Right", 239}, {"Pan &Up", 240}, {"Pan &Down", 238}}},
        {"&Rotate", 0, {{"&Clockwise", 245}, {"Coun&ter-clockwise", 243}, {"&Up ", 244}, {"&Down ", 242}}},
        kSeparator,
        {"Fu&ll View", 214},
        {"Re&draw View", 268},
        {"R&ecalculate Full View", 312},
        kSeparator,
        {"Move Tool &Bar", CM_MOVETOOLBAR},
    }};
    const TMenuItem setup{"&Setup", 0, {
        {"&Run Identification", CM_RUNIDENTIFICATION},
        {"&General", CM_GENERALPREFERENCES},
        {"&Defaults for Objects", CM_INPUTDEFAULTS},
        kSeparator,
        {"Register &Plan", 0,
         {{"&Typed Coordinates", 145}, {"&Data Already Entered", 144}, {"&Match Line", 143}}},
        {"Register DXF &Background", 0, {{"&Typed Coordinates", 142}}},
        {"Register Pro&file", 0, {{"&Data Already Entered", 138}}},
    }};
    const TMenuItem input{"&Input", 0, {
        {"&User-defined Vehicles", CM_EMISSIONDIALOG},
        kSeparator,
        {"&Roadways", CM_ROADWAYDIALOG},
        {"Re&ceivers", CM_RECEIVERDIALOG},
        {"&Barriers", CM_BARRIERDIALOG},
        {"Buil&ding Rows", CM_BUILDINGDIALOG},
        {"Terrain &Lines", CM_TERRAINLINEDIALOG},
        {"Ground &Zones", CM_GROUNDZONEDIALOG},
        {"Tr&ee Zones", CM_TREEZONEDIALOG},
        {"Co&ntour Zones", CM_CONTOURZONEDIALOG},
        kSeparator,
        {"Set Default &Object", 299},
        kSeparator,
        {"&Important Reflections", 288},
        {"&Structure Barriers", 287},
        {"&Adjustment Factors", 300},
        kSeparator,
        {"In&put Check", 74},
        kSeparator,
        {"Find D&XF Path", 218},
        {"Con&vert DXF Segments to", 0, {
            {"&Roadway", 221}, {"&Barrier", 219}, {"B&uilding Row", 222},
            {"Terrain &Line", 223}, {"&Ground Zone", 224}, {"&Tree Zone", 225},
        }},
        kSeparator,
        {"Re-nu&mber RKV points", CM_RENUMBERPOINTS},
    }};
    const TMenuItem calculate{"&Calculate", 0, {
        {"&Current Run", 0,
         {{"&All Receivers", CM_CALCULATEALL}, {"A&ctive Receivers", CM_CALCULATEACTIVE}}},
        {"&Multiple Runs", CM_MULTIPLERUNS},
    }};
    const TMenuItem barrierAnalysis{"&Barrier Analysis", 0, {
        {"&New", 226},
        {"&Open...", 227},
        {"&Remember", 228},
        {"Remember &As...", 229},
        {"&Delete...", 230},
        kSeparator,
        {"Ne&xt Segment", 246},
        {"Pre&vious Segment", 247},
        {"Perturb &Up", 248},
        {"Perturb Do&wn", 249},
        kSeparator,
        {"&Line of Sight", 187},
    }};
    // The ids fall from 261 to 252 down this menu, with 256 left out.
    const TMenuItem parallel{"&Parallel Barriers", 0, {
        {"&New", 261},
        {"&Open...", 260},
        {"&Remember", 259},
        {"Remember &As...", 258},
        {"&Delete...", 257},
        kSeparator,
        {"Road&ways", 255},
        {"Cross &Section", 254},
        {"Analysis &Locations", 253},
        kSeparator,
        {"&Calculate", 252},
    }};
    const TMenuItem contours{"Co&ntours", 0, {
        {"&Define Contour Levels...", CM_CONTOURLEVELS},
        kSeparator,
        {"Calculate Sound Le&vel Contour...", 234},
        {"Calculate &Noise Reduction Contour...", 235},
        {"Calculate Level Di&ff. Contour...", 236},
        {"&Recalculate Contours from Grid File...", 109},
        kSeparator,
        {"Load &Grid File...", 110},
        {"S&ave Grid File...", 115},
        {"D&elete Grid File...", 111},
        kSeparator,
        {"&Load Contour Set...", 232},
        {"&Save Contour Set...", 266},
        {"&Delete Contour Set...", 233},
    }};
    // Captions such as Roadways occur in the Input menu as well, but the ids differ:
    // CM_ROADWAYTABLE here and CM_ROADWAYDIALOG there.
    const TMenuItem tables{"&Tables", 0, {
        {"Sound-level &Input", 0, {
            {"&Roadways", CM_ROADWAYTABLE},
            {"Traffic for &RKV Vehicles", CM_TRAFFICTABLE},
            {"Traffic for &User-defined Vehicles", CM_USERTRAFFICTABLE},
            {"Re&ceivers", CM_RECEIVERTABLE},
            {"&Barriers", CM_BARRIERTABLE},
            {"Buil&ding Rows", CM_BUILDINGTABLE},
            {"Terrain &Lines", CM_TERRAINLINETABLE},
            {"Ground &Zone", CM_GROUNDZONETABLE},
            {"Tr&ee Zones", CM_TREEZONETABLE},
            {"Co&ntour Zones", CM_CONTOURZONETABLE},
            kSeparator,
            {"Receiver &Adjustment Factors", CM_RECEIVERADJUSTMENTTABLE},
            {"&Structure Barriers", CM_STRUCTUREBARRIERTABLE},
            {"Barrier Noise Reduction Coe&fficients", CM_REFLECTORBARRIERTABLE},
        }},
        {"Sound-level &Results", 0, {
            {"&Sound Levels", CM_SOUNDLEVELS},
            {"Diagnosis by &Barrier Segment", CM_DIAGNOSISBYSEGMENT},
            {"Diagnosis by &Vehicle Type", CM_DIAGNOSISBYVEHICLE},
        }},
        {"&Barrier Design", 0,
         {{"&Barrier Design Table", CM_BARRIERDESIGNTABLE}, {"&Show Important Segments", 305}}},
        {"Barrier &Descriptions", CM_BARRIERDESCRIPTIONS},
        {"Barrier &Segment Descriptions", CM_BARRIERSEGMENTDESCRIPTIONS},
        {"&Parallel Barriers", 0, {
            {"&Roadways for RKV Vehicles", 282},
            {"Roadways for &User-defined Vehicles", 306},
            {"&Cross Section", 272},
            {"&Analysis Locations", 273},
        }},
        kSeparator,
        {"&Hide Rows", 292},
        {"Show &All Rows", 291},
        kSeparator,
        {"E&xport", 127},
        kSeparator,
        {"Print &Tables...", CM_PRINTTABLES},
    }};
    const TMenuItem window{"&Window", 0, {
        {"&Cascade", CM_CASCADECHILDREN},
        {"&Tile Vertical", CM_TILECHILDREN},
        {"Tile &Horizontal", CM_TILECHILDRENHORIZ},
        {"Arrange &Icons", CM_ARRANGEICONS},
        {"C&lose All", CM_CLOSECHILDREN},
    }};
    const TMenuItem help{"&Help", 0, {
        {"&Contents", CM_HELPCONTENTS},
        {"&Menu Items", CM_HELPMENUITEMS},
        {"&Keyboard Shortcuts", CM_HELPKEYBOARD},
        {"&KVRA Policy", CM_HELPPOLICY},
        kSeparator,
        {"&Using help", CM_HELPUSING},
        {"&Introducing RKV", CM_HELPINTRODUCING},
        {"&About RKV", CM_HELPABOUT},
    }};
    return {file, edit, view, setup, input, calculate, barrierAnalysis, parallel, contours, tables,
            window, help};
}

// Appends ids depth first, in menu order. A submenu gives only the ids of its entries and a
// separator gives none, so the File menu from New to Import yields five ids and then 52 and 51.
// What the list already holds is kept, and repeated ids are not removed.
void CollectIds(const std::vector<TMenuItem>& items, std::vector<uint32_t>& ids) {
    for (const TMenuItem& item : items) {
        if (!item.popup.empty())
            CollectIds(item.popup, ids);
        else if (item.id != 0)
            ids.push_back(item.id);
    }
}

// The key sequences the shortcut texts of a menu's items install ("text\tShift+Del").
void CollectShortcuts(const std::vector<TMenuItem>& items, std::vector<QKeySequence>& keys) {
    for (const TMenuItem& item : items) {
        if (!item.popup.empty()) {
            CollectShortcuts(item.popup, keys);
            continue;
        }
        const std::size_t tab = item.text.find('\t');
        if (tab == std::string::npos) continue;
        // PortableText reads the same key names whatever the language of the system.
        const QKeySequence key = QKeySequence::fromString(
            QString::fromStdString(item.text.substr(tab + 1)), QKeySequence::PortableText);
        // Empty sequences are left out, since they would match an accelerator whose key has no Qt
        // counterpart and drop it from the result of AcceleratorsBeyondMenu.
        if (!key.isEmpty()) keys.push_back(key);
    }
}

// The key sequence of an accelerator, as the frame installs it.
QKeySequence SequenceOf(const TAccelerator& accelerator) {
    const int key = uiframe::QtKeyOf(accelerator.key);
    if (key == 0) return {};
    int modifiers = 0;
    if (accelerator.flags & uiframe::FSHIFT) modifiers |= Qt::SHIFT;
    if (accelerator.flags & uiframe::FCONTROL) modifiers |= Qt::CTRL;
    if (accelerator.flags & uiframe::FALT) modifiers |= Qt::ALT;
    // Qt keeps the key and the modifiers in separate bits of one integer, so they combine by or.
    return QKeySequence(key | modifiers);
}

}  // namespace

// Built at the first call; later calls return the same object, so a reference to it stays valid
// until the program ends.
const TMenuDescr& MainMenu() {
    static const TMenuDescr menu = BuildMainMenu();
    return menu;
}

// The entries for 24326, 24353 and the three CM_ACCELERATOR ids have no shortcut text in the menu,
// so their keys come only from this table. The letters are in upper case because the virtual key
// code of a letter is the character code of its capital.
const std::vector<TAccelerator>& MainAccelerators() {
    using uiframe::FALT;
    using uiframe::FCONTROL;
    using uiframe::FSHIFT;
    using uiframe::FVIRTKEY;
    static const std::vector<TAccelerator> table{
        {FVIRTKEY | FSHIFT, uiframe::VK_DELETE, 24322},
        {FVIRTKEY | FCONTROL, uiframe::VK_INSERT, 24323},
        {FVIRTKEY | FSHIFT, uiframe::VK_INSERT, 24324},
        {FVIRTKEY | FCONTROL, uiframe::VK_DELETE, 24326},
        {FVIRTKEY | FALT, uiframe::VK_BACK, 24321},
        {FVIRTKEY, uiframe::VK_F3, 24353},
        {FVIRTKEY | FCONTROL | FALT, 'S', CM_ACCELERATOR309},
        {FVIRTKEY | FCONTROL | FALT, 'M', CM_ACCELERATOR310},
        {FVIRTKEY | FCONTROL | FSHIFT, 'D', CM_ACCELERATOR311},
    };
    return table;
}

// Returns the accelerators whose key no menu text already installs. In Qt the same key on two
// shortcuts of a window is ambiguous and triggers neither, so a key may be installed only once.
// Shift+Del is shown by Cut, so its entry drops out; F3 appears in no text, so 24353 stays. The
// match is by key alone, without regard to the command id.
std::vector<TAccelerator> AcceleratorsBeyondMenu(const TMenuDescr& menu,
                                                 const std::vector<TAccelerator>& table) {
    std::vector<QKeySequence> shown;
    CollectShortcuts(menu, shown);
    std::vector<TAccelerator> beyond;
    for (const TAccelerator& accelerator : table) {
        const QKeySequence key = SequenceOf(accelerator);
        if (std::find(shown.begin(), shown.end(), key) == shown.end()) beyond.push_back(accelerator);
    }
    return beyond;
}

std::vector<uint32_t> MenuCommandIds(const TMenuDescr& menu) {
    std::vector<uint32_t> ids;
    CollectIds(menu, ids);
    return ids;
}

// Gives 0 when the popup is empty or starts with a submenu, and also for a leading separator,
// whose id is 0. For the Edit menu the answer is 24321; for Tables, which starts with the submenu
// Sound-level Input, it is 0.
uint32_t FirstItemId(const std::vector<TMenuItem>& popup) {
    if (popup.empty() || !popup.front().popup.empty()) return 0;
    return popup.front().id;
}

FCommandTable& FCommandTable::Program() {
    static FCommandTable table;
    return table;
}

// A second registration of the same id replaces the first.
void FCommandTable::Register(uint32_t id, FCommandOpener opener) {
    commands[id] = std::move(opener);
}

void FCommandTable::Unregister(uint32_t id) {
    commands.erase(id);
}

// Null means either an unknown id or an opener whose open is empty, so a caller can use open on a
// non-null result without testing it. The pointer leads into the table and must not be used after
// the entry is unregistered or the table is cleared.
const FCommandOpener* FCommandTable::Find(uint32_t id) const {
    const auto found = commands.find(id);
    return found == commands.end() || !found->second.open ? nullptr : &found->second;
}

// Titles are a separate set of keys beside the ids, and FindTable matches them character for
// character.
void FCommandTable::RegisterTable(const std::string& title, FCommandOpener opener) {
    tables[title] = std::move(opener);
}

void FCommandTable::UnregisterTable(const std::string& title) {
    tables.erase(title);
}

const FCommandOpener* FCommandTable::FindTable(const std::string& title) const {
    const auto found = tables.find(title);
    return found == tables.end() || !found->second.open ? nullptr : &found->second;
}

void FCommandTable::Clear() {
    commands.clear();
    tables.clear();
}

// Builds the title from a descriptor of 0 to 3; 1 with userDefined gives "Traffic Input Table,
// LAeq1h Percentages, User-defined Vehicles".
std::string TrafficTableTitle(int32_t descriptor, bool userDefined) {
    static const char* const kMeasures[] = {"LAeq1h Volumes", "LAeq1h Percentages", "Ldn", "Lden"};
    // The upper bound goes with the four entries of kMeasures, so a further measure needs both
    // changed. Other values give an empty title.
    if (descriptor < 0 || descriptor > 3) return {};
    return std::string("Traffic Input Table, ") + kMeasures[descriptor] +
           (userDefined ? ", User-defined Vehicles" : ", RKV Vehicles");
}

}  // namespace rkvcmd
