/*
 * Supplies the in-memory ends of the reader and writer tests and turns values into text that can
 * be compared. A text becomes a stream that can deliver short blocks, claim too much or raise; a
 * reader chain stacks the content reader and the value reader on it and reaches the parser through
 * an internal interface. The stream's settings are plain fields, to be set after the chain is
 * built and before the first read. Raised errors come back as text, so results and failures are
 * compared alike. The two Describe overloads call each other down a tree.
 */
#include "reader_test_support.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "qxstd/testing.h"
#include "support/raised.h"

namespace reader_test {

const wchar_t* const STREAM_FAILURE = L"stream failed";

bool TextStreamImpl::QueryInterface(const char* szName, void** ppObject) {
    // Only these two names are answered. The pointer is cast to the stream interface before it
    // becomes untyped, since that is how the caller will use it.
    if (std::strcmp(szName, "QXSTD::QXBaseQI") == 0 || std::strcmp(szName, "QXSTDSTM::SeqReadStream") == 0) {
        *ppObject = static_cast<QXSTDSTM::SeqReadStream*>(this);
        AddRef();
        return true;
    }
    *ppObject = nullptr;
    return false;
}

int32_t TextStreamImpl::Read(uint32_t nCount, void* pBuffer) {
    ++m_nReads;
    // The block is the smallest of what is left, what was asked for and the chunk limit. With 10
    // bytes of text, position 8 and 4 asked for, it is 2; at the end it is 0.
    size_t n = m_strText.size() - m_nPos;
    if (n > nCount) n = nCount;
    if (n > m_nChunk) n = m_nChunk;
    // Raises before anything is copied or the position moves, so a repeated read fails again. With
    // blocks of 4 and a failure at byte 5, the first read delivers bytes 0 to 3 and the second
    // raises. The default lies beyond any text.
    if (m_nFailAt >= m_nPos && m_nFailAt < m_nPos + n)
        QXERR_throwError(L"TEST", 7, "tests/reader/reader_test_support", __LINE__, L"%ls", STREAM_FAILURE);
    std::memcpy(pBuffer, m_strText.data() + m_nPos, n);
    std::memset(static_cast<char*>(pBuffer) + nCount, 'x', m_nOverwrite);
    m_nPos += n;
    // The surplus is added only to a block that has bytes, so the end of the text is still
    // answered as 0. A block of 4 with a surplus of 2 answers 6, while the position moves by 4.
    m_vecDelivered.push_back(static_cast<int32_t>(n) + (n ? m_nOverDeliver : 0));
    return m_vecDelivered.back();
}

WriterChain::WriterChain() : m_pStream(test_support::MakeRecordingStream()) {
    QXOAPI_CreateContentStreamWriter(m_pStream, &m_pContent);
    QXOAPI_CreateVarWriter(m_pContent, &m_pWriter);
}

QXSTD::CAutoPtr<TextStream> MakeStream(const std::string& strText) {
    QXSTD::CAutoPtr<TextStream> p;
    p.Attach(new TextStream(strText));
    return p;
}

ReaderChain::ReaderChain(const std::string& strJson) : m_pStream(MakeStream(strJson)) {
    QXOAPI_CreateContentStreamReader(m_pStream, &m_pContent);
    QXOAPI_CreateVarReader(m_pContent, &m_pReader);
}

QXOAPI::StreamParser& ReaderChain::Parser() {
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReaderInternal> pInternal;
    m_pContent->QueryInterface("QXOAPI::ContentStreamReaderInternal", reinterpret_cast<void**>(&pInternal));
    // The internal interface is released on return, so the reference is good only as long as the
    // chain keeps the content reader alive.
    return *pInternal->GetParser();
}

std::wstring ReaderChain::Parse() {
    return test_support::Raised([&] { Parser().Parse(); }).Text();
}

std::wstring ParseError(const std::string& strJson) {
    ReaderChain oChain(strJson);
    return oChain.Parse();
}

std::wstring Hex(const void* pData, size_t nSize) {
    std::wstring wstr;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    for (size_t i = 0; i < nSize; ++i) {
        // Room for two digits and the terminator; reading the data as unsigned bytes keeps 0xfe at
        // two digits.
        wchar_t sz[4];
        std::swprintf(sz, 4, L"%02x", p[i]);
        wstr += sz;
    }
    return wstr;
}

std::wstring Number(double d) {
    std::wostringstream os;
    // 17 significant digits tell any two doubles apart: 0.1 gives 0.10000000000000001. Trailing
    // zeros are dropped, so 2.0 gives 2, and negative zero gives -0.
    os.precision(17);
    os << d;
    return os.str();
}

std::wstring Describe(QXPAR::Params* pParams) {
    if (!pParams) return L"null";
    std::wstring wstr = L"{";
    bool bFirst = true;
    for (const QXPAR::pooled_str_t& wstrName : pParams->GetNames()) {
        if (!bFirst) wstr += L",";
        bFirst = false;
        QXSTD::CAutoPtr<QXPAR::Value> pValue;
        pParams->GetValue(wstrName.c_str(), &pValue);
        wstr += wstrName + L":" + Describe(pValue);
    }
    return wstr + L"}";
}

std::wstring Describe(QXPAR::Value* pValue) {
    if (!pValue) return L"none";
    switch (pValue->GetType()) {
        case QXPAR::Value::STRING_T:
            return L"string \"" + std::wstring(static_cast<QXPAR::StringValue*>(pValue)->GetValue()) + L"\"";
        case QXPAR::Value::BOOL_T:
            return static_cast<QXPAR::BoolValue*>(pValue)->GetValue() ? L"bool true" : L"bool false";
        case QXPAR::Value::INT_T:
            return L"int " + std::to_wstring(static_cast<QXPAR::IntValue*>(pValue)->GetValue());
        case QXPAR::Value::LONG_T:
            return L"long " + std::to_wstring(static_cast<QXPAR::LongValue*>(pValue)->GetValue());
        case QXPAR::Value::DATETIME_T:
            return L"datetime " + std::to_wstring(static_cast<QXPAR::DateTimeValue*>(pValue)->GetValue());
        case QXPAR::Value::DATE_T: {
            // The date is a narrow string and is widened byte by byte, which suits ASCII text.
            std::string str = static_cast<QXPAR::DateValue*>(pValue)->GetValue();
            return L"date \"" + std::wstring(str.begin(), str.end()) + L"\"";
        }
        case QXPAR::Value::BINARY_T: {
            QXPAR::BinaryValue* p = static_cast<QXPAR::BinaryValue*>(pValue);
            return L"binary " + Hex(p->GetData(), p->GetSize());
        }
        case QXPAR::Value::FLOAT_T:
            return L"float " + Number(static_cast<QXPAR::FloatValue*>(pValue)->GetValue());
        case QXPAR::Value::DOUBLE_T:
            return L"double " + Number(static_cast<QXPAR::DoubleValue*>(pValue)->GetValue());
        case QXPAR::Value::PARAMS_T:
        {
            QXPAR::Params* pParams = static_cast<QXPAR::ParamsValue*>(pValue)->GetValue();
            // A value without a container is told apart from one with an empty container, which
            // gives "params{}".
            return pParams ? L"params" + Describe(pParams) : L"params null";
        }
        case QXPAR::Value::ARRAY_T: {
            QXPAR::ArrayValue* p = static_cast<QXPAR::ArrayValue*>(pValue);
            std::wstring wstr = L"array[";
            for (uint32_t i = 0; i < p->GetSize(); ++i) {
                QXSTD::CAutoPtr<QXPAR::Value> pElement;
                p->GetAt(i, &pElement);
                if (i) wstr += L",";
                wstr += Describe(pElement);
            }
            return wstr + L"]";
        }
        default:
            // A type not handled above shows its number, so a comparison fails with something
            // readable.
            return L"type " + std::to_wstring(pValue->GetType());
    }
}

std::wstring DescribeRootParams(ReaderChain& oChain, const wchar_t* szName) {
    QXSTD::CAutoPtr<QXPAR::Params> pParams;
    oChain.m_pReader->ReadParams(szName, &pParams);
    return pParams ? Describe(pParams) : L"absent";
}

std::wstring DescribeRootArray(ReaderChain& oChain, const wchar_t* szName) {
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
    oChain.m_pReader->ReadArray(szName, &pArray);
    // Passing the plain pointer selects the overload for values, which gives the "array[...]"
    // form.
    return pArray ? Describe(pArray.get()) : L"absent";
}

MeasureScope::MeasureScope() {
    QXDBG_TestSetMeasuring(true);
    // Asking for the log also clears it, so entries from before the scope do not show up in its
    // first answer.
    QXDBG_TestGetLog();
}

MeasureScope::~MeasureScope() { QXDBG_TestSetMeasuring(false); }

}  // namespace reader_test
