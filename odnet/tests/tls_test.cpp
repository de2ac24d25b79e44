// TLS on connections off the loopback: the server identity, verified handshakes on one and two
// sockets, refusals that send nothing of the transport, and the loopback that stays plain.
#include "nettest.h"
#include "tlscerts.h"

#include <odnet/communication.h>
#include <odnet/tls.h>

#include <filesystem>
#include <thread>

using namespace nettest;

namespace {

namespace fs = std::filesystem;

// Gives each test a temporary directory of its own and, when the machine has an IPv4 address off
// the loopback, the certificates for it. The server identity, the listen address and the
// two-sockets switch are set through free functions and not on an object, so TearDown has to put
// them back for the next test.
class Tls : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "odnet-tls-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real path only after this call,
        // and dir must be taken from it afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        address = tlscerts::NonLoopbackAddress();
        // Without such an address no PEM file is written, and the paths File() builds lead
        // nowhere. A test that reads them must check address first.
        if (!address.empty()) {
            ASSERT_TRUE(tlscerts::WriteTestPki(dir.string(), address));
        }
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal assertion has ended the test body early, so
        // the resets are made here and not at the end of each test.
        OdNetTlsClearServerIdentity();
        OdNetSetListenAddress(nullptr);
        OdNetSetTwoSockets(false);
        NetTest::TearDown();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string File(const char* name) const { return (dir / name).string(); }

    // Listens on host, connects a client channel there and accepts it with a pipe; both results.
    struct Outcome {
        // The codes start at -1 so that a step that was never reached is not taken for success,
        // which is 0.
        int client = -1;
        Communication* clientChannel = nullptr;
        Communication* serverChannel = nullptr;
        int serverHandshake = -1;
        bool accepted = false;
    };
    // Connect runs on a second thread while this one accepts, because the two sides of a handshake
    // have to answer each other. The caller gets both channels and gives them back with
    // ReleaseAll. When Listen fails, the Outcome keeps its starting values.
    Outcome ConnectPair(const std::string& host)
    {
        Outcome out;
        OdNetSetListenAddress(host.c_str());
        Connection* listening = nullptr;
        if (Connection::Listen("", "tcp", &listening) != 0)
            return out;
        const std::string port = std::to_string(PortOf(listening));
        // The thread writes only client and clientChannel, and this one only the server's fields,
        // so no lock is needed. The lambda refers to locals, and the join below has to come before
        // any return.
        std::thread connector([&] {
            out.client = Communication::Connect(host.c_str(), port.c_str(), "tcp",
                                                &out.clientChannel);
        });
        // One connection comes; its handshake passes (and it becomes a pipe) or not.
        Connection* accepted = nullptr;
        int elapsed = 0;
        // When no input arrives or the accept fails, the block is skipped and serverHandshake
        // stays -1, which tells a client that never came from a handshake that was refused.
        if (listening->readSocket->WaitForInput(30, &elapsed) == 1 &&
            Connection::AcceptSocket(listening, &accepted) == 0 && accepted) {
            out.serverHandshake = Connection::ServerHandshake(accepted);
            if (out.serverHandshake == 0)
                out.accepted = Communication::Use(accepted, &out.serverChannel) == 0;
            else
                Connection::FreeConnection(&accepted);
        }
        connector.join();
        Connection::FreeConnection(&listening);
        return out;
    }

    fs::path dir;
    std::string address;
};

// Skips null pointers, so it also suits an Outcome whose connection failed, and clears the
// caller's own pointers so that they do not dangle.
void ReleaseAll(Communication*& a, Communication*& b)
{
    if (a)
        a->Release();
    if (b)
        b->Release();
    a = b = nullptr;
}

// A null channel, connection or socket gives false, so a caller that expects false must first make
// sure that the channel exists.
bool SocketIsTls(Communication* channel, bool writeSide)
{
    Connection* c = channel ? channel->connection : nullptr;
    WINSocket* s = c ? (writeSide ? c->writeSocket : c->readSocket) : nullptr;
    return s && s->IsTls();
}

}  // namespace

