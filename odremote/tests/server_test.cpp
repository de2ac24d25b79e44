// The database server against real clients: odserver runs as a process of its own on a port the
// system picks, the test process connects through the client end of the message layer.
#include <odremote/odclicom.h>
#include <odremote/odmainserver.h>
#include <odremote/odremoteadmin.h>
#include <odremote/odremotebucket.h>

#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odnote.h>
#include <odcore/odparams.h>
#include <odcore/odrootblock.h>
#include <odcore/odtransres.h>
#include <odstore/transact.h>

#include <odbasics/memfile.h>
#include <odnet/commjob.h>
#include <odnet/communication.h>
#include <odstore/ftrans.h>
#include <odtypes/odblob.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "forwardchannel.h"
#include "serverproc.h"
#include "../../odnet/tests/tlscerts.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The storage layer's commit hook: at point 2 the complete recovery file is on disk and nothing
// has been written in place yet.
using FtCommitHook = int (*)(int point, uint32_t index);
// Declared by hand, so the signature has to stay in step with the definition it links to.
FtCommitHook FtSetCommitHook(FtCommitHook hook);

namespace {

namespace fs = std::filesystem;
using odremote::OdCommClient;

// The account the kernel's user-name function answers with; empty: the user cancels.
std::string accountName;
// Both strings are globals because the kernel takes a plain function pointer, which cannot carry
// the state of a fixture. They are read when the kernel asks, so a test can change the account
// between two log-ins; SetUp clears them.
std::string accountPassword;

// Fills in the account that is set at the moment of the call and answers 0. The answer 2 is the
// cancel: user and password stay as they were. SetUpTestSuite hands this function to the kernel
// for the whole suite.
int UserName(OdString& user, OdString& password, int) {
    if (accountName.empty()) return 2;
    user = OdString(accountName.c_str());
    password = OdString(accountPassword.c_str());
    return 0;
}


// Two lifetimes meet here. The client kernel in the test process is brought up once for a suite,
// while the directory with its databases, configuration and server belongs to one test. SetUp
// starts no server: a test first writes the configuration and accounts it needs and then calls
// StartServer, or runs the server program as a tool. What a test sets in the kernel's
// configuration outlives it, because that store lives as long as the suite.
class ServerTest : public ::testing::Test {
protected:
    // Brings the client kernel up on an empty configuration file of its own, so its settings come
    // from what the tests set. A derived fixture inherits this and runs it again for its own
    // suite, which is why the teardown has to take the kernel down completely.
    static void SetUpTestSuite() {
        std::string templ = (fs::temp_directory_path() / "odremote-client-XXXXXX").string();
        // mkdtemp writes the name it picked over the X characters in templ itself, so the path may
        // be taken from the string only after the call.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        clientDir = templ;
        std::ofstream(clientDir / "client.cfg") << "";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString((clientDir / "client.cfg").c_str()), 0);
        ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        (*OdRoot::RootCell())->SetUserNameFunction(&UserName);
        OdInitFunc(1);
    }
    static void TearDownTestSuite() {
        OdInitFunc(0);
        // DeinitODAX is repeated until it no longer answers a positive number. One initialisation
        // left over would get in the way of the next suite, whose InitODAX is expected to answer
        // 1.
        while (DeinitODAX() > 0) {
        }
        std::error_code ec;
        fs::remove_all(clientDir, ec);
    }

    // Gives the test an empty directory and puts back what an earlier test of the suite may have
    // left in the process: the account globals and the authentication package.
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "odremote-server-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        fs::create_directories(dir / "dbs");
        accountName.clear();
        accountPassword.clear();
        UseScram(false);
    }
    void TearDown() override {
        // A server still running stops in order: its exit status says it ended clean (the
        // sanitizers make it fail otherwise).
        if (server && server->pid > 0) {
            EXPECT_EQ(server->Stop(), 0);
        }
        server.reset();
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not turn a passed test into a failed one.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The server's configuration; extra lines go to the top level.
    std::string WriteConfig(const std::string& extra = "") {
        return WriteServerConfig(dir, extra).string();
    }

    // Runs the server program as the account tool on this test's configuration, so odax.cfg must
    // have been written before. The password goes in on standard input with a line end, not as an
    // argument. The assertion leaves only this helper when it fails; the calling test goes on.
    void AddAccount(const std::string& name, const std::string& password, bool admin) {
        std::vector<std::string> arguments = {"-c", (dir / "odax.cfg").string(), "user", "add",
                                              name};
        if (admin) arguments.push_back("--admin");
        const ToolRun run = RunOdServerTool(arguments, password + "\n");
        ASSERT_EQ(run.status, 0) << run.out;
    }

    // Writes a default configuration only when there is none, so a test can put its own in place
    // first, and a restart finds the same configuration, accounts and databases. Port 0 lets the
    // system choose; Start answers the port really taken, which differs from one start to the
    // next.
    void StartServer() {
        if (!fs::exists(dir / "odax.cfg")) WriteConfig();
        server = std::make_unique<OdServerProcess>();
        port = server->Start({"-c", (dir / "odax.cfg").string(), "-s", "0"});
        ASSERT_GT(port, 0);
    }

    // SCRAM instead of PEER towards the loopback server.
    static void UseScram(bool scram) {
        const OdString section[3] = {OdString("servers"), OdString("127.0.0.1"), OdString()};
        (*OdRoot::RootCell())
            ->GetConfig()
            ->Set(OdString("authPackage"), OdString(scram ? "SCRAM" : "PEER"), section);
    }

    // Hands the client back even when the server refused it, with the outcome in result. The
    // authentication tests need such a refused client to try again on the same connection and to
    // see what is still answered there.
    std::unique_ptr<OdCommClient> Connect(int& result) {
        auto client = std::make_unique<OdCommClient>(nullptr);
        result = client->Connect(OdString("tester"), "127.0.0.1", std::to_string(port).c_str(),
                                 "tcp", 30);
        return client;
    }
    // For tests that take a connection for granted. A failure is recorded with EXPECT because the
    // ASSERT macros return without a value and cannot stand in a function that returns one; the
    // caller still gets a client.
    std::unique_ptr<OdCommClient> Connected() {
        int result = -1;
        auto client = Connect(result);
        EXPECT_EQ(result, 0);
        return client;
    }

    // A client that made the dictionary "schema" and keeps it open: the databases of the tests
    // name it, and the server finds it among its open databases.
    std::unique_ptr<OdCommClient> DictionaryKeeper(bool create = true) {
        auto keeper = Connected();
        int16_t id = -1;
        OdString physical;
        // The flags are bits: 1 creates and 2 says dictionary, so a new dictionary is opened with
        // 3 and an existing one with 2. Create below passes 1 alone for an ordinary database.
        const int r = keeper->OpenDatabase(OdString("schema"), id, 0, physical,
                                           create ? 1 | 2 : 2, 0, nullptr, nullptr);
        EXPECT_EQ(r, 0);
        return keeper;
    }

    // Makes a database and closes it at once, so it is left on disk with no user. Without the
    // close a later open by the same client would be refused as its second one. The answer is the
    // first step that failed, or that of the close.
    int Create(OdCommClient& client, const char* name) {
        int16_t id = -1;
        OdString physical;
        const int r =
            client.OpenDatabase(OdString(name), id, 0, physical, 1, 0, nullptr, nullptr);
        if (r != 0) return r;
        return client.CloseDatabase(id);
    }

    // Looks at the disk and does not ask the server, so it is a second witness to what an answer
    // claims. The test is for the data file, so a bare directory does not count as a database.
    bool HasDatabase(const char* name) { return fs::exists(dir / "dbs" / name / "objects.dat"); }

    static fs::path clientDir;
    fs::path dir;
    // Null until StartServer, and null again after a test has stopped the server and reset it;
    // TearDown checks for both.
    std::unique_ptr<OdServerProcess> server;
    int port = 0;
};

fs::path ServerTest::clientDir;

// SIGKILL cannot be caught, so no destructor or exit handler tidies up and the files stay just as
// they are at point 2. At other points the answer 0 lets the commit go on.
int DieAtTheCommitPoint(int point, uint32_t) {
    if (point == 2) ::kill(::getpid(), SIGKILL);
    return 0;
}

// Reads in binary mode so that two readings can be compared byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- authentication --------------------------------------------------------------------------------

TEST_F(ServerTest, APeerOfTheServersOwnUserConnectsAsAdministrator) {
    StartServer();
    auto keeper = DictionaryKeeper();
    auto client = Connected();
    EXPECT_GE(client->GetPartnerVersion(), 1293);
    // Creating is what proves the role: the same request from a user who is no administrator is
    // refused with -2310 in a later test.
    EXPECT_EQ(Create(*client, "first"), 0);
    EXPECT_TRUE(HasDatabase("first"));
    int16_t count = 0;
    EXPECT_EQ(client->GetNumClients(count), 0);
    // The count is about the database the client has open. Create closed its one again, so there
    // is nothing to count, and the answer is -1, which cannot be taken for a number of users.
    EXPECT_EQ(count, -1) << "no database open";
}

