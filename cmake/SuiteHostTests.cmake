# suite_add_host_tests(<Product> <GoogleTest sources...>)
#
# Builds <Product>HostTests: the sources linked with the application's shared code
# (so they can run <Product>AudioProcessor directly), the real-host helpers in
# testing/hosts and the common test main. It depends on <Product>_LV2,
# <Product>_VST3 and <Product>_Standalone and is told where they are, in
# <Product>HostTestsPaths.cpp (testing/hosts/BuiltProducts.h,
# suite_add_path_constants), and its name in
# SUITE_HOST_PRODUCT (testing/hosts/HostTestConfig.h turns these into
# builtLv2Plugin(), builtVst3() and builtStandalone()). The paths are kept out of the
# test sources' command lines, which the compiler cache keys by: a fresh clone
# elsewhere compiles only that small file again. Every application also gets the
# VST3 cases of testing/hosts/Vst3HostTests.cpp, named <Product>Vst3.*, the LV2
# description case of testing/hosts/Lv2DescriptionTests.cpp,
# <Product>Lv2Description.*, the LV2 host cases of testing/hosts/Lv2ClientTests.cpp,
# <Product>Lv2Client.*, and, with factory presets, those of
# testing/hosts/FactoryPresetTests.cpp,
# <Product>FactoryPresets.*, which need nothing from it but its processor
# (createPluginFilter). Every test case is a CTest test
# labelled "hosts" (one label: gtest_discover_tests cannot pass a list), so
# `ctest -L hosts` runs them.
# They hold one resource lock: JACK servers starting side by side share one
# shared-memory registry and can trip over each other.
#
# SUITE_HOST_TEST_TIMEOUT is each case's limit, in seconds. The standalone session
# (testing/hosts) is told it and fits its own waits well inside, so a case that
# hangs fails with the children's logs before ctest kills it silently.

set(SUITE_HOST_TEST_TIMEOUT 120)

function(suite_add_host_tests product)
    # ThreadSanitizer runs the cross-thread tests alone.
    if(NOT SUITE_BUILD_TESTS OR SUITE_SANITIZE_THREAD)
        return()
    endif()

    string(TOLOWER "${product}" product_lower)
    set(target ${product}HostTests)

    add_executable(${target} ${ARGN}
        "${PROJECT_SOURCE_DIR}/testing/hosts/Vst3HostTests.cpp"
        "${PROJECT_SOURCE_DIR}/testing/hosts/Lv2DescriptionTests.cpp"
        "${PROJECT_SOURCE_DIR}/testing/hosts/Lv2ClientTests.cpp"
        "${PROJECT_SOURCE_DIR}/lv2/Lv2Ports.cpp"
        "${PROJECT_SOURCE_DIR}/testing/hosts/FactoryPresetTests.cpp")
    target_link_libraries(${target} PRIVATE ${product} suite_host_support suite_test_support suite_standalone)
    add_dependencies(${target} ${product}_LV2 ${product}_VST3 ${product}_Standalone)
    # The plug-ins a test loads bind operator new, malloc and pthread_mutex_lock to
    # the program's counting replacements (testing/AllocationCounter.cpp) only when
    # the program exports them.
    foreach(symbol IN ITEMS _Znwm _Znam _ZnwmRKSt9nothrow_t _ZnamRKSt9nothrow_t _ZdlPv _ZdaPv _ZdlPvm _ZdaPvm
                            _ZdlPvRKSt9nothrow_t _ZdaPvRKSt9nothrow_t malloc calloc realloc free pthread_mutex_lock)
        target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=${symbol}")
    endforeach()
    if(SUITE_PRECOMPILED_HEADERS AND TARGET ${product}Tests)
        target_precompile_headers(${target} REUSE_FROM ${product}Tests)
    endif()
    target_compile_definitions(${target} PRIVATE
        "SUITE_HOST_PRODUCT=\"${product}\""
        "SUITE_HOST_VST3_SUITE=${product}Vst3"
        "SUITE_HOST_LV2_DESCRIPTION_SUITE=${product}Lv2Description"
        "SUITE_HOST_LV2_CLIENT_SUITE=${product}Lv2Client")
    set(preset_list "")
    set(vst3_presets_folder "")
    get_target_property(vst3_presets ${product} SUITE_VST3_PRESETS)
    if(vst3_presets)
        target_compile_definitions(${target} PRIVATE "SUITE_HOST_FACTORY_PRESETS_SUITE=${product}FactoryPresets")
        set(preset_list "${CMAKE_CURRENT_SOURCE_DIR}/presets/factory.xml")
        set(vst3_presets_folder "${vst3_presets}")
        # The standalone program's preset menu, as the program compiles it.
        get_target_property(preset_list_source ${product} SUITE_PRESET_LIST_SOURCE)
        target_sources(${target} PRIVATE "${preset_list_source}")
    endif()
    suite_add_path_constants(${target} HEADER BuiltProducts.h NAMESPACE suite::hosts::built
        lv2Bundle "$<TARGET_FILE_DIR:${product}_LV2>"
        vst3Bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:${product}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        standalone "$<TARGET_FILE:${product}_Standalone>"
        factoryPresetList "${preset_list}"
        vst3Presets "${vst3_presets_folder}")

    gtest_discover_tests(${target}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS hosts TIMEOUT ${SUITE_HOST_TEST_TIMEOUT} RESOURCE_LOCK jack_server)
endfunction()
