// Result handles: every value the query library hands around (a query's result and the values
// the analyser works with) travels in a handle that holds a pointer to the value, its dictionary
// description, its database and whether it owns the value.
//
// Nine kinds: persistent object, non-persistent object (an object's bytes outside the
// database), lazy reference, object set, class extent, lazy-reference set, basic container, value
// set (basic values or class objects held by value) and a single basic value. A copy (Clone, the
// copy constructors) never owns. An owning handle releases its value when destroyed:
//
//   object              Forget on the object (the owning handle took one reference of its own)
//   non-persistent      the buffer is destroyed through its class description (DestroyObject)
//   lazy reference      Forget through the reference
//   sets, container     the set or container is destroyed
//   basic value         the type manager's Delete of one value of its type id
//
// and then destroys its association: the query creator's list element that produced the set the
// handle holds, taken out of the list when the list still holds it.
//
// Element access: GetElement(out, i) hands out a new handle for the element at the zero-based
// position i, UngetElement takes it back; a single value is a set of one (index 0 a clone, any
// other -2005). Operations answer 0 or a negative code and throw nothing.
#pragma once

#include <odquery/odquery_export.h>

#include <odtypes/odstring.h>

#include <cstdint>
#include <memory>

class OdBase;
class OdObject;
class OdOnDemand;
class OdObjectSet;
class OdAllSet;
class OdOnDemandSet;
class OdBasicContainer;
class OdSet;
class OdMetaType;
class OdMetaOnDemand;
class OdMetaPersClass;
class OdOqlConsole;
class OdObjectForm;
class OdExtractionSet;
class VList;
class VListObj;

class OdOqlObjectHandle;
class OdOqlNPObjectHandle;
class OdOqlBaseTypeHandle;
class OdOqlOnDemandHandle;
class OdOqlObjectSetHandle;
class OdOqlAllSetHandle;
class OdOqlSetHandle;
class OdOqlOnDemandSetHandle;
class OdOqlBasicContainerHandle;

// The link between a result handle and the query creator's list element of its set.
class ODQUERY_EXPORT OdQueryCreatorAssociation {
public:
    OdQueryCreatorAssociation(VList* list, VListObj* element) : List(list), Element(element) {}
    // Takes the element out of the list and destroys it, when both are set and the list still
    // holds the element; otherwise touches nothing.
    ~OdQueryCreatorAssociation();
    OdQueryCreatorAssociation(const OdQueryCreatorAssociation&) = delete;
    OdQueryCreatorAssociation& operator=(const OdQueryCreatorAssociation&) = delete;

    VList* List;
    VListObj* Element;
};

class ODQUERY_EXPORT OdOqlHandle {
public:
    // Not owning, no database, no association (kept for handles that only carry a value away).
    OdOqlHandle() = default;
    OdOqlHandle(OdBase* base, uint16_t autoDelete, OdQueryCreatorAssociation* association = nullptr)
        : autoDelete(autoDelete), base(base), association(association) {}
    OdOqlHandle& operator=(const OdOqlHandle&) = delete;
    // An owning handle destroys its association.
    virtual ~OdOqlHandle();

