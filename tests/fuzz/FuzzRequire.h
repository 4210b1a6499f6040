#pragma once

// A broken invariant stops a fuzz run the way a crash does, so the fuzzer keeps the input.
inline void require(bool ok)
{
    if (!ok)
        __builtin_trap();
}
