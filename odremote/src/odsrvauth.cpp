// The database server's use of the authentication packages and of its accounts file.
#include <odremote/odsrvauth.h>

#include <odremote/odauth.h>
#include <odremote/odclient.h>
#include <odremote/odusers.h>

#include <odcore/odconfigstore.h>
#include <odtypes/odtypemgr.h>

#include <odnet/communication.h>
#include <odnet/connection.h>
#include <odnet/socket.h>
#include <odnet/tls.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include "odsrvutil.h"

namespace {


// A list setting of [servers/odserver] (else the top level): names separated by commas or blanks.
std::vector<std::string> ListSetting(OdConfigStore* config, const char* key) {
    std::vector<std::string> names;
    // Without a configuration the list is empty, just as when the key is not set.
    if (!config) return names;
    OdString value;
    const OdString section[3] = {OdString("servers"), OdString("odserver"), OdString()};
    // Get answers 0 when it finds the key, so the top level is asked only if the
    // [servers/odserver] section lacks it; the two lists are never merged.
    if (config->Get(OdString(key), value, section) != 0 && config->Get(OdString(key), value) != 0)
        return names;
    std::string text = odremote::TextOf(value);
    for (char& c : text)
        if (c == ',') c = ' ';
    // With the commas turned into blanks, extraction by words drops empty entries: "ann,
    // bob,,carl" gives ann, bob and carl.
    std::istringstream words(text);
    for (std::string word; words >> word;) names.push_back(word);
    return names;
}

// Gives -1 when a link of the chain is missing, so callers need not test the channel first.
int DescriptorOf(Communication* channel) {
    if (channel && channel->connection && channel->connection->readSocket)
        return channel->connection->readSocket->Handle();
    return -1;
}

}  // namespace

// Success is OdAUTH_LOGIN_REQUIRED, not 0. The two user lists are read before the packages are
// acquired, but take effect only if configuring is reached.
int OdServerAuthStart(OdConfigStore* config, const std::string& directory) {
    OdAuthServerSettings settings;
    settings.directory = directory;
    settings.nativeUsers = ListSetting(config, "nativeUsers");
    settings.adminUsers = ListSetting(config, "adminUsers");
    const int acquired = OdAuthAcquire();
    // Any other answer goes back unchanged and skips the configuration, which matters only when
    // clients have to log in.
    if (acquired != OdAUTH_LOGIN_REQUIRED) return acquired;
    std::string why;
    if (OdAuthConfigureServer(settings, &why) != 0) {
        std::fprintf(stderr, "odserver: %s\n", why.c_str());
        return OdAUTH_ERR_NOT_ENABLED;
    }
    return acquired;
}

void OdServerAuthStop() { OdAuthRelease(); }

// One step of a login exchange: token and done are both input and output. A return of 0 alone does
// not mean the client is logged in; done must be 1 as well.
int OdServerAuthCheck(OdClient* client, OdBlob& token, uint32_t& done, bool& admin) {
    // Cleared first, so that every early return leaves the client without administrator rights.
    admin = false;
    int finished = static_cast<int>(done);
    const OdTypeMgr* types = client->Comm() ? client->Comm()->TypeMgr() : nullptr;
    // A client without a message layer, or one without a type manager, is served with the default
    // one.
    if (!types) types = OdTypeMgr::DefaultTypeMgr(nullptr);
    const int r = OdAuthCheckClient(types, token, finished, client, DescriptorOf(client->channel));
    done = finished ? 1 : 0;
    // An error or an unfinished exchange ends here, before there is an identity to ask for.
    if (r != 0 || !done) return r;
    std::string name;
    int role = OdAUTH_ROLE_USER;
    int64_t uid = -1;
    // A finished login whose identity cannot be looked up counts as failed, although done is
    // already 1.
    if (OdAuthIdentity(client, name, role, uid) != 0) return OdAUTH_ERR_FAILED;
    admin = role == OdAUTH_ROLE_ADMIN;
    return 0;
}

void OdServerAuthForget(OdClient* client) { OdAuthForgetClient(client); }

int OdServerGuestLogin() { return OdAuthGuestLogin(); }

// Answers 1 only when the peer's user id is known and equals this process's real user id; an
// unknown peer gives 0.
int OdServerPeerIsOwnUser(Communication* channel) {
    int64_t uid = -1;
    if (OdAuthPeerUid(DescriptorOf(channel), uid) != 0) return 0;
    return uid == static_cast<int64_t>(getuid()) ? 1 : 0;
}

int OdServerTlsLoad(OdConfigStore* config, const std::string& directory) {
    // The PEM files of [servers/odserver]; a relative name lies in the server's directory.
    auto file = [&](const char* key) {
        OdString value;
        const OdString section[3] = {OdString("servers"), OdString("odserver"), OdString()};
        // Unlike the list settings, these keys have no fallback to the top level; a missing one
        // gives an empty name.
        if (!config || config->Get(OdString(key), value, section) != 0) return std::string();
        std::filesystem::path path(odremote::TextOf(value));
        // With directory "/srv/db", "server.pem" becomes "/srv/db/server.pem", while
        // "/etc/server.pem" stays as it is.
        if (!path.empty() && path.is_relative() && !directory.empty())
            path = std::filesystem::path(directory) / path;
        return path.string();
    };
    const std::string certificate = file("tlsCertificate");
    const std::string key = file("tlsPrivateKey");
    std::string why;
    const int r = OdNetTlsSetServerIdentity(certificate.c_str(), key.c_str(), &why);
    if (r != 0) std::fprintf(stderr, "odserver: %s\n", why.c_str());
    return r;
}

// Loads, changes and saves the whole file, each step only if the one before gave 0. A missing file
// loads as empty, so the first account creates it, and an existing name gets its password and role
// replaced.
int OdServerUserAdd(const std::string& directory, const std::string& name,
                    const std::string& password, bool admin) {
    OdUsersFile file;
    std::string why;
    int r = file.Load(directory, &why);
    if (r == 0) r = file.Add(name, password, admin ? "admin" : "user");
    if (r == 0) r = file.Save(directory, &why);
    // Add has no access to why, so its refusals are told by the return code alone.
    if (r != 0 && !why.empty()) std::fprintf(stderr, "odserver: %s\n", why.c_str());
    return r;
}

int OdServerUserRemove(const std::string& directory, const std::string& name) {
    OdUsersFile file;
    std::string why;
    int r = file.Load(directory, &why);
    // An unknown name gives an error here, and the file is then not rewritten.
    if (r == 0) r = file.Remove(name);
    if (r == 0) r = file.Save(directory, &why);
    if (r != 0 && !why.empty()) std::fprintf(stderr, "odserver: %s\n", why.c_str());
    return r;
}

int OdServerUserList(const std::string& directory, std::vector<std::string>& lines) {
    OdUsersFile file;
    std::string why;
    const int r = file.Load(directory, &why);
    if (r != 0) {
        if (!why.empty()) std::fprintf(stderr, "odserver: %s\n", why.c_str());
        return r;
    }
    // Lines such as "ann admin" are appended in file order; what the caller already had in the
    // vector stays.
    for (const OdScramAccount& account : file.Accounts())
        lines.push_back(account.name + " " + account.role);
    return 0;
}
