// The server's SCRAM accounts and their file.
#include <odremote/odusers.h>

#include "odscram.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNotEnabled = -2304;
constexpr int kParameter = -2530;
constexpr int kNoMemory = -2030;
constexpr int kNameNotFound = -2307;
// 4 MiB, or 4194304 bytes; a file of exactly this size is still accepted.
constexpr size_t kMaxFileSize = 4u * 1024 * 1024;

// An empty directory gives the bare file name, hence the current directory, which Save matches by
// syncing "." in that case.
std::string PathOf(const std::string& directory) {
    return (std::filesystem::path(directory) / OdUSERS_FILE_NAME).string();
}

// Every refusal of Load and Save passes through here, so callers see one code and find the
// difference only in the text; why may be null.
int Refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return kNotEnabled;
}

// Takes plain decimal digits only, without sign or blanks. Ten digits cannot overflow the 64-bit
// sum, so the range test afterwards is reliable: "4294967295" passes and "4294967296" does not. On
// failure value keeps its old content.
bool Number(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// The decoded length must be exactly N, so a shortened salt or key is refused instead of being
// padded.
template <size_t N>
bool Decoded(const std::string& text, std::array<unsigned char, N>& out) {
    std::vector<unsigned char> bytes;
    if (!odscram::FromBase64(text, bytes) || bytes.size() != N) return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

// Both ends are included. Add and ParseLine share this test, so limits that Add accepts can be
// loaded again.
bool LimitsInBounds(uint32_t ops, uint32_t memKiB) {
    return ops >= OdUSERS_MIN_OPS && ops <= OdUSERS_MAX_OPS && memKiB >= OdUSERS_MIN_MEM_KIB &&
           memKiB <= OdUSERS_MAX_MEM_KIB;
}

bool ParseLine(const std::string& line, OdScramAccount& account) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ':')) fields.push_back(field);
    // getline yields nothing after a final colon, so a line with an empty last key has six fields
    // and fails here.
    if (fields.size() != 7) return false;
    account.name = fields[0];
    account.role = fields[1];
    // The order matters: the two numbers must be parsed before their bounds are tested. On false
    // the account may be partly filled, and the caller must discard it.
    return OdUsersFile::ValidName(account.name) &&
           (account.role == "admin" || account.role == "user") &&
           Decoded(fields[2], account.salt) && Number(fields[3], account.opsLimit) &&
           Number(fields[4], account.memLimitKiB) &&
           LimitsInBounds(account.opsLimit, account.memLimitKiB) &&
           Decoded(fields[5], account.storedKey) && Decoded(fields[6], account.serverKey);
}

}  // namespace

// A colon would split the name into two fields and a newline would split the line, so neither may
// reach the file. The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 names,
// are not taken for negative control characters.
bool OdUsersFile::ValidName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == ':') return false;
    return true;
}

int OdUsersFile::Load(const std::string& directory, std::string* why) {
    accounts.clear();
    const std::string path = PathOf(directory);
    // O_NOFOLLOW makes the open fail if the file name itself is a symbolic link. The checks below
    // use the descriptor, so they concern the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // No file means no accounts yet, which is not an error.
        if (errno == ENOENT) return 0;
        return Refuse(why, path + ": cannot be opened: " + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Refuse(why, path + ": not a regular file");
    }
    // The file holds password verifiers: nobody but its owner may read it.
    if (status.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        return Refuse(why, path + ": group or others may access it (it must be mode 0600)");
    }
    if (static_cast<size_t>(status.st_size) > kMaxFileSize) {
        ::close(fd);
        return Refuse(why, path + ": too large");
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return Refuse(why, path + ": cannot be read: " + std::strerror(errno));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // The size is tested again because the file may have grown since fstat.
        if (text.size() > kMaxFileSize) {
            ::close(fd);
            return Refuse(why, path + ": too large");
        }
    }
    ::close(fd);
    std::vector<OdScramAccount> read;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Empty lines are counted too, so the number in the message matches what an editor shows.
        ++number;
        if (line.empty()) continue;
        OdScramAccount account;
        // A name that occurs twice makes the whole file malformed, since Find could only ever
        // return the first.
        if (!ParseLine(line, account) || Find(account.name))
            return Refuse(why, path + ": line " + std::to_string(number) + " is malformed");
        read.push_back(account);
        accounts = read;  // Find sees the names read so far
    }
    accounts = std::move(read);
    return 0;
}

