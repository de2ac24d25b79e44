// Authentication: the blob's record, SCRAM exchanges in one process (right and wrong passwords,
// replays, forged handles, oversized tokens, a forged server signature), the guest login, the
// accounts file and its permissions, and PEER over real loopback sockets.
#include "remotetest.h"

#include <odremote/odauth.h>
#include <odremote/odusers.h>

#include <odbasics/odconfig.h>
#include <odbasics/odstream.h>
#include <odtypes/odtypemgr.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace remotetest;

namespace {

// Set once a test of this program made the process-wide authentication object.
std::atomic<bool> acquired{false};

const OdTypeMgr* Types() { return OdTypeMgr::DefaultTypeMgr(nullptr); }

// Cheap Argon2id limits keep the tests fast; the exchange is the same.
constexpr uint32_t kOps = 1;
// A limit of 8 is accepted by OdUsersFile::Add, while NamesRolesAndLimitsAreChecked shows 4 being
// refused.
constexpr uint32_t kMemKiB = 8;

// A server step for a fixed client key and socket.
class DirectTransport : public OdAuthTransport {
public:
    DirectTransport(const void* client, int descriptor) : client(client), descriptor(descriptor) {}
    // Takes the place of the network: the server step works directly on the client's blob, and its
    // answer is there when the call returns. The unnamed integer is not needed for that.
    int RoundTrip(OdBlob& blob, int, int& serverDone) override {
        ++rounds;
        return OdAuthCheckClient(Types(), blob, serverDone, client, descriptor);
    }
    // The server step files its exchange and the resulting identity under this pointer. The tests
    // pass addresses of their own variables, so two addresses are two clients. It is not owned.
    const void* client;
    int descriptor;
    int rounds = 0;
};

class TempDirectory {
public:
    TempDirectory() {
        char pattern[] = "/tmp/odremote-auth-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a local
        // array and not a string literal. The directory is created with access for its owner
        // alone.
        path = ::mkdtemp(pattern);
    }
    ~TempDirectory() { std::filesystem::remove_all(path); }
    std::string path;
};

class AuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process-wide object has to exist before Configure can set it up. The flag makes the
        // suites that need a process without this object skip themselves.
        ASSERT_EQ(OdAuthAcquire(), OdAUTH_LOGIN_REQUIRED);
        acquired = true;
        OdUsersFile users;
        ASSERT_EQ(users.Add("alice", "correct horse", "user", kOps, kMemKiB), 0);
        // A name with a comma, a space and an equals sign. The first and the last have a meaning
        // in SCRAM messages, so this account tests their escaping.
        ASSERT_EQ(users.Add("bob, the =admin", "battery", "admin", kOps, kMemKiB), 0);
        // Saved before Configure, because the server reads its accounts from this directory and
        // not from the users object.
        ASSERT_EQ(users.Save(directory.path), 0);
        Configure();
    }
    void TearDown() override {
        // Identities and open exchanges are filed under the addresses of these members, and the
        // fixture of the next test may get the same addresses. Whatever is left must go while the
        // object still exists.
        OdAuthForgetClient(&clientA);
        OdAuthForgetClient(&clientB);
        OdAuthRelease();
    }
    void Configure() {
        OdAuthServerSettings settings;
        settings.directory = directory.path;
        std::string why;
        ASSERT_EQ(OdAuthConfigureServer(settings, &why), 0) << why;
    }
    int Login(const char* user, const char* password, const void* client) {
        const OdString u(user);
        const OdString p(password);
        // SCRAM needs no socket, so -1 is passed as the descriptor. The exchange runs client and
        // server steps in turn until it is done or one fails.
        DirectTransport transport(client, -1);
        return OdAuthRunExchange(Types(), &u, &p, nullptr, transport);
    }
    // The first two steps of a SCRAM exchange: the client's first message answered by the server.
    void Start(OdBlob& blob, const char* user, const char* password, const void* client) {
        const OdString u(user), p(password);
        int done = 0;
        ASSERT_EQ(OdAuthGet(Types(), &u, &p, nullptr, blob, done), 0);
        ASSERT_EQ(done, 0);
        // Afterwards the blob holds the server's first message and the server keeps an open
        // context for this client. Neither side is done, so the caller's next step is OdAuthGet
        // for the client-final.
        ASSERT_EQ(OdAuthCheckClient(Types(), blob, done, client, -1), 0);
        ASSERT_EQ(done, 0);
    }
    int32_t Field(OdBlob& blob, const char* name) {
        int32_t value = 0;
        EXPECT_EQ(AuthBlob(blob, Types()).Get(name, value), 0);
        return value;
    }

    TempDirectory directory;
    char clientA = 'A';
    char clientB = 'B';
};

}  // namespace

