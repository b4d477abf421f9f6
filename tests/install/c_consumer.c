/* A C program built against the installed package, as another project would build
 * it: strict C99, the compile and link flags from pkg-config or from the CMake
 * package. It checks the C calls on a stored member, whose bytes are the data: the
 * one-call decode, the push stream with 1 byte of room, the callbacks, the CRC-32,
 * the texts and the version. Exit code 0 when every check held; each failed check
 * is printed. */
#include <drelvan/drelvan.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void check(int holds, const char *what) {
    if (!holds) {
        printf("failed: %s\n", what);
        ++failures;
    }
}

static const char member[] = "stored member data, decoded as it stands";

struct reader {
    size_t position;
};

/* Gives the member in pieces of at most 5 bytes. */
static ptrdiff_t read_piece(void *context, void *buffer, size_t size) {
    struct reader *r = (struct reader *)context;
    size_t left = sizeof member - 1 - r->position, n = size < 5 ? size : 5;
    if (n > left) n = left;
    memcpy(buffer, member + r->position, n);
    r->position += n;
    return (ptrdiff_t)n;
}

struct writer {
    char data[64];
    size_t length;
};

static int write_piece(void *context, const void *data, size_t size) {
    struct writer *w = (struct writer *)context;
    if (size > sizeof w->data - w->length) return 1;
    memcpy(w->data + w->length, data, size);
    w->length += size;
    return 0;
}

int main(void) {
    const size_t size = sizeof member - 1;
    char out[64];
    size_t written = 0;
    drelvan_stream *stream = NULL;
    struct reader r = {0};
    struct writer w;
    int result;

    check(strcmp(drelvan_version(), DRELVAN_VERSION_STRING) == 0, "drelvan_version() is the headers' version");
    check(drelvan_crc32(0, "123456789", 9) == 0xCBF43926u, "CRC-32 of 123456789");
    check(strcmp(drelvan_result_text(DRELVAN_OK), drelvan_result_text(DRELVAN_ERROR_DATA)) != 0, "result texts differ");

    result = drelvan_decompress(0, 0, member, size, out, size, &written);
    check(result == DRELVAN_OK && written == size && memcmp(out, member, size) == 0, "one-call decode");
    check(drelvan_decompress(0, 1, member, size, out, size, &written) == DRELVAN_ERROR_ENCRYPTED, "encrypted refused");
    check(drelvan_decompress(7, 0, member, size, out, size, &written) == DRELVAN_ERROR_METHOD, "method 7 refused");

    result = drelvan_stream_new(&stream, 0, 0, size);
    check(result == DRELVAN_OK && stream != NULL, "stream made");
    if (stream != NULL) {
        const unsigned char *in = (const unsigned char *)member;
        size_t in_left = size, produced = 0;
        do {
            unsigned char *room = (unsigned char *)out + produced;
            size_t room_left = 1;
            result = drelvan_stream_decode(stream, &in, &in_left, &room, &room_left, 1);
            produced += 1 - room_left;
        } while (result == DRELVAN_MORE && produced < sizeof out);
        check(result == DRELVAN_OK && produced == size && memcmp(out, member, size) == 0, "push stream, 1 byte of room");
        drelvan_stream_free(stream);
    }

    w.length = 0;
    result = drelvan_decompress_stream(0, 0, size, read_piece, &r, write_piece, &w);
    check(result == DRELVAN_OK && w.length == size && memcmp(w.data, member, size) == 0, "callbacks in pieces of 5");

    if (failures == 0) printf("C calls ok: drelvan %s\n", drelvan_version());
    return failures == 0 ? 0 : 1;
}
