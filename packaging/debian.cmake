# The Debian package: what `cmake --install` installs, below /usr, with what Debian wants beside
# it: the manual page compressed, the copyright file and the changelog. Its Depends come from
# the libraries that the program links (dpkg-shlibdeps). `cpack` in the build directory makes
# it; scripts/package builds the program and runs it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zapok)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zapok developers <dev@zapok.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer of Night Owl CD-ROM file areas for Holvan BBS")
set(CPACK_PACKAGE_DESCRIPTION
    "Zapok installs a Night Owl CD-ROM (volumes 13 to 17) into a Holvan 5.x\n\
bulletin-board system: it converts the CD's file lists, inserts its file areas,\n\
extends every user's record and builds the index files, keeping backups and\n\
updating the BBS files crash-safely. It is a full-screen text-mode program for\n\
an 80 x 25 terminal that maps DOS drive letters to host directories and CD\n\
images.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Seen by the install code below while cpack installs into its staging directory.
set(CPACK_CUSTOM_INSTALL_VARIABLES "ZAPOK_DEBIAN_PACKAGE=ON")

install(CODE "set(zapok_packaging_dir \"${CMAKE_CURRENT_LIST_DIR}\")
set(zapok_man_dir \"${CMAKE_INSTALL_MANDIR}\")
set(zapok_doc_dir \"${CMAKE_INSTALL_DOCDIR}\")")
install(CODE [[
if(ZAPOK_DEBIAN_PACKAGE)
    set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file(COPY_FILE "${zapok_packaging_dir}/copyright" "${prefix}/${zapok_doc_dir}/copyright")
    file(COPY_FILE "${zapok_packaging_dir}/changelog" "${prefix}/${zapok_doc_dir}/changelog")
    foreach(file "${zapok_man_dir}/man1/zapok.1" "${zapok_doc_dir}/changelog")
        execute_process(COMMAND gzip -9nf "${prefix}/${file}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
]])

include(CPack)
