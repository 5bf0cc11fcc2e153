# What 'cmake --install' puts where, and the packages cpack makes of it:
#   Linux:   bin/kestrane, share/kestrane/kestrane-sfx-win{32,64}.exe, the manual page, bash
#            completion and the docs; cpack makes kestrane_VERSION_amd64.deb.
#   Windows: one folder with kestrane.exe, both Windows programs and the README; cpack makes a
#            zip.
# A build makes one Windows program at most (the win32 or the win64 preset), so the others come
# in by path: scripts/dist.sh builds all three and passes them here.
include(GNUInstallDirs)

set(KESTRANE_SFX_WIN32 "" CACHE FILEPATH
    "The built 32-bit Windows program, installed as kestrane-sfx-win32.exe")
set(KESTRANE_SFX_WIN64 "" CACHE FILEPATH
    "The built 64-bit Windows program, installed as kestrane-sfx-win64.exe")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(_bin_dir .)
  set(_stub_dir .)
  set(_doc_dir .)
else()
  set(_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(_stub_dir ${CMAKE_INSTALL_DATADIR}/kestrane)
  set(_doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS kestrane RUNTIME DESTINATION ${_bin_dir})

# This build's own Windows program, else the one named by path.
set(_stub_count 0)
foreach(_bits 32 64)
  set(_stub "${KESTRANE_SFX_WIN${_bits}}")
  math(EXPR _pointer_size "${_bits} / 8")
  if(NOT _stub AND TARGET kestrane-sfx AND CMAKE_SIZEOF_VOID_P EQUAL _pointer_size)
    set(_stub "$<TARGET_FILE:kestrane-sfx>")
  endif()
  if(_stub)
    install(FILES "${_stub}" DESTINATION ${_stub_dir} RENAME kestrane-sfx-win${_bits}.exe)
    math(EXPR _stub_count "${_stub_count} + 1")
  endif()
endforeach()
if(_stub_count LESS 2)
  message(STATUS "Install: not both Windows programs are known (KESTRANE_SFX_WIN32, "
                 "KESTRANE_SFX_WIN64); scripts/dist.sh builds and names them")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/windows-program.md
        DESTINATION ${_doc_dir})

if(NOT WIN32)
  find_program(GZIP_EXECUTABLE gzip REQUIRED)
  set(_gen ${CMAKE_BINARY_DIR}/packaging)

  # The manual page, with this build's folders in it; gzip -n keeps times and names out.
  set(KESTRANE_VERSION ${PROJECT_VERSION})
  set(KESTRANE_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/kestrane.1 ${_gen}/kestrane.1 @ONLY)
  # The changelog's date: SOURCE_DATE_EPOCH when set, so that the package is the same
  # when built again.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(_epoch $ENV{SOURCE_DATE_EPOCH})
  else()
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT _epoch MATCHES "^[0-9]+$")
    set(_epoch 0)
  endif()
  execute_process(COMMAND date -u -R -d @${_epoch} OUTPUT_VARIABLE KESTRANE_CHANGELOG_DATE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${_gen}/changelog @ONLY)

  add_custom_command(
    OUTPUT ${_gen}/kestrane.1.gz ${_gen}/changelog.gz
    COMMAND ${GZIP_EXECUTABLE} -9nc ${_gen}/kestrane.1 > ${_gen}/kestrane.1.gz
    COMMAND ${GZIP_EXECUTABLE} -9nc ${_gen}/changelog > ${_gen}/changelog.gz
    DEPENDS ${_gen}/kestrane.1 ${_gen}/changelog
    COMMENT "Compressing the manual page and the changelog")
  add_custom_target(kestrane_docs ALL DEPENDS ${_gen}/kestrane.1.gz ${_gen}/changelog.gz)

  install(FILES ${_gen}/kestrane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrane.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kestrane)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_gen}/changelog.gz
          DESTINATION ${_doc_dir})
endif()

# ---- cpack
set(CPACK_PACKAGE_NAME kestrane)
set(CPACK_PACKAGE_VENDOR "Kestrane developers")
set(CPACK_PACKAGE_CONTACT "Kestrane developers <dev@kestrane.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.kestrane.example/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decrypt and make password-encrypted packages and files")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrane is the recipient's side of password-encrypted files. The kestrane\n\
command decrypts packages (Windows programs with an encrypted file appended)\n\
and encrypted .ombx files, shows what they hold without a password, and makes\n\
them. The 32-bit and 64-bit Windows programs that packages are made from come\n\
with it.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME kestrane-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
