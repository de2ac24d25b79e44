// Helpers of the index tests: the parts of a stream as texts, and a sink that captures what the
// console or debugger stream writes.
#pragma once

#include <odcore/odindexstream.h>

#include <odsys/smp_io.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The text of a part; "<null>" for a part without address.
inline std::string PartText(const OdIndexDataStream& stream, uint32_t part) {
    void* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(stream.Get(data, length, part), 0);
    return data ? std::string(static_cast<const char*>(data), length) : std::string("<null>");
}

inline std::vector<std::string> Parts(const OdIndexDataStream& stream) {
    std::vector<std::string> parts;
    for (uint32_t i = 0; i < stream.GetCount(); ++i) parts.push_back(PartText(stream, i));
    return parts;
}

// Expects the part to read as a null address with the given length.
inline void ExpectNullPart(const OdIndexDataStream& stream, uint32_t part, uint32_t expected) {
    void* data = reinterpret_cast<void*>(0x1);
    uint32_t length = expected + 1;
    ASSERT_EQ(stream.Get(data, length, part), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, expected);
}

class CaptureSink : public _smp_io {
public:
    void writeOutput(const char* text, int length) override {
        out.append(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length));
    }
    void flush() override {}
    std::string out;
};
