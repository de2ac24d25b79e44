// The command line rkv --query RUN QUERY [--int N|--float X|--string TEXT|--date M/D/Y]...: an
// object query on a run's database, the values bound to $1, $2, ... in the order given.
#pragma once

#include <string>
#include <vector>

struct FQueryValue {
    enum Kind { kInt, kFloat, kString, kDate };
    Kind kind;
    std::string text;
};

struct FQueryCommand {
    std::string run;    // the run's directory
    std::string query;  // the query text
    std::vector<FQueryValue> values;
};

// True when the arguments ask for a query (the first one is --query).
bool IsQueryCommandLine(int argc, const char* const* argv);
// Reads the arguments after the program name; false with error set for anything else (a value
// that does not read as its kind included).
bool ParseQueryCommand(int argc, const char* const* argv, FQueryCommand& command,
                       std::string& error);
// Opens the run as rkv --calc does, runs the query and prints the result on standard output as
// the query library's result printer does. 0; 3 when the run cannot be opened or the query fails
// (the error report on standard error).
int RunQueryCommand(const FQueryCommand& command);
