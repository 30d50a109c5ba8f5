// Which instruction set the audio kernels use, chosen once from the CPU's features. Every kernel
// keeps its baseline (SSE2) form beside the wide one and both give the same bits, so the choice
// changes only the cost; tests force either to compare them on any machine.
//
// Threads: any. Forcing is for tests, between renders.
#pragma once

namespace os {

enum class SimdLevel { kBaseline, kAvx2 };

// The level the kernels run at: the CPU's best unless a test forced one.
SimdLevel simdLevel();
// True when the CPU (and the kernel's saving of the wide registers) allows AVX2.
bool cpuHasAvx2();
// Forces a level (kAvx2 only where the CPU has it; false otherwise, nothing changed).
bool forceSimdLevelForTest(SimdLevel level);
// Back to the CPU's own choice.
void clearSimdLevelForTest();

} // namespace os
