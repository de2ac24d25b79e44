/*
 * Gives the containers their common entry points and routes iterator calls to the node overloads
 * that a container supplies. An insert runs through PrepareInsert and then PostInsert, which a
 * container overrides when linking is still to be done. Iterators forward critical sections to the
 * container they belong to, if there is one.
 */
#include <odcore/odbasiccontainer.h>

#include <odbasics/oderror.h>

OdBasicNode::~OdBasicNode() = default;

OdBasicContainer::~OdBasicContainer() = default;

int OdBasicContainer::PrepareInsert(void*& element, OdBasicIterator*& iterator,
                                    OdBasicIterator* position) {
    OdBasicNode* at = nullptr;
    // An array has no nodes, so the address of the element itself serves as the node pointer.
    if (position)
        at = kind == OdBC_ARRAY ? static_cast<OdBasicNode*>(position->Current())
                                : position->CurrentNode();
    OdBasicNode* node = nullptr;
    iterator = nullptr;
    const int rc = PrepareInsert(element, node, at);
    // Only an array passes its own codes on, such as 2 for a full buffer; other kinds report -1.
    if (rc != 0) return kind == OdBC_ARRAY ? rc : -1;
    if (node) iterator = IteratorAt(node);
    return 0;
}

int OdBasicContainer::PostInsert(OdBasicNode*) { return 0; }

int OdBasicContainer::Delete(OdBasicIterator* iterator) {
    return Delete(iterator ? iterator->CurrentNode() : nullptr);
}

void* OdBasicContainer::Get(OdBasicIterator* iterator) const {
    return Get(iterator ? iterator->CurrentNode() : nullptr);
}

int OdBasicContainer::SetExpectedSize(uint32_t) { return 0; }
void OdBasicContainer::IncrLength(uint32_t) {}

void OdBasicContainer::Assign(OdBase* db) { database = db; }
OdBase* OdBasicContainer::GetBase() { return database; }

OdBasicIterator::~OdBasicIterator() = default;

void OdBasicIterator::BeginCriticalSection(const char*) const {
    if (OdBasicContainer* c = AssociatedContainer()) c->BeginCriticalSection();
}

void OdBasicIterator::EndCriticalSection() const {
    if (OdBasicContainer* c = AssociatedContainer()) c->EndCriticalSection();
}
