// The object-manager test database with the kernel's property and footprint classes described
// as a stored dictionary describes them (a dictionary built in memory has only the user, right,
// cluster and storage classes of the kernel), bound to the kernel's own factory rows.
#pragma once

#include <odcore/odfactory.h>
#include <odcore/odstatictab.h>

#include <odtypes/odtypeentry.h>

#include "objectstoretest.h"

namespace kernelclasses {

// Keeps two tables for the same five kernel classes: descriptions built from the factory members,
// and rows copied out of OdKernelFactoryTab. The fixture below joins the test's own classes to
// each in a different way: ClassList copies their descriptions into the same array, while their
// rows are reached through the pointer in the closing row. The description arrays point at sibling
// members, so the object has to stay where it was built while the tables are in use.
class Factories {
public:
    explicit Factories(const OdFactoryTab* more) {
        const uint16_t numbers[] = {99, 69, 66, 64, 62};
        int i = 0;
        // Compares the class number only, not the version. Rows land in the order of numbers
        // whatever the kernel table's order, and a number without a row leaves no gap, since i
        // advances only on a match.
        for (const uint16_t number : numbers)
            for (const OdFactoryTab* row = OdKernelFactoryTab; row->classIdentifier; ++row)
                if (row->classIdentifier->GetLocalClassId().GetClass() == number) rows[i++] = *row;
        // The null classIdentifier ends the copied rows and the last field leads on to the
        // caller's rows; with five matches this is rows[5], the last slot.
        rows[i] = OdFactoryTab{nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0,
                               const_cast<OdFactoryTab*>(more)};
    }
    // The kernel classes, then the list given.
    void Append(OdMetaTypeFactory* const* more) {
        int i = 0;
        while (list[i]) ++i;
        // Starts on the old terminator: with five kernel classes and three more, slots 5 to 7 are
        // filled and the null moves to slot 8. A null list adds nothing.
        for (; more && *more; ++more) list[i++] = *more;
        list[i] = nullptr;
    }
    OdMetaTypeFactory* const* List() { return list; }
    const OdFactoryTab* Rows() const { return rows; }

private:
    static OdClassId Id(uint16_t number) { return OdClassId(number, 0); }
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* objectBase[1] = {&object};
    OdInheritFactory property{0, OdString("OdPersistentProperty")};
    OdInheritFactory* propertyBase[1] = {&property};

    OdMemberFactory newRef{1, 0, 0, static_cast<char>(OdT_REF), OdString("newRef"), 0};
    OdMemberFactory* footPrintMembers[1] = {&newRef};
    OdClassFactory footPrint{Id(99), 4, 1, OdString("OdPersistentFootPrint"), 7, 1, objectBase,
                             1, footPrintMembers, 0, nullptr};

    OdMemberFactory obj{1, 0, 0, static_cast<char>(OdT_REF), OdString("obj"), 0};
    OdMemberFactory* propertyMembers[1] = {&obj};
    OdClassFactory persistentProperty{Id(69), 4, 1, OdString("OdPersistentProperty"), 6, 1,
                                      objectBase, 1, propertyMembers, 0, nullptr};

    OdMemberFactory mode{1, 0, 0, static_cast<char>(OdT_WORD), OdString("mode"), 0};
    OdMemberFactory userId{1, 0, 0, static_cast<char>(OdT_SHORT), OdString("userId"), 0};
    OdMemberFactory lockUser{1, 0, 0, static_cast<char>(OdT_STRING), OdString("userName"), 0};
    OdMemberFactory client{1, 0, 0, static_cast<char>(OdT_STRING), OdString("clientName"), 0};
    OdMemberFactory origin{1, 0, 0, static_cast<char>(OdT_REF), OdString("origin"), 0};
    OdMemberFactory depth{1, 0, 0, static_cast<char>(OdT_WORD), OdString("depth"), 0};
    // The factory below is given this array's length, 6, separately, so the two change together.
    OdMemberFactory* lockMembers[6] = {&mode, &userId, &lockUser, &client, &origin, &depth};
    OdClassFactory lock{Id(66), 4, 1, OdString("OdPersistentLock"), 3, 1, propertyBase,
                        6, lockMembers, 0, nullptr};

    OdMemberFactory workspace{1, 0, 0, static_cast<char>(OdT_DATETIME), OdString("workspaceId"),
                              0};
    OdMemberFactory checkOutUser{1, 0, 0, static_cast<char>(OdT_STRING), OdString("userName"), 0};
    // Refers to the lock class by name, so the string must match the one given to the lock
    // factory.
    OdMemberFactory pPersLock{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("OdPersistentLock"), 2,
                              OdString("pPersLock"), 0};
    OdMemberFactory* checkOutMembers[3] = {&workspace, &checkOutUser, &pPersLock};
    OdClassFactory checkOut{Id(64), 4, 1, OdString("OdCheckOutProperty"), 3, 1, propertyBase,
                            3, checkOutMembers, 0, nullptr};

    OdClassFactory deleted{Id(62), 4, 1, OdString("OdDeletedProperty"), 3, 1, propertyBase,
                           0, nullptr, 0, nullptr};

    // OdPersistentProperty stands before the three classes that name it as their base.
    OdMetaTypeFactory* list[16] = {&footPrint, &persistentProperty, &lock, &checkOut, &deleted,
                                   nullptr};
    OdFactoryTab rows[6] = {};
};

}  // namespace kernelclasses

class KernelClassStoreTest : public ObjectStoreTest {
protected:
    OdMetaTypeFactory* const* ClassList() override {
        kernel.Append(classes.List());
        return kernel.List();
    }
    const OdFactoryTab* ClassRows() override { return kernel.Rows(); }

    // Holds a pointer to the rows of classes, not a copy, so those must outlive it.
    kernelclasses::Factories kernel{classes.Rows()};
};
