// odmaint: the maintenance operations of a database from the command line, one subcommand per
// operation of the database handle. Messages of a run are printed as they come; progress goes
// to standard error (a rising display on a terminal, the start and the end otherwise). When the
// database asks for a log-in, the console prompt asks for the user name and password on the
// terminal; without one (cron, scripts) the log-in is answered from a password file named with
// --password-file, which only its owner may read. A password is never taken from the command
// line. Wrong arguments are refused with one line naming them and exit code 2; a failed run
// ends with exit code 1.
//
//   odmaint [-c config-file] [--password-file FILE] <command> <database> [arguments]
#include <odcore/odbase.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odinit.h>
#include <odcore/odlogin.h>
#include <odcore/odmaint.h>
#include <odcore/odnote.h>
#include <odcore/odparamobj.h>
#include <odcore/odparams.h>
#include <odcore/odpassword.h>

#include <odbasics/oderror.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: odmaint [-c config-file] [--password-file FILE] <command> <database> [arguments]\n"
    "commands:\n"
    "  check [flags]            examine every record (flags: 0x1 dump, 0x10 list objects\n"
    "                           missing from the extent, 0x20 list leaks, 0x80000000 repair)\n"
    "  reorg                    reorganise into a new data file\n"
    "  reindex                  rebuild the indexes\n"
    "  update                   bring the indexes to the dictionary's revisions\n"
    "  convert [newest]         convert to the dictionary (newest: also the type manager)\n"
    "  recover                  replay a recovery file left by an interrupted write\n"
    "  versall                  convert every object to the newest class version\n"
    "  defragment [mode]        free-store work (0x1 convert, 0x2 merge, 0x4 compress)\n"
    "  fileinfo                 statistics of the data file\n"
    "  delete                   delete the database's files\n"
    "  copy <destination>       copy the database\n"
    "  movedict <name> [server] record another dictionary\n"
    "--password-file FILE: the user name on the first line, the password on the second; the\n"
    "file must not be readable by others.\n";

// The commands with the arguments each takes after the database: at least min, at most max.
struct CommandForm {
    const char* name;
    size_t min, max;
};
constexpr CommandForm kCommands[] = {
    {"check", 0, 1},   {"reorg", 0, 0},   {"reindex", 0, 0},    {"update", 0, 0},
    {"convert", 0, 1}, {"recover", 0, 0}, {"versall", 0, 0},    {"defragment", 0, 1},
    {"fileinfo", 0, 0}, {"delete", 0, 0}, {"copy", 1, 1},       {"movedict", 1, 2},
};
constexpr uint32_t kCheckFlags = OdCHECK_DUMP | OdCHECK_NOT_IN_EXTENT | OdCHECK_LEAKS |
                                 OdCHECK_REPAIR;
constexpr uint32_t kDefragmentModes = 0x1 | 0x2 | 0x4;

// Prints the messages of a run and shows its progress.
class Reporter : public OdExceptionCallback {
public:
    int Information(OdInformation& info) override {
        const std::string text = Text(info.text);
        if (info.value != 0)
            std::printf("%s (%d)\n", text.c_str(), info.value);
        else
            std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        return 0;
    }
    int Error(int) override { return 0; }

    static std::string Text(const OdString& s) {
        OdString copy(s);
        const char* text = copy.StrGet();
        return text ? std::string(text, copy.Len()) : std::string();
    }
};

class Progress : public OdActionCallback {
public:
    Progress() : terminal(isatty(STDERR_FILENO) != 0) {}
    int ActionStarting() override {
        last = -1;
        return 0;
    }
    int ActionPending(int value) override {
        if (value == last) return 0;
        // Not on a terminal (a log, a pipe): the start and the end only, not every percent.
        const bool shown = terminal || last < 0 || (value >= 100 && last < 100);
        last = value;
        if (!shown) return 0;
        if (terminal)
            std::fprintf(stderr, "\rprogress: %3d%%", value);
        else
            std::fprintf(stderr, "%d%%\n", value);
        std::fflush(stderr);
        return 0;
    }
    int ActionTerminated() override {
        if (terminal && last >= 0) std::fputc('\n', stderr);
        last = -1;
        return 0;
    }

private:
    bool terminal;
    int last = -1;
};

