#include "qxoapi/contentstream/stream_parser.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "qxoapi/contentstream/rapidjson.h"
#include "qxoapi/errors.h"
#include "qxoapi/inputlimit.h"
#include "qxstd/errors.h"

namespace QXOAPI {

namespace {

const char* const SRC = "qxoapi/contentstream/stream_parser";

const size_t READER_STACK_CAPACITY = 256;

[[noreturn]] void RaiseNoMemory(int nLine) { QXERR_throwError(ERR_MODULE, ERR_NO_MEMORY, SRC, nLine, nullptr); }

// The reader's stack on the C runtime heap, as RapidJSON's CrtAllocator,
// except that running out of memory raises instead of handing RapidJSON a
// null block that it would write through.
class CheckedCrtAllocator {
public:
    static const bool kNeedFree = true;
    void* Malloc(size_t nSize) {
        if (!nSize) return nullptr;
        void* p = std::malloc(nSize);
        if (!p) RaiseNoMemory(__LINE__);
        return p;
    }
    void* Realloc(void* pOriginal, size_t, size_t nNewSize) {
        if (nNewSize == 0) {
            std::free(pOriginal);
            return nullptr;
        }
        void* p = std::realloc(pOriginal, nNewSize);
        if (!p) RaiseNoMemory(__LINE__);
        return p;
    }
    static void Free(void* p) { std::free(p); }
};

typedef rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, CheckedCrtAllocator> Reader;

// A new error with everything the kept one carries, so that a caller who
// changes the error it caught never changes the one raised next time.
QXERR::Error* CopyError(QXERR::Error* pError) {
    QXSTD::CAutoPtr<QXERR::Error> pCopy;
    QXERR_CreateError(&pCopy, pError->GetModule(), pError->GetCode(), pError->GetFile(), pError->GetLine(),
                      pError->GetMessage());
    pCopy->SetSubcode(pError->GetSubcode());
    QXSTD::CAutoPtr<QXERR::ErrorLocalization> pLocalization;
    if (pError->QueryInterface("QXERR::ErrorLocalization", reinterpret_cast<void**>(&pLocalization)) && pLocalization) {
        const wchar_t* arrArgs[9];
        for (int32_t k = 0; k < 9; ++k) arrArgs[k] = pLocalization->GetArg(k + 1);
        QXERR_SetErrorLocalization(pCopy, pLocalization->GetFormatId(), pLocalization->GetModule(), arrArgs[0],
                                   arrArgs[1], arrArgs[2], arrArgs[3], arrArgs[4], arrArgs[5], arrArgs[6], arrArgs[7],
                                   arrArgs[8]);
    }
    return pCopy.Detach();
}

}  // namespace

StreamParser::StreamParser(QXSTDSTM::SeqReadStream* pReadStream)
    : m_oStream(pReadStream, GetContentStreamReaderLimit()), m_oHandler(this), m_bParsed(false) {}

void StreamParser::RaiseFailure() { throw CopyError(m_pFailure); }

void StreamParser::Parse() {
    if (m_bParsed) return;
    if (m_pFailure) RaiseFailure();
    try {
        rapidjson::ParseResult oResult;
        {
            Reader oReader(nullptr, READER_STACK_CAPACITY);
            SaxEventAdapter oAdapter(&m_oHandler);
            oResult = oReader.Parse<rapidjson::kParseDefaultFlags>(m_oStream, oAdapter);
        }
        // Nothing but white space is a document without members.
        if (!oResult.IsError() || oResult.Code() == rapidjson::kParseErrorDocumentEmpty) {
            m_bParsed = true;
            return;
        }
        const char* szText = rapidjson::GetParseError_En(oResult.Code());
        std::wstring wstrText(szText, szText + std::strlen(szText));  // RapidJSON's texts are ASCII
        QXERR_throwError(ERR_MODULE, ERR_MALFORMED, SRC, __LINE__, L"JSON parse error: %ls Error symbol position:%u",
                         wstrText.c_str(), static_cast<uint32_t>(oResult.Offset()));
    } catch (QXERR::Error* pError) {
        m_pFailure = pError;
        throw;
    } catch (const std::bad_alloc&) {
        QXERR::Error* pError = nullptr;
        QXERR_CreateError(&pError, ERR_MODULE, ERR_NO_MEMORY, SRC, __LINE__, nullptr);
        m_pFailure = pError;
        throw pError;
    } catch (const std::exception& e) {
        QXERR::Error* pError = nullptr;
        QXERR_ConvertExceptionFromStringA(e.what(), &pError);
        m_pFailure = pError;
        throw pError;
    }
}

}  // namespace QXOAPI
