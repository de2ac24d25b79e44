// Description factories: small compiled records from which the kernel builds descriptions in a
// dictionary without reading a schema. A caller builds a tree of factories (a class factory lists
// inherit, member and index factories; an index factory lists index member factories) and asks
// the top ones to Make their descriptions. Everything a factory makes is assigned to the given
// dictionary (with none it stays transient). A factory owns its strings, not the factories it
// lists (the caller's arrays) nor what it makes. A listed factory that makes nothing fails the
// enclosing Make: nothing is appended, what was made is destroyed and null is returned.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odset.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdClassDict;
class OdMetaType;
class OdMember;
class OdInherit;
class OdIndexDesc;
class OdIdxDesc;
class OdIdxEntry;
class OdObject;

// Element kinds of set factories and member kinds of member factories.
inline constexpr unsigned long OdFACTORY_ONDEMAND = 1;
inline constexpr unsigned long OdFACTORY_NONPERS_CLASS = 2;
inline constexpr unsigned long OdFACTORY_PERS_CLASS = 4;
inline constexpr unsigned long OdFACTORY_CONTAINER = 8;
// The type id of class-kind elements and members.
inline constexpr char OdFACTORY_CLASS_TYPE = 100;

class ODCORE_EXPORT OdMetaTypeFactory {
public:
    OdMetaTypeFactory(const OdClassId& classId, const OdString& typeName);
    virtual ~OdMetaTypeFactory();

    // Create, then descid := the factory's class id and typename := its type name. Null when
    // Create makes nothing.
    virtual OdMetaType* Make(OdClassDict* dict);

    // Describes the kernel's own persistent classes (users, groups, individuals, rights,
    // clusters, byte-stream storage) in dict through AddBuiltinDescs, but only when dict has no
    // application class yet. Reports nothing.
    static void MakeDefaultTypeDescs(OdClassDict* dict);

    const OdClassId& GetClassId() const { return classId; }
    const OdString& GetTypeName() const { return typeName; }

    OdMetaTypeFactory(const OdMetaTypeFactory&) = delete;
    OdMetaTypeFactory& operator=(const OdMetaTypeFactory&) = delete;

protected:
    virtual OdMetaType* Create(OdClassDict* dict) = 0;

    OdClassId classId;
    OdString typeName;
};

class ODCORE_EXPORT OdMetaSetFactory : public OdMetaTypeFactory {
public:
    // A set of class elements (element type id 100): element kind 1 lazy references (link name
    // element name + "OnDemand"), 2 non-persistent objects, 4 persistent objects (by pointer).
    OdMetaSetFactory(const OdClassId& classId, OdSetType setType, OdAccessMethod accessMethod,
                     unsigned long elementKind, const OdString& elementName,
                     const OdString& typeName);
    // A set of basic values of elementTypeId (item access 1); the element name is not kept.
    OdMetaSetFactory(const OdClassId& classId, OdSetType setType, char elementTypeId,
                     const OdString& elementName, const OdString& typeName);
    ~OdMetaSetFactory() override;

protected:
    // Null for element type 100 with an element kind other than 1, 2, 4.
    OdMetaType* Create(OdClassDict* dict) override;

    int32_t accessMethod;
    OdSetType setType;
    unsigned long elementKind;
    OdString elementName;
    uint8_t elementTypeId;
};

class ODCORE_EXPORT OdMetaOnDemandFactory : public OdMetaTypeFactory {
public:
    // Type name className + "OnDemand", referring to className.
    OdMetaOnDemandFactory(const OdClassId& classId, const OdString& className);
    ~OdMetaOnDemandFactory() override;

protected:
    OdMetaType* Create(OdClassDict* dict) override;

    OdString referencedClass;
};

class OdInheritFactory;
class OdMemberFactory;
class OdIndexFactory;

class ODCORE_EXPORT OdClassFactory : public OdMetaTypeFactory {
public:
    // kind bit 1 (value 2): non-persistent class; clear: persistent (the kernel uses 4). Bits
    // 0 to 2 of attributes become those of classattr.
    OdClassFactory(const OdClassId& classId, unsigned long kind, int32_t classType,
                   const OdString& name, unsigned long attributes, unsigned short numInherits,
                   OdInheritFactory** inherits, unsigned short numMembers,
                   OdMemberFactory** members, unsigned short numIndexes,
                   OdIndexFactory** indexes);
    ~OdClassFactory() override;

protected:
    // The class with its index descriptions (persistent classes), inherit records and members
    // in list order, all assigned (AssignAll). Null, with everything made destroyed, when a
    // listed factory makes nothing.
    OdMetaType* Create(OdClassDict* dict) override;

