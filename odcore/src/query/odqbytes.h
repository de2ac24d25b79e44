// Little-endian field encoding of the query records (byte-order mode 1), and the type manager the
// query code converts values with.
#pragma once

#include <odtypes/odobjid.h>

#include <cstdint>
#include <vector>

class OdBase;
class OdTypeMgr;

namespace odq {

inline void Put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void PutClassId(std::vector<unsigned char>& out, const OdClassId& id) {
    Put16(out, id.GetClass());
    Put16(out, id.GetVersion());
}
inline void Set32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint16_t Get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
           (uint32_t{p[3]} << 24);
}
inline OdClassId ReadClassId(const unsigned char* p) { return OdClassId(Get16(p), Get16(p + 2)); }

// The database's type manager, else the process default.
OdTypeMgr* TypeMgrOf(const OdBase* base);

}  // namespace odq
