// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's kernel eight lanes wide, for x86-64 processors with AVX2. The build compiles this
// file alone for AVX2 (without FMA: a fused multiply-add rounds once where the other kernels
// round twice); elsewhere it holds no kernel.
#include "dsp/EngineChunk.h"

#if defined(__AVX2__) && KRONVALD_ENGINE_VECTORS
 #include "dsp/EngineKernel.h"

namespace kronvald::engine
{
ChunkKernel avx2Kernel() noexcept { return VectorKernel<xsimd::avx2>::process; }
} // namespace kronvald::engine
#else
namespace kronvald::engine
{
ChunkKernel avx2Kernel() noexcept { return nullptr; }
} // namespace kronvald::engine
#endif
