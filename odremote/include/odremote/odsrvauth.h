// The database server's side of authentication and of its own accounts: what the server object,
// the client records and the program odserver ask of the authentication packages.
#pragma once

#include <odremote/odremote_export.h>

#include <cstdint>
#include <string>
#include <vector>

class OdBlob;
class OdConfigStore;
class Communication;
class OdClient;

// Readies native authentication for a server whose directory holds "odserver.users": 2308 when
// clients can authenticate, else the error (the accounts file readable by others, a package that
// cannot start).
ODREMOTE_EXPORT int OdServerAuthStart(OdConfigStore* config, const std::string& directory);
ODREMOTE_EXPORT void OdServerAuthStop();

// One server step of a client's conversation: the client's token in, the server's answer out.
// 0 and done 1 when the client proved who it is (admin: it holds the role "admin"); 0 and done 0
// while the conversation goes on; -2309 when it failed.
ODREMOTE_EXPORT int OdServerAuthCheck(OdClient* client, OdBlob& token, uint32_t& done,
                                      bool& admin);
// Ends whatever conversation the client still has open.
ODREMOTE_EXPORT void OdServerAuthForget(OdClient* client);
// The guest login of old clients: 0 only when an account "Guest" with an empty password exists.
ODREMOTE_EXPORT int OdServerGuestLogin();
// With authentication off: 1 when the client's peer is a loopback peer running as the server's
// own user (then it is served as an administrator), else 0.
ODREMOTE_EXPORT int OdServerPeerIsOwnUser(Communication* channel);

// The TLS certificate and key of [servers/odserver] (relative names: in directory): 0 when both
// load, else an error.
ODREMOTE_EXPORT int OdServerTlsLoad(OdConfigStore* config, const std::string& directory);

// The accounts file of the server's directory: add (or replace) an account, remove one, list
// "name role" lines. 0 or an error.
ODREMOTE_EXPORT int OdServerUserAdd(const std::string& directory, const std::string& name,
                                    const std::string& password, bool admin);
ODREMOTE_EXPORT int OdServerUserRemove(const std::string& directory, const std::string& name);
ODREMOTE_EXPORT int OdServerUserList(const std::string& directory, std::vector<std::string>& lines);