TEST_F(Tls, TheServerIdentityNeedsACertificateAndItsKey)
{
    if (address.empty())
        GTEST_SKIP() << "no address off the loopback";
    struct Case {
        const char* what;
        std::string certificate;
        std::string key;
        int expected;
    };
    // In the last case both files exist and are well formed, but the key does not belong to the
    // certificate: ca.pem carries the CA's public key, server.key the server's private one.
    const Case cases[] = {
        {"both", File("server.pem"), File("server.key"), 0},
        {"no key", File("server.pem"), "", OdCOMM_ERR_NO_LINK},
        {"missing certificate", File("absent.pem"), File("server.key"), OdCOMM_ERR_NO_LINK},
        {"a key that is a certificate", File("server.pem"), File("ca.pem"), OdCOMM_ERR_NO_LINK},
        {"the CA's certificate with the server's key", File("ca.pem"), File("server.key"),
         OdCOMM_ERR_NO_LINK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the identity set by the first case could still be there and make
        // OdNetTlsServerReady true in the cases that must fail.
        OdNetTlsClearServerIdentity();
        std::string reason;
        EXPECT_EQ(OdNetTlsSetServerIdentity(c.certificate.c_str(), c.key.c_str(), &reason),
                  c.expected);
        EXPECT_EQ(OdNetTlsServerReady(), c.expected == 0);
        if (c.expected != 0) {
            EXPECT_FALSE(reason.empty());
        }
    }
}

TEST_F(Tls, ChannelsOffTheLoopbackRunTlsOnEverySocketAndCarryJobs)
{
    if (address.empty())
        GTEST_SKIP() << "no address off the loopback";
    ASSERT_EQ(OdNetTlsSetServerIdentity(File("server.pem").c_str(), File("server.key").c_str(),
                                        nullptr),
              0);
    // The client's CA file is configured under the server's address, so the key must be built from
    // the same string that ConnectPair passes to Connect.
    config.values["servers/" + address + "/tlsCAFile"] = File("ca.pem");
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two ? "two sockets" : "one socket");
        OdNetSetTwoSockets(two);
        Outcome pair = ConnectPair(address);
        ASSERT_EQ(pair.client, 0);
        ASSERT_TRUE(pair.accepted);
        for (Communication* channel : {pair.clientChannel, pair.serverChannel}) {
            EXPECT_TRUE(SocketIsTls(channel, false));
            EXPECT_TRUE(SocketIsTls(channel, true));
        }
        // Jobs of every size both ways, the large ones over many records at once.
        for (size_t size : {size_t{0}, size_t{100}, size_t{1000 * 1000}}) {
            // A TLS record holds at most 16,384 bytes of plain data, so the job of 1,000,000 bytes
            // needs at least 62 records, while the one of 100 fits in one.
            SCOPED_TRACE(size);
            for (const bool fromClient : {true, false}) {
                Communication* from = fromClient ? pair.clientChannel : pair.serverChannel;
                Communication* to = fromClient ? pair.serverChannel : pair.clientChannel;
                const auto bytes = Pattern(size, static_cast<unsigned>(size + fromClient));
                const uint32_t id = from->NextID();
                // Both calls are made on this thread, so Send has to return before Receive is
                // called, even for the largest job.
                ASSERT_EQ(from->Send(AutoJob(bytes, id), 0), 0);
                OwnedJob received;
                received.job.id = id;
                ASSERT_EQ(to->Receive(&received.job, 1), 0);
                EXPECT_TRUE(received.Bytes() == bytes);
            }
        }
        ReleaseAll(pair.clientChannel, pair.serverChannel);
    }
}