    virtual OdOqlHandle* Clone();
    virtual int Print(OdOqlConsole& console);
    // -3029 here.
    virtual int CreateExtractionSet(OdExtractionSet*& out, long expectedNum);
    virtual int GetElement(OdOqlHandle*& out, long index);
    virtual int UngetElement(OdOqlHandle* element);
    // 1 here.
    virtual long GetNum();
    virtual void* GetVoidPtr();
    virtual OdObject* cast2OdObject();
    virtual OdOnDemand* cast2OdOnDemand();
    virtual OdObjectSet* cast2OdObjectSet();
    virtual OdAllSet* cast2OdAllSet();
    virtual OdSet* cast2OdSet();
    virtual OdOnDemandSet* cast2OdOnDemandSet();
    virtual OdBasicContainer* cast2OdBasicContainer();
    virtual OdOqlObjectHandle* asObjectHandle();
    virtual OdOqlNPObjectHandle* asNPObjectHandle();
    virtual OdOqlBaseTypeHandle* asBaseTypeHandle();
    virtual OdOqlOnDemandHandle* asOnDemandHandle();
    virtual OdOqlObjectSetHandle* asObjectSetHandle();
    virtual OdOqlAllSetHandle* asAllSetHandle();
    virtual OdOqlSetHandle* asSetHandle();
    virtual OdOqlOnDemandSetHandle* asOnDemandSetHandle();
    virtual OdOqlBasicContainerHandle* asBasicContainerHandle();
    virtual uint16_t isOdObject();
    virtual uint16_t isOdOnDemand();
    virtual uint16_t isOdObjectSet();
    virtual uint16_t isOdAllSet();
    virtual uint16_t isOdSet();
    virtual uint16_t isOdOnDemandSet();
    virtual uint16_t isOdBasicContainer();
    virtual uint16_t isBaseType();
    virtual uint16_t isCollection();
    virtual uint16_t isNonPersistentObject();
    virtual OdMetaType* GetDesc();
    // 100 (any type) here.
    virtual char GetTypeId();
    virtual void AutoDeleteResultValue(uint16_t on);

    // A copy of handle that shares its value: the first call moves the value's ownership (and the
    // association) into a keeper that handle and every copy made from it hold together; the value
    // goes when the last of them is destroyed. Null when the kind cannot be copied.
    static OdOqlHandle* ShareValue(OdOqlHandle* handle);
    // True while the value is kept by a keeper shared with other handles.
    bool SharesValue() const { return keeper != nullptr; }

    // One more reference on the handle's object: the new count, 0 without object.
    int RememberObject();
    // Destroys the association whatever autoDelete says.
    void ReleaseAssociation();

    uint16_t GetAutoDelete() const { return autoDelete; }
    OdBase* GetBase() const { return base; }
    OdQueryCreatorAssociation* GetAssociation() const { return association; }

protected:
    // Copies base and the shared keeper; a copy never owns and starts without association.
    OdOqlHandle(const OdOqlHandle& other)
        : autoDelete(0), base(other.base), keeper(other.keeper) {}
    // The status of a single value's GetElement: index 0 a clone, else -2005.
    int SingleElement(OdOqlHandle*& out, long index);

    uint16_t autoDelete = 0;
    OdBase* base = nullptr;
    OdQueryCreatorAssociation* association = nullptr;
    // The owning handle of a shared value (see ShareValue), or null.
    std::shared_ptr<OdOqlHandle> keeper;
};

// Handles that print their rows into a form built by Print.
class ODQUERY_EXPORT OdOqlRowHandle : public OdOqlHandle {
public:
    using OdOqlHandle::OdOqlHandle;
    virtual int PrintRows(OdOqlConsole& console, OdObjectForm& form) = 0;

protected:
    OdOqlRowHandle(const OdOqlRowHandle& other) = default;
    // Builds a form for database from cls and prints the rows: PrintRows' answer.
    int PrintWithForm(OdOqlConsole& console, OdBase* database, OdMetaType* cls);
    // A single object: -3012 without description, else a form of the handle's database.
    int PrintSingle(OdOqlConsole& console, OdMetaType* desc);
    // The header, then row 0 of the object at start (-3011 without one).
    int PrintSingleRow(OdOqlConsole& console, OdObjectForm& form, void* start, OdMetaType* cls);
};

class ODQUERY_EXPORT OdOqlObjectHandle : public OdOqlRowHandle {
public:
    // An owning handle takes one reference of its own on a non-null object.
    OdOqlObjectHandle(OdObject* object, OdMetaType* desc, OdBase* base, uint16_t autoDelete);
    // desc from the object (null for a null object).
    OdOqlObjectHandle(OdObject* object, OdBase* base, uint16_t autoDelete);
    OdOqlObjectHandle(const OdOqlObjectHandle& other);
    ~OdOqlObjectHandle() override;

