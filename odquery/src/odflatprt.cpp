// The row printer of query results and the Print operations of the result handles.
#include <odquery/odflatprt.h>

#include <odquery/odobjectform.h>
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlhandle.h>

#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odptr2surr.h>
#include <odcore/odset.h>
#include <odcore/odtypename.h>

#include <odtypes/odtypemgr.h>

#include <cstdio>

namespace {

constexpr int kIllegalObject = -3011;
constexpr int kNoDesc = -3012;
// Handled apart from other failures: the row shows the error text, but the printing methods then
// turn the status into 0.
constexpr int kNoPermission = -2310;
constexpr uint32_t kArrayMember = 0x100;

OdTypeMgr* TypesOf(OdBase* base) { return base ? base->GetTypeMgr() : nullptr; }

// The database a class description belongs to.
OdBase* BaseOf(OdMetaType* cls) { return cls ? cls->GetBase() : nullptr; }

}  // namespace

// ---- OdFlatPrt ----------------------------------------------------------------------------------

OdFlatPrt::OdFlatPrt(OdBase* base, OdOqlConsole& console)
    : OdObjectWalker(TypesOf(base)), base(base), console(&console) {}

OdFlatPrt::~OdFlatPrt() = default;

// Writes the next cell of the current row. The column advances even when there is no form, and the
// handlers below return this 0 as their own status.
int OdFlatPrt::Cell(const OdString& text) {
    if (form) form->PrintCell(*console, static_cast<int32_t>(column), text);
    ++column;
    return 0;
}

// High 0, low 57 and block 3 give "(0/57#3)". Three 32-bit numbers need at most 30 digits plus
// four signs, so 64 characters are enough.
OdString OdFlatPrt::FormatRef(const OdRef& ref) {
    const OdObjId& id = ref.GetObjId();
    char text[64];
    std::snprintf(text, sizeof text, "(%u/%u#%u)", static_cast<unsigned>(id.GetHigh()),
                  static_cast<unsigned>(id.GetLow()), static_cast<unsigned>(id.GetBlock()));
    return OdString(text);
}

// Status -2310 gives "could not get object, err=-2310". The fixed part has 26 characters and a
// 32-bit number at most 11, which fits the buffer.
OdString OdFlatPrt::ErrorText(int status) {
    char text[64];
    std::snprintf(text, sizeof text, "could not get object, err=%d", status);
    return OdString(text);
}

// Starts a row and lets the walker visit the members of cls at start; the Handle methods below
// write the cells through Cell. The form, the column and the two expand fields are state of the
// current row, so they must be set before the walk begins.
int OdFlatPrt::PrintObjectRow(void* start, OdMetaType* cls, OdObjectForm* rowForm, long row,
                              uint16_t embedded, uint16_t arrays) {
    form = rowForm;
    column = 0;
    expandEmbedded = embedded;
    expandArrays = arrays;
    if (form) form->PrintRowStart(*console, static_cast<int32_t>(row));
    int status = 0;
    OdMetaClass* walked = cls ? cls->AsMetaClass() : nullptr;
    // With a null address or a description that is not a class, the row has no cells, but its line
    // is still ended and the result is 0.
    if (start && walked) status = (*this)(walked, start);
    *console << endl;
    return status;
}

int OdFlatPrt::PrintValueRow(void* value, char typeId, OdObjectForm* rowForm, long row,
                             uint16_t embedded, uint16_t arrays) {
    form = rowForm;
    column = 0;
    expandEmbedded = embedded;
    expandArrays = arrays;
    if (form) form->PrintRowStart(*console, static_cast<int32_t>(row));
    // A single value has no members to walk, so the handler is called directly and fills column 0.
    const int status = HandleBaseType(value, typeId, 0);
    *console << endl;
    return status;
}

// Prints the message as free text instead of a cell and leaves column alone, since the next
// ordinary row resets it. The result is 0 whatever went wrong, so callers keep the failure status
// themselves.
int OdFlatPrt::PrintErrorRow(OdObjectForm* rowForm, long row, const OdString& message) {
    form = rowForm;
    if (form) {
        form->PrintRowStart(*console, static_cast<int32_t>(row));
        form->PrintText(*console, message);
    }
    *console << endl;
    return 0;
}

