/*
 * Turns an OdString into a std::string, a null text pointer giving an empty one.
 */
#include "oqltext.h"

std::string OqlBytes(const OdString& text) {
    if (text.UnitSize() <= 1) return text.StrGet() ? std::string(text.StrGet()) : std::string();
    OdString copy(text);
    copy.SetCodeSet(OdString::GetDefault8CodeSet());
    return copy.StrGet() ? std::string(copy.StrGet()) : std::string();
}
