// Stream output of database strings and object names.
#include <appsvc/format.h>

#include <odcore/odobject.h>
#include <odtypes/odstring.h>

#include <algorithm>
#include <cstring>
#include <ostream>

std::ostream& FormatOdString(std::ostream& stream, const OdString& string) {
    const OdString* text = &string;
    OdString narrowed;
    if (string.UnitSize() != 1) {
        narrowed = string;
        narrowed.SetCodeSet(OdString::GetDefault8CodeSet());
        text = &narrowed;
    }
    const char* characters = text->StrGet();
    if (characters == nullptr) return stream;
    const std::size_t length = std::min(std::strlen(characters), kFormatTextLimit);
    return stream.write(characters, static_cast<std::streamsize>(length));
}

std::ostream& FormatObjectName(std::ostream& stream, const OdObject* object) {
    if (object == nullptr) return stream << "<<null OdObject>>";
    OdString info;
    object->GetInfo(&info);
    return FormatOdString(stream, info);
}
