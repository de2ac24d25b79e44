// Object name lists of the input dialogs.
#include <ui/dialogs/namelist.h>

#include <appsvc/dberror.h>

#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odtypes/odstring.h>

#include <strings.h>

namespace {

// Fills name lists from object sets and keeps, for each name, a reference through which the object
// can be found again. Fill clears the list, walks the set and adds the objects that have a name;
// lookups compare references, not names. Strings and refs run in parallel, so an index into one is
// valid for the other, and each change must touch both. The combo version tracks a single
// selection, the list version several.
constexpr const char* kModule = "ui/sgcntdlg";

// The object's list name: its GetInfo text; empty for an object outside the database.
std::string ListName(OdObject* object)
{
    if (object == nullptr || !IsInDatabase(object)) return {};
    OdString text;
    object->GetInfo(&text);
    const char* chars = text.StrGet();
    return chars != nullptr ? chars : "";
}

// Walks set in order, handing each element to add; an element that cannot be got is reported and
// skipped.
template <class Add>
void WalkSet(OdObjectSet* set, Add add)
{
    // The first Seek goes to the start and later ones move on by one; a nonzero result ends the
    // walk.
    for (int r = set->Seek(0, OdSTART); r == 0; r = set->Seek(1, OdCURRENT)) {
        OdObject* element = nullptr;
        const int got = set->Get(element);
        if (got < 0 || element == nullptr) {
            ReportDbError(nullptr, got < 0 ? got : -2023, kModule, __LINE__);
            continue;
        }
        add(element);
        // Pairs with the Get above. The element is handed back as soon as add returns, so add must
        // make its own reference to keep hold of the object, as AddObject does with OdOnDemand.
        set->Unget(element);
    }
}

} // namespace

// True only for an object that is both assigned and identified. The name lists take no others,
// since their entries are database references.
bool IsInDatabase(const OdObject* object)
{
    return object != nullptr && object->IsAssigned() && object->IsIdentified();
}

// ---- FObjectSelectNameListComboData ----

void FObjectSelectNameListComboData::Fill(OdObjectSet* set)
{
    // A null set leaves the present entries alone, while an empty set clears them.
    if (set == nullptr) return;
    ClearList();
    WalkSet(set, [this](OdObject* element) { AddObject(element); });
}

void FObjectSelectNameListComboData::ClearList()
{
    refs.clear();
    Clear();
}

void FObjectSelectNameListComboData::AddObject(OdObject* object)
{
    const std::string name = ListName(object);
    // An object without a name gets no entry at all, so a list index may differ from the object's
    // position in the set.
    if (name.empty()) return;
    Strings.push_back(name);
    refs.push_back(std::make_unique<OdOnDemand>(object, 0));
}

// With deleteReference false the caller receives the reference and must delete it. With true it is
// destroyed here and the result is null, as it also is for an index out of range.
OdOnDemand* FObjectSelectNameListComboData::RemoveAt(int index, bool deleteReference)
{
    if (index < 0 || index >= Count()) return nullptr;
    std::unique_ptr<OdOnDemand> ref = std::move(refs[static_cast<size_t>(index)]);
    refs.erase(refs.begin() + index);
    Strings.erase(Strings.begin() + index);
    // Removing the selected entry clears the selection; removing an earlier one moves the index
    // down. With entry 3 selected, removing entry 1 leaves 2, which is the same object.
    if (SelIndex == index) {
        SelIndex = -1;
        Selection.clear();
    } else if (SelIndex > index) {
        --SelIndex;
    }
    return deleteReference ? nullptr : ref.release();
}

int FObjectSelectNameListComboData::IndexOfRef(const OdOnDemand& ref) const
{
    for (size_t i = 0; i < refs.size(); ++i)
        if (*refs[i] == ref) return static_cast<int>(i);
    return -1;
}

int FObjectSelectNameListComboData::IndexOfObject(OdObject* object) const
{
    // An object outside the database cannot be in the list, so no reference is made for it.
    if (!IsInDatabase(object)) return -1;
    OdOnDemand ref(object, 0);
    return IndexOfRef(ref);
}

int FObjectSelectNameListComboData::SelectEntryOf(OdObject* object)
{
    const int index = IndexOfObject(object);
    if (index >= 0) Select(index);
    return index;
}

void FObjectSelectNameListComboData::UpdateName(OdObject* object, const char* name, bool select)
{
    const int index = IndexOfObject(object);
    if (index < 0) {
        // An object not yet listed is added under its own GetInfo text rather than the given name,
        // and is selected whatever select says.
        AddObject(object);
        SelectEntryOf(object);
        return;
    }
    Strings[static_cast<size_t>(index)] = name != nullptr ? name : "";
    if (select) Select(index);
}

// Ignores case and returns the first match, so of two equal names the later one is not found this
// way.
int FObjectSelectNameListComboData::IndexOfName(const char* name) const
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < Strings.size(); ++i)
        if (::strcasecmp(Strings[i].c_str(), name) == 0) return static_cast<int>(i);
    return -1;
}

OdOnDemand* FObjectSelectNameListComboData::RefAt(int index) const
{
    return index >= 0 && index < Count() ? refs[static_cast<size_t>(index)].get() : nullptr;
}

void FObjectSelectNameListComboData::Select(int index)
{
    // An index out of range keeps the old selection. SelIndex and Selection are set together so
    // that they describe the same entry.
    if (index < 0 || index >= Count()) return;
    SelIndex = index;
    Selection = Strings[static_cast<size_t>(index)];
}

// ---- FObjectSelectNameListData ----

void FObjectSelectNameListData::Fill(OdObjectSet* set)
{
    if (set == nullptr) return;
    ClearList();
    WalkSet(set, [this](OdObject* element) { AddObject(element); });
}

void FObjectSelectNameListData::ClearList()
{
    refs.clear();
    Clear();
}

void FObjectSelectNameListData::AddObject(OdObject* object)
{
    const std::string name = ListName(object);
    if (name.empty()) return;
    Strings.push_back(name);
    refs.push_back(std::make_unique<OdOnDemand>(object, 0));
}

OdOnDemand* FObjectSelectNameListData::RemoveAt(int index, bool deleteReference)
{
    if (index < 0 || index >= Count()) return nullptr;
    std::unique_ptr<OdOnDemand> ref = std::move(refs[static_cast<size_t>(index)]);
    refs.erase(refs.begin() + index);
    Strings.erase(Strings.begin() + index);
    // Drops the removed index and shifts the higher ones down: with 1, 3 and 4 selected, removing
    // 3 leaves 1 and 3.
    std::vector<int> kept;
    for (int selected : SelIndices)
        if (selected != index) kept.push_back(selected > index ? selected - 1 : selected);
    SelIndices = kept;
    return deleteReference ? nullptr : ref.release();
}

// The list keeps ownership; the pointer is good only until the entry is removed or the list is
// cleared.
OdOnDemand* FObjectSelectNameListData::RefAt(int index) const
{
    return index >= 0 && index < Count() ? refs[static_cast<size_t>(index)].get() : nullptr;
}
