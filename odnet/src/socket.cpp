// The protocol table with IPProto, the socket over POSIX sockets and the network start-up.
#include <odnet/socket.h>

#include <odnet/communication.h>
#include <odnet/netdefs.h>

#include "nettrace.h"

#include <odbasics/odconfig.h>
#include <odbasics/oderror.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What a failing system call was doing; errors map differently per operation.
enum class Op { Socket, Bind, Listen, Accept, Connect, Recv, Send, Close, Select };

// Turns errno into the network's own codes. The operation decides where one errno has several
// meanings: EPIPE is a broken link for Recv and Send but a general network error for Close.
// Unlisted values are traced and reported as a network error.
int MapError(Op op, int error)
{
    switch (error) {
    case EINTR: return OdCOMM_ERR_INTERRUPTED;
    case EBADF:
    case ENOTSOCK: return OdCOMM_ERR_INVALID_SOCKET;
    case EMFILE:
    // For an accept the result is 0, although no socket was made. Whoever accepts must therefore
    // test the returned pointer as well as the code.
    case ENFILE: return op == Op::Accept ? 0 : OdCOMM_ERR_NO_CONNECTIONS;
    case EAGAIN: return OdCOMM_ERR_WOULD_BLOCK;
    case ENOBUFS:
    case ENOMEM: return op == Op::Socket ? OdCOMM_ERR_NO_CONNECTIONS : OdCOMM_ERR_OUT_OF_MEMORY;
    case EMSGSIZE: return OdCOMM_ERR_TOO_LARGE;
    case EPROTOTYPE:
    case EPROTONOSUPPORT: return OdCOMM_ERR_PROTOCOL;
    case EAFNOSUPPORT: return op == Op::Connect ? OdCOMM_ERR_ADDRESS : OdCOMM_ERR_PROTOCOL;
    case EADDRINUSE: return OdCOMM_ERR_ADDRESS_IN_USE;
    case EADDRNOTAVAIL:
    case ENETUNREACH:
    case EHOSTUNREACH: return op == Op::Connect ? OdCOMM_ERR_UNREACHABLE : OdCOMM_ERR_NETWORK;
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EPIPE:
    case ESHUTDOWN: return (op == Op::Recv || op == Op::Send) ? OdCOMM_ERR_LINK_BROKEN
                                                               : OdCOMM_ERR_NETWORK;
    case EISCONN: return op == Op::Connect ? OdCOMM_ERR_CREATE_SOCKET : OdCOMM_ERR_NETWORK;
    case ENOTCONN: return OdCOMM_ERR_NO_PARTNER;
    case ETIMEDOUT: return op == Op::Connect ? OdCOMM_ERR_TIMEOUT : OdCOMM_ERR_WOULD_BLOCK;
    case ECONNREFUSED: return OdCOMM_ERR_NO_PARTNER;
    case EINVAL: return op == Op::Bind ? OdCOMM_ERR_CREATE_SOCKET : OdCOMM_ERR_NETWORK;
    default:
        if (smp_debug* trace = NetTrace())
            *trace << "unknown error " << error << endl;
        return OdCOMM_ERR_NETWORK;
    }
}

// Taken from the steady clock, so setting the system time neither stretches nor cuts a deadline.
int64_t NowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Process-wide state of the network ----------------------------------------------------------

std::mutex contextMutex;
// Guarded by contextMutex; the two atomics below are read without it.
int contextCount = 0;
std::atomic<int32_t> sleepInterval{10};
std::atomic<bool> twoSocketsWanted{false};

// Made on first use and the same object from then on. Socket::IsEqual compares protocol pointers
// and relies on this.
IPProto* TcpProtocol()
{
    static IPProto tcp;
    return &tcp;
}

constexpr int ProtocolTableCount = 2;

// Slot 1 is empty, so callers must expect nullptr even for an index inside the table.
Protocol* ProtocolSlot(int index)
{
    return index == 0 ? static_cast<Protocol*>(TcpProtocol()) : nullptr;
}

}  // namespace

// ---- Network start-up --------------------------------------------------------------------------

int OdCommContextCount()
{
    std::lock_guard<std::mutex> lock(contextMutex);
    return contextCount;
}

int32_t OdNetSleepInterval() { return sleepInterval.load(); }
bool OdNetTwoSockets() { return twoSocketsWanted.load(); }
void OdNetSetTwoSockets(bool two) { twoSocketsWanted.store(two); }

namespace {
std::mutex listenAddressMutex;
std::string listenAddress = "127.0.0.1";
}  // namespace

// A null or empty host sets the loopback address again. WINSocket::Listen reads the value when it
// opens, so a change does not touch sockets that already listen.
void OdNetSetListenAddress(const char* host)
{
    std::lock_guard<std::mutex> lock(listenAddressMutex);
    listenAddress = host && *host ? host : "127.0.0.1";
}

// Returns a copy made under the lock, so a later change cannot alter the text in the caller's
// hands.
std::string OdNetListenAddress()
{
    std::lock_guard<std::mutex> lock(listenAddressMutex);
    return listenAddress;
}

// Counts users of the network: a non-zero flag adds one, zero takes one away. The first start
// reads the configuration and runs Communication::Init, the last stop runs DeInit. Two starts and
// two stops give 1, 2, 1, 0, with Init at the first step and DeInit at the last.
extern "C" int ___OdCommContext(int flag)
{
    std::unique_lock<std::mutex> lock(contextMutex);
    if (flag) {
        if (contextCount++ > 0)
            return 0;
        int32_t interval = 10;
        unsigned short two = 0;
        if (OdConfig* config = DefaultConfig()) {
            int32_t value = -1;
            // Zero and negative values are passed over, so the interval stays at 10 unless a
            // positive one is configured.
            if (config->Get("sleepTime", value, nullptr) == 0 && value != -1 && value > 0)
                interval = value;
            config->Get("twoSockets", two, nullptr);
        }
        sleepInterval.store(interval);
        twoSocketsWanted.store(two != 0);
        OdNetReadLimits();
        if (smp_debug* trace = NetTrace())
            *trace << "Linux sockets" << endl;
        // Released before Init, so that code called from there can ask OdCommContextCount;
        // contextMutex cannot be locked twice by one thread.
        lock.unlock();
        if (Communication::Init() != 0) {
            if (smp_io* console = GetConsole())
                *console << "Network Init failed " << endl;
        }
        return 0;
    }
    // Covers 1 and also 0, so a stop without a start cannot drive the count below zero.
    if (contextCount < 2) {
        contextCount = 0;
        lock.unlock();
        Communication::DeInit();
        return 0;
    }
    --contextCount;
    return 0;
}

