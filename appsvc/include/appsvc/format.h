#pragma once
// Text-stream output of a database string and of a persistent object's information text, used by
// the tables, the calculation diagnostics and the exceptions log.
#include <cstddef>
#include <iosfwd>

class OdString;
class OdObject;

// The longest text either function writes, in characters.
inline constexpr std::size_t kFormatTextLimit = 255;

// Writes the text of string (a 16-bit string converted to the default 8-bit code set first), cut
// to its first 255 characters. Returns the stream.
std::ostream& FormatOdString(std::ostream& stream, const OdString& string);
// The same text as FormatOdString writes, zero-terminated in buffer, without a stream: an 8-bit
// string is copied as it stands, allocating nothing (labels are made by the thousand). Returns
// buffer.
const char* OdStringText(const OdString& string, char (&buffer)[kFormatTextLimit + 1]);
// Writes object's information text (OdObject::GetInfo; the run's input objects answer with their
// name), cut to 255 characters; "<<null OdObject>>" for no object. Returns the stream.
std::ostream& FormatObjectName(std::ostream& stream, const OdObject* object);
