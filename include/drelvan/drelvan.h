/* DRELVAN: decoders for the compression methods of ZIP members of the early ZIP era,
 * as a C library.
 *
 * Methods (the ZIP method number of a member):
 *   0 stored, 1 shrunk, 2 to 5 reduced with factors 1 to 4, 6 imploded, 8 deflated.
 * Flags are the member's general-purpose bit flags from its header: bit 1 (8 KB
 * window) and bit 2 (three trees) choose the variant of an imploded member; bit 0
 * marks an encrypted member, which every call refuses; the other bits are ignored.
 * Sizes are the member's uncompressed size from its header.
 *
 * The library decodes the member data that follows a local header; it reads no
 * archive. There are three ways to call it:
 *   - drelvan_decompress: the whole member in memory, into a buffer of its size;
 *   - drelvan_stream_new / drelvan_stream_decode / drelvan_stream_free: input pushed
 *     in pieces of any size, output taken in pieces of any size;
 *   - drelvan_decompress_stream: the whole member through a read and a write callback.
 * Every call keeps its memory bounded (under 100 KB of decoder state, tables and
 * buffers) whatever the member's size.
 *
 * A result of DRELVAN_OK means that the member decoded completely to exactly its
 * uncompressed size. It does not mean that the CRC-32 matched: the caller holds the
 * member's CRC-32 and checks it with drelvan_crc32.
 *
 * Threads: the library has no global state. Any number of calls and streams may run
 * at the same time on different threads; one stream is used by one thread at a time.
 */
#ifndef DRELVAN_DRELVAN_H
#define DRELVAN_DRELVAN_H

#include <stddef.h>
#include <stdint.h>

#include "drelvan/export.h"
#include "drelvan/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ------------------------------------------------------------------ */

/* The member decoded completely to exactly its uncompressed size. */
#define DRELVAN_OK 0
/* drelvan_stream_decode only: call again with more input or more output room. */
#define DRELVAN_MORE 1
/* The data breaks the method's format, or the member's own end (the last block
 * of a deflated member; the point where a reduced or imploded decoder had to stop)
 * comes before uncompressed-size bytes came out. */
#define DRELVAN_ERROR_DATA (-1)
/* The input ended before the member was complete: the decoder needed data past
 * the end of the input, or a stored or shrunk member's input ended before
 * uncompressed-size bytes came out. */
#define DRELVAN_ERROR_INPUT_ENDED (-2)
/* The member decodes to more bytes than its uncompressed size; the bytes up to
 * that size are delivered, nothing past it. */
#define DRELVAN_ERROR_OUTPUT_FULL (-3)
/* The method is none of 0 to 6 and 8. */
#define DRELVAN_ERROR_METHOD (-4)
/* The member is encrypted (flag bit 0); it is not decoded. */
#define DRELVAN_ERROR_ENCRYPTED (-5)
/* Memory for the decoder's state, tables or buffers could not be had. */
#define DRELVAN_ERROR_MEMORY (-6)
/* The read callback of drelvan_decompress_stream answered with an error. */
#define DRELVAN_ERROR_READ (-7)
/* The write callback of drelvan_decompress_stream asked to stop. */
#define DRELVAN_ERROR_WRITE_STOPPED (-8)
/* A required pointer is null, or a size does not fit the library's counters. */
#define DRELVAN_ERROR_ARGUMENT (-9)

/* A short English text for a result, such as "input ended early"; never null. An
 * unknown value gives "unknown result". The text is static: do not free it. */
DRELVAN_API const char *drelvan_result_text(int result);

/* ---- Version and CRC-32 ------------------------------------------------------- */

/* The version of the library the program runs with, "MAJOR.MINOR.PATCH" (compare
 * DRELVAN_VERSION_STRING, the version of the headers it was built with). Static
 * text. */
DRELVAN_API const char *drelvan_version(void);

/* The CRC-32 of ZIP (IEEE 802.3, reflected, as stored in a member's header) of
 * size bytes at data, continuing from crc: start with 0 and pass the result of
 * each call to the next, piece by piece; the final result is the member's CRC-32.
 * data may be null when size is 0. */
DRELVAN_API uint32_t drelvan_crc32(uint32_t crc, const void *data, size_t size);

/* ---- One member in memory ----------------------------------------------------- */

/* Decodes one member held in memory: in_size bytes of member data at in, into out,
 * whose out_size bytes are both the room and the member's uncompressed size.
 * Writes nothing past out + out_size and sets *out_written (unless out_written is
 * null) to the bytes produced, also on failure (what was decoded before a failure
 * is in out). Returns DRELVAN_OK only when the member decoded completely to
 * exactly out_size bytes; otherwise a negative result.
 * Where a member ends: stored and shrunk data have no end mark, so all in_size
 * bytes are the member (stored data longer than out_size, or shrunk data that
 * decodes to more, gives DRELVAN_ERROR_OUTPUT_FULL). Reduced and imploded data end
 * at out_size bytes, deflated data with its last block: input after that end is
 * not looked at, so in_size may be larger than the member.
 * DRELVAN_OK does not check the CRC-32: the caller holds the member's CRC-32 and
 * compares it with drelvan_crc32 of out. in may be null when in_size is 0, out
 * when out_size is 0 (other null pointers give DRELVAN_ERROR_ARGUMENT). */