// An array member takes one cell holding "array" and is not passed to the walker. Other members go
// to the base class, which leads to the handler for their kind.
int OdFlatPrt::HandleMember(void* address, OdMember* member) {
    if (member && (member->modifier & kArrayMember)) return Cell(OdString("array"));
    return OdObjectWalker::HandleMember(address, member);
}

// Writes no cell, so that array elements cannot shift the columns of the members after them.
int OdFlatPrt::HandleArrayElement(void*, OdMember*, unsigned long) { return 0; }

// The cell is written even without a type manager or an address; it is then blank, and the
// following members keep their columns.
int OdFlatPrt::HandleBaseType(void* address, char typeCode, unsigned long) {
    OdString text;
    OdTypeMgr* types = TypesOf(base);
    if (types && address) types->PrintToOdString(typeCode, text, address, nullptr, 1);
    return Cell(text);
}

// Receives the address of the pointer, not the object, so both levels are tested before the object
// is asked for its text.
int OdFlatPrt::HandleOdObjectPtr(OdObject** slot, OdMetaPersClass*) {
    if (!slot || !*slot) return Cell(OdString("empty"));
    OdString text;
    (*slot)->GetInfo(&text);
    return Cell(text);
}

int OdFlatPrt::HandleEmbeddedObject(void*, OdMetaClass*) {
    return Cell(OdString("embedded object"));
}

// Shows the identity stored in the reference; the object itself is not fetched for this.
int OdFlatPrt::HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand*) {
    if (!ref) return Cell(OdString("empty"));
    return Cell(FormatRef(ref->GetRef()));
}

// This handler and the other container handlers below print a fixed word and ignore their
// arguments, so a container takes one cell however many elements it has.
int OdFlatPrt::HandleTypeSet(OdSet*, OdMetaTypeSet*) { return Cell(OdString("OdSet*")); }

int OdFlatPrt::HandleNonPersClassSet(OdSet*, OdMetaNonPersClassSet*) {
    return Cell(OdString("OdSet*"));
}

int OdFlatPrt::HandlePersClassSet(OdObjectSet*, OdMetaPersClassSet*) {
    return Cell(OdString("OdObjectSet*"));
}

int OdFlatPrt::HandleOnDemandSet(OdObjectSet*, OdMetaOnDemandSet*) {
    return Cell(OdString("OdOnDemandSet*"));
}

int OdFlatPrt::HandlePersContainer(OdObject*, OdMetaPersContainer*) {
    return Cell(OdString("d_Collection"));
}

// ---- printing of the handles --------------------------------------------------------------------

int OdOqlRowHandle::PrintWithForm(OdOqlConsole& console, OdBase* database, OdMetaType* cls) {
    // The form must be built before PrintRows of the concrete handle runs, because that prints the
    // header and the rows from it. It lives only for this call.
    OdObjectForm form(database);
    form.Build(cls ? cls->AsMetaClass() : nullptr, 0, 0);
    return PrintRows(console, form);
}

int OdOqlRowHandle::PrintSingle(OdOqlConsole& console, OdMetaType* desc) {
    if (!desc) return kNoDesc;
    return PrintWithForm(console, base, desc);
}

// The header comes before the null test, so a handle without an object still prints it and then
// returns -3011. The status of the row itself is not passed on.
int OdOqlRowHandle::PrintSingleRow(OdOqlConsole& console, OdObjectForm& form, void* start,
                                   OdMetaType* cls) {
    form.PrintHeader(console);
    if (!start) return kIllegalObject;
    OdFlatPrt printer(base, console);
    printer.PrintObjectRow(start, cls, &form, 0, 0, 0);
    return 0;
}

int OdOqlObjectHandle::Print(OdOqlConsole& console) { return PrintSingle(console, desc); }

