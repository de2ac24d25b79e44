// The kernel's everyday work on one database, once opened locally ("LOCAL") and once through a
// real odserver in a second process ("ODAX$127.0.0.1", port 0): stores, gets, deletes, index
// look-ups, keyed searches, sorted queries, filtered cursor walks, sub-queries on a set member,
// nested transactions, a lock conflict between two clients, a watch that another client's store
// reaches. Each scenario gives a text of what it saw; both places must give the same texts.
#include <odquery/odembeddedoql.h>
#include <odremote/odmainserver.h>

#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>
#include <odcore/odparams.h>
#include <odcore/odquery.h>
#include <odcore/odtransaction.h>
#include <odcore/odmgr.h>
#include <odcore/odsrchspec.h>

#include <odtypes/odidxbounds.h>
#include <odcore/odtypename.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "../../odquery/tests/oqltestdict.h"
#include "noterecorder.h"
#include "peer/scenariopeer.h"
#include "serverproc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using scenariopeer::kServer;
using scenariopeer::RefText;
using oqltest::Configure;
using oqltest::MemberOf;
using oqltest::Text;

// Runs one table of kernel operations on a newly made database and compares the text of each with
// one computed from a model in memory. The fixture starts the kernel once, then for each place
// makes the files, starts a server if needed, and opens the dictionary before the database.
// StorePersons fills the database and the model in the same pass; the model then stays as it was,
// so expectations account for later changes themselves. SecondClient hides whether the other
// client is a transaction or a process, and the handles are closed before the server stops.
constexpr int kPersons = 24;
// Person i lives in entry i mod 3 and the extra addresses take the next two entries, so an even
// person has an address in each of the three cities.
const char* const kCities[3] = {"Bern", "Chur", "Zug"};

// The dictionary "schema" of the query tests' classes, with the index "byAge" on the persons'
// age, and the database "runs" made for it, both under the configured database path; made with a
// local kernel handle, then closed.
void MakeDictionaryAndDatabase(OdConfigStore* config) {
    oqltest::PersonFactories factories;
    // The index and its use by Person are configured before the loop below, which passes config to
    // AddDesc along with each class.
    Configure(config, "members", "age", {"schemata", "schema", "indexes", "byAge"});
    Configure(config, "useIndexes", "byAge", {"schemata", "schema", "classes", "Person"});
    OdClassDict dict;
    ASSERT_EQ(dict.Connect(OdString("")), 0);
    ASSERT_EQ(dict.Create(OdString("schema"), 0, 0, nullptr), 0);
    ASSERT_EQ(dict.BeginModify(), 0);
    // The list has no count; a null pointer ends it.
    for (OdMetaTypeFactory** f = factories.list; *f; ++f) {
        unsigned short changes = 0;
        OdMetaType* desc = (*f)->Make(&dict);
        ASSERT_NE(desc, nullptr);
        desc->descid = OdClassId(0, 0);
        ASSERT_GE(dict.AddDesc(desc, changes, 0, config), 0) << Text(desc->typeName);
    }
    ASSERT_EQ(dict.EndModify(), 0);
    // PersonExtent is the name the queries of this test select from.
    ASSERT_EQ(dict.RegisterAliasClassName(OdString("Person"), OdString("OdExtentKey"),
                                          OdString("PersonExtent")),
              0);
    {
        // A block of its own, so that the database handle is gone before the dictionary it was
        // opened on is closed.
        OdBase maker;
        ASSERT_EQ(maker.Connect(OdString("")), 0);
        ASSERT_EQ(maker.Create(OdString("runs"), 0, 0, nullptr), 0);
        // Create is given no dictionary. The database is therefore closed and opened once more
        // with dict, which is how the tests open it later.
        ASSERT_EQ(maker.Close(), 0);
        ASSERT_EQ(maker.Open(OdString("runs"), 0, &dict, 0), 0);
        ASSERT_EQ(maker.Close(), 0);
    }
    // Nothing may stay open here: in the served case another process opens these files next.
    ASSERT_EQ(dict.Close(), 0);
}

// Where the database is opened: the name a handle connects to.
struct Place {
    // Used just for the name of the test. What a handle connects to is chosen from served, in Open
    // and OpenOn.
    const char* name;
    bool served;
};

