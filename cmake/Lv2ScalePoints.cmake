# cmake -DTTL=<bundle>/dsp.ttl -P Lv2ScalePoints.cmake
#
# Run after the framework has written an LV2 bundle's description. The framework's
# wrapper gives a discrete parameter (a choice, a switch, a whole number) its range
# in the parameter's own units but the values of its list entries (lv2:scalePoint)
# as fractions of that range, while it reads what the host sends in the parameter's
# own units: a host that offers the list ("Triangular" as 0.2 of a range 0 to 5)
# selects the wrong entry. Each entry's value becomes the value in the range that
# selects it: entry k of a list from minimum m is m + k, the framework's steps
# being whole numbers. A list that does not fit that stops the build. Running it
# again changes nothing.

cmake_minimum_required(VERSION 3.22)

if(NOT TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2ScalePoints: no description '${TTL}'")
endif()

file(READ "${TTL}" text)

set(result "")
set(rest "${text}")
while(TRUE)
    string(FIND "${rest}" "\ta lv2:Parameter ;" at)
    if(at EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(APPEND result "${before}")
    string(SUBSTRING "${rest}" ${at} -1 rest)

    # A parameter's description ends with " .", at the end of a line.
    string(FIND "${rest}" " .\n" end)
    if(end EQUAL -1)
        message(FATAL_ERROR "Lv2ScalePoints: a parameter in ${TTL} does not end")
    endif()
    string(SUBSTRING "${rest}" 0 ${end} parameter)
    string(SUBSTRING "${rest}" ${end} -1 rest)

    string(FIND "${parameter}" "lv2:scalePoint" has_points)
    if(NOT has_points EQUAL -1)
        if(NOT parameter MATCHES "lv2:minimum (-?[0-9]+) ;\n\tlv2:maximum (-?[0-9]+)[\t ]")
            message(FATAL_ERROR "Lv2ScalePoints: a listed parameter in ${TTL} has no whole-number range")
        endif()
        set(minimum ${CMAKE_MATCH_1})
        set(maximum ${CMAKE_MATCH_2})

        set(fixed "")
        set(points "${parameter}")
        set(k 0)
        while(TRUE)
            string(FIND "${points}" "rdf:value " value_at)
            if(value_at EQUAL -1)
                break()
            endif()
            math(EXPR value_at "${value_at} + 10")
            string(SUBSTRING "${points}" 0 ${value_at} head)
            string(APPEND fixed "${head}")
            string(SUBSTRING "${points}" ${value_at} -1 points)
            string(FIND "${points}" " ;" value_end)
            string(SUBSTRING "${points}" ${value_end} -1 points)
            math(EXPR value "${minimum} + ${k}")
            string(APPEND fixed "${value}")
            math(EXPR k "${k} + 1")
        endwhile()
        string(APPEND fixed "${points}")

        math(EXPR expected "${maximum} - ${minimum} + 1")
        if(NOT k EQUAL expected)
            message(FATAL_ERROR "Lv2ScalePoints: ${k} entries for a range of ${expected} steps in ${TTL}")
        endif()
        set(parameter "${fixed}")
    endif()
    string(APPEND result "${parameter}")
endwhile()
string(APPEND result "${rest}")

if(NOT result STREQUAL text)
    file(WRITE "${TTL}" "${result}")
endif()
