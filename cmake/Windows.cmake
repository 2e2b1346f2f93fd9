# Included by CMakeLists.txt for the mingw-w64 build. Debian has no mingw build of CLI11,
# nlohmann-json or GoogleTest: the first two are header-only and taken from the host through a
# folder of their own (never the host's whole include folder), GoogleTest is built from the
# source Debian ships.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${host_headers}/${folder} SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${host_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${host_headers})

# GCC 12 misreads std::string's inlined copies in FreeSpace.cpp as overlapping (its bug 105329);
# with CI's -Werror that false warning would stop the build.
add_compile_options(-Wno-restrict)
# Unicode Win32 calls, and none of windows.h's min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

add_subdirectory(src/formats)
add_subdirectory(src/platform)
add_subdirectory(src/methods)
add_subdirectory(src/storage)
add_subdirectory(src/engine)
add_subdirectory(src/jobs)
add_subdirectory(src/cli)

add_custom_target(purgix_data ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/data ${PURGIX_BIN_DIR}
  COMMENT "Copying program data beside the binaries")

set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
add_subdirectory(tests/windows)
