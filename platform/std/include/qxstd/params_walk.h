/// @file
/// The members of this library's own containers and arrays read where they
/// lie, in order: no look-up by name and no reference taken or given back.
/// For code that goes through a whole tree (a writer); a container or array
/// of another origin answers that it is not one of these, and is then read
/// through its interface.
#pragma once

#include <cstdint>

#include "qxstd/params.h"

namespace QXPAR {

/// One member of a container, borrowed from it.
struct MemberView {
    /// The name: m_nLength units, not followed by a zero.
    const wchar_t* m_pName;
    /// Units of the name.
    uint32_t m_nLength;
    /// The value, borrowed; null for a member without a value.
    Value* m_pValue;
};

/// What _GetParamsMembers answers for a container it did not make.
const uint32_t NOT_OWN_CONTAINER = UINT32_MAX;

/// Up to nMax members of a container from position nFrom on, in insertion
/// order. Names and values stay valid while the container is neither changed
/// nor released.
/// @param pParams the container.
/// @param nFrom the position of the first member wanted.
/// @param arrMembers receives the members.
/// @param nMax room in arrMembers.
/// @return the number given (fewer than nMax at the end), or
///         NOT_OWN_CONTAINER for a container of another origin.
QXSTD_API uint32_t _GetParamsMembers(Params* pParams, uint32_t nFrom, MemberView* arrMembers, uint32_t nMax);

/// The elements of an array in order, borrowed and valid while the array is
/// neither changed nor released (null entries are elements without a value).
/// @param pArray the array.
/// @param pnSize receives the number of elements.
/// @return the elements, or null for an array of another origin.
QXSTD_API Value* const* _GetArrayItems(ArrayValue* pArray, uint32_t* pnSize);

}  // namespace QXPAR
