// The fuzz targets. Each runs one input and answers the empty string when
// every rule held, otherwise what broke; the libFuzzer programs stop on a
// non-empty answer, the corpus replay fails its test with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QXHARDEN {

// Arbitrary bytes as a JSON document: every read operation on every root
// name, once with the whole input per read and once in small pieces.
std::string FuzzReader(const uint8_t* pData, size_t nSize);
// A document that reads is written back and must read again to an equal
// tree; writing that again must give the same text.
std::string FuzzRoundTrip(const uint8_t* pData, size_t nSize);
// Bytes decoded into an error container for ParamsToError.
std::string FuzzErrorContainer(const uint8_t* pData, size_t nSize);
// A status and a body through the HTTP connection's answer handling.
std::string FuzzHttpAnswer(const uint8_t* pData, size_t nSize);
// Arbitrary bytes through the reader's fast and plain paths, whole, in
// pieces and under an input limit: the same values, errors and positions.
std::string FuzzDifferential(const uint8_t* pData, size_t nSize);

// Raw bytes through the server's HTTP engine into its dispatch (native
// builds with the server only).
std::string FuzzServer(const uint8_t* pData, size_t nSize);

struct Target {
    const char* m_szName;  // also the corpus folder's name
    std::string (*m_pRun)(const uint8_t* pData, size_t nSize);
};
extern const Target TARGETS[5];
extern const Target SERVER_TARGETS[1];

}  // namespace QXHARDEN

// The table a program runs: TARGETS unless its build names another.
#ifndef QXFUZZ_TABLE
#define QXFUZZ_TABLE TARGETS
#endif

namespace QXHARDEN {

}  // namespace QXHARDEN
