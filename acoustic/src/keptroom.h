#pragma once

// The room of vectors that the objects of a path fill and let go: the planes, their cross-sections
// and their walks are made for every path, and their vectors would otherwise take their room from the
// heap again each time. A vector given back is emptied (its items end there) and kept by the thread,
// at most a few of each item type; the next one made takes that room.

#include <cstddef>
#include <utility>
#include <vector>

template <class T>
std::vector<std::vector<T>>& KeptRooms()
{
    thread_local std::vector<std::vector<T>> rooms;
    return rooms;
}

// Gives vector the room of a vector given back earlier, if any; vector is empty either way.
template <class T>
void TakeRoom(std::vector<T>& vector)
{
    std::vector<std::vector<T>>& rooms = KeptRooms<T>();
    vector.clear();
    if (rooms.empty() || vector.capacity() > 0)
        return;
    vector = std::move(rooms.back());
    rooms.pop_back();
}

// Empties vector and keeps its room for the next TakeRoom.
template <class T>
void KeepRoom(std::vector<T>& vector)
{
    constexpr std::size_t kKeptRooms = 16;
    vector.clear();
    std::vector<std::vector<T>>& rooms = KeptRooms<T>();
    if (vector.capacity() == 0 || rooms.size() >= kKeptRooms)
        return;
    rooms.push_back(std::move(vector));
    vector = std::vector<T>();
}

// A vector for one scope, in kept room.
template <class T>
class ScopedRoom {
public:
    ScopedRoom() { TakeRoom(items); }
    ~ScopedRoom() { KeepRoom(items); }
    ScopedRoom(const ScopedRoom&) = delete;
    ScopedRoom& operator=(const ScopedRoom&) = delete;

    std::vector<T> items;
};
