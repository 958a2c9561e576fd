# The libraries of the Windows build. Qt for Windows is not packaged by Debian: it is used when
# TAVRIN_QT_WINDOWS names the folder scripts/build-qt-windows installed it in. zlib comes from Debian's libz-mingw-w64-dev; fmt, nlohmann
# json and CLI11 are used header-only from the Linux packages (fmt with FMT_HEADER_ONLY);
# GoogleTest is built from Debian's googletest sources with the cross compiler; MD5 and random
# bytes come from the system's CNG (bcrypt).
#
# The Linux include folder cannot be put on the cross compiler's path (its C library headers
# would win), so only the header libraries' own folders are linked into the build tree.
set(TAVRIN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TAVRIN_HOST_HEADERS})
foreach(library fmt nlohmann CLI)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "/usr/include/${library} is missing: run bash scripts/test-windows, "
                        "which installs the header packages")
  endif()
  file(CREATE_LINK /usr/include/${library} ${TAVRIN_HOST_HEADERS}/${library} SYMBOLIC)
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${TAVRIN_HOST_HEADERS})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${TAVRIN_HOST_HEADERS})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${TAVRIN_HOST_HEADERS})

# Programs link the C and C++ runtimes and winpthreads in, so that they need no DLL beside them,
# except those with the target property TAVRIN_SHARED_RUNTIME (the ones linking Qt): Qt's DLLs
# import the runtime DLLs, and one copy of the runtime must serve the program and Qt alike.
# (A build folder configured when the toolchain file still set these flags for every program
# keeps them in its cache: they are taken out there.)
if(CMAKE_EXE_LINKER_FLAGS MATCHES "-static -static-libgcc -static-libstdc\\+\\+")
  string(REPLACE "-static -static-libgcc -static-libstdc++" "" flags "${CMAKE_EXE_LINKER_FLAGS}")
  set(CMAKE_EXE_LINKER_FLAGS "${flags}" CACHE STRING "Flags used by the linker." FORCE)
endif()
set(tavrin_static_runtime "$<NOT:$<BOOL:$<TARGET_PROPERTY:TAVRIN_SHARED_RUNTIME>>>")
add_link_options("$<${tavrin_static_runtime}:-static>" "$<${tavrin_static_runtime}:-static-libgcc>"
                 "$<${tavrin_static_runtime}:-static-libstdc++>")

set(TAVRIN_QT_WINDOWS "" CACHE PATH "Qt for Windows (MinGW-w64, DLLs), from scripts/build-qt-windows")
if(TAVRIN_QT_WINDOWS)
  if(NOT EXISTS ${TAVRIN_QT_WINDOWS}/lib/cmake/Qt6/Qt6Config.cmake)
    message(FATAL_ERROR "${TAVRIN_QT_WINDOWS} holds no Qt 6: run bash scripts/build-qt-windows")
  endif()
  # As Qt's own qt.toolchain.cmake does: Qt's folder is a root of the cross build's search, and
  # the host's Qt tools (moc, uic, rcc) serve it.
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TAVRIN_QT_WINDOWS})
  list(PREPEND CMAKE_PREFIX_PATH ${TAVRIN_QT_WINDOWS}/lib/cmake)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

# MD5 (BCryptHashData) and random bytes (BCryptGenRandom); the shell for elevation.
add_library(tavrin_system_crypto INTERFACE)
target_link_libraries(tavrin_system_crypto INTERFACE bcrypt)
# Wide-character entry points are what the platform layer calls; keep windows.h lean.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

if(TAVRIN_BUILD_TESTS)
  set(TAVRIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build")
  if(NOT EXISTS ${TAVRIN_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "${TAVRIN_GOOGLETEST_SOURCE} has no GoogleTest sources: install the "
                        "Debian package googletest (bash scripts/test-windows does)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TAVRIN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                   SYSTEM)
  # GoogleTest's own build names its targets GTest::gtest, GTest::gtest_main and GTest::gmock.
endif()

# The icon and version information of a Windows program (Explorer's icon, Properties > Details),
# compiled by the MinGW resource compiler. The icon is drawn from the window icon among the
# built-in images, at every size from 16 to 256 pixels.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TAVRIN_WINDOWS_ICON ${CMAKE_BINARY_DIR}/windows/tavrin.ico)
add_custom_command(
  OUTPUT ${TAVRIN_WINDOWS_ICON}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/make_windows_icon.py
          ${CMAKE_SOURCE_DIR}/src/gui/builtin_images_data.inc ${TAVRIN_WINDOWS_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/make_windows_icon.py
          ${CMAKE_SOURCE_DIR}/src/gui/builtin_images_data.inc
  COMMENT "Drawing the Windows icon")
add_custom_target(tavrin_windows_icon DEPENDS ${TAVRIN_WINDOWS_ICON})
function(tavrin_windows_resources target name description)
  set(TAVRIN_RC_NAME ${name})
  set(TAVRIN_RC_DESCRIPTION ${description})
  set(TAVRIN_RC_ICON ${TAVRIN_WINDOWS_ICON})
  set(rc ${CMAKE_BINARY_DIR}/windows/${name}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows_program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${TAVRIN_WINDOWS_ICON})
  add_dependencies(${target} tavrin_windows_icon)
endfunction()
