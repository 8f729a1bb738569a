#pragma once

// Where suite_add_host_tests() put an application's build products, and where its
// factory preset list is. The paths are written into a small file of their own
// (<Product>HostTestsPaths.cpp in the build folder, by suite_add_path_constants), so
// the test sources and their command lines read the same in every clone and the
// compiler cache serves them in a fresh one.
namespace suite::hosts::built
{
extern const char* const lv2Bundle;  // the <Product>.lv2 folder
extern const char* const vst3Bundle; // the <Product>.vst3 folder
extern const char* const standalone; // the standalone executable
// Only with factory presets (SUITE_HOST_FACTORY_PRESETS_SUITE defined); empty
// otherwise.
extern const char* const factoryPresetList; // <application>/presets/factory.xml
extern const char* const vst3Presets;       // the folder of the built .vstpreset files
} // namespace suite::hosts::built
