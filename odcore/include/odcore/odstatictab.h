// The dictionary's compiled-in knowledge of itself: the static class table of the classes a
// dictionary is made of (37 rows, null-ended, plus the OdParameterSet record outside it), the
// eight set types and the four indexes the kernel adds to them, the kernel's factory table of its
// own persistent classes, the makers and member-offset functions of the dictionary classes, and
// the class-name alias record. What a dictionary does with them (its class lists, their load,
// link and store order) belongs to the dictionary.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>

#include <odtypes/odstring.h>

#include <cstdint>
#include <functional>

class OdMetaPersClass;
class OdMetaTypeFactory;

// The static class table in its order, ended by a null pointer.
ODCORE_EXPORT extern const OdStaticClassDesc* const OdStaticClassTable[];
// The record of OdParameterSet (class 54), outside the table.
ODCORE_EXPORT extern const OdStaticClassDesc OdParameterSetStaticDesc;
// Number of rows of OdStaticClassTable (without the null end).
ODCORE_EXPORT int OdStaticClassTableSize();

// One of the dictionary's set types.
struct OdStaticSetType {
    const char* typeName;
    uint16_t classNumber;
    bool basicElements;   // OdMetaTypeSet of elementTypeId, else OdMetaPersClassSet of linkName
    int32_t itemaccmeth;  // 2 by pointer, 1 by value
    int32_t settype;
    const char* linkName;  // "__OdNoLink": elements described by no class
    uint8_t elementTypeId;
};
ODCORE_EXPORT extern const OdStaticSetType OdDictionarySetTypes[8];
// Makes the description of a set type with its loading constructor for base and identity id
// (null: none), with its type name and class id (version 0) and no factory row; null when
// memory runs out.
ODCORE_EXPORT OdMetaType* OdMakeDictionarySetType(const OdStaticSetType& setType, OdBase* base,
                                                  OdObjId* id = nullptr);

// Adds the kernel's indexes to a dictionary class description: "MetaTypeDescidIdx" and
// "MetaTypeNameIdx" to OdMetaType (class 1), "OdCNAodaxNameIdx" and "OdCNAaliasNameIdx" to
// OdClassNameAlias (class 52); other classes get none. Every object is made with its loading
// constructor for base and the identity nextWorkId gives. The number of index descriptions
// added (0, 2), or -2030 when memory runs out (nothing added).
ODCORE_EXPORT int OdAddDictionaryIndexes(OdMetaPersClass* desc, OdBase* base,
                                         const std::function<OdObjId()>& nextWorkId);

// The kernel's factory table: rows for the classes 99, 98, 95, 93, 89, 86, 85, 79, 75, 73, 69,
// 66, 64, 62, 60 in that order, then the end row. The classes fill their create and
// member-offset functions and object size in when they join the library
// (OdRegisterKernelFactory); until then a description bound to a row has no constructor.
ODCORE_EXPORT extern OdFactoryTab OdKernelFactoryTab[16];
// Fills the row of that kernel class: 0, or -2002 when the table has no row for it.
ODCORE_EXPORT int OdRegisterKernelFactory(uint16_t classNumber, OdObjectMaker create,
                                          OdMemberOffsetFn memberOffset, uint32_t objectSize);
// The static identity of a kernel persistent class (58 to 99), or null where no class has that
// number.
ODCORE_EXPORT const OdClassIdentifier* OdKernelClassIdentifier(uint16_t classNumber);

// The 18 factories that describe the kernel's persistent classes, in their order, with the
// member, inherit factories they list; null-ended.
class ODCORE_EXPORT OdDefaultTypeFactories {
public:
    OdDefaultTypeFactories();
    ~OdDefaultTypeFactories();
    OdMetaTypeFactory* const* List() const;

    OdDefaultTypeFactories(const OdDefaultTypeFactories&) = delete;
    OdDefaultTypeFactories& operator=(const OdDefaultTypeFactories&) = delete;

private:
    struct Parts;
    Parts* parts;
};

// A class-name alias of a dictionary (class 52): the application's class name and key, and the
// name the class goes by in the dictionary.
class ODCORE_EXPORT OdClassNameAlias : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;

    OdClassNameAlias();
    // A new pair, to be assigned to the dictionary and stored by the caller.
    OdClassNameAlias(const OdString& odaxClassName, const OdString& odaxKey,
                     const OdString& aliasClassName);
    OdClassNameAlias(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdClassNameAlias() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    OdString odaxClassName;
    OdString odaxKey;
    OdString aliasClassName;
};

