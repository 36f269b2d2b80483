# The manual page and the bash completion, written at build time by
# zul-manual from the command table and the handlers' option sets; the
# install rules; and the Debian package (make package).

add_executable(zul-manual ${CMAKE_SOURCE_DIR}/src/manual/main.cpp)
target_compile_options(zul-manual PRIVATE ${ZUL_WARNINGS})
target_link_libraries(zul-manual PRIVATE zul_manual)
set(ZUL_MAN ${CMAKE_BINARY_DIR}/zul.1)
set(ZUL_COMPLETION ${CMAKE_BINARY_DIR}/zul.bash)
add_custom_command(OUTPUT ${ZUL_MAN} ${ZUL_COMPLETION} ${ZUL_MAN}.gz
  COMMAND zul-manual ${CMAKE_BINARY_DIR}
  COMMAND sh -c "gzip -9n -c zul.1 > zul.1.gz"
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS zul-manual
  COMMENT "Writing the manual page and the bash completion"
  VERBATIM)
add_custom_target(manual ALL DEPENDS ${ZUL_MAN} ${ZUL_COMPLETION} ${ZUL_MAN}.gz)

# The version is the one zul reports; Debian orders "~alpha" before the
# release.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/platform/version.h ZUL_VERSION_LINE REGEX "kVersion = \"")
string(REGEX REPLACE ".*kVersion = \"([^\"]+)\".*" "\\1" ZUL_VERSION "${ZUL_VERSION_LINE}")
string(REPLACE "-" "~" ZUL_DEB_VERSION "${ZUL_VERSION}")

set(ZUL_PACKAGING ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${ZUL_PACKAGING}/changelog @ONLY)
add_custom_command(OUTPUT ${ZUL_PACKAGING}/changelog.gz
  COMMAND sh -c "gzip -9n -c changelog > changelog.gz"
  WORKING_DIRECTORY ${ZUL_PACKAGING}
  DEPENDS ${ZUL_PACKAGING}/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${ZUL_PACKAGING}/changelog.gz)

# Relocations read-only and bound at start, as Debian builds its programs.
target_link_options(zul PRIVATE -Wl,-z,relro,-z,now)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS zul RUNTIME DESTINATION bin)
install(FILES ${ZUL_MAN}.gz DESTINATION share/man/man1)
install(FILES ${ZUL_COMPLETION} DESTINATION share/bash-completion/completions RENAME zul)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${ZUL_PACKAGING}/changelog.gz
        DESTINATION share/doc/zul)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zul)
set(CPACK_PACKAGE_VERSION ${ZUL_DEB_VERSION})
set(CPACK_PACKAGE_CONTACT "zul developers <zul-dev@zul.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for publications packed as signed PNG cartridges")
set(CPACK_PACKAGE_DESCRIPTION
  "zul makes, checks, stores and shares publications packed as cartridges:\n\
PNG images that show a cover and carry the publication, signed by its\n\
publisher. It keeps a local library of validated cartridges, resolves\n\
zul:// addresses through signed static hosting indexes, and serves a\n\
browser on the loopback interface.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened at run time on the first fetch, so the linked libraries
# do not show it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
