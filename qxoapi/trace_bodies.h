// Whether traces may show whole documents and the values in them.
#pragma once

namespace QXOAPI {

// The environment variable that asks for whole bodies in traces.
extern const char* const TRACE_BODIES_VARIABLE;  // "QXOAPI_TRACE_BODIES"

// True when that variable holds a value other than "" and "0". Off, the
// traces of a document leave its values out: a trace written while a
// document is parsed or passed on cannot know which of its members the
// caller marks sensitive.
bool TracesWholeBodies();

}  // namespace QXOAPI
