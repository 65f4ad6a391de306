// The test binaries' precompiled headers: the engine's common set and the test framework.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../cmake/precompiled.h"