// A transaction resource of a handle connected to the server: announcing it registers a server
// transaction whose handle the resource keeps; its levels are the server transaction's levels
// (the server refuses them on a dictionary); ending it deregisters, after which the handle is gone.
TEST_F(ServerTest, AHandlesTransactionResourceIsATransactionOnTheServer) {
    StartServer();
    {
        auto keeper = DictionaryKeeper();
        auto maker = Connected();
        ASSERT_EQ(Create(*maker, "runs"), 0);
    }
    const OdString server("ODAX$127.0.0.1");
    const OdString section[3] = {OdString("servers"), server, OdString()};
    OdConfigStore* config = (*OdRoot::RootCell())->GetConfig();
    // The port is new with each server, so it has to be entered before Connect, under a section
    // with the very name that Connect is given.
    ASSERT_EQ(config->Set(OdString("service"), OdString(std::to_string(port).c_str()), section), 0);
    for (const bool dictionary : {false, true}) {
        SCOPED_TRACE(dictionary ? "the dictionary" : "a database");
        OdClassDict dictHandle;
        OdBase plainHandle;
        OdBase& base = dictionary ? static_cast<OdBase&>(dictHandle) : plainHandle;
        ASSERT_EQ(base.Connect(server), 0);
        auto* connection = dynamic_cast<OdClientServerConnection*>(base.GetConnection());
        ASSERT_NE(connection, nullptr);
        OdAdmin* admin = nullptr;
        TransactionManager* transactions = nullptr;
        ASSERT_EQ(connection->OpenDatabase(&base, OdString(dictionary ? "schema" : "runs"), 0, 0,
                                           admin, transactions),
                  0);
        // The caller owns the two objects OpenDatabase gave out. They are declared before the
        // resource and are therefore destroyed after it.
        std::unique_ptr<OdAdmin> ownedAdmin(admin);
        std::unique_ptr<TransactionManager> ownedTransactions(transactions);
        OdShadowTransaction resource(&base, nullptr);
        ASSERT_EQ(connection->AnnounceResource(nullptr, &resource), 0);
        const uint32_t handle = resource.GetUserWord();
        EXPECT_NE(handle, 0u);
        if (dictionary) {
            // A dictionary has no transaction levels on the server, so the call is refused, though
            // announcing the resource worked as it does for a database.
            EXPECT_EQ(connection->BeginLevel(&resource), -2998);
        } else {
            // The answer is the depth after the call: two begins give 1 and 2, the commit goes
            // back to 1 and the abort to 0. A further commit finds no level and answers an error.
            EXPECT_EQ(connection->BeginLevel(&resource), 1);
            EXPECT_EQ(connection->BeginLevel(&resource), 2);
            EXPECT_EQ(connection->CommitLevel(&resource), 1);
            EXPECT_EQ(connection->AbortLevel(&resource), 0);
            EXPECT_LT(connection->CommitLevel(&resource), 0) << "no level left";
        }
        EXPECT_EQ(connection->EndResource(&resource), 0);
        EXPECT_EQ(resource.GetUserWord(), 0u);
        // EndResource cleared the handle, so the old number is put back by hand. The refusal that
        // follows then comes from a handle that is no longer registered and not from an empty one.
        resource.SetUserWord(handle);
        EXPECT_LT(connection->BeginLevel(&resource), 0) << "the server transaction is gone";
        resource.SetUserWord(0);
        EXPECT_EQ(connection->CloseDatabase(&base), 0);
        EXPECT_EQ(base.DisConnect(), 0);
    }
}

TEST_F(ServerTest, TheKernelConnectsAHandleThroughTheLoadedLibrary) {
    StartServer();
    const OdString server("ODAX$127.0.0.1");
    const OdString section[3] = {OdString("servers"), server, OdString()};
    OdConfigStore* config = (*OdRoot::RootCell())->GetConfig();
    ASSERT_EQ(config->Set(OdString("service"), OdString(std::to_string(port).c_str()), section), 0);
    OdBase base;
    ASSERT_EQ(base.Connect(server), 0);
    // Connect answering 0 does not say what kind of connection was made. The cast does: it gives
    // null unless the handle got a connection of the client library's class.
    auto* connection = dynamic_cast<OdClientServerConnection*>(base.GetConnection());
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(connection->Client(), nullptr);
    EXPECT_GE(connection->Client()->GetPartnerVersion(), 1293);
    EXPECT_EQ(base.DisConnect(), 0);
}

TEST_F(ServerTest, ScramWithTheRightPasswordPassesAndAWrongOneIsRefusedThenTheClientIsSentAway) {
    // The order matters: the account tool works from the configuration, and the account is there
    // before the server starts. SCRAM is chosen before the first client connects.
    WriteConfig();
    AddAccount("alice", "wonderland", false);
    StartServer();
    UseScram(true);
    accountName = "alice";
    accountPassword = "wonderland";
    {
        // A call after the connect shows that the authenticated client is really served. The block
        // then ends this client, so the refusals below are counted on a fresh connection.
        auto client = Connected();
        OdString mapped;
        EXPECT_EQ(client->MapDatabaseName(OdString("runs"), mapped), 0);
    }
    accountPassword = "looking-glass";
    int result = 0;
    auto client = Connect(result);
    // Connect runs the first conversation itself, so this refusal is number one and the two
    // Authenticate calls make it three.
    EXPECT_EQ(result, -2309);
    EXPECT_EQ(client->Authenticate(), -2309);
    EXPECT_EQ(client->Authenticate(), -2309);
    // The third refusal ended the client: nothing more is served on its connection.
    int16_t count = 0;
    EXPECT_LT(client->GetNumClients(count), 0);
    // -2308 is what a client still waiting to authenticate is told. Getting a different error
    // shows that the connection has ended and is not merely unauthenticated.
    EXPECT_NE(client->GetNumClients(count), -2308);
}

TEST_F(ServerTest, NothingButTheConversationRunsBeforeAuthentication) {
    StartServer();
    UseScram(true);  // and the user cancels: no conversation at all
    int result = 0;
    auto client = Connect(result);
    EXPECT_EQ(result, -2309);
    int16_t id = -1;
    OdString physical;
    // The create flag is set, so a server that looked at the request before the authentication
    // would leave a directory behind. The check after it makes sure that none was made.
    EXPECT_EQ(client->OpenDatabase(OdString("early"), id, 0, physical, 1, 0, nullptr, nullptr),
              -2308);
    EXPECT_FALSE(fs::exists(dir / "dbs" / "early"));
    MemFile answer(0, 64);
    EXPECT_EQ(client->Echo("abc", 3, &answer), -2308);
}

TEST_F(ServerTest, AUserWithoutTheAdministratorRoleMaintainsNothing) {
    WriteConfig();
    AddAccount("bob", "builder", false);
    StartServer();
    // The keeper and the administrator connect while PEER is still chosen, which makes them
    // administrators. Switching to SCRAM afterwards gives the next client the role of its account,
    // here a plain user.
    auto keeper = DictionaryKeeper();
    {
        auto admin = Connected();
        ASSERT_EQ(Create(*admin, "kept"), 0);
    }
    UseScram(true);
    accountName = "bob";
    accountPassword = "builder";
    auto client = Connected();
    // One maintenance request and its name for the trace. A plain function pointer is enough
    // because the lambdas capture nothing; the client is passed in.
    struct Case {
        const char* what;
        int (*run)(OdCommClient&);
    };
    const Case cases[] = {
        {"delete", [](OdCommClient& c) { return c.DeleteDatabase(OdString("kept"), 0); }},
        {"reorg", [](OdCommClient& c) { return c.ReorgDatabase(OdString("kept"), 0); }},
        {"reindex", [](OdCommClient& c) { return c.ReIndexDatabase(OdString("kept")); }},
        {"copy",
         [](OdCommClient& c) { return c.CopyDatabase(OdString("kept"), OdString("copy")); }},
        {"defragment", [](OdCommClient& c) { return c.DefragmentDatabase(OdString("kept"), 0); }},
        {"recover", [](OdCommClient& c) { return c.RecoverDatabase(OdString("kept"), 0); }},
        {"convert",
         [](OdCommClient& c) { return c.ConvertDatabase(OdString("kept"), OdString(), 4); }},
        {"versall", [](OdCommClient& c) { return c.VersAllDatabase(OdString("kept")); }},
        {"update", [](OdCommClient& c) { return c.UpdateDatabase(OdString("kept")); }},
        {"lock file removal", [](OdCommClient& c) { return c.RemoveLF(OdString("kept"), 0); }},
        {"external backup",
         [](OdCommClient& c) { return c.ExternalBackup(OdString("kept"), 1); }},
        {"threads", [](OdCommClient& c) { return c.AdjustServerThreads(3); }},
        {"create",
         [](OdCommClient& c) {
             int16_t id = -1;
             OdString physical;
             return c.OpenDatabase(OdString("new"), id, 0, physical, 1, 0, nullptr, nullptr);
         }},
    };
    // The database exists and nobody has it open, so the refusal can come from the missing role
    // and not from the state of the database. -2310 is the one answer accepted for the whole
    // table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(*client), -2310);
    }
    // The answers alone do not show that nothing was done, so the disk is checked too: the
    // database is still there, and neither the copy nor the new one was begun.
    EXPECT_TRUE(HasDatabase("kept"));
    EXPECT_FALSE(fs::exists(dir / "dbs" / "copy"));
    EXPECT_FALSE(fs::exists(dir / "dbs" / "new"));
    // Opening for work is a user's right.
    int16_t id = -1;
    OdString physical;
    EXPECT_EQ(client->OpenDatabase(OdString("kept"), id, 0, physical, 0, 0, nullptr, nullptr), 0);
}

