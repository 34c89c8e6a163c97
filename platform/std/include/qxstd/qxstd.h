/// @file
/// The platform's standard library, whole.
#pragma once

#include "qxstd/base.h"
#include "qxstd/conv.h"
#include "qxstd/errors.h"
#include "qxstd/params.h"
#include "qxstd/process.h"
#include "qxstd/pxg.h"
#include "qxstd/streams.h"
#include "qxstd/trace.h"
#include "qxstd/typedargs.h"