// The text lies in a static buffer that the next call writes again; the caller must not free it.
extern "C" void _GetOdProtocol(char** text)
{
    static char names[64];
    names[0] = 0;
    for (int i = 0; i < ProtocolTableCount; ++i) {
        if (Protocol* p = ProtocolSlot(i)) {
            // The 2 keeps room for the blank and the closing zero: in the empty buffer of 64 at
            // most 62 characters of the name fit.
            std::strncat(names, p->Name(), sizeof names - std::strlen(names) - 2);
            std::strcat(names, " ");
        }
    }
    // Each name was followed by a blank, so the last one is cut off: "tcp " becomes "tcp".
    size_t length = std::strlen(names);
    if (length == 0)
        std::snprintf(names, sizeof names, "none");
    else
        names[length - 1] = 0;
    if (text)
        *text = names;
}

extern "C" void _GetOdHostname(char** text)
{
    static char host[256];
    OdGetHostname(host, sizeof host);
    if (text)
        *text = host;
}

// ---- Protocol ----------------------------------------------------------------------------------

Protocol::Protocol(const char* n, const char* d, int32_t f, int32_t number, int32_t size,
                   int32_t type, int32_t unit)
    : family(f), protocolNumber(number), addressSize(size), socketType(type), mtu(unit), name(n),
      device(d)
{
}

Protocol::~Protocol() = default;
// The base answers stand for a protocol without the feature, so a derived protocol overrides just
// what it supports.
int Protocol::HostToAddress(const char*, OdAddress*) { return OdCOMM_ERR_NOT_IMPLEMENTED; }
int Protocol::ServiceToAddress(const char*, OdAddress*) { return OdCOMM_ERR_NOT_IMPLEMENTED; }
int Protocol::AddressToHost(const OdAddress*, char*, int) { return OdCOMM_ERR_NOT_IMPLEMENTED; }
int Protocol::AddressToService(const OdAddress*, char*, int) { return OdCOMM_ERR_NOT_IMPLEMENTED; }
int Protocol::AddressToPort(const OdAddress*, char*, int) { return OdCOMM_ERR_NOT_IMPLEMENTED; }
int Protocol::NamePartner(const OdAddress*, char*, int) { return OdCOMM_ERR_NOT_IMPLEMENTED; }
// Callers such as WINSocket::Listen test for 0, so this 1 counts as a failure and no address is
// made.
int Protocol::MakeAddress(OdAddress**) { return 1; }
int Protocol::FreeAddress(OdAddress**) { return 1; }
int Protocol::InitializeAddress(OdAddress*) { return 1; }
bool Protocol::IsEqual(const OdAddress*, const OdAddress*) { return false; }
int Protocol::AdvertiseService() { return OdCOMM_ERR_NO_ADVERTISING; }
int Protocol::ShutdownService() { return OdCOMM_ERR_NO_ADVERTISING; }
int Protocol::QueryService() { return OdCOMM_ERR_NO_ADVERTISING; }
int Protocol::HasAdvertising() { return 0; }
int Protocol::UnderstandsOption(int, int) { return 0; }

// The case of the name does not matter: "TCP" finds "tcp". An unknown or null name gives nullptr.
Protocol* Protocol::Find(const char* wanted)
{
    if (!wanted)
        return nullptr;
    for (int i = 0; i < ProtocolTableCount; ++i) {
        Protocol* p = ProtocolSlot(i);
        if (p && strcasecmp(p->Name(), wanted) == 0)
            return p;
    }
    return nullptr;
}

Protocol* Protocol::Get(int index, int* count)
{
    // The last slot is empty, so the count is 1 for a table of 2.
    if (count)
        *count = ProtocolTableCount - 1;
    if (index < 0 || index >= ProtocolTableCount)
        return nullptr;
    return ProtocolSlot(index);
}

int Protocol::GetHostname(char* buffer, int size)
{
    // POSIX leaves open whether a name that was cut short ends with a zero, so the last byte is
    // set.
    if (buffer && size > 0 && gethostname(buffer, static_cast<size_t>(size)) == 0)
        buffer[size - 1] = 0;
    return 0;
}

// ---- IPProto -----------------------------------------------------------------------------------

IPProto::IPProto()
    : Protocol("tcp", "/dev/tcp", AF_INET, 0, sizeof(OdAddress), 1,
               static_cast<int32_t>(1400))
{
}

// The first character decides: a digit means a dotted address, anything else goes to the name
// service. A name that starts with a digit is thus not looked up. The port is left as it is, so
// this and ServiceToAddress can fill one address in either order.
int IPProto::HostToAddress(const char* host, OdAddress* address)
{
    if (!host || !address)
        return OdCOMM_ERR_PARAMETER;
    address->sin_family = AF_INET;
    if (!std::isdigit(static_cast<unsigned char>(host[0]))) {
        addrinfo hints{};
        // IPv4 alone is asked for, because the result is read as a sockaddr_in below.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
            address->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
            freeaddrinfo(found);
            return 0;
        }
        if (found)
            freeaddrinfo(found);
        if (strcasecmp(host, "localhost") == 0) {
            // The loopback address, when the name service does not know the name.
            address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return 0;
        }
        return OdCOMM_ERR_HOST;
    }
    int part[4];
    char tail = 0;
    if (std::sscanf(host, "%d.%d.%d.%d%c", &part[0], &part[1], &part[2], &part[3], &tail) != 4)
        return OdCOMM_ERR_HOST;
    // Checked before shifting, because a part above 255 would spill into its neighbour.
    for (int p : part) {
        if (p < 0 || p > 255)
            return OdCOMM_ERR_HOST;
    }
    address->sin_addr.s_addr =
        htonl(static_cast<uint32_t>(part[0]) << 24 | static_cast<uint32_t>(part[1]) << 16 |
              static_cast<uint32_t>(part[2]) << 8 | static_cast<uint32_t>(part[3]));
    return 0;
}

