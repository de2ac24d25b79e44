// Stream output of database strings and object names.
#include <appsvc/format.h>

#include <odcore/odobject.h>
#include <odtypes/odstring.h>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

// Hands use the characters of string (in the default 8-bit code set) and their count, cut to the
// limit; nothing when the string has no text.
template <class Use>
void WithCharacters(const OdString& string, Use&& use) {
    const OdString* text = &string;
    OdString narrowed;
    if (string.UnitSize() != 1) {
        narrowed = string;
        narrowed.SetCodeSet(OdString::GetDefault8CodeSet());
        text = &narrowed;
    }
    const char* characters = text->StrGet();
    if (characters == nullptr) return;
    use(characters, std::min(std::strlen(characters), kFormatTextLimit));
}

}  // namespace

std::ostream& FormatOdString(std::ostream& stream, const OdString& string) {
    WithCharacters(string, [&](const char* characters, std::size_t length) {
        stream.write(characters, static_cast<std::streamsize>(length));
    });
    return stream;
}

const char* OdStringText(const OdString& string, char (&buffer)[kFormatTextLimit + 1]) {
    buffer[0] = '\0';
    WithCharacters(string, [&](const char* characters, std::size_t length) {
        std::memcpy(buffer, characters, length);
        buffer[length] = '\0';
    });
    return buffer;
}

std::ostream& FormatObjectName(std::ostream& stream, const OdObject* object) {
    if (object == nullptr) return stream << "<<null OdObject>>";
    OdString info;
    object->GetInfo(&info);
    return FormatOdString(stream, info);
}
