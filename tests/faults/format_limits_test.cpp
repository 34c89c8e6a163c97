// What the typed format cannot carry: a container with a member "type" and a
// member "value" that is written as an object. Reading takes the written
// "value" for the content of a typed object, so such a text is refused or
// comes back wrapped; the writer therefore refuses the container, and the
// reader keeps reading such texts as it always has. Found by the round-trip
// fuzzer.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace {

using QXHARDEN::Catch;

// Reads p of the text; answers the tree or the error.
std::string Read(const std::string& strText) {
    QXSTD::CAutoPtr<QXHARDEN::MemoryReadStream> pIn = QXHARDEN::MakeReadStream(strText);
    QXSTD::CAutoPtr<QXOAPI::ContentStreamReader> pContent;
    QXOAPI_CreateContentStreamReader(pIn, &pContent);
    QXSTD::CAutoPtr<QXOAPI::VarReader> r;
    QXOAPI_CreateVarReader(pContent, &r);
    QXSTD::CAutoPtr<QXPAR::Params> pBack;
    QXHARDEN::Caught o = Catch([&] { r->ReadParams(L"p", &pBack); });
    return o.m_bRaised ? o.Text() : QXHARDEN::Describe(pBack.get());
}

// Writes {"p": <p>}; answers the error, or the text.
std::string Write(QXPAR::Params* p) {
    QXSTD::CAutoPtr<QXHARDEN::StringWriteStream> pOut;
    pOut.Attach(new QXHARDEN::StringWriteStream());
    QXSTD::CAutoPtr<QXOAPI::ContentStreamWriter> pContent;
    QXOAPI_CreateContentStreamWriter(pOut, &pContent);
    QXSTD::CAutoPtr<QXOAPI::VarWriter> w;
    QXOAPI_CreateVarWriter(pContent, &w);
    QXHARDEN::Caught o = Catch([&] {
        w->WriteParams(L"p", p);
        w->Finish();
    });
    return o.m_bRaised ? o.Text() : pOut->m_strText;
}

TEST(FormatLimits, AContainerWithTypeAndValueMembersIsRefusedByTheWriterAndReadAsBefore) {
    struct Case {
        const wchar_t* m_szType;
        bool m_bParamsValue;  // "value" a params value holding {a: 1}; otherwise the double 0.5
        std::string m_strText;
        std::string m_strBack;
    } arrCases[] = {
        {L"float", false, "{\"p\":{\"type\":\"float\",\"value\":{\"type\":\"double\",\"value\":0.5}}}",
         "QXSTD 1192 Incorrect type 'float' used to params container. Fault value name: value"},
        {L"note", false, "{\"p\":{\"type\":\"note\",\"value\":{\"type\":\"double\",\"value\":0.5}}}",
         "QXSTD 1192 Incorrect type 'note' used to params container. Fault value name: value"},
        // Kept, but wrapped once more: the typed object stays as the content.
        {L"params", true, "{\"p\":{\"type\":\"params\",\"value\":{\"type\":\"params\",\"value\":{\"a\":1}}}}",
         "params{type:string \"params\",value:params{type:string \"params\",value:params{a:int 1}}}"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(QXHARDEN::Narrow(c.m_szType));
        QXSTD::CAutoPtr<QXPAR::Params> p;
        QXPAR_CreateParams(&p);
        QXSTD::CAutoPtr<QXPAR::StringValue> pType;
        QXPAR::CreateValue(c.m_szType, &pType);
        p->AddValue(L"type", pType);
        if (c.m_bParamsValue) {
            QXSTD::CAutoPtr<QXPAR::Params> pInner;
            QXPAR_CreateParams(&pInner);
            QXSTD::CAutoPtr<QXPAR::IntValue> pOne;
            QXPAR::CreateValue(int32_t(1), &pOne);
            pInner->AddValue(L"a", pOne);
            QXSTD::CAutoPtr<QXPAR::ParamsValue> pValue;
            QXPAR::CreateValue(pInner.get(), &pValue);
            p->AddValue(L"value", pValue);
        } else {
            QXSTD::CAutoPtr<QXPAR::DoubleValue> pValue;
            QXPAR::CreateValue(0.5, &pValue);
            p->AddValue(L"value", pValue);
        }
        EXPECT_EQ("QXSTD 1192 Params with name 'p' can't be written: its member 'type' before an object 'value' "
                  "would read back as a typed value",
                  Write(p));
        EXPECT_EQ(c.m_strBack, Read(c.m_strText));
    }
}

}  // namespace
