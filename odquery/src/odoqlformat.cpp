// The date and time formats of query literals.
#include <odquery/odoqlformat.h>

#include <cstring>
#include <string>

#include "oqltext.h"

// Keeps a fixed default format and an optional current one for a kind of date or time literal. Set
// stores a format only after it passes validation, Reset returns to the default, and Get answers a
// copy. These calls take the lock, as the four global formats are shared by their users.
OdOqlFormat::OdOqlFormat(const char* defaultFormat) : Default(defaultFormat) {
    DirectiveCount = CountDirectives(Default);
}

OdOqlFormat::~OdOqlFormat() = default;

OdString OdOqlFormat::Get() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Current ? *Current : Default;
}

int OdOqlFormat::Set(const OdString& format) {
    std::lock_guard<std::mutex> guard(Lock);
    const int code = ValidateLocked(format);
    if (code != 0) return code;
    Current = std::make_unique<OdString>(format);
    return 0;
}

void OdOqlFormat::Reset() {
    std::lock_guard<std::mutex> guard(Lock);
    Current.reset();
}

int OdOqlFormat::Validate(const OdString& format) {
    std::lock_guard<std::mutex> guard(Lock);
    return ValidateLocked(format);
}

// The caller must hold Lock, since DirectiveCount may be written here. For the date default with
// its 3 directives, "%d.%m.%Y" answers 0, "%d.%m" answers 1 and "%d,%m,%Y" answers 2 for the
// comma.
int OdOqlFormat::ValidateLocked(const OdString& format) {
    if (DirectiveCount <= 0) DirectiveCount = CountDirectives(Default);
    if (DirectiveCount <= 0) return 3;
    if (CountDirectives(format) != DirectiveCount) return 1;
    static const char kAllowed[] = " %-./:HMSYdemy";
    const std::string text = OqlBytes(format);
    // strchr also finds the terminating zero, hence the separate test for '\0'.
    for (char c : text)
        if (std::strchr(kAllowed, c) == nullptr || c == '\0') return 2;
    return 0;
}

int OdOqlFormat::CountDirectives(const OdString& format) {
    int count = 0;
    for (char c : OqlBytes(format))
        if (c == '%') ++count;
    return count;
}

namespace {
// Made at load time in this order, destroyed in reverse order at unload.
OdOqlFormat g_date("%m/%d/%Y");
OdOqlFormat g_time("%H:%M:%S");
OdOqlFormat g_dateTime("%m/%d/%Y %H:%M:%S");
OdOqlFormat g_interval("%d %H:%M:%S");
}  // namespace

OdOqlFormat& OdOqlDateFormat() { return g_date; }
OdOqlFormat& OdOqlTimeFormat() { return g_time; }
OdOqlFormat& OdOqlDateTimeFormat() { return g_dateTime; }
OdOqlFormat& OdOqlIntervalFormat() { return g_interval; }