// Looks at the record after one client step, before a server has seen it. The client has a context
// of its own by then, while the server's conversation is still marked as new.
TEST_F(AuthTest, TheFirstClientStepMakesTheBlob) {
    OdBlob blob;
    const OdString user("alice"), password("correct horse");
    int done = 0;
    ASSERT_EQ(OdAuthGet(Types(), &user, &password, nullptr, blob, done), 0);
    // The blob has its full size from the start, however short the token is. TokenLength tells how
    // much of the buffer counts.
    EXPECT_EQ(blob.Length(), static_cast<int32_t>(OdAUTH_HEADER_SIZE + OdAUTH_MAX_TOKEN));
    EXPECT_EQ(Field(blob, "AuthBlob version"), 1);
    EXPECT_EQ(Field(blob, "AuthBlob type"), 1);
    EXPECT_EQ(Field(blob, "ClientNewConversation"), 0);
    EXPECT_EQ(Field(blob, "ClientHaveContextHandle"), 1);
    EXPECT_EQ(Field(blob, "ClientCredentialHandleLow"), 0);
    EXPECT_EQ(Field(blob, "ClientCredentialHandleHigh"), 0);
    EXPECT_EQ(Field(blob, "ServerNewConversation"), 1);
    std::vector<unsigned char> token;
    ASSERT_EQ(AuthBlob(blob, Types()).GetToken(token), 0);
    const std::string text(token.begin(), token.end());
    // After one leading letter comes the start of SCRAM's client-first message: n and two commas,
    // meaning no channel binding and no other identity, and then the name. Together with alice
    // that makes the 11 characters compared here.
    EXPECT_EQ(text.substr(0, 11), "Sn,,n=alice");
    EXPECT_EQ(Field(blob, "TokenLength"), static_cast<int32_t>(token.size()));
    // Nothing of the password is in the blob.
    const std::string bytes(blob.Data(), blob.Data() + blob.Length());
    EXPECT_EQ(bytes.find("correct horse"), std::string::npos);
}

TEST_F(AuthTest, FieldTableDescribesTheRecord) {
    int count = 0;
    const OdAuthField* fields = OdAuthBlobFields(&count);
    ASSERT_EQ(count, 18);
    // Seventeen 32-bit fields stand one after another at offsets 0 to 64, and the token buffer
    // follows at 17 * 4 = 68. Both sides must keep this layout, so a new field cannot simply be
    // put in between.
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(fields[i].offset, static_cast<uint32_t>(4 * i));
        EXPECT_EQ(fields[i].type, 2);
        EXPECT_EQ(fields[i].size, 4u);
    }
    EXPECT_STREQ(fields[2].name, "TokenLength");
    EXPECT_STREQ(fields[17].name, "TokenBuffer");
    EXPECT_EQ(fields[17].offset, 68u);
    EXPECT_EQ(fields[17].type, 10);
    // The buffer's length field is given as an index into this table, and entry 2 is TokenLength.
    EXPECT_EQ(fields[17].sizeField, 2);
    // Little-endian at the table's offsets.
    OdBlob blob;
    AuthBlob record(blob, Types());
    record.Make(16);
    ASSERT_EQ(record.Set("ServerContextHandleHigh", 0x01020304), 0);
    // This is the field with index 16, so it starts at byte 64. 0x01020304 is stored as 04 03 02
    // 01, the same on machines of either byte order.
    EXPECT_EQ(blob.Data()[64], 0x04);
    EXPECT_EQ(blob.Data()[67], 0x01);
    int32_t value = 0;
    EXPECT_EQ(record.Get("no such field", value), OdAUTH_ERR_FAILED);
}

TEST_F(AuthTest, DumpListsFieldsAndTokenBytes) {
    OdBlob blob;
    AuthBlob record(blob, Types());
    record.Make(32);
    // The literal is split after \x01 because a hex escape takes as many hex digits as follow, and
    // d, e and f are hex digits too. The token has 12 bytes, which the dump shows as 0xc.
    const std::string token = "Sabc\x01" "defghij";
    ASSERT_EQ(record.SetToken(std::vector<unsigned char>(token.begin(), token.end())), 0);
    const std::string dump = record.Dump("Get1\n");
    EXPECT_EQ(dump.rfind("Get1\nAuthBlob version: 0x1\nAuthBlob type: 0x1\nTokenLength: 0xc\n", 0),
              0u);
    EXPECT_NE(dump.find("ServerContextHandleHigh: 0x0\n"), std::string::npos);
    // Eight bytes go on a line, each as its character and its hex code. A byte that cannot be
    // printed, such as 01, is shown as a question mark.
    EXPECT_NE(dump.find("TokenBuffer : \n     S[53] a[61] b[62] c[63] ?[01] d[64] e[65] f[66]"
                        "\n     g[67] h[68] i[69] j[6A]\n"),
              std::string::npos)
        << dump;
}

