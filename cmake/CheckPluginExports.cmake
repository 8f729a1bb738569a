# cmake -DBINARY=<plug-in library> -DENTRY_POINTS=<symbol;...> -P CheckPluginExports.cmake
#
# A plug-in must export its entry points and none of the framework's own symbols:
# exported copies could bind to another plug-in's or the host's JUCE at load time.

execute_process(
    COMMAND nm -D --defined-only "${BINARY}"
    OUTPUT_VARIABLE symbols
    RESULT_VARIABLE result)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm could not read ${BINARY}")
endif()

foreach(entry IN LISTS ENTRY_POINTS)
    if(NOT symbols MATCHES "[ \t]T ${entry}\n")
        message(FATAL_ERROR "${BINARY} does not export ${entry}")
    endif()
endforeach()

# Mangled names of juce:: functions, vtables, type infos and type names.
string(REGEX MATCHALL "[ \t]_Z(T[VIS])?NK?4juce[^\n]*" leaked "${symbols}")
list(LENGTH leaked count)
if(count GREATER 0)
    list(GET leaked 0 first)
    message(FATAL_ERROR "${BINARY} exports ${count} framework symbols, for example${first}")
endif()
