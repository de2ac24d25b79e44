// rkv --query: an object query on a run's database.
#include "querycommand.h"

#include "runkernel.h"

#include <odquery/odoql.h>
#include <odquery/odoqlconsole.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqlvalue.h>

#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odtypes/oddate.h>
#include <odtypes/odtypemgr.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

// The same exit code that main gives for arguments it cannot parse.
constexpr int kQueryFailed = 3;

// The result printer's lines on standard output, ended the way this system ends lines.
class FStdoutConsole : public _OdOqlConsole {
public:
    void write(const char* text) override {
        // Streaming a null char pointer is undefined behaviour, so null text prints nothing.
        if (text) std::cout << text;
    }
    void terminateLine() override { std::cout << '\n'; }
    void flush() override { std::cout.flush(); }
};

// Accepts a decimal number only if it uses up the whole text: "12x" stops at the x and is refused.
// Overflow shows only in errno, which is therefore cleared first. Empty text needs its own test,
// because end then points at the terminator just as after a good number. value is left alone on
// failure.
bool ReadLong(const std::string& text, int64_t& value) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0') return false;
    value = v;
    return true;
}

// Follows the same whole-text rule as ReadLong, but value is written even when the answer is
// false.
bool ReadDouble(const std::string& text, double& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && *end == '\0';
}

bool ReadDate(const std::string& text, OdDate& date) {
    int month = 0, day = 0, year = 0;
    char tail = 0;
    // The extra %c catches trailing characters: "3/4/2020x" converts four items instead of three
    // and is refused.
    if (std::sscanf(text.c_str(), "%d/%d/%d%c", &month, &day, &year, &tail) != 3) return false;
    // The ranges are checked before the casts, since a month of 257 would narrow to 1 in eight
    // bits. A day that passes them but may not exist, such as 2/30, is left to IsDate.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || year > 9999) return false;
    date = OdDate(static_cast<int16_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(day));
    return date.IsDate() == 1;
}

// Binds value to parameter number of tree: false when it does not read as its kind.
bool Bind(OdOqlTree& tree, OdBase* base, int32_t number, const FQueryValue& value) {
    switch (value.kind) {
    case FQueryValue::kInt: {
        int64_t v = 0;
        if (!ReadLong(value.text, v)) return false;
        // The width follows the value: 2147483647 is bound as 4 bytes, 2147483648 as 8 bytes with
        // a different type number.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            const int32_t narrow = static_cast<int32_t>(v);
            return tree.BindParameter(number, new OdOqlDirectValue(&narrow, 4), 2) == 0;
        }
        return tree.BindParameter(number, new OdOqlDirectValue(&v, 8), 26) == 0;
    }
    case FQueryValue::kFloat: {
        double v = 0;
        if (!ReadDouble(value.text, v)) return false;
        return tree.BindParameter(number, new OdOqlDirectValue(&v, 8), 3) == 0;
    }
    case FQueryValue::kString:
        return tree.BindParameter(number, new OdOqlStringValue(OdString(value.text.c_str())), 11) == 0;
    case FQueryValue::kDate: {
        OdDate date(1, 1, 1);
        if (!ReadDate(value.text, date)) return false;
        OdTypeMgr* types = base ? base->GetTypeMgr() : nullptr;
        // The date's length comes from the base's type manager when there is one, otherwise from
        // the size of the C++ object.
        const int32_t size = types ? types->MemLenGet(12, 1) : static_cast<int32_t>(sizeof date);
        return tree.BindParameter(number, new OdOqlDirectValue(&date, size), 12) == 0;
    }
    }
    return false;
}

}  // namespace

// Looks at the first argument only, so --query further along does not select this mode.
bool IsQueryCommandLine(int argc, const char* const* argv) {
    return argc > 0 && std::string(argv[0]) == "--query";
}

bool ParseQueryCommand(int argc, const char* const* argv, FQueryCommand& command,
                       std::string& error) {
    if (argc < 3 || std::string(argv[0]) != "--query") {
        error = "--query needs the run's directory and the query";
        return false;
    }
    command.run = argv[1];
    command.query = argv[2];
    // The order of the options matters: RunQueryCommand binds the values to parameters by their
    // position in command.values.
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        FQueryValue value{FQueryValue::kInt, ""};
        if (option == "--int") {
            value.kind = FQueryValue::kInt;
        } else if (option == "--float") {
            value.kind = FQueryValue::kFloat;
        } else if (option == "--string") {
            value.kind = FQueryValue::kString;
        } else if (option == "--date") {
            value.kind = FQueryValue::kDate;
        } else {
            error = "unknown argument '" + option + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = option + " needs a value";
            return false;
        }
        // The next argument is taken whatever it looks like, so "--int -5" and "--string --date"
        // both work.
        value.text = argv[++i];
        int64_t number = 0;
        double real = 0;
        OdDate date(1, 1, 1);
        // The converted values are thrown away and only the text is kept; Bind converts it again
        // with the same functions. Reading it here reports a bad value before the database is
        // opened. Text for --string always passes, even when empty.
        const bool readable = value.kind == FQueryValue::kInt     ? ReadLong(value.text, number)
                              : value.kind == FQueryValue::kFloat ? ReadDouble(value.text, real)
                              : value.kind == FQueryValue::kDate  ? ReadDate(value.text, date)
                                                                  : true;
        if (!readable) {
            error = "'" + value.text + "' is no value for " + option;
            return false;
        }
        command.values.push_back(value);
    }
    return true;
}

int RunQueryCommand(const FQueryCommand& command) {
    std::error_code ignored;
    const std::filesystem::path run = std::filesystem::absolute(command.run, ignored);
    if (!std::filesystem::is_directory(run, ignored)) {
        std::cerr << "rkv: cannot open run '" << command.run << "': no such directory\n";
        return kQueryFailed;
    }
    FRunKernel kernel(run);
    if (!kernel.Started()) {
        std::cerr << "rkv: cannot open run '" << command.run
                  << "': the database kernel did not start\n";
        return kQueryFailed;
    }
    OdBase* base = nullptr;
    const int opened = kernel.OpenRun(base);
    if (base == nullptr) {
        std::cerr << "rkv: cannot open run '" << command.run << "' (" << opened << ")\n";
        return kQueryFailed;
    }
    int code = 0;
    {
        // The inner block ends the engine and the result before the base is given back below.
        OdOql engine(base);
        // Parameters count from 1, so values[0] goes to parameter 1. Binding comes before the
        // query runs.
        for (size_t i = 0; i < command.values.size(); ++i)
            Bind(*engine.GetTree(), base, static_cast<int32_t>(i + 1), command.values[i]);
        OdOqlResult* result = nullptr;
        code = engine.Query(OdString(command.query.c_str()), result);
        // Ownership is taken before the code is looked at, so a result is also freed when the
        // query fails. Being declared after the engine, it is destroyed first.
        std::unique_ptr<OdOqlResult> owned(result);
        // Only negative codes are failures; a code of 0 or more without a result prints nothing
        // and still exits with 0.
        if (code < 0) {
            OdString report;
            engine.GetOqlErrMsg(report);
            std::cerr << "rkv: the query failed (" << code << ")\n"
                      << (report.StrGet() ? report.StrGet() : "");
        } else if (owned) {
            FStdoutConsole out;
            OdOqlConsole console(&out);
            owned->Print(console);
            console.flush();
        }
    }
    kernel.Root()->UngetBase(base);
    return code < 0 ? kQueryFailed : 0;
}
