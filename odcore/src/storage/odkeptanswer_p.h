// The last answer a thread found for an owner and a class number, kept with the mark it was
// found under (the layout mark, the bucket map's mark): the object manager's newest class and
// bucket of a load, the extent look-up's current class of a number. Private to odcore's storage
// code.
#pragma once

#include <atomic>
#include <cstdint>

// The last answer the calling thread found for an owner (a dictionary, an object manager) and a
// class number, with the mark it was found under; given again while the mark stands and the
// switch is on.
template <class Owner, class Answer>
struct OdKeptAnswer {
    const Owner* owner = nullptr;
    uint16_t classNumber = 0;
    uint64_t mark = 0;
    Answer* answer = nullptr;
    std::atomic<bool>* on = nullptr;

    Answer* For(const Owner* asking, uint16_t number, uint64_t now) const {
        return answer && owner == asking && classNumber == number && mark == now &&
                       on->load(std::memory_order_relaxed)
                   ? answer
                   : nullptr;
    }
    void Keep(const Owner* asking, uint16_t number, uint64_t now, Answer* found) {
        owner = asking;
        classNumber = number;
        mark = now;
        answer = found;
    }
};
