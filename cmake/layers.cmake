# The layering the build enforces. Each library exports only its own include folder: a folder of
# the build tree that holds one link, named as its headers are included ("package",
# "app/win32"), to the library's source folder. A target therefore sees the headers of what it
# links and nothing else: a front end that includes another's header does not compile.

# kestrane_export_headers(TARGET NAME): TARGET's headers, from the calling folder, as NAME/...
function(kestrane_export_headers target name)
  set(root "${CMAKE_BINARY_DIR}/exports/${target}")
  get_filename_component(parent "${root}/${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT IS_SYMLINK "${root}/${name}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${name}" SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE "${root}")
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()

# A path that climbs out of its folder would get round the exports: the sources take none.
function(kestrane_check_includes)
  foreach(folder src)
    file(GLOB_RECURSE sources "${PROJECT_SOURCE_DIR}/${folder}/*.h" "${PROJECT_SOURCE_DIR}/${folder}/*.cpp"
         "${PROJECT_SOURCE_DIR}/${folder}/*.rc")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" climbing REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
      if(climbing)
        file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${source}")
        message(FATAL_ERROR "${shown} includes by a path out of its folder: ${climbing}")
      endif()
    endforeach()
  endforeach()
endfunction()