// A name is looked up in the services database first and compared with the built-in names after
// that, so an entry there wins. Numbers and the empty text skip the database. The address family
// is set, the host part is left alone.
int IPProto::ServiceToAddress(const char* service, OdAddress* address)
{
    if (!service || !address)
        return OdCOMM_ERR_PARAMETER;
    address->sin_family = AF_INET;
    if (service[0] != 0 && !std::isdigit(static_cast<unsigned char>(service[0]))) {
        servent entry{};
        servent* found = nullptr;
        char scratch[1024];
        if (getservbyname_r(service, "tcp", &entry, scratch, sizeof scratch, &found) == 0 &&
            found) {
            // The database gives the port in network order already, so htons, as used below, would
            // swap it a second time.
            address->sin_port = static_cast<in_port_t>(found->s_port);
            return 0;
        }
    }
    long port = -1;
    // Port 0 leaves the choice to the system when the socket is bound; WINSocket::Listen then
    // reads back which port it got.
    if (service[0] == 0) {
        port = 0;
    } else if (std::isdigit(static_cast<unsigned char>(service[0]))) {
        char* end = nullptr;
        // Base 0 accepts the C notations: "6001" and "0x1771" are the same port, while "010" is 8.
        port = std::strtol(service, &end, 0);
        if (*end != 0)
            port = -1;
    } else if (service[0] == '_' && std::isdigit(static_cast<unsigned char>(service[1]))) {
        char* end = nullptr;
        port = std::strtol(service + 1, &end, 0);
        // A leading underscore means the port after the number: "_6001" gives 6002, just as
        // "_odax" lies one above "odax".
        port = (*end != 0) ? -1 : port + 1;
    } else if (strcasecmp(service, "odax") == 0) {
        port = 6001;
    } else if (strcasecmp(service, "_odax") == 0) {
        port = 6002;
    } else if (strcasecmp(service, "zelt") == 0) {
        port = 6066;
    }
    // Refuses unknown names and numbers with trailing text, which left -1, and also "_65535",
    // which became 65536. Without the test the cast would cut such a value to 16 bits.
    if (port < 0 || port > 65535)
        return OdCOMM_ERR_SERVICE;
    address->sin_port = htons(static_cast<uint16_t>(port));
    return 0;
}

int IPProto::AddressToHost(const OdAddress* address, char* buffer, int size)
{
    if (!address || !buffer || size <= 0)
        return OdCOMM_ERR_PARAMETER;
    // In host order the shifts below take the parts from left to right on a machine of either byte
    // order.
    uint32_t host = ntohl(address->sin_addr.s_addr);
    char text[32];
    if (host == 1)
        std::snprintf(text, sizeof text, "localhost");
    else
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xFF,
                      (host >> 8) & 0xFF, host & 0xFF);
    if (static_cast<int>(std::strlen(text)) >= size)
        return OdCOMM_ERR_PARAMETER;
    std::strcpy(buffer, text);
    return 0;
}

int IPProto::AddressToService(const OdAddress* address, char* buffer, int size)
{
    if (!address || !buffer || size <= 0)
        return OdCOMM_ERR_PARAMETER;
    char text[16];
    std::snprintf(text, sizeof text, "%d", ntohs(address->sin_port));
    if (static_cast<int>(std::strlen(text)) >= size)
        return OdCOMM_ERR_PARAMETER;
    std::strcpy(buffer, text);
    return 0;
}

int IPProto::AddressToPort(const OdAddress* address, char* buffer, int size)
{
    // Five digits and the closing zero, enough for the highest port, 65535.
    if (!address || !buffer || size < 6)
        return OdCOMM_ERR_PARAMETER;
    return AddressToService(address, buffer, size);
}

int IPProto::NamePartner(const OdAddress* address, char* buffer, int size)
{
    char service[16];
    char host[32];
    int rc = AddressToService(address, service, sizeof service);
    if (rc == 0)
        rc = AddressToHost(address, host, sizeof host);
    if (rc != 0)
        return rc;
    // The 2 stands for "@" and "/", and >= leaves the closing zero its place. The example has 4 +
    // 8 + 3 + 2 = 17 characters and needs a size of 18. Too small a buffer gives 1 and is left
    // unwritten.
    if (!buffer ||
        static_cast<int>(std::strlen(service) + std::strlen(host) + std::strlen(Name()) + 2) >=
            size)
        return 1;
    std::snprintf(buffer, static_cast<size_t>(size), "%s@%s/%s", service, host, Name());
    return 0;
}

// The caller owns the new address and gives it back through FreeAddress, or hands it to a socket,
// whose destructor deletes it.
int IPProto::MakeAddress(OdAddress** address)
{
    if (!address)
        return OdCOMM_ERR_PARAMETER;
    *address = new (std::nothrow) OdAddress{};
    if (!*address)
        return OdCOMM_ERR_OUT_OF_MEMORY;
    return InitializeAddress(*address);
}

int IPProto::FreeAddress(OdAddress** address)
{
    if (!address)
        return OdCOMM_ERR_PARAMETER;
    // Deleting nullptr does nothing, so a second call with the same variable does no harm once it
    // is cleared below.
    delete *address;
    *address = nullptr;
    return 0;
}

int IPProto::InitializeAddress(OdAddress* address)
{
    if (!address)
        return OdCOMM_ERR_PARAMETER;
    // Clears the padding of the structure too, which is handed to bind and connect as a whole.
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    return 0;
}

bool IPProto::IsEqual(const OdAddress* first, const OdAddress* second)
{
    // The whole address counts: a pipe to one host must never be taken for a pipe to another
    // host on the same port.
    return first && second && first->sin_family == second->sin_family &&
           first->sin_port == second->sin_port &&
           first->sin_addr.s_addr == second->sin_addr.s_addr;
}

// The option number is not looked at: any option of the TCP level counts as understood.
int IPProto::UnderstandsOption(int level, int) { return level == IPPROTO_TCP ? 1 : 0; }

// ---- Socket ------------------------------------------------------------------------------------

Socket::~Socket()
{
    // The two are released differently because the address comes from new and the text from
    // strdup.
    delete partner;
    partner = nullptr;
    std::free(partnerHostText);
}

