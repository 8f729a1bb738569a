// The application's LV2 description as a host reads it: every parameter of the
// processor as a control port with its symbol, name, range, default, unit and, for a
// discrete one, the list a host offers. suite_add_host_tests() compiles this file into every
// <Product>HostTests; the case is <Product>Lv2Description.*.

#include "HostTestConfig.h"
#include "Lv2Description.h"

#include <gtest/gtest.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#ifndef SUITE_HOST_LV2_DESCRIPTION_SUITE
#error "Build host tests with suite_add_host_tests()"
#endif

TEST (SUITE_HOST_LV2_DESCRIPTION_SUITE, ListsEveryParameterAsTheProcessorHasIt)
{
    const auto plugin = suite::hosts::builtLv2Plugin();
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    suite::hosts::expectLv2ParametersMatch (suite::hosts::describeLv2Plugin (plugin.lv2Path, plugin.uri), *processor);
}
