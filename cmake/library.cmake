# libdrelvan: one library made of the objects of the internal libraries (support,
# select, codec, the engine and its decoders, and the C calls where the tree has
# them), static by default and shared with BUILD_SHARED_LIBS. Its interface is the
# headers of include/drelvan/; everything else stays inside: the objects are
# compiled with hidden visibility, only DRELVAN_API declarations are marked default,
# and the linker version script cmake/drelvan.map makes every other symbol local
# (standard-library template instances included).

# The C calls (drelvan/drelvan.h) have a directory of their own.
if(NOT TARGET drelvan_capi AND EXISTS ${PROJECT_SOURCE_DIR}/capi/CMakeLists.txt)
  add_subdirectory(capi)
endif()

set(DRELVAN_LIBRARY_PARTS drelvan_support drelvan_select drelvan_codec drelvan_engine_core
  ${DRELVAN_DECODERS} drelvan_engine)
if(TARGET drelvan_capi)
  list(APPEND DRELVAN_LIBRARY_PARTS drelvan_capi)
endif()
set(DRELVAN_LIBRARY_OBJECTS "")
foreach(part ${DRELVAN_LIBRARY_PARTS})
  list(APPEND DRELVAN_LIBRARY_OBJECTS $<TARGET_OBJECTS:${part}>)
endforeach()

# Sets up one build of libdrelvan (the target name, and STATIC or SHARED).
function(drelvan_add_library target type)
  add_library(${target} ${type} ${DRELVAN_LIBRARY_OBJECTS})
  add_dependencies(${target} ${DRELVAN_LIBRARY_PARTS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME drelvan
    EXPORT_NAME drelvan
    LINKER_LANGUAGE CXX)
  target_include_directories(${target} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # The engine's second thread (members decoded ahead of the extraction).
  if(type STREQUAL "SHARED")
    target_link_libraries(${target} PRIVATE Threads::Threads)
  else()
    target_link_libraries(${target} INTERFACE Threads::Threads)
  endif()
  # The C++ headers need C++17; the C header needs C99.
  target_compile_features(${target} INTERFACE cxx_std_17)
  if(type STREQUAL "SHARED")
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
      SOVERSION ${PROJECT_VERSION_MAJOR}
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/drelvan.map)
    target_link_options(${target} PRIVATE
      "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/drelvan.map"
      "LINKER:--no-undefined")
  endif()
endfunction()

include(GNUInstallDirs)
if(BUILD_SHARED_LIBS)
  drelvan_add_library(drelvan_library SHARED)
  # The static library beside the shared one, for libdrelvan-dev and static linking.
  option(DRELVAN_STATIC_BESIDE_SHARED "Also build the static libdrelvan.a with a shared build" ON)
  if(DRELVAN_STATIC_BESIDE_SHARED)
    drelvan_add_library(drelvan_library_static STATIC)
    set_target_properties(drelvan_library_static PROPERTIES EXPORT_NAME drelvan_static)
  endif()
else()
  drelvan_add_library(drelvan_library STATIC)
endif()

add_library(drelvan::drelvan ALIAS drelvan_library)
add_library(drelvan::engine ALIAS drelvan_library)