// A plain Socket has no descriptor, so the transfer methods answer that there is no link;
// WINSocket puts the real ones in their place.
int Socket::Accept(Socket**) { return OdCOMM_ERR_NO_LINK; }
int Socket::Read(void*, int, int*) { return OdCOMM_ERR_NO_LINK; }
int Socket::Write(const void*, int, int, int*) { return OdCOMM_ERR_NO_LINK; }
int Socket::Block(int) { return OdCOMM_ERR_NO_LINK; }
int Socket::PhysicalBlockSize() { return 0; }
int Socket::SetDefaultTimeout(int) { return 0; }
int Socket::WaitForInput(int, int*) { return OdCOMM_ERR_NO_LINK; }
int Socket::WaitForOutputPossible(int, int*) { return OdCOMM_ERR_NO_LINK; }
int Socket::Close() { return OdCOMM_ERR_NO_LINK; }
int Socket::Listen(const char*, const char*) { return OdCOMM_ERR_NO_LINK; }
int Socket::Connect(const char*, const char*, const char*) { return OdCOMM_ERR_NO_LINK; }

bool Socket::IsEqual(const Protocol* p, const OdAddress* address)
{
    return protocol && protocol == p && protocol->IsEqual(partner, address);
}

// Hands out the socket's own pointer: the caller must not free it or use it after the socket is
// gone. For a listening socket it is the address listened on.
int Socket::GetPartner(OdAddress** address)
{
    if (!address)
        return OdCOMM_ERR_PARAMETER;
    *address = partner;
    return 0;
}

int Socket::GetProtocol(Protocol** p)
{
    if (!p)
        return OdCOMM_ERR_PARAMETER;
    *p = protocol;
    return 0;
}

int Socket::NamePartner(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return OdCOMM_ERR_PARAMETER;
    // Written first, so the buffer holds a valid text on the failing paths as well.
    std::snprintf(buffer, static_cast<size_t>(size), "?");
    if (!protocol || !partner)
        return OdCOMM_ERR_NO_PARTNER;
    return protocol->NamePartner(partner, buffer, size);
}

// The text is made at the first call and kept until the socket is destroyed. Nothing locks here,
// which is why Connect and Accept call it before the socket is passed on. The answers for a
// missing protocol or partner are not kept, so a later call can still give the real name.
const char* Socket::NamePartnersHost()
{
    if (partnerHostText)
        return partnerHostText;
    if (!protocol)
        return "not connected";
    if (!partner)
        return "unknown";
    char host[64];
    if (protocol->AddressToHost(partner, host, sizeof host) != 0)
        std::snprintf(host, sizeof host, "unresolvable");
    char text[128];
    std::snprintf(text, sizeof text, "%s:%s", protocol->Name(), host);
    partnerHostText = strdup(text);
    return partnerHostText ? partnerHostText : "no memory";
}

// The caller gets either 0 and a socket that it owns, or a code and nullptr. Once the arguments
// are accepted, the pointer is cleared before the first step that can fail.
int Socket::Listen(const char* service, const char* protocolName, Socket** socket)
{
    if (!service || !protocolName || !socket)
        return OdCOMM_ERR_PARAMETER;
    WINSocket* made = new (std::nothrow) WINSocket;
    *socket = nullptr;
    if (!made)
        return OdCOMM_ERR_OUT_OF_MEMORY;
    int rc = made->Listen(service, protocolName);
    if (rc != 0) {
        delete made;
        return rc;
    }
    *socket = made;
    return 0;
}

int Socket::Connect(const char* host, const char* service, const char* protocolName,
                    Socket** socket)
{
    if (!host || !service || !protocolName || !socket)
        return OdCOMM_ERR_PARAMETER;
    WINSocket* made = new (std::nothrow) WINSocket;
    *socket = nullptr;
    if (!made)
        return OdCOMM_ERR_OUT_OF_MEMORY;
    int rc = made->Connect(host, service, protocolName);
    if (rc != 0) {
        delete made;
        return rc;
    }
    *socket = made;
    return 0;
}

int Socket::ListenLocal(const char* path, Socket** socket)
{
    if (!path || !socket)
        return OdCOMM_ERR_PARAMETER;
    *socket = nullptr;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit as well, so a path exactly as long as the field is refused
    // before strcpy.
    if (std::strlen(path) >= sizeof address.sun_path)
        return OdCOMM_ERR_ADDRESS;
    std::strcpy(address.sun_path, path);
    // A socket file left by an earlier server is replaced; any other file is left alone.
    struct stat existing{};
    // lstat looks at the path itself, so a symbolic link is judged as a link and not by the socket
    // it may point to.
    if (lstat(path, &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            return OdCOMM_ERR_ADDRESS_IN_USE;
        unlink(path);
    }
    // Non-blocking, because waiting is done in poll with a time limit. Close-on-exec keeps started
    // programs from inheriting the descriptor.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return MapError(Op::Socket, errno);
    // The file is created without permissions for anybody and then opened to the owner alone;
    // connections that came in between are refused by the credential check anyway.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path, S_IRUSR | S_IWUSR) != 0 || listen(fd, 5) != 0) {
        // Read before the close below, which may change errno.
        int rc = MapError(Op::Bind, errno);
        ::close(fd);
        return rc;
    }
    WINSocket* made = new (std::nothrow) WINSocket;
    if (!made) {
        ::close(fd);
        return OdCOMM_ERR_OUT_OF_MEMORY;
    }
    // From here on the WINSocket owns the descriptor and closes it when destroyed.
    made->AdoptLocal(fd);
    *socket = made;
    return 0;
}

// Deletes through the base class; the destructor of WINSocket closes the descriptor.
int Socket::FreeConnection(Socket* socket)
{
    if (!socket)
        return OdCOMM_ERR_INVALID_SOCKET;
    socket->owner = nullptr;
    delete socket;
    return 0;
}

const char* Socket::ErrorString(int code) { return OdError(nullptr, nullptr, code, 1); }

// Text beyond 511 characters is cut in the trace, while the returned length is that of the uncut
// text.
int Socket::message(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (smp_debug* trace = NetTrace())
        *trace << text << endl;
    return length;
}