    OdOqlHandle* Clone() override;
    int Print(OdOqlConsole& console) override;
    int PrintRows(OdOqlConsole& console, OdObjectForm& form) override;
    int CreateExtractionSet(OdExtractionSet*& out, long expectedNum) override;
    int GetElement(OdOqlHandle*& out, long index) override;
    int UngetElement(OdOqlHandle* element) override;
    void* GetVoidPtr() override;
    OdObject* cast2OdObject() override { return object; }
    OdOqlObjectHandle* asObjectHandle() override { return this; }
    uint16_t isOdObject() override { return 1; }
    OdMetaType* GetDesc() override { return desc; }

private:
    OdObject* object;
    OdMetaType* desc;
};

class ODQUERY_EXPORT OdOqlNPObjectHandle : public OdOqlRowHandle {
public:
    // An owning handle destroys buffer through desc, which must have made it (MakeObject).
    OdOqlNPObjectHandle(void* buffer, uint16_t size, OdMetaType* desc, OdBase* base,
                        uint16_t autoDelete);
    OdOqlNPObjectHandle(const OdOqlNPObjectHandle& other);
    ~OdOqlNPObjectHandle() override;

    OdOqlHandle* Clone() override;
    int Print(OdOqlConsole& console) override;
    int PrintRows(OdOqlConsole& console, OdObjectForm& form) override;
    int CreateExtractionSet(OdExtractionSet*& out, long expectedNum) override;
    int GetElement(OdOqlHandle*& out, long index) override;
    int UngetElement(OdOqlHandle* element) override;
    void* GetVoidPtr() override { return buffer; }
    OdOqlNPObjectHandle* asNPObjectHandle() override { return this; }
    uint16_t isNonPersistentObject() override { return 1; }
    OdMetaType* GetDesc() override { return desc; }
    uint16_t GetSize() const { return size; }

private:
    void* buffer;
    OdMetaType* desc;
    uint16_t size;
};

class ODQUERY_EXPORT OdOqlOnDemandHandle : public OdOqlRowHandle {
public:
    // An owning handle takes one reference through a non-null reference.
    OdOqlOnDemandHandle(OdOnDemand* reference, OdMetaOnDemand* desc, OdBase* base,
                        uint16_t autoDelete);
    OdOqlOnDemandHandle(const OdOqlOnDemandHandle& other);
    ~OdOqlOnDemandHandle() override;

    OdOqlHandle* Clone() override;
    int Print(OdOqlConsole& console) override;
    int PrintRows(OdOqlConsole& console, OdObjectForm& form) override;
    int CreateExtractionSet(OdExtractionSet*& out, long expectedNum) override;
    int GetElement(OdOqlHandle*& out, long index) override;
    int UngetElement(OdOqlHandle* element) override;
    // Loads the referenced object (it stays loaded): its start address, or null.
    void* GetVoidPtr() override;
    OdOnDemand* cast2OdOnDemand() override { return reference; }
    OdOqlOnDemandHandle* asOnDemandHandle() override { return this; }
    uint16_t isOdOnDemand() override { return 1; }
    OdMetaType* GetDesc() override;

private:
    OdOnDemand* reference;
    OdMetaOnDemand* desc;
};

// The three kinds over an OdObjectSet (object set, extent, lazy-reference set).
class ODQUERY_EXPORT OdOqlObjectSetBase : public OdOqlRowHandle {
public:
    OdOqlObjectSetBase(OdObjectSet* set, OdMetaType* desc, OdBase* base, uint16_t autoDelete,
                       OdQueryCreatorAssociation* association);
    ~OdOqlObjectSetBase() override;

