#pragma once

// Whether the block cipher and the digest use the processor's AES and SHA
// instructions. Both are chosen at run time from CPUID, so one build runs on
// any x86-64 machine; without them (or on another architecture) the portable
// code runs. Setting DORVANIK_CRYPTO_SOFTWARE=1 in the environment, or
// calling setSoftwareOnly(true), forces the portable code, which lets the
// tests check both paths on a machine that has the instructions.
namespace CryptoHw {

// The processor offers the instructions (independent of the switch).
bool cpuHasAes();
bool cpuHasSha();
// AES instructions on 256-bit registers (two blocks per instruction), used
// for long CBC decryption runs when useAes() holds.
bool cpuHasWideAes();
// The same on 512-bit registers (four blocks per instruction).
bool cpuHasWideAes512();

// The instructions are present and the portable code is not forced.
bool useAes();
bool useSha();

void setSoftwareOnly(bool on);
bool softwareOnly();

} // namespace CryptoHw