// Waits until one of the sockets can be read and lists those in ready, which needs room for count
// entries. The wake descriptor ends the wait but is not listed, so 0 with an empty list is a
// normal result.
int Socket::ActionPending(Socket** sockets, int count, Socket** ready, int* number, int seconds,
                          int wakeDescriptor)
{
    if (!sockets || !ready || !number)
        return OdCOMM_ERR_PARAMETER;
    *number = 0;
    std::vector<pollfd> fds;
    std::vector<Socket*> owners;
    fds.reserve(static_cast<size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        WINSocket* s = dynamic_cast<WINSocket*>(sockets[i]);
        if (!s)
            continue;
        // The two vectors grow together, so fds[i] belongs to owners[i]; the wake descriptor must
        // therefore come after the loop. A closed socket has handle -1, which poll ignores, so it
        // is reported neither ready nor invalid.
        fds.push_back(pollfd{s->Handle(), POLLIN, 0});
        owners.push_back(s);
    }
    if (wakeDescriptor >= 0)
        fds.push_back(pollfd{wakeDescriptor, POLLIN, 0});
    // A negative time waits without limit, 0 just looks, and 2 becomes 2000 milliseconds. After a
    // signal the poll starts again with the full time.
    int milliseconds = seconds < 0 ? -1 : seconds * 1000;
    int rc;
    do {
        rc = poll(fds.data(), fds.size(), milliseconds);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return errno == EBADF ? OdCOMM_ERR_INVALID_SOCKET : OdCOMM_ERR_NETWORK;
    if (rc == 0) {
        if (smp_debug* trace = NetTrace())
            *trace << ":timed out" << endl;
        return OdCOMM_ERR_TIMEOUT;
    }
    bool invalid = false;
    for (size_t i = 0; i < owners.size(); ++i) {
        // A bad descriptor shows up in its own entry and does not fail the poll. Errors and
        // hang-ups count as ready, because the owner learns of them by reading.
        if (fds[i].revents & POLLNVAL)
            invalid = true;
        else if (fds[i].revents & (POLLIN | POLLERR | POLLHUP))
            ready[(*number)++] = owners[i];
    }
    // The ready list is filled in this case too, so a caller can serve the good sockets before it
    // looks for the bad one.
    return invalid ? OdCOMM_ERR_INVALID_SOCKET : 0;
}

// ---- WINSocket ---------------------------------------------------------------------------------

WINSocket::~WINSocket()
{
    if (handle >= 0)
        Close();
}

// Takes over the descriptor of a local socket. Such a socket gets neither a protocol nor a partner
// address, so its naming and its user check go by the local flag.
void WINSocket::AdoptLocal(int fd)
{
    handle = fd;
    local = true;
    mtu = static_cast<int32_t>(1400);
}

// A negative time limit stands for the configured handshake time. The factor stretches it: with a
// limit of 30 seconds a read waits 30000 milliseconds and a send, with factor 4, 120000.
int WINSocket::LimitMilliseconds(int factor) const
{
    const int32_t limit = timeLimit;
    int32_t seconds = limit >= 0 ? limit : OdNetGetLimits().handshakeSeconds;
    return seconds * 1000 * factor;
}

// Gives 1 when the descriptor is ready, 0 when the time is up and a negative code on failure. An
// error or hang-up of the peer counts as ready; the read or write that follows reports it.
int WINSocket::WaitMilliseconds(bool forOutput, int milliseconds)
{
    pollfd fd{handle, static_cast<short>(forOutput ? POLLOUT : POLLIN), 0};
    int64_t deadline = NowMilliseconds() + milliseconds;
    for (;;) {
        // Worked out anew from the fixed deadline, so signals that break the poll cannot lengthen
        // the wait. It is held at 0, because a negative time would make poll wait without limit.
        int left = static_cast<int>(std::max<int64_t>(0, deadline - NowMilliseconds()));
        int rc = poll(&fd, 1, left);
        if (rc > 0)
            return (fd.revents & POLLNVAL) ? OdCOMM_ERR_INVALID_SOCKET : 1;
        if (rc == 0)
            return 0;
        if (errno != EINTR)
            return MapError(Op::Select, errno);
    }
}

// Makes the descriptor and applies the options. A positive odMTU from the configuration replaces
// the protocol's own size. Options that cannot be set are traced but do not fail the call.
int WINSocket::CreatePhysical(Protocol* p)
{
    mtu = p->mtu;
    if (OdConfig* config = DefaultConfig()) {
        int32_t configured = 0;
        if (config->Get("odMTU", configured, nullptr) == 0 && configured > 0) {
            if (configured != mtu) {
                if (smp_debug* trace = NetTrace())
                    *trace << "using non standard odMTU :" << configured << endl;
            }
            mtu = configured;
        }
    }
    handle = ::socket(p->family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, p->protocolNumber);
    if (handle < 0) {
        int rc = MapError(Op::Socket, errno);
        handle = -1;
        return rc;
    }
    protocol = p;
    if (SetDefaultOptions() != 0) {
        if (smp_debug* trace = NetTrace())
            *trace << "socket: setting default options failed" << endl;
    }
    return 0;
}

// Tries the remaining options after one fails and returns the number of failures.
int WINSocket::SetDefaultOptions()
{
    int failures = 0;
    int on = 1;
    int off = 0;
    if (protocol && protocol->UnderstandsOption(IPPROTO_TCP, TCP_NODELAY)) {
        // Small messages go out at once and do not wait to be joined with later data.
        if (setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
            ++failures;
            Socket::message("TCP_NODELAY failed");
        }
    }
    if (setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) != 0) {
        ++failures;
        Socket::message("REUSEADDR failed");
    }
    if (protocol && protocol->socketType == 1 &&
        protocol->UnderstandsOption(IPPROTO_TCP, 8)) {
        if (setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
            ++failures;
            Socket::message("KEEPALIVE failed");
        }
    }
    // No lingering close: closing must never hold the caller while a peer does not read.
    return failures;
}

