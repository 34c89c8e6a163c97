// The members of this library's own containers and arrays read where they
// lie, in order: no look-up by name and no reference taken or given back.
// For code that goes through a whole tree (a writer); a container or array
// of another origin answers that it is not one of these, and is then read
// through its interface.
#pragma once

#include <cstdint>

#include "qxstd/params.h"

namespace QXPAR {

struct MemberView {
    const wchar_t* m_pName;  // m_nLength units, not zero-terminated
    uint32_t m_nLength;
    Value* m_pValue;  // borrowed; null for a member without a value
};

// What _GetParamsMembers answers for a container it did not make.
const uint32_t NOT_OWN_CONTAINER = UINT32_MAX;

// Up to nMax members of pParams from position nFrom on, in insertion order,
// into arrMembers. Names and values stay valid while the container is
// neither changed nor released. Answers the number given (fewer than nMax
// at the end), or NOT_OWN_CONTAINER.
QXSTD_API uint32_t _GetParamsMembers(Params* pParams, uint32_t nFrom, MemberView* arrMembers, uint32_t nMax);

// The elements of pArray in order, *pnSize of them, borrowed and valid while
// the array is neither changed nor released (null entries are elements
// without a value); null for an array this library did not make.
QXSTD_API Value* const* _GetArrayItems(ArrayValue* pArray, uint32_t* pnSize);

}  // namespace QXPAR
