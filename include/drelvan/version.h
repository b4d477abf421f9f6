/* The version of the DRELVAN library these headers belong to. drelvan_version()
 * gives the version of the library a program runs with. */
#ifndef DRELVAN_VERSION_H
#define DRELVAN_VERSION_H

/* Major version: raised when the library's interface changes incompatibly (it is
 * the number in the shared library's name, libdrelvan.so.MAJOR). */
#define DRELVAN_VERSION_MAJOR 1
/* Minor version: raised when calls are added. */
#define DRELVAN_VERSION_MINOR 0
/* Patch version: raised for fixes that leave the interface as it is. */
#define DRELVAN_VERSION_PATCH 0
/* The version as one number, MAJOR * 10000 + MINOR * 100 + PATCH, for comparisons
 * in the preprocessor. */
#define DRELVAN_VERSION_NUMBER (DRELVAN_VERSION_MAJOR * 10000 + DRELVAN_VERSION_MINOR * 100 + DRELVAN_VERSION_PATCH)
/* The version as text, "MAJOR.MINOR.PATCH". */
#define DRELVAN_VERSION_STRING "1.0.0"

#endif /* DRELVAN_VERSION_H */