// Opens the listening socket in steps. Until the address is stored in partner it belongs to this
// method, so each failing path frees it.
int WINSocket::Listen(const char* service, const char* protocolName)
{
    Protocol* p = Protocol::Find(protocolName);
    if (!p) {
        Socket::message("protocol %s unavailable", protocolName ? protocolName : "(null)");
        return OdCOMM_ERR_PROTOCOL;
    }
    OdAddress* address = nullptr;
    if (p->MakeAddress(&address) != 0) {
        Socket::message("cannot allocate memory for address\n");
        return OdCOMM_ERR_OUT_OF_MEMORY;
    }
    if (p->ServiceToAddress(service, address) != 0) {
        Socket::message("service %s not found for protocol %s", service, p->Name());
        p->FreeAddress(&address);
        return OdCOMM_ERR_SERVICE;
    }
    // Only the configured address listens (the loopback unless the server names another), never
    // every interface of the machine.
    const std::string host = OdNetListenAddress();
    if (p->HostToAddress(host.c_str(), address) != 0) {
        Socket::message("host %s not found", host.c_str());
        p->FreeAddress(&address);
        return OdCOMM_ERR_HOST;
    }
    int rc = CreatePhysical(p);
    // The steps are chained through rc: after the first failure the rest is skipped and the
    // cleanup below runs once for all of them.
    if (rc == 0 && bind(handle, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0)
        rc = MapError(Op::Bind, errno);
    if (rc == 0 && listen(handle, SOMAXCONN) != 0)
        rc = MapError(Op::Listen, errno);
    if (rc == 0) {
        OdAddress bound{};
        socklen_t length = sizeof bound;
        if (getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            Socket::message("getsockname error=%d ignored", errno);
        } else {
            // With port 0 the system chose the port, so a difference is expected and the bound
            // address is taken over. With a fixed port, a different one is treated as a failure.
            if (address->sin_port != 0 && bound.sin_port != address->sin_port) {
                Socket::message("Address already used / not freed");
                rc = OdCOMM_ERR_ADDRESS_IN_USE;
            }
            *address = bound;
        }
    }
    if (rc != 0) {
        p->FreeAddress(&address);
        // Also right when no descriptor was made, since Close leaves a negative handle alone.
        Close();
        return rc;
    }
    delete partner;
    partner = address;  // a listening socket keeps its own address here
    return 0;
}

// Does not return before the connection stands or has failed, although the socket itself does not
// block. The address stays with this method until the end, as in Listen.
int WINSocket::Connect(const char* host, const char* service, const char* protocolName)
{
    Protocol* p = Protocol::Find(protocolName);
    if (!p)
        return OdCOMM_ERR_PROTOCOL;
    OdAddress* address = nullptr;
    if (p->MakeAddress(&address) != 0)
        return OdCOMM_ERR_OUT_OF_MEMORY;
    if (p->HostToAddress(host, address) != 0) {
        Socket::message("host %s not found", host);
        p->FreeAddress(&address);
        return OdCOMM_ERR_HOST;
    }
    if (p->ServiceToAddress(service, address) != 0) {
        Socket::message("service %s not found", service);
        p->FreeAddress(&address);
        return OdCOMM_ERR_SERVICE;
    }
    int rc = CreatePhysical(p);
    if (rc == 0 && ::connect(handle, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0) {
        if (errno == EINPROGRESS) {
            // The socket's own time limit plays no part here; the configured handshake time bounds
            // the wait.
            int ready = WaitMilliseconds(true, OdNetGetLimits().handshakeSeconds * 1000);
            if (ready == 0) {
                rc = OdCOMM_ERR_TIMEOUT;
            } else if (ready < 0) {
                rc = ready;
            } else {
                // Becoming writable tells that the attempt is over, not that it succeeded. The
                // outcome is fetched from SO_ERROR and mapped like an errno of connect.
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0)
                    rc = MapError(Op::Connect, error);
            }
        } else {
            rc = MapError(Op::Connect, errno);
        }
    }
    if (rc != 0) {
        p->FreeAddress(&address);
        Close();
        return rc;
    }
    delete partner;
    partner = address;
    NamePartnersHost();  // made once, before other threads can ask for it
    return 0;
}

// Makes one attempt without waiting; when nobody is queued the answer is would-block. On Linux the
// new descriptor does not inherit the listener's flags, so accept4 sets them again.
int WINSocket::Accept(Socket** accepted)
{
    if (!accepted)
        return OdCOMM_ERR_PARAMETER;
    *accepted = nullptr;
    if (handle < 0)
        return OdCOMM_ERR_NO_LINK;
    if (local) {
        int fd = accept4(handle, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return MapError(Op::Accept, errno);
        WINSocket* made = new (std::nothrow) WINSocket;
        if (!made) {
            ::close(fd);
            return OdCOMM_ERR_OUT_OF_MEMORY;
        }
        made->AdoptLocal(fd);
        made->mtu = mtu;
        char text[64];
        // There is no address to name, so the user id is the name, as in "local:uid 1000". It is
        // set here, before the socket is handed out.
        std::snprintf(text, sizeof text, "local:uid %lld",
                      static_cast<long long>(made->PartnerUserId()));
        made->partnerHostText = strdup(text);
        *accepted = made;
        return 0;
    }
    OdAddress* address = new (std::nothrow) OdAddress{};
    if (!address) {
        Socket::message("cannot allocate memory for address\n");
        return OdCOMM_ERR_OUT_OF_MEMORY;
    }
    socklen_t length = sizeof *address;
    int fd = accept4(handle, reinterpret_cast<sockaddr*>(address), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        delete address;
        return MapError(Op::Accept, errno);
    }
    WINSocket* made = new (std::nothrow) WINSocket;
    if (!made) {
        Socket::message("accept: create failed ");
        delete address;
        ::close(fd);
        return OdCOMM_ERR_OUT_OF_MEMORY;
    }
    made->handle = fd;
    // The protocol object is shared with the listener and not owned by either. The block size is
    // copied as well, so the configuration is not read for each connection.
    made->protocol = protocol;
    made->partner = address;
    made->mtu = mtu;
    if (made->SetDefaultOptions() != 0)
        Socket::message("accept: setting default options failed\n");
    // The partner's text is made once here, before other threads can ask for it.
    const char* host = made->NamePartnersHost();
    if (smp_debug* trace = NetTrace())
        *trace << "connect request from host `" << host << "'" << endl;
    *accepted = made;
    return 0;
}

// Waits for the first four bytes and copies them to firstWord without taking them, so the next
// read still delivers them. With 0 seconds it looks once and answers would-block if they are not
// there.
int WINSocket::PeekID(int seconds)
{
    if (handle < 0)
        return OdCOMM_ERR_NO_LINK;
    int64_t deadline = NowMilliseconds() + int64_t{seconds} * 1000;
    for (;;) {
        unsigned char word[4];
        ssize_t n;
        if (tls) {
            // The TLS result is put into the form of recv, a count or -1 with errno, so the tests
            // below serve both ways.
            int got = 0;
            const int rc = TlsReceive(word, 4, &got, true);
            if (rc != 0 && rc != OdCOMM_ERR_WOULD_BLOCK)
                return rc;
            n = rc == 0 ? got : -1;
            if (rc != 0)
                errno = EAGAIN;
        } else {
            n = recv(handle, word, 4, MSG_PEEK);
        }
        if (n == 4) {
            // Copied as received; the byte order is not converted.
            std::memcpy(&firstWord, word, 4);
            return 0;
        }
        if (n == 0)
            return OdCOMM_ERR_LINK_BROKEN;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return MapError(Op::Recv, errno);
        // Fewer than four bytes so far: wait for more, within the limit.
        int left = static_cast<int>(deadline - NowMilliseconds());
        if (left <= 0)
            return OdCOMM_ERR_WOULD_BLOCK;
        pollfd fd{handle, POLLIN, 0};
        if (n > 0) {
            // Some bytes are there already; poll would answer at once, so wait in small steps.
            poll(nullptr, 0, std::min(left, 5));
        } else if (poll(&fd, 1, left) < 0 && errno != EINTR) {
            return MapError(Op::Select, errno);
        }
    }
}

namespace {

// One receiving call (repeated when a signal broke it): 0 with the count of bytes, -2506 when the
// partner closed, else the mapped error (-2525 when nothing is there).
template <typename Call>
int ReceiveOnce(Call call, int* count)
{
    ssize_t n;
    do {
        n = call();
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        if (count)
            *count = static_cast<int>(n);
        return 0;
    }
    if (n == 0)
        return OdCOMM_ERR_LINK_BROKEN;
    return MapError(Op::Recv, errno);
}

}  // namespace

// A single attempt that does not wait; ReceiveWaiting repeats it. The count is cleared first, so
// it is valid on failure too.
int WINSocket::ReadAvailable(void* buffer, int size, int* count)
{
    if (count)
        *count = 0;
    if (handle < 0)
        return OdCOMM_ERR_NO_LINK;
    if (tls)
        return TlsReceive(buffer, size, count, false);
    // A local count is used because the caller's pointer may be null, while the test for drained
    // needs the number.
    int got = 0;
    const int rc =
        ReceiveOnce([&] { return recv(handle, buffer, static_cast<size_t>(size), 0); }, &got);
    // A read that comes back short has emptied the socket: 100 bytes for a request of 4096 sets
    // the flag, a full 4096 does not, as more may be waiting. ReceiveWaiting then starts with a
    // wait.
    drained.store(rc == 0 && got < size, std::memory_order_relaxed);
    if (count)
        *count = got;
    return rc;
}

int WINSocket::Read(void* buffer, int size, int* count)
{
    if (count)
        *count = 0;
    if (handle < 0)
        return OdCOMM_ERR_NO_LINK;
    // A receive of size 0 returns 0, which ReceiveOnce would take for a partner that closed.
    if (size <= 0)
        return 0;
    return ReceiveWaiting([&] { return ReadAvailable(buffer, size, count); });
}

// Has three answers: a negative code refuses, 1 means there is nothing to do, 0 lets the call go
// on. The callers turn the 1 into a successful 0.
int WINSocket::PiecesCheck(int count, int* moved) const
{
    if (moved)
        *moved = 0;
    if (handle < 0)
        return OdCOMM_ERR_NO_LINK;
    // The scattered calls go straight to the descriptor and would pass by the encryption.
    if (tls)
        return OdCOMM_ERR_PARAMETER;
    return count <= 0 ? 1 : 0;
}

namespace {

// The message of one system call over the pieces (as many as it takes).
msghdr PiecesMessage(const iovec* pieces, int count)
{
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(pieces);
    // The system refuses a longer list, so at most IOV_MAX pieces go into one call. The message
    // points to the caller's array, which must stay in place until the call is over.
    message.msg_iovlen = static_cast<size_t>(std::min(count, IOV_MAX));
    return message;
}

}  // namespace

int WINSocket::ReadScattered(const iovec* pieces, int count, int* got)
{
    // What one call takes (see PiecesMessage).
    size_t room = 0;
    for (int i = 0; i < std::min(count, IOV_MAX); ++i)
        room += pieces[i].iov_len;
    return ReadScattered(pieces, count, got, room);
}

// room is the total the pieces can take in one call and serves to set drained. A wrong value costs
// a needless wait or read but does not change the data.
int WINSocket::ReadScattered(const iovec* pieces, int count, int* got, size_t room)
{
    if (const int rc = PiecesCheck(count, got); rc != 0)
        return rc > 0 ? 0 : rc;
    msghdr message = PiecesMessage(pieces, count);
    return ReceiveWaiting([&] {
        const int rc = ReceiveOnce([&] { return recvmsg(handle, &message, 0); }, got);
        drained.store(rc == 0 && got && static_cast<size_t>(*got) < room,
                      std::memory_order_relaxed);
        return rc;
    });
}

// Repeats the attempt until it gives something other than would-block or the time is up. The order
// is one attempt, a short phase of repeated asking, then sleep in poll, and after waking the
// attempt again.
template <typename Attempt>
int WINSocket::ReceiveWaiting(Attempt attempt)
{
    int64_t deadline = NowMilliseconds() + LimitMilliseconds(1);
    // A plain socket that the last read emptied is waited for first: asking it at once would
    // cost a system call that finds nothing (TLS may hold bytes the descriptor does not show).
    bool waitFirst = timeLimit != 0 && !tls && drained.load(std::memory_order_relaxed);
    bool spun = false;
    for (;;) {
        if (!waitFirst) {
            int rc = attempt();
            if (rc != OdCOMM_ERR_WOULD_BLOCK)
                return rc;
        }
        waitFirst = false;
        // A limit of 0 means a single look without waiting. waitFirst is false in that case, so
        // the attempt has been made.
        if (timeLimit == 0)
            return OdCOMM_ERR_WOULD_BLOCK;
        // The repeated asking happens once per call and not with TLS; later rounds go straight to
        // poll.
        const int spin = spun || tls ? 0 : spinMicros.load(std::memory_order_relaxed);
        if (spin > 0) {
            // Asked again and again for a short while before the sleep in poll; between two
            // asks the processor goes to any other thread ready to run (the partner that is
            // to answer may be one), so that a busy machine is not kept from it.
            spun = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin);
            do {
                sched_yield();
                int rc = attempt();
                if (rc != OdCOMM_ERR_WOULD_BLOCK)
                    return rc;
            } while (std::chrono::steady_clock::now() < until);
        }
        int left = static_cast<int>(deadline - NowMilliseconds());
        if (left <= 0)
            return OdCOMM_ERR_WOULD_BLOCK;
        // Ready is a hint: if the next attempt still finds nothing, the loop waits again for what
        // is left of the time.
        int ready = WaitMilliseconds(false, left);
        if (ready == 0)
            return OdCOMM_ERR_WOULD_BLOCK;
        if (ready < 0)
            return ready;
    }
}

// The counterpart for sending, with four times the limit. The attempt reports like send, or puts a
// final code into failure. A partial count is a success, so the caller must send the rest itself.
template <typename Attempt>
int WINSocket::SendWaiting(Attempt attempt, int flag, int* count)
{
    int64_t deadline = NowMilliseconds() + LimitMilliseconds(4);
    for (;;) {
        bool wantInput = false;
        int failure = 0;
        ssize_t n = attempt(&wantInput, &failure);
        if (failure != 0)
            return failure;
        if (n > 0) {
            if (count)
                *count = static_cast<int>(n);
            return 0;
        }
        // A signal came before anything was sent, so the same data is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            int rc = MapError(Op::Send, errno);
            Socket::message("send %d", rc);
            return rc;
        }
        // Without leave to wait, a full send buffer is reported at once and nothing has been sent.
        if (timeLimit == 0 || (flag & WriteNoWait))
            return OdCOMM_ERR_WOULD_BLOCK;
        int left = static_cast<int>(deadline - NowMilliseconds());
        if (left <= 0)
            return OdCOMM_ERR_WOULD_BLOCK;
        // TLS may have to read from the peer before it can send, and then the wait is for input.
        int ready = WaitMilliseconds(!wantInput, left);
        if (ready == 0)
            return OdCOMM_ERR_WOULD_BLOCK;
        if (ready < 0) {
            Socket::message("sele %d", ready);
            return OdCOMM_ERR_LINK_BROKEN;
        }
    }
}