TEST_F(AuthTest, RightPasswordPassesAndNamesTheUser) {
    EXPECT_EQ(Login("alice", "correct horse", &clientA), 0);
    std::string name;
    int role = -1;
    int64_t uid = 0;
    ASSERT_EQ(OdAuthIdentity(&clientA, name, role, uid), 0);
    EXPECT_EQ(name, "alice");
    EXPECT_EQ(role, OdAUTH_ROLE_USER);
    // No user id is known after a password log-in, so it is -1. PEER log-ins fill it with the id
    // of the process at the other end.
    EXPECT_EQ(uid, -1);
    // A name with ',' and '=' travels escaped.
    EXPECT_EQ(Login("bob, the =admin", "battery", &clientB), 0);
    ASSERT_EQ(OdAuthIdentity(&clientB, name, role, uid), 0);
    EXPECT_EQ(name, "bob, the =admin");
    EXPECT_EQ(role, OdAUTH_ROLE_ADMIN);
}

TEST_F(AuthTest, WrongPasswordOrUnknownNameFails) {
    // A password that differs in the case of one letter, an empty one, a name without an account
    // and an empty name. They get the same error code, so the caller cannot tell a bad name from a
    // bad password.
    const std::pair<const char*, const char*> cases[] = {
        {"alice", "Correct horse"}, {"alice", ""}, {"mallory", "correct horse"}, {"", "x"}};
    for (const auto& [user, password] : cases) {
        SCOPED_TRACE(std::string(user) + "/" + password);
        EXPECT_EQ(Login(user, password, &clientA), OdAUTH_ERR_FAILED);
        std::string name;
        int role = 0;
        int64_t uid = 0;
        // A failed exchange leaves no identity under this client. Code that asks who the client is
        // gets -2308, not the name that was tried.
        EXPECT_EQ(OdAuthIdentity(&clientA, name, role, uid), -2308);
    }
}

TEST_F(AuthTest, UnknownNamesLookLikeKnownOnes) {
    // The server's first answer for a name without an account has the same shape, and always
    // the same salt, so it does not tell which names exist.
    auto serverFirst = [&](const char* user) {
        OdBlob blob;
        // The password does not matter here, because the server answers its first message before
        // it has seen any proof of it.
        Start(blob, user, "x", &clientA);
        std::vector<unsigned char> token;
        AuthBlob(blob, Types()).GetToken(token);
        const std::string text(token.begin(), token.end());
        OdAuthForgetClient(&clientA);
        // The comparison starts at the salt. The nonce stands in front of it and is new for each
        // exchange, so comparing the whole message would fail even for the same name.
        return text.substr(text.find(",s="));
    };
    const std::string decoy = serverFirst("mallory");
    EXPECT_EQ(decoy, serverFirst("mallory"));
    // A salt shared by the names without an account would give them away, so another unknown name
    // must get another one.
    EXPECT_NE(decoy, serverFirst("mallorz"));
    EXPECT_EQ(decoy.find(",s="), 0u);
    EXPECT_NE(decoy.find(",i="), std::string::npos);
    EXPECT_NE(decoy.find(",m="), std::string::npos);
}

TEST_F(AuthTest, AReplayedClientFinalFails) {
    OdBlob blob;
    Start(blob, "alice", "correct horse", &clientA);
    const OdString u("alice"), p("correct horse");
    int done = 0;
    ASSERT_EQ(OdAuthGet(Types(), &u, &p, nullptr, blob, done), 0);  // client-final
    // Copied before the server step, which overwrites the blob with its own answer.
    OdBlob replay(blob);
    ASSERT_EQ(OdAuthCheckClient(Types(), blob, done, &clientA, -1), 0);
    EXPECT_EQ(done, 1);
    // The server's context is gone with its success: the same message again is refused.
    done = 0;
    EXPECT_EQ(OdAuthCheckClient(Types(), replay, done, &clientA, -1), OdAUTH_ERR_FAILED);
    // So is the client-final replayed as the start of a new conversation.
    AuthBlob(replay, Types()).Set("ServerNewConversation", 1);
    // Marking the conversation as new sends the message down another path: now the server wants a
    // client-first, and a client-final does not parse as one.
    EXPECT_EQ(OdAuthCheckClient(Types(), replay, done, &clientA, -1), OdAUTH_ERR_FAILED);
    // The client checks the server's signature and is done.
    ASSERT_EQ(OdAuthGet(Types(), &u, &p, nullptr, blob, done), 0);
    EXPECT_EQ(done, 1);
}

