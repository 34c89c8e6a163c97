/*
 * Binds fuzz target names to the functions that run them.
 */
#include "targets.h"

namespace QXHARDEN {

// A sixth entry needs the size raised in targets.h too.
const Target TARGETS[5] = {
    {"reader", &FuzzReader},
    {"roundtrip", &FuzzRoundTrip},
    {"error_container", &FuzzErrorContainer},
    {"http_answer", &FuzzHttpAnswer},
    {"differential", &FuzzDifferential},
};

}  // namespace QXHARDEN
