#pragma once
// Internal to odintl: the built-in objects that a client's object of the same id replaced come
// back into force when the client's object is destroyed.
#include <cstdint>

class OdCodeSet;
class OdLanguage;

namespace odintl_builtin {

void RememberCodeSet(OdCodeSet* codeSet);
void RememberLanguage(OdLanguage* language);

}  // namespace odintl_builtin