TEST_F(AuthTest, ForgedOrForeignContextHandlesFail) {
    OdBlob blob;
    Start(blob, "alice", "correct horse", &clientA);
    const OdString u("alice"), p("correct horse");
    int done = 0;
    ASSERT_EQ(OdAuthGet(Types(), &u, &p, nullptr, blob, done), 0);
    // Another client presenting this exchange's handle is refused, and the exchange survives.
    OdBlob foreign(blob);
    // The blob is genuine and only the presenting client differs, so the server must compare the
    // owner of a context and not just look up its handle.
    EXPECT_EQ(OdAuthCheckClient(Types(), foreign, done, &clientB, -1), OdAUTH_ERR_FAILED);
    // A forged handle is unknown.
    OdBlob forged(blob);
    // Flipping the lowest bit guarantees a handle that differs from the real one, whatever its
    // value. The good blob is used after both refusals, because success uses up the context and
    // would hide whether they had damaged it.
    AuthBlob(forged, Types()).Set("ServerContextHandleLow", Field(blob, "ServerContextHandleLow") ^ 1);
    EXPECT_EQ(OdAuthCheckClient(Types(), forged, done, &clientA, -1), OdAUTH_ERR_FAILED);
    EXPECT_EQ(OdAuthCheckClient(Types(), blob, done, &clientA, -1), 0);
    EXPECT_EQ(done, 1);
    // A client step with a forged client handle fails too.
    OdBlob clientForged(blob);
    // The copy holds the server's genuine final message, so the client handle is the only thing
    // that can make this step fail.
    AuthBlob(clientForged, Types()).Set("ClientContextHandleHigh", 0x5A5A5A5A);
    EXPECT_EQ(OdAuthGet(Types(), &u, &p, nullptr, clientForged, done), OdAUTH_ERR_FAILED);
}

TEST_F(AuthTest, ANewExchangeOfAClientEndsItsOpenOne) {
    OdBlob first;
    Start(first, "alice", "correct horse", &clientA);
    OdBlob second;
    Start(second, "alice", "correct horse", &clientA);
    const OdString u("alice"), p("correct horse");
    int done = 0;
    // The client's side of the first exchange is still intact and produces its final message. It
    // is the server that dropped its context when the second exchange began, so the refusal
    // appears one step later.
    ASSERT_EQ(OdAuthGet(Types(), &u, &p, nullptr, first, done), 0);
    EXPECT_EQ(OdAuthCheckClient(Types(), first, done, &clientA, -1), OdAUTH_ERR_FAILED);
    ASSERT_EQ(OdAuthGet(Types(), &u, &p, nullptr, second, done), 0);
    EXPECT_EQ(OdAuthCheckClient(Types(), second, done, &clientA, -1), 0);
    EXPECT_EQ(done, 1);
}

TEST_F(AuthTest, OversizedTokensFail) {
    struct Case {
        const char* name;
        int32_t tokenLength;
        int32_t blobLength;
    };
    // Each case aims at another check. 1025 comes with a buffer of 2048 bytes, so only the limit
    // on tokens can refuse it. 200 is within that limit but the buffer has 100 bytes. With 40
    // bytes even the 68-byte header is incomplete.
    const Case cases[] = {{"TokenLength 1 MB", 1 << 20, 68 + 1024},
                          {"TokenLength 1,025", 1025, 68 + 2048},
                          {"TokenLength beyond the blob", 200, 68 + 100},
                          {"TokenLength negative", -1, 68 + 1024},
                          {"a blob shorter than its header", 4, 40}};
    // A record of another version or type is not ours either.
    for (const char* field : {"AuthBlob version", "AuthBlob type"}) {
        SCOPED_TRACE(field);
        OdBlob blob;
        Start(blob, "alice", "correct horse", &clientA);
        // The exchange is valid up to here and both fields should be 1, so the 2 alone causes the
        // refusal.
        AuthBlob(blob, Types()).Set(field, 2);
        int done = 0;
        EXPECT_EQ(OdAuthCheckClient(Types(), blob, done, &clientA, -1), OdAUTH_ERR_FAILED);
        OdAuthForgetClient(&clientA);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdBlob blob;
        Start(blob, "alice", "correct horse", &clientA);
        // The length is written while the record still has its full size, and only then does the
        // blob get the size of the case.
        AuthBlob(blob, Types()).Set("TokenLength", c.tokenLength);
        blob.Expand(c.blobLength);
        int done = 0;
        EXPECT_EQ(OdAuthCheckClient(Types(), blob, done, &clientA, -1), OdAUTH_ERR_FAILED);
        const OdString u("alice"), p("correct horse");
        // The same blob goes to the client step too, since each side reads a token that the other
        // one wrote and has to check it for itself.
        EXPECT_EQ(OdAuthGet(Types(), &u, &p, nullptr, blob, done), OdAUTH_ERR_FAILED);
        OdAuthForgetClient(&clientA);
    }
}

