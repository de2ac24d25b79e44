// The family of a class: the class itself and every class derived from it, directly or through
// intermediate classes, as a contiguous list of class ids. Query evaluation, cursor filters,
// extents, sets and the index service ask it whether an object's class belongs to the family;
// the answer is a linear search of 16-bit class numbers, and only a class number the list does
// not hold reaches the dictionary.
//
// A list has no lock of its own: it belongs to one owner (a filter, a query-tree element, a set).
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odvarray.h>
#include <odtypes/odobjid.h>

#include <cstdint>

class OdBase;
class OdMetaClass;

class ODCORE_EXPORT OdDerivedList : public OdCList {
public:
    // An empty list without dictionary.
    OdDerivedList();
    // Frees the element storage; the dictionary is not owned.
    ~OdDerivedList() override;
    OdDerivedList(const OdDerivedList&) = delete;
    OdDerivedList& operator=(const OdDerivedList&) = delete;

    // Appends the class and, recursively, every class derived from it, depth first in the order
    // of the derived classes (A with derived B and E, D derived from B: A, B, D, E). The list
    // takes the class's dictionary when it has none yet. Derived classes are loaded through
    // their handles with loadMode (GetClassPtr modes; one whose low 16 bits are 0 loads on
    // demand, mode 1). A class without handle appends the invalid class id. Duplicates are not
    // checked. 0, -2002 for a null class, or the first load error (-2998 for a derivation
    // deeper than 256 classes, which only a damaged dictionary has); the classes appended before
    // an error stay.
    int AddClass(OdMetaClass* cls, int loadMode);

    // 1 when the class belongs to the family of the list's first class (the root), else 0; the
    // version is not compared. A class number the list does not hold is looked up once in the
    // dictionary: a class derived from the root (a class added to the dictionary after the list
    // was built, say) is appended with its derived classes and answers 1. Without dictionary,
    // and for any look-up failure, 0. Never fails.
    int IsDerivedFrom(const OdClassId& classId);
    // Whether the list holds the class number: IsDerivedFrom answers such a class without the
    // dictionary.
    bool HoldsClassNumber(uint16_t classNumber) const;

    // Appends one class id unless its class number is in the list already.
    void Add(const OdClassId& classId);
    uint32_t GetNum() const { return GetCount(); }
    // The database of the class dictionary the classes come from, or null.
    OdBase* GetDictionary() const { return dictionary; }

private:
    int AddClassAt(OdMetaClass* cls, short loadMode, int depth);

    OdBase* dictionary = nullptr;  // not owned; set by the first AddClass, then kept
};