bool ParseNumber(const char* text, uint32_t& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || !end || *end != '\0' || text[0] == '-' ||
        parsed > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// One line naming what was wrong with the arguments; exit code 2.
int Refuse(const std::string& line) {
    std::fprintf(stderr, "odmaint: %s\n", line.c_str());
    return 2;
}

// The log-in answered from the password file, read once before the kernel starts.
std::string fileUser;
std::string filePassword;
bool haveFileLogin = false;
int loginAsks = 0;

int FileOrTerminalPrompt(OdLoginRequest& request) {
    if (haveFileLogin) {
        // The same answer twice would only fail again: a refused log-in is not repeated.
        if (++loginAsks > 1) return 2;
        request.userName = OdString(fileUser.c_str());
        request.password = OdString(filePassword.c_str());
        return 1;
    }
    if (!isatty(STDIN_FILENO)) {
        if (++loginAsks == 1)
            std::fprintf(stderr, "odmaint: the database asks for a log-in, which needs a terminal "
                                 "or --password-file FILE\n");
        return 2;
    }
    return OdConsoleLogin(request, std::cin, std::cerr, true);
}

// Reads the password file: refused when it is missing, not a regular file, or readable or
// writable by others than its owner. "" when taken, else the reason.
std::string ReadPasswordFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return "password file \"" + path + "\" cannot be opened: " + std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "password file \"" + path + "\" is no regular file";
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        return "password file \"" + path + "\" can be read by others; allow its owner only "
               "(chmod 600)";
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > 4 * OdPASSWORD_MAX_LENGTH) break;
    }
    ::close(fd);
    const size_t lineEnd = bytes.find('\n');
    if (lineEnd == std::string::npos)
        return "password file \"" + path + "\" needs the user name on the first line and the "
               "password on the second";
    fileUser = bytes.substr(0, lineEnd);
    filePassword = bytes.substr(lineEnd + 1);
    if (const size_t end = filePassword.find('\n'); end != std::string::npos)
        filePassword.resize(end);
    for (std::string* field : {&fileUser, &filePassword})
        if (!field->empty() && field->back() == '\r') field->pop_back();
    if (fileUser.size() > OdPASSWORD_MAX_LENGTH || filePassword.size() > OdPASSWORD_MAX_LENGTH)
        return "password file \"" + path + "\": user name or password longer than " +
               std::to_string(OdPASSWORD_MAX_LENGTH) + " characters";
    haveFileLogin = true;
    return "";
}

// What a run's failure code means beyond its text, where odmaint can say more.
// Why the database could not be reached, from the file layer's code behind "no access to
// database" (-2032) and the database's files under its physical name: another process holding
// the lock, missing permission (the first file or directory refused is named), an empty file.
std::string AccessCause(int fileCode, const std::string& physical) {
    if (physical.empty()) return "";
    struct stat st {};
    std::vector<std::string> paths;
    if (::stat(physical.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        paths.push_back(physical);
        for (const char* name : {"objects.dat", "objects.idx", "_objects.dat", "_objects.idx"})
            paths.push_back(physical + "/" + name);
    } else {
        const size_t slash = physical.rfind('/');
        paths.push_back(slash == std::string::npos ? "." : physical.substr(0, slash + 1));
        paths.push_back(physical);
    }
    std::vector<std::string> present;
    for (const std::string& path : paths)
        if (::stat(path.c_str(), &st) == 0) present.push_back(path);
    const std::string dataFile = present.size() > 1 ? present[1] : physical;
    switch (fileCode) {
        case -305:  // refused: by the permissions or by another process's lock
        case -309:
        case -314:
        case -316:
            for (const std::string& path : present) {
                const bool directory = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                if (::access(path.c_str(), directory ? R_OK | X_OK : R_OK) != 0)
                    return "; no read permission on \"" + path + "\"";
                if (::access(path.c_str(), W_OK) != 0)
                    return "; no write permission on \"" + path + "\"";
            }
            for (const std::string& path : present) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                if (fd < 0) continue;
                struct flock probe {};
                probe.l_type = F_WRLCK;
                probe.l_whence = SEEK_SET;
                const bool held =
                    ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
                ::close(fd);
                if (held)
                    return "; another process has the database open (\"" + path + "\" is locked)";
            }
            return "; the system refused access to the files of \"" + physical + "\"";
        case -321:  // no block file: an empty or foreign file
            for (const std::string& path : present)
                if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
                    return "; \"" + path + "\" is empty";
            return "; \"" + dataFile + "\" is no database file";
        default:
            return "";
    }
}

