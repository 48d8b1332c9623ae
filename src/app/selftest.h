#pragma once

// The built-in checks of the catalogue, the launch gate and the response parser. Needs no
// display, network or cache file.
namespace SelfTest {
inline constexpr const char *passLine =
    "PASS: launch boundary, 16 stores, 8 variants, pickup parsing, unknown states, HTML rejection";

// Runs the checks in order; on the first failure writes which check to standard error and
// returns its number (non-zero). Returns 0 when all hold; the caller prints the PASS line.
int run();
} // namespace SelfTest
