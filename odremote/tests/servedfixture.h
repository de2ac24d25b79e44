// A real odserver in a directory of its own on a port the system picked, a client that made the
// dictionary "schema" and keeps it open, kernel handles connected to the server, and raw requests
// to served objects.
#pragma once

#include <odremote/odclicom.h>
#include <odremote/odmainserver.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include <gtest/gtest.h>

#include "serverproc.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace servedtest {

namespace fs = std::filesystem;
using odremote::OdCommClient;

class ServedDatabaseTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        std::string templ = (fs::temp_directory_path() / "odremote-admin-client-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        clientDir = templ;
        std::ofstream(clientDir / "client.cfg") << "";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString((clientDir / "client.cfg").c_str()), 0);
        ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        OdInitFunc(1);
    }
    static void TearDownTestSuite() {
        OdInitFunc(0);
        while (DeinitODAX() > 0) {
        }
        std::error_code ec;
        fs::remove_all(clientDir, ec);
    }

    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "odremote-admin-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        WriteServerConfig(dir);
        StartServer();
        KeepDictionary(true);
    }
    void TearDown() override {
        keeper.reset();
        if (server && server->pid > 0) {
            EXPECT_EQ(server->Stop(), 0);
        }
        server.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // odserver on the test's directory, and the client's service entry naming its port.
    void StartServer() {
        server = std::make_unique<OdServerProcess>();
        port = server->Start({"-c", (dir / "odax.cfg").string(), "-s", "0"});
        ASSERT_GT(port, 0);
        UsePort(port);
    }
    // A client that opens the dictionary "schema" (made when asked) and keeps it open.
    void KeepDictionary(bool create) {
        keeper = Connected();
        int16_t id = -1;
        OdString physical;
        ASSERT_EQ(keeper->OpenDatabase(OdString("schema"), id, 0, physical, create ? 1 | 2 : 2, 0,
                                       nullptr, nullptr),
                  0);
    }
    static void UsePort(int port) {
        const OdString name("ODAX$127.0.0.1");
        const OdString section[3] = {OdString("servers"), name, OdString()};
        (*OdRoot::RootCell())
            ->GetConfig()
            ->Set(OdString("service"), OdString(std::to_string(port).c_str()), section);
    }
    // Stops the server, which must end clean, with the dictionary's keeper gone.
    void StopServer() {
        keeper.reset();
        ASSERT_EQ(server->Stop(), 0);
        server.reset();
    }
    // Whether the database checks clean in this process (the server stopped): the kernel's check.
    int CheckLocally(const char* name) {
        OdClassDict dictionary;
        if (const int r = dictionary.Connect(OdString("")); r != 0) return r;
        const OdString schema((dir / "dbs" / "schema").c_str());
        if (const int r = dictionary.Open(schema, 1, nullptr, 0); r != 0) return r;
        OdBase checker;
        int r = checker.Connect(OdString(""));
        if (r == 0) r = checker.DatabaseCheck(OdString((dir / "dbs" / name).c_str()), 0, nullptr);
        dictionary.Close();
        return r;
    }

    std::unique_ptr<OdCommClient> Connected() {
        auto client = std::make_unique<OdCommClient>(nullptr);
        EXPECT_EQ(client->Connect(OdString("tester"), "127.0.0.1", std::to_string(port).c_str(),
                                  "tcp", 30),
                  0);
        return client;
    }

    // A kernel handle connected to the server with the database name open (created when asked)
    // on its connection; the database's id on the server.
    int16_t OpenOn(OdBase& base, const char* name, bool create) {
        EXPECT_EQ(base.Connect(OdString("ODAX$127.0.0.1")), 0);
        auto* connection = dynamic_cast<OdClientServerConnection*>(base.GetConnection());
        EXPECT_NE(connection, nullptr);
        if (!connection) return -1;
        int16_t id = -1;
        OdString physical;
        EXPECT_EQ(connection->Client()->OpenDatabase(OdString(name), id, 0, physical,
                                                     create ? 1 : 0, 0, nullptr, nullptr),
                  0);
        return id;
    }
    static OdCommClient* ClientOf(OdBase& base) {
        return dynamic_cast<OdClientServerConnection*>(base.GetConnection())->Client();
    }

    inline static fs::path clientDir;
    fs::path dir;
    std::unique_ptr<OdServerProcess> server;
    std::unique_ptr<OdCommClient> keeper;
    int port = 0;
};

// One raw request to a served object: its return code (or the exchange's error).
inline int RawRequest(OdCommClient& client, int16_t database, uint16_t kind, uint32_t object,
               uint16_t service, const std::function<void(OdCommClient&)>& body) {
    uint16_t id = 0;
    int r = client.StartWriting(&id, 0);
    if (r != 0) return r;
    client.SetDatabaseId(database);
    client.PutComRegId(kind, object);
    client.SetServiceCode(service);
    if (body) body(client);
    if ((r = client.WriteMessage(0, &id)) != 0) return r;
    if ((r = client.ReadMessage(&id)) != 0) return r;
    const int ret = client.RetCode();
    client.EndReading();
    return ret;
}

}  // namespace servedtest
