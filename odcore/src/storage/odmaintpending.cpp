// Stand-ins for the reorganisation, reindex and index-update workers while this library is built
// without them (src/storage/odreorg*.cpp, odupdateindex*.cpp): weak definitions, replaced at link
// time by the workers' own. Each answers -2999 ("not yet implemented") and changes nothing.
#include <odcore/odadmin.h>
#include <odcore/odreorg.h>

#include <odbasics/oderror.h>

__attribute__((weak)) int OdLocalAdmin::Reorg() { return OdERR_NOT_IMPLEMENTED; }
__attribute__((weak)) int OdLocalAdmin::ReIndex() { return OdERR_NOT_IMPLEMENTED; }
__attribute__((weak)) int OdLocalAdmin::UpdateIndex() { return OdERR_NOT_IMPLEMENTED; }
__attribute__((weak)) int OdLocalAdmin::GetReorgFileNames(OdString&, OdString&, unsigned short&) {
    return OdERR_ILLEGAL_FUNCTION_CALL;
}
__attribute__((weak)) int OdReplaceByReorgFile(const OdString&, const OdString&) {
    return OdERR_NOT_IMPLEMENTED;
}
__attribute__((weak)) int OdDiscardReorgFile(const OdString&) { return 0; }
