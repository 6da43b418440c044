# Man pages, shell completion scripts and the Debian package (cpack -G DEB; see
# scripts/package.sh). Included at the end of the top-level CMakeLists.txt, once every
# program is a target.
set(KR_GEN_DIR "${CMAKE_BINARY_DIR}/generated")
set(KR_DOC_DIR "share/doc/kyren-link")

# kyrenctl(1) and the completion scripts come from kyrenctl's own command tree, so a new
# command or option reaches them with the next build. Man pages are installed compressed,
# as Debian keeps them.
set(_docs
  "${KR_GEN_DIR}/man/kyrenctl.1.gz"
  "${KR_GEN_DIR}/completion/kyrenctl"
  "${KR_GEN_DIR}/completion/_kyrenctl"
  "${KR_GEN_DIR}/completion/kyrenctl.fish")
add_custom_command(OUTPUT ${_docs}
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${KR_GEN_DIR}/man" "${KR_GEN_DIR}/completion"
  COMMAND kyrenctl reference man -o "${KR_GEN_DIR}/man/kyrenctl.1"
  COMMAND gzip -9nf "${KR_GEN_DIR}/man/kyrenctl.1"
  COMMAND kyrenctl completion bash -o "${KR_GEN_DIR}/completion/kyrenctl"
  COMMAND kyrenctl completion zsh -o "${KR_GEN_DIR}/completion/_kyrenctl"
  COMMAND kyrenctl completion fish -o "${KR_GEN_DIR}/completion/kyrenctl.fish"
  DEPENDS kyrenctl
  COMMENT "Man page and shell completion of kyrenctl" VERBATIM)

# kyren-sim(1), kyrenlink(1) and kyren-fake-programmer(1) from the programs' --help, by help2man.
find_program(KR_HELP2MAN help2man)
set(_help2man_pages)
if(KR_HELP2MAN)
  set(_pages "kyren-sim|a simulated Ky-Ren door-entry controller")
  if(TARGET kyren-fake-programmer)
    list(APPEND _pages "kyren-fake-programmer|the stand-in chip programmer that switches kyren-sim's simulated board")
  endif()
  if(TARGET kyrenlink)
    list(APPEND _pages "kyrenlink|the Ky-Ren-link desktop program for Ky-Ren door-entry controllers")
  endif()
  foreach(_page ${_pages})
    string(REPLACE "|" ";" _page "${_page}")
    list(GET _page 0 _prog)
    list(GET _page 1 _what)
    set(_out "${KR_GEN_DIR}/man/${_prog}.1")
    # The window reads its options before it needs a display: the offscreen platform serves.
    # In a sanitizer build, what a library leaves allocated at exit must not fail the build.
    add_custom_command(OUTPUT "${_out}.gz"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${KR_GEN_DIR}/man"
      COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
              "${KR_HELP2MAN}" --no-info "--version-string=${PROJECT_VERSION}"
              "--name=${_what}" --section=1 "--output=${_out}" "$<TARGET_FILE:${_prog}>"
      COMMAND gzip -9nf "${_out}"
      DEPENDS ${_prog}
      COMMENT "Man page of ${_prog}" VERBATIM)
    list(APPEND _help2man_pages "${_out}.gz")
  endforeach()
else()
  message(STATUS "help2man not found: the man pages of kyren-sim, kyrenlink and kyren-fake-programmer are not made "
                 "(scripts/install-deps.sh installs it)")
endif()
add_custom_target(kr_docs ALL DEPENDS ${_docs} ${_help2man_pages})

install(FILES "${KR_GEN_DIR}/man/kyrenctl.1.gz" ${_help2man_pages} DESTINATION share/man/man1)
install(FILES "${KR_GEN_DIR}/completion/kyrenctl" DESTINATION share/bash-completion/completions)
install(FILES "${KR_GEN_DIR}/completion/_kyrenctl" DESTINATION share/zsh/vendor-completions)
install(FILES "${KR_GEN_DIR}/completion/kyrenctl.fish" DESTINATION share/fish/vendor_completions.d)

# Debian's documentation folder: the copyright, the changelog (compressed), README.Debian.
configure_file("${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in" "${KR_GEN_DIR}/debian/changelog.Debian" @ONLY)
add_custom_command(OUTPUT "${KR_GEN_DIR}/debian/changelog.Debian.gz"
  COMMAND gzip -9nkf "${KR_GEN_DIR}/debian/changelog.Debian"
  DEPENDS "${KR_GEN_DIR}/debian/changelog.Debian" VERBATIM)
add_custom_target(kr_debian_changelog ALL DEPENDS "${KR_GEN_DIR}/debian/changelog.Debian.gz")
install(FILES "${CMAKE_SOURCE_DIR}/packaging/debian/copyright" "${CMAKE_SOURCE_DIR}/packaging/debian/README.Debian"
              "${KR_GEN_DIR}/debian/changelog.Debian.gz"
        DESTINATION "${KR_DOC_DIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kyren-link)
set(CPACK_PACKAGE_VENDOR "Ky-Ren-link developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration and engineering tool for Ky-Ren door-entry controllers")
# CPack puts the space that starts each continuation line of the control file.
set(CPACK_PACKAGE_DESCRIPTION
  "Ky-Ren-link configures and services the Ky-Ren family of door-entry
controllers over the J1 serial lead, a landline or GSM modem, or TCP/IP:
data sets (call points, incoming numbers, entry codes, time periods), the
CAN bus and its modules, flash, the GSM module, fleet runs and the
production station. It has a desktop program (kyrenlink), a command-line
program (kyrenctl) and a simulated controller (kyren-sim) to try both
without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ky-Ren-link developers <kyren-link@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Tab completion in bash needs its loader; the programs work without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
