// Buffers of large jobs kept for the next large job that arrives. A large job's buffer, freshly
// had from the system, costs a page fault and a cleared page for every page the receiver fills;
// the buffer of a large job just written out is instead kept here and refilled by the next large
// job a receiver puts together. What is kept is bounded (KeptBytesLimit in all, KeptCountLimit
// buffers) and given back whole once no pipe with threads is left in the process.
#pragma once

#include <odnet/odnet_export.h>

#include <cstddef>
#include <cstdint>

class MemFile;

class ODNET_EXPORT JobBuffers {
public:
    // Buffers smaller than this are not kept (the heap serves them without clearing pages).
    static constexpr uint32_t SmallestKept = 256 * 1024;
    static constexpr size_t KeptBytesLimit = 64u << 20;
    static constexpr int KeptCountLimit = 16;

    // A buffer of size bytes: a kept one that holds them without moving (its content is what
    // it held before, to be written over whole; *kept true), else a new one. Null without memory.
    static MemFile* Take(uint32_t size, bool* kept = nullptr);
    // Keeps the buffer for a later Take when it is large enough and the bound allows, else
    // deletes it. Null is ignored.
    static void Give(MemFile* buffer);
    // A pipe with threads began or ended; when the last one ends the kept buffers go.
    static void PipeBegan();
    static void PipeEnded();
    // Drops every kept buffer.
    static void Clear();
    // Bytes and buffers kept now.
    static size_t KeptBytes();
    static int KeptCount();
};
