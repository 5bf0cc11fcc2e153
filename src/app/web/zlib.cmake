# zlib for the WebAssembly build, compiled from Debian's source of the same version the native
# builds link (scripts/install-deps.sh web fetches it), so that the page inflates with the same
# code. Emscripten's own zlib port is fetched over the network at build time.
set(KESTRANE_ZLIB_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/deps/zlib"
    CACHE PATH "zlib's source tree for the WebAssembly build")
if(NOT EXISTS "${KESTRANE_ZLIB_SOURCE_DIR}/inflate.c")
  message(FATAL_ERROR "No zlib source in ${KESTRANE_ZLIB_SOURCE_DIR}: run scripts/install-deps.sh web")
endif()
add_library(kestrane_zlib STATIC
  ${KESTRANE_ZLIB_SOURCE_DIR}/adler32.c
  ${KESTRANE_ZLIB_SOURCE_DIR}/crc32.c
  ${KESTRANE_ZLIB_SOURCE_DIR}/deflate.c
  ${KESTRANE_ZLIB_SOURCE_DIR}/inffast.c
  ${KESTRANE_ZLIB_SOURCE_DIR}/inflate.c
  ${KESTRANE_ZLIB_SOURCE_DIR}/inftrees.c
  ${KESTRANE_ZLIB_SOURCE_DIR}/trees.c
  ${KESTRANE_ZLIB_SOURCE_DIR}/zutil.c)
target_include_directories(kestrane_zlib SYSTEM PUBLIC ${KESTRANE_ZLIB_SOURCE_DIR})
# Third-party C: its own warnings are not ours to fix.
target_compile_options(kestrane_zlib PRIVATE -w)
target_compile_definitions(kestrane_zlib PRIVATE HAVE_UNISTD_H HAVE_STDARG_H)
add_library(ZLIB::ZLIB ALIAS kestrane_zlib)
