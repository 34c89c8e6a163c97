// A program that serves a method of its own with the tool's server: it
// registers Tasks.List with the proxy-call framework, then runs the server
// on a free loopback port, written to the file named by its argument.
#include <cstdio>
#include <string>

#include "cli.h"
#include "qxstd/params.h"
#include "qxstd/pxg.h"
#include "server.h"

namespace {

// in: limit (int, default 3); out: count (int) and names (array of strings
// task1, task2, ...).
void ListTasks(void*, const wchar_t*, QXPXG2::VarReadSet* pIn, QXPXG2::VarWriteSet* pOut) {
    long nLimit = 3;
    pIn->ReadVar(L"limit", &nLimit, false);
    if (nLimit < 0) nLimit = 0;
    QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
    QXPAR_CreateValuesFactory(&pFactory);
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pNames;
    pFactory->CreateArrayValue(&pNames);
    pNames->Resize(static_cast<uint32_t>(nLimit));
    for (long i = 0; i < nLimit; ++i) {
        QXSTD::CAutoPtr<QXPAR::StringValue> pName;
        QXPAR::CreateValue((L"task" + std::to_wstring(i + 1)).c_str(), &pName);
        pNames->SetAt(static_cast<uint32_t>(i), pName);
    }
    pOut->WriteVar(L"count", nLimit, false);
    pOut->WriteVar(L"names", pNames.get(), false);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT-FILE\n", argv[0]);
        return QXTOOL::EXIT_USAGE;
    }
    QXPXG2_RegisterMethod("Tasks", "List", &ListTasks, nullptr);
    QXTOOL::ServerOptions oOptions;
    oOptions.m_oSettings.m_nPort = 0;
    oOptions.m_strPortFile = argv[1];
    try {
        return QXTOOL::RunServer(oOptions);
    } catch (const QXTOOL::ToolError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return e.ExitCode();
    }
}
