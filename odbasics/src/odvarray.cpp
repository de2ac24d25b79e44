#include <odbasics/odvarray.h>

#include <odbasics/oderror.h>

#include "odvarray_p.h"

#include <cstdlib>
#include <cstring>

OdVArray::~OdVArray() {
    compareFunction = nullptr;
    count = 0xFFFFFFFFu;
    elementSize = 0xFFFF;
}

uint32_t OdVArray::GetMaxCount() const {
    return 0xFFFFFFFFu;
}

int OdVArray::Search(const void* key, uint32_t* index, void* target) {
    uint32_t local = 0;
    if (index == nullptr) index = &local;
    *index = 0;
    if (compareFunction == nullptr) return ODVA_ERR_NOCOMPARE;
    if (count == 0) return ODVA_ERR_INDEX;

    const int r = odbasics_detail::BinarySearch(
        this, compareFunction, key, count, index, [this](uint32_t i) { return Element(i); });
    if (r != 0) return ODVA_ERR_INDEX;
    if (target != nullptr) Get(*index, target);
    return 0;
}

int OdVArray::SearchAt(uint32_t index, const void* key, void* target) {
    if (index >= count) return ODVA_ERR_INDEX;
    if (compareFunction == nullptr) return ODVA_ERR_NOCOMPARE;
    const int r = compareFunction(this, key, Element(index));
    if (r == 0 && target != nullptr) Get(index, target);
    return r;
}

int OdVArray::SortedInsert(const void* key, uint32_t* index, int allowDuplicates, int copyKey) {
    uint32_t local = 0;
    if (index == nullptr) index = &local;
    const int r = Search(key, index, nullptr);
    if (r == 0) {
        if (!allowDuplicates) return ODVA_ERR_DUPLICATE;
        ++*index;
    } else if (r != ODVA_ERR_INDEX) {
        return r;
    }
    return Insert(*index, copyKey ? key : nullptr);
}

int OdVArray::Sort(uint16_t /*flags*/) {
    if (compareFunction == nullptr) return ODVA_ERR_NOCOMPARE;
    const std::size_t bytes = elementSize ? elementSize : 1;
    auto* swapBuffer = static_cast<unsigned char*>(std::malloc(bytes));
    if (swapBuffer == nullptr) {
        OdCallMemoryHandler(bytes);
        return ODVA_ERR_SORTMEM;
    }
    if (count > 1) QuickSort(0, int64_t{count} - 1, swapBuffer);
    std::free(swapBuffer);
    return 0;
}

int OdVArray::Merge(const OdVArray* /*other*/, uint16_t /*flags*/) {
    return ODVA_ERR_UNSUPPORTED;
}

void OdVArray::Swap(uint32_t a, uint32_t b, unsigned char* swapBuffer) {
    if (a == b) return;
    void* ea = Element(a);
    void* eb = Element(b);
    std::memcpy(swapBuffer, ea, elementSize);
    std::memcpy(ea, eb, elementSize);
    std::memcpy(eb, swapBuffer, elementSize);
}

// Partition of lo..hi around element lo, compared in place; returns the pivot's final place.
// The median of the first, middle and last element is moved to lo first, so that ordered and
// reverse-ordered lists (the common case for sorted lists) do not take quadratic time.
int64_t OdVArray::Partition(int64_t lo, int64_t hi, unsigned char* swapBuffer) {
    if (hi - lo >= 2) {
        const auto a = static_cast<uint32_t>(lo);
        const auto m = static_cast<uint32_t>(lo + (hi - lo) / 2);
        const auto b = static_cast<uint32_t>(hi);
        auto less = [this](uint32_t x, uint32_t y) {
            return compareFunction(this, Element(x), Element(y)) < 0;
        };
        uint32_t median;
        if (less(a, m))
            median = less(m, b) ? m : (less(a, b) ? b : a);
        else
            median = less(a, b) ? a : (less(m, b) ? b : m);
        Swap(a, median, swapBuffer);
    }
    const void* pivot = Element(static_cast<uint32_t>(lo));
    int64_t i = hi;
    int64_t j = lo;
    while (j < i) {
        while (compareFunction(this, Element(static_cast<uint32_t>(j)), pivot) <= 0 && j < hi)
            ++j;
        while (compareFunction(this, Element(static_cast<uint32_t>(i)), pivot) > 0 && i > lo)
            --i;
        if (j < i) Swap(static_cast<uint32_t>(j), static_cast<uint32_t>(i), swapBuffer);
    }
    Swap(static_cast<uint32_t>(lo), static_cast<uint32_t>(i), swapBuffer);
    return i;
}

// Recurses into the smaller side and loops over the larger one, so the stack stays O(log n).
// Ranges that keep splitting badly (more than about 2 log2 n partitions deep) are finished with
// a heap sort, so no input makes the sort quadratic.
void OdVArray::QuickSort(int64_t lo, int64_t hi, unsigned char* swapBuffer) {
    int depth = 0;
    for (int64_t n = hi - lo + 1; n > 1; n /= 2) depth += 2;
    QuickSortRange(lo, hi, depth, swapBuffer);
}

void OdVArray::QuickSortRange(int64_t lo, int64_t hi, int depth, unsigned char* swapBuffer) {
    while (lo < hi) {
        if (depth-- <= 0) {
            HeapSort(lo, hi, swapBuffer);
            return;
        }
        const int64_t p = Partition(lo, hi, swapBuffer);
        if (p - lo < hi - p) {
            QuickSortRange(lo, p - 1, depth, swapBuffer);
            lo = p + 1;
        } else {
            QuickSortRange(p + 1, hi, depth, swapBuffer);
            hi = p - 1;
        }
    }
}

void OdVArray::HeapSort(int64_t lo, int64_t hi, unsigned char* swapBuffer) {
    const int64_t n = hi - lo + 1;
    auto at = [&](int64_t k) { return static_cast<uint32_t>(lo + k); };
    auto less = [&](int64_t x, int64_t y) {
        return compareFunction(this, Element(at(x)), Element(at(y))) < 0;
    };
    auto siftDown = [&](int64_t root, int64_t end) {
        for (;;) {
            int64_t child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && less(child, child + 1)) ++child;
            if (!less(root, child)) return;
            Swap(at(root), at(child), swapBuffer);
            root = child;
        }
    };
    for (int64_t k = n / 2; k-- > 0;) siftDown(k, n);
    for (int64_t end = n - 1; end > 0; --end) {
        Swap(at(0), at(end), swapBuffer);
        siftDown(0, end);
    }
}