// The accounts go to a temporary file that then replaces the old one by rename, so a reader finds
// either the old file or the complete new one.
int OdUsersFile::Save(const std::string& directory, std::string* why) const {
    const std::string path = PathOf(directory);
    const std::string temporary = path + ".new";
    std::string text;
    for (const OdScramAccount& a : accounts) {
        // The field order must stay the one ParseLine expects; Base64 text contains no colon, so
        // it cannot disturb the split.
        text += a.name + ":" + a.role + ":" + odscram::Base64(a.salt.data(), a.salt.size()) + ":" +
                std::to_string(a.opsLimit) + ":" + std::to_string(a.memLimitKiB) + ":" +
                odscram::Base64(a.storedKey.data(), a.storedKey.size()) + ":" +
                odscram::Base64(a.serverKey.data(), a.serverKey.size()) + "\n";
    }
    ::unlink(temporary.c_str());
    // O_EXCL insists on a new file, which is why a leftover from an interrupted save is unlinked
    // first.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Refuse(why, temporary + ": cannot be created: " + std::strerror(errno));
    size_t written = 0;
    while (written < text.size()) {
        // write may take fewer bytes than asked, so the loop goes on from the first byte not yet
        // written.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // The umask can remove bits from the mode given to open, so it is set again here. The data
    // must be on disk before the rename, or a crash could leave the final name on an incomplete
    // file.
    const bool complete = written == text.size() && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return Refuse(why, path + ": cannot be written");
    }
    // The new name is durable only once the directory is on disk too.
    const int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
    // By now the new file is in place, so a directory that cannot be opened does not turn the save
    // into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

// Changes only the accounts in memory; Save must follow to keep them. The password itself is not
// stored, only the salt, the limits and the two derived keys.
int OdUsersFile::Add(const std::string& name, const std::string& password, const std::string& role,
                     uint32_t opsLimit, uint32_t memLimitKiB) {
    if (!ValidName(name) || (role != "admin" && role != "user") ||
        !LimitsInBounds(opsLimit, memLimitKiB))
        return kParameter;
    // sodium_init gives 1 when the library is already initialized, so only a negative value is an
    // error.
    if (sodium_init() < 0) return kNotEnabled;
    OdScramAccount account;
    account.name = name;
    account.role = role;
    account.opsLimit = opsLimit;
    account.memLimitKiB = memLimitKiB;
    // A fresh salt each time gives different keys even when the same password is set again.
    odscram::RandomBytes(account.salt.data(), account.salt.size());
    odscram::Key salted;
    if (!odscram::SaltedPassword(password, account.salt.data(), opsLimit, memLimitKiB, salted))
        return kNoMemory;
    odscram::Key clientKey;
    odscram::DeriveKeys(salted, clientKey, account.storedKey, account.serverKey);
    // sodium_memzero is used because a plain memset of variables about to go out of scope may be
    // optimized away.
    sodium_memzero(salted.data(), salted.size());
    sodium_memzero(clientKey.data(), clientKey.size());
    // Replacing in place keeps names unique, which Load demands, and keeps the account's position
    // in the file.
    for (OdScramAccount& existing : accounts) {
        if (existing.name == name) {
            existing = account;
            return 0;
        }
    }
    accounts.push_back(account);
    return 0;
}

int OdUsersFile::Remove(const std::string& name) {
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
        if (it->name == name) {
            // erase invalidates the iterator, so the loop must end here; names are unique, so
            // there is no second match to look for.
            accounts.erase(it);
            return 0;
        }
    }
    return kNameNotFound;
}

// The comparison is exact, including case. The pointer leads into the accounts vector and must not
// be kept across Load, Add or Remove.
const OdScramAccount* OdUsersFile::Find(const std::string& name) const {
    for (const OdScramAccount& a : accounts)
        if (a.name == name) return &a;
    return nullptr;
}
