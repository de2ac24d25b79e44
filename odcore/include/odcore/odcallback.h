// Callbacks of the kernel: every object that can be told about events derives from OdCallback and
// carries a callback id unique in the process. An OdMethodRef names a target object and up to three
// member functions of it; watch requests that name a callback are kept in the one process-wide
// registry OdCallbackMgr, from which watch events are dispatched.
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odvarray.h>

#include <cstdint>

class OdObjectNote;
class OdInformation;
class OdVersionInfo;
class OdProfileInfo;

// How far an operation reaches through the references of an object.
enum OdDepthMode : int32_t {
    OdFLAT = 0,
    OdSHALLOW = 1,
    OdNO_ONDEMAND = 2,
    OdDEEP = 3,
};

// Result codes of the callback registry.
inline constexpr int OdERR_NO_WATCH_TARGET = -2061;  // "no target for watch has been set"
inline constexpr int OdERR_UNSET_WATCH = -2046;      // "could not unset watch for the object"

class ODCORE_EXPORT OdCallback {
public:
    // Takes the next callback id of the process; a copy gets a new id as well.
    OdCallback();
    OdCallback(const OdCallback&);
    OdCallback& operator=(const OdCallback&) { return *this; }  // the id stays the object's own

    virtual void _Notify(OdObjectNote* note);
    // Removes every registration naming this object (when it has any), then clears the id.
    virtual ~OdCallback();
    virtual int Notify(OdObjectNote* note);

    uint32_t GetCallbackId() const { return callbackId; }
    uint16_t GetRegistrationCount() const { return registrationCount; }

    // Reserves n consecutive ids in one step; returns the first of them.
    static uint32_t GetIDs(int32_t n);

protected:
    // Takes an id reserved with GetIDs, for objects made many at a time.
    explicit OdCallback(uint32_t reservedId) : callbackId(reservedId) {}

private:
    friend class OdCallbackMgr;
    friend class OdMgr;
    // Takes an id reserved with GetIDs in place of the one drawn at construction, for an object
    // a load made after the watch asked on its behalf was placed under the reserved id; refused
    // (false) once anything is registered under the old id.
    bool TakeReservedId(uint32_t reservedId) {
        if (registrationCount != 0 || reservedId == 0) return false;
        callbackId = reservedId;
        return true;
    }
    uint32_t callbackId;
    uint16_t registrationCount = 0;
};

using OdCallbackPlainMember = int (OdCallback::*)();
using OdCallbackNoteMember = int (OdCallback::*)(OdObjectNote*);
using OdCallbackValueMember = int (OdCallback::*)(int);

// A target and optional members of three signatures; a plain value.
class ODCORE_EXPORT OdMethodRef {
public:
    OdMethodRef() = default;
    OdMethodRef(OdCallback* target, OdCallbackPlainMember member);
    OdMethodRef(OdCallback* target, OdCallbackNoteMember member);
    OdMethodRef(OdCallback* target, OdCallbackValueMember member);

    // Clears the target and the member of that signature, then takes the target (when not null)
    // and the member (when set). The other two members keep their values.
    void Set(OdCallback* target, OdCallbackPlainMember member);
    void Set(OdCallback* target, OdCallbackNoteMember member);
    void Set(OdCallback* target, OdCallbackValueMember member);

    // Target and plain member set: the member's result; otherwise 0.
    int Call() const;
    // No target: 0. No note member: the target's Notify. Otherwise the note member.
    int Call(OdObjectNote* note) const;
    // No target: 0. No value member: Call(). Otherwise the value member.
    int Call(int value) const;

    OdCallback* GetTarget() const { return target; }
    bool HasTarget() const { return target != nullptr; }

private:
    OdCallback* target = nullptr;
    OdCallbackPlainMember plain = nullptr;
    OdCallbackNoteMember note = nullptr;
    OdCallbackValueMember value = nullptr;
};

class OdWatchDesc;

// A watch request: the watch mode (event bits, 0 no watch), how far it reaches along references,
// the callback id of the watching object (0 until the object interface fills it in) and the
// member that receives the notes.
struct ODCORE_EXPORT OdWatchSpec {
    OdWatchSpec() = default;
    OdWatchSpec(unsigned short mode, OdDepthMode depth) : watchMode(mode), depthMode(depth) {}
    OdWatchSpec(unsigned short mode, OdDepthMode depth, const OdMethodRef& target)
        : watchMode(mode), depthMode(depth), method(target) {}
    // Mode, depth and callback id of a granted entry, no method; null gives no watch.
    explicit OdWatchSpec(const OdWatchDesc* entry);

    OdWatchSpec& operator=(unsigned short mode) {
        watchMode = mode;
        return *this;
    }
    OdWatchSpec& operator=(OdDepthMode depth) {
        depthMode = depth;
        return *this;
    }
    OdWatchSpec& operator=(const OdMethodRef& target) {
        method = target;
        return *this;
    }