TEST_F(AuthTest, TheClientRefusesAForgedServerSignature) {
    OdBlob blob;
    Start(blob, "alice", "correct horse", &clientA);
    const OdString u("alice"), p("correct horse");
    int done = 0;
    ASSERT_EQ(OdAuthGet(Types(), &u, &p, nullptr, blob, done), 0);
    ASSERT_EQ(OdAuthCheckClient(Types(), blob, done, &clientA, -1), 0);
    AuthBlob record(blob, Types());
    std::vector<unsigned char> token;
    ASSERT_EQ(record.GetToken(token), 0);
    ASSERT_GT(token.size(), 4u);
    // Changes one bit and keeps the length, so the message still looks like a server-final. The
    // client must compare the signature, which only a server that knows the account's keys can
    // make, and not stop at the password being accepted.
    token[3] ^= 0x01;  // inside the Base64 of the signature
    ASSERT_EQ(record.SetToken(token), 0);
    EXPECT_EQ(OdAuthGet(Types(), &u, &p, nullptr, blob, done), OdAUTH_ERR_FAILED);
}

TEST_F(AuthTest, AServerAskingForAbsurdLimitsIsRefused) {
    OdBlob blob;
    Start(blob, "alice", "correct horse", &clientA);
    AuthBlob record(blob, Types());
    std::vector<unsigned char> token;
    ASSERT_EQ(record.GetToken(token), 0);
    std::string text(token.begin(), token.end());
    // Everything from the memory limit on is replaced, so 99999999 stands where the account has 8.
    // The client computes with limits that the server names, and must check them before starting
    // the costly derivation.
    text = text.substr(0, text.find(",m=")) + ",m=99999999";
    ASSERT_EQ(record.SetToken(std::vector<unsigned char>(text.begin(), text.end())), 0);
    const OdString u("alice"), p("correct horse");
    int done = 0;
    EXPECT_EQ(OdAuthGet(Types(), &u, &p, nullptr, blob, done), OdAUTH_ERR_FAILED);
}

TEST_F(AuthTest, GuestLoginNeedsAGuestAccountWithAnEmptyPassword) {
    EXPECT_EQ(OdAuthGuestLogin(), OdAUTH_ERR_FAILED);  // none by default
    OdUsersFile users;
    ASSERT_EQ(users.Load(directory.path), 0);
    // An account of this name is not enough: with a password set, the guest log-in still fails.
    ASSERT_EQ(users.Add("Guest", "not empty", "user", kOps, kMemKiB), 0);
    ASSERT_EQ(users.Save(directory.path), 0);
    Configure();
    EXPECT_EQ(OdAuthGuestLogin(), OdAUTH_ERR_FAILED);
    // Adding the name again replaces the account. The change takes effect only after Save and
    // Configure, because the server works from what it read out of the file.
    ASSERT_EQ(users.Add("Guest", "", "user", kOps, kMemKiB), 0);
    ASSERT_EQ(users.Save(directory.path), 0);
    Configure();
    EXPECT_EQ(OdAuthGuestLogin(), 0);
}

TEST_F(AuthTest, AcquireCountsUsers) {
    // The fixture already holds the object, so this is a second use of it. It must be paired with
    // the release below, or the object would outlive TearDown.
    EXPECT_EQ(OdAuthAcquire(), OdAUTH_LOGIN_REQUIRED);
    OdAuthRelease();
}

// ---- the accounts file ------------------------------------------------------------------------

