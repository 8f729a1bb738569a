# suite_add_path_constants(<target> HEADER <header> NAMESPACE <namespace>
#                          <name> <path> [<name> <path>...])
#
# Compiles into <target> a small generated file, <target>Paths.cpp, defining
#     const char* const <namespace>::<name> = "<path>";
# for each pair (generator expressions allowed in the paths), as declared `extern` in
# <header>. Paths of the clone (its sources, its build products) are kept this way out
# of the command lines and the text of the target's other sources, which the compiler
# cache keys by: a fresh clone elsewhere compiles only this file again. It is built
# without the target's precompiled header, in milliseconds.
function(suite_add_path_constants target)
    # Parsed from ARGV, which keeps an empty path as a pair's value.
    cmake_parse_arguments(PARSE_ARGV 1 PATHS "" "HEADER;NAMESPACE" "")
    set(definitions "")
    list(LENGTH PATHS_UNPARSED_ARGUMENTS count)
    math(EXPR last "${count} - 1")
    foreach(index RANGE 0 ${last} 2)
        math(EXPR next "${index} + 1")
        list(GET PATHS_UNPARSED_ARGUMENTS ${index} name)
        list(GET PATHS_UNPARSED_ARGUMENTS ${next} value)
        string(APPEND definitions "const char* const ${name} = \"${value}\";\n")
    endforeach()

    set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}Paths.cpp")
    file(GENERATE OUTPUT "${source}" CONTENT "// Written by suite_add_path_constants() (cmake/SuitePathConstants.cmake).
#include \"${PATHS_HEADER}\"

namespace ${PATHS_NAMESPACE}
{
${definitions}} // namespace ${PATHS_NAMESPACE}
")
    target_sources(${target} PRIVATE "${source}")
    set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
