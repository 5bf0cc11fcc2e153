# The Windows programs are checked against published checksums: the same source must give the
# same bytes wherever and whenever it is built.
# - no link time stamp in the PE header (the linker writes one unless told not to);
# - no folder of this build in __FILE__ texts or debug information.
# Nothing else in the build reads the clock, so SOURCE_DATE_EPOCH has nothing to override in the
# programs themselves; the packages (cpack) take their file times from it.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