TEST(UsersFile, RefusedWhenGroupOrOthersMayReadIt) {
    TempDirectory directory;
    OdUsersFile users;
    ASSERT_EQ(users.Add("alice", "pw", "user", kOps, kMemKiB), 0);
    ASSERT_EQ(users.Save(directory.path), 0);
    const std::string path = directory.path + "/" + OdUSERS_FILE_NAME;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // Save itself creates the file with mode 0600. The mask removes the file type, which st_mode
    // contains as well.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The last mode, 0620, lets the group write but not read. It is refused like the others, so
    // any access for group or others counts.
    for (mode_t mode : {0640, 0604, 0660, 0620}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        OdUsersFile read;
        std::string why;
        EXPECT_EQ(read.Load(directory.path, &why), OdAUTH_ERR_NOT_ENABLED);
        EXPECT_NE(why.find("0600"), std::string::npos) << why;
        EXPECT_TRUE(read.Accounts().empty());
    }
    // With the mode put back, the unchanged file loads, which shows that its permissions were the
    // only reason for the refusals.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    OdUsersFile read;
    ASSERT_EQ(read.Load(directory.path), 0);
    ASSERT_NE(read.Find("alice"), nullptr);
    EXPECT_EQ(read.Find("alice")->storedKey, users.Find("alice")->storedKey);
}

TEST(UsersFile, MalformedLinesAndMissingFiles) {
    TempDirectory directory;
    OdUsersFile users;
    EXPECT_EQ(users.Load(directory.path), 0);  // no file: no accounts
    EXPECT_TRUE(users.Accounts().empty());
    ASSERT_EQ(users.Add("alice", "pw", "user", kOps, kMemKiB), 0);
    ASSERT_EQ(users.Save(directory.path), 0);
    const std::string path = directory.path + "/" + OdUSERS_FILE_NAME;
    std::string good;
    {
        FILE* f = std::fopen(path.c_str(), "r");
        char line[1024] = {};
        // A line written by Save serves as the model for the broken ones, which then differ from a
        // good line in just one respect.
        ASSERT_TRUE(std::fgets(line, sizeof line, f));
        std::fclose(f);
        good = line;
    }
    // The second text keeps the valid line from the colon after the role: the search starts at 6,
    // just behind "alice:". The last one cuts before ":1:" and goes on at the colon behind the 8,
    // so 0 replaces 1 and the rest stays valid.
    const std::string bad[] = {"alice:user:AAAA:1:8:AAAA:AAAA\n",  // short keys
                               "alice:root" + good.substr(good.find(':', 6)),
                               good + good,  // twice the same name
                               "only:three:fields\n",
                               good.substr(0, good.find(":1:")) + ":0:8" +
                                   good.substr(good.find(":8:") + 2)};  // ops 0
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        ::chmod(path.c_str(), 0600);
        OdUsersFile read;
        std::string why;
        EXPECT_EQ(read.Load(directory.path, &why), OdAUTH_ERR_NOT_ENABLED);
        // The explanation must mention the line, so that whoever edits the file by hand can find
        // it.
        EXPECT_NE(why.find("line"), std::string::npos) << why;
    }
}

TEST(UsersFile, NamesRolesAndLimitsAreChecked) {
    OdUsersFile users;
    EXPECT_EQ(users.Add("", "pw", "user", kOps, kMemKiB), -2530);
    // A colon separates the fields of the accounts file and a newline its lines. A name containing
    // either would be read back as something else, so Add refuses it before it can be saved.
    EXPECT_EQ(users.Add("a:b", "pw", "user", kOps, kMemKiB), -2530);
    EXPECT_EQ(users.Add("a\nb", "pw", "user", kOps, kMemKiB), -2530);
    EXPECT_EQ(users.Add("alice", "pw", "root", kOps, kMemKiB), -2530);
    EXPECT_EQ(users.Add("alice", "pw", "user", 0, kMemKiB), -2530);
    EXPECT_EQ(users.Add("alice", "pw", "user", kOps, 4), -2530);
    EXPECT_EQ(users.Add("alice", "pw", "user", kOps, kMemKiB), 0);
    // Copied, because the next Add replaces the account and its salt.
    const auto first = users.Find("alice")->salt;
    EXPECT_EQ(users.Add("alice", "pw", "admin", kOps, kMemKiB), 0);  // replaced, fresh salt
    EXPECT_EQ(users.Accounts().size(), 1u);
    EXPECT_EQ(users.Find("alice")->role, "admin");
    EXPECT_NE(users.Find("alice")->salt, first);
    EXPECT_EQ(users.Remove("alice"), 0);
    // Removing a name that is no longer there is reported and not silently accepted.
    EXPECT_EQ(users.Remove("alice"), -2307);
}

TEST_F(AuthTest, ConfigureRefusesAnOpenAccountsFile) {
    const std::string path = directory.path + "/" + OdUSERS_FILE_NAME;
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    OdAuthServerSettings settings;
    settings.directory = directory.path;
    std::string why;
    // The server's configuration passes on the refusal of the accounts file, so a server cannot
    // start with accounts that others may read.
    EXPECT_EQ(OdAuthConfigureServer(settings, &why), OdAUTH_ERR_NOT_ENABLED);
    EXPECT_FALSE(why.empty());
    ::chmod(path.c_str(), 0600);
}