// ---- makers: loading constructors of the concrete dictionary classes (null when memory runs
// out; with memory the object is built there) ----
#define OD_DECLARE_MAKER(Class) \
    ODCORE_EXPORT OdObject* OdMake##Class(OdBase*, OdObjId*, OdPtr2SurrTuple*&, void*);
OD_DECLARE_MAKER(OdMetaPersClass)
OD_DECLARE_MAKER(OdMetaPersContainer)
OD_DECLARE_MAKER(OdMetaNonPersClass)
OD_DECLARE_MAKER(OdMetaOnDemand)
OD_DECLARE_MAKER(OdInherit)
OD_DECLARE_MAKER(OdMetaPersClassSet)
OD_DECLARE_MAKER(OdMetaNonPersClassSet)
OD_DECLARE_MAKER(OdMetaTypeSet)
OD_DECLARE_MAKER(OdMetaOnDemandSet)
OD_DECLARE_MAKER(OdMetaContainerSet)
OD_DECLARE_MAKER(OdMetaBasicType)
OD_DECLARE_MAKER(OdTypeMember)
OD_DECLARE_MAKER(OdContainerMember)
OD_DECLARE_MAKER(OdPersContainerMember)
OD_DECLARE_MAKER(OdPersClassMember)
OD_DECLARE_MAKER(OdNonPersClassMember)
OD_DECLARE_MAKER(OdOnDemandMember)
OD_DECLARE_MAKER(OdIdxMemberEntry)
OD_DECLARE_MAKER(OdIdxClassEntry)
OD_DECLARE_MAKER(OdIdxCompoundEntry)
OD_DECLARE_MAKER(OdIdxFulltextEntry)
OD_DECLARE_MAKER(OdIdxDesc)
OD_DECLARE_MAKER(OdIndexDesc)
OD_DECLARE_MAKER(OdClassNameAlias)
OD_DECLARE_MAKER(OdParameterSet)
#undef OD_DECLARE_MAKER

// ---- member-offset functions: for the class's own identity the offset of its member number
// (0-based, in member-list order; -1 past the list), for another identity what the base class's
// function answers (0 at the end of the chain) ----
#define OD_DECLARE_OFFSETS(Class) \
    ODCORE_EXPORT int32_t OdOffsets##Class(const OdClassIdentifier*, int, int, void*);
OD_DECLARE_OFFSETS(OdMetaType)
OD_DECLARE_OFFSETS(OdMetaClass)
OD_DECLARE_OFFSETS(OdMetaPersClass)
OD_DECLARE_OFFSETS(OdMetaPersContainer)
OD_DECLARE_OFFSETS(OdMetaNonPersClass)
OD_DECLARE_OFFSETS(OdMetaOnDemand)
OD_DECLARE_OFFSETS(OdMetaContainer)
OD_DECLARE_OFFSETS(OdMetaBasicType)
OD_DECLARE_OFFSETS(OdMetaSet)
OD_DECLARE_OFFSETS(OdMetaClassSet)
OD_DECLARE_OFFSETS(OdMetaTypeSet)
OD_DECLARE_OFFSETS(OdMetaOnDemandSet)
OD_DECLARE_OFFSETS(OdMetaContainerSet)
OD_DECLARE_OFFSETS(OdMetaPersClassSet)
OD_DECLARE_OFFSETS(OdMetaNonPersClassSet)
OD_DECLARE_OFFSETS(OdMember)
OD_DECLARE_OFFSETS(OdClassMember)
OD_DECLARE_OFFSETS(OdOnDemandMember)
OD_DECLARE_OFFSETS(OdTypeMember)
OD_DECLARE_OFFSETS(OdContainerMember)
OD_DECLARE_OFFSETS(OdPersClassMember)
OD_DECLARE_OFFSETS(OdNonPersClassMember)
OD_DECLARE_OFFSETS(OdPersContainerMember)
OD_DECLARE_OFFSETS(OdInherit)
OD_DECLARE_OFFSETS(OdIdxEntry)
OD_DECLARE_OFFSETS(OdIdxDesc)
OD_DECLARE_OFFSETS(OdIndexDesc)
OD_DECLARE_OFFSETS(OdIdxMemberEntry)
OD_DECLARE_OFFSETS(OdIdxClassEntry)
OD_DECLARE_OFFSETS(OdIdxCompoundEntry)
OD_DECLARE_OFFSETS(OdIdxFulltextEntry)
OD_DECLARE_OFFSETS(OdClassNameAlias)
OD_DECLARE_OFFSETS(OdParameterSet)
#undef OD_DECLARE_OFFSETS
