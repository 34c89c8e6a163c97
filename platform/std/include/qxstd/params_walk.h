/// @file
/// The members of this library's own containers and arrays read where they
/// lie, in order: no look-up by name and no reference taken or given back.
/// For code that goes through a whole tree (a writer); a container or array
/// of another origin answers that it is not one of these, and is then read
/// through its interface.
///
/// Also here: text values that keep the UTF-8 they were made from, so that
/// a reader makes them without widening and a writer puts them out again as
/// they are. Like the walk, these are this stand-in's own extension, not part
/// of the platform's library: code using them must still take any
/// StringValue through its interface.
#pragma once

#include <cstddef>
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

/// A text value that keeps its text as UTF-8. Its wide form is made on the
/// first GetValue, once, into memory the value owns (any number of threads
/// may call it at once); GetLength answers the wide length without making
/// it. Counted, and failed by injected creation failures, like CreateValue.
/// The one new failure of the value's own calls: GetValue raises "QXSTD"
/// 1183 when there is no memory for the wide form (and may be called again).
/// @param szText the UTF-8 text; it ends after nLength bytes or at its first
///        zero byte. Null only with nLength 0.
/// @param nLength bytes of szText, at most UINT32_MAX.
/// @param ppValue receives the value, releasing what it held.
/// @return false, with nothing made or counted and *ppValue as it was, when
///         the text is not well-formed UTF-8 (overlong forms, surrogates,
///         values beyond U+10FFFF, cut sequences): the caller then converts
///         it as it would any other text.
/// @throws QXERR::Error* "QXSTD" 1101 for a bad argument, 1183 when there
///         is no memory or the creation failed on purpose.
QXSTD_API bool _CreateUtf8Value(const char* szText, size_t nLength, StringValue** ppValue);

/// The UTF-8 text of a value made by _CreateUtf8Value, borrowed: valid while
/// the value lives. Always well-formed, with no zero byte in it.
/// @param pValue the value.
/// @param pnBytes receives the bytes of the text, without the zero byte that
///        follows it.
/// @return the text, or null for a text value of any other origin.
QXSTD_API const char* _GetUtf8Text(StringValue* pValue, uint32_t* pnBytes);

}  // namespace QXPAR

namespace QXPAR {

/// Adds a member as AddValue does (a name already there keeps its place and
/// takes the new value), taking over the caller's reference to the value
/// instead of adding one: for a builder that made the value only to put it
/// here. The name's length is given, so it is not measured again.
/// @param pParams the container.
/// @param szName the name: nLength units followed by a zero.
/// @param nLength units of the name.
/// @param pValue the value, or null for a member without one; on success
///        the container holds the caller's reference, on an error raised the
///        caller still does.
/// @throws QXERR::Error* as AddValue raises them.
QXSTD_API void _AdoptParamsMember(Params* pParams, const wchar_t* szName, uint32_t nLength, Value* pValue);

/// Makes a params value as CreateValue does, taking over the caller's
/// reference to the container instead of adding one: for a builder that
/// made the container only to put it in this value.
/// @param pParams the container, or null for a value without one; on
///        success the value holds the caller's reference, on an error raised
///        the caller still does.
/// @param ppValue receives the value, releasing what it held.
/// @throws QXERR::Error* as CreateValue raises them.
QXSTD_API void _AdoptParamsValue(Params* pParams, ParamsValue** ppValue);

/// Appends an element to an array, taking over the caller's reference to
/// it as _AdoptParamsMember does.
/// @param pArray the array.
/// @param pValue the element, or null for one without a value; on success
///        the array holds the caller's reference, on an error raised the
///        caller still does.
/// @throws QXERR::Error* as Resize raises them.
QXSTD_API void _AdoptArrayItem(ArrayValue* pArray, Value* pValue);

}  // namespace QXPAR

namespace QXPAR {

/// One member of a container with its name as the container holds it.
struct MemberUtf8View {
    /// The name as UTF-8: m_nBytes bytes, not followed by a zero. Null for a
    /// name that UTF-8 cannot hold (one added wide with a lone surrogate or
    /// a unit beyond U+10FFFF): its wide form is then the one GetNames gives
    /// at the same position.
    const char* m_pName;
    /// Bytes of the name.
    uint32_t m_nBytes;
    /// The value, borrowed; null for a member without a value.
    Value* m_pValue;
};

/// _GetParamsMembers with the names as UTF-8, so that a writer puts them
/// out without converting them.
/// @param pParams the container.
/// @param nFrom the position of the first member wanted.
/// @param arrMembers receives the members.
/// @param nMax room in arrMembers.
/// @return the number given (fewer than nMax at the end), or
///         NOT_OWN_CONTAINER for a container of another origin.
QXSTD_API uint32_t _GetParamsMembersUtf8(Params* pParams, uint32_t nFrom, MemberUtf8View* arrMembers, uint32_t nMax);

/// _AdoptParamsMember with a name that is UTF-8, for a builder that reads
/// names as UTF-8: the same member as its wide form names.
/// @param pParams the container.
/// @param szName the name; it ends after nBytes bytes or at its first zero
///        byte. Null only with nBytes 0.
/// @param nBytes bytes of szName.
/// @param pValue the value, or null for a member without one; on success
///        the container holds the caller's reference, otherwise the caller
///        still does.
/// @return false, with nothing done, when the name is not well-formed UTF-8
///         or the container is of another origin: the caller then adds the
///         member by its wide name.
/// @throws QXERR::Error* as AddValue raises them.
QXSTD_API bool _AdoptParamsMemberUtf8(Params* pParams, const char* szName, size_t nBytes, Value* pValue);

}  // namespace QXPAR
