// Export (command 127): one comma-separated line per data row of an object, in list order, hidden
// rows too, in the unit system the table shows. The file is written beside its final name and
// renamed into place only when complete, so a failed export leaves no partial file and an
// existing file as it was; a failure is shown with the file's name and the system's reason.
#include <tables/gentbl.h>

#include <ui/odaxdoc.h>

#include <uiframe/commdlg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes all of text to fd: 0 or the errno.
int WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

int FTableView::ExportTo(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    fs::path directory = target.parent_path();
    if (directory.empty()) directory = ".";
    std::string pattern = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return errno;
    // An existing file keeps its permissions.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) ::fchmod(fd, existing.st_mode & 07777);

    int error = 0;
    {
        FWaitCursor hourglass;
        exportstream stream(GetUnits());
        std::string block;
        for (int i = 0; i < rows.GetItemsInContainer() && error == 0; ++i) {
            FSpreadRow* row = rows[i];
            OdOnDemand* ref = row->GetObjectRef();
            if (ref == nullptr || !ref->IsAssigned() || row->GetRowKind() != 1) continue;
            row->Write(stream);
            std::string line = stream.str();
            if (line.empty()) continue; // a row whose objects could not be loaded
            // Lines end in CR LF.
            if (line.back() == '\n') line.pop_back();
            block += line;
            block += "\r\n";
            if (block.size() >= 1 << 16) {
                error = WriteAll(fd, block);
                block.clear();
            }
        }
        if (error == 0) error = WriteAll(fd, block);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(pattern.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(pattern.c_str());
    return error;
}

void FTableView::ExportTable() {
    uiframe::TOpenSaveDialog::TData data(uiframe::OFN_PATHMUSTEXIST | uiframe::OFN_HIDEREADONLY |
                                             uiframe::OFN_OVERWRITEPROMPT,
                                         "Comma Separated Values (*.csv)|*.csv|", "", "csv");
    if (uiframe::TFileSaveDialog(this, data, "Export Table").Execute() != uiframe::IDOK) return;
    const int error = ExportTo(data.FileName);
    if (error != 0)
        uiframe::MessageBox(this, "Cannot export the table to \"" + data.FileName + "\": " + std::strerror(error),
                            "Export Table", uiframe::MB_OK | uiframe::MB_ICONEXCLAMATION);
}
