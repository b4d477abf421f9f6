# What `cmake --install` puts below the prefix, in three components that become the
# three Debian packages (cmake/packages.cmake):
#   programs  bin/drelvan (and drelx), their man pages            -> drelvan
#   library   lib/libdrelvan.so.MAJOR.MINOR and .so.MAJOR         -> libdrelvanMAJOR
#   dev       include/drelvan/*.h, lib/libdrelvan.so, libdrelvan.a,
#             lib/pkgconfig/drelvan.pc, lib/cmake/drelvan/        -> libdrelvan-dev
# Each component also gets share/doc/<package>/copyright.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DRELVAN_LIBRARY_PACKAGE libdrelvan${PROJECT_VERSION_MAJOR})
# The Debian revision of the packages, and their maintainer as the packages and their
# change log name them; set DRELVAN_MAINTAINER to a name and address of your own when
# you build packages for others.
set(DRELVAN_DEBIAN_RELEASE 1)
set(deb_version "${PROJECT_VERSION}-${DRELVAN_DEBIAN_RELEASE}")
set(DRELVAN_MAINTAINER "DRELVAN maintainers <maintainers@drelvan.org>"
  CACHE STRING "Maintainer field of the Debian packages: Name <address>")

# The programs: drelvan, and every other front end the tree builds, with their man pages.
set(DRELVAN_PROGRAMS drelvan)
if(TARGET drelx)
  list(APPEND DRELVAN_PROGRAMS drelx)
endif()
install(TARGETS ${DRELVAN_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# Man pages are installed compressed (gzip -9n: no name, no time stamp), as Debian
# wants them; man reads them so on any host.
file(GLOB DRELVAN_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
find_program(DRELVAN_GZIP gzip REQUIRED)
set(DRELVAN_COMPRESSED_MAN_PAGES "")
foreach(page ${DRELVAN_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${DRELVAN_GZIP} -9nc ${page} > ${compressed}
    DEPENDS ${page} VERBATIM)
  list(APPEND DRELVAN_COMPRESSED_MAN_PAGES ${compressed})
endforeach()
add_custom_target(drelvan_man_pages ALL DEPENDS ${DRELVAN_COMPRESSED_MAN_PAGES})
install(FILES ${DRELVAN_COMPRESSED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

set(DRELVAN_INSTALLED_LIBRARIES drelvan_library)
if(TARGET drelvan_library_static)
  list(APPEND DRELVAN_INSTALLED_LIBRARIES drelvan_library_static)
endif()
install(TARGETS ${DRELVAN_INSTALLED_LIBRARIES} EXPORT drelvanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

# Only the public headers: every one of them is under include/drelvan/.
file(GLOB DRELVAN_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/drelvan/*.h)
install(FILES ${DRELVAN_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/drelvan COMPONENT dev)

# The CMake package: find_package(drelvan) gives drelvan::drelvan and its old name
# drelvan::engine.
set(DRELVAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/drelvan)
install(EXPORT drelvanTargets NAMESPACE drelvan:: DESTINATION ${DRELVAN_CMAKE_DIR} COMPONENT dev)
file(WRITE ${PROJECT_BINARY_DIR}/drelvanConfig.cmake [[
# find_package(drelvan): libdrelvan as the target drelvan::drelvan (also known as
# drelvan::engine): the C calls of <drelvan/drelvan.h> and the C++ engine of
# <drelvan/engine.h>. A static libdrelvan needs the C++ runtime at link time, so a
# project that links it enables CXX; it also needs the thread library.
include(CMakeFindDependencyMacro)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/drelvanTargets.cmake")
if(NOT TARGET drelvan::engine)
  if(CMAKE_VERSION VERSION_LESS 3.18)
    add_library(drelvan::engine INTERFACE IMPORTED)
    set_target_properties(drelvan::engine PROPERTIES INTERFACE_LINK_LIBRARIES drelvan::drelvan)
  else()
    add_library(drelvan::engine ALIAS drelvan::drelvan)
  endif()
endif()
]])
write_basic_package_version_file(${PROJECT_BINARY_DIR}/drelvanConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/drelvanConfig.cmake ${PROJECT_BINARY_DIR}/drelvanConfigVersion.cmake
  DESTINATION ${DRELVAN_CMAKE_DIR} COMPONENT dev)

# drelvan.pc, relocatable: the prefix is found from the file's own place, so that one
# file serves any install prefix and the packages.
set(DRELVAN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${DRELVAN_PC_DIR}")
  set(DRELVAN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_up "/prefix/${DRELVAN_PC_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(DRELVAN_PC_PREFIX "\${pcfiledir}/${pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(DRELVAN_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(DRELVAN_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/drelvan.pc.in ${PROJECT_BINARY_DIR}/drelvan.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/drelvan.pc DESTINATION ${DRELVAN_PC_DIR} COMPONENT dev)

# share/doc/<package>/copyright for each package: the licence in Debian's format.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
string(REGEX REPLACE "\n+$" "" licence_text "${licence_text}")
string(REGEX MATCH "Copyright [^\n]*" licence_copyright "${licence_text}")
string(REGEX REPLACE "^Copyright (\\(c\\) )?" "" licence_copyright "${licence_copyright}")
# The licence's own text: what follows its copyright line.
string(REGEX REPLACE "^.*Copyright [^\n]*\n+" "" licence_body "${licence_text}")
string(REGEX REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
string(REGEX REPLACE "\n" "\n " licence_body "${licence_body}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: drelvan\n"
  "\n"
  "Files: *\n"
  "Copyright: ${licence_copyright}\n"
  "License: Expat\n"
  " ${licence_body}\n")
# share/doc/<package>/changelog.Debian.gz: the packages' own change log, one entry for
# this version, dated by SOURCE_DATE_EPOCH where it is set (reproducible builds).
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  COMMAND ${DRELVAN_GZIP} -9nc ${PROJECT_BINARY_DIR}/changelog.Debian > ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian VERBATIM)
add_custom_target(drelvan_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
foreach(component_package programs:drelvan library:${DRELVAN_LIBRARY_PACKAGE} dev:libdrelvan-dev)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
