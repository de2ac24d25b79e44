// Test helpers for TLS: a certificate authority of the test's own and a server certificate it
// signs for one IPv4 address, written as PEM files; and the machine's first IPv4 address off the
// loopback (empty when it has none, and the tests that need one are skipped).
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace tlscerts {

inline std::string NonLoopbackAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            !(entry->ifa_flags & IFF_UP))
            continue;
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(v4->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = "";
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text))
            found = text;
    }
    freeifaddrs(list);
    return found;
}

// A key and a certificate; the certificate is signed by issuer (self-signed when null).
struct Identity {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;

    Identity() = default;
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;
    ~Identity()
    {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }

    // name: the common name; address: an IP address the certificate names (empty for a CA).
    bool Make(const char* name, const std::string& address, const Identity* issuer)
    {
        key = EVP_EC_gen("P-256");
        certificate = X509_new();
        if (!key || !certificate)
            return false;
        X509_set_version(certificate, 2);
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24);
        X509_set_pubkey(certificate, key);
        X509_NAME* subject = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
        X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer->certificate)
                                                 : subject);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer ? issuer->certificate : certificate, certificate, nullptr,
                       nullptr, 0);
        auto add = [&](int nid, const std::string& value) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
            if (!extension)
                return false;
            const bool added = X509_add_ext(certificate, extension, -1) == 1;
            X509_EXTENSION_free(extension);
            return added;
        };
        bool ok = issuer ? add(NID_basic_constraints, "critical,CA:FALSE") &&
                               add(NID_subject_alt_name, "IP:" + address)
                         : add(NID_basic_constraints, "critical,CA:TRUE") &&
                               add(NID_key_usage, "critical,keyCertSign,cRLSign");
        return ok && X509_sign(certificate, issuer ? issuer->key : key, EVP_sha256()) > 0;
    }

    bool WriteCertificate(const std::string& path) const
    {
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file)
            return false;
        const bool ok = PEM_write_X509(file, certificate) == 1;
        return std::fclose(file) == 0 && ok;
    }

    bool WriteKey(const std::string& path) const
    {
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file)
            return false;
        const bool ok =
            PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        return std::fclose(file) == 0 && ok;
    }
};

// A CA with a server certificate for address in directory: "ca.pem", "server.pem", "server.key";
// a certificate of the same CA for another address ("elsewhere.pem", "elsewhere.key"); and a
// second, unrelated CA in "other-ca.pem".
inline bool WriteTestPki(const std::string& directory, const std::string& address)
{
    Identity ca, server, elsewhere, other;
    return ca.Make("odnet test CA", "", nullptr) &&
           server.Make("odnet test server", address, &ca) &&
           elsewhere.Make("odnet test server elsewhere", "203.0.113.7", &ca) &&
           other.Make("another CA", "", nullptr) && ca.WriteCertificate(directory + "/ca.pem") &&
           server.WriteCertificate(directory + "/server.pem") &&
           server.WriteKey(directory + "/server.key") &&
           elsewhere.WriteCertificate(directory + "/elsewhere.pem") &&
           elsewhere.WriteKey(directory + "/elsewhere.key") &&
           other.WriteCertificate(directory + "/other-ca.pem");
}

}  // namespace tlscerts
