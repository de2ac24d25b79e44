// The record lists of the card-file reader.
#include <brismer/brisrecords.h>

FBrisListBase::~FBrisListBase() {
    // Iteratively, so that a long list cannot exhaust the stack.
    while (first != nullptr) {
        FBrisLink* next = first->next;
        delete first;
        first = next;
    }
}

void FBrisListBase::Append(FBrisLink* record) {
    if (record == nullptr) return;
    record->next = nullptr;
    if (last == nullptr)
        first = record;
    else
        last->next = record;
    last = record;
    ++count;
}

FBrisLink* FBrisListBase::GetAt(long position) const {
    if (position < 0 || position >= count) return nullptr;
    FBrisLink* at = first;
    while (position-- > 0 && at != nullptr) at = at->next;
    return at;
}
