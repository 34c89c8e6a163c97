// simdjson's DOM parse, a reading peer for scale, in a translation unit of
// its own (its header is large and wants its own inlining).
#pragma once

#include <memory>
#include <string>

namespace QXBENCH {

class SimdjsonPeer {
public:
    // Copies the text into simdjson's padded buffer.
    explicit SimdjsonPeer(const std::string& strText);
    ~SimdjsonPeer();
    SimdjsonPeer(const SimdjsonPeer&) = delete;
    SimdjsonPeer& operator=(const SimdjsonPeer&) = delete;

    // One parse of the whole text with the parser kept between parses, as
    // simdjson is meant to be used; false when the text is not JSON.
    bool Parse();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace QXBENCH
