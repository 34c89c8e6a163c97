/*
 * Parses one padded copy of the text again on each call, with one parser.
 */
#include "peer_simdjson.h"

#include <simdjson.h>

namespace QXBENCH {

struct SimdjsonPeer::Impl {
    explicit Impl(const std::string& strText) : m_strText(strText) {}
    simdjson::padded_string m_strText;
    simdjson::dom::parser m_oParser;
};

SimdjsonPeer::SimdjsonPeer(const std::string& strText) : m_pImpl(new Impl(strText)) {}

SimdjsonPeer::~SimdjsonPeer() = default;

bool SimdjsonPeer::Parse() {
    simdjson::dom::element oRoot;
    // Valid JSON whose root is no object, such as [1], also answers false.
    return m_pImpl->m_oParser.parse(m_pImpl->m_strText).get(oRoot) == simdjson::SUCCESS && oRoot.is_object();
}

}  // namespace QXBENCH
