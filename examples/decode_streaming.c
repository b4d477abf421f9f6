/* decode_streaming: writes one member of a ZIP archive to standard output, read and
 * decoded in pieces of 4 KB with the push stream of drelvan_stream_decode, in
 * memory that does not grow with the member.
 *
 *     decode_streaming ARCHIVE NAME > FILE
 *
 * The local headers are walked from the start of the archive, as the archives of the
 * early ZIP era allow (their sizes stand in the local header). The CRC-32 is folded
 * over the output piece by piece with drelvan_crc32 and compared at the end: DRELVAN_OK
 * alone does not check it. Exit code 0 when the member decoded and its CRC-32
 * matched, 1 otherwise. */
#include <drelvan/drelvan.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

static unsigned le16(const unsigned char *p) { return (unsigned)p[0] | ((unsigned)p[1] << 8); }

static uint32_t le32(const unsigned char *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Decodes the packed bytes that follow in f to standard output and folds the CRC-32
 * of the output into *folded; returns the stream's last result. */
static int stream_member(FILE *f, int method, unsigned flags, uint32_t packed, uint32_t unpacked, uint32_t *folded) {
    unsigned char input[4096], output[4096];
    size_t held = 0; /* bytes at the front of input that the stream has not taken yet */
    uint32_t left = packed;
    int ended = 0, result;
    drelvan_stream *stream;
    result = drelvan_stream_new(&stream, method, flags, unpacked);
    if (result != DRELVAN_OK) return result;
    do {
        const unsigned char *in = input;
        unsigned char *out = output;
        size_t in_left, out_left = sizeof output, want = sizeof input - held, got;
        if (want > left) want = left;
        got = fread(input + held, 1, want, f);
        left -= (uint32_t)got;
        held += got;
        if (got < want || left == 0) ended = 1; /* the member's bytes are all given, or the file ended */
        in_left = held;
        result = drelvan_stream_decode(stream, &in, &in_left, &out, &out_left, ended);
        *folded = drelvan_crc32(*folded, output, sizeof output - out_left);
        fwrite(output, 1, sizeof output - out_left, stdout);
        memmove(input, in, in_left); /* what was not taken comes first next time */
        held = in_left;
    } while (result == DRELVAN_MORE);
    drelvan_stream_free(stream);
    return result;
}

int main(int argc, char **argv) {
    unsigned char header[30];
    FILE *f;
    if (argc != 3) {
        fprintf(stderr, "usage: %s ARCHIVE NAME\n", argv[0]);
        return 2;
    }
    f = fopen(argv[1], "rb");
    if (f == NULL) {
        perror(argv[1]);
        return 2;
    }
    while (fread(header, 1, 30, f) == 30 && memcmp(header, "PK\3\4", 4) == 0) {
        char name[65536];
        unsigned flags = le16(header + 6), method = le16(header + 8);
        uint32_t crc = le32(header + 14), packed = le32(header + 18), unpacked = le32(header + 22);
        size_t name_length = le16(header + 26);
        if (fread(name, 1, name_length, f) != name_length || fseek(f, (long)le16(header + 28), SEEK_CUR) != 0) break;
        if (name_length == strlen(argv[2]) && memcmp(name, argv[2], name_length) == 0) {
            uint32_t folded = 0;
            int result = stream_member(f, (int)method, flags, packed, unpacked, &folded);
            fclose(f);
            if (result != DRELVAN_OK) {
                fprintf(stderr, "%s: %s\n", argv[2], drelvan_result_text(result));
                return 1;
            }
            if (folded != crc) {
                fprintf(stderr, "%s: CRC error\n", argv[2]);
                return 1;
            }
            return 0;
        }
        if (fseek(f, (long)packed, SEEK_CUR) != 0) break;
    }
    fprintf(stderr, "%s: no member named %s\n", argv[1], argv[2]);
    fclose(f);
    return 1;
}
