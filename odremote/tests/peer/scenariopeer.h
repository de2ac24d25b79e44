// The second client of the kernel scenarios (scenario_test.cpp): a program of its own, since a
// second client of a database runs in a process of its own. The test starts it with its
// environment naming the directory of the files, the server's port (absent: the database is
// opened locally) and the reference of the object to work on. It reads commands from its standard
// input, one a line, and answers each with one line "peer: <answer>":
//   lock   begins a transaction, gets the object and locks it for writing, then aborts:
//          "get <code> lock <code>"
//   store N  begins a transaction, gets the object, sets its member "age" to N, stores and
//          commits: "get <code> store <code> commit <code>"
// At the end of its input it closes its handles and ends with 0. What both sides share is here.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odlockspec.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace scenariopeer {

inline constexpr const char* kServer = "ODAX$127.0.0.1";
inline constexpr const char* kDirectory = "ODREMOTE_SCENARIO_DIR";
inline constexpr const char* kServerPort = "ODREMOTE_SCENARIO_PORT";
inline constexpr const char* kReference = "ODREMOTE_SCENARIO_REF";

inline std::string RefText(const OdRef& ref) {
    return std::to_string(ref.GetDatabase()) + " " + std::to_string(ref.GetObjId().GetHigh()) +
           " " + std::to_string(ref.GetObjId().GetLow()) + " " +
           std::to_string(ref.GetObjId().GetBlock()) + " " +
           std::to_string(ref.GetClassId().GetClass()) + " " +
           std::to_string(ref.GetClassId().GetVersion());
}

inline bool RefFromText(const char* text, OdRef& ref) {
    unsigned database = 0, high = 0, low = 0, block = 0, cls = 0, version = 0;
    if (!text || std::sscanf(text, "%u %u %u %u %u %u", &database, &high, &low, &block, &cls,
                             &version) != 6)
        return false;
    ref = OdRef(OdObjId(static_cast<uint16_t>(high), low, block), static_cast<uint16_t>(database),
                OdClassId(static_cast<uint16_t>(cls), static_cast<uint16_t>(version)));
    return true;
}

// What a second client does for "lock": in a transaction of its own, gets the object and locks
// it for writing, then aborts.
inline std::string LockFor(OdBase& base, const OdRef& ref) {
    const OdLockSpec write(OdLOCK_WRITE, OdFLAT);
    base.BeginTransaction();
    OdOnDemand reference(ref, &base);
    OdObject* object = nullptr;
    std::string answer = "get " + std::to_string(reference.Get(object));
    answer += " lock " + std::to_string(object ? object->Lock(&write) : -1);
    if (object) reference.Unget(object);
    base.AbortTransaction();
    return answer;
}

// What a second client does for "store N": in a transaction of its own, gets the object, sets
// its age to N, stores and commits.
inline std::string StoreAgeFor(OdBase& base, const OdRef& ref, int32_t age) {
    base.BeginTransaction();
    OdOnDemand reference(ref, &base);
    OdObject* object = nullptr;
    std::string answer = "get " + std::to_string(reference.Get(object));
    int stored = -1;
    if (object) {
        void* address = nullptr;
        OdMemberAccessor access(object, OdString("age"));
        if (access._Get(&address, OdACCESSOR_ANY_TYPE) == 0 && address) {
            *static_cast<int32_t*>(address) = age;
            stored = object->Store();
        }
        reference.Unget(object);
    }
    answer += " store " + std::to_string(stored);
    answer += " commit " + std::to_string(base.CommitTransaction());
    return answer;
}

// The answer of a second client to one command line ("lock", "store N"), in its own transaction.
inline std::string Answer(OdBase& base, const OdRef& ref, const std::string& command) {
    if (command == "lock") return LockFor(base, ref);
    if (command.rfind("store ", 0) == 0) return StoreAgeFor(base, ref, std::atoi(command.c_str() + 6));
    return "unknown command";
}

}  // namespace scenariopeer