    // -3011 without set; the kernel's status, or 0 with a new owning object handle.
    int GetElement(OdOqlHandle*& out, long index) override;
    int UngetElement(OdOqlHandle* element) override;
    long GetNum() override;
    uint16_t isCollection() override { return 1; }

protected:
    OdOqlObjectSetBase(const OdOqlObjectSetBase& other);
    // The persistent element class the rows are printed with, or null.
    virtual OdMetaPersClass* ElementClass(bool forPrint) = 0;
    int PrintSet(OdOqlConsole& console);
    int PrintSetRows(OdOqlConsole& console, OdObjectForm& form);

    OdObjectSet* set;
    OdMetaType* desc;
};

class ODQUERY_EXPORT OdOqlObjectSetHandle : public OdOqlObjectSetBase {
public:
    OdOqlObjectSetHandle(OdObjectSet* set, OdMetaType* desc, OdBase* base, uint16_t autoDelete,
                         OdQueryCreatorAssociation* association);
    OdOqlObjectSetHandle(const OdOqlObjectSetHandle& other) = default;
    OdOqlHandle* Clone() override;
    int Print(OdOqlConsole& console) override { return PrintSet(console); }
    int PrintRows(OdOqlConsole& console, OdObjectForm& form) override {
        return PrintSetRows(console, form);
    }
    int CreateExtractionSet(OdExtractionSet*& out, long expectedNum) override;
    OdObjectSet* cast2OdObjectSet() override { return set; }
    OdOqlObjectSetHandle* asObjectSetHandle() override { return this; }
    uint16_t isOdObjectSet() override { return 1; }
    OdMetaType* GetDesc() override { return desc; }

protected:
    OdMetaPersClass* ElementClass(bool forPrint) override;
};

class ODQUERY_EXPORT OdOqlAllSetHandle : public OdOqlObjectSetBase {
public:
    OdOqlAllSetHandle(OdAllSet* extent, OdBase* base, uint16_t autoDelete,
                      OdQueryCreatorAssociation* association);
    OdOqlAllSetHandle(const OdOqlAllSetHandle& other) = default;
    OdOqlHandle* Clone() override;
    int Print(OdOqlConsole& console) override { return PrintSet(console); }
    int PrintRows(OdOqlConsole& console, OdObjectForm& form) override {
        return PrintSetRows(console, form);
    }
    OdAllSet* cast2OdAllSet() override;
    OdOqlAllSetHandle* asAllSetHandle() override { return this; }
    uint16_t isOdAllSet() override { return 1; }
    OdMetaType* GetDesc() override { return nullptr; }

protected:
    OdMetaPersClass* ElementClass(bool forPrint) override;
};

class ODQUERY_EXPORT OdOqlOnDemandSetHandle : public OdOqlObjectSetBase {
public:
    OdOqlOnDemandSetHandle(OdOnDemandSet* set, OdMetaType* desc, OdBase* base,
                           uint16_t autoDelete, OdQueryCreatorAssociation* association);
    OdOqlOnDemandSetHandle(const OdOqlOnDemandSetHandle& other) = default;
    OdOqlHandle* Clone() override;
    int Print(OdOqlConsole& console) override { return PrintSet(console); }
    int PrintRows(OdOqlConsole& console, OdObjectForm& form) override {
        return PrintSetRows(console, form);
    }
    int CreateExtractionSet(OdExtractionSet*& out, long expectedNum) override;
    // An element whose object is still referenced elsewhere stays alive and owning.
    int UngetElement(OdOqlHandle* element) override;
    OdOnDemandSet* cast2OdOnDemandSet() override;
    OdOqlOnDemandSetHandle* asOnDemandSetHandle() override { return this; }
    uint16_t isOdOnDemandSet() override { return 1; }
    OdMetaType* GetDesc() override { return desc; }

protected:
    OdMetaPersClass* ElementClass(bool forPrint) override;
};

