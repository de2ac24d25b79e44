// The server's administration object of a served database (OdServAdmin): the database's own
// administration (an OdLocalAdmin over its files) that is also the served object of kind 0xAA30,
// so that the administration requests of the database's clients (0x3001 to 0x3050) reach it.
//
// Each handler reads the whole request and ends the reading, runs the administration operation
// under the database's reader or writer lock or critical section 13 (only around the kernel call,
// never while the message is read or written) and answers with the operation's result as the
// reply's return code. A read error ends the handler without a reply.
#pragma once

#include <odremote/odremote_export.h>

#include <odcore/odadmin.h>
#include <odcore/odcomreg.h>

#include <cstdint>
#include <functional>

class OdRef;

namespace odremote {
class OdCommunication;
}

// The served-object registration of a database's administration (kind 0xAA30, no names): its
// requests go to the handler it was made with.
class ODREMOTE_EXPORT OdAdminRegistration : public OdComReg {
public:
    using Handler = std::function<int(::OdClientServerComm*, int&)>;
    OdAdminRegistration(OdBase* database, Handler handler)
        : OdComReg(database, OdSERVICE_ADMIN), handler(std::move(handler)) {}
    void GetName1(OdString& name) override { name = OdString(); }
    void GetName2(OdString& name) override { name = OdString(); }
    int Serve(::OdClientServerComm* communication, int& result) override {
        return handler ? handler(communication, result) : OdComReg::Serve(communication, result);
    }
    // The id under which the object is served (a client that knows it without asking).
    void SetId(uint32_t id) { serviceId = id; }

private:
    Handler handler;
};

class ODREMOTE_EXPORT OdServAdmin : public OdLocalAdmin {
public:
    // Registers itself with the served database's registry (when it has one).
    OdServAdmin(OdDataFileOwner* owner, OdBase* database, unsigned short bufferCacheCount);
    ~OdServAdmin() override;

    // The administration requests: -2516 (nothing read, no reply) for a code outside the table.
    int Serve(::OdClientServerComm* communication, int& result);
    const OdAdminRegistration& Registration() const { return registration; }

    // The current user of the requesting client (its OdClient): -2308 while nobody is logged in.
    int GetCurrentUser(OdString& name, int16_t& id) const override;
    int GetCurrentUser(int16_t& id) const override;

    // The reference in the console's trace form at verbose level above 2.
    static void TraceRef(const OdRef& ref, int depth);

private:
    int Init(odremote::OdCommunication* c, int& result);
    int Deinit(odremote::OdCommunication* c, int& result);
    int Fetch(odremote::OdCommunication* c, int& result);
    int Forget(odremote::OdCommunication* c, int& result);
    int LockOrUnlock(odremote::OdCommunication* c, bool lock, int& result);
    int WatchOrUnset(odremote::OdCommunication* c, bool watch, int& result);
    int Sync(odremote::OdCommunication* c, int& result);
    int BaseDirectory(odremote::OdCommunication* c, uint16_t service, int& result);
    int ObjectInfo(odremote::OdCommunication* c, int& result);
    int RawData(odremote::OdCommunication* c, uint16_t service, int& result);
    int CreateDB(odremote::OdCommunication* c, int& result);
    int Login(odremote::OdCommunication* c, int& result);
    int FirstSurrogate(odremote::OdCommunication* c, int& result);
    int Parent(odremote::OdCommunication* c, bool set, int& result);
    int Creation(odremote::OdCommunication* c, int& result);
    int Versions(odremote::OdCommunication* c, int& result);
    int SetVersionsRequest(odremote::OdCommunication* c, int& result);
    int Revision(odremote::OdCommunication* c, int& result);
    int RevLog(odremote::OdCommunication* c, int& result);
    int LinkDict(odremote::OdCommunication* c, int& result);
    int FileInfo(odremote::OdCommunication* c, int& result);
    // Ends the reading, runs nothing more and answers with an empty body.
    int Answer(odremote::OdCommunication* c, int code);
    OdBase* GetDatabase() const { return base; }

    OdAdminRegistration registration;
};
