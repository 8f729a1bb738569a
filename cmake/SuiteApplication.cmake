# suite_add_application(<Product>
#     PLUGIN_CODE <4 chars>                 unique plug-in code
#     GENERIC_NAME <text>                   what it is, for its desktop entry
#     COMMENT <text>                        what it does, one line for its desktop
#                                           entry and its --help
#     SOURCES <files...>                    processor, engine and editor sources
#     [TESTS <files...>]                    GoogleTest sources; a test that runs two
#                                           threads goes in a test suite named
#                                           <Name>ThreadSafety, which the
#                                           ThreadSanitizer build finds and runs
#     [BENCHMARKS <files...>]               Google Benchmark sources
#     [BINARY_DATA <files...>]              assets embedded as BinaryData
#     [DEFINITIONS <defs...>]               extra compile definitions
#     [IS_SYNTH] [NEEDS_MIDI_INPUT])
#
# Builds <Product> (the shared code the tests link), <Product>_Standalone (with
# the application in standalone/: a processor that takes MIDI calls
# suite::standalone_midi::addTo from StandaloneMidi.h at the start of its block),
# <Product>_LV2 and <Product>_VST3, plus <Product>Tests, <Product>Benchmark and,
# when asked for by name, <Product>Snapshot (renders the editor to a PNG:
# scripts/render-editors.sh); with SUITE_BUILD_FUZZERS on,
# <Product>StateFuzzer (testing/StateFuzzer.cpp, run by scripts/fuzz.sh); and its
# install rules (cmake/SuiteInstall.cmake).

