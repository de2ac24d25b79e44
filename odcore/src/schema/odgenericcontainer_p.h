// Private helpers of generic persistent containers, shared by the container class
// (odgeneric.cpp) and the generic walkers that build, take down and copy its representation
// (odgenericwalkers.cpp).
#pragma once

#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include <cstdint>

namespace odgeneric {

// The element description of a container when it is a kind whose values a generic container
// can hold in its representation's storage: an embedded class, a basic type or a lazy
// reference. Null otherwise: a persistent class (an object cannot be built in place and copied
// as a value), a set, or a description that cannot be had.
inline OdMetaType* ContainerElementOf(OdMetaPersContainer* type) {
    OdMetaType* element = type && type->elementHandle ? type->elementHandle->GetClassDesc()
                                                      : nullptr;
    if (!element || element->AsMetaPersClass()) return nullptr;
    if (element->AsMetaClass() || element->AsMetaBasicType() || element->AsMetaOnDemand())
        return element;
    return nullptr;
}

// The representation's size by set type (1 list, 2 tree, 3 array); 0 for another.
inline uint32_t RepresentationSize(int32_t setType) {
    const OdCanonicMakers* generic = OdGetCanonicMakers();
    if (!generic) return 0;
    switch (setType) {
        case 1: return generic->listRepSize;
        case 2: return generic->treeRepSize;
        case 3: return generic->arrayRepSize;
        default: return 0;
    }
}

}  // namespace odgeneric
