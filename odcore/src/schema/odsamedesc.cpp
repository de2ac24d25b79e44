// Comparison of a stored description with a new description of the same type: what the
// dictionary runs when a class it holds is added again, to tell an unchanged class from a new
// version and to collect the kind of change.
#include <odcore/odmeta.h>

#include <odcore/odclassident.h>

namespace {
constexpr int kDifferentType = 2019;
constexpr int kSameType = 2021;
}  // namespace

int OdMetaType::SameDescription(OdMetaType* other, unsigned short& /*flags*/) {
    if (!other) return kDifferentType;
    if (!(GetClassIdentifier() == other->GetClassIdentifier())) return kDifferentType;
    if (!(GetTypeName() == other->GetTypeName())) return kDifferentType;
    return kSameType;
}
