// How deep documents may nest, shared by the writer and the reader so that
// whatever one writes the other reads. The root object is level 1.
#pragma once

namespace QXOAPI {

const unsigned MAX_NESTING_LEVELS = 512;

}  // namespace QXOAPI