int WINSocket::Write(const void* buffer, int size, int flag, int* count)
{
    if (count)
        *count = 0;
    if (handle < 0)
        return OdCOMM_ERR_NO_LINK;
    if (size <= 0)
        return 0;
    return SendWaiting(
        [&](bool* wantInput, int* failure) -> ssize_t {
            if (!tls)
                return send(handle, buffer, static_cast<size_t>(size), MSG_NOSIGNAL);
            // Translates the TLS result for SendWaiting: would-block becomes -1 with EAGAIN and
            // leads to a wait, another failure is passed on through failure.
            int sent = 0;
            const int rc = TlsSend(buffer, size, &sent, wantInput);
            if (rc == 0)
                return sent;
            if (rc != OdCOMM_ERR_WOULD_BLOCK)
                *failure = rc;  // reported as it is
            errno = EAGAIN;
            return -1;
        },
        flag, count);
}

// The count may end inside a piece: with pieces of 20 and 100 bytes and 50 written, the caller
// goes on at byte 30 of the second.
int WINSocket::WriteGathered(const iovec* pieces, int count, int flag, int* written)
{
    if (const int rc = PiecesCheck(count, written); rc != 0)
        return rc > 0 ? 0 : rc;
    msghdr message = PiecesMessage(pieces, count);
    return SendWaiting(
        [&](bool*, int*) -> ssize_t { return sendmsg(handle, &message, MSG_NOSIGNAL); }, flag,
        written);
}