DRELVAN_API int drelvan_decompress(int method, unsigned flags, const void *in, size_t in_size, void *out,
                                   size_t out_size, size_t *out_written);

/* ---- Push stream -------------------------------------------------------------- */

/* The state of one member decoded in pieces; made by drelvan_stream_new. */
typedef struct drelvan_stream drelvan_stream;

/* Makes a stream for one member of the method, flags and uncompressed size given
 * and sets *stream to it. Returns DRELVAN_OK, or DRELVAN_ERROR_METHOD,
 * DRELVAN_ERROR_ENCRYPTED or DRELVAN_ERROR_MEMORY with *stream set to null
 * (DRELVAN_ERROR_ARGUMENT when stream is null). Free the stream with
 * drelvan_stream_free. */
DRELVAN_API int drelvan_stream_new(drelvan_stream **stream, int method, unsigned flags, uint64_t uncompressed_size);

/* Decodes as far as the input and the output room allow: takes bytes from *in
 * (*in_left of them) and writes bytes to *out (room for *out_left), advancing the
 * four by what was taken and written. Input it has taken is never asked for again;
 * input it has not taken (*in_left after the call) must be offered again at the
 * front of the next call's input. Pieces of any size work, 0 bytes of input and 1
 * byte of room included; input_ended non-zero tells that no input follows the
 * piece given (it may be empty). Returns
 *   DRELVAN_OK    the member is complete: uncompressed_size bytes were produced and
 *                 the decoder needed nothing past the input; later calls change
 *                 nothing and return DRELVAN_OK again. Input after the member's
 *                 end is left in *in_left, but for at most 56 bytes that the
 *                 decoder may have taken ahead of its last steps while it waited
 *                 for input. A stored or a shrunk member has no end mark of its
 *                 own: it is complete only once input_ended is given; a reduced,
 *                 imploded or deflated one may need input_ended too when its last
 *                 step sits in the last few bytes of the input.
 *   DRELVAN_MORE  the input given is used up and input_ended is 0, or the output
 *                 room is used up: call again with more of either;
 *   a negative result when the data is invalid, when input_ended is non-zero and
 *                 the member cannot complete from the input given
 *                 (DRELVAN_ERROR_INPUT_ENDED), when it would produce more than
 *                 uncompressed_size bytes (DRELVAN_ERROR_OUTPUT_FULL, nothing past
 *                 that size is written), or when memory ran out. A failed stream
 *                 returns the same result again at every later call.
 * Output is handed over in the order decoded; bytes decoded before a failure are
 * handed over before the negative result (room permitting, as for DRELVAN_MORE).
 * input_ended speaks of each call's own input: a call that offers only part of what
 * a call with input_ended left untaken passes 0.
 * DRELVAN_OK does not check the CRC-32: the caller holds the member's CRC-32 and
 * compares it with drelvan_crc32 of the output. in and out may point to null
 * pointers when their counts are 0; stream, in, in_left, out and out_left must
 * not be null (DRELVAN_ERROR_ARGUMENT). */
DRELVAN_API int drelvan_stream_decode(drelvan_stream *stream, const unsigned char **in, size_t *in_left,
                                      unsigned char **out, size_t *out_left, int input_ended);

/* Releases a stream and everything it holds; null is allowed and does nothing. */
DRELVAN_API void drelvan_stream_free(drelvan_stream *stream);

/* ---- Callbacks ---------------------------------------------------------------- */

/* Reads up to size bytes of member data into buffer: answers the count read (1 to
 * size), 0 at the end of the input, or a negative value when the read failed. */
typedef ptrdiff_t (*drelvan_read_fn)(void *context, void *buffer, size_t size);

/* Takes size (at least 1) bytes of decoded output: answers 0 to go on, non-zero to
 * stop decoding (the call then returns DRELVAN_ERROR_WRITE_STOPPED). */
typedef int (*drelvan_write_fn)(void *context, const void *data, size_t size);

/* Decodes one member whose data comes from read and whose output goes to write, in
 * pieces of at most 16 KB each way, with the same results as drelvan_decompress
 * for the member's uncompressed_size: DRELVAN_OK only when the member decoded
 * completely to exactly uncompressed_size bytes; write never receives more than
 * that. Adds DRELVAN_ERROR_READ when read failed (or answered more than it was
 * asked for) and DRELVAN_ERROR_WRITE_STOPPED when write asked to stop; neither
 * callback is called again after that. Reads input until the decoder needs no
 * more, which for stored and shrunk members is the end of the input; input after
 * a reduced, imploded or deflated member's end may have been read into the
 * library's buffer. DRELVAN_OK does not check the CRC-32: the caller holds the
 * member's CRC-32 and compares it with drelvan_crc32 of the output. read and write
 * must not be null (DRELVAN_ERROR_ARGUMENT). */
DRELVAN_API int drelvan_decompress_stream(int method, unsigned flags, uint64_t uncompressed_size,
                                          drelvan_read_fn read, void *read_context, drelvan_write_fn write,
                                          void *write_context);

#ifdef __cplusplus
}
#endif

#endif /* DRELVAN_DRELVAN_H */
