// The base of kernel objects that a database server hands out to remote clients: the object is
// known to a client by its service kind and a 32-bit service id. A database used only in this
// process has no served-object registry, and registering is then a no-op.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;
class OdClientServerComm;

// Service kinds.
inline constexpr uint16_t OdSERVICE_REGISTRATION = 0xAA20;
inline constexpr uint16_t OdSERVICE_ADMIN = 0xAA30;
inline constexpr uint16_t OdSERVICE_BUCKET = 0xAA40;
inline constexpr uint16_t OdSERVICE_BUCKET_CRU = 0xAA50;
inline constexpr uint16_t OdSERVICE_EXCEPT = 0xAA60;

class ODCORE_EXPORT OdComReg {
public:
    OdComReg(OdBase* database, uint16_t kind);

    virtual void GetName1(OdString& name) = 0;
    virtual void GetName2(OdString& name) = 0;
    // With other null destroys and frees this object; otherwise runs the destructor of the object
    // at other without freeing its memory.
    virtual void CallDestructor(void* other);
    // Marks the object as gone: no database, kind 0xFFFF, id 0xFFFFFFFF. Does not unregister.
    virtual ~OdComReg();
    // One request addressed to the object; the base answers -2998 in both.
    virtual int Serve(OdClientServerComm* communication, int& result);

    // 0 without a database or without a registry in the database.
    int Register();
    int UnRegister();

    OdBase* GetDatabase() const { return database; }
    uint16_t GetServiceKind() const { return serviceKind; }
    uint32_t GetServiceId() const { return serviceId; }

    // ---- the client's side of a served object (odcomregmgr_service.cpp) ----
    // Asks the communication of the database's connection for the id under which the server
    // serves the object of this kind and these names, and keeps the answer as the service id.
    // The communication's result; -2506 without a database, connection or communication.
    int GetRegistration();
    // The communication of the database's connection, after GetRegistration when the object
    // has no id yet (whatever that answered); null without one.
    OdClientServerComm* GetCommunication();
    // Addresses the communication's current message to this object (kind and service id) with
    // the service code. 0, or the communication's error; -2002 without a communication.
    int SetServiceId(OdClientServerComm* communication, uint16_t serviceCode);

    OdComReg(const OdComReg&) = delete;
    OdComReg& operator=(const OdComReg&) = delete;

protected:
    friend class OdComRegMgr;  // gives and takes back the service id
    OdBase* database;
    uint16_t serviceKind;
    uint32_t serviceId = 0;
};
