// Documents read and written through the library: the root members of a
// document as the library lists them, the typed tree below them, writing
// them back through the typed value writer, and texts in the library's own
// JSON form.
#pragma once

#include <cstdint>
#include <string>

#include "qxoapi/contentstream.h"
#include "qxoapi/streams.h"
#include "qxstd/params.h"

namespace QXTOOL {

// The typed format's name of a listed kind (a QXPAR::Value::Type, or "null").
const char* KindName(int32_t nKind);

// One document read by the library from a byte stream, through its content
// stream reader, typed value reader and their listing of the root members.
class LibraryDocument {
public:
    // The process-wide input limit applies as it stands now; nothing is
    // read yet.
    explicit LibraryDocument(QXSTDSTM::SeqReadStream* pStream);
    explicit LibraryDocument(const std::string& strText);

    // Parses; a refused document raises the library's error (QXERR::Error*).
    void Parse() { m_pListing->GetCount(); }
    // Root members in the order of their first appearance; a name that
    // occurs twice has its last value.
    uint32_t Count() const { return m_pListing->GetCount(); }
    std::wstring Name(uint32_t n) const { return m_pListing->GetName(n); }
    int32_t Kind(uint32_t n) const { return m_pListing->GetKind(n); }
    // A long above 2^63 - 1, whose value is its 64 bits read as unsigned.
    bool IsUnsigned64(uint32_t n) const { return m_pListing->IsUnsigned64(n); }
    QXSTD::CAutoPtr<QXPAR::Value> Value(uint32_t n) const;
    QXOAPI::VarReader* Reader() const { return m_pReader; }

private:
    QXSTD::CAutoPtr<QXOAPI::VarReader> m_pReader;
    QXSTD::CAutoPtr<QXOAPI::VarListing> m_pListing;
};

// The check report: each root member with its kind, and below params and
// arrays the typed tree with each value's type; with bColour the kinds are
// marked for a terminal.
std::string DescribeDocument(const LibraryDocument& oDocument, bool bColour);

// Writes the root members back through a typed value writer; compact text.
std::string WriteBack(const LibraryDocument& oDocument);

// The typed writer's text with nIndent spaces a level; tokens are kept as
// they are.
std::string PrettyTyped(const std::string& strCompact, int nIndent = 2);

// A typed JSON object text (the content of a params value, members in the
// nested form) read by the library into a container. Refusals raise
// ToolError(EXIT_USAGE) naming strWhat.
QXSTD::CAutoPtr<QXPAR::Params> ParseTypedParams(const std::string& strText, const std::string& strWhat);

// A text as the library's writer quotes and escapes it.
std::string QuoteText(const std::wstring& wstrText);
// A double as the library's writer writes it (2 is "2.0").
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
    QXSTD::CAutoPtr<QXOAPI::MemoryWriteStream> m_pStream;
    QXSTD::CAutoPtr<QXOAPI::VarWriter> m_pWriter;
};

// Writes one root member of any listed kind, in its plain root form; with
// bUnsigned64 a long's 64 bits are written as the unsigned value they are.
void WriteMember(QXOAPI::VarWriter* pWriter, const wchar_t* szName, int32_t nKind, QXPAR::Value* pValue,
                 bool bUnsigned64);

}  // namespace QXTOOL
