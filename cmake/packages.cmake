# `cpack -G DEB` in the build directory makes one Debian package per install
# component (cmake/install.cmake):
#   drelvan          the programs and the man page
#   libdrelvanMAJOR  the shared library (a build with BUILD_SHARED_LIBS=ON)
#   libdrelvan-dev   headers, drelvan.pc, the CMake package, the static library and
#                    the libdrelvan.so link
# Up to 1.0-1 a single package drelvan held the program, the engine's headers,
# static libraries and CMake package (in /usr/lib/cmake/drelvan). libdrelvan-dev
# takes over the CMake package: Replaces, for the files it takes over where the
# libraries are not in a multiarch directory, and Breaks, so that the old package's
# CMake package and libraries never stand beside the new ones.
# Build the packages with -DCMAKE_INSTALL_PREFIX=/usr, so that the libraries go to
# the multiarch directory (GNUInstallDirs), as .ci/packaging_check.sh does.

# The maintainer (DRELVAN_MAINTAINER) is set in cmake/install.cmake, which also
# writes it into the packages' change log.

set(CPACK_PACKAGE_NAME drelvan)
set(CPACK_PACKAGE_VENDOR "The DRELVAN developers")
set(CPACK_PACKAGE_CONTACT "${DRELVAN_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Each package's description: its first line is the summary (CPACK_PACKAGE_DESCRIPTION_SUMMARY
# stays unset, or CPack would put it in front of every one).
set(CPACK_DEB_COMPONENT_INSTALL ON)
if(BUILD_SHARED_LIBS)
  set(CPACK_COMPONENTS_ALL programs library dev)
else()
  set(CPACK_COMPONENTS_ALL programs dev)
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DRELVAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DRELVAN_DEBIAN_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libdrelvanMAJOR tells dpkg-shlibdeps of its users which package provides it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME drelvan)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "small, exact extractor for ZIP archives of the early ZIP era
DRELVAN lists, tests and extracts ZIP archives from a DOS-style command
line. It decodes the methods stored, shrunk, reduced (factors 1 to 4),
imploded and deflated, checks every member's CRC-32, restores stored
directories and dates, and asks before it overwrites a file.
.
DRELVAN is free software under the MIT licence.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${DRELVAN_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The dynamic linker's cache is refreshed by the ldconfig trigger; the maintainer
# scripts given here keep CPack from writing ones that call ldconfig themselves.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/triggers ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
  ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "decoders for the ZIP methods of the early ZIP era (shared library)
libdrelvan decodes ZIP members that were stored, shrunk, reduced (factors
1 to 4), imploded or deflated, from memory, through callbacks or pushed in
pieces of any size, in bounded memory and without global state. It also
holds the C++ extraction engine of DRELVAN.
.
This package holds the shared library. It is free software under the MIT
licence.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libdrelvan-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_BREAKS "drelvan (<< 1.0.0-1)")
set(CPACK_DEBIAN_DEV_PACKAGE_REPLACES "drelvan (<< 1.0.0-1)")
if(BUILD_SHARED_LIBS)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${DRELVAN_LIBRARY_PACKAGE} (= ${deb_version})")
endif()
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "decoders for the ZIP methods of the early ZIP era (development files)
libdrelvan decodes ZIP members that were stored, shrunk, reduced (factors
1 to 4), imploded or deflated, from memory, through callbacks or pushed in
pieces of any size, in bounded memory and without global state. It also
holds the C++ extraction engine of DRELVAN.
.
This package holds the headers <drelvan/drelvan.h> (C) and
<drelvan/engine.h> (C++), the static library, drelvan.pc for pkg-config
and the CMake package (find_package(drelvan) gives drelvan::drelvan). It
is free software under the MIT licence.")

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/_CPack_Packages/")
include(CPack)
