// The row printer of query results: an object walker that writes one cell per member of an
// object through a result form (odobjectform.h). Basic values are printed by the type manager
// with the type's default format; an object pointer shows the object's identity ("(H/L#B)") or
// "empty"; a lazy reference its stored identity, (0/0#0) when never set; arrays, embedded
// objects and sets show only their kind ("array", "embedded object", "OdSet*", "OdObjectSet*",
// "OdOnDemandSet*", "d_Collection"). Every row ends with the console's end of line.
#pragma once

#include <odquery/odquery_export.h>

#include <odcore/odwalker.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;
class OdOqlConsole;
class OdObjectForm;
class OdMetaType;
class OdRef;

class ODQUERY_EXPORT OdFlatPrt : public OdObjectWalker {
public:
    // Walks with base's type manager (none without database).
    OdFlatPrt(OdBase* base, OdOqlConsole& console);
    ~OdFlatPrt() override;

    // "|" row, the member cells of the object at start (nothing for null), end of line.
    int PrintObjectRow(void* start, OdMetaType* cls, OdObjectForm* form, long row,
                       uint16_t expandEmbedded, uint16_t expandArrays);
    // "|" row, one cell with the value, end of line.
    int PrintValueRow(void* value, char typeId, OdObjectForm* form, long row,
                      uint16_t expandEmbedded, uint16_t expandArrays);
    // "|" row, the message and "| ", end of line.
    int PrintErrorRow(OdObjectForm* form, long row, const OdString& message);

    int HandleMember(void* address, OdMember* member) override;
    int HandleArrayElement(void* address, OdMember* member, unsigned long index) override;
    int HandleBaseType(void* address, char typeCode, unsigned long count) override;
    int HandleOdObjectPtr(OdObject** slot, OdMetaPersClass* cls) override;
    int HandleEmbeddedObject(void* address, OdMetaClass* cls) override;
    int HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand* type) override;
    int HandleTypeSet(OdSet* set, OdMetaTypeSet* type) override;
    int HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type) override;
    int HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type) override;
    int HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type) override;
    int HandlePersContainer(OdObject* container, OdMetaPersContainer* type) override;

    // A reference's stored identity as "(H/L#B)".
    static OdString FormatRef(const OdRef& ref);
    // "could not get object, err=" and the status.
    static OdString ErrorText(int status);

private:
    // The cell of the current column, then the next column.
    int Cell(const OdString& text);

    OdBase* base;
    OdObjectForm* form = nullptr;
    long column = 0;
    uint16_t expandEmbedded = 0;
    uint16_t expandArrays = 0;
    OdOqlConsole* console;
};
