#pragma once
// Object name lists: the transfer data of a combo box (FObjectSelectNameListComboData, the name
// list of every input dialog that its pages' name combo boxes show) or a list box
// (FObjectSelectNameListData) that keeps, beside each name, a reference to the stored object, so a
// picked name leads back to its object and a notification about an object leads to its entry.
//
// An entry's name is the object's GetInfo text. Objects with an empty name, and objects outside a
// database (not assigned, or without an object identity), get no entry. The list owns its
// references: they go when their entry goes or the list is emptied, so a reference taken from the
// list is valid only while its entry exists.
#include <uiframe/controls.h>

#include <odcore/odondemand.h>

#include <memory>
#include <string>
#include <vector>

class OdObject;
class OdObjectSet;

// True when object belongs to a database and has an object identity.
bool IsInDatabase(const OdObject* object);

class FObjectSelectNameListComboData : public uiframe::TComboBoxData {
public:
    FObjectSelectNameListComboData() = default;
    FObjectSelectNameListComboData(const FObjectSelectNameListComboData&) = delete;
    FObjectSelectNameListComboData& operator=(const FObjectSelectNameListComboData&) = delete;

    // Empties the list, then adds every object of set in set order. A database error while
    // getting an element is reported (ReportDbError, no owner, "ui/sgcntdlg") and that element
    // skipped. A null set leaves the list as it was.
    void Fill(OdObjectSet* set);
    // Deletes every reference, empties the strings and clears the selection (-1, "").
    void ClearList();
    // Appends the object's name with a new reference to it; skipped for an empty name or an
    // object outside the database.
    void AddObject(OdObject* object);
    // Removes the entry at index (nothing when out of range); its reference is deleted when
    // deleteReference, else handed back to the caller, who owns it from then on (null otherwise).
    OdOnDemand* RemoveAt(int index, bool deleteReference);
    // The first entry whose reference equals ref; -1 when none.
    int IndexOfRef(const OdOnDemand& ref) const;
    // -1 for an object outside the database; else IndexOfRef of a reference to it.
    int IndexOfObject(OdObject* object) const;
    // Selects the object's entry when it has one. → its index, or -1 (the selection unchanged).
    int SelectEntryOf(OdObject* object);
    // Without an entry for object: AddObject and SelectEntryOf; else the entry's string becomes
    // name, and with select the entry is selected.
    void UpdateName(OdObject* object, const char* name, bool select);
    // The first entry whose name equals name with case ignored; -1 when none.
    int IndexOfName(const char* name) const;
    int Count() const { return static_cast<int>(Strings.size()); }
    // The reference of entry index, null when out of range.
    OdOnDemand* RefAt(int index) const;
    void Select(int index);

private:
    std::vector<std::unique_ptr<OdOnDemand>> refs;
};

class FObjectSelectNameListData : public uiframe::TListBoxData {
public:
    FObjectSelectNameListData() = default;
    FObjectSelectNameListData(const FObjectSelectNameListData&) = delete;
    FObjectSelectNameListData& operator=(const FObjectSelectNameListData&) = delete;

    // As the combo box's list; ClearList also empties the selection indices.
    void Fill(OdObjectSet* set);
    void ClearList();
    void AddObject(OdObject* object);
    OdOnDemand* RemoveAt(int index, bool deleteReference);
    int Count() const { return static_cast<int>(Strings.size()); }
    OdOnDemand* RefAt(int index) const;

private:
    std::vector<std::unique_ptr<OdOnDemand>> refs;
};
