/// @file
/// Typed argument lists for the printf-style texts of errors and traces.
/// Every argument travels with its type code, so the formatter never reads an
/// argument it was not handed and never reads one as another type.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "qxstd/base.h"

namespace QXSTD {

/// Type codes of formatted arguments.
enum ArgType {
    /// int32_t (also bool, short)
    ARG_INT32 = 1,
    /// uint32_t
    ARG_UINT32 = 2,
    /// long long
    ARG_INT64 = 3,
    /// unsigned long long
    ARG_UINT64 = 4,
    /// double (also float)
    ARG_DOUBLE = 6,
    /// const char*, UTF-8 or narrow text
    ARG_NARROW = 9,  // const char*, UTF-8 or narrow text
    /// const wchar_t*
    ARG_WIDE = 10    // const wchar_t*
};

/// Formats `szFormat` with the given arguments. Conversions understood:
/// %d %i %u %x %X %lld %llu %f %g %e %s %hs %ls %c %%, with flags, width and
/// precision. A conversion without an argument, or with an argument of a kind
/// it cannot show (a number for %ls, a text for %d), prints "<?>". A null text
/// prints "(null)". Integer conversions accept any integer code and convert.
/// Thread-safe.
/// @param szFormat the format; null gives "".
/// @param pTypes nCount type codes (ArgType).
/// @param ppValues nCount pointers to the arguments, each of its code's type.
/// @param nCount number of arguments.
/// @return the text.
QXSTD_API std::wstring FormatTyped(const wchar_t* szFormat, const int* pTypes,
                                   const void* const* ppValues, int nCount);

namespace detail {
template <class T>
struct ArgCode;
template <> struct ArgCode<int> { static const int value = ARG_INT32; typedef int type; };
template <> struct ArgCode<unsigned int> { static const int value = ARG_UINT32; typedef unsigned int type; };
template <> struct ArgCode<bool> { static const int value = ARG_INT32; typedef int type; };
template <> struct ArgCode<short> { static const int value = ARG_INT32; typedef int type; };
template <> struct ArgCode<unsigned short> { static const int value = ARG_UINT32; typedef unsigned int type; };
#if defined(_WIN32)
template <> struct ArgCode<long> { static const int value = ARG_INT32; typedef long type; };
template <> struct ArgCode<unsigned long> { static const int value = ARG_UINT32; typedef unsigned long type; };
#else
template <> struct ArgCode<long> { static const int value = ARG_INT64; typedef long long type; };
template <> struct ArgCode<unsigned long> { static const int value = ARG_UINT64; typedef unsigned long long type; };
#endif
template <> struct ArgCode<long long> { static const int value = ARG_INT64; typedef long long type; };
template <> struct ArgCode<unsigned long long> { static const int value = ARG_UINT64; typedef unsigned long long type; };
template <> struct ArgCode<float> { static const int value = ARG_DOUBLE; typedef double type; };
template <> struct ArgCode<double> { static const int value = ARG_DOUBLE; typedef double type; };
template <> struct ArgCode<const char*> { static const int value = ARG_NARROW; typedef const char* type; };
template <> struct ArgCode<char*> { static const int value = ARG_NARROW; typedef const char* type; };
template <> struct ArgCode<const wchar_t*> { static const int value = ARG_WIDE; typedef const wchar_t* type; };
template <> struct ArgCode<wchar_t*> { static const int value = ARG_WIDE; typedef const wchar_t* type; };
template <size_t N> struct ArgCode<char[N]> { static const int value = ARG_NARROW; typedef const char* type; };
template <size_t N> struct ArgCode<wchar_t[N]> { static const int value = ARG_WIDE; typedef const wchar_t* type; };

template <class T>
using Stored = typename ArgCode<typename std::remove_cv<typename std::remove_reference<T>::type>::type>::type;
}  // namespace detail

/// Holds converted copies of the arguments and the arrays the platform's
/// formatting calls take. Lives for one full expression or one scope.
/// @tparam A the arguments' types: integers, float, double, narrow or wide
///         texts.
template <class... A>
class TypedArgs;

/// The empty argument list.
template <>
class TypedArgs<> {
public:
    /// @return null.
    const int* Types() const { return nullptr; }
    /// @return null.
    const void* const* Values() const { return nullptr; }
    /// @return 0.
    int Count() const { return 0; }
};

/// A list of one or more arguments, held by copy (texts by pointer: they
/// must outlive the list).
/// @tparam A the arguments' types.
template <class... A>
class TypedArgs {
public:
    /// Copies the arguments.
    /// @param args the arguments.
    explicit TypedArgs(const A&... args) : m_tValues(static_cast<detail::Stored<A>>(args)...) {
        Fill(std::index_sequence_for<A...>());
    }
    TypedArgs(const TypedArgs&) = delete;
    TypedArgs& operator=(const TypedArgs&) = delete;

    /// @return the type codes, valid while the list lives.
    const int* Types() const { return m_arrTypes; }
    /// @return pointers to the copies, valid while the list lives.
    const void* const* Values() const { return m_arrValues; }
    /// @return the number of arguments.
    int Count() const { return static_cast<int>(sizeof...(A)); }

private:
    template <size_t... I>
    void Fill(std::index_sequence<I...>) {
        int arrTypes[] = {detail::ArgCode<typename std::remove_cv<typename std::remove_reference<A>::type>::type>::value...};
        const void* arrValues[] = {static_cast<const void*>(&std::get<I>(m_tValues))...};
        for (size_t i = 0; i < sizeof...(A); ++i) {
            m_arrTypes[i] = arrTypes[i];
            m_arrValues[i] = arrValues[i];
        }
    }

    std::tuple<detail::Stored<A>...> m_tValues;
    int m_arrTypes[sizeof...(A)];
    const void* m_arrValues[sizeof...(A)];
};

/// Formats a text as FormatTyped does, each argument passed with its type.
/// @param szFormat the format. @param args the arguments.
/// @return the text.
template <class... A>
std::wstring Format(const wchar_t* szFormat, const A&... args) {
    TypedArgs<A...> oArgs(args...);
    return FormatTyped(szFormat, oArgs.Types(), oArgs.Values(), oArgs.Count());
}

}  // namespace QXSTD
