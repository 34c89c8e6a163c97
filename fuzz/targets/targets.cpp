#include "targets.h"

namespace QXHARDEN {

const Target TARGETS[4] = {
    {"reader", &FuzzReader},
    {"roundtrip", &FuzzRoundTrip},
    {"error_container", &FuzzErrorContainer},
    {"http_answer", &FuzzHttpAnswer},
};

}  // namespace QXHARDEN
