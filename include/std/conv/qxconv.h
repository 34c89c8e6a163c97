// Narrow <-> wide text conversion into a buffer of 128 units, or one on the
// heap for longer texts. The result lives as long as the converter.
#pragma once

#include <cstddef>
#include <new>

#include "qxstd/conv.h"
#include "qxstd/errors.h"

namespace QXSTDCONVIMPL {

// The platform helpers are imported functions; their addresses are no
// constant template arguments on every target, so a traits type calls them.
struct A2W {
    typedef char From;
    typedef wchar_t To;
    static size_t Convert(wchar_t* pTarget, const char* szText, size_t nUnits) {
        return QXSTD_A2WHelper(pTarget, szText, nUnits);
    }
};
struct W2A {
    typedef wchar_t From;
    typedef char To;
    static size_t Convert(char* pTarget, const wchar_t* szText, size_t nUnits) {
        return QXSTD_W2AHelper(pTarget, szText, nUnits);
    }
};

template <class TConv>
class CConvBuffer {
    typedef typename TConv::From TFrom;
    typedef typename TConv::To TTo;

public:
    enum { FIXED_UNITS = 128 };

    // A null text gives a null result.
    explicit CConvBuffer(const TFrom* szText) : m_pHeap(nullptr), m_pResult(nullptr) {
        if (!szText) return;
        size_t nNeeded = TConv::Convert(m_arrFixed, szText, FIXED_UNITS);
        if (nNeeded <= FIXED_UNITS) {
            m_pResult = m_arrFixed;
            return;
        }
        m_pHeap = new (std::nothrow) TTo[nNeeded];
        if (!m_pHeap)
            QXERR_throwError(L"QXSTD", QXSTD_ERR_NO_MEMORY, "include/std/conv/qxconv", __LINE__, nullptr);
        TConv::Convert(m_pHeap, szText, nNeeded);
        m_pResult = m_pHeap;
    }
    ~CConvBuffer() { delete[] m_pHeap; }
    CConvBuffer(const CConvBuffer&) = delete;
    CConvBuffer& operator=(const CConvBuffer&) = delete;

    operator const TTo*() const { return m_pResult; }
    const TTo* c_str() const { return m_pResult; }

private:
    TTo m_arrFixed[FIXED_UNITS];
    TTo* m_pHeap;
    const TTo* m_pResult;
};

}  // namespace QXSTDCONVIMPL

// Narrow (the system's code page) to wide text.
typedef QXSTDCONVIMPL::CConvBuffer<QXSTDCONVIMPL::A2W> QXSTD_CA2W;
// Wide to narrow text.
typedef QXSTDCONVIMPL::CConvBuffer<QXSTDCONVIMPL::W2A> QXSTD_CW2A;
