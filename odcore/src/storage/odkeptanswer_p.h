// The last answer a thread found for an owner and a class number, kept with the mark it was
// found under (the layout mark, the bucket map's mark): the object manager's newest class and
// bucket of a load, the extent look-up's current class of a number. Private to odcore's storage
// code.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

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

// A few answers of that kind for a thread that asks for some class numbers in turn (the full
// open of a dictionary loads a description, its members and its bases, each class through its
// own bucket). The hot answer is tried first, as the one answer was; a spare that holds is
// swapped in; a new answer becomes the hot one, the hot one before it going to the spares (in
// place of the spare of its owner and number, else of the oldest). Each holds under its own
// mark, as one would.
template <class Owner, class Answer, int Spares>
struct OdKeptAnswers {
    OdKeptAnswer<Owner, Answer> hot;
    OdKeptAnswer<Owner, Answer> spares[Spares];
    int next;

    Answer* For(const Owner* asking, uint16_t number, uint64_t now) {
        if (Answer* answer = hot.For(asking, number, now)) return answer;
        for (auto& spare : spares) {
            if (!spare.answer || spare.owner != asking || spare.classNumber != number ||
                spare.mark != now || !hot.on->load(std::memory_order_relaxed))
                continue;
            std::swap(spare.owner, hot.owner);
            std::swap(spare.classNumber, hot.classNumber);
            std::swap(spare.mark, hot.mark);
            std::swap(spare.answer, hot.answer);
            return hot.answer;
        }
        return nullptr;
    }
    void Keep(const Owner* asking, uint16_t number, uint64_t now, Answer* found) {
        if (hot.answer && (hot.owner != asking || hot.classNumber != number)) {
            OdKeptAnswer<Owner, Answer>* to = nullptr;
            for (auto& spare : spares)
                if (!to && spare.owner == hot.owner && spare.classNumber == hot.classNumber)
                    to = &spare;
            if (!to) {
                to = &spares[next];
                next = (next + 1) % Spares;
            }
            to->Keep(hot.owner, hot.classNumber, hot.mark, hot.answer);
        }
        hot.Keep(asking, number, now, found);
    }
};
