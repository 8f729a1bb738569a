# Use ccache when it is installed. juce_core expands __DATE__ and __TIME__, so the
# cache has to be told to ignore those macros or it never hits; precompiled headers
# are left to the compiler: a cached one once crashed it. A precompiled header is hundreds of
# megabytes, so the cache is given room for a few builds' worth.
find_program(SUITE_CCACHE ccache)
if(SUITE_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime;CCACHE_BASEDIR=${CMAKE_SOURCE_DIR};CCACHE_NOHASHDIR=1;${SUITE_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_C_COMPILER_LAUNCHER}")
endif()

# A faster linker, when Debian's mold is installed: the test programs each link the
# whole framework, and the sanitizer builds carry debug information.
find_program(SUITE_MOLD mold)
if(SUITE_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
    add_link_options(-fuse-ld=mold)
endif()
