// Output stream of the JSON writer: collects bytes in a fixed block and hands
// full blocks to a platform byte stream. The writer calls Put for every byte,
// so Put stays inline and only the hand-over is out of line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qxstd/errors.h"
#include "qxstd/streams.h"
#include "std/memory/qxmembuffers.h"

namespace QXOAPI {

class WriteBuffer {
public:
    typedef char Ch;

    // The stream's reference is taken first and held by a smart pointer, so
    // that it is released even when a check below raises.
    WriteBuffer(QXSTDSTM::SeqWriteStream* pWriteStream, int32_t nBufferSize)
        : m_pStream(pWriteStream), m_oBuffer(0), m_pBytes(nullptr), m_pPut(nullptr), m_pEnd(nullptr) {
        QXSTD_Check(m_pStream.get() != nullptr, "pWriteStream", Src(), __LINE__);
        QXSTD_Check(nBufferSize > 0, "nBufferSize", Src(), __LINE__);
        m_oBuffer.Allocate(static_cast<uint32_t>(nBufferSize));
        m_pBytes = m_oBuffer.GetData();
        m_pPut = m_pBytes;
        m_pEnd = m_pBytes + nBufferSize;
    }
    WriteBuffer(const WriteBuffer&) = delete;
    WriteBuffer& operator=(const WriteBuffer&) = delete;

    // One comparison per byte: below the block's end the index is in range
    // and the position stays within the block, which are the checks the
    // full path makes.
    void Put(char c) {
        if (__builtin_expect(m_pPut == m_pEnd, 0)) WriteFull();
        *m_pPut++ = static_cast<uint8_t>(c);
    }

    // A JSON string of n characters, quoted and escaped as RapidJSON's Writer
    // escapes UTF-8 text: the quotation mark, the backslash and the control
    // characters are escaped, every other byte goes out as it is. Wide text
    // must be ASCII here. Runs without an escape are copied a block's room at
    // a time; a full block goes out when the next byte comes, as with Put.
    template <class T>
    void PutString(const T* p, size_t n) {
        Put('"');
        PutText(p, n);
        Put('"');
    }
    // The characters of a string without its quotation marks; a string may
    // be put in several parts.
    template <class T>
    void PutText(const T* p, size_t n);
    // Wide text as UTF-8: puts it up to its first NUL, or up to the first
    // unit that is no well-formed character (a lone surrogate, a value
    // beyond Unicode), and answers the units put. Well-formed text has one
    // UTF-8 form; what the rest becomes is the platform converter's to say.
    size_t PutWideText(const wchar_t* p);

    // Hands the waiting bytes to the stream.
    void Flush();

    friend void PutUnsafe(WriteBuffer& o, char c) { o.Put(c); }
    // Blocks go out whole, so nothing is reserved ahead.
    friend void PutReserve(WriteBuffer&, size_t) {}

private:
    static const char* Src() { return "include/std/io/writebuffer"; }
    // The block is full: hand it over whole and start again at 0.
    void WriteFull();

    static bool NeedsEscape(uint32_t c) { return c < 0x20 || c == '"' || c == '\\'; }
    template <class T>
    void PutEscape(T c);

