// Shared pieces of the reader tests: a byte stream over a text that can
// deliver short reads, count its reads and fail at a byte; writer and reader
// chains over texts; and a one-line description of values and trees.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qxoapi/contentstream.h"
#include "qxoapi/contentstream/contentstream_reader.h"
#include "qxoapi/contentstream/sax_handler.h"
#include "qxoapi/contentstream/stream_parser.h"
#include "qxstd/qxstd.h"
#include "qxstd/testing.h"
#include "support/recording_stream.h"

namespace reader_test {

class TextStreamImpl : public QXSTDSTM::SeqReadStream {
public:
    explicit TextStreamImpl(std::string strText) : m_strText(std::move(strText)) {}
    virtual ~TextStreamImpl() = default;
    bool QueryInterface(const char* szName, void** ppObject) override;
    int32_t Read(uint32_t nCount, void* pBuffer) override;

    std::string m_strText;
    size_t m_nPos = 0;
    uint32_t m_nChunk = UINT32_MAX;   // at most this many bytes per read
    size_t m_nFailAt = SIZE_MAX;      // a read that would deliver this byte raises
    int32_t m_nOverDeliver = 0;       // claims this many bytes more than it copied
    uint32_t m_nOverwrite = 0;        // writes this many bytes past the room it was given
    int m_nReads = 0;
    std::vector<int32_t> m_vecDelivered;  // what each read answered
};
typedef QXSTD::RcClassImpl<TextStreamImpl, 1> TextStream;

QXSTD::CAutoPtr<TextStream> MakeStream(const std::string& strText);

// A typed value writer over a recording stream.
struct WriterChain {
    WriterChain();
    QXSTD::CAutoPtr<test_support::RecordingStream> m_pStream;
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> m_pContent;
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pWriter;
};

// The error the stream raises when it reaches m_nFailAt.
extern const wchar_t* const STREAM_FAILURE;

// A reader over a text: content stream reader, typed value reader and the
// builder behind them.
struct ReaderChain {
    explicit ReaderChain(const std::string& strJson);
    QXSTD::CAutoPtr<TextStream> m_pStream;
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> m_pContent;
    QXSTD::CAutoPtr<QXOAPI::VarReader> m_pReader;
    QXOAPI::StreamParser& Parser();
    QXOAPI::SaxHandler& Handler() { return Parser().GetHandler(); }
    // Parses, answering what was raised ("nothing raised" on success).
    std::wstring Parse();
};

// "module code message" of what parsing the text raised, or "nothing raised".
std::wstring ParseError(const std::string& strJson);

// One line per value: "int 5", "string \"x\"", "params{a:int 1,b:none}",
// "array[bool true,none]", "binary 000102", "datetime 5", "date \"d\"".
std::wstring Describe(QXPAR::Value* pValue);
std::wstring Describe(QXPAR::Params* pParams);  // "{...}"
std::wstring Hex(const void* pData, size_t nSize);
// A number with every digit it needs to read back the same.
std::wstring Number(double d);
// The root member's container, described ("absent" when it is none).
std::wstring DescribeRootParams(ReaderChain& oChain, const wchar_t* szName);
std::wstring DescribeRootArray(ReaderChain& oChain, const wchar_t* szName);

// Turns measuring on for its lifetime; Log answers and clears the log.
class MeasureScope {
public:
    MeasureScope();
    ~MeasureScope();
    std::vector<std::string> Log() { return QXDBG_TestGetLog(); }
};

}  // namespace reader_test