// The kernel and the directory last for the whole suite, while the database files, the server and
// the two handles are made anew for each test. The set-up steps depend on one another: files, then
// server, then handles; TearDown undoes the last two in reverse.
class KernelScenarioTest : public ::testing::TestWithParam<Place> {
protected:
    static void SetUpTestSuite() {
        std::string templ = (fs::temp_directory_path() / "odremote-scenario-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so dir can be set only after
        // this call.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        fs::create_directories(dir / "dbs");
        std::ofstream(dir / "client.cfg") << "";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString((dir / "client.cfg").c_str()), 0);
        // Has its counterpart in TearDownTestSuite, which calls OdInitFunc(0) and then DeinitODAX
        // until the result is no longer positive.
        ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        OdInitFunc(1);
    }
    static void TearDownTestSuite() {
        OdInitFunc(0);
        while (DeinitODAX() > 0) {
        }
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the tear-down.
        fs::remove_all(dir, ec);
    }

    void SetUp() override {
        // A fresh pair of files for each scenario, in a directory both the server and the
        // local handles use.
        std::error_code ec;
        fs::remove_all(dir / "dbs", ec);
        fs::create_directories(dir / "dbs");
        OdConfigStore* config = (*OdRoot::RootCell())->GetConfig();
        // These settings reach this process alone. The server gets the same two from its own file
        // and the second client sets them for itself, so all the processes look in one directory.
        ASSERT_EQ(config->Set(OdString("createAllIndexes"), OdString("0"), nullptr), 0);
        ASSERT_EQ(config->Set(OdString("defaultDatabasePath"),
                              OdString((dir / "dbs").c_str()), nullptr),
                  0);
        MakeDictionaryAndDatabase(config);
        // An ASSERT in MakeDictionaryAndDatabase leaves that function but not this one. Without
        // the check a server would be started on files that are only half made.
        if (HasFatalFailure()) return;
        if (GetParam().served) {
            const fs::path serverConfig = dir / "odax.cfg";
            // The stream is a temporary, closed at the end of the statement, so the text is in the
            // file before the server starts to read it.
            std::ofstream(serverConfig) << "enableNativeAuth = 1\n"
                                        << "createAllIndexes = 0\n"
                                        << "defaultDatabasePath = " << (dir / "dbs").string()
                                        << "\n";
            fs::permissions(serverConfig, fs::perms::owner_read | fs::perms::owner_write);
            server = std::make_unique<OdServerProcess>();
            // The server is asked for port 0, so the real port is known only from the result of
            // Start. The client's entry below and the second client's environment both take it
            // from there.
            port = server->Start({"-c", serverConfig.string(), "-s", "0"});
            ASSERT_GT(port, 0);
            // The entry is servers, then the server's name, then service. It has to be set before
            // Open connects by that name.
            const OdString section[3] = {OdString("servers"), OdString(kServer), OdString()};
            ASSERT_EQ(config->Set(OdString("service"),
                                  OdString(std::to_string(port).c_str()), section),
                      0);
        }
        ASSERT_EQ(Open(dict, base), 0);
    }
    // Runs after a failed SetUp as well, so it can meet handles that were never opened and a
    // server that is missing or did not start. Both cases are checked for. The handles go first,
    // because closing them still needs the running server.
    void TearDown() override {
        CloseHandles(dict, base);
        if (server && server->pid > 0) {
            EXPECT_EQ(server->Stop(), 0);
        }
        server.reset();
    }

    // Opens the dictionary and the database on them where the parameter says.
    int Open(OdClassDict& d, OdBase& b) {
        const OdString where(GetParam().served ? kServer : "");
        // The first code that is not 0 ends the chain and is returned, so a failing SetUp shows
        // the code of the step that failed.
        int r = d.Connect(where);
        if (r == 0) r = d.Open(OdString("schema"), 1, nullptr, 0);
        return r == 0 ? OpenOn(d, b) : r;
    }
    // Opens the database on a dictionary that must be open already. Returns the first code that is
    // not 0.
    int OpenOn(OdClassDict& d, OdBase& b) {
        int r = b.Connect(OdString(GetParam().served ? kServer : ""));
        if (r == 0) r = b.Open(OdString("runs"), 0, &d, 0);
        return r;
    }
    // Closes the database before the dictionary it was opened on. Close is called just for an open
    // handle, but DisConnect in either state, so a handle that connected and then failed to open
    // is let go too.
    static void CloseHandles(OdClassDict& d, OdBase& b) {
        if (b.GetState() == OdOPENED) {
            EXPECT_EQ(b.Close(), 0);
        }
        b.DisConnect();
        if (d.GetState() == OdOPENED) {
            EXPECT_EQ(d.Close(), 0);
        }
        d.DisConnect();
    }

