// The body type of the engine's request parser: the parser hands it each
// piece of the body as it arrives (the body cap is the parser's), and it
// keeps them in a BodyBuffer.
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <boost/system/error_code.hpp>

#include "bodybuffer.h"

namespace QXOAPISRV {

struct RequestBody {
    typedef BodyBuffer value_type;

    static std::uint64_t size(const value_type& oBody) { return oBody.View().size(); }

    class reader {
    public:
        template <bool bRequest, class Fields>
        reader(boost::beast::http::header<bRequest, Fields>&, value_type& oBody) : m_oBody(oBody) {}

        // A length given in the head was held against the body cap already.
        void init(const boost::optional<std::uint64_t>& oLength, boost::beast::error_code& ec) {
            ec = {};
            if (oLength && !m_oBody.Reserve(static_cast<size_t>(*oLength)))
                ec = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
        }

        template <class Buffers>
        size_t put(const Buffers& oBuffers, boost::beast::error_code& ec) {
            ec = {};
            size_t nTaken = 0;
            for (auto oBuffer : boost::beast::buffers_range_ref(oBuffers)) {
                if (!m_oBody.Append(oBuffer.data(), oBuffer.size())) {
                    ec = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
                    break;
                }
                nTaken += oBuffer.size();
            }
            return nTaken;
        }

        void finish(boost::beast::error_code& ec) { ec = {}; }

    private:
        value_type& m_oBody;
    };
};

}  // namespace QXOAPISRV
