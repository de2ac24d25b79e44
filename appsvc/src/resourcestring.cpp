// String modules and the one-text loader.
#include <appsvc/resourcestring.h>

#include <algorithm>
#include <cstring>

// The size counts the terminator: with size 10, "Storing..." is cut to "Storing.." and 9 is
// returned. A result of 0 can mean an unusable buffer, an unknown id or an empty text.
int FStringModule::LoadString(int id, char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) return 0;
    const char* text = Find(id);
    if (text == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    const std::size_t length = std::min<std::size_t>(std::strlen(text), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

const char* FStringTable::Find(int id) const {
    auto found = texts.find(id);
    return found != texts.end() ? found->second.c_str() : nullptr;
}

FResourceString::FResourceString(const FStringModule* module, int size)
    : module(module), size(size) {
    if (module != nullptr && size >= 1) buffer = new char[static_cast<std::size_t>(size) + 1]();
}

FResourceString::~FResourceString() {
    delete[] buffer;
}

// The text sits in the object's own buffer, so the next Load overwrites it and the destructor
// frees it. Copy it if it must last longer.
const char* FResourceString::Load(int id) {
    static const char empty[] = "";
    if (buffer == nullptr) return empty;
    return module->LoadString(id, buffer, size) > 0 ? buffer : empty;
}
