# Use ccache when it is installed. juce_core expands __DATE__ and __TIME__, so the
# cache has to be told to ignore those macros or it never hits. Precompiled headers
# are compiled, not cached (a cached one once crashed the compiler), and the files
# compiled with one are cached by the header's checksum (compiler-launcher.sh), so a
# fresh clone takes them from the cache too. Paths are taken relative to the source
# folder and the build folder is not hashed, so any clone shares one cache.
find_program(SUITE_CCACHE ccache)
if(SUITE_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER
        "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;CCACHE_PCH_EXTSUM=1;CCACHE_BASEDIR=${CMAKE_SOURCE_DIR};CCACHE_NOHASHDIR=1;${CMAKE_CURRENT_LIST_DIR}/compiler-launcher.sh;${SUITE_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_C_COMPILER_LAUNCHER}")
endif()

# A faster linker, when Debian's mold is installed: the test programs each link the
# whole framework, and the sanitizer builds carry debug information.
find_program(SUITE_MOLD mold)
if(SUITE_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
    add_link_options(-fuse-ld=mold)
endif()

# The plug-ins are linked with lld when it is installed (cmake/SuiteApplication.cmake).
find_program(SUITE_LLD ld.lld)
