/*
 * Wraps the library's creation calls, which hand their result back through an out-pointer, so that
 * a test gets an owning pointer from one expression.
 */
#include "support/values.h"

#include <cstring>

namespace test_support {

QXSTD::CAutoPtr<QXPAR::Params> MakeParams() {
    QXSTD::CAutoPtr<QXPAR::Params> p;
    QXPAR_CreateParams(&p);
    return p;
}

QXSTD::CAutoPtr<QXPAR::ArrayValue> MakeArray(const std::vector<QXPAR::Value*>& vecElements) {
    QXSTD::CAutoPtr<QXPAR::ValuesFactory> pFactory;
    QXPAR_CreateValuesFactory(&pFactory);
    QXSTD::CAutoPtr<QXPAR::ArrayValue> pArray;
    pFactory->CreateArrayValue(&pArray);
    // The places must exist first: SetAt below fills them by index and nothing appends.
    pArray->Resize(static_cast<uint32_t>(vecElements.size()));
    for (size_t i = 0; i < vecElements.size(); ++i) pArray->SetAt(static_cast<uint32_t>(i), vecElements[i]);
    return pArray;
}

QXSTD::CAutoPtr<QXPAR::ParamsValue> Wrap(QXPAR::Params* p) { return Make<QXPAR::ParamsValue>(p); }

QXSTD::CAutoPtr<QXPAR::BinaryValue> MakeBinary(const std::string& strBytes) {
    // An empty string becomes a null pointer with size 0.
    QXPAR::binary_wrapper_t o = {strBytes.empty() ? nullptr : strBytes.data(), static_cast<uint32_t>(strBytes.size())};
    return Make<QXPAR::BinaryValue>(o);
}

QXSTD::CAutoPtr<QXSTD::MemoryChunk> MakeChunk(const std::string& strBytes) {
    QXSTD::CAutoPtr<QXSTD::MemoryChunk> p;
    QXSTD_AllocMemoryChunk(static_cast<uint32_t>(strBytes.size()), &p);
    // Empty input skips the copy, as memcpy needs valid pointers even for zero bytes.
    if (!strBytes.empty()) std::memcpy(p->GetData(), strBytes.data(), strBytes.size());
    return p;
}

}  // namespace test_support
