# Compiles the JUCE modules once into one static library that every application,
# test and benchmark links. JUCE's module targets are INTERFACE libraries that carry
# their .cpp files as INTERFACE_SOURCES, which would recompile the whole framework
# into every target that links them; their sources are moved into suite_juce here
# and the module targets keep only their include paths, definitions and libraries.

set(SUITE_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_audio_basics
    juce_audio_devices
    juce_audio_formats
    juce_audio_processors
    juce_audio_utils
    juce_dsp)

# Debian removed the codec and image libraries bundled with JUCE; use the system's.
pkg_check_modules(SUITE_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)

add_library(suite_juce STATIC)

# Hidden visibility keeps the framework's symbols inside each plug-in binary, so two
# of our plug-ins, or a host with its own copy of JUCE, never bind to each other's.
set_target_properties(suite_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

foreach(module IN LISTS SUITE_JUCE_MODULES)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    if(module_sources)
        target_sources(suite_juce PRIVATE ${module_sources})
        set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "")
    endif()
    target_link_libraries(suite_juce PUBLIC juce::${module})
endforeach()

# Settings every translation unit must agree on, so they are public. The framework's
# VST3 hosting is on so the host tests can load the built .vst3 bundles the way
# JUCE-based hosts do; the VST3 wrapper then takes the SDK's headers only, the SDK's
# sources being compiled once with the hosting code.
target_compile_definitions(suite_juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_link_libraries(suite_juce
    PUBLIC
        PkgConfig::SUITE_SYSTEM_CODECS
        juce::juce_recommended_config_flags)


# The JACK device names its client after the running application and tells the
# standalone applications where it keeps that client (standalone/JackDeviceClient.h).
target_sources(suite_juce PRIVATE "${PROJECT_SOURCE_DIR}/standalone/JackDeviceClient.cpp")
set_source_files_properties(
    "${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp"
    TARGET_DIRECTORY suite_juce
    PROPERTIES COMPILE_OPTIONS "-include;${PROJECT_SOURCE_DIR}/standalone/JackDeviceClient.h")

# The framework's GIF decoder reads two bytes before its buffer when it starts
# (`buffer[lastByteIndex - 2]` with the index at 0); the bytes are shifted out unused,
# but the undefined-behaviour check stops the program, and X11 decodes the dragging-
# hand cursor from a GIF. That one file of the framework goes without the bounds check.
if(SUITE_SANITIZE_ADDRESS OR SUITE_BUILD_FUZZERS)
    set_source_files_properties(
        "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp"
        TARGET_DIRECTORY suite_juce
        PROPERTIES COMPILE_OPTIONS "-fno-sanitize=bounds")
endif()

# The framework's FLAC reader scales every decoded sample to 32 bits with a left shift,
# which for a negative sample is undefined before C++20 (every compiler shifts the
# two's-complement bits, as C++20 defines it). Every FLAC file with a negative sample
# would stop the sanitizer builds, so that file of the framework goes without the
# shift check.
if(SUITE_SANITIZE_ADDRESS OR SUITE_BUILD_FUZZERS)
    set_source_files_properties(
        "${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp"
        TARGET_DIRECTORY suite_juce
        PROPERTIES COMPILE_OPTIONS "-fno-sanitize=shift-base")
endif()

# The framework's code that never runs on the audio thread (windows, drawing, the
# message loop, value trees, audio files, devices) is compiled for size: it is most of
# every binary, and none of it is a loop that speed depends on. The modules the audio
# thread calls into (buffers, vector operations, MIDI, the processor and its
# parameters, dsp, and the core classes a parameter change notifies through: at -Os
# those cost Vantrel's automated case 1.8 % more instructions) keep the framework's -O3.
if(NOT (SUITE_SANITIZE_ADDRESS OR SUITE_SANITIZE_THREAD))
    foreach(module IN ITEMS juce_events juce_data_structures juce_graphics juce_gui_basics
                            juce_gui_extra juce_audio_devices juce_audio_formats juce_audio_utils)
        set_property(SOURCE "${JUCE_MODULES_DIR}/${module}/${module}.cpp" TARGET_DIRECTORY suite_juce
            APPEND PROPERTY COMPILE_OPTIONS -Os)
    endforeach()
endif()

# The sanitizers' checks make the framework's module files (a few very large
# translation units) several times slower to optimise at the framework's -O3:
# juce_gui_basics alone took over five minutes with AddressSanitizer. Those files
# compile at -O1, the level the sanitizers are documented at, with the same checks;
# our own code keeps the framework's flags. Appended after the options set above.
if(SUITE_SANITIZE_ADDRESS OR SUITE_SANITIZE_THREAD)
    get_target_property(suite_juce_sources suite_juce SOURCES)
    list(FILTER suite_juce_sources INCLUDE REGEX "^${JUCE_MODULES_DIR}/.*\\.cpp$")
    set_property(SOURCE ${suite_juce_sources} TARGET_DIRECTORY suite_juce APPEND PROPERTY COMPILE_OPTIONS -O1)
endif()
