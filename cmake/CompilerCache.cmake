# Use ccache when it is installed. juce_core expands __DATE__ and __TIME__,
# so the cache has to be told to ignore those macros or it never hits.
find_program(SUITE_CCACHE ccache)
if(SUITE_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime;CCACHE_BASEDIR=${CMAKE_SOURCE_DIR};${SUITE_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_C_COMPILER_LAUNCHER}")
endif()
