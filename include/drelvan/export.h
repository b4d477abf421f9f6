/* DRELVAN_API marks every declaration that the DRELVAN library exports. The library
 * is built with hidden visibility and a linker version script, so that nothing else
 * leaves the shared library. */
#ifndef DRELVAN_EXPORT_H
#define DRELVAN_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define DRELVAN_API __attribute__((visibility("default")))
#else
#define DRELVAN_API
#endif

#endif /* DRELVAN_EXPORT_H */