// ---- PEER -------------------------------------------------------------------------------------

namespace {

// A connected loopback TCP pair: the accepted end and the connecting end.
struct LoopbackPair {
    // -1 means not opened. The destructor relies on it, so a pair whose Open failed halfway closes
    // just what it has.
    int accepted = -1;
    int connected = -1;
    bool Open() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the kernel picks a free one at bind, and getsockname then fetches
        // it for the connect below. Tests running side by side do not collide this way.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(listener);
            return false;
        }
        connected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Connecting before accepting works in a single thread, because the kernel completes the
        // connection into the listener's queue. The listener can be closed after accept without
        // touching the pair.
        if (::connect(connected, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(listener);
            return false;
        }
        accepted = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        return accepted >= 0;
    }
    ~LoopbackPair() {
        if (accepted >= 0) ::close(accepted);
        if (connected >= 0) ::close(connected);
    }
};

}  // namespace

TEST_F(AuthTest, PeerOfTheSameUserPassesOnALoopbackSocket) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    int64_t uid = -1;
    // Both ends belong to this process, so the user found at the other end has to be its own
    // effective user.
    ASSERT_EQ(OdAuthPeerUid(pair.accepted, uid), 0);
    EXPECT_EQ(uid, static_cast<int64_t>(::geteuid()));
    const OdString peer("PEER");
    DirectTransport transport(&clientA, pair.accepted);
    EXPECT_EQ(OdAuthRunExchange(Types(), nullptr, nullptr, &peer, transport), 0);
    // PEER takes one round: the client sends no secret and has no server signature to check.
    EXPECT_EQ(transport.rounds, 1);
    std::string name;
    int role = -1;
    ASSERT_EQ(OdAuthIdentity(&clientA, name, role, uid), 0);
    EXPECT_EQ(uid, static_cast<int64_t>(::geteuid()));
    EXPECT_EQ(role, OdAUTH_ROLE_ADMIN);  // the server's own user
}

TEST_F(AuthTest, PeerNeedsALocalSocket) {
    int64_t uid = -1;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe has a descriptor but is not a socket, so no user can be found at its other end.
    EXPECT_EQ(OdAuthPeerUid(fds[0], uid), OdAUTH_ERR_FAILED);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(OdAuthPeerUid(-1, uid), OdAUTH_ERR_FAILED);
    // A Unix socket pair passes, since the kernel knows the user of the other end directly.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(OdAuthPeerUid(fds[0], uid), 0);
    EXPECT_EQ(uid, static_cast<int64_t>(::geteuid()));
    ::close(fds[0]);
    ::close(fds[1]);
    // Without a socket the server cannot learn anything: PEER fails.
    const OdString peer("PEER");
    DirectTransport transport(&clientA, -1);
    EXPECT_EQ(OdAuthRunExchange(Types(), nullptr, nullptr, &peer, transport), OdAUTH_ERR_FAILED);
}

// The server step finds its client through the thread's current message: the channel it came on.
TEST_F(AuthTest, TheServerStepFindsTheConnectionOfTheCurrentMessage) {
    PipePair pipes;
    ASSERT_TRUE(pipes.Open());
    TestComm client(pipes.client);
    TestComm server(pipes.server);
    ASSERT_EQ(client.StartWriting(nullptr, 0), 0);
    client.PutComRegId(0xAA10, 1);
    client.SetServiceCode(0x1060);
    ASSERT_EQ(client.WriteMessage(0), 0);
    // Reading makes this message the thread's current one. OdAuthCheck takes no client as an
    // argument and finds the channel through it, so the check has to happen before EndReading.
    ASSERT_EQ(server.ReadMessage(nullptr), 0);
    OdBlob blob;
    const OdString peer("PEER");
    int done = 0;
    ASSERT_EQ(OdAuthGet(Types(), nullptr, nullptr, &peer, blob, done), 0);
    EXPECT_EQ(done, 1);
    // The client step already set this to 1. It is cleared so that the next expectation tests what
    // the server step writes.
    done = 0;
    EXPECT_EQ(OdAuthCheck(Types(), blob, done), 0);
    EXPECT_EQ(done, 1);
    server.EndReading();
    std::string name;
    int role = -1;
    int64_t uid = -1;
    // The identity is filed under the channel the message came on, and that same pointer must be
    // used to forget it when the connection ends.
    ASSERT_EQ(OdAuthIdentity(pipes.server, name, role, uid), 0);
    EXPECT_EQ(uid, static_cast<int64_t>(::geteuid()));
    OdAuthForgetClient(pipes.server);
    EXPECT_EQ(OdAuthIdentity(pipes.server, name, role, uid), -2308);
}

