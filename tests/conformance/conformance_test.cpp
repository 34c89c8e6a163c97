// Every file of JSONTestSuite's test_parsing folder through the content stream
// reader and a typed value reader, twice: as it is, and as the value of a
// root member ({"v": <file>}). As it is, the typed format takes only an object
// root, so most of the suite is refused before its JSON is looked at; as a
// member value the whole grammar is exercised.
//
// y_ files must read unless the typed format refuses them, n_ files must not,
// i_ files may go either way; the table fixes which, with the text. Where the
// outcome follows from a rule of this system rather than from JSON, the row
// names the rule. Nothing may crash, hang or leak, and how the stream cuts
// the input into reads must not change the outcome.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qxstd/testing.h"
#include "files.h"
#include "support.h"

namespace {

enum Outcome {
    READS,   // no error
    PARSE,   // "QXSTD" 1182: the JSON reader refuses it; the text is RapidJSON's
    FORMAT,  // "QXSTD" 1192: valid JSON that the typed format refuses; the whole text
};

// Rules of this system that decide an outcome where JSON alone would not.
const char* const ZERO_BYTE = "zero-byte rule: a zero byte is no character";
const char* const EMPTY_DOC = "empty-document rule: nothing but white space is a document without members";
const char* const DEPTH = "depth limit: 512 levels, the root is level 1";
const char* const NO_UTF8_CHECK = "no UTF-8 check: bytes pass to the text conversion, which makes U+FFFD of them";
const char* const ROOT_RULE = "root rule: the top-level value must be an object";

struct Row {
    const char* m_szFile;
    Outcome m_eAsIs;
    const char* m_szAsIs;  // RapidJSON's text for PARSE, the whole message for FORMAT
    Outcome m_eMember;     // as the value of the root member "v"
    const char* m_szMember;
    const char* m_szRule;  // null when JSON alone decides
};

const char* const ROOT_ARRAY = "Array value as root are not permitted. Place array in the root - {}.";
const char* const ROOT_MISSED = "Root is missed. All data must be placed in the root, i.e. framed by curly braces - {}";

#include "conformance_table.inc"

struct Result {
    Outcome m_eOutcome = READS;
    std::string m_strText;  // as the table gives it
    std::string m_strFull;  // the whole error, position included
    bool m_bWellFormed = true;
    std::string m_strProblem;
};

// Reads the text with reads of at most nChunk bytes: the first read
// operation parses, and every root member is then read back.
Result Read(const std::string& strText, uint32_t nChunk) {
    Result oResult;
    int32_t nLive = QXSTD_TestLiveObjects();
    {
        QXSTD::CAutoPtr<QXHARDEN::MemoryReadStream> pStream = QXHARDEN::MakeReadStream(strText, nChunk);
        QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pContent;
        QXOAPI_CreateContentStreamReader(pStream, &pContent);
        QXSTD::CAutoPtr<QXOAPI::VarReader> pReader;
        QXOAPI_CreateVarReader(pContent, &pReader);
        // A name no file holds: the read parses and finds nothing.
        QXSTD::CAutoPtr<QXPAR::Params> pProbe;
        QXHARDEN::Caught oCaught = QXHARDEN::Catch([&] { pReader->ReadParams(L"\x01probe", &pProbe); });
        oResult.m_strFull = oCaught.Text();
        if (!oCaught.m_bRaised) {
            if (!QXHARDEN::IsParsed(pContent) || pProbe) oResult.m_strProblem = "nothing raised, but nothing parsed";
        } else if (!oCaught.m_bPlatformError || oCaught.m_wstrModule != L"QXSTD") {
            oResult.m_strProblem = "unexpected error " + oCaught.Text();
        } else if (oCaught.m_nCode == 1182) {
            oResult.m_eOutcome = PARSE;
            // "JSON parse error: <text> Error symbol position:<n>", n within the input.
            std::string strMessage = QXHARDEN::Narrow(oCaught.m_wstrMessage);
            const std::string strHead = "JSON parse error: ", strTail = " Error symbol position:";
            size_t nTail = strMessage.rfind(strTail);
            if (strMessage.rfind(strHead, 0) != 0 || nTail == std::string::npos) {
                oResult.m_strProblem = "parse error text " + strMessage;
            } else {
                oResult.m_strText = strMessage.substr(strHead.size(), nTail - strHead.size());
                unsigned long nPos = std::strtoul(strMessage.c_str() + nTail + strTail.size(), nullptr, 10);
                if (nPos > strText.size()) oResult.m_strProblem = "position beyond the input: " + strMessage;
            }
        } else if (oCaught.m_nCode == 1192) {
            oResult.m_eOutcome = FORMAT;
            oResult.m_strText = QXHARDEN::Narrow(oCaught.m_wstrMessage);
        } else {
            oResult.m_strProblem = "unexpected error " + oCaught.Text();
        }
        if (!oCaught.m_bRaised) {
            // Every root member reads out in the operation its kind takes.
            for (const std::wstring& wstrName : QXHARDEN::RootNames(strText)) {
                const wchar_t* sz = wstrName.c_str();
                QXOAPI::JsonKind eKind = QXHARDEN::HandlerOf(pContent).FindRoot(sz).m_eKind;
                std::string strTree;
                QXHARDEN::Caught oRead = QXHARDEN::Catch([&] {
                    QXSTD::CAutoPtr<QXPAR::Params> pParams;
                    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
                    std::wstring wstr;
                    QXSTD::int64 n = 0;
                    double d = 0;
                    bool b = false;
                    switch (eKind) {
                        case QXOAPI::JK_PARAMS:
                            pReader->ReadParams(sz, &pParams);
                            strTree = QXHARDEN::CheckReadTree(pParams, 511);
                            break;
                        case QXOAPI::JK_ARRAY:
                            pReader->ReadArray(sz, &pArray);
                            strTree = QXHARDEN::CheckReadArray(pArray, 511);
                            break;
                        case QXOAPI::JK_STRING: pReader->ReadStdString(sz, wstr); break;
                        case QXOAPI::JK_DOUBLE: pReader->ReadDouble(sz, &d); break;
                        case QXOAPI::JK_BOOL: pReader->ReadBool(sz, &b); break;
                        default: pReader->ReadInt64(sz, &n); break;
                    }
                });
                if (oRead.m_bRaised) oResult.m_strProblem += " reading back: " + oRead.Text();
                if (!strTree.empty()) oResult.m_strProblem += " tree: " + strTree;
            }
        }
    }
    int32_t nLeft = QXSTD_TestLiveObjects() - nLive;
    if (nLeft != 0) oResult.m_strProblem += " objects left alive: " + std::to_string(nLeft);
    return oResult;
}

const char* OutcomeName(Outcome e) { return e == READS ? "READS" : e == PARSE ? "PARSE" : "FORMAT"; }

std::string Quote(const std::string& str) {
    std::string strOut = "\"";
    for (char c : str) {
        if (c == '"' || c == '\\') strOut += '\\';
        strOut += c;
    }
    return strOut + "\"";
}

class Conformance : public ::testing::Test {
protected:
    static std::vector<std::filesystem::path> Files() { return QXHARDEN::FilesIn(QXCONF_SUITE_DIR, false); }
};

TEST_F(Conformance, EveryFileOfTheSuiteHasItsRowAndKeepsIt) {
    std::vector<std::filesystem::path> vecFiles = Files();
    ASSERT_EQ(318u, vecFiles.size()) << "the suite's files in " << QXCONF_SUITE_DIR;

    std::map<std::string, const Row*> mapRows;
    for (const Row& oRow : ROWS) mapRows[oRow.m_szFile] = &oRow;
    EXPECT_EQ(mapRows.size(), sizeof ROWS / sizeof ROWS[0]) << "a file has two rows";

    // Counts by prefix (y, n, i) and outcome, as the file reads as it is.
    std::map<std::string, std::map<std::string, int>> mapSummary;
    std::string strMissing;
    std::set<std::string> setSeen;
    for (const std::filesystem::path& oPath : vecFiles) {
        std::string strName = oPath.filename().string();
        SCOPED_TRACE(strName);
        setSeen.insert(strName);
        std::string strText = QXHARDEN::ReadFileBytes(oPath);
        std::string strMember = "{\"v\":" + strText + "}";

        Result oAsIs = Read(strText, UINT32_MAX);
        Result oWrapped = Read(strMember, UINT32_MAX);
        EXPECT_EQ("", oAsIs.m_strProblem);
        EXPECT_EQ("", oWrapped.m_strProblem);
        // Reads of 1 and of 7 bytes cross every refill of the reader's buffer.
        for (uint32_t nChunk : {1u, 7u}) {
            EXPECT_EQ(oAsIs.m_strFull, Read(strText, nChunk).m_strFull) << "reads of " << nChunk;
            EXPECT_EQ(oWrapped.m_strFull, Read(strMember, nChunk).m_strFull) << "reads of " << nChunk;
        }

        auto it = mapRows.find(strName);
        if (it == mapRows.end()) {
            strMissing += "    {" + Quote(strName) + ", " + OutcomeName(oAsIs.m_eOutcome) + ", " +
                          Quote(oAsIs.m_strText) + ", " + OutcomeName(oWrapped.m_eOutcome) + ", " +
                          Quote(oWrapped.m_strText) + ", nullptr},\n";
            continue;
        }
        const Row& oRow = *it->second;
        EXPECT_EQ(OutcomeName(oRow.m_eAsIs), std::string(OutcomeName(oAsIs.m_eOutcome))) << oAsIs.m_strFull;
        EXPECT_EQ(oRow.m_szAsIs, oAsIs.m_strText);
        EXPECT_EQ(OutcomeName(oRow.m_eMember), std::string(OutcomeName(oWrapped.m_eOutcome))) << oWrapped.m_strFull;
        EXPECT_EQ(oRow.m_szMember, oWrapped.m_strText);

        // The suite's own verdicts, unless a rule of this system decides.
        char cKind = strName[0];
        bool bObjectRoot = strText.find_first_not_of(" \t\r\n") != std::string::npos &&
                           strText[strText.find_first_not_of(" \t\r\n")] == '{';
        if (cKind == 'n' && !oRow.m_szRule) {
            EXPECT_NE(READS, oAsIs.m_eOutcome) << "an n_ file was read";
            EXPECT_NE(READS, oWrapped.m_eOutcome) << "an n_ file was read as a member value";
        }
        if (cKind == 'y' && !oRow.m_szRule) {
            EXPECT_NE(PARSE, oWrapped.m_eOutcome) << "a y_ file failed to parse as a member value";
            if (bObjectRoot) {
                EXPECT_NE(PARSE, oAsIs.m_eOutcome) << "a y_ file with an object root failed to parse";
            }
        }
        if (cKind == 'y' && !bObjectRoot) {
            EXPECT_EQ(FORMAT, oAsIs.m_eOutcome) << "a root that is no object";
        }
        mapSummary[std::string(1, cKind)][OutcomeName(oAsIs.m_eOutcome)]++;
        mapSummary[std::string(1, cKind) + " as member"][OutcomeName(oWrapped.m_eOutcome)]++;
        if (oRow.m_szRule) mapSummary[std::string(1, cKind) + " decided by a rule"]["rows"]++;
    }
    EXPECT_EQ("", strMissing) << "files without a row; as they read now:\n" << strMissing;
    for (const Row& oRow : ROWS) EXPECT_TRUE(setSeen.count(oRow.m_szFile)) << "a row without a file: " << oRow.m_szFile;

    std::cout << "JSONTestSuite summary (file as it is, and as the value of a root member):\n";
    for (const auto& oKind : mapSummary) {
        std::cout << "  " << oKind.first << ":";
        for (const auto& oCount : oKind.second) std::cout << " " << oCount.first << " " << oCount.second;
        std::cout << "\n";
    }
}

}  // namespace