    // Static because the suite's set-up makes it before a test object exists; both places then
    // work in the same directory.
    inline static fs::path dir;
    std::unique_ptr<OdServerProcess> server;
    int port = 0;  // the server's; 0 locally
    // Declared before base, so it is destroyed after it; base is opened on this dictionary.
    OdClassDict dict;
    OdBase base;
};

// ---- the second client -----------------------------------------------------------------------

// The running second client, seen from the test: one command, one answer.
class PeerClient {
public:
    // Makes sure that the child is waited for and the pipe ends are closed even when a scenario
    // returns early.
    ~PeerClient() { End(); }

    // Starts the program with its standard input and output joined to this object by two pipes. A
    // true result means the fork worked, not that the program could open the database; that shows
    // in its first answer.
    bool Start(const fs::path& directory, int serverPort, const OdRef& ref) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        environment.push_back(std::string(scenariopeer::kDirectory) + "=" + directory.string());
        // Without this entry the program would open the database locally.
        if (serverPort > 0)
            environment.push_back(std::string(scenariopeer::kServerPort) + "=" + std::to_string(serverPort));
        environment.push_back(std::string(scenariopeer::kReference) + "=" + RefText(ref));
        // The pointers are taken once the vector of strings is complete, since adding a string
        // could move the others and leave pointers to old memory. The strings then have to live
        // until execve.
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = ODREMOTE_SCENARIO_PEER;
        char* argv[] = {program.data(), nullptr};
        int in[2], out[2];
        if (pipe(in) != 0) return false;
        // The first pipe is already open, so its two ends are closed by hand; End knows nothing of
        // them yet.
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        // Strings and pointer arrays are ready before the fork. The child then makes plain system
        // calls only, which matters if this process has other threads: a lock one of them held,
        // such as the allocator's, would stay locked in the child.
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // If the child kept its copy of the writing end, its own input would never end and End
            // would wait for ever.
            close(in[1]);
            close(out[0]);
            execve(argv[0], argv, envp.data());
            // Reached only if execve fails. _exit skips the exit handlers and the unwritten output
            // buffers copied from the test process.
            _exit(127);
        }
        close(in[0]);
        // The parent gives up its writing end, so that reading reports the end of the output when
        // the child dies instead of blocking.
        close(out[1]);
        input = in[1];
        output = fdopen(out[0], "r");
        // After a failed fork pid is -1. The result is false then, and End still closes the two
        // remaining pipe ends.
        return pid > 0 && output;
    }
    // The answer to one command (a line without its end), or "no answer".
    std::string Ask(const std::string& command) {
        const std::string line = command + "\n";
        // A short write counts as a failure, since the child would wait for the rest of the line.
        if (input < 0 || write(input, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return "no answer";
        char buffer[512];
        while (output && std::fgets(buffer, sizeof buffer, output)) {
            std::string answer(buffer);
            if (!answer.empty() && answer.back() == '\n') answer.pop_back();
            // Other lines the program may print are passed over. From "peer: get 0 lock 0" the six
            // characters of the prefix are cut, which leaves "get 0 lock 0".
            if (answer.rfind("peer: ", 0) == 0) return answer.substr(6);
        }
        return "no answer";
    }
    // Ends the input and waits for the process: its exit status.
    int End() {
        // The input must be closed before the wait: its end is what makes the child leave its
        // command loop.
        if (input >= 0) close(input);
        input = -1;
        int status = -1;
        if (pid > 0) waitpid(pid, &status, 0);
        // The fields are reset as they are released, so a second call does nothing. That happens
        // when SecondClient calls End and the destructor of its peer follows.
        pid = -1;
        if (output) fclose(output);
        output = nullptr;
        // With no process to wait for, status is still -1, which does not count as a normal exit,
        // so the result is -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid = -1;
    int input = -1;
    FILE* output = nullptr;
};

// The second client of a scenario, working on one object. Locally it is a second transaction of
// this process (a database is open in one process at a time); through the server it is a second
// process. Either answers a command as scenariopeer::Answer does.
class SecondClient {
public:
    // Binds the client to one object for its whole life. The caller has to check Started before
    // the first Ask. The base is kept by reference and must outlive this object.
    SecondClient(bool served, OdBase& base, const fs::path& dir, int port, const OdRef& ref)
        : served(served), base(base), ref(ref) {
        started = served ? peer.Start(dir, port, ref)
                         : second.RegisterResource(&base, nullptr) == 0;
    }
    ~SecondClient() {
        if (served) {
            peer.End();
        } else if (started) {
            second.DeregisterResource(&base);
        }
    }
    bool Started() const { return started; }
    std::string Ask(const std::string& command) {
        if (served) return peer.Ask(command);
        // Puts the second transaction in the place of the first client's for the length of one
        // command, so the begin and the commit or abort inside Answer act on it. The first
        // client's open transaction is put back afterwards, untouched by them.
        OdTransaction* own = base.SetOwnTransaction(&second);
        const std::string answer = scenariopeer::Answer(base, ref, command);
        base.SetOwnTransaction(own);
        return answer;
    }

private:
    const bool served;
    OdBase& base;
    const OdRef ref;
    // Both members exist in either case; served decides which of the two is used.
    PeerClient peer;
    OdTransaction second;
    bool started = false;
};

// ---- the scenarios ----------------------------------------------------------------------------

// What the fixture stored: person i is "personNN", aged (7 i) mod 24 (every age once), living in
// kCities[i mod 3]; the even ones hold two more addresses, in the other two cities.
struct PersonModel {
    std::string name;
    int32_t age = 0;
    std::string city;
    std::vector<std::string> others;
};

// Adds the stored persons, the model of them and the small helpers that turn results into text.
// The helpers write failures into the text as well, so a wrong code shows up as a difference
// between two strings.
class KernelScenarios : public KernelScenarioTest {
protected:
    void StorePersons() {
        // BeginTransaction answers the depth reached and CommitTransaction the depth left, hence 1
        // here and 0 at the end.
        ASSERT_EQ(base.BeginTransaction(), 1);
        for (int i = 0; i < kPersons; ++i) {
            PersonModel m;
            m.name = (i < 10 ? "person0" : "person") + std::to_string(i);
            // 7 and 24 have no common factor, so the 24 persons get the ages 0 to 23 without a
            // repeat. Person 5, for example, gets 35 mod 24 = 11 and person 15 gets 105 mod 24 =
            // 9.
            m.age = (i * 7) % kPersons;
            m.city = kCities[i % 3];
            OdObject* p = OdObject::Make(&base, OdString("Person"));
            ASSERT_NE(p, nullptr);
            *MemberOf<OdString>(p, "name") = OdString(m.name.c_str());
            *MemberOf<int32_t>(p, "age") = m.age;
            OdObject* home = MakeAddress(m.city);
            ASSERT_EQ(OdMemberAccessor(p, OdString("address")).Set(home, OdFLAT), 0);
            // MakeAddress leaves a hold on the object with its caller, which is given up once the
            // person has the address.
            home->Forget();
            if (i % 2 == 0) {
                OdObjectSet* set = nullptr;
                ASSERT_EQ(OdMemberAccessor(p, OdString("addresses")).Get(set), 0);
                ASSERT_NE(set, nullptr);
                for (int k = 1; k <= 2; ++k) {
                    m.others.push_back(kCities[(i + k) % 3]);
                    OdObject* other = MakeAddress(m.others.back());
                    ASSERT_EQ(set->Append(other, 1), 0);
                    other->Forget();
                }
            }
            // The addresses are not stored by calls of their own; the deep store of the person
            // takes them along.
            ASSERT_EQ(p->Store(OdDEEP), 0);
            OdRef ref;
            p->GetRef(ref);
            refs.push_back(ref);
            p->Forget();
            // Added in the same pass as the reference, so refs[i] and model[i] are the same
            // person.
            model.push_back(m);
        }
        ASSERT_EQ(base.CommitTransaction(), 0);
    }
    // The caller must call Forget on the result when done with it. The address is not stored here.
    OdObject* MakeAddress(const std::string& city) {
        OdObject* a = OdObject::Make(&base, OdString("Address"));
        EXPECT_NE(a, nullptr);
        *MemberOf<OdString>(a, "street") = OdString("Main street");
        *MemberOf<OdString>(a, "city") = OdString(city.c_str());
        return a;
    }

    // The names the query finds, in the order of its result, or a note of its failure.
    std::string Names(OdBase& on, const char* text, const char* parameter = nullptr) {
        OdEmbeddedOql query(text, &on);
        // Becomes the value of $1 in the query text.
        if (parameter) query << parameter;
        OdOnDemandSet* found = nullptr;
        const int code = query.oql_execute(found);
        // Takes over the set at once, so it is freed on the failure return too.
        std::unique_ptr<OdOnDemandSet> owned(found);
        if (code < 0 || !found) return "failed " + std::to_string(code);
        std::string names;
        for (long i = 0; i < static_cast<long>(found->GetNum()); ++i) {
            OdObject* object = nullptr;
            if (found->Get(object, i, OdSTART) != 0 || !object) {
                // An entry that cannot be read leaves a mark and the loop goes on, so the text
                // shows how many were lost and where.
                names += "unreadable ";
                continue;
            }
            names += Text(*MemberOf<OdString>(object, "name")) + " ";
            found->Unget(object);
        }
        return names;
    }
    // The names of the model's persons that pass, in store order.
    std::string ModelNames(const std::function<bool(const PersonModel&)>& keep) const {
        // Store order is also name order, because numbers below 10 are written with a leading
        // zero. That is why this text can be compared with queries ordered by name. Each name is
        // followed by a blank, the last one too, as in Names.
        std::string names;
        for (const PersonModel& m : model)
            if (keep(m)) names += m.name + " ";
        return names;
    }
    // "name age" of the object ref names as handle on reads it, or its error.
    static std::string Read(OdBase& on, const OdRef& ref) {
        OdOnDemand reference(ref, &on);
        OdObject* object = nullptr;
        const int code = reference.Get(object);
        if (code != 0 || !object) return "error " + std::to_string(code);
        const std::string text = Text(*MemberOf<OdString>(object, "name")) + " " +
                                 std::to_string(*MemberOf<int32_t>(object, "age"));
        reference.Unget(object);
        return text;
    }
    // The person's age set and stored inside the handle's current transaction.
    static int SetAge(OdBase& on, const OdRef& ref, int32_t age) {
        OdOnDemand reference(ref, &on);
        OdObject* object = nullptr;
        int code = reference.Get(object);
        // A Get that answers 0 but gives no object becomes -1, so that it is not taken for a
        // success.
        if (code != 0 || !object) return code ? code : -1;
        *MemberOf<int32_t>(object, "age") = age;
        code = object->Store();
        reference.Unget(object);
        return code;
    }
    std::string PersonName(int i) const { return model[static_cast<size_t>(i)].name; }
    // Gives the age as first stored, "person05 11" for person 5. An expectation about a person
    // changed by an earlier scenario cannot use it for the new age.
    std::string Person(int i) const {
        return PersonName(i) + " " + std::to_string(model[static_cast<size_t>(i)].age);
    }

    std::vector<OdRef> refs;
    std::vector<PersonModel> model;
};

// The table runs in order on one database: later scenarios see what earlier ones changed.
TEST_P(KernelScenarios, GiveWhatTheStoredDataHolds) {
    StorePersons();
    // An ASSERT in StorePersons returns from that function only, so the failure has to be checked
    // for here.
    ASSERT_FALSE(HasFatalFailure());
    OdMetaType* personDesc = GetMetaType(&dict, OdString("Person"));
    ASSERT_NE(personDesc, nullptr);
    const OdClassId person = personDesc->descid;

    // One line of the table. The expected side reads the model and never the database, so it does
    // not matter which of the two functions EXPECT_EQ evaluates first.
    struct Scenario {
        const char* name;
        std::function<std::string()> run;
        std::function<std::string()> expected;
    };
    const Scenario scenarios[] = {
        {"every stored person",
         [&] { return Names(base, "select p from p in PersonExtent order by p.name"); },
         [&] { return ModelNames([](const PersonModel&) { return true; }); }},
        {"get by reference", [&] { return Read(base, refs[5]) + ", " + Read(base, refs[17]); },
         [&] { return Person(5) + ", " + Person(17); }},
        {"index look-up",
         [&] { return Names(base, "select p from p in PersonExtent where p.age = 14"); },
         [&] { return ModelNames([](const PersonModel& m) { return m.age == 14; }); }},
        {"keyed search",
         [&] {
             std::unique_ptr<OdAllSet> extent(OdAllSet::Make(&base, OdString("Person")));
             if (!extent) return std::string("no extent");
             std::string text = "index " + std::to_string(extent->SortByIndex(OdString("byAge"), 0));
             // Age 9 belongs to person 15; nobody is 99, so that search must end with an error
             // code.
             for (int32_t age : {9, 99}) {
                 OdSrchSpec key{OdT_LONG, &age, 1};
                 OdObject* object = nullptr;
                 const int code = extent->baseSearch(&object, &key, 1, 1, nullptr, nullptr);
                 text += ", " + std::to_string(age) + ": ";
                 if (code != 0 || !object) {
                     text += "error " + std::to_string(code);
                     continue;
                 }
                 text += Text(*MemberOf<OdString>(object, "name"));
                 // The search leaves a hold on the object with the caller, which has to be given
                 // up.
                 object->Forget();
             }
             return text;
         },
         [&] {
             // ModelNames gives "person15 " with a blank at the end; the first 8 characters are
             // the bare name.
             return "index 0, 9: " +
                    ModelNames([](const PersonModel& m) { return m.age == 9; }).substr(0, 8) +
                    ", 99: error -2026";
         }},
        {"query with sort",
         [&] {
             return Names(base,
                          "select p from p in PersonExtent where p.age >= 18 order by p.age desc");
         },
         [&] {
             std::string names;
             // One person has each age, so a step down from 23 to 18 adds one name: person17 for
             // 23, then person10 for 22.
             for (int age = kPersons - 1; age >= 18; --age)
                 names += ModelNames([age](const PersonModel& m) { return m.age == age; });
             return names;
         }},
        {"extent walk with read-ahead",
         [&] {
             // The same moves with read-ahead 0, 1 and 3 (a served database loads the objects
             // ahead): steps forward, jumps into and out of the objects loaded ahead, steps back,
             // past the end.
             // Each refill lets the objects of the one before go, and so does the extent's end:
             // afterwards none of the persons is left in memory.
             std::string text;
             for (unsigned short ahead : {0, 1, 3}) {
                 std::string walk;
                 {
                     // The inner block ends the extent's life before the objects in memory are
                     // counted below.
                     std::unique_ptr<OdAllSet> extent(OdAllSet::Make(&base, OdString("Person")));
                     if (!extent) return std::string("no extent");
                     walk = "ahead " + std::to_string(extent->SetReadAhead(ahead)) + ":";
                     const auto at = [&](long pos, OdSeekMode mode) {
                         OdObject* object = nullptr;
                         const int code = extent->Get(object, pos, mode);
                         if (code != 0 || !object) return " error " + std::to_string(code);
                         std::string name = " " + Text(*MemberOf<OdString>(object, "name"));
                         // Each object is let go as soon as its name is taken, so what is still
                         // held afterwards could come only from the extent's own loading ahead.
                         object->Forget();
                         return name;
                     };
                     walk += at(0, OdSTART);
                     for (int i = 1; i < 9; ++i) walk += at(1, OdCURRENT);
                     walk += " |";
                     // One move a statement: the operands of + are not evaluated in order.
                     walk += at(5, OdSTART);
                     walk += at(6, OdSTART);
                     walk += at(1, OdCURRENT);
                     walk += at(-1, OdCURRENT);
                     walk += at(2, OdSTART);
                     walk += at(9, OdSTART);
                     walk += at(0, OdEND);
                     walk += at(1, OdCURRENT);
                 }
                 int held = 0;
                 for (const OdRef& ref : refs) {
                     OdObject* inMemory = nullptr;
                     // Adds up the answers for the stored persons; the expected sum is 0.
                     held += base.GetMgr()->IsInMemory(ref.GetObjId(), inMemory, nullptr);
                 }
                 text += walk + ", held " + std::to_string(held) + "\n";
             }
             return text;
         },
         [&] {
             // The extent walks in identity order, the order the persons were stored in.
             std::string walk = "ahead 0:";
             for (int i = 0; i < 9; ++i) walk += " " + PersonName(i);
             walk += " |";
             // The moves in turn: to 5, to 6, one on to 7, one back to 6, to 2, to 9 and to the
             // last person, 23. One step further gives the error.
             for (int i : {5, 6, 7, 6, 2, 9, kPersons - 1}) walk += " " + PersonName(i);
             walk += " error -2005, held 0\n";
             return walk + walk + walk;  // "ahead 0": SetReadAhead answered 0 each time
         }},
        {"cursor walk with filter",
         [&] {
             std::unique_ptr<OdAllSet> extent(OdAllSet::Make(&base, OdString("Person")));
             if (!extent) return std::string("no extent");
             OdQuery query(&base, OdQUERY_PREFIX);
             int32_t below = 8;
             // The filter lets ages below 8 through, which are eight persons at this point of the
             // table.
             if (const int r = query.PutMember(person, 1, OdT_LONG, 1, &below, OdCMPOP_LESS, 1, 0);
                 r != 0)
                 return "query " + std::to_string(r);
             if (const int r = extent->SetFilter(&query); r != 0)
                 return "filter " + std::to_string(r);
             std::string names;
             OdObject* object = nullptr;
             // The first Get goes to the start, the later ones move on by one. The first code that
             // is not 0, or a missing object, ends the walk.
             for (int code = extent->Get(object, 0, OdSTART); code == 0 && object;
                  code = extent->Get(object, 1, OdCURRENT)) {
                 names += Text(*MemberOf<OdString>(object, "name")) + " ";
                 object->Forget();
                 // Cleared so that the loop's check cannot see the object just let go, should the
                 // next Get leave the pointer alone.
                 object = nullptr;
             }
             return names;
         },
         [&] {
             // The walk follows the class's index on the age.
             std::string names;
             // In order of age the names are not in store order: after person00 comes person07,
             // whose age is 49 mod 24 = 1.
             for (int age = 0; age < 8; ++age)
                 names += ModelNames([age](const PersonModel& m) { return m.age == age; });
             return names;
         }},
        {"sub-query on a set member",
         [&] {
             return Names(base,
                          "select p from p in PersonExtent where exists a in p.addresses: "
                          "a.city = $1 order by p.name",
                          "Zug");
         },
         [&] {
             // Looks at the extra addresses and not at the home. Person 0 lives in Bern and passes
             // through its second extra address; person 2 lives in Zug but has extra addresses in
             // Bern and Chur, so it does not pass.
             return ModelNames([](const PersonModel& m) {
                 for (const std::string& c : m.others)
                     if (c == "Zug") return true;
                 return false;
             });
         }},
        {"nested transaction",
         [&] {
             std::string text;
             // An inner commit under an outer abort leaves nothing.
             text += std::to_string(base.BeginTransaction());
             text += std::to_string(base.BeginTransaction());
             text += " store " + std::to_string(SetAge(base, refs[1], 100));
             text += " commit " + std::to_string(base.CommitTransaction());
             text += " abort " + std::to_string(base.AbortTransaction());
             // Read after the outer abort, where the age must be back at 7.
             text += ": " + Read(base, refs[1]);
             // Both levels committed: the change is stored and found through the index.
             base.BeginTransaction();
             base.BeginTransaction();
             text += "; store " + std::to_string(SetAge(base, refs[1], 100));
             text += " commit " + std::to_string(base.CommitTransaction());
             text += " commit " + std::to_string(base.CommitTransaction());
             text += ": " + Read(base, refs[1]) + ", found " +
                     Names(base, "select p from p in PersonExtent where p.age = 100");
             return text;
         },
         [&] {
             // "12" is the two depths, 1 and 2, written side by side. The inner commit leaves
             // depth 1, the outer abort or commit depth 0.
             return "12 store 0 commit 1 abort 0: " + Person(1) + "; store 0 commit 1 commit 0: " +
                    PersonName(1) + " 100, found " + PersonName(1) + " ";
         }},
        {"delete",
         [&] {
             std::string text;
             base.BeginTransaction();
             {
                 // The block ends the reference before the commit.
                 OdOnDemand reference(refs[3], &base);
                 OdObject* object = nullptr;
                 text += "get " + std::to_string(reference.Get(object));
                 text += " delete " + std::to_string(object ? object->Delete() : -1);
                 if (object) reference.Unget(object);
             }
             text += " commit " + std::to_string(base.CommitTransaction());
             text += ": " + Read(base, refs[3]) + ", left " +
                     Names(base, "select p from p in PersonExtent where p.age < 22 order by p.name");
             return text;
         },
         [&] {
             // Person 1 is 100 since the nested transaction.
             return "get 0 delete 0 commit 0: error -2017, left " +
                    ModelNames([&](const PersonModel& m) {
                        // The model still has the old values. Person 3 was 21 and would pass the
                        // age test, so its absence shows the delete; person 1 is still 7 in the
                        // model and must be taken out by name.
                        return m.age < 22 && m.name != PersonName(3) && m.name != PersonName(1);
                    });
         }},
        {"lock conflict between two clients",
         [&] {
             SecondClient other(GetParam().served, base, dir, port, refs[0]);
             if (!other.Started()) return std::string("no second client");
             const OdLockSpec write(OdLOCK_WRITE, OdFLAT);
             std::string text;
             base.BeginTransaction();
             OdOnDemand mine(refs[0], &base);
             OdObject* first = nullptr;
             text += "get " + std::to_string(mine.Get(first));
             text += " lock " + std::to_string(first ? first->Lock(&write) : -1);
             // The first client's transaction is still open and holds the write lock. The other
             // client can get the object all the same; it is its lock that is refused.
             text += ", other " + other.Ask("lock");
             if (first) mine.Unget(first);
             text += ", abort " + std::to_string(base.AbortTransaction());
             text += ", other " + other.Ask("lock");
             return text;
         },
         [] {
             return std::string(
                 "get 0 lock 0, other get 0 lock -2041, abort 0, other get 0 lock -2041");
         }},
        {"watch",
         [&] {
             // The first client watches person 5; the second client stores it with a new age.
             std::string text;
             {
                 // Declared before the recorder and the watch, so the second client is still there
                 // while they are taken down.
                 SecondClient other(GetParam().served, base, dir, port, refs[5]);
                 if (!other.Started()) return std::string("no second client");
                 NoteRecorder recorder;
                 OdWatchSpec spec = recorder.StoreWatch();
                 // The callback is registered before the watch that names it is set. At the end
                 // the order is reversed: first the watch is unset, then the callback
                 // unregistered, both while the recorder still exists.
                 text = "register " + std::to_string(base.GetMgr()->RegisterCallback(&spec));
                 OdOnDemand mine(refs[5], &base);
                 OdObject* watched = nullptr;
                 text += " get " + std::to_string(mine.Get(watched));
                 text += " watch " + std::to_string(watched ? watched->Watch(&spec) : -1);
                 text += ", other " + other.Ask("store 40");
                 text += ", notes";
                 // Waits for the first note, as it can arrive later than the other client's
                 // answer.
                 for (int kind : recorder.Kinds()) text += " " + std::to_string(kind);
                 text += ", unset " + std::to_string(watched ? watched->UnsetWatch(&spec) : -1);
                 if (watched) mine.Unget(watched);
                 base.GetMgr()->UnregisterCallback(&spec);
             }
             // Read after the block, when this client has let go of the person it was watching.
             return text + ": " + Read(base, refs[5]);
         },
         [&] {
             return "register 0 get 0 watch 0, other get 0 store 0 commit 0, notes 1, unset 0: " +
                    PersonName(5) + " 40";
         }},
    };
    // EXPECT_EQ lets the loop go on after a difference, so one run reports on the whole table. A
    // later scenario may then fail merely because an earlier one did not make its change.
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        EXPECT_EQ(scenario.run(), scenario.expected());
    }
}

INSTANTIATE_TEST_SUITE_P(Places, KernelScenarios,
                         ::testing::Values(Place{"Local", false}, Place{"Served", true}),
                         [](const ::testing::TestParamInfo<Place>& info) {
                             // Becomes the last part of the test's name, so a Place needs a unique
                             // name made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