// Without the process-wide object (a fresh process: CTest runs each suite in one of its own).
TEST(AuthWithoutObject, StepsAnswerNotEnabledAndEndTheExchange) {
    if (acquired) GTEST_SKIP() << "another test of this process made the object";
    OdBlob blob;
    int done = 0;
    EXPECT_EQ(OdAuthGet(Types(), nullptr, nullptr, nullptr, blob, done), OdAUTH_ERR_NOT_ENABLED);
    // The step also reports itself as done, so a caller that loops until then stops and does not
    // go on exchanging messages.
    EXPECT_EQ(done, 1);
    done = 0;
    EXPECT_EQ(OdAuthCheck(Types(), blob, done), OdAUTH_ERR_NOT_ENABLED);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(OdAuthGuestLogin(), OdAUTH_ERR_NOT_ENABLED);
}

namespace {

// A configuration with only debug/nativeAuthentication = 1.
class DebugConfig : public OdConfig {
public:
    // -2751 is this configuration's answer for a key it does not have, so callers fall back to
    // their own defaults.
    int Get(const char*, char*&, const char**) override { return -2751; }
    int Get(const char* key, unsigned short& value, const char** section) override {
        // The section is a pointer that may be null, so it is tested before its first entry is
        // looked at.
        if (section && section[0] && std::strcmp(section[0], "debug") == 0 &&
            std::strcmp(key, "nativeAuthentication") == 0) {
            value = 1;
            return 0;
        }
        return -2751;
    }
    int Get(const char*, int32_t&, const char**) override { return -2751; }
};

// The context pointer must be the std::string that was handed to OdSetDebugSink, because it is
// cast back without a check.
void Collect(void* context, const char* text) { *static_cast<std::string*>(context) += text; }

}  // namespace

// The debug switch is read when the object is made: a fresh process (a suite of its own).
TEST(AuthDebugSwitch, StepsDumpTheBlobAndFailuresWriteTheirError) {
    if (acquired) GTEST_SKIP() << "another test of this process made the object";
    DebugConfig config;
    // Installed before OdAuthAcquire, since the switch is read while the object is being made. The
    // earlier configuration is kept for putting back at the end.
    OdConfig* previous = DefaultConfig(&config);
    std::string output;
    OdDebugSink previousSink = nullptr;
    void* previousContext = nullptr;
    OdSetDebugSink(&Collect, &output, &previousSink, &previousContext);
    ASSERT_EQ(OdAuthAcquire(), OdAUTH_LOGIN_REQUIRED);
    acquired = true;
    EXPECT_TRUE(OdAuth::Instance()->debug);
    TempDirectory directory;
    OdUsersFile users;
    ASSERT_EQ(users.Add("alice", "s3cr3t-Passw0rd", "user", kOps, kMemKiB), 0);
    ASSERT_EQ(users.Save(directory.path), 0);
    OdAuthServerSettings settings;
    settings.directory = directory.path;
    ASSERT_EQ(OdAuthConfigureServer(settings), 0);
    const OdString user("alice"), right("s3cr3t-Passw0rd"), wrong("S3cr3t-Passw0rd");
    char client = 'C';
    DirectTransport transport(&client, -1);
    EXPECT_EQ(OdAuthRunExchange(Types(), &user, &right, nullptr, transport), 0);
    // Get stands for a client step and Check for a server step, so these captions show that both
    // sides of the exchange wrote their dumps.
    for (const char* caption : {"Get1\n", "Get2\n", "Check1\n", "Check2\n"})
        EXPECT_NE(output.find(caption), std::string::npos) << caption;
    EXPECT_NE(output.find("TokenBuffer : "), std::string::npos);
    EXPECT_EQ(output.find("Error: "), std::string::npos);
    EXPECT_EQ(output.find("s3cr3t-Passw0rd"), std::string::npos);  // never the password
    EXPECT_EQ(OdAuthRunExchange(Types(), &user, &wrong, nullptr, transport), OdAUTH_ERR_FAILED);
    // 0xfffff6fb is -2309 written as an unsigned 32-bit number: 0x10000 - 0xf6fb is 0x905, which
    // is 2309.
    EXPECT_NE(output.find("Error: server step --> 0xfffff6fb\n"), std::string::npos) << output;
    OdAuthForgetClient(&client);
    // The sink writes into a string and the configuration is an object of this test, so both must
    // be taken out before the test returns.
    OdSetDebugSink(previousSink, previousContext, nullptr, nullptr);
    DefaultConfig(previous);
    OdAuthRelease();
}