    unsigned long kind;
    int32_t classType;
    unsigned long attributes;
    unsigned short numInherits;
    OdInheritFactory** inherits;
    unsigned short numMembers;
    OdMemberFactory** members;
    unsigned short numIndexes;
    OdIndexFactory** indexes;
};

class ODCORE_EXPORT OdMemberFactory {
public:
    // A member of a class kind (type id 100): kind 1 lazy reference, 2 non-persistent class,
    // 4 persistent class, 8 container; typeName is its linkname.
    OdMemberFactory(int32_t accessSpecifier, int32_t storageClass, unsigned long modifier,
                    unsigned long memberKind, const OdString& typeName, int32_t accessMethod,
                    OdString memberName, unsigned long numArrItems);
    // A basic-type member (access method 1).
    OdMemberFactory(int32_t accessSpecifier, int32_t storageClass, unsigned long modifier,
                    char typeId, const OdString& memberName, unsigned long numArrItems);
    virtual ~OdMemberFactory();

    // The member: an array (modifier 0x100) when the factory's modifier has 0x100 or its item
    // count is not 0, NumArrItems the count; otherwise NumArrItems 1. Modifier bits 0-7 and 9
    // come from the factory. Null for type id 100 with a member kind other than 1, 2, 4, 8.
    virtual OdMember* Make(OdClassDict* dict);

    OdMemberFactory(const OdMemberFactory&) = delete;
    OdMemberFactory& operator=(const OdMemberFactory&) = delete;

protected:
    OdString memberName;
    int32_t accessMethod;
    int32_t accessSpecifier;
    int32_t storageClass;
    unsigned long modifier;
    unsigned long numArrItems;
    unsigned long memberKind;
    OdString typeName;
    uint8_t typeId;
};

class ODCORE_EXPORT OdInheritFactory {
public:
    OdInheritFactory(unsigned long attributes, const OdString& baseClassName);
    virtual ~OdInheritFactory();

    // A relation with classname and attr bit 0 of the factory.
    virtual OdInherit* Make(OdClassDict* dict);

    OdInheritFactory(const OdInheritFactory&) = delete;
    OdInheritFactory& operator=(const OdInheritFactory&) = delete;

protected:
    unsigned long attributes;
    OdString baseClassName;
};

class OdIndexMemberFactory;

class ODCORE_EXPORT OdIndexFactory {
public:
    OdIndexFactory(OdString indexName, OdString className, unsigned short count,
                   OdIndexMemberFactory** memberFactories);
    // Gives back its count on the shared definition.
    virtual ~OdIndexFactory();

    // A new index description on the factory's shared definition (built on the first call:
    // one entry, or a compound entry of all entries for two and more). Null when the factory
    // lists no index member factory or one of them makes nothing.
    virtual OdIndexDesc* Make(OdClassDict* dict);

    OdIndexFactory(const OdIndexFactory&) = delete;
    OdIndexFactory& operator=(const OdIndexFactory&) = delete;

protected:
    OdString indexName;
    OdString className;
    unsigned short count;
    OdIndexMemberFactory** memberFactories;
    OdIdxDesc* shared = nullptr;
};

class ODCORE_EXPORT OdIndexMemberFactory {
public:
    OdIndexMemberFactory(unsigned short count, const OdString* names, unsigned short significance);
    virtual ~OdIndexMemberFactory();

    // One name: a member entry with the significance. More: a class entry per name but the
    // last, each hung under the one before, then the member entry with the significance. The
    // first entry is returned; null for an empty path.
    virtual OdIdxEntry* Make(OdClassDict* dict);

    OdIndexMemberFactory(const OdIndexMemberFactory&) = delete;
    OdIndexMemberFactory& operator=(const OdIndexMemberFactory&) = delete;

protected:
    unsigned short count;
    const OdString* names;
    unsigned short significance;
};
