# Run by CPack after it has made the package (CPACK_POST_BUILD_SCRIPTS): adds the
# Built-Using field, which CPack's Debian generator does not write, naming the
# framework's source package the programs are built from
# (CPACK_DEBIAN_PACKAGE_BUILT_USING). The package is unpacked and built again with
# the same ownership and compression; its files and their checksums are unchanged.
if(NOT CPACK_DEBIAN_PACKAGE_BUILT_USING)
    return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot unpack ${package}")
    endif()
    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "\n+$" "" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}\nBuilt-Using: ${CPACK_DEBIAN_PACKAGE_BUILT_USING}\n")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b "${tree}" "${package}"
        OUTPUT_QUIET RESULT_VARIABLE failed)
    file(REMOVE_RECURSE "${tree}")
    if(failed)
        message(FATAL_ERROR "cannot build ${package} again with its Built-Using field")
    endif()
endforeach()
