/* A C99 caller of the library: includes <drelvan/drelvan.h> alone and calls every
 * function, checking each answer; exits 0 when all hold, else 1 with a line per
 * fault on standard error. */
#include <drelvan/drelvan.h>

#include <stdio.h>
#include <string.h>

/* Failed checks so far; main turns any count above zero into exit status 1. */
static int faults = 0;

/* A failure is counted and the run goes on, so one run reports every fault it reaches. */
static void check(int holds, const char *what) {
    if (!holds) {
        fprintf(stderr, "fault: %s\n", what);
        ++faults;
    }
}

/* Input for read_some. at never passes size, so the unsigned size - at cannot wrap. */
struct reader {
    const unsigned char *data;
    size_t size;
    size_t at;
};

/* Returns the number of bytes handed over, and 0 once the data is used up. With room for three or
   more each time, the 13-byte text arrives as 3, 3, 3, 3 and 1. */
static ptrdiff_t read_some(void *context, void *buffer, size_t size) {
    struct reader *r = (struct reader *)context;
    size_t n = r->size - r->at;
    if (n > size) n = size;
    if (n > 3) n = 3; /* uneven pieces */
    memcpy(buffer, r->data + r->at, n);
    r->at += n;
    return (ptrdiff_t)n;
}

struct writer {
    unsigned char data[64];
    size_t size;
};

static int write_some(void *context, const void *data, size_t size) {
    struct writer *w = (struct writer *)context;
    /* A piece that does not fit is refused whole with a nonzero result. Comparing against the room
       left avoids a sum that could overflow. */
    if (size > sizeof w->data - w->size) return 1;
    memcpy(w->data + w->size, data, size);
    w->size += size;
    return 0;
}

int main(void) {
    static const unsigned char text[] = "early ZIP era";
    /* The same text as a deflated member: one stored block. */
    unsigned char deflated[5 + sizeof text - 1];
    /* Leaves out the terminating zero: sizeof text is 14, size is 13. */
    const size_t size = sizeof text - 1;
    /* The bytes past size are spare, so an overrun by one lands inside the array where a check can
       see it. */
    unsigned char out[sizeof text + 8];
    /* Starts at a value no correct call here gives, so a call that fails to set it is noticed. */
    size_t written = 99;
    drelvan_stream *stream = NULL;
    const unsigned char *in;
    size_t in_left;
    unsigned char *at;
    size_t out_left;
    int result;
    int i;
    struct reader r;
    struct writer w;

    /* A deflate stored block: 1 marks the last block with type 0, then come the length and its
       complement, low byte first. For 13 bytes that is 01 0D 00 F2 FF. The high bytes are fixed,
       so the text must stay under 256 bytes. */
    deflated[0] = 1;
    deflated[1] = (unsigned char)size;
    deflated[2] = 0;
    deflated[3] = (unsigned char)~size;
    deflated[4] = 0xFF;
    memcpy(deflated + 5, text, size);

    check(strcmp(drelvan_version(), DRELVAN_VERSION_STRING) == 0, "drelvan_version matches the header");
    check(DRELVAN_VERSION_NUMBER == DRELVAN_VERSION_MAJOR * 10000 + DRELVAN_VERSION_MINOR * 100 + DRELVAN_VERSION_PATCH,
          "the version number");
    check(drelvan_crc32(0, "123456789", 9) == 0xCBF43926u, "drelvan_crc32 of the check string");
    check(drelvan_crc32(0, NULL, 0) == 0, "drelvan_crc32 of nothing");
    /* Walks the result codes as one unbroken range, so each value between the two ends needs a
       text. */
    for (i = DRELVAN_ERROR_ARGUMENT; i <= DRELVAN_MORE; ++i) {
        check(drelvan_result_text(i) != NULL && drelvan_result_text(i)[0] != '\0', "drelvan_result_text");
    }
    check(DRELVAN_OK == 0 && DRELVAN_MORE > 0, "the result constants");

    /* One call, stored and deflated. */
    memset(out, 0xA5, sizeof out);
    result = drelvan_decompress(0, 0, text, size, out, size, &written);
    check(result == DRELVAN_OK && written == size && memcmp(out, text, size) == 0, "drelvan_decompress of stored data");
    /* The fill byte just past the 13 bytes of room must survive. */
    check(out[size] == 0xA5, "drelvan_decompress wrote past the room");
    /* One byte too little room: 12 bytes must still be delivered and counted along with the error. */
    result = drelvan_decompress(0, 0, text, size, out, size - 1, &written);
    check(result == DRELVAN_ERROR_OUTPUT_FULL && written == size - 1 && out[size] == 0xA5,
          "stored data longer than the room");
    check(drelvan_decompress(7, 0, text, size, out, size, &written) == DRELVAN_ERROR_METHOD, "method 7");
    check(drelvan_decompress(0, 1, text, size, out, size, &written) == DRELVAN_ERROR_ENCRYPTED, "encrypted");
    result = drelvan_decompress(8, 0, deflated, sizeof deflated, out, size, &written);
    check(result == DRELVAN_OK && written == size && memcmp(out, text, size) == 0, "drelvan_decompress of deflated data");

    /* The push stream, one byte of input and of room at a time. */
    check(drelvan_stream_new(&stream, 8, 0, size) == DRELVAN_OK && stream != NULL, "drelvan_stream_new");
    memset(out, 0, sizeof out);
    in = deflated;
    at = out;
    result = DRELVAN_MORE;
    /* The bound on at ends the loop before a decoder that produces too much is offered room beyond
       out. */
    while (result == DRELVAN_MORE && at < out + sizeof out) {
        size_t before = (size_t)(in - deflated);
        /* Once all 18 input bytes are taken, in_left is 0 while the loop may still drain output.
           The last argument is true from the call that offers the final byte onward. */
        in_left = before < sizeof deflated ? 1 : 0;
        out_left = 1;
        result = drelvan_stream_decode(stream, &in, &in_left, &at, &out_left, before + in_left == sizeof deflated);
    }
    check(result == DRELVAN_OK && at == out + size && memcmp(out, text, size) == 0, "drelvan_stream_decode");
    drelvan_stream_free(stream);
    drelvan_stream_free(NULL);
    /* Cleared because the freed pointer would otherwise make the next check fail, which expects
       null after a refused method. */
    stream = NULL;
    check(drelvan_stream_new(&stream, 9, 0, 0) == DRELVAN_ERROR_METHOD && stream == NULL, "a stream of method 9");

    /* The callbacks. */
    r.data = text;
    r.size = size;
    r.at = 0;
    w.size = 0;
    result = drelvan_decompress_stream(0, 0, size, read_some, &r, write_some, &w);
    check(result == DRELVAN_OK && w.size == size && memcmp(w.data, text, size) == 0, "drelvan_decompress_stream");

    return faults == 0 ? 0 : 1;
}
