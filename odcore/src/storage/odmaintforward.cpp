// The maintenance requests a connection forwards to its server. A connection that does not
// serve them (every one this library makes) answers -2999; the communication library's
// connection overrides them.
#include <odcore/odconnect.h>

#include <odbasics/oderror.h>

int OdBaseConnection::DeleteDatabase(const OdString&, int) { return OdERR_NOT_IMPLEMENTED; }
int OdBaseConnection::ConvertDatabase(const OdString&, const OdString&, int) {
    return OdERR_NOT_IMPLEMENTED;
}
int OdBaseConnection::RecoverDatabase(const OdString&, int) { return OdERR_NOT_IMPLEMENTED; }
int OdBaseConnection::DefragmentDatabase(const OdString&, uint32_t) {
    return OdERR_NOT_IMPLEMENTED;
}
int OdBaseConnection::ReorgDatabase(const OdString&, int) { return OdERR_NOT_IMPLEMENTED; }
int OdBaseConnection::UpdateDatabase(const OdString&) { return OdERR_NOT_IMPLEMENTED; }
int OdBaseConnection::ReIndexDatabase(const OdString&) { return OdERR_NOT_IMPLEMENTED; }
int OdBaseConnection::VersAllDatabase(const OdString&) { return OdERR_NOT_IMPLEMENTED; }
int OdBaseConnection::CopyDatabase(const OdString&, const OdString&) {
    return OdERR_NOT_IMPLEMENTED;
}
int OdBaseConnection::GetServerConfiguration(OdConfigStore&) { return OdERR_NOT_IMPLEMENTED; }
int OdBaseConnection::SetServerConfiguration(OdConfigStore&) { return OdERR_NOT_IMPLEMENTED; }
