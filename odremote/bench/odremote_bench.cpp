// Echo requests through a real odserver on loopback: round trips of a 100-byte body and transfers
// of 1 MiB, with 1 and 16 client threads (a connection each), beside the same exchanges over
// odnet's raw pipes, a plain blocking TCP socket and, when libzmq is there, ZeroMQ REQ/REP
// (odnet/bench/echo_baselines.h). Also the time of a SCRAM connect beside the time of the
// Argon2id that it runs, which is most of it.
//
// Targets (by hand, on an idle machine): round trips at least 0.8 of odnet's raw rate, 0.5 of the
// TCP ping-pong and 0.7 of REQ/REP; 1 MiB at 0.8 of odnet's rate; a SCRAM connect within the
// Argon2id time + 5 ms.
#include "../../odnet/bench/echo_baselines.h"
#include "../tests/serverproc.h"

#include <odremote/odclicom.h>
#include <odremote/odmainserver.h>
#include <odremote/odusers.h>

#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace benchbase;
using odremote::OdCommClient;

constexpr size_t SmallBody = 100;
constexpr size_t LargeBody = 1024 * 1024;
const char* const kAccount = "bench";
const char* const kPassword = "bench-password";

// The password the kernel's user-name function gives the SCRAM connects.
int UserName(OdString& user, OdString& password, int)
{
    user = OdString(kAccount);
    password = OdString(kPassword);
    return 0;
}

// The client kernel and one odserver in a directory of its own, for the whole program.
class Server {
public:
    static Server& Get()
    {
        static Server server;
        return server;
    }

    int Port() const { return port; }

    // A client connected (PEER, or SCRAM when asked) and authenticated; null when it failed.
    std::unique_ptr<OdCommClient> Connect(bool scram)
    {
        const OdString section[3] = {OdString("servers"), OdString("127.0.0.1"), OdString()};
        (*OdRoot::RootCell())
            ->GetConfig()
            ->Set(OdString("authPackage"), OdString(scram ? "SCRAM" : "PEER"), section);
        auto client = std::make_unique<OdCommClient>(nullptr);
        if (client->Connect(OdString("bench"), "127.0.0.1", std::to_string(port).c_str(), "tcp",
                            30) != 0)
            return nullptr;
        return client;
    }

    ~Server()
    {
        server.reset();
        OdInitFunc(0);
        while (DeinitODAX() > 0) {
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

private:
    Server()
    {
        std::string pattern = (fs::temp_directory_path() / "odremote-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        fs::create_directories(dir / "dbs");
        const fs::path config = dir / "odax.cfg";
        std::ofstream(config) << "enableNativeAuth = 1\ndefaultDatabasePath = "
                              << (dir / "dbs").string() << "\n";
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        RunOdServerTool({"-c", config.string(), "user", "add", kAccount},
                        std::string(kPassword) + "\n");
        std::ofstream(dir / "client.cfg") << "";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString((dir / "client.cfg").c_str()), 0);
        if (InitODAX(OdHANDLE_TRANSACTIONS, params, 0) != 1)
            std::abort();
        (*OdRoot::RootCell())->SetUserNameFunction(&UserName);
        OdInitFunc(1);
        server = std::make_unique<OdServerProcess>();
        port = server->Start({"-c", config.string(), "-s", "0"});
        if (port <= 0)
            std::abort();
    }

    fs::path dir;
    std::unique_ptr<OdServerProcess> server;
    int port = 0;
};

void EchoExchange(benchmark::State& state, size_t size)
{
    const int users = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<OdCommClient>> clients;
    for (int i = 0; i < users; ++i) {
        clients.push_back(Server::Get().Connect(false));
        if (!clients.back()) {
            state.SkipWithError("no connection to odserver");
            return;
        }
    }
    const std::vector<char> body(size, 'e');
    Measure(state, users, size, [&](int user) {
        MemFile answer(0, 64);
        return clients[static_cast<size_t>(user)]->Echo(body.data(),
                                                          static_cast<uint32_t>(size),
                                                          &answer) == 0;
    });
}

void BM_OdserverEchoRoundTrip100B(benchmark::State& state) { EchoExchange(state, SmallBody); }
void BM_OdserverEchoTransfer1MiB(benchmark::State& state) { EchoExchange(state, LargeBody); }
void BM_OdnetRoundTrip100B(benchmark::State& state) { OdnetExchange(state, SmallBody, true); }
void BM_OdnetTransfer1MiB(benchmark::State& state) { OdnetExchange(state, LargeBody, true); }
void BM_TcpRoundTrip100B(benchmark::State& state) { TcpExchange(state, SmallBody); }
#ifdef ODNET_BENCH_WITH_ZMQ
void BM_ZmqRoundTrip100B(benchmark::State& state) { ZmqExchange(state, SmallBody); }
#endif

// One SCRAM connect (two rounds, the client's Argon2id with the account's limits) and its end.
void BM_ScramConnect(benchmark::State& state)
{
    for (auto _ : state) {
        if (!Server::Get().Connect(true)) {
            state.SkipWithError("SCRAM connect failed");
            return;
        }
    }
}

// The Argon2id of the default account limits alone, the floor of the SCRAM connect.
void BM_Argon2idOfTheAccountLimits(benchmark::State& state)
{
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium does not start");
        return;
    }
    unsigned char salt[crypto_pwhash_SALTBYTES] = {};
    unsigned char out[32];
    for (auto _ : state) {
        if (crypto_pwhash(out, sizeof out, kPassword, std::strlen(kPassword), salt,
                          OdUSERS_DEFAULT_OPS, size_t{OdUSERS_DEFAULT_MEM_KIB} * 1024,
                          crypto_pwhash_ALG_ARGON2ID13) != 0) {
            state.SkipWithError("Argon2id cannot get its memory");
            return;
        }
    }
}

}  // namespace

BENCHMARK(BM_OdserverEchoRoundTrip100B)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdnetRoundTrip100B)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpRoundTrip100B)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
#ifdef ODNET_BENCH_WITH_ZMQ
BENCHMARK(BM_ZmqRoundTrip100B)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_OdserverEchoTransfer1MiB)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdnetTransfer1MiB)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScramConnect)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Argon2idOfTheAccountLimits)->UseRealTime()->Unit(benchmark::kMillisecond);