// Accepted without effect: the descriptors stay non-blocking, and waiting follows the time limit.
int WINSocket::Block(int) { return 0; }

// Returns the old limit, so a caller can put it back. -2 chooses 30 seconds, 0 turns waiting off,
// and other negative values lead to the handshake time in LimitMilliseconds.
int WINSocket::SetDefaultTimeout(int seconds)
{
    int old = timeLimit;
    timeLimit = seconds == -2 ? 30 : seconds;
    return old;
}

int WINSocket::TimedWait(bool forOutput, int seconds, int* elapsed)
{
    if (handle < 0)
        return OdCOMM_ERR_INVALID_SOCKET;
    int64_t start = NowMilliseconds();
    // A negative time becomes 0 and just looks, unlike in ActionPending, where it waits without
    // limit.
    int rc = WaitMilliseconds(forOutput, std::max(0, seconds) * 1000);
    // Whole seconds, rounded down: a wait of 1900 milliseconds reports 1.
    if (elapsed)
        *elapsed = static_cast<int>((NowMilliseconds() - start) / 1000);
    return rc;
}

int WINSocket::WaitForInput(int seconds, int* elapsed) { return TimedWait(false, seconds, elapsed); }

int WINSocket::WaitForOutputPossible(int seconds, int* elapsed)
{
    return TimedWait(true, seconds, elapsed);
}

const char* WINSocket::NamePartnersHost()
{
    // A local socket has no protocol, so the base method would call it not connected.
    if (local)
        return partnerHostText ? partnerHostText : "local";
    return Socket::NamePartnersHost();
}

// Ends the traffic but keeps the descriptor open. A thread waiting on it wakes up and sees the
// end, and the number cannot go to another file meanwhile.
void WINSocket::Shutdown()
{
    if (handle >= 0)
        ::shutdown(handle, SHUT_RDWR);
}

// Asks the system for the credentials of the process at the other end. -1 means unknown or not
// local; a real id is unsigned and stays non-negative in 64 bits.
int64_t WINSocket::PartnerUserId()
{
    if (handle < 0 || !local)
        return -1;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(handle, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return credentials.uid;
}

// Asks the system, so it also gives the port chosen when listening on port 0. The answer is 0 when
// there is none.
int WINSocket::BoundPort()
{
    if (handle < 0 || local)
        return 0;
    OdAddress bound{};
    socklen_t length = sizeof bound;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

int WINSocket::Close()
{
    // Done before the descriptor is closed, and also when there is none.
    EndTls();
    if (handle < 0)
        return 0;
    int rc = 0;
    // Linux has released the descriptor even when a signal broke the close, so it is not repeated;
    // a second close could hit a number already given to another file.
    if (::close(handle) != 0 && errno != EINTR)
        rc = MapError(Op::Close, errno);
    // Cleared after a failure as well, so a second Close finds nothing to do.
    handle = -1;
    return rc;
}