int OdOqlObjectHandle::PrintRows(OdOqlConsole& console, OdObjectForm& form) {
    return PrintSingleRow(console, form, GetVoidPtr(), desc);
}

int OdOqlNPObjectHandle::Print(OdOqlConsole& console) { return PrintSingle(console, desc); }

int OdOqlNPObjectHandle::PrintRows(OdOqlConsole& console, OdObjectForm& form) {
    return PrintSingleRow(console, form, buffer, desc);
}

namespace {

// The persistent class a lazy-reference description references.
OdMetaPersClass* ReferencedClass(OdMetaType* desc) {
    OdMetaOnDemand* reference = desc ? desc->AsMetaOnDemand() : nullptr;
    OdMetaType* cls = reference ? reference->GetLinkDesc() : nullptr;
    return cls ? cls->AsMetaPersClass() : nullptr;
}

}  // namespace

// The columns come from the referenced class, not from the reference, and PrintRows walks the
// loaded object with that same class.
int OdOqlOnDemandHandle::Print(OdOqlConsole& console) {
    if (!desc) return kNoDesc;
    return PrintWithForm(console, base, ReferencedClass(desc));
}

int OdOqlOnDemandHandle::PrintRows(OdOqlConsole& console, OdObjectForm& form) {
    form.PrintHeader(console);
    if (!reference) return kIllegalObject;
    OdFlatPrt printer(base, console);
    OdObject* object = nullptr;
    const int status = reference->Get(object, nullptr, nullptr, 1);
    if (status == 0 && object) {
        // The row is read straight from the object's memory, so Unget has to wait until it is
        // printed.
        printer.PrintObjectRow(object->GetBaseAddress(), ReferencedClass(desc), &form, 0, 0, 0);
        reference->Unget(object);
        return 0;
    }
    // A status of -2310 prints a row ending in "err=-2310" and returns 0; another failure prints
    // its row and is also returned.
    printer.PrintErrorRow(&form, 1, OdFlatPrt::ErrorText(status));
    return status == kNoPermission ? 0 : status;
}

OdMetaPersClass* OdOqlObjectSetHandle::ElementClass(bool) {
    OdMetaType* element = desc ? desc->GetLinkDesc() : nullptr;
    return element ? element->AsMetaPersClass() : nullptr;
}

// When printing, the set's own description is tried first. Otherwise, or when that is null, the
// description is looked up in the set's database by class id.
OdMetaPersClass* OdOqlAllSetHandle::ElementClass(bool forPrint) {
    if (!set) return nullptr;
    OdMetaType* cls = forPrint ? set->GetMetaType() : nullptr;
    if (!cls) cls = GetMetaType(set->GetBase(), const_cast<OdClassId&>(set->GetDescId()));
    return cls ? cls->AsMetaPersClass() : nullptr;
}

// Two links are followed: from the set to the description of its references, and from there to the
// class.
OdMetaPersClass* OdOqlOnDemandSetHandle::ElementClass(bool) {
    return ReferencedClass(desc ? desc->GetLinkDesc() : nullptr);
}

// An all-set handle may do without desc, because its ElementClass asks the set instead; other
// handles return -3012.
int OdOqlObjectSetBase::PrintSet(OdOqlConsole& console) {
    if (!asAllSetHandle() && !desc) return kNoDesc;
    if (!set) return kIllegalObject;
    OdMetaPersClass* cls = ElementClass(true);
    if (!cls) return kNoDesc;
    OdObjectForm form(BaseOf(cls));
    form.Build(cls, 0, 0);
    return PrintRows(console, form);
}

