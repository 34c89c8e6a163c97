/// @file
/// The platform's transport library, whole.
#pragma once

#include "qxtr/http.h"
#include "qxtr/oapiproxy.h"
#include "qxtr/transport.h"
