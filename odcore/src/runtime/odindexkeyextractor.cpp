// The extractor interface's own fills and the kernel root's list of extractors.
#include <odcore/odindexkeyextractor.h>

#include <odcore/odregistry.h>

#include <odbasics/oderror.h>

#include "odbasenames.h"

OdIndexKeyExtractor::~OdIndexKeyExtractor() = default;

int OdIndexKeyExtractor::FillKeyStream(OdObject*, OdMetaTypeHandle*, OdMemberPath*,
                                       OdIndexDataStream&, OdParameterSet&, OdParameterList*) {
    return OdERR_NOT_IMPLEMENTED;
}

int OdIndexKeyExtractor::FillKeyStream(OdPersClassBuffer*, OdMetaTypeHandle*, OdMemberPath*,
                                       OdIndexDataStream&, OdParameterSet&, OdParameterList*) {
    return OdERR_NOT_IMPLEMENTED;
}

OdIndexKeyExtractorList::OdIndexKeyExtractorList()
    : OdCList(static_cast<uint16_t>(sizeof(OdIndexKeyExtractor*)), 4, nullptr) {}

OdIndexKeyExtractorList::~OdIndexKeyExtractorList() = default;

OdIndexKeyExtractor* OdIndexKeyExtractorList::At(uint32_t index) const {
    OdIndexKeyExtractor* extractor = nullptr;
    return Get(index, &extractor) == 0 ? extractor : nullptr;
}

OdIndexKeyExtractor* OdIndexKeyExtractorList::Find(const OdString& name) const {
    for (uint32_t i = GetCount(); i-- > 0;) {
        OdIndexKeyExtractor* extractor = At(i);
        if (extractor && OdSameName(extractor->GetName(), name))
            return extractor;
    }
    return nullptr;
}

int OdIndexKeyExtractorList::Append(OdIndexKeyExtractor& extractor) {
    if (Find(extractor.GetName())) return OdERR_ENTRY_EXISTS;
    OdIndexKeyExtractor* pointer = &extractor;
    return Insert(GetCount(), &pointer) == 0 ? 0 : OdERR_OUT_OF_MEMORY;
}

int OdIndexKeyExtractorList::Remove(const OdIndexKeyExtractor& extractor) {
    for (uint32_t i = GetCount(); i-- > 0;) {
        if (At(i) == &extractor) return Delete(i, 1) == 0 ? 0 : OdERR_END_OF_SET;
    }
    return OdERR_END_OF_SET;
}