// A client that cannot verify the server sends nothing of the transport and gets -2501; the
// server drops the half-made connection.
TEST_F(Tls, AClientThatCannotVerifyTheServerGivesUpBeforeSendingAnything)
{
    if (address.empty())
        GTEST_SKIP() << "no address off the loopback";
    struct Case {
        const char* what;
        std::string caFile;  // empty: none configured
        const char* identity;  // the server's certificate and key
    };
    // The first three cases keep a good server certificate and spoil what the client trusts. In
    // the last the CA is right and only the address in the certificate is wrong, so the signature
    // check alone would let it pass.
    const Case cases[] = {
        {"no CA file configured", "", "server"},
        {"another CA", File("other-ca.pem"), "server"},
        {"a CA file that is not there", File("absent.pem"), "server"},
        {"a certificate of the right CA for another address", File("ca.pem"), "elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string identity = c.identity;
        ASSERT_EQ(OdNetTlsSetServerIdentity(File((identity + ".pem").c_str()).c_str(),
                                            File((identity + ".key").c_str()).c_str(), nullptr),
                  0);
        // The entry of the previous case would otherwise stay, and "no CA file configured" has to
        // mean that the key is absent.
        config.values.erase("servers/" + address + "/tlsCAFile");
        if (!c.caFile.empty())
            config.values["servers/" + address + "/tlsCAFile"] = c.caFile;
        Outcome pair = ConnectPair(address);
        EXPECT_EQ(pair.client, OdCOMM_ERR_NO_LINK);
        EXPECT_EQ(pair.clientChannel, nullptr);
        EXPECT_EQ(pair.serverHandshake, OdCOMM_ERR_LINK_BROKEN) << "no identifier ever came";
        EXPECT_FALSE(pair.accepted);
        ReleaseAll(pair.clientChannel, pair.serverChannel);
    }
}

// A server without a certificate and key serves nobody off the loopback.
TEST_F(Tls, AServerWithoutAnIdentityRefusesConnectionsOffTheLoopback)
{
    if (address.empty())
        GTEST_SKIP() << "no address off the loopback";
    // The client is configured correctly, which leaves the missing server identity as the only
    // cause of the refusal. The test relies on TearDown having cleared the identity of the tests
    // before it.
    config.values["servers/" + address + "/tlsCAFile"] = File("ca.pem");
    Outcome pair = ConnectPair(address);
    EXPECT_EQ(pair.client, OdCOMM_ERR_NO_LINK);
    EXPECT_EQ(pair.serverHandshake, OdCOMM_ERR_LINK_BROKEN);
    EXPECT_FALSE(pair.accepted);
    ReleaseAll(pair.clientChannel, pair.serverChannel);
}

TEST_F(Tls, TheLoopbackStaysPlainWhateverIsConfigured)
{
    if (!address.empty()) {
        ASSERT_EQ(OdNetTlsSetServerIdentity(File("server.pem").c_str(),
                                            File("server.key").c_str(), nullptr),
                  0);
    }
    // On a machine without another address this file does not exist, and the connection must come
    // up all the same.
    config.values["servers/127.0.0.1/tlsCAFile"] = File("ca.pem");
    Outcome pair = ConnectPair("127.0.0.1");
    ASSERT_EQ(pair.client, 0);
    ASSERT_TRUE(pair.accepted);
    // SocketIsTls is also false for a null channel; the two assertions above are what give these
    // checks their meaning.
    EXPECT_FALSE(SocketIsTls(pair.clientChannel, false));
    EXPECT_FALSE(SocketIsTls(pair.serverChannel, false));
    const auto bytes = Pattern(300);
    ASSERT_EQ(pair.clientChannel->Send(AutoJob(bytes, 9), 0), 0);
    OwnedJob received;
    received.job.id = 9;
    ASSERT_EQ(pair.serverChannel->Receive(&received.job, 1), 0);
    EXPECT_TRUE(received.Bytes() == bytes);
    ReleaseAll(pair.clientChannel, pair.serverChannel);
}
