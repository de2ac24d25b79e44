// Member paths: the chain of member descriptions from a class to one value, as index
// definitions, key extractors and queries name it in text ("address.city", "Base::name").
// OdMetaClass::ResolveMember (odmeta.h) turns such a text into an OdMemberPath; the path keeps
// the class the first member was found in and the members in path order, and owns neither.
//
// Path text: member names joined by "."; a leading "." is ignored. A name followed by "::" is a
// qualifier: a base class (or the type of the previous member, or the current class itself) in
// which the next name is looked up; it adds no element. Names compare byte for byte.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <vector>

class OdMember;
class OdMetaClass;
class OdMetaType;

class ODCORE_EXPORT OdMemberPath {
public:
    // No root class, no elements.
    OdMemberPath() = default;
    // Sized for the other's elements, then assigned from it.
    OdMemberPath(const OdMemberPath& other);
    // rootClass becomes the other's; the other's elements are appended behind the ones this
    // path already holds. Assigning a path to itself changes nothing.
    OdMemberPath& operator=(const OdMemberPath& other);
    virtual ~OdMemberPath();

    // 1 when both have the same rootClass and the same member at every position, else 0.
    int operator==(const OdMemberPath& other) const;
    // Appends a member at the end: 0; -2002 for null; -2030 when memory runs out.
    int Append(OdMember* member);

    virtual unsigned long GetNumElements() const;
    // The member at position index (from 0); null past the end.
    virtual OdMember* GetElement(unsigned long index) const;
    // name := the member's membername: 0; past the end -2005, name unchanged.
    virtual int GetElementName(unsigned long index, OdString& name) const;
    // A basic-type member: the default type manager's name of its type ("unknown type" without a
    // type manager); any other member: its linkname. 0; past the end -2005, name unchanged.
    virtual int GetElementTypeName(unsigned long index, OdString& name) const;
    // The member's type description (OdMember::GetTypeDesc); null past the end.
    virtual OdMetaType* GetElementType(unsigned long index) const;
    // A basic-type member: typeId := its type id, 1; every other member and past the end: 0.
    virtual int ElementIsBasicType(unsigned long index, char& typeId) const;
    // True when cls is rootClass and text, resolved on cls without dictionary and without
    // following containers, gives a path equal to this one. A text that needs the dictionary
    // (a dotted path, a base relation without handle) does not resolve that way: false.
    virtual bool IsSameAs(const OdString& text, OdMetaClass* cls) const;

    // The class in which the first element was found; null for an empty path. Not owned.
    OdMetaClass* rootClass = nullptr;

private:
    std::vector<OdMember*> elements;  // not owned
};
