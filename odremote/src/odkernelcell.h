// The database server as the kernel sees it: an object in the kernel's server-context cell that
// answers the server's endpoints (written into lock files). It lives apart from the transport's
// headers, whose record of connection texts shares its name with the kernel's.
#pragma once

#include <string>
#include <vector>

namespace odremote {

struct OdServerEndpoint {
    std::string protocol;
    std::string host;
    std::string service;
};

class OdKernelServerCell;

// Puts a new object into the kernel's cell with the endpoints it answers; null when none can be
// made. The object leaves the cell when it is destroyed.
OdKernelServerCell* OdEnterKernelServerCell(const std::vector<OdServerEndpoint>& endpoints);
void OdLeaveKernelServerCell(OdKernelServerCell* cell);

}  // namespace odremote
