// Every regular file under a directory with its bytes: compared before and after an operation
// that must change nothing; and a damage done to a data file on purpose.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

inline std::map<std::string, std::string> FileSnapshot(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(directory)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Flips a bit of the root record's checksum in the data file: a plain open then answers -2602,
// while a rewrite still reads the record. The checksum follows the format word 0x510, which the
// record repeats 18 bytes on. False when no root record was found.
inline bool FlipRootRecordChecksum(const std::string& dataFile) {
    std::string bytes;
    {
        std::ifstream in(dataFile, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string format("\x10\x05\x00\x00", 4);
    size_t at = bytes.find(format);
    while (at != std::string::npos && bytes.compare(at + 18, 4, format) != 0)
        at = bytes.find(format, at + 1);
    if (at == std::string::npos) return false;
    bytes[at + 4] = static_cast<char>(bytes[at + 4] ^ 0x01);
    std::ofstream(dataFile, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}
