// Host and service resolution, addresses, socket time limits and the connection handshake.
#include "nettest.h"

#include <odnet/communication.h>

using namespace nettest;

namespace {

// Looks the protocol up afresh on each call. The downcast is unchecked, so a null from Find stays
// null, which is why the first test asserts on it before using it.
IPProto* Tcp() { return static_cast<IPProto*>(Protocol::Find("TCP")); }

}  // namespace

TEST(Services, ResolveByNameNumberAndTheBuiltInNames)
{
    struct Case {
        const char* name;
        int result;
        // In host byte order, and read only in rows whose result is 0.
        int port;
    };
    // A leading underscore adds one to the port, for names and numbers alike: odax gives 6001 and
    // _odax 6002, just as _6001 gives 6002. Numbers follow the C prefixes, so 0x10 is 16 and 010
    // is octal 8. 70000 fails because a port ends at 65535, and 12abc because text follows the
    // digits.
    const Case cases[] = {
        {"odax", 0, 6001},  {"_odax", 0, 6002}, {"ZELT", 0, 6066},   {"_6001", 0, 6002},
        {"0x10", 0, 16},    {"010", 0, 8},      {"", 0, 0},          {"6001", 0, 6001},
        {"odaxx", OdCOMM_ERR_SERVICE, 0},       {"70000", OdCOMM_ERR_SERVICE, 0},
        {"12abc", OdCOMM_ERR_SERVICE, 0},
    };
    ASSERT_NE(Tcp(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdAddress address{};
        EXPECT_EQ(Tcp()->ServiceToAddress(c.name, &address), c.result);
        // The address is looked at only after a success; sin_port is in network byte order and has
        // to be converted before comparing.
        if (c.result == 0) {
            EXPECT_EQ(ntohs(address.sin_port), c.port);
        }
    }
    EXPECT_EQ(Tcp()->ServiceToAddress(nullptr, nullptr), OdCOMM_ERR_PARAMETER);
}

TEST(Hosts, DottedNumbersNeedFourPartsAndLocalhostIsLoopback)
{
    struct Case {
        const char* name;
        int result;
        // The dotted form expected back from AddressToHost; null marks a row that must fail, which
        // skips the way back.
        const char* text;
    };
    // 10.0.1 has three parts, a short form the classic inet_aton would accept, and must be refused
    // here. 300 does not fit in one byte. The .invalid domain is reserved, so that name cannot
    // resolve on a properly set up network.
    const Case cases[] = {
        {"10.0.0.1", 0, "10.0.0.1"},
        {"127.0.0.1", 0, "127.0.0.1"},
        {"10.0.1", OdCOMM_ERR_HOST, nullptr},
        {"10.0.0.300", OdCOMM_ERR_HOST, nullptr},
        {"localhost", 0, "127.0.0.1"},
        {"no-such-host.invalid", OdCOMM_ERR_HOST, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdAddress address{};
        ASSERT_EQ(Tcp()->HostToAddress(c.name, &address), c.result);
        if (c.text) {
            char text[32];
            ASSERT_EQ(Tcp()->AddressToHost(&address, text, sizeof text), 0);
            EXPECT_STREQ(text, c.text);
        }
    }
    OdAddress address{};
    char tiny[4];
    Tcp()->HostToAddress("10.0.0.1", &address);
    EXPECT_EQ(Tcp()->AddressToHost(&address, tiny, sizeof tiny), OdCOMM_ERR_PARAMETER);
}

TEST(Addresses, AreEqualOnlyWithTheSameHostAndPort)
{
    OdAddress a{}, b{}, c{};
    // An address is built in steps: initialize it, then let HostToAddress and ServiceToAddress
    // each put in their own part. Neither call may wipe the other's part, or the combined name
    // checked below would come out wrong.
    Tcp()->InitializeAddress(&a);
    Tcp()->InitializeAddress(&b);
    Tcp()->InitializeAddress(&c);
    Tcp()->HostToAddress("10.0.0.1", &a);
    Tcp()->ServiceToAddress("odax", &a);
    Tcp()->HostToAddress("10.0.0.2", &b);
    Tcp()->ServiceToAddress("odax", &b);
    Tcp()->HostToAddress("10.0.0.1", &c);
    Tcp()->ServiceToAddress("odax", &c);
    EXPECT_FALSE(Tcp()->IsEqual(&a, &b));
    EXPECT_TRUE(Tcp()->IsEqual(&a, &c));
    // Now a and c share the host and differ in the port alone, 6001 against 6002, which must be
    // enough to make them unequal.
    c.sin_port = htons(6002);
    EXPECT_FALSE(Tcp()->IsEqual(&a, &c));

    char text[64];
    EXPECT_EQ(Tcp()->NamePartner(&a, text, sizeof text), 0);
    EXPECT_STREQ(text, "6001@10.0.0.1/tcp");
    // The full name has 17 characters and needs 18 bytes, so 10 are too few. This call reports
    // that with a plain 1, while AddressToPort below uses OdCOMM_ERR_PARAMETER.
    EXPECT_EQ(Tcp()->NamePartner(&a, text, 10), 1);
    EXPECT_EQ(Tcp()->AddressToPort(&a, text, 5), OdCOMM_ERR_PARAMETER);
}

TEST(Protocols, TheTableHoldsTcpAlone)
{
    // Starts at a value no table size can have, so the 1 expected below proves that Get wrote the
    // count.
    int count = -1;
    EXPECT_EQ(Protocol::Get(0, &count), Protocol::Find("tcp"));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Protocol::Get(1, &count), nullptr);
    EXPECT_EQ(Protocol::Get(2, &count), nullptr);
    EXPECT_EQ(Protocol::Find("udp"), nullptr);
    EXPECT_EQ(Protocol::Find(nullptr), nullptr);
    char* names = nullptr;
    _GetOdProtocol(&names);
    EXPECT_STREQ(names, "tcp");
    // An object of the base class itself, not of the TCP one, so the calls below reach the base
    // versions: no address is made, advertising is refused and two null addresses do not count as
    // equal.
    Protocol base("x", "/dev/x", 2, 0, 16, 1, 1400);
    OdAddress* address = nullptr;
    EXPECT_EQ(base.MakeAddress(&address), 1);
    EXPECT_EQ(base.AdvertiseService(), OdCOMM_ERR_NO_ADVERTISING);
    EXPECT_FALSE(base.IsEqual(nullptr, nullptr));
}

TEST(SocketLimits, MinusTwoMeansThirtySeconds)
{
    WINSocket socket;
    // The call returns the limit that was in force before it. A fresh socket therefore answers -1,
    // the -2 is stored as 30, and the next call hands that 30 back.
    EXPECT_EQ(socket.SetDefaultTimeout(-2), -1);
    EXPECT_EQ(socket.timeLimit, 30);
    EXPECT_EQ(socket.SetDefaultTimeout(5), 30);
}

TEST_F(NetTest, ResolveFindsTheProtocolAndFreesOnError)
{
    OdAddress* address = nullptr;
    Protocol* protocol = nullptr;
    // On success the caller owns the address and gives it back through the protocol that Resolve
    // also returned, as FreeAddress does below.
    EXPECT_EQ(Communication::Resolve("127.0.0.1", "odax", "tcp", &address, &protocol), 0);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(ntohs(address->sin_port), 6001);
    protocol->FreeAddress(&address);
    EXPECT_EQ(Communication::Resolve("127.0.0.1", "odaxx", "tcp", &address, &protocol),
              OdCOMM_ERR_SERVICE);
    // A failed Resolve leaves null behind, so a caller has nothing to free on the error path.
    EXPECT_EQ(address, nullptr);
    // From here one argument at a time is wrong: first a host of three parts, then a protocol that
    // is not in the table. Each has its own error code.
    EXPECT_EQ(Communication::Resolve("1.2.3", "odax", "tcp", &address, &protocol),
              OdCOMM_ERR_HOST);
    EXPECT_EQ(Communication::Resolve("1.2.3.4", "odax", "ipx", &address, &protocol),
              OdCOMM_ERR_PROTOCOL);
}

TEST_F(NetTest, AListenerOnPortZeroReportsItsPortAndAnUnknownServiceFails)
{
    Connection* listening = nullptr;
    ASSERT_EQ(Connection::Listen("", "tcp", &listening), 0);
    // The port is not known beforehand, so PortOf reads it back from the listener; the other tests
    // learn where to connect in the same way.
    EXPECT_GT(PortOf(listening), 0);
    EXPECT_EQ(listening->kind, Connection::KindListening);
    // A listening connection has only its read socket, so code that writes must not be handed one.
    EXPECT_EQ(listening->writeSocket, nullptr);
    Connection* second = nullptr;
    std::string taken = std::to_string(PortOf(listening));
    // The first listener is still open and holds this port, so a second one on the same number has
    // to fail.
    EXPECT_EQ(Connection::Listen(taken.c_str(), "tcp", &second), OdCOMM_ERR_ADDRESS_IN_USE);
    EXPECT_EQ(Connection::Listen("odaxx", "tcp", &second), OdCOMM_ERR_SERVICE);
    EXPECT_EQ(second, nullptr);
    // Takes the address of the pointer and sets it to null, so the caller is not left with a
    // dangling one.
    Connection::FreeConnection(&listening);
    EXPECT_EQ(listening, nullptr);
}

TEST_F(NetTest, ConnectingWhereNobodyListensFindsNoPartner)
{
    Connection* listening = nullptr;
    ASSERT_EQ(Connection::Listen("", "tcp", &listening), 0);
    std::string port = std::to_string(PortOf(listening));
    // Opening a listener and freeing it again yields a port number on which nobody listens any
    // more.
    Connection::FreeConnection(&listening);
    // A non-null marker that is never dereferenced: the null check below passes only if Connect
    // clears the pointer when it fails.
    Communication* channel = reinterpret_cast<Communication*>(1);
    EXPECT_EQ(Communication::Connect("127.0.0.1", port.c_str(), "tcp", &channel),
              OdCOMM_ERR_NO_PARTNER);
    EXPECT_EQ(channel, nullptr);
    EXPECT_EQ(Communication::Connect(nullptr, "1", "tcp", &channel), OdCOMM_ERR_PARAMETER);
}

TEST_F(NetTest, AServerAnswersTheOneSocketIdAndServesAnOldClientWithoutOne)
{
    Connection* listening = nullptr;
    ASSERT_EQ(Connection::Listen("", "tcp", &listening), 0);
    {
        // The system completes the TCP connection before anyone accepts it, so client and server
        // steps can follow each other on one thread. The id must be written before AcceptOne,
        // which reads it during the handshake.
        int fd = RawConnect(PortOf(listening));
        const unsigned char id[] = {0x74, 0x68, 0x6B, 0x00};
        RawWrite(fd, id, 4);
        Connection* accepted = AcceptOne(listening);
        ASSERT_NE(accepted, nullptr);
        unsigned char answer[4] = {};
        ASSERT_TRUE(RawRead(fd, answer, 4));
        EXPECT_EQ(std::memcmp(answer, id, 4), 0);
        // A client that sent the id gets the same four bytes back and is marked as a new partner.
        EXPECT_EQ(accepted->newPartner, 1);
        Connection::FreeConnection(&accepted);
        ::close(fd);
    }
    {
        int fd = RawConnect(PortOf(listening));
        // These bytes differ from the id, so the server must take the client for an old one and
        // leave the bytes unread for the packet code.
        const unsigned char packetStart[] = {0xAD, 0xDE, 0x00, 0x00, 1, 0, 0, 0};
        RawWrite(fd, packetStart, sizeof packetStart);
        Connection* accepted = AcceptOne(listening);
        ASSERT_NE(accepted, nullptr);
        EXPECT_EQ(accepted->newPartner, 0);
        unsigned char first[8] = {};
        ASSERT_EQ(accepted->ReadAll(first, 8), 0);  // the peeked bytes are still there
        EXPECT_EQ(std::memcmp(first, packetStart, 8), 0);
        Connection::FreeConnection(&accepted);
        ::close(fd);
    }
    Connection::FreeConnection(&listening);
}

TEST_F(NetTest, APeerThatSendsNothingEndsTheHandshakeWithinItsLimit)
{
    OdNetLimits limits;
    // One second keeps the test short and lies well below the four seconds allowed further down.
    limits.handshakeSeconds = 1;
    OdNetSetLimits(limits);
    Connection* listening = nullptr;
    ASSERT_EQ(Connection::Listen("", "tcp", &listening), 0);
    int fd = RawConnect(PortOf(listening));
    int elapsed = 0;
    // Waits until the connection is pending, so that the time measured next covers the silent
    // handshake and not the arrival of the connection.
    ASSERT_EQ(listening->readSocket->WaitForInput(5, &elapsed), 1);
    const auto start = std::chrono::steady_clock::now();
    Connection* accepted = nullptr;
    EXPECT_NE(Connection::Accept(listening, &accepted), 0);
    EXPECT_EQ(accepted, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    ::close(fd);
    Connection::FreeConnection(&listening);
}

TEST_F(NetTest, TwoSocketModeUsesASecondConnectionForTheServersReplies)
{
    // Must be set before either end is created; client and server run in this process and share
    // the setting.
    OdNetSetTwoSockets(true);
    Connection* listening = nullptr;
    ASSERT_EQ(Connection::Listen("", "tcp", &listening), 0);
    std::string port = std::to_string(PortOf(listening));
    Connection* client = nullptr;
    int clientRc = -1;
    // Connect needs the server's half of the handshake, which AcceptOne performs on this thread;
    // called here directly it would wait for an accept that never comes. The results it writes are
    // read only after the join.
    std::thread connector(
        [&] { clientRc = Connection::Connect("127.0.0.1", port.c_str(), "tcp", &client); });
    Connection* server = AcceptOne(listening);
    connector.join();
    ASSERT_EQ(clientRc, 0);
    ASSERT_NE(server, nullptr);
    EXPECT_NE(client->readSocket, client->writeSocket);
    EXPECT_NE(server->readSocket, server->writeSocket);
    // Ping and pong check both directions, each crossing from one end's write socket to the
    // other's read socket. The fifth byte of text stays zero and ends the string.
    ASSERT_EQ(client->WriteAll("ping", 4), 0);
    char text[5] = {};
    ASSERT_EQ(server->ReadAll(text, 4), 0);
    EXPECT_STREQ(text, "ping");
    ASSERT_EQ(server->WriteAll("pong", 4), 0);
    ASSERT_EQ(client->ReadAll(text, 4), 0);
    EXPECT_STREQ(text, "pong");
    Connection::FreeConnection(&client);
    Connection::FreeConnection(&server);
    Connection::FreeConnection(&listening);
    OdNetSetTwoSockets(false);
}

TEST_F(NetTest, AScatteredReadFillsItsPiecesInOrderAndSeesThePartnerClose)
{
    RawAccepted peer;
    ASSERT_TRUE(peer.Open());
    WINSocket* socket = peer.socket;
    const int fd = peer.fd;

    const std::vector<unsigned char> sent = Pattern(10);
    ASSERT_TRUE(RawWrite(fd, sent.data(), sent.size()));
    unsigned char head[4] = {};
    unsigned char rest[100] = {};
    // The ten bytes must split into four in head and the remaining six in rest, which is larger
    // than needed so that the read ends short.
    const iovec pieces[2] = {{head, sizeof head}, {rest, sizeof rest}};
    int got = 0;
    ASSERT_EQ(socket->ReadScattered(pieces, 2, &got), 0);
    ASSERT_EQ(got, 10);  // all of it: loopback hands over a 10-byte write whole
    EXPECT_EQ(std::memcmp(head, sent.data(), 4), 0);
    EXPECT_EQ(std::memcmp(rest, sent.data() + 4, 6), 0);

    // The socket was emptied: the next read waits for the bytes first and then takes them.
    ASSERT_TRUE(RawWrite(fd, sent.data(), 3));
    ASSERT_EQ(socket->ReadScattered(pieces, 2, &got), 0);
    // Three bytes do not even fill head; the rest of the buffers keeps its old content, so only
    // got tells how much is valid.
    EXPECT_EQ(got, 3);
    EXPECT_EQ(std::memcmp(head, sent.data(), 3), 0);

    // Without a time limit nothing is waited for.
    const int old = socket->SetDefaultTimeout(0);
    EXPECT_EQ(socket->ReadScattered(pieces, 2, &got), OdCOMM_ERR_WOULD_BLOCK);
    EXPECT_EQ(got, 0);
    socket->SetDefaultTimeout(old);

    peer.CloseRaw();
    EXPECT_EQ(socket->ReadScattered(pieces, 2, &got), OdCOMM_ERR_LINK_BROKEN);
    // With no pieces there is nothing to read, so the call succeeds although the partner has
    // already closed.
    EXPECT_EQ(socket->ReadScattered(pieces, 0, &got), 0);
}

TEST_F(NetTest, AReadThatAsksBeforeItSleepsStillTakesLateBytesTheCloseAndItsLimit)
{
    // Spins: none, shorter than the partner usually takes, longer than the whole case.
    for (const int spin : {0, 50, 2'000'000}) {
        SCOPED_TRACE(spin);
        // Each spin value needs a fresh pair of sockets, because the round ends by closing the
        // partner.
        RawAccepted peer;
        ASSERT_TRUE(peer.Open());
        WINSocket* socket = peer.socket;
        const int fd = peer.fd;
        socket->SpinBeforeWaiting(spin);

        // Bytes written while the reader asks or sleeps, the socket emptied before.
        const std::vector<unsigned char> sent = Pattern(10);
        ASSERT_TRUE(RawWrite(fd, sent.data(), 4));
        unsigned char bytes[100] = {};
        int got = 0;
        ASSERT_EQ(socket->Read(bytes, sizeof bytes, &got), 0);
        // All four bytes must be taken here, so that the next read finds the socket empty and can
        // only return the writer's six.
        ASSERT_EQ(got, 4);
        std::thread writer([&] { RawWrite(fd, sent.data() + 4, 6); });
        // Whether the six bytes arrive before, during or after the spinning depends on the
        // threads, and the result must be the same each time.
        ASSERT_EQ(socket->Read(bytes, sizeof bytes, &got), 0);
        writer.join();
        ASSERT_EQ(got, 6);
        EXPECT_EQ(std::memcmp(bytes, sent.data() + 4, 6), 0);

        // Without a time limit nothing is waited for, asked or not.
        const int old = socket->SetDefaultTimeout(0);
        EXPECT_EQ(socket->Read(bytes, sizeof bytes, &got), OdCOMM_ERR_WOULD_BLOCK);
        // The limit has to be back before the closing case, or the read could return
        // OdCOMM_ERR_WOULD_BLOCK before the partner has closed.
        socket->SetDefaultTimeout(old);

        // The partner closing while the reader waits ends the read.
        std::thread closer([&] { peer.CloseRaw(); });
        EXPECT_EQ(socket->Read(bytes, sizeof bytes, &got), OdCOMM_ERR_LINK_BROKEN);
        closer.join();
    }
}