// ---- the database table --------------------------------------------------------------------------------

TEST_F(ServerTest, TwoClientsShareOneDescriptorAndAnExclusiveUseMeetsThem) {
    StartServer();
    auto keeper = DictionaryKeeper();
    auto first = Connected();
    auto second = Connected();
    ASSERT_EQ(Create(*first, "shared"), 0);
    int16_t a = -1, b = -1;
    OdString physical;
    ASSERT_EQ(first->OpenDatabase(OdString("shared"), a, 0, physical, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(second->OpenDatabase(OdString("shared"), b, 0, physical, 0, 0, nullptr, nullptr), 0);
    // Equal ids show that both clients were given the same entry of the server's table and not an
    // open of their own.
    EXPECT_EQ(a, b);
    int16_t users = 0;
    ASSERT_EQ(second->GetNumClients(users), 0);
    EXPECT_EQ(users, 2);
    OdString name;
    OdClientId client;
    // With two users, index 1 still names a client and index 2 is past the end, which gives -2005
    // further down.
    ASSERT_EQ(second->GetClientName(name, client, 1), 0);
    EXPECT_STREQ(name.StrGet(), "tester");
    EXPECT_NE(client.clientWord, 0u) << "the server's process id of that client";
    EXPECT_EQ(second->GetClientName(name, client, 2), -2005);
    // A second open of the same client is refused and the first stays open.
    int16_t again = -1;
    EXPECT_EQ(first->OpenDatabase(OdString("shared"), again, 0, physical, 0, 0, nullptr, nullptr),
              -2011);
    // A refused open must neither add a use nor take one away: the count stays at 2, and the id
    // from the first open stays good for the close below.
    ASSERT_EQ(first->GetNumClients(users), 0);
    EXPECT_EQ(users, 2);

    auto third = Connected();
    int16_t c = -1;
    // The third argument 4 asks for exclusive use. It is refused with -2032 while others have the
    // database open, as are the reorganisation and the deletion, which need the database to
    // themselves.
    EXPECT_EQ(third->OpenDatabase(OdString("shared"), c, 4, physical, 0, 0, nullptr, nullptr),
              -2032);
    EXPECT_EQ(third->ReorgDatabase(OdString("shared"), 0), -2032);
    EXPECT_EQ(third->DeleteDatabase(OdString("shared"), 0), -2032);
    EXPECT_TRUE(HasDatabase("shared"));

    EXPECT_EQ(first->CloseDatabase(a), 0);
    // The id now belongs to the second client alone. The first gave up its use, so closing again
    // is an error and must not take the second client's use away.
    EXPECT_EQ(first->CloseDatabase(a), -2031);
    EXPECT_EQ(second->CloseDatabase(b), 0);
    // The same request that was refused above succeeds now, which shows that both closes really
    // gave the database back.
    EXPECT_EQ(third->OpenDatabase(OdString("shared"), c, 4, physical, 0, 0, nullptr, nullptr), 0);
}

// The dictionary one client keeps open is the one another client's database uses. Whichever of
// them closes first, the other goes on being served, and the dictionary is free for a
// maintenance run once both closed; the server ends clean (its exit status under the sanitizers).
TEST_F(ServerTest, TwoClientsSharingADictionaryCloseInEitherOrder) {
    StartServer();
    {
        // Both clients end with the block, so each round below starts with nobody holding the
        // dictionary.
        auto keeper = DictionaryKeeper();
        auto maker = Connected();
        ASSERT_EQ(Create(*maker, "runs"), 0);
    }
    for (const bool dictionaryFirst : {true, false}) {
        SCOPED_TRACE(dictionaryFirst ? "the dictionary's client closes first"
                                     : "the database's client closes first");
        auto keeper = Connected();
        auto user = Connected();
        int16_t dictId = -1, runsId = -1;
        OdString physical;
        ASSERT_EQ(keeper->OpenDatabase(OdString("schema"), dictId, 0, physical, 2, 0, nullptr,
                                       nullptr),
                  0);
        ASSERT_EQ(user->OpenDatabase(OdString("runs"), runsId, 0, physical, 0, 0, nullptr,
                                     nullptr),
                  0);
        // The same steps serve both orders through two references. When the dictionary's client
        // closes first, second is the user of "runs"; in the other round it is the keeper of
        // "schema".
        OdCommClient& first = dictionaryFirst ? *keeper : *user;
        OdCommClient& second = dictionaryFirst ? *user : *keeper;
        ASSERT_EQ(first.CloseDatabase(dictionaryFirst ? dictId : runsId), 0);
        // The other client's database still answers.
        int16_t users = 0;
        // The answer is 1 in both rounds, though for different databases: the user of "runs" in
        // the first, the keeper of "schema" in the second.
        EXPECT_EQ(second.GetNumClients(users), 0);
        EXPECT_EQ(users, 1);
        auto other = Connected();
        int16_t exclusiveId = -1;
        // In the first round no client holds the dictionary directly any more, but the open
        // database still uses it, and that alone must refuse the exclusive open. In the second
        // round it is the keeper's own open that stands in the way.
        EXPECT_EQ(other->OpenDatabase(OdString("schema"), exclusiveId, 4, physical, 2, 0, nullptr,
                                      nullptr),
                  -2032)
            << "still in use";
        ASSERT_EQ(second.CloseDatabase(dictionaryFirst ? runsId : dictId), 0);
        // Nobody uses the dictionary now.
        ASSERT_EQ(other->OpenDatabase(OdString("schema"), exclusiveId, 4, physical, 2, 0, nullptr,
                                      nullptr),
                  0);
        EXPECT_EQ(other->CloseDatabase(exclusiveId), 0);
    }
}

TEST_F(ServerTest, MaintenanceOfAnAdministratorLeavesDatabasesThatOpenAndCheckClean) {
    StartServer();
    auto keeper = DictionaryKeeper();
    auto admin = Connected();
    ASSERT_EQ(Create(*admin, "runs"), 0);
    // The copy comes last because it leaves "twin" behind, which the refused second copy and the
    // deletion further down both need.
    struct Case {
        const char* what;
        int (*run)(OdCommClient&);
    };
    const Case cases[] = {
        {"reorg", [](OdCommClient& c) { return c.ReorgDatabase(OdString("runs"), 0); }},
        {"reindex", [](OdCommClient& c) { return c.ReIndexDatabase(OdString("runs")); }},
        {"defragment", [](OdCommClient& c) { return c.DefragmentDatabase(OdString("runs"), 2); }},
        {"update", [](OdCommClient& c) { return c.UpdateDatabase(OdString("runs")); }},
        {"copy",
         [](OdCommClient& c) { return c.CopyDatabase(OdString("runs"), OdString("twin")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(*admin), 0);
        int16_t id = -1;
        OdString physical;
        // Opening shows that the run left a usable database. The close is needed as well: the next
        // maintenance run is refused while the database is open.
        EXPECT_EQ(admin->OpenDatabase(OdString("runs"), id, 0, physical, 0, 0, nullptr, nullptr),
                  0);
        EXPECT_EQ(admin->CloseDatabase(id), 0);
    }
    // A copy never writes over a database that is there.
    EXPECT_EQ(admin->CopyDatabase(OdString("runs"), OdString("twin")), -2035);
    // Names stay under the database root.
    EXPECT_EQ(admin->CopyDatabase(OdString("runs"), OdString("../outside")), -2002);
    EXPECT_EQ(admin->DeleteDatabase(OdString("/tmp/runs"), 0), -2002);
    // The name "away/runs" looks as if it lay under the database root, but the link leads out of
    // it. Refusing it takes more than a look for ".." or a leading slash in the name.
    fs::create_directory_symlink(fs::temp_directory_path(), dir / "dbs" / "away");
    EXPECT_EQ(admin->DeleteDatabase(OdString("away/runs"), 0), -2002);

    EXPECT_EQ(admin->DeleteDatabase(OdString("twin"), 0), 0);
    EXPECT_FALSE(HasDatabase("twin"));
    EXPECT_TRUE(HasDatabase("runs"));
    // The clients go first, then the server, and only then does this process open the files
    // itself, so two processes never work on them at once.
    admin.reset();
    keeper.reset();
    ASSERT_EQ(server->Stop(), 0);

    OdClassDict dictionary;
    ASSERT_EQ(dictionary.Connect(OdString("")), 0);
    // The dictionary is opened before the check and kept open through it, since the database names
    // it; the check itself is given nothing but the path.
    ASSERT_EQ(dictionary.Open(OdString((dir / "dbs" / "schema").c_str()), 1, nullptr, 0), 0);
    OdBase check;
    ASSERT_EQ(check.Connect(OdString("")), 0);
    EXPECT_EQ(check.DatabaseCheck(OdString((dir / "dbs" / "runs").c_str()), 0, nullptr), 0);
    dictionary.Close();
}

// The maintenance entries of a handle connected to the server go through the loaded client
// library: a recovery file a killed writer left is replayed by Recover, and Convert and VersAll
// leave a database that opens and checks clean.
class ServerMaintenanceTest : public ServerTest {
protected:
    // The kernel's handle connected to the running server.
    void ConnectHandle(OdBase& base) {
        // The port is entered anew each time because a restarted server has another one. The
        // handle is connected but has no database open; tests that need one open it themselves.
        const OdString host("ODAX$127.0.0.1");
        const OdString section[3] = {OdString("servers"), host, OdString()};
        ASSERT_EQ((*OdRoot::RootCell())
                      ->GetConfig()
                      ->Set(OdString("service"), OdString(std::to_string(port).c_str()), section),
                  0);
        ASSERT_EQ(base.Connect(host), 0);
    }
    // The dictionary "schema" and the database "runs" made through the server, which then stops.
    void MakeRunsAndStop() {
        // Leaves the files with no process working on them, so a test can change or read them
        // directly. The block ends both clients before the stop, and the reset lets StartServer
        // put a new process in place.
        StartServer();
        {
            auto keeper = DictionaryKeeper();
            auto admin = Connected();
            ASSERT_EQ(Create(*admin, "runs"), 0);
        }
        ASSERT_EQ(server->Stop(), 0);
        server.reset();
    }
    fs::path Path(const char* name) const { return dir / "dbs" / name; }

    // The next object id of "runs" and whether the database checks clean, read in this process
    // with the server stopped.
    void ReadLocally(OdObjId& next, int& check) {
        // Uses a fresh set of handles in this process, with the dictionary opened first and closed
        // last. A failed assertion returns early, which leaves next or check as the caller set
        // them; callers therefore start check at -1.
        OdClassDict dictionary;
        ASSERT_EQ(dictionary.Connect(OdString("")), 0);
        ASSERT_EQ(dictionary.Open(OdString(Path("schema").c_str()), 1, nullptr, 0), 0);
        {
            // The block ends the reading handle before the check, so "runs" is not open in this
            // process when DatabaseCheck works on it.
            OdBase reader;
            ASSERT_EQ(reader.Connect(OdString("")), 0);
            ASSERT_EQ(reader.Open(OdString(Path("runs").c_str()), 0, &dictionary, 0), 0);
            EXPECT_EQ(reader.GetNextSurr(next), 0);
            EXPECT_EQ(reader.Close(), 0);
        }
        OdBase checker;
        ASSERT_EQ(checker.Connect(OdString("")), 0);
        check = checker.DatabaseCheck(OdString(Path("runs").c_str()), 0, nullptr);
        dictionary.Close();
    }
};

TEST_F(ServerMaintenanceTest, ARecoveryFileLeftByAKilledWriterIsReplayedByRecover) {
    MakeRunsAndStop();
    OdObjId before;
    int check = -1;
    ReadLocally(before, check);
    ASSERT_EQ(check, 0);
    OdObjId moved = before;
    // A step of 1000 is far more than a few opens use up, so the new mark cannot be mistaken for
    // ordinary progress of the ids.
    moved += static_cast<short>(1000);

    // A writer with the recovery file dies when its commit is complete in the recovery file and
    // nothing of it is in place.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        (*OdRoot::RootCell())->GetConfig()->Set(OdString("recoveryFile"), OdString("1"));
        OdClassDict dictionary;
        // The child leaves through _Exit, which runs no destructors or exit handlers; those are
        // the parent's business. Each step has its own code, and the parent prints it when the
        // child ended without a signal.
        if (dictionary.Connect(OdString("")) != 0 ||
            dictionary.Open(OdString(Path("schema").c_str()), 1, nullptr, 0) != 0)
            std::_Exit(2);
        OdBase writer;
        if (writer.Connect(OdString("")) != 0 ||
            writer.Open(OdString(Path("runs").c_str()), 0, &dictionary, 0) != 0)
            std::_Exit(3);
        auto* local = dynamic_cast<OdLocalAdmin*>(writer.GetAdmin());
        TransactionManager* files = writer.InternalTransaction();
        if (!local || !files) std::_Exit(4);
        // The hook goes in after the opens, so that it meets the commit made below and not one
        // made while opening. It is set in the child alone, and the parent's commits are
        // untouched.
        FtSetCommitHook(&DieAtTheCommitPoint);
        // The moved mark is the one change of this transaction. It reaches the recovery file
        // during Commit, and the hook ends the process before it is copied to the data file.
        files->Begin(0);
        local->GetRootBlock()->SetFirstUserSurr(moved);
        files->Commit(0);
        std::_Exit(5);  // the hook ends the process before this
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Only death by the signal proves that the commit point was reached. An ordinary exit means
    // that the child stopped before it or ran past it, and its code tells where.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    const fs::path recovery = Path("runs") / "recovery" / "objects.dat";
    ASSERT_TRUE(fs::exists(recovery));
    // Taken after the writer's death and before the server starts. It is the yardstick for both
    // later comparisons: unchanged before the replay, changed after it.
    const std::string dataBefore = FileBytes(Path("runs") / "objects.dat");

    AddAccount("bob", "builder", false);
    StartServer();
    // The dictionary was made in the first run, so it is opened without the create flag. The
    // keeper opens "schema" and not "runs", which leaves the database that needs the replay alone.
    auto keeper = DictionaryKeeper(false);
    {
        // A user without the administrator role replays nothing.
        UseScram(true);
        accountName = "bob";
        accountPassword = "builder";
        auto user = Connected();
        EXPECT_EQ(user->RecoverDatabase(OdString("runs"), 0), -2310);
        // Back to PEER, so that the kernel handle below connects as an administrator; as "bob" it
        // would be refused too.
        UseScram(false);
    }
    // The file is still there, so neither the start of the server nor the refused request has
    // replayed it. The replay below can then be put down to Recover.
    EXPECT_TRUE(fs::exists(recovery));
    // Nothing of the commit is in place until the replay.
    EXPECT_TRUE(FileBytes(Path("runs") / "objects.dat") == dataBefore);
    {
        OdBase base;
        ConnectHandle(base);
        EXPECT_EQ(base.Recover(OdString("runs"), 0), 0);
        EXPECT_EQ(base.DisConnect(), 0);
    }
    // Replayed on the server and the recovery file gone, before anyone here opened the files.
    EXPECT_FALSE(fs::exists(recovery));
    EXPECT_FALSE(FileBytes(Path("runs") / "objects.dat") == dataBefore);
    keeper.reset();
    ASSERT_EQ(server->Stop(), 0);
    server.reset();

    OdObjId after;
    ReadLocally(after, check);
    // The committed mark is in the data file (the opens since may have handed out an id more).
    EXPECT_EQ(after.GetHigh(), moved.GetHigh());
    EXPECT_GE(after.GetLow(), moved.GetLow());
    EXPECT_LT(after.GetLow(), moved.GetLow() + 10);
    EXPECT_EQ(check, 0);
}

TEST_F(ServerMaintenanceTest, ConvertAndVersAllThroughTheKernelLeaveADatabaseThatOpensAndChecks) {
    MakeRunsAndStop();
    StartServer();
    // This test has no keeper for the dictionary: the exclusive open of "schema" near the end
    // would otherwise be refused.
    auto admin = Connected();
    struct Case {
        const char* what;
        int (*run)(OdBase&, OdCommClient&);
    };
    // The functions get both the kernel handle and its client, because one case names the
    // dictionary in the request itself and so calls the client directly. A recovery with no
    // recovery file is not an error and answers 0.
    const Case cases[] = {
        {"convert", [](OdBase& b, OdCommClient&) { return b.Convert(OdString("runs"), nullptr, 0,
                                                                     nullptr); }},
        {"convert to the newest type manager",
         [](OdBase& b, OdCommClient&) {
             OdParameterList parameters;
             parameters.Append(OdString("convert2newestTypemanagerVersion"), OdString("1"), 0);
             return b.Convert(OdString("runs"), nullptr, 0, &parameters);
         }},
        {"convert with the dictionary named",
         [](OdBase&, OdCommClient& c) {
             return c.ConvertDatabase(OdString("runs"), OdString("schema"), 0);
         }},
        {"versall", [](OdBase& b, OdCommClient&) { return b.VersAll(OdString("runs"), 0); }},
        {"recover without a recovery file",
         [](OdBase& b, OdCommClient&) { return b.Recover(OdString("runs"), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdBase base;
        ConnectHandle(base);
        auto* connection = dynamic_cast<OdClientServerConnection*>(base.GetConnection());
        ASSERT_NE(connection, nullptr);
        ASSERT_NE(connection->Client(), nullptr);
        EXPECT_EQ(c.run(base, *connection->Client()), 0);
        // The handle goes before the other client opens the database, so what is opened is what
        // the run left behind.
        EXPECT_EQ(base.DisConnect(), 0);
        EXPECT_TRUE(HasDatabase("runs"));
        int16_t id = -1;
        OdString physical;
        EXPECT_EQ(admin->OpenDatabase(OdString("runs"), id, 0, physical, 0, 0, nullptr, nullptr),
                  0);
        // While the database is open a maintenance run meets it and touches nothing.
        EXPECT_EQ(admin->VersAllDatabase(OdString("runs")), -2032);
        EXPECT_EQ(admin->CloseDatabase(id), 0);
    }
    // The conversion that named the dictionary gave it back: nobody holds it now.
    {
        int16_t dictId = -1;
        OdString physical;
        EXPECT_EQ(admin->OpenDatabase(OdString("schema"), dictId, 4, physical, 2, 0, nullptr,
                                      nullptr),
                  0);
        EXPECT_EQ(admin->CloseDatabase(dictId), 0);
    }
    // The database file test answers for a database directory, its data file, and a file that
    // is none; names stay under the database root.
    std::ofstream(dir / "dbs" / "notes.txt") << "not a database, only text in a file\n";
    // An answer of 1 means a database, 0 means none, and a negative one means that the name itself
    // was refused. A missing file is an ordinary 0, while a name that leaves the root is an error.
    struct FileCase {
        const char* name;
        int answer;
    };
    const FileCase files[] = {
        {"runs", 1},
        {"runs/objects.dat", 1},
        {"schema", 1},
        {"notes.txt", 0},
        {"nothing-here", 0},
        {"../runs", -2002},
        {"/tmp/runs", -2002},
    };
    for (const FileCase& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(admin->IsODAXFile(OdString(f.name)), f.answer);
    }
    EXPECT_EQ(admin->RecoverDatabase(OdString("/tmp/runs"), 0), -2002);
    EXPECT_EQ(admin->VersAllDatabase(OdString("../runs")), -2002);
    // Recovering something that is not there must fail and must not leave a new directory behind,
    // which the next line checks.
    EXPECT_LT(admin->RecoverDatabase(OdString("nothing-here"), 0), 0);
    EXPECT_FALSE(fs::exists(dir / "dbs" / "nothing-here"));
    admin.reset();
    ASSERT_EQ(server->Stop(), 0);
    server.reset();

    OdObjId next;
    int check = -1;
    ReadLocally(next, check);
    EXPECT_EQ(check, 0);
}

// An external backup of the database the handle's client has open: begun, asked after and
// ended through the kernel's entries, refused twice at once and without an open database.
TEST_F(ServerMaintenanceTest, AnExternalBackupRunsOnTheDatabaseTheClientHasOpen) {
    MakeRunsAndStop();
    StartServer();
    OdBase base;
    ConnectHandle(base);
    auto* connection = dynamic_cast<OdClientServerConnection*>(base.GetConnection());
    ASSERT_NE(connection, nullptr);
    OdCommClient& client = *connection->Client();
    const OdString name("runs");
    // Being connected is not enough: the backup works on a database that this handle's client has
    // open, and so far it has none.
    EXPECT_EQ(base.BeginExternalBackup(name), -2008) << "no database open";
    int16_t id = -1;
    OdString physical;
    // Opened on the handle's own client, below the kernel's Open, since the server looks at what
    // that connection has open.
    ASSERT_EQ(client.OpenDatabase(name, id, 0, physical, 0, 0, nullptr, nullptr), 0);
    // A call through the kernel and its expected answer. The steps share the state of one
    // database, so their order is part of the test: the second begin is refused because the first
    // is still running.
    struct Step {
        const char* what;
        int (OdBase::*entry)(const OdString&);
        int answer;
    };
    const Step steps[] = {
        {"not running yet", &OdBase::IsExternalBackupRunning, 0},
        {"begin", &OdBase::BeginExternalBackup, 0},
        {"running", &OdBase::IsExternalBackupRunning, 1},
        {"a second begin", &OdBase::BeginExternalBackup, -2065},
        {"end", &OdBase::EndExternalBackup, 0},
        {"ended", &OdBase::IsExternalBackupRunning, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ((base.*step.entry)(name), step.answer);
    }
    EXPECT_EQ(client.CloseDatabase(id), 0);
    EXPECT_EQ(base.DisConnect(), 0);
}

// A channel between the client's message layer and its pipe that keeps a copy of every message
// the client sends.
class RecordingChannel : public ForwardingChannel {
public:
    using ForwardingChannel::ForwardingChannel;
    // Gives out a copy made under the lock, so the caller can walk through it while further
    // messages are being recorded.
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(section);
        return sent;
    }

protected:
    // Copies the bytes out of the job, so the record does not depend on what becomes of the job
    // afterwards. A job without data is passed over; an empty one is kept as an empty string.
    void Sent(const CommJob& job) override {
        if (const MemFile* data = job.Data()) {
            std::string bytes(static_cast<size_t>(data->Size()), '\0');
            if (!bytes.empty())
                data->Get(reinterpret_cast<unsigned char*>(bytes.data()), 0,
                          static_cast<int32_t>(bytes.size()));
            std::lock_guard<std::mutex> lock(section);
            sent.push_back(std::move(bytes));
        }
    }

private:
    // Guards sent. It is held for the push or the copy alone and not while the bytes are read from
    // the job.
    std::mutex section;
    std::vector<std::string> sent;
};

// The service code of a message the client sent (new header form).
uint16_t ServiceOf(const std::string& message) {
    // A message shorter than the 40-byte header has no service code to read; 0 keeps it from
    // matching the code that is searched for.
    if (message.size() < 40) return 0;
    // The code is stored low byte first at offset 18, so the bytes 12 30 (hex) give 0x3012. The
    // casts to unsigned char keep a byte above 0x7F from being extended with its sign.
    return static_cast<uint16_t>(static_cast<unsigned char>(message[18]) |
                                 static_cast<unsigned char>(message[19]) << 8);
}

// Log-in to a database with authorization, on a connection that authenticated with SCRAM: the
// password never crosses the wire in the clear, the server's client record is the current user,
// and the rights of that user are the ones the server applies.
TEST_F(ServerMaintenanceTest, ALogInThroughTheServerSealsThePasswordAndAppliesTheUsersRights) {
    MakeRunsAndStop();
    {
        // Authorization on, as an administrator switches it on, and a user without rights.
        OdClassDict dictionary;
        ASSERT_EQ(dictionary.Connect(OdString("")), 0);
        ASSERT_EQ(dictionary.Open(OdString(Path("schema").c_str()), 1, nullptr, 0), 0);
        OdBase local;
        ASSERT_EQ(local.Connect(OdString("")), 0);
        ASSERT_EQ(local.Open(OdString(Path("runs").c_str()), 0, &dictionary, 0), 0);
        // The password set here is the one "ODAXADM" logs in with near the end of the test.
        ASSERT_EQ(local.EnableAuthorization(OdString("admin-secret-3"), 0, 0, 0), 0);
        auto* reader = new OdIndividual(OdString("reader"), 0, OdString("reader-secret-7"),
                                        OdString("Reader"));
        ASSERT_EQ(reader->Assign(&local), 0);
        ASSERT_EQ(reader->Store(OdFLAT), 0);
        reader->Forget();
        // A user given the read right on the users' class, and nothing else.
        auto* granted = new OdIndividual(OdString("granted"), 0, OdString("granted-secret-5"),
                                         OdString("Granted"));
        ASSERT_EQ(granted->Assign(&local), 0);
        ASSERT_EQ(granted->Store(OdFLAT), 0);
        auto* onUsers =
            new OdClassRight(granted, OdUser::ClassIdentifier.GetLocalClassId(), 1, 0, 0);
        ASSERT_EQ(onUsers->Assign(&local), 0);
        ASSERT_EQ(onUsers->Store(OdFLAT), 0);
        ASSERT_EQ(granted->rights.Append(onUsers), 0);
        // The user was first stored before the right existed. Storing it again after the Append is
        // what puts the right into its stored list.
        ASSERT_EQ(granted->Store(OdFLAT), 0);
        onUsers->Forget();
        granted->Forget();
        ASSERT_EQ(local.Close(), 0);
        dictionary.Close();
    }
    // Two kinds of account are in play: "alice" is known to the server and gets the connection
    // through, while "reader", "granted" and "ODAXADM" are users inside the database.
    AddAccount("alice", "wonderland", false);
    StartServer();
    auto keeper = DictionaryKeeper(false);
    UseScram(true);
    accountName = "alice";
    accountPassword = "wonderland";

    // One connection with the database open, a remote admin set on the handle by hand, and a
    // recording channel in front of the pipe. It is kept together so that the destructor takes it
    // apart in the right order on an early return too.
    struct Session {
        OdBase base;
        int16_t id = -1;
        OdCommClient* client = nullptr;
        std::unique_ptr<OdRemoteAdmin> admin;
        RecordingChannel* spy = nullptr;
        // The Login messages sent since the spy was put in.
        std::vector<std::string> Logins() const {
            std::vector<std::string> logins;
            for (const std::string& m : spy->Messages())
                if (ServiceOf(m) == 0x3012) logins.push_back(m);
            return logins;
        }
        ~Session() {
            // The handle must let go of the admin before the admin is deleted, and the client must
            // have its own pipe back before the recorder is deleted. Closing the database comes
            // after that, because it still needs a working channel, and the disconnect is last.
            base.SetAdmin(nullptr);
            admin.reset();
            if (client && spy) client->SetChannel(spy->pipe);
            delete spy;
            if (client && id >= 0) client->CloseDatabase(id);
            base.DisConnect();
        }
    };
    // Builds the session without the kernel's own Open, so no log-in happens by itself and the
    // test can watch each one. The assertions return from the lambda only, so the caller has to
    // ask for a fatal failure afterwards.
    auto open = [&](Session& s) {
        ConnectHandle(s.base);
        auto* connection = dynamic_cast<OdClientServerConnection*>(s.base.GetConnection());
        ASSERT_NE(connection, nullptr);
        s.client = connection->Client();
        OdString physical;
        ASSERT_GE(s.client->OpenDatabase(OdString("runs"), s.id, 0, physical, 0, 0, nullptr,
                                         nullptr),
                  0);
        s.admin = std::make_unique<OdRemoteAdmin>(&s.base, static_cast<uint16_t>(s.id));
        ASSERT_EQ(s.admin->Init(), 0);
        s.base.SetAdmin(s.admin.get());
        // The recorder goes in after the open and Init, so its list starts empty and the first
        // message in it comes from the calls under test.
        s.spy = new RecordingChannel(s.client->Channel());
        s.client->SetChannel(s.spy);
    };
    auto contains = [](const std::vector<std::string>& messages, const std::string& text) {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos) return true;
        return false;
    };

    Session user;
    open(user);
    ASSERT_FALSE(HasFatalFailure());
    // Nothing to confirm before a log-in, and nothing leaves the client.
    EXPECT_EQ(user.admin->SetCurrentUser(OdString("ODAXADM"), -1), -2304);
    EXPECT_TRUE(user.spy->Messages().empty());

    EXPECT_EQ(user.admin->LogIn(OdString("reader"), OdString("looking-glass-9"), nullptr), -2309);
    OdString name;
    int16_t userId = 0;
    user.admin->GetCurrentUser(name, userId);
    EXPECT_TRUE(userId == OdUSER_ANY || userId == OdUSER_NONE) << userId;
    // A failed log-in makes nobody an administrator by confirming.
    EXPECT_EQ(user.admin->SetCurrentUser(OdString("ODAXADM"), -1), -2310);
    user.admin->GetCurrentUser(name, userId);
    EXPECT_TRUE(userId == OdUSER_ANY || userId == OdUSER_NONE) << userId;

    EXPECT_EQ(user.admin->LogIn(OdString("reader"), OdString("reader-secret-7"), nullptr), 0);
    EXPECT_EQ(user.admin->GetCurrentUser(name, userId), 0);
    EXPECT_TRUE(name == OdString("reader"));
    EXPECT_GT(userId, 1);
    // Confirming the user who has logged in is allowed. Naming the administrator in the same way
    // is refused, so the call cannot be used to change to another user.
    EXPECT_EQ(user.admin->SetCurrentUser(OdString("reader"), userId), 0) << "its own log-in";
    EXPECT_EQ(user.admin->SetCurrentUser(OdString("ODAXADM"), -1), -2310);

    const std::vector<std::string> logins = user.Logins();
    // Without this check the searches for the passwords would pass on an empty list. Finding the
    // user name next shows that clear text in these messages would be found.
    ASSERT_FALSE(logins.empty());
    EXPECT_TRUE(contains(logins, "reader"));
    EXPECT_FALSE(contains(logins, "looking-glass-9"));
    EXPECT_FALSE(contains(logins, "reader-secret-7"));


    // The kernel's own open logs in through the server, and a read answers as the served user's
    // own rights say: the users' class is read by the administrator (its group's right) and by a
    // user given the read right on it, by nobody else.
    const OdString host("ODAX$127.0.0.1");
    // A database user and the answer expected from reading the users' class. "reader" stands in
    // the list twice, so that its refusal is also seen after sessions that were allowed to read;
    // rights must not carry over from one session to the next.
    struct Reader {
        const char* name;
        const char* password;
        int read;
    } readers[] = {
        {"reader", "reader-secret-7", -2310},
        {"ODAXADM", "admin-secret-3", 0},
        {"granted", "granted-secret-5", 0},
        {"reader", "reader-secret-7", -2310},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        // Both connects below ask for the server account, so it has to be set again in each round,
        // after the previous one left a database user in the globals.
        accountName = "alice";
        accountPassword = "wonderland";
        OdClassDict dict;
        ASSERT_EQ(dict.Connect(host), 0);
        ASSERT_EQ(dict.Open(OdString("schema"), 0, nullptr, 0), 0);
        OdBase base;
        ASSERT_EQ(base.Connect(host), 0);
        accountName = r.name;  // what the open's log-in asks for
        accountPassword = r.password;
        ASSERT_EQ(base.Open(OdString("runs"), 0, &dict, 0), 0);
        OdString current;
        int16_t currentId = 0;
        EXPECT_EQ(base.GetCurrentUser(current, currentId), 0);
        EXPECT_TRUE(current == OdString(r.name));
        {
            OdUserAllSet extent(&base);
            // The read asks for no lock and no watch, so the answer depends on the rights of the
            // user and not on locks.
            OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
            OdWatchSpec noWatch;
            OdUser* found = nullptr;
            const int read = extent.Get(found, 0, OdSTART, &noLock, &noWatch);
            EXPECT_EQ(read, r.read);
            if (read == 0 && found) {
                // The object has to be given back before the base is closed below; the block also
                // ends the extent, which refers to that base.
                found->Forget();
            }
        }
        EXPECT_EQ(base.Close(), 0);
        EXPECT_EQ(dict.Close(), 0);
        base.DisConnect();
        dict.DisConnect();
    }
}

// Map Name answers the server's own mapping of a logical name, the name itself without one.
TEST_F(ServerTest, MapNameAnswersTheServersMapping) {
    // The mapping is part of the server's configuration and has to be written before the server
    // starts. The client's own configuration has no such entry.
    WriteConfig("[databases/alias]\nname = runs\n");
    StartServer();
    auto client = Connected();
    const struct {
        const char* logical;
        const char* mapped;
    } cases[] = {{"alias", "runs"}, {"plain", "plain"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logical);
        OdString mapped;
        EXPECT_EQ(client->MapDatabaseName(OdString(c.logical), mapped), 0);
        EXPECT_STREQ(mapped.StrGet(), c.mapped);
    }
}

TEST_F(ServerTest, TheServerConfigurationTravelsButNeverChangesTheCodeItLoads) {
    StartServer();
    auto admin = Connected();
    OdConfigStore remote;
    ASSERT_EQ(admin->GetServerConfiguration(&remote), 0);
    OdString path;
    ASSERT_EQ(remote.Get(OdString("defaultDatabasePath"), path), 0);
    // The client's configuration file is empty, so this path can only have come from the server.
    EXPECT_EQ(std::string(path.StrGet()), (dir / "dbs").string());
    // The same settings go back unchanged; one that names a module is refused.
    EXPECT_EQ(admin->SetServerConfiguration(&remote), 0);
    // The round trip above is the control: with this one entry added the same store is refused,
    // and that although the client is an administrator.
    ASSERT_EQ(remote.Set(OdString("loadModule"), OdString("odother")), 0);
    EXPECT_EQ(admin->SetServerConfiguration(&remote), -2310);
}

// ---- console --------------------------------------------------------------------------------------------

TEST_F(ServerTest, ConsoleCommandsFollowTheirRules) {
    StartServer();
    auto keeper = DictionaryKeeper();
    // The client is a temporary and is gone at the end of the statement. The console can therefore
    // begin a backup of a database that no client has open.
    ASSERT_EQ(Create(*Connected(), "backed"), 0);
    struct Case {
        const char* command;
        const char* answer;
    };
    // The commands build on one another: "verbose" reports what the line before it set, and the
    // second begin fails because the first is still in force. Numbers may be given in hex; 0x10 is
    // reported as 16, while the debug mode is reported in hex.
    const Case cases[] = {
        {"verbose=0x10", "Verbose Mode is now 16"},
        {"verbose", "Verbose Mode is 16"},
        {"verbose=5", "Verbose Mode is now 5"},
        {"help", "valid commands :"},
        {"help me", "command 'help me' is not supported, use 'help'"},
        {"debug=0x3", "Debug Mode is now 0x3"},
        {"BeginExternalBackup=backed", "external backup is enabled now for database backed"},
        {"IsExternalBackupRunning=backed", "external backup is enabled for database backed"},
        {"BeginExternalBackup=backed",
         "external backup could not be enabled for database backed : (-2065)"},
        {"EndExternalBackup=backed", "external backup is disabled now for database backed"},
        {"IsExternalBackupRunning=backed", "external backup is disabled for database backed"},
        {"verbose=0", "Verbose Mode is now 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Counted before the command is sent, so that the wait accepts only output that came after
        // it and not a like line from an earlier command.
        const size_t from = server->LineCount();
        server->Command(c.command);
        std::string line;
        ASSERT_TRUE(server->WaitFor(c.answer, line, from));
    }
    // The wait above saw the first line of the help alone. By now later commands have been
    // answered as well, so the rest of the help is in the list and can be compared line by line.
    const std::vector<std::string> lines = server->Lines();
    const std::vector<std::string> help = {
        "valid commands :",           "    shutdown",
        "    verbose",                "    verbose=xxx",
        "    debug",                  "    debug=0x7fffffff",
        "    BeginExternalBackup=<database>", "    EndExternalBackup=<database>",
        "    IsExternalBackupRunning=<database>",
        "    semaphores | listsem - list semaphores", "    bases - list open bases"};
    auto at = std::find(lines.begin(), lines.end(), help[0]);
    ASSERT_NE(at, lines.end());
    for (const std::string& expected : help) {
        // Checked before the iterator is read, in case the output ends in the middle of the help.
        ASSERT_NE(at, lines.end());
        EXPECT_EQ(*at++, expected);
    }
    server->Command("shutdown");
    EXPECT_TRUE(server->WaitFor("Server stopped."));
}

TEST_F(ServerTest, TheControlLineListsAndStopsTheServer) {
    StartServer();
    auto client = Connected();
    const std::string config = (dir / "odax.cfg").string();
    ToolRun run = RunOdServerTool({"-c", config, "-s", "0", "ctl", "list"}, "");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Info: tester"), std::string::npos) << run.out;
    // The client's record ends: its connection is closed.
    const size_t line = run.out.find("Info: tester");
    // The number stands before the client's name, so the search goes backwards from there to the
    // nearest "PID: " and skips its five characters. atol stops at the first character that is no
    // digit: "PID: 4711 x" gives 4711.
    const size_t at = run.out.rfind("PID: ", line);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string pid = std::to_string(std::atol(run.out.c_str() + at + 5));
    run = RunOdServerTool({"-c", config, "-s", "0", "ctl", "kill", pid}, "");
    EXPECT_EQ(run.status, 0) << run.out;
    int16_t count = 0;
    // The kill ends this client's connection and not the server, which still takes the command and
    // the shutdown below.
    EXPECT_EQ(client->GetNumClients(count), -2506);
    run = RunOdServerTool({"-c", config, "-s", "0", "ctl", "kill", "12x"}, "");
    // A number with something after it is refused as a whole and not cut down to 12, which could
    // be another client's id.
    EXPECT_EQ(run.status, 2);
    run = RunOdServerTool({"-c", config, "-s", "0", "ctl", "command", "verbose=0x7"}, "");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(server->WaitFor("Verbose Mode is now 7"));
    run = RunOdServerTool({"-c", config, "-s", "0", "ctl", "shutdown"}, "");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(server->WaitFor("Server stopped."));
}

TEST_F(ServerTest, AMissingNativeAuthSettingStopsTheServerAtOnce) {
    // Written by hand and not through WriteConfig, so that the native auth setting is left out.
    std::ofstream(dir / "odax.cfg") << "createAllIndexes = 0\n";
    const ToolRun run = RunOdServerTool({"-c", (dir / "odax.cfg").string(), "-s", "0"}, "");
    // The server ends with status 0 here, so the status says nothing about the reason; the two
    // messages do.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Native auth setting not given."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Server will terminate."), std::string::npos) << run.out;
}

TEST_F(ServerTest, AnAddressOffTheLoopbackNeedsACertificate) {
    WriteConfig();
    const ToolRun run =
        RunOdServerTool({"-c", (dir / "odax.cfg").string(), "-s", "0", "-l", "0.0.0.0"}, "");
    // Unlike a missing auth setting, this ends with status 1. Port 0 and the address are valid in
    // themselves; it is the missing certificate that stops the start.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("TLS certificate and key required to listen on 0.0.0.0"),
              std::string::npos)
        << run.out;
}

// On the machine's own address off the loopback the server needs its certificate and key, and
// speaks TLS with them: a client that trusts the test's CA authenticates with SCRAM over it, a
// client that trusts another CA gets -2501.
TEST_F(ServerTest, OffTheLoopbackTheServerSpeaksTlsWithItsCertificate) {
    const std::string address = tlscerts::NonLoopbackAddress();
    if (address.empty()) GTEST_SKIP() << "no address off the loopback";
    ASSERT_TRUE(tlscerts::WriteTestPki(dir.string(), address));
    const std::string config = (dir / "odax.cfg").string();
    WriteConfig();
    // The certificate files are already in the directory, but the configuration does not name them
    // yet. Files merely lying there must not be enough to start.
    const ToolRun refused = RunOdServerTool({"-c", config, "-s", "0", "-l", address}, "");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("TLS certificate and key required to listen on " + address),
              std::string::npos)
        << refused.out;

    // Names relative to the server's directory.
    WriteConfig("[servers/odserver]\ntlsCertificate = server.pem\ntlsPrivateKey = server.key\n");
    AddAccount("alice", "wonderland", false);
    // Started directly, because StartServer gives no listen address and would leave the server on
    // the loopback.
    server = std::make_unique<OdServerProcess>();
    port = server->Start({"-c", config, "-s", "0", "-l", address});
    ASSERT_GT(port, 0);
    accountName = "alice";
    accountPassword = "wonderland";
    // The CA file is set under the address the client will connect to, and the loop changes it
    // before each new connection.
    const OdString section[3] = {OdString("servers"), OdString(address.c_str()), OdString()};
    OdConfigStore* settings = (*OdRoot::RootCell())->GetConfig();
    struct Case {
        const char* what;
        std::string caFile;
        int expected;
    };
    const Case cases[] = {
        {"the test's CA", (dir / "ca.pem").string(), 0},
        {"another CA", (dir / "other-ca.pem").string(), -2501},
        {"no CA file", "", -2501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(settings->Set(OdString("tlsCAFile"), OdString(c.caFile.c_str()), section), 0);
        auto client = std::make_unique<OdCommClient>(nullptr);
        ASSERT_EQ(client->Connect(OdString("tester"), address.c_str(),
                                  std::to_string(port).c_str(), "tcp", 30),
                  c.expected);
        // Only the client that got through goes on. Its two calls show that requests and answers
        // travel over the encrypted connection after the handshake.
        if (c.expected == 0) {
            OdString mapped;
            EXPECT_EQ(client->MapDatabaseName(OdString("runs"), mapped), 0);
            MemFile answer(0, 64);
            EXPECT_EQ(client->Echo("over tls", 8, &answer), 0);
        }
    }
    // The configuration store outlives the test, so the entry for this address is cleared again.
    settings->Set(OdString("tlsCAFile"), OdString(""), section);
}

TEST_F(ServerTest, AccountsAreKeptWithoutTheirPasswords) {
    WriteConfig();
    AddAccount("carol", "s3cret-words", true);
    AddAccount("dave", "other", false);
    const std::string config = (dir / "odax.cfg").string();
    ToolRun run = RunOdServerTool({"-c", config, "user", "list"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("carol admin"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("dave user"), std::string::npos) << run.out;
    const fs::path users = dir / "odserver.users";
    std::ifstream in(users);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("s3cret-words"), std::string::npos);
    // No right may be left for the group or for others: a mode of 0600 passes, 0640 does not.
    EXPECT_EQ(fs::status(users).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    run = RunOdServerTool({"-c", config, "user", "remove", "dave"}, "");
    EXPECT_EQ(run.status, 0);
    run = RunOdServerTool({"-c", config, "user", "list"}, "");
    EXPECT_EQ(run.out.find("dave"), std::string::npos) << run.out;
    // A password is never an argument.
    run = RunOdServerTool({"-c", config, "user", "add", "eve", "password"}, "");
    // The extra word must be refused, not taken as the password or ignored.
    EXPECT_NE(run.status, 0);
}

// ---- hostile clients -----------------------------------------------------------------------------------------

// A message made byte by byte: header of the new form, body at 40.
std::vector<unsigned char> Message(uint16_t id, uint32_t total, uint16_t clrid, uint16_t service,
                                   uint32_t transId, const std::vector<unsigned char>& body) {
    // Numbers go in low byte first, so 0xFACE is sent as CE FA. The total length is taken from the
    // caller and not worked out from the body, because some cases need a header that lies about
    // it; a true one is 40 plus the size of the body.
    std::vector<unsigned char> bytes(40, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        bytes[at] = v & 0xFF;
        bytes[at + 1] = v >> 8;
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = (v >> (8 * i)) & 0xFF;
    };
    put16(0, 0xFACE);
    put16(2, id);
    put32(4, total);
    put32(8, 1);
    put16(16, clrid);
    put16(18, service);
    put32(20, transId);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Sends raw bytes as one message of the client's channel and waits for the answer: its return
// code, or the receive error (a dropped client).
int RawExchange(OdCommClient& client, const std::vector<unsigned char>& bytes) {
    // Writes past the client's message calls, which would build a correct header, straight to its
    // channel.
    Communication* channel = client.Channel();
    if (!channel) return -2501;
    const uint16_t id = static_cast<uint16_t>(channel->NextID());
    std::vector<unsigned char> copy = bytes;
    // The answer is waited for by id, so a fresh one is written over bytes 2 and 3. A piece too
    // short to hold an id is sent as it is.
    if (copy.size() >= 4) {
        copy[2] = id & 0xFF;
        copy[3] = id >> 8;
    }
    auto* data = new MemFile(0, 64);
    data->SizeSet(static_cast<int32_t>(copy.size()));
    data->Put(copy.data(), 0, static_cast<int32_t>(copy.size()));
    auto* job = new CommJob(nullptr, data);
    job->id = id;
    // From here on the job and its data are left to the channel and not touched again.
    int r = channel->Send(job, 0);
    if (r != 0) return r;
    uint16_t wanted = id;
    r = client.ReadMessage(&wanted);
    if (r != 0) return r;
    // The return code belongs to the message being read, so it is taken before EndReading lets go
    // of it.
    const int ret = client.RetCode();
    client.EndReading();
    return ret;
}

// Low byte first, as in the header: 0x1071 becomes 71 10 00 00.
std::vector<unsigned char> Le32(uint32_t v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

TEST_F(ServerTest, HostileClientsGetTheirErrorOrAreDroppedWhileAGoodClientIsServed) {
    StartServer();
    auto keeper = DictionaryKeeper();
    auto good = Connected();
    ASSERT_EQ(Create(*good, "safe"), 0);

    // One malformed request and the answers it may get. Several are allowed where the server may
    // either answer with an error or drop the client; handles the client does not own must give
    // exactly -4004.
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::vector<int> answers;  // any of these; -2506 (-2510) means the client was dropped
    };
    std::vector<unsigned char> longString = {0xE8, 0x03};  // a string of 1,000 bytes...
    longString.insert(longString.end(), {'a', 'b', 'c'});  // ...with three of them there
    // Four bytes of code, four of count and one more make 9, so the header of this case is
    // truthful with 40 + 9. It is the count, 2^31, that the body cannot back up.
    std::vector<unsigned char> properties = Le32(0x1071);
    const std::vector<unsigned char> count = Le32(0x80000000u);
    properties.insert(properties.end(), count.begin(), count.end());
    properties.push_back(6);
    // The length announced is 1,048,576 bytes, while the body ends after the four bytes that say
    // so.
    std::vector<unsigned char> bigToken = Le32(1 << 20);
    const Case cases[] = {
        {"header length 0xFFFFFFFF", Message(0, 0xFFFFFFFFu, 0xAA10, 2, 0, {}),
         {-2503, -2504, -2506, -2510}},
        {"cut-off message", std::vector<unsigned char>{0xCE, 0xFA, 0, 0, 40, 0},
         {-2503, -2504, -2506, -2510}},
        {"string longer than its body",
         Message(0, 40 + 5, 0xAA10, 0x1030, 0, longString), {-2504, -2506}},
        {"count of 2^31", Message(0, 40 + 9, 0xAA10, 0x1070, 0, properties), {-2504, -2506}},
        {"unknown transID", Message(0, 40, 0xAA10, 0x1011, 12345, {}), {-4004}},
        {"deregister of another's handle", Message(0, 40, 0xAA10, 0x1014, 1, {}), {-4004}},
        {"TokenLength of 1 MB", Message(0, 40 + 4, 0xAA10, 0x1060, 0, bigToken),
         {-2309, -2504, -2506}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new client for each case, because the one before may have been dropped. It
        // authenticates in the ordinary way, so the bad bytes reach the server's handling of
        // requests.
        auto hostile = Connected();
        const int answer = RawExchange(*hostile, c.bytes);
        EXPECT_NE(std::find(c.answers.begin(), c.answers.end(), answer), c.answers.end())
            << answer;
        MemFile echoed(0, 64);
        // Asked after each case on a connection made before all of them: one client's bad message
        // must not end the server or disturb another client's stream. The size is that of the text
        // sent.
        ASSERT_EQ(good->Echo("still here", 10, &echoed), 0);
        EXPECT_EQ(echoed.Size(), 10);
    }

    // A client that closes while its commit runs leaves the server serving the others.
    {
        auto leaving = Connected();
        int16_t id = -1;
        OdString physical;
        ASSERT_EQ(leaving->OpenDatabase(OdString("safe"), id, 0, physical, 0, 0, nullptr, nullptr),
                  0);
        uint32_t handle = 0;
        ASSERT_EQ(leaving->RegisterTransaction(7, handle), 0);
        // Handles are counted for each client apart, so the first one is 1 whatever other clients
        // hold. That is why a fresh client using handle 1 in the table above finds nothing and
        // cannot reach another's transaction.
        EXPECT_EQ(handle, 1u) << "a number of the client's own table";
        int begun = 0;
        EXPECT_GE(leaving->BeginTransaction(handle, begun), 0);
        // The commit is made by hand and only sent. The block then ends and takes the client with
        // it, its answer never read, so the server may find the connection gone when it wants to
        // reply.
        const std::vector<unsigned char> commit = Message(0, 40, 0xAA10, 0x1011, handle, {});
        auto* data = new MemFile(0, 64);
        data->SizeSet(static_cast<int32_t>(commit.size()));
        data->Put(commit.data(), 0, static_cast<int32_t>(commit.size()));
        auto* job = new CommJob(nullptr, data);
        job->id = leaving->Channel()->NextID();
        ASSERT_EQ(leaving->Channel()->Send(job, 0), 0);
    }
    MemFile echoed(0, 64);
    EXPECT_EQ(good->Echo("after", 5, &echoed), 0);
    int16_t id = -1;
    OdString physical;
    // The database that the vanished client had in a transaction can still be opened by another.
    EXPECT_EQ(good->OpenDatabase(OdString("safe"), id, 0, physical, 0, 0, nullptr, nullptr), 0);
}

}  // namespace

// The kernel's own open of a dictionary and of a database through the server: the dictionary's
// classes prepare their index paths and load their descriptions through the connection, the
// database binds to it, and both close and open again.
TEST_F(ServerTest, TheKernelOpensADictionaryAndADatabaseThroughTheServer) {
    StartServer();
    {
        auto keeper = DictionaryKeeper();
        auto maker = Connected();
        ASSERT_EQ(Create(*maker, "runs"), 0);
    }
    const OdString server("ODAX$127.0.0.1");
    const OdString section[3] = {OdString("servers"), server, OdString()};
    OdConfigStore* config = (*OdRoot::RootCell())->GetConfig();
    ASSERT_EQ(config->Set(OdString("service"), OdString(std::to_string(port).c_str()), section), 0);
    // The second round does the same on the same server, which works only if the first one gave
    // back what it had opened and connected.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        OdClassDict dict;
        ASSERT_EQ(dict.Connect(server), 0);
        // The dictionary has to be open first, since it is passed to the open of the database. The
        // closes below go the other way round, the database before the dictionary it is bound to.
        ASSERT_EQ(dict.Open(OdString("schema"), 1, nullptr, 0), 0);
        OdBase base;
        ASSERT_EQ(base.Connect(server), 0);
        ASSERT_EQ(base.Open(OdString("runs"), 1, &dict, 0), 0);
        EXPECT_EQ(base.GetDictionary(), &dict);
        EXPECT_EQ(base.Close(), 0);
        EXPECT_EQ(dict.Close(), 0);
        EXPECT_EQ(base.DisConnect(), 0);
        EXPECT_EQ(dict.DisConnect(), 0);
    }
}
