// External backup of a database's files: between the begin and the end the data files are in
// backup mode inside one open file transaction, so that their bytes on disk stay as they were
// at the begin while another program copies them. A handle on a server connection asks the
// server to do the same.
#include <odcore/odbase.h>

#include <odcore/odchecker.h>
#include <odcore/odconnect.h>

#include <odstore/ftrans.h>

namespace {

constexpr int kNotImplemented = -2999;  // "not yet implemented"

enum BackupMode : int { kEnd = 0, kBegin = 1, kRunning = 2 };

}  // namespace

int OdBaseConnection::ExternalBackup(const OdString&, int) { return kNotImplemented; }

namespace {

// The work of the three entries, inside the caller's writer lock.
int RunBackup(OdBase& base, const OdString& name, BackupMode mode) {
    if (base.GetCommMode() == OdCM_CLIENT) {
        OdBaseConnection* connection = base.GetConnection();
        return connection ? connection->ExternalBackup(name, mode) : OdERR_NOT_CONNECTED;
    }
    auto* files = dynamic_cast<FileTransactionManager*>(base.InternalTransaction());
    if (!files) return OdERR_NOT_OPENED;
    if (mode == kRunning) return files->IsExternalBackupRunning();
    return files->ExternalBackup(mode == kBegin ? 1 : 0);
}

}  // namespace

int OdBase::BeginExternalBackup(const OdString& name) {
    MTXChecker lock("OdBase::BeginExternalBackup", 1, this);
    return MapFileErrorCodes(RunBackup(*this, name, kBegin));
}

int OdBase::EndExternalBackup(const OdString& name) {
    MTXChecker lock("OdBase::EndExternalBackup", 1, this);
    return MapFileErrorCodes(RunBackup(*this, name, kEnd));
}

int OdBase::IsExternalBackupRunning(const OdString& name) {
    MTXChecker lock("OdBase::IsExternalBackupRunning", 1, this);
    return MapFileErrorCodes(RunBackup(*this, name, kRunning));
}