    QXSTD::CAutoPtr<QXSTDSTM::SeqWriteStream> m_pStream;
    MemBuffer m_oBuffer;
    uint8_t* m_pBytes;  // m_oBuffer's data
    uint8_t* m_pPut;    // where the next byte goes: the bytes before it wait
    uint8_t* m_pEnd;    // the block's end
};

// Out of line on purpose: this runs once per block, Put once per byte.
__attribute__((noinline)) inline void WriteBuffer::WriteFull() {
    const ptrdiff_t nSpaceInBuffer = m_pEnd - m_pPut;
    QXSTD::assertion_check(nSpaceInBuffer >= 0, "nSpaceInBuffer >= 0", Src(), __LINE__);
    m_pStream->Write(static_cast<uint32_t>(m_pEnd - m_pBytes), m_pBytes);
    m_pPut = m_pBytes;
}

__attribute__((noinline)) inline void WriteBuffer::Flush() {
    if (m_pPut == m_pBytes) return;
    m_pStream->Write(static_cast<uint32_t>(m_pPut - m_pBytes), m_pBytes);
    m_pPut = m_pBytes;
}

template <class T>
__attribute__((noinline)) void WriteBuffer::PutEscape(T c) {
    static const char HEX[] = "0123456789ABCDEF";
    const uint32_t u = static_cast<uint32_t>(c);
    Put('\\');
    switch (u) {
        case '"': Put('"'); return;
        case '\\': Put('\\'); return;
        case '\b': Put('b'); return;
        case '\t': Put('t'); return;
        case '\n': Put('n'); return;
        case '\f': Put('f'); return;
        case '\r': Put('r'); return;
        default:
            Put('u');
            Put('0');
            Put('0');
            Put(HEX[u >> 4]);
            Put(HEX[u & 0xF]);
    }
}

template <class T>
inline void WriteBuffer::PutText(const T* p, size_t n) {
    const T* const pEnd = p + n;
    while (p < pEnd) {
        if (m_pPut == m_pEnd) WriteFull();
        // As many characters as the block has room for, up to an escape.
        size_t nRun = static_cast<size_t>(pEnd - p);
        const size_t nRoom = static_cast<size_t>(m_pEnd - m_pPut);
        if (nRun > nRoom) nRun = nRoom;
        uint8_t* pOut = m_pPut;
        size_t i = 0;
        if (sizeof(T) == 1) {
            // Eight bytes at a time while none of them is below 0x20, a
            // quotation mark or a backslash.
            for (; i + 8 <= nRun; i += 8) {
                uint64_t w;
                std::memcpy(&w, p + i, 8);
                const uint64_t nOnes = 0x0101010101010101ull, nHigh = 0x8080808080808080ull;
                const uint64_t wQuote = w ^ (nOnes * '"'), wSlash = w ^ (nOnes * '\\');
                // A byte below 0x20, or zero after the xor, sets its high bit
                // in one of these; bytes of 0x80 and above are excluded.
                const uint64_t nHit = ((w - nOnes * 0x20) | (wQuote - nOnes) | (wSlash - nOnes)) & ~w & nHigh;
                if (nHit) break;
                std::memcpy(pOut + i, p + i, 8);
            }
        }
        for (; i < nRun; ++i) {
            const uint32_t c = static_cast<uint32_t>(p[i]);
            if (NeedsEscape(c)) break;
            pOut[i] = static_cast<uint8_t>(c);
        }
        m_pPut = pOut + i;
        p += i;
        if (i < nRun) PutEscape(*p++);
    }
}

inline size_t WriteBuffer::PutWideText(const wchar_t* p) {
    const wchar_t* const pStart = p;
    for (;;) {
        // ASCII: as many as the block has room for, up to an escape or a
        // unit above ASCII.
        if (m_pPut == m_pEnd) {
            if (*p == 0) break;
            WriteFull();
        }
        uint8_t* pOut = m_pPut;
        const size_t nRoom = static_cast<size_t>(m_pEnd - pOut);
        size_t i = 0;
        uint32_t c = 0;
        for (; i < nRoom; ++i) {
            c = static_cast<uint32_t>(p[i]);
            if (c - 0x20 >= 0x60 || c == '"' || c == '\\') break;
            pOut[i] = static_cast<uint8_t>(c);
        }
        m_pPut = pOut + i;
        p += i;
        if (i == nRoom) continue;
        if (c == 0) break;
        if (c < 0x80) {
            PutEscape(*p++);
            continue;
        }
        if (c < 0x800) {
            Put(static_cast<char>(0xC0 | (c >> 6)));
            Put(static_cast<char>(0x80 | (c & 0x3F)));
            ++p;
            continue;
        }
        if (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF)) {
            Put(static_cast<char>(0xE0 | (c >> 12)));
            Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            Put(static_cast<char>(0x80 | (c & 0x3F)));
            ++p;
            continue;
        }
        uint32_t cp;
        if (sizeof(wchar_t) == 2) {
            // A high surrogate with its low one.
            const uint32_t c2 = static_cast<uint32_t>(p[1]);
            if (c > 0xDBFF || c2 < 0xDC00 || c2 > 0xDFFF) break;
            cp = 0x10000 + ((c - 0xD800) << 10) + (c2 - 0xDC00);
            p += 2;
        } else {
            if (c < 0x10000 || c > 0x10FFFF) break;
            cp = c;
            ++p;
        }
        Put(static_cast<char>(0xF0 | (cp >> 18)));
        Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        Put(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return static_cast<size_t>(p - pStart);
}

}  // namespace QXOAPI
