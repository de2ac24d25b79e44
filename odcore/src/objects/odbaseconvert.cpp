// Converting a database through its handle: the storage manager brings the files to the
// dictionary's state while the database opens under the running-mode bits of a conversion.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/oddatafile.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include <odbasics/oderror.h>

namespace {

constexpr int kReindexNotAllowed = -2603;
constexpr uint16_t kConversionBits = OdRUN_CONVERSION | OdRUN_MAINTENANCE;
constexpr uint16_t kNewestTypeManagerBits = OdRUN_REINDEX | OdRUN_DICTCONVERT;

}  // namespace

int OdBase::Convert(const OdString& logicalName, OdClassDict* dictionary, unsigned short flags,
                    OdParameterList* parameters) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    MTXChecker lock("OdBase::Convert", 1, this);
    // Forwarding a conversion to a server comes with the client/server layer.
    if (commMode == OdCM_CLIENT) return OdERR_NOT_IMPLEMENTED;
    int32_t toNewest = 0;
    if (parameters && parameters->Find(OdString("convert2newestTypemanagerVersion"), toNewest) != 0)
        toNewest = 0;

    uint16_t bits = kConversionBits;
    if (toNewest != 0) bits |= kNewestTypeManagerBits;
    if ((bits & (OdRUN_OLDFORMAT | OdRUN_DICTCONVERT)) != 0) bits |= OdRUN_MAINTENANCE | OdRUN_REWRITE;
    runningMode = static_cast<uint16_t>(runningMode | bits);

    int result = Open(logicalName, OdOPEN_EXCLUSIVE, dictionary, flags);
    if (result == kReindexNotAllowed) {
        runningMode = static_cast<uint16_t>(runningMode & ~OdRUN_REINDEX);
        result = Open(logicalName, OdOPEN_EXCLUSIVE, dictionary, flags);
        if (result < 0)
            runningMode = static_cast<uint16_t>(runningMode & ~(OdRUN_MAINTENANCE | OdRUN_REWRITE));
    }
    // The reindex to the newest type manager is the maintenance layer's worker.
    if (result >= 0 && (runningMode & OdRUN_DICTCONVERT) != 0) result = OdERR_NOT_IMPLEMENTED;
    if (state == OdOPENED) {
        if (admin) admin->GetNextSurr();
        const int closed = Close();
        if (result == 0) result = closed;
    }
    runningMode = static_cast<uint16_t>(
        runningMode & ~(OdRUN_CONVERSION | OdRUN_DICTCONVERT | OdRUN_MAINTENANCE));
    return MapFileErrorCodes(result);
}