    // Order of sorted request lists: callback ids, then modes (unsigned), then depths (signed);
    // -1 this one smaller, 1 larger. All equal: 0 when either has no method target, else the
    // targets' callback ids decide.
    int operator!=(const OdWatchSpec& other) const;

    // Adds the mode bits at the request's depth to a set code (mode 3 is coded as 2; mode 0 adds
    // nothing): 0, or -2049 when a bit is set already (the code is unchanged then).
    int Encode(uint32_t& code) const;
    // Mode and depth from the lowest non-zero byte of the code (a byte with 0x02 gives the mode
    // that byte + 1); code 0 gives no watch. Callback id and method stay.
    void Decode(uint32_t code);

    uint16_t watchMode = 0;
    OdDepthMode depthMode = OdFLAT;
    uint32_t watcherKey = 0;  // callback id of the object the watch was set for; 0 none
    OdMethodRef method;
};

// A registry element: the request and the target's id at registration time.
struct ODCORE_EXPORT OdCallSpec : OdWatchSpec {
    OdCallSpec() = default;
    explicit OdCallSpec(const OdWatchSpec& spec);
    uint32_t targetId = 0;
};

// The process registry of watch callbacks: OdCallSpec elements kept sorted by watcher key, watch
// mode, depth mode and the target's current id (a request without a target matches every target).
class ODCORE_EXPORT OdCallbackMgr : public SortList {
public:
    OdCallbackMgr();
    // Clears the process pointer when it points at this registry.
    ~OdCallbackMgr() override;

    // The registry of the process, or null.
    static OdCallbackMgr* GetRegistry();
    // Every object manager shares the one registry: Acquire makes it when there is none and counts
    // one user; Release uncounts one and destroys the registry with its last user.
    static OdCallbackMgr* Acquire();
    static void Release();
    uint16_t GetUserCount() const { return userCount; }

    // -2061 without a target; counts the registration on the target and stores the request once.
    int Register(const OdWatchSpec& spec);
    // -2046 when not registered; uncounts, and at the target's count 0 removes its elements.
    int Unregister(const OdWatchSpec& spec);
    // Removes every element whose watcher key or target id is the id.
    void Forget(uint32_t id);
    // 0 with the element and its position, or the list's not-found code with the insert position.
    int SearchSpec(const OdWatchSpec& spec, OdWatchSpec& found, uint32_t* position);
    // Not-found code past the end; otherwise the compare result (0 equal, found filled).
    int SearchAt(uint32_t position, const OdWatchSpec& spec, OdWatchSpec* found);

    // Calls the callbacks registered for one watch event (the event's request has no target):
    // the found element, then its equal neighbours below and above, until one returns nonzero.
    // Returns that value, or 0.
    static int Dispatch(const OdWatchSpec& event, OdObjectNote* note);

private:
    uint16_t userCount = 0;
};

// The action interface of long database work.
class ODCORE_EXPORT OdActionCallback : public OdCallback {
public:
    virtual int ActionStarting();
    virtual int ActionTerminated();
    virtual int ActionPending(int value);
};

// Errors, information and the conversion question of objects stored in other class versions.
class ODCORE_EXPORT OdExceptionCallback : public OdCallback {
public:
    virtual int Error(int code);
    virtual int Information(OdInformation& info);
    // 0 convert, 6 use as stored, 2 abort with -2000. Default: 6 when the stored class version is
    // newer than the current one in context 2, else 0.
    virtual int DetermineObjectConversion(OdVersionInfo& info);
    virtual int HandleObjectConversion(OdVersionInfo& info);
};

// The exception callback every exception manager without one of its own sends its calls to.
class ODCORE_EXPORT defaultExceptionCallback : public OdExceptionCallback {
public:
    int Error(int code) override;
    int Information(OdInformation& info) override;
    int DetermineObjectConversion(OdVersionInfo& info) override;

    // The one instance of the library, made on first use.
    static defaultExceptionCallback& Instance();
};

// The profiling interface the client/server library fills in.
// Told when a request starts and when it has ended (see OdExcMgr::StartProfiling); a program
// derives from it. The revision is the deriving program's own number, kept and answered.
class ODCORE_EXPORT OdProfilingCallback : public OdCallback {
public:
    explicit OdProfilingCallback(uint32_t revision = 0) : revision(revision) {}
    ~OdProfilingCallback() override;
    uint32_t GetRevision() const { return revision; }
    // Both answer 0 here.
    virtual int Started(OdProfileInfo& info);
    virtual int Terminated(OdProfileInfo& info);

private:
    uint32_t revision;
};

// The default rule of DetermineObjectConversion.
ODCORE_EXPORT int OdDefaultObjectConversion(OdVersionInfo& info);
