// The emission object of a run and its elements, the user-defined vehicles: their copies, the
// emission object's being a deep copy of its elements.
#include "trafficcopy.h"

namespace {

// Report lines of the element copy.
constexpr FRecordCopyLines kElementLines{158, 170, 177, 183};

}  // namespace

FEmissionElementStruct::FEmissionElementStruct(const FEmissionElementStruct& source)
    : OdObject(source), theVehicleNumber(source.theVehicleNumber), theValues(source.theValues) {}

FEmission::FEmission(const FEmission& source) : FEmission(source, FRecordCopyStore::Standard()) {}

FEmission::FEmission(const FEmission& source, FRecordCopyStore& store)
    : OdObject(source), theElements(nullptr, 0) {
    // Walking the source's set moves only its position.
    auto& sourceElements = const_cast<FEmissionElementStructOnDemandLSet&>(source.theElements);
    DeepCopyRecords<FEmissionElementStruct>(sourceElements, theElements, kElementLines, store);
}

void FEmission::GetInfo(OdString* text) const {
    if (text != nullptr) *text = theName;
}
