#pragma once

// The switch reader lives in core, where the feature folders reach it; this name stays for the
// files that still include it from here.
#include "core/env_switches.hpp"
