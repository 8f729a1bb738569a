# cmake -DTTL=<bundle>/dsp.ttl -P Lv2SideChainPorts.cmake
#
# Run after the framework has written an LV2 bundle's description. The framework's
# wrapper describes every audio input port alike, so a host takes a side chain for a
# main input and feeds it the track's channels (Ardour gives a stereo track's right
# channel to a mono plug-in's side chain). Every audio input port outside the
# plug-in's main input group (pg:mainInput) is a side chain: it gets
# lv2:isSideChain, which keeps hosts from connecting the track to it, and
# lv2:connectionOptional, which lets them leave it unconnected (lv2/Lv2Entry.cpp then
# gives the plug-in silence there). A description that does not look as expected
# stops the build rather than ship a plug-in hosts would wire wrongly. Running it
# again changes nothing.

cmake_minimum_required(VERSION 3.22)

if(NOT TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2SideChainPorts: no description '${TTL}'")
endif()

file(READ "${TTL}" text)

set(input_port "a lv2:InputPort , lv2:AudioPort ;")
set(side_chain_properties "\t\tlv2:portProperty lv2:isSideChain , lv2:connectionOptional ;\n")

# (Counted without the semicolons, which would split CMake's lists.)
string(REGEX MATCHALL "a pg:InputGroup" input_groups "${text}")
list(LENGTH input_groups input_group_count)
string(REGEX MATCHALL "a lv2:InputPort , lv2:AudioPort" input_ports "${text}")
list(LENGTH input_ports input_port_count)

set(main_group "")
if(text MATCHES "pg:mainInput plug:([A-Za-z0-9_]+)")
    set(main_group "${CMAKE_MATCH_1}")
elseif(input_port_count GREATER 0)
    message(FATAL_ERROR "Lv2SideChainPorts: ${TTL} has audio inputs but no pg:mainInput")
endif()

set(result "")
set(rest "${text}")
set(side_chain_ports "")
while(TRUE)
    string(FIND "${rest}" "${input_port}" at)
    if(at EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(APPEND result "${before}")
    string(SUBSTRING "${rest}" ${at} -1 rest)

    # The port's description runs to its closing bracket.
    string(FIND "${rest}" "]" end)
    if(end EQUAL -1)
        message(FATAL_ERROR "Lv2SideChainPorts: an audio input port in ${TTL} does not end")
    endif()
    string(SUBSTRING "${rest}" 0 ${end} port)
    string(SUBSTRING "${rest}" ${end} -1 rest)

    if(NOT port MATCHES "pg:group plug:([A-Za-z0-9_]+) ;")
        message(FATAL_ERROR "Lv2SideChainPorts: an audio input port in ${TTL} has no group")
    endif()
    set(group "${CMAKE_MATCH_1}")
    if(NOT port MATCHES "lv2:symbol \"([^\"]+)\" ;\n")
        message(FATAL_ERROR "Lv2SideChainPorts: an audio input port in ${TTL} has no symbol")
    endif()
    set(symbol "${CMAKE_MATCH_1}")

    if(NOT group STREQUAL main_group AND NOT port MATCHES "lv2:isSideChain")
        # The wrapper marks a bus that is off by default optional on its own line.
        string(REPLACE "\t\tlv2:portProperty lv2:connectionOptional ;\n" "" port "${port}")
        string(REPLACE "lv2:symbol \"${symbol}\" ;\n" "lv2:symbol \"${symbol}\" ;\n${side_chain_properties}" port "${port}")
    endif()
    if(NOT group STREQUAL main_group)
        list(APPEND side_chain_ports "${symbol}")
    endif()
    string(APPEND result "${port}")
endwhile()
string(APPEND result "${rest}")

# Each input group beyond the main one holds at least one port.
math(EXPR expected_groups "${input_group_count} - 1")
list(LENGTH side_chain_ports side_chain_count)
if(input_group_count GREATER 1 AND side_chain_count LESS expected_groups)
    message(FATAL_ERROR "Lv2SideChainPorts: ${TTL} has ${expected_groups} side-chain groups but "
                        "${side_chain_count} side-chain ports")
endif()

if(NOT result STREQUAL text)
    file(WRITE "${TTL}" "${result}")
endif()
if(side_chain_ports)
    list(JOIN side_chain_ports ", " names)
    message(STATUS "LV2 side-chain ports: ${names}")
endif()