int OdOqlObjectSetBase::PrintSetRows(OdOqlConsole& console, OdObjectForm& form) {
    if (!asAllSetHandle() && !desc) return kNoDesc;
    if (!set) return kIllegalObject;
    OdMetaPersClass* cls = ElementClass(false);
    if (!cls) return kNoDesc;
    form.PrintHeader(console);
    OdFlatPrt printer(BaseOf(cls), console);
    // The count is read once, before the loop. With n = 3, positions 0, 1 and 2 are printed as
    // rows 1, 2 and 3.
    const long n = static_cast<long>(set->GetNum());
    int status = 0;
    for (long position = 0; position < n; ++position) {
        OdObject* object = nullptr;
        status = set->Get(object, position, OdSTART, nullptr, nullptr);
        if (status == 0 && object) {
            printer.PrintObjectRow(object->GetBaseAddress(), cls, &form, position + 1, 0, 0);
        } else {
            // A failure takes up one row and the loop goes on. Each Get overwrites status, so the
            // value returned at the end is that of the last position.
            printer.PrintErrorRow(&form, position + 1, OdFlatPrt::ErrorText(status));
            if (status == kNoPermission) status = 0;
        }
        // Tested apart from status, so an object that came with an error is also given back, and
        // only after its row is printed.
        if (object) set->Unget(object, nullptr, nullptr);
    }
    return status;
}

// Basic values are read into a buffer from the type manager, class objects into an instance made
// by the element class. A description of neither kind gives -3012.
int OdOqlSetHandle::Print(OdOqlConsole& console) {
    if (!set) return kIllegalObject;
    if (OdMetaTypeSet* typeSet = desc ? desc->AsMetaTypeSet() : nullptr) {
        const char typeId = static_cast<char>(typeSet->typeId);
        OdObjectForm form(base);
        form.AddTypeColumn(typeId, name);
        form.PrintHeader(console);
        OdFlatPrt printer(base, console);
        OdTypeMgr* types = TypesOf(base);
        if (!types) return kIllegalObject;
        // One buffer serves all elements; each baseGet fills it anew, so a row must be printed
        // before the next Seek.
        void* value = types->Create(typeId, 1);
        if (!value) return -2014;
        int status = 0;
        for (long position = 0; status == 0 && set->Seek(position, OdSTART) == 0; ++position) {
            status = set->baseGet(value);
            if (status == 0) {
                printer.PrintValueRow(value, typeId, &form, position + 1, 0, 0);
            } else {
                printer.PrintErrorRow(&form, position + 1, OdFlatPrt::ErrorText(status));
                // The loop runs only while status is 0, so this reset lets it continue. A -2310 at
                // position 4 prints row 5 and goes on to position 5; another error prints row 5
                // and stops.
                if (status == kNoPermission) status = 0;
            }
        }
        // Reached however the loop ends, with the same type code and last argument as Create.
        types->Delete(typeId, value, 1);
        return status;
    }
    if (desc && desc->AsMetaClassSet()) {
        OdMetaType* cls = ElementClass();
        if (!cls) return kNoDesc;
        OdObjectForm form(BaseOf(cls));
        form.Build(cls->AsMetaClass(), 0, 0);
        form.PrintHeader(console);
        OdFlatPrt printer(BaseOf(cls), console);
        OdPtr2SurrTuple* tuple = nullptr;
        void* object = cls->MakeObject(nullptr, nullptr, tuple, nullptr);
        // Errors do not end this loop. If no object could be made, every position Seek reaches
        // gets a row with err=-2014, and the method still returns 0.
        for (long position = 0; set->Seek(position, OdSTART) == 0; ++position) {
            const int status = object ? set->baseGet(object) : -2014;
            if (status == 0)
                printer.PrintObjectRow(object, cls, &form, position + 1, 0, 0);
            else
                printer.PrintErrorRow(&form, position + 1, OdFlatPrt::ErrorText(status));
        }
        if (object) cls->DestroyObject(object);
        return 0;
    }
    return kNoDesc;
}

// Prints a lone value as a table of one column; the same typeId sets up the column and formats the
// value.
int OdOqlBaseTypeHandle::Print(OdOqlConsole& console) {
    if (!value) return kIllegalObject;
    OdObjectForm form(base);
    form.AddTypeColumn(typeId, name);
    form.PrintHeader(console);
    OdFlatPrt printer(base, console);
    printer.PrintValueRow(value, typeId, &form, 0, 0, 0);
    return 0;
}
