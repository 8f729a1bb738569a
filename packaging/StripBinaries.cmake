# Run by CPack on the package's staging folder before it packs it
# (CPACK_PRE_BUILD_SCRIPTS), and by scripts/install.sh on its own staging folder:
# strips the programs and plug-in libraries as Debian strips them. CPack strips what
# install(TARGETS) installs; the framework's bundles and programs are installed as
# files and folders. The release build has no debug information to keep apart: only
# the symbol tables go.
file(GLOB_RECURSE candidates LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS candidates)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46") # ELF
        execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note "${file}"
            RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "cannot strip ${file}")
        endif()
    endif()
endforeach()
