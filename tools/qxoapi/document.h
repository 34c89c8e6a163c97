// Documents read and written through the library: the root members of a
// document as its typed value reader sees them, the typed tree below them,
// writing them back through the typed value writer, and plain JSON turned
// into the typed form.
#pragma once

#include <string>
#include <vector>

#include "qxoapi/contentstream.h"
#include "qxstd/params.h"

namespace QXTOOL {

// The kinds a root member can have in the reader's index.
enum RootKind { RK_NULL, RK_BOOL, RK_INT, RK_UINT, RK_INT64, RK_DOUBLE, RK_STRING, RK_PARAMS, RK_ARRAY };
const char* RootKindName(RootKind eKind);

struct RootMember {
    std::wstring m_wstrName;
    RootKind m_eKind = RK_NULL;
    bool m_bValue = false;
    long long m_nValue = 0;  // RK_INT, RK_UINT, RK_INT64
    bool m_bHigh64 = false;  // RK_INT64 above the signed range: m_nValue holds its 64 bits
    double m_dValue = 0;
    std::wstring m_wstrText;
    QXSTD::CAutoPtr<QXPAR::Params> m_pParams;
    QXSTD::CAutoPtr<QXPAR::ArrayValue> m_pArray;
};

// One document in memory, read by the library's content stream reader and
// typed value reader. The reader has no way to list its root members, so
// their names come from a scan of the text of the tool's own; every member
// found is then read through the reader with the read operation of its
// kind, so what is reported is what the library hands out.
class LibraryDocument {
public:
    // The process-wide input limit applies as it stands now.
    explicit LibraryDocument(std::string strText);

    // Parses; a refused document raises the library's error (QXERR::Error*).
    void Parse();
    // Root members in the order of their first appearance; a name that
    // occurs twice holds its last value, as the reader's index does.
    const std::vector<RootMember>& Members() const { return m_vecMembers; }
    QXOAPI::VarReader* Reader() const { return m_pReader; }

private:
    void Verify(RootMember& oMember);

    std::string m_strText;
    QXSTD::CAutoPtr<QXOAPI::VarReader> m_pReader;
    std::vector<RootMember> m_vecMembers;
};

// The check report: each root member with its kind, and below params and
// arrays the typed tree with each value's type.
std::string DescribeDocument(const LibraryDocument& oDocument);

// Writes the root members back through a typed value writer; compact text.
std::string WriteBack(const LibraryDocument& oDocument);

// Plain JSON (nested objects, bare reals, long integers) into the typed
// form, compact. Refusals raise ToolError(EXIT_REFUSED).
std::string PlainToTyped(const std::string& strText);

// The typed writer's text with indentation; tokens are kept as they are.
std::string PrettyTyped(const std::string& strCompact);

// A typed JSON object text (the content of a params value, members in the
// nested form) read by the library into a container. Refusals raise
// ToolError(EXIT_USAGE) naming strWhat.
QXSTD::CAutoPtr<QXPAR::Params> ParseTypedParams(const std::string& strText, const std::string& strWhat);

// Value texts shared by the reports.
std::string FormatDouble(double d);
std::string FormatFloat(float f);
// The date-time text form, or "" for an unset or unrepresentable time.
std::string FormatDateTime(long long nSeconds);

// A typed value writer over a string.
class DocumentWriter {
public:
    DocumentWriter();
    QXOAPI::VarWriter* operator->() const { return m_pWriter; }
    QXOAPI::VarWriter* Get() const { return m_pWriter; }
    // Finishes the document and answers its text.
    std::string Finish();

private:
    QXSTD::CAutoPtr<QXSTDSTM::SeqWriteStream> m_pStream;
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pWriter;
};

}  // namespace QXTOOL
