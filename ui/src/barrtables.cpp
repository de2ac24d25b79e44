// The registry behind the barrier design view's table openers (barrtables.h).
#include <ui/barrtables.h>

#include <array>
#include <cstddef>

namespace {

// Keeps one replaceable opener function for each kind of table, so that callers can open a table
// without knowing who builds it. The setter fills a slot, and each public function passes its own
// kind to Open, which calls what the slot holds. The enumerator's value is the index, so a new
// kind needs this size raised.
constexpr std::size_t kTableKinds = 6;

// The array is built at the first call, so openers can be set even while other files' static
// objects are being constructed.
std::array<FBarrierDesignTableOpener, kTableKinds>& Openers() {
    static std::array<FBarrierDesignTableOpener, kTableKinds> openers;
    return openers;
}

bool Open(FBarrierDesignTableKind table, FGVSDocument* run, FBarrierDesign* design) {
    const FBarrierDesignTableOpener& opener = Openers()[static_cast<std::size_t>(table)];
    // Calling an empty std::function would throw; an unset table reports false instead.
    return opener ? opener(run, design) : false;
}

}  // namespace

void SetBarrierDesignTableOpener(FBarrierDesignTableKind table, FBarrierDesignTableOpener opener) {
    Openers()[static_cast<std::size_t>(table)] = std::move(opener);
}

bool OpenSoundResultsByReceiverTable(FGVSDocument* run, FBarrierDesign* design) {
    return Open(FBarrierDesignTableKind::SoundLevels, run, design);
}
bool OpenSoundResultsByBarrierTable(FGVSDocument* run, FBarrierDesign* design) {
    return Open(FBarrierDesignTableKind::DiagnosisBySegment, run, design);
}
bool OpenSoundResultsByVehicleTable(FGVSDocument* run, FBarrierDesign* design) {
    return Open(FBarrierDesignTableKind::DiagnosisByVehicle, run, design);
}
bool OpenBarrierDesignTable(FGVSDocument* run, FBarrierDesign* design) {
    return Open(FBarrierDesignTableKind::BarrierDesign, run, design);
}
bool OpenBarrierDetailsTable(FGVSDocument* run, FBarrierDesign* design) {
    return Open(FBarrierDesignTableKind::BarrierDetails, run, design);
}
bool OpenBarrierSegmentDetailsTable(FGVSDocument* run, FBarrierDesign* design) {
    return Open(FBarrierDesignTableKind::BarrierSegmentDetails, run, design);
}
