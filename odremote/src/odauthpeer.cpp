// The user id behind the peer of a local connection: for a loopback TCP connection the kernel's
// socket diagnostics (NETLINK_SOCK_DIAG) name the owner of the peer's socket, which on loopback
// lives on this machine; for a Unix-domain socket SO_PEERCRED does.
#include <odremote/odauth.h>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool Loopback(const sockaddr_in& address) {
    return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

// Asks the kernel for the one TCP socket with that source and destination; its owner's uid.
bool SocketOwner(const sockaddr_in& source, const sockaddr_in& destination, int64_t& uid) {
    const int link = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0) return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = source.sin_port;
    message.request.id.idiag_dport = destination.sin_port;
    message.request.id.idiag_src[0] = source.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = destination.sin_addr.s_addr;
    message.request.id.idiag_if = 0;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    if (::sendto(link, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
        // The kernel answers at once; a bound keeps a silent kernel from stalling a step.
        pollfd ready{link, POLLIN, 0};
        alignas(nlmsghdr) unsigned char buffer[8192];
        if (::poll(&ready, 1, 2000) == 1) {
            const ssize_t n = ::recv(link, buffer, sizeof buffer, 0);
            int remaining = static_cast<int>(n);
            for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer);
                 n > 0 && NLMSG_OK(reply, remaining); reply = NLMSG_NEXT(reply, remaining)) {
                if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                    reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    break;
                const auto* info = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
                if (info->id.idiag_sport == source.sin_port &&
                    info->id.idiag_dport == destination.sin_port &&
                    info->id.idiag_src[0] == source.sin_addr.s_addr &&
                    info->id.idiag_dst[0] == destination.sin_addr.s_addr) {
                    uid = info->idiag_uid;
                    found = true;
                }
                break;
            }
        }
    }
    ::close(link);
    return found;
}

}  // namespace

int OdAuthPeerUid(int descriptor, int64_t& uid) {
    if (descriptor < 0) return OdAUTH_ERR_FAILED;
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return OdAUTH_ERR_FAILED;
    if (local.ss_family == AF_UNIX) {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
            return OdAUTH_ERR_FAILED;
        uid = credentials.uid;
        return 0;
    }
    if (local.ss_family != AF_INET) return OdAUTH_ERR_FAILED;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        peer.sin_family != AF_INET)
        return OdAUTH_ERR_FAILED;
    const auto& own = reinterpret_cast<const sockaddr_in&>(local);
    // Only a peer on this machine has a socket the kernel here can name.
    if (!Loopback(own) || !Loopback(peer)) return OdAUTH_ERR_FAILED;
    // The peer's socket goes from its address to ours.
    return SocketOwner(peer, own, uid) ? 0 : OdAUTH_ERR_FAILED;
}
