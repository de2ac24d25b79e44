// A description factory for generic persistent containers, which the kernel's factories do not
// describe: a persistent class with OdObject as its base and members of its own whose objects
// hold a list (set type 1), a tree (2) or an array (3) of elements of the linked type.
#pragma once

#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmeta.h>

#include <new>

class ContainerFactory : public OdMetaTypeFactory {
public:
    ContainerFactory(const OdClassId& id, const char* name, const char* element, int32_t setType,
                     unsigned short numMembers, OdMemberFactory** members)
        : OdMetaTypeFactory(id, OdString(name)), element(element), setType(setType),
          numMembers(numMembers), members(members) {}

protected:
    OdMetaType* Create(OdClassDict* dict) override {
        auto* box = new (std::nothrow) OdMetaPersContainer();
        if (!box) return nullptr;
        box->classtype = 1;
        box->linkname = element;
        box->_SetType = setType;
        box->AppendInherit(object.Make(dict));
        for (unsigned short i = 0; i < numMembers; ++i) box->AppendMember(members[i]->Make(dict));
        if (dict) box->AssignAll(dict);
        return box;
    }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdString element;
    int32_t setType;
    unsigned short numMembers;
    OdMemberFactory** members;
};