std::string Advice(const std::string& command, const std::string& database,
                   const std::vector<std::string>& rest, int result) {
    if (result == OdERR_COPY_SAME_DATABASE && !rest.empty())
        return ": \"" + database + "\" and \"" + rest[0] +
               "\" are the same files, nothing was written";
    // A damaged header: the check examines the database; the check itself cannot open it,
    // only a reorganisation, which rewrites the header, can.
    if (result == -2602 && command != "check")
        return "; run \"odmaint check " + database + "\" to examine it";
    if (result == -2602) return "; run \"odmaint reorg " + database + "\" to rebuild it";
    if (result == -2039 && command != "reindex" && command != "reorg")
        return "; the index file (objects.idx) is missing or empty: run \"odmaint reindex " +
               database + "\" to rebuild it";
    if (result == OdERR_CHECK_FOUND_DAMAGE)
        return "; run \"odmaint reorg " + database + "\" to keep what can be read";
    if (result == -2309 && !haveFileLogin && !isatty(STDIN_FILENO))
        return "; a log-in needs a terminal or --password-file FILE";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    std::string configFile, passwordFile;
    while (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
        const std::string option = args[0];
        if (option != "-c" && option != "--password-file")
            return Refuse("unknown option \"" + option + "\"");
        if (args.size() < 2) return Refuse("option " + option + " needs a file name");
        (option == "-c" ? configFile : passwordFile) = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return Refuse("no command given (see odmaint without arguments)");
    const std::string command = args[0];
    const CommandForm* form = nullptr;
    for (const CommandForm& c : kCommands)
        if (command == c.name) form = &c;
    if (!form) return Refuse("unknown command \"" + command + "\"");
    if (args.size() < 2) return Refuse(command + ": no database given");
    const std::string database = args[1];
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    if (rest.size() > form->max)
        return Refuse(command + ": unexpected argument \"" + rest[form->max] + "\"");
    if (rest.size() < form->min) return Refuse(command + ": missing argument");
    uint32_t number = 0;
    if ((command == "check" || command == "defragment") && !rest.empty()) {
        const uint32_t allowed = command == "check" ? kCheckFlags : kDefragmentModes;
        if (!ParseNumber(rest[0].c_str(), number) || (number & ~allowed) != 0)
            return Refuse(command + ": \"" + rest[0] + "\" is no valid " +
                          (command == "check" ? "set of flags" : "mode") + " (see usage)");
    }
    if (command == "convert" && !rest.empty() && rest[0] != "newest")
        return Refuse("convert: unexpected argument \"" + rest[0] + "\"");
    if (!configFile.empty()) {
        struct stat st {};
        if (::stat(configFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::access(configFile.c_str(), R_OK) != 0)
            return Refuse("configuration file \"" + configFile + "\" cannot be read");
    }
    if (!passwordFile.empty()) {
        const std::string refused = ReadPasswordFile(passwordFile);
        if (!refused.empty()) return Refuse(refused);
    }

    OdParameterList params;
    if (!configFile.empty())
        params.Append(OdString("ConfigFile"), OdString(configFile.c_str()), 0);
    if (InitODAX(OdHANDLE_TRANSACTIONS, params, 0) != 1) {
        std::fprintf(stderr, "odmaint: the database kernel did not start\n");
        return 1;
    }
    // Log-ins go to the password file or the console prompt.
    OdSetLoginPrompt(FileOrTerminalPrompt);

    int result = 0;
    int fileCode = 0;  // the file layer's code behind the result
    std::string physical;
    {
        OdBase base;
        Reporter reporter;
        Progress progress;
        base.GetExcMgr()->SetExceptionCallback(&reporter);
        base.GetExcMgr()->SetActionCallback(&progress);
        result = base.Connect(OdString(""));
        const OdString name(database.c_str());
        if (result == 0) {
            if (command == "check") {
                result = base.DatabaseCheck(name, number, nullptr);
            } else if (command == "reorg") {
                result = base.Reorg(name, 0);
            } else if (command == "reindex") {
                result = base.ReIndex(name, 0);
            } else if (command == "update") {
                result = base.Update(name, 0);
            } else if (command == "convert") {
                OdParameterList convert;
                if (!rest.empty() && rest[0] == "newest")
                    convert.Append(OdString("convert2newestTypemanagerVersion"), OdString("1"), 0);
                result = base.Convert(name, nullptr, 0, &convert);
            } else if (command == "recover") {
                result = base.Recover(name, 0);
            } else if (command == "versall") {
                result = base.VersAll(name, 0);
            } else if (command == "defragment") {
                result = base.Defragment(name, number);
            } else if (command == "fileinfo") {
                result = base.Open(name, 1, nullptr, 0);
                if (result >= 0) {
                    OdFileInfoExtended info;
                    result = base.DatabaseFileInfo(&info, nullptr);
                    if (result >= 0) {
                        std::printf("file format : %u\ncluster size : %u\nused clusters : %u\n"
                                    "free clusters : %u\ntotal clusters : %u\nfile size : %u\n",
                                    info.fileFormat, info.clusterSize, info.usedClusters,
                                    info.freeClusters, info.totalClusters, info.fileSize);
                        for (int i = 0; i < OdFileInfoExtended::kExtendedCount; ++i)
                            std::printf("extended %d : %u\n", i, info.extended[i]);
                    }
                    const int closed = base.Close();
                    if (result >= 0) result = closed;
                }
            } else if (command == "delete") {
                result = base.Delete(name, 0);
            } else if (command == "copy") {
                result = base.Copy(name, OdString(rest[0].c_str()));
            } else if (command == "movedict") {
                result = base.MoveDictionary(name, OdString(rest[0].c_str()),
                                             OdString(rest.size() > 1 ? rest[1].c_str() : ""));
            }
        }
        base.GetExcMgr()->SetExceptionCallback(nullptr);
        base.GetExcMgr()->SetActionCallback(nullptr);
        fileCode = base.GetLastBaseError();
        if (const char* text = base.GetPhysicalName().StrGet()) physical = text;
    }
    DeinitODAX();

    if (result < 0) {
        char text[256];
        OdError(text, sizeof text, nullptr, result, 0);
        std::fprintf(stderr, "odmaint %s: database %s: %d %s", command.c_str(), database.c_str(),
                     result, text);
        if (result == OdERR_NO_ACCESS_TO_DATABASE)
            std::fputs(AccessCause(fileCode, physical).c_str(), stderr);
        std::fputs(Advice(command, database, rest, result).c_str(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
    std::printf("odmaint %s: database %s: done (%d)\n", command.c_str(), database.c_str(), result);
    return 0;
}
