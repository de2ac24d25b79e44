// The factories of the query tests' classes (see oqltestdict.h), without any test framework, so
// that the fuzz target builds the same dictionary.
#pragma once

#include <odcore/odfactory.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odtypename.h>

#include <odtypes/odtypeentry.h>

namespace oqltest {

// The factories of the classes above.
struct PersonFactories {
    // The arrays below hold the addresses of sibling members, so the struct must stay where it was
    // built for as long as its factories are used: the arrays of a copy would still point into the
    // original. Members are initialised in declaration order, which is why each factory stands
    // before the array or class that refers to it.
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory person{1, OdString("Person")};
    OdInheritFactory* objectBase[1] = {&object};
    OdInheritFactory* personBase[1] = {&person};

    OdMemberFactory street{1, 0, 0, static_cast<char>(OdT_STRING), OdString("street"), 0};
    OdMemberFactory city{1, 0, 0, static_cast<char>(OdT_STRING), OdString("city"), 0};
    // The array length is repeated as a plain number in the class factory, here the 2 in
    // addressClass. A new member needs its factory, a slot here and a higher count there.
    OdMemberFactory* addressMembers[2] = {&street, &city};

    OdMemberFactory name{1, 0, 0, static_cast<char>(OdT_STRING), OdString("name"), 0};
    OdMemberFactory age{1, 0, 0, static_cast<char>(OdT_LONG), OdString("age"), 0};
    OdMemberFactory rank{1, 0, 0, static_cast<char>(OdT_SHORT), OdString("rank"), 0};
    OdMemberFactory address{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Address"), 2,
                            OdString("address"), 0};
    // The container is named by its class, so this string has to equal the last name given to
    // addressSet below.
    OdMemberFactory addresses{1, 0, 0, OdFACTORY_CONTAINER, OdString("AddressIndirectLSet"), 1,
                              OdString("addresses"), 0};
    OdMemberFactory spouse{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Person"), 2,
                           OdString("spouse"), 0};
    OdMemberFactory children{1, 0, 0, OdFACTORY_CONTAINER, OdString("PersonIndirectLSet"), 1,
                             OdString("children"), 0};
    OdMemberFactory names{1, 0, 0, OdFACTORY_CONTAINER, OdString("OdStringCSet"), 1,
                          OdString("names"), 0};
    OdMemberFactory birthday{1, 0, 0, static_cast<char>(OdT_DATE), OdString("birthday"), 0};
    // This order is also the column order of a printed person, which the expected rows in
    // print_test.cpp spell out cell by cell.
    OdMemberFactory* personMembers[9] = {&name,   &age,      &rank,  &address, &addresses,
                                         &spouse, &children, &names, &birthday};

    OdMemberFactory salary{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("salary"), 0};
    // Lists just what Employee adds; the nine members of Person come through personBase.
    OdMemberFactory* employeeMembers[1] = {&salary};
    OdMemberFactory speed{1, 0, 0, static_cast<char>(OdT_LONG), OdString("speed"), 0};
    OdMemberFactory* carMembers[1] = {&speed};

    // The first number of the class id runs from 300 to 306 and must stay unique among these
    // factories.
    OdClassFactory addressClass{OdClassId(300, 1), OdFACTORY_PERS_CLASS, 1, OdString("Address"),
                                0, 1, objectBase, 2, addressMembers, 0, nullptr};
    OdMetaSetFactory addressSet{OdClassId(301, 1), OdLSET, OdINDIRECT, OdFACTORY_PERS_CLASS,
                                OdString("Address"), OdString("AddressIndirectLSet")};
    OdMetaSetFactory personSet{OdClassId(302, 1), OdLSET, OdINDIRECT, OdFACTORY_PERS_CLASS,
                               OdString("Person"), OdString("PersonIndirectLSet")};
    OdMetaSetFactory stringSet{OdClassId(303, 1), OdCSET, static_cast<char>(OdT_STRING),
                               OdString("OdString"), OdString("OdStringCSet")};
    OdClassFactory personClass{OdClassId(304, 1), OdFACTORY_PERS_CLASS, 1, OdString("Person"),
                               0, 1, objectBase, 9, personMembers, 0, nullptr};
    // The one class here with Person as its base, which gives the tests a subclass to compare with
    // Person.
    OdClassFactory employeeClass{OdClassId(305, 1), OdFACTORY_PERS_CLASS, 1,
                                 OdString("Employee"), 0, 1, personBase, 1, employeeMembers, 0,
                                 nullptr};
    OdClassFactory carClass{OdClassId(306, 1), OdFACTORY_PERS_CLASS, 1, OdString("Car"), 0, 1,
                            objectBase, 1, carMembers, 0, nullptr};
    // Seven factories and a closing null, so the list can be walked without a count. A new factory
    // needs a larger array and has to go before the null.
    OdMetaTypeFactory* list[8] = {&addressClass, &addressSet,    &personSet, &stringSet,
                                  &personClass,  &employeeClass, &carClass,  nullptr};
};

}  // namespace oqltest
