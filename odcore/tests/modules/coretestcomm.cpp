// A stand-in communication library for the connection tests: its factory makes connections that
// record their Connect arguments and answer with ODCORE_TEST_CONNECTRESULT (default 0), and the
// in-process exception object.
#include <odcore/odconnect.h>
#include <odcore/odexcept.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_last;

std::string Text(const OdString& s) { return s.StrGet() ? std::string(s.StrGet(), s.Len()) : std::string(); }

class TestConnection : public OdBaseConnection {
public:
    int Connect(const OdString& client, const OdString& server, const OdString& service,
                const OdString& protocol, int32_t timeOut) override {
        g_last = Text(client) + "|" + Text(server) + "|" + Text(service) + "|" + Text(protocol) +
                 "|" + std::to_string(timeOut);
        const char* result = std::getenv("ODCORE_TEST_CONNECTRESULT");
        return result ? std::atoi(result) : 0;
    }
};

class TestFactory : public OdConnectionFactory {
public:
    OdBaseConnection* MakeConnection(OdBase*) override { return new TestConnection(); }
    OdExcept* MakeExcept(OdBase* database) override { return new OdLocalExcept(database); }
    void GetStorageType(OdString& type) override { type = OdString("ODAX"); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) OdConnectionFactory* _GetClientCommFactory(
    const OdString&)
{
    return new TestFactory();
}

extern "C" __attribute__((visibility("default"))) const char* _LastConnect()
{
    return g_last.c_str();
}
