// The server's directory of connected clients for the kernel's object managers: which client a
// registered server transaction belongs to, with the client's number, name and log-in. The
// managers of every database the server opens ask it (OdObjMgr::SetClientDirectory) for
//   - the rights of a served client: its rights records are keyed by its number + 1, as its
//     log-in made them (OdRightsClientKey);
//   - the user a served transaction acts for (OdObjMgr::CurrentUser);
//   - the clients named in object-state records.
// A transaction the directory does not know (the server's own work, transaction 0) belongs to
// no connected client: it gets no client rights and acts for the process's own log-in.
//
// Entries hold snapshots: a client notes itself again whenever its name or log-in changes, so
// that a look-up from another client's thread never reads a client object that is changing or
// gone. Every operation takes the directory's own mutex only (a leaf lock: the kernel asks
// under its section 9).
#pragma once

#include <odremote/odremote_export.h>

#include <odcore/odobjstate.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

class OdBase;

class ODREMOTE_EXPORT OdServedClientDirectory : public OdStateClientDirectory {
public:
    // The server's one directory (transaction identities are unique in the process).
    static OdServedClientDirectory& Instance();
    // Makes this the directory of the handle's object manager (an open database).
    void ServeFor(OdBase* handle);

    // The client's snapshot, made anew (its number is its key).
    void NoteClient(const OdStateClient& client);
    // The client is gone: its snapshot and every transaction still listed for it.
    void ForgetClient(uint32_t number);
    // Transaction t (its identity) belongs to client number from now on / no longer.
    void AddTransaction(uint32_t transaction, uint32_t number);
    void RemoveTransaction(uint32_t transaction);

    bool FindClient(uint32_t transaction, OdStateClient& client) const override;

private:
    mutable std::mutex section;
    std::unordered_map<uint32_t, OdStateClient> clients;    // by client number
    std::unordered_map<uint32_t, uint32_t> transactions;   // identity -> client number
};
