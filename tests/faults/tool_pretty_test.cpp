// The tool's indenting printer (fmt --pretty, call's answers) on arrays nested
// as deep as the reader accepts.
#include <gtest/gtest.h>

#include <string>

#include "json.h"

namespace {

// When each level printed its child twice, once to try it on one line, the
// work doubled with every level: 64 levels would never end.
TEST(ToolPretty, DeepArraysIndentOneLevelAtATime) {
    const int nDepth = 64;
    const std::string strText = std::string(nDepth, '[') + "1" + std::string(nDepth, ']');
    QXTOOL::JsonValue oValue;
    std::string strError;
    ASSERT_TRUE(QXTOOL::ParseJson(strText, oValue, strError)) << strError;

    std::string strExpected;
    for (int i = 0; i < nDepth - 1; ++i) strExpected += std::string(2 * i, ' ') + "[\n";
    strExpected += std::string(2 * (nDepth - 1), ' ') + "[1]";
    for (int i = nDepth - 2; i >= 0; --i) strExpected += "\n" + std::string(2 * i, ' ') + "]";
    EXPECT_EQ(strExpected, QXTOOL::PrettyJson(oValue));
}

}  // namespace
