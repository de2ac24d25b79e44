// The kept buffers of large jobs: a short list under one lock, best fit first.
#include <odnet/jobbuffers.h>

#include <odbasics/memfile.h>

#include <mutex>
#include <new>
#include <vector>

namespace {

// Recycles large memory buffers between jobs, so that a new large job can take over a finished
// one's block. A buffer belongs either to the list or to whoever took it: Take hands it out, Give
// keeps or deletes it. Buffers are kept only while at least one pipe is counted, and when the last
// one ends the list is emptied. One mutex guards the list, byte total and pipe count.
struct Kept {
    std::mutex lock;
    std::vector<MemFile*> buffers;  // each at least SmallestKept bytes long
    // Sum of Size() over the listed buffers; changes with the list under the same lock.
    size_t bytes = 0;
    int pipes = 0;
};

Kept& Store()
{
    static Kept* kept = new Kept;  // lives on past static destruction for late pipes
    return *kept;
}

}  // namespace

MemFile* JobBuffers::Take(uint32_t size, bool* reused)
{
    if (reused)
        *reused = false;
    if (size >= SmallestKept) {
        Kept& kept = Store();
        MemFile* found = nullptr;
        {
            std::lock_guard<std::mutex> guard(kept.lock);
            // A buffer between size and twice size keeps its block when set to size (a memory
            // file only gives a block back when it falls below a quarter of it).
            size_t best = 0;
            for (size_t i = 0; i < kept.buffers.size(); ++i) {
                const uint32_t held = static_cast<uint32_t>(kept.buffers[i]->Size());
                // The halving rounds down: for size 1000000, held may be 1000000 to 2000001.
                if (held >= size && held / 2 <= size &&
                    (!found || held < static_cast<uint32_t>(found->Size()))) {
                    found = kept.buffers[i];
                    best = i;
                }
            }
            if (found) {
                // Subtracted before SizeSet below changes the size, so it matches what Give added.
                kept.bytes -= static_cast<size_t>(found->Size());
                // List order carries no meaning, so the last entry fills the gap.
                kept.buffers[best] = kept.buffers.back();
                kept.buffers.pop_back();
            }
        }
        if (found) {
            found->SizeSet(static_cast<int32_t>(size));
            found->Seek(0, 0, nullptr);
            if (reused)
                *reused = true;
            return found;
        }
    }
    MemFile* buffer = new (std::nothrow) MemFile(0, 64);
    if (buffer && buffer->SizeSet(static_cast<int32_t>(size)) != 0) {
        delete buffer;
        buffer = nullptr;
    }
    return buffer;
}

// Takes ownership in every case; the caller must not use the buffer afterwards.
void JobBuffers::Give(MemFile* buffer)
{
    if (!buffer)
        return;
    const size_t size = static_cast<size_t>(buffer->Size());
    if (size >= SmallestKept) {
        Kept& kept = Store();
        std::lock_guard<std::mutex> guard(kept.lock);
        if (kept.pipes > 0 && kept.bytes + size <= KeptBytesLimit &&
            static_cast<int>(kept.buffers.size()) < KeptCountLimit) {
            kept.buffers.push_back(buffer);
            kept.bytes += size;
            return;
        }
    }
    delete buffer;
}

void JobBuffers::PipeBegan()
{
    Kept& kept = Store();
    std::lock_guard<std::mutex> guard(kept.lock);
    ++kept.pipes;
}

void JobBuffers::PipeEnded()
{
    Kept& kept = Store();
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        // Returning early keeps the buffers for the remaining pipes.
        if (--kept.pipes > 0)
            return;
        kept.pipes = 0;
    }
    // Called after the guard is gone, since Clear locks the same non-recursive mutex.
    Clear();
}

void JobBuffers::Clear()
{
    Kept& kept = Store();
    std::vector<MemFile*> gone;
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        // Swapped out so the deletes run without holding up other threads.
        gone.swap(kept.buffers);
        kept.bytes = 0;
    }
    for (MemFile* buffer : gone)
        delete buffer;
}

size_t JobBuffers::KeptBytes()
{
    Kept& kept = Store();
    std::lock_guard<std::mutex> guard(kept.lock);
    return kept.bytes;
}

int JobBuffers::KeptCount()
{
    Kept& kept = Store();
    std::lock_guard<std::mutex> guard(kept.lock);
    return static_cast<int>(kept.buffers.size());
}
