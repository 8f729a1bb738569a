# cmake -DBINARY=<plug-in library> -DENTRY_POINTS=<symbol;...> -P CheckPluginExports.cmake
#
# A plug-in must export its entry points and nothing else: any other exported
# symbol (the framework's, a standard-library template instance, an embedded asset)
# could bind to another plug-in's or the host's copy at load time.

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

# Every defined dynamic symbol, by name.
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(others "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    list(FIND ENTRY_POINTS "${name}" index)
    if(index EQUAL -1)
        list(APPEND others "${name}")
    endif()
endforeach()

list(LENGTH others count)
if(count GREATER 0)
    list(GET others 0 first)
    message(FATAL_ERROR "${BINARY} exports ${count} symbols besides its entry points, for example ${first}")
endif()