class ODQUERY_EXPORT OdOqlBasicContainerHandle : public OdOqlRowHandle {
public:
    OdOqlBasicContainerHandle(OdBasicContainer* container, OdMetaType* desc, OdBase* base,
                              uint16_t autoDelete, OdQueryCreatorAssociation* association);
    OdOqlBasicContainerHandle(const OdOqlBasicContainerHandle& other);
    ~OdOqlBasicContainerHandle() override;

    OdOqlHandle* Clone() override;
    // -3012 without description, else -2999; nothing is written.
    int Print(OdOqlConsole& console) override;
    int PrintRows(OdOqlConsole& console, OdObjectForm& form) override;
    int CreateExtractionSet(OdExtractionSet*& out, long expectedNum) override;
    // The container holds lazy references: the one at index is loaded into a new owning
    // object handle. -3011 without container, -2005 past the end, the load's status.
    int GetElement(OdOqlHandle*& out, long index) override;
    int UngetElement(OdOqlHandle* element) override;
    long GetNum() override;
    OdBasicContainer* cast2OdBasicContainer() override { return container; }
    OdOqlBasicContainerHandle* asBasicContainerHandle() override { return this; }
    uint16_t isOdBasicContainer() override { return 1; }
    uint16_t isCollection() override { return 1; }
    OdMetaType* GetDesc() override { return desc; }

private:
    OdBasicContainer* container;
    OdMetaType* desc;
};

class ODQUERY_EXPORT OdOqlSetHandle : public OdOqlHandle {
public:
    // A null name gives "no_name".
    OdOqlSetHandle(OdSet* set, OdMetaType* desc, OdBase* base, const OdString* name,
                   uint16_t autoDelete);
    OdOqlSetHandle(const OdOqlSetHandle& other);
    ~OdOqlSetHandle() override;

    OdOqlHandle* Clone() override;
    int Print(OdOqlConsole& console) override;
    int CreateExtractionSet(OdExtractionSet*& out, long expectedNum) override;
    // Basic values: a base-type handle over a copy (not owning); class objects: a
    // non-persistent-object handle over a copy made by the element class (not owning).
    int GetElement(OdOqlHandle*& out, long index) override;
    // Frees the copy of an element handed out by GetElement.
    int UngetElement(OdOqlHandle* element) override;
    long GetNum() override;
    OdSet* cast2OdSet() override { return set; }
    OdOqlSetHandle* asSetHandle() override { return this; }
    uint16_t isOdSet() override { return 1; }
    uint16_t isCollection() override { return 1; }
    OdMetaType* GetDesc() override { return desc; }
    const OdString& GetName() const { return name; }

private:
    // The element class of a set of class objects (persistent or not), or null.
    OdMetaType* ElementClass() const;

    OdSet* set;
    OdMetaType* desc;
    OdString name;
};

class ODQUERY_EXPORT OdOqlBaseTypeHandle : public OdOqlHandle {
public:
    // A null name gives "no_name". An owning handle deletes value through base's type manager.
    OdOqlBaseTypeHandle(void* value, char typeId, OdBase* base, const OdString* name,
                        uint16_t autoDelete);
    OdOqlBaseTypeHandle(const OdOqlBaseTypeHandle& other);
    ~OdOqlBaseTypeHandle() override;

    OdOqlHandle* Clone() override;
    int Print(OdOqlConsole& console) override;
    int CreateExtractionSet(OdExtractionSet*& out, long expectedNum) override;
    int GetElement(OdOqlHandle*& out, long index) override;
    int UngetElement(OdOqlHandle* element) override;
    void* GetVoidPtr() override { return value; }
    OdOqlBaseTypeHandle* asBaseTypeHandle() override { return this; }
    uint16_t isBaseType() override { return 1; }
    OdMetaType* GetDesc() override { return nullptr; }
    char GetTypeId() override { return typeId; }
    const OdString& GetName() const { return name; }

private:
    void* value;
    char typeId;
    OdString name;
};
