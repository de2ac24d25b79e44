// odmaint: the maintenance operations of a database from the command line, one subcommand per
// operation of the database handle. Messages of a run are printed as they come; progress goes
// to standard error (a rising display on a terminal, plain percentage lines otherwise). When the
// database asks for a log-in, the console prompt asks for the user name and password: a password
// is never taken from the command line.
//
//   odmaint [-c config-file] <command> <database> [arguments]
#include <odcore/odbase.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odinit.h>
#include <odcore/odlogin.h>
#include <odcore/odmaint.h>
#include <odcore/odnote.h>
#include <odcore/odparamobj.h>
#include <odcore/odparams.h>

#include <odbasics/oderror.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: odmaint [-c config-file] <command> <database> [arguments]\n"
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
    "  movedict <name> [server] record another dictionary\n";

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
        last = value;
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
    const unsigned long parsed = std::strtoul(text, &end, 0);
    if (!end || *end != '\0' || parsed > 0xFFFFFFFFul) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string configFile;
    if (args.size() >= 2 && args[0] == "-c") {
        configFile = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 2) return Usage();
    const std::string command = args[0];
    const std::string database = args[1];
    const std::vector<std::string> rest(args.begin() + 2, args.end());

    OdParameterList params;
    if (!configFile.empty())
        params.Append(OdString("ConfigFile"), OdString(configFile.c_str()), 0);
    if (InitODAX(OdHANDLE_TRANSACTIONS, params, 0) != 1) {
        std::fprintf(stderr, "odmaint: the database kernel did not start\n");
        return 1;
    }
    // Log-ins go to the console prompt.
    OdSetLoginPrompt(nullptr);

    int result = 0;
    {
        OdBase base;
        Reporter reporter;
        Progress progress;
        base.GetExcMgr()->SetExceptionCallback(&reporter);
        base.GetExcMgr()->SetActionCallback(&progress);
        result = base.Connect(OdString(""));
        const OdString name(database.c_str());
        uint32_t number = 0;
        bool usage = false;
        if (result == 0) {
            if (command == "check") {
                if (!rest.empty() && !ParseNumber(rest[0].c_str(), number)) usage = true;
                else result = base.DatabaseCheck(name, number, nullptr);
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
                if (!rest.empty() && !ParseNumber(rest[0].c_str(), number)) usage = true;
                else result = base.Defragment(name, number);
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
                if (rest.empty()) usage = true;
                else result = base.Copy(name, OdString(rest[0].c_str()));
            } else if (command == "movedict") {
                if (rest.empty()) usage = true;
                else
                    result = base.MoveDictionary(name, OdString(rest[0].c_str()),
                                                 OdString(rest.size() > 1 ? rest[1].c_str() : ""));
            } else {
                usage = true;
            }
        }
        if (usage) {
            base.GetExcMgr()->SetExceptionCallback(nullptr);
            base.GetExcMgr()->SetActionCallback(nullptr);
            DeinitODAX();
            return Usage();
        }
        base.GetExcMgr()->SetExceptionCallback(nullptr);
        base.GetExcMgr()->SetActionCallback(nullptr);
    }
    DeinitODAX();

    if (result < 0) {
        char text[256];
        OdError(text, sizeof text, nullptr, result, 0);
        std::fprintf(stderr, "odmaint %s: database %s: %d %s", command.c_str(), database.c_str(),
                     result, text);
        // A damaged header: the check examines the database; the check itself cannot open it,
        // only a reorganisation, which rewrites the header, can.
        if (result == -2602 && command != "check")
            std::fprintf(stderr, "; run \"odmaint check %s\" to examine it", database.c_str());
        else if (result == -2602)
            std::fprintf(stderr, "; run \"odmaint reorg %s\" to rebuild it", database.c_str());
        std::fputc('\n', stderr);
        return 1;
    }
    std::printf("odmaint %s: database %s: done (%d)\n", command.c_str(), database.c_str(), result);
    return 0;
}