set(SUITE_COMPANY_NAME "Tindra Audio")
set(SUITE_COMPANY_WEBSITE "https://tindra-audio.example")
set(SUITE_MANUFACTURER_CODE "Tndr")
set(SUITE_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(SUITE_LV2_CLIENT_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/../lv2/Lv2Plugin.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../lv2/Lv2Ports.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../lv2/Lv2Transport.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../lv2/Lv2Ui.cpp")

# Parsing the framework's headers is most of the time of compiling one of our files,
# so each application's code and its tests compile them once, as a precompiled
# header (the host tests reuse their tests'; a benchmark, one file, needs none).
option(SUITE_PRECOMPILED_HEADERS "Precompile the framework's and GoogleTest's headers" ON)
set(SUITE_PRECOMPILED_FRAMEWORK_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_utils/juce_audio_utils.h>
    <juce_dsp/juce_dsp.h>)

function(suite_add_application product)
    set(flags IS_SYNTH NEEDS_MIDI_INPUT)
    set(one_value PLUGIN_CODE GENERIC_NAME COMMENT)
    set(multi_value SOURCES TESTS BENCHMARKS BINARY_DATA DEFINITIONS)
    cmake_parse_arguments(APP "${flags}" "${one_value}" "${multi_value}" ${ARGN})

    string(TOLOWER "${product}" product_lower)
    set(lv2_uri "${SUITE_COMPANY_WEBSITE}/plugins/${product_lower}")

    set(is_synth FALSE)
    if(APP_IS_SYNTH)
        set(is_synth TRUE)
    endif()
    set(needs_midi FALSE)
    if(APP_NEEDS_MIDI_INPUT)
        set(needs_midi TRUE)
    endif()

    juce_add_plugin(${product}
        PRODUCT_NAME "${product}"
        COMPANY_NAME "${SUITE_COMPANY_NAME}"
        COMPANY_WEBSITE "${SUITE_COMPANY_WEBSITE}"
        BUNDLE_ID "example.tindra-audio.${product_lower}"
        PLUGIN_MANUFACTURER_CODE "${SUITE_MANUFACTURER_CODE}"
        PLUGIN_CODE "${APP_PLUGIN_CODE}"
        FORMATS Standalone VST3
        LV2URI "${lv2_uri}"
        IS_SYNTH ${is_synth}
        NEEDS_MIDI_INPUT ${needs_midi}
        NEEDS_MIDI_OUTPUT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE
        VERSION "${PROJECT_VERSION}")

    # The LV2 build is the suite's own client on the processor's interface (lv2/):
    # control ports for the parameters, a transport input of its own, the editor as an
    # X11 UI. Its description is written from the processor by <Product>Lv2Description
    # each time the binary is linked.
    set(lv2_bundle "${CMAKE_CURRENT_BINARY_DIR}/${product}_artefacts/$<CONFIG>/LV2/${product}.lv2")
    add_library(${product}_LV2 MODULE ${SUITE_LV2_CLIENT_SOURCES})
    target_include_directories(${product}_LV2 PRIVATE "${PROJECT_SOURCE_DIR}/lv2")
    target_link_libraries(${product}_LV2 PRIVATE ${product} juce::juce_recommended_warning_flags)
    set_target_properties(${product}_LV2 PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${lv2_bundle}"
        OUTPUT_NAME "${product}"
        PREFIX "lib"
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        JUCE_PLUGIN_ARTEFACT_FILE "${lv2_bundle}")
    add_executable(${product}Lv2Description "${PROJECT_SOURCE_DIR}/lv2/Lv2DescriptionWriter.cpp"
                                            "${PROJECT_SOURCE_DIR}/lv2/Lv2Ports.cpp")
    target_include_directories(${product}Lv2Description PRIVATE "${PROJECT_SOURCE_DIR}/lv2")
    target_link_libraries(${product}Lv2Description PRIVATE ${product})
    add_dependencies(${product}_LV2 ${product}Lv2Description)
    add_custom_command(TARGET ${product}_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
                "$<TARGET_FILE:${product}Lv2Description>" "$<TARGET_FILE_DIR:${product}_LV2>"
                "$<TARGET_FILE_NAME:${product}_LV2>"
        VERBATIM)

    # Factory presets, listed readably in <application>/presets/factory.xml: written
    # into the LV2 bundle and as VST3 preset files each time the bundle is linked
    # (packaging/FactoryPresetWriter.cpp), which a change to the list also causes.
    set(factory_presets "${CMAKE_CURRENT_SOURCE_DIR}/presets/factory.xml")
    if(EXISTS "${factory_presets}")
        add_executable(${product}FactoryPresets "${PROJECT_SOURCE_DIR}/packaging/FactoryPresetWriter.cpp"
                                                "${PROJECT_SOURCE_DIR}/lv2/Lv2Ports.cpp")
        target_include_directories(${product}FactoryPresets PRIVATE "${PROJECT_SOURCE_DIR}/lv2")
        target_link_libraries(${product}FactoryPresets PRIVATE ${product})
        set(vst3_presets "${CMAKE_CURRENT_BINARY_DIR}/vst3-presets")
        set_property(TARGET ${product}_LV2 APPEND PROPERTY LINK_DEPENDS "${factory_presets}")
        add_dependencies(${product}_LV2 ${product}FactoryPresets)
        # The writer is one of our programs: in a sanitizer build, leaks are looked
        # for in the tests, not while building.
        add_custom_command(TARGET ${product}_LV2 POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
                    "$<TARGET_FILE:${product}FactoryPresets>" "${factory_presets}"
                    "$<TARGET_FILE_DIR:${product}_LV2>" "${vst3_presets}"
            VERBATIM)
        set_property(TARGET ${product} PROPERTY SUITE_VST3_PRESETS "${vst3_presets}")

        # The same list compiled into the standalone program, for its preset menu
        # (common/FactoryPresets.h); configure_file reconfigures when the list changes.
        file(READ "${factory_presets}" SUITE_PRESET_LIST)
        set(SUITE_PRESET_LIST_NAME "${product_lower}/presets/factory.xml")
        set(preset_list_source "${CMAKE_CURRENT_BINARY_DIR}/${product}FactoryPresetList.cpp")
        configure_file("${PROJECT_SOURCE_DIR}/cmake/FactoryPresetList.cpp.in" "${preset_list_source}" @ONLY)
        target_sources(${product}_Standalone PRIVATE "${preset_list_source}")
        set_property(TARGET ${product} PROPERTY SUITE_PRESET_LIST_SOURCE "${preset_list_source}")
    endif()

    # The VST3 build: the framework's wrapper with the suite's mends (SuiteVst3Wrapper.cmake).
    target_sources(${product}_VST3 PRIVATE "${SUITE_VST3_CLIENT_SOURCE}")

    target_sources(${product} PRIVATE ${APP_SOURCES})
    target_include_directories(${product} PUBLIC
        "${CMAKE_CURRENT_SOURCE_DIR}/source"
        "${PROJECT_SOURCE_DIR}/standalone")

    # The standalone application is our own (standalone/StandaloneApplication.cpp):
    # the framework's window, with a JACK MIDI input for a product that takes MIDI.
    target_sources(${product}_Standalone PRIVATE "${SUITE_STANDALONE_APPLICATION_SOURCE}")
    target_compile_definitions(${product}_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1
        SUITE_PROGRAM_NAME="${product_lower}" SUITE_APPLICATION_COMMENT="${APP_COMMENT}")
    target_link_libraries(${product}_Standalone PRIVATE suite_standalone)

    # Debian's JUCE ignores LV2URI and would fall back to the bare product name,
    # which no host can load; the wrapper targets see this through PUBLIC.
    target_compile_definitions(${product} PUBLIC
        "JucePlugin_LV2URI=\"${lv2_uri}\""
        ${APP_DEFINITIONS})

    target_link_libraries(${product}
        PUBLIC
            suite_common
            juce::juce_audio_plugin_client
        PRIVATE
            juce::juce_recommended_warning_flags)

    if(SUITE_PRECOMPILED_HEADERS)
        target_precompile_headers(${product} PRIVATE ${SUITE_PRECOMPILED_FRAMEWORK_HEADERS})
    endif()

    if(APP_BINARY_DATA)
        juce_add_binary_data(${product}Assets
            HEADER_NAME "${product}BinaryData.h"
            NAMESPACE "${product}BinaryData"
            SOURCES ${APP_BINARY_DATA})
        set_target_properties(${product}Assets PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_link_libraries(${product} PUBLIC ${product}Assets)
    endif()

    # A plug-in exports its entry points and nothing else: any other symbol (the
    # framework's, the standard library's template instances, the embedded assets)
    # could bind to another plug-in's or the host's copy at load time. A linker
    # version script keeps everything else local.
    foreach(format_and_entries IN ITEMS "LV2|lv2_descriptor;lv2ui_descriptor"
                                        "VST3|GetPluginFactory;ModuleEntry;ModuleExit")
        string(REPLACE "|" ";" parts "${format_and_entries}")
        list(POP_FRONT parts format)
        list(JOIN parts "; " globals)
        set(version_script "${CMAKE_CURRENT_BINARY_DIR}/${product}_${format}.exports")
        file(WRITE "${version_script}" "{\n    global: ${globals};\n    local: *;\n};\n")
        target_link_options(${product}_${format} PRIVATE "LINKER:--version-script=${version_script}")
        # lld decides what --as-needed keeps after --gc-sections, so a plug-in does not
        # depend on a library only the code it left out called (ALSA, reached through
        # the framework's device code linked in beside the audio thumbnail); mold
        # decides before.
        if(SUITE_LLD)
            target_link_options(${product}_${format} PRIVATE -fuse-ld=lld)
        endif()
        set_property(TARGET ${product}_${format} APPEND PROPERTY LINK_DEPENDS "${version_script}")

        if(SUITE_BUILD_TESTS)
            add_test(NAME ${product}.${format}.ExportsOnlyItsEntryPoints
                COMMAND "${CMAKE_COMMAND}"
                    "-DBINARY=$<TARGET_FILE:${product}_${format}>"
                    "-DENTRY_POINTS=${parts}"
                    -P "${SUITE_CMAKE_DIR}/CheckPluginExports.cmake")
            set_tests_properties(${product}.${format}.ExportsOnlyItsEntryPoints PROPERTIES LABELS unit)
        endif()
    endforeach()

    if(SUITE_BUILD_TESTS AND APP_TESTS)
        # ThreadSanitizer runs only the cross-thread tests, so its build compiles
        # only the files that hold them: those naming a test suite "...ThreadSafety",
        # the name every test that runs two threads carries.
        set(test_sources ${APP_TESTS})
        if(SUITE_SANITIZE_THREAD)
            set(test_sources)
            foreach(test_file IN LISTS APP_TESTS)
                file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/${test_file}" cross_thread REGEX "^TEST(_F)? \\([A-Za-z]+ThreadSafety," LIMIT_COUNT 1)
                if(cross_thread)
                    list(APPEND test_sources ${test_file})
                endif()
            endforeach()
            if(NOT test_sources)
                message(FATAL_ERROR "${product}: no test suite named ...ThreadSafety among its tests")
            endif()
        endif()
        add_executable(${product}Tests ${test_sources})
        target_link_libraries(${product}Tests PRIVATE ${product} suite_test_support)
        if(SUITE_PRECOMPILED_HEADERS)
            target_precompile_headers(${product}Tests PRIVATE ${SUITE_PRECOMPILED_FRAMEWORK_HEADERS} <gtest/gtest.h>)
        endif()
        gtest_discover_tests(${product}Tests
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS unit)

        # The cross-thread tests once more on their own, for the ThreadSanitizer build.
        # It passes only when at least one test ran and none failed or raised a
        # sanitizer report, so a filter that matches nothing cannot pass.
        add_test(NAME ${product}.ThreadSafety
            COMMAND ${product}Tests --gtest_filter=*ThreadSafety*)
        set_tests_properties(${product}.ThreadSafety PROPERTIES
            LABELS "threads"
            PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9][0-9]* tests?\\."
            FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\];WARNING: ThreadSanitizer;ERROR: AddressSanitizer;runtime error:")
        add_dependencies(suite_thread_tests ${product}Tests)
    endif()

    # Renders the editor to a PNG (scripts/render-editors.sh); no test runs it.
    add_executable(${product}Snapshot EXCLUDE_FROM_ALL "${PROJECT_SOURCE_DIR}/testing/EditorSnapshot.cpp")
    target_link_libraries(${product}Snapshot PRIVATE ${product})

    if(SUITE_BUILD_FUZZERS)
        add_executable(${product}StateFuzzer "${PROJECT_SOURCE_DIR}/testing/StateFuzzer.cpp")
        target_link_libraries(${product}StateFuzzer PRIVATE ${product})
        target_link_options(${product}StateFuzzer PRIVATE -fsanitize=fuzzer)
    endif()

    if(SUITE_BUILD_BENCHMARKS AND APP_BENCHMARKS)
        add_executable(${product}Benchmark ${APP_BENCHMARKS})
        target_link_libraries(${product}Benchmark PRIVATE ${product} suite_benchmark_support)
    endif()

    suite_add_installation(${product} "${APP_GENERIC_NAME}" "${APP_COMMENT}")

    set_property(GLOBAL APPEND PROPERTY SUITE_APPLICATIONS ${product})
endfunction()
