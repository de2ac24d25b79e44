// The kernel's view of the running database server.
#include "odkernelcell.h"

#include <odcore/odlockfile.h>

#include <new>

namespace odremote {

// Answers the kernel's question for the server's endpoints with an array built once, in the
// constructor, from the object's own copy of the list. Callers get a pointer into that array,
// which lives until OdLeaveKernelServerCell deletes the object.
class OdKernelServerCell : public ::OdMainServer {
public:
    explicit OdKernelServerCell(const std::vector<OdServerEndpoint>& endpoints)
        : endpoints(endpoints), infos(this->endpoints.size()) {
        for (size_t i = 0; i < this->endpoints.size(); ++i) {
            infos[i].protocol = this->endpoints[i].protocol.c_str();
            infos[i].host = this->endpoints[i].host.c_str();
            infos[i].serverName = this->endpoints[i].service.c_str();
        }
    }
    int GetCommInfos(::OdCommInfo*& out) override {
        out = infos.empty() ? nullptr : infos.data();
        return static_cast<int>(infos.size());
    }

private:
    // Must stay declared before infos, whose size is taken from it during construction.
    std::vector<OdServerEndpoint> endpoints;
    std::vector<::OdCommInfo> infos;
};

OdKernelServerCell* OdEnterKernelServerCell(const std::vector<OdServerEndpoint>& endpoints) {
    return new (std::nothrow) OdKernelServerCell(endpoints);
}

void OdLeaveKernelServerCell(OdKernelServerCell* cell) { delete cell; }

}  // namespace odremote
