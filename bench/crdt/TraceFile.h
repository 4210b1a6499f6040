#pragma once
// The editing-trace format: {"startContent", "endContent", "txns": [{"patches": [[pos, del, "ins"]]}]}.
// Inserted text is kept in one buffer so loading does not distort the memory figures.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantu::bench {

struct TracePatch
{
    uint32_t pos;
    uint32_t del;
    uint32_t insOffset; // into Trace::inserted
    uint32_t insLength;
    bool lastOfTxn;
};

struct Trace
{
    std::u16string endContent;
    std::u16string inserted;
    std::vector<TracePatch> patches;
};

// Reads a trace file, gzip-compressed or plain; nullopt with a message on stderr when it cannot.
std::optional<Trace> loadTrace(const std::string &path);
// Reads a whole file, inflating gzip when built with zlib.
std::optional<std::string> readMaybeGzip(const std::string &path);

} // namespace vantu::bench
