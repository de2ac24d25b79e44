// Fuzz target of the card-file reader: arbitrary bytes read as an input file, with and without
// shielding factors; the records are then walked, so that every list is whole.
#include <brismer/brisreader.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

// Reads the file, counting a cancel after many steps in half the runs, so that the cancel paths
// are taken too.
class FuzzReader : public FBrisaReader {
public:
    explicit FuzzReader(int cancelAfter) : cancelAfter(cancelAfter) {}

protected:
    bool ProgressStep(int) override { return cancelAfter > 0 && --cancelAfter == 0; }

private:
    int cancelAfter;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int run = 0; run < 2; ++run) {
        std::istringstream in(text);
        FuzzReader reader(run == 0 ? 0 : 3);
        reader.Read(in, run == 0);
        long total = 0;
        const FBrisFile& file = reader.File();
        for (FBrisRoad* road : Records(file.roadways)) total += road->points.Count() + static_cast<long>(road->name.size());
        for (FBrisBarrier* barrier : Records(file.barriers)) {
            for (FBrisIndex* index : Records(barrier->roadways))
                if (index->roadway < 0 || index->roadway >= file.roadways.Count()) __builtin_trap();
            total += barrier->points.Count();
        }
        for (FBrisReceiver* receiver : Records(file.receivers)) {
            for (FBrisAdjustReference* reference : Records(receiver->references))
                if (reference->roadway < 0 || reference->roadway >= file.roadways.Count()) __builtin_trap();
            total += receiver->references.Count();
        }
        if (total < 0) __builtin_trap();
    }
    return 0;
}
