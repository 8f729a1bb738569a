#pragma once

// Where the source tree keeps Siltane's factory sounds and the script that writes its
// presets, written into a small file of its own (SiltaneTestsPaths.cpp in the build
// folder, by suite_add_path_constants) so the tests that read them compile alike in
// every clone and the compiler cache serves them in a fresh one.
namespace siltane::testing::paths
{
extern const char* const assets;       // siltane/assets
extern const char* const presetWriter; // scripts/art/siltane_presets.py
} // namespace siltane::testing::paths
