// The smallest framework base: the file tools, timers, locks and the voice table derive from it.
#pragma once

#include "framework/core/OsLib.h"

class Tool_c {
public:
    virtual ~Tool_c() = default;

    OsLib_c osLib;
};
