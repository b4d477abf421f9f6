/* decode_in_memory: writes one member of a ZIP archive to standard output, decoded
 * in one call from memory with drelvan_decompress.
 *
 *     decode_in_memory ARCHIVE NAME > FILE
 *
 * The archive is read whole; its local headers are walked from the start, as the
 * archives of the early ZIP era allow (their sizes stand in the local header). The
 * member's CRC-32 is checked with drelvan_crc32: DRELVAN_OK alone does not check it.
 * Exit code 0 when the member decoded and its CRC-32 matched, 1 otherwise. */
#include <drelvan/drelvan.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned le16(const unsigned char *p) { return (unsigned)p[0] | ((unsigned)p[1] << 8); }

static uint32_t le32(const unsigned char *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* The whole file in a block of its own; NULL when it cannot be read. */
static unsigned char *read_file(const char *path, size_t *size) {
    unsigned char *data = NULL;
    long length;
    FILE *f = fopen(path, "rb");
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (length = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        data = malloc((size_t)length + 1);
        if (data != NULL && fread(data, 1, (size_t)length, f) != (size_t)length) {
            free(data);
            data = NULL;
        }
        *size = (size_t)length;
    }
    fclose(f);
    return data;
}

int main(int argc, char **argv) {
    unsigned char *zip;
    size_t size = 0, pos = 0;
    if (argc != 3) {
        fprintf(stderr, "usage: %s ARCHIVE NAME\n", argv[0]);
        return 2;
    }
    zip = read_file(argv[1], &size);
    if (zip == NULL) {
        perror(argv[1]);
        return 2;
    }
    while (size - pos >= 30 && memcmp(zip + pos, "PK\3\4", 4) == 0) {
        const unsigned char *header = zip + pos;
        unsigned flags = le16(header + 6), method = le16(header + 8);
        uint32_t crc = le32(header + 14), packed = le32(header + 18), unpacked = le32(header + 22);
        size_t name_length = le16(header + 26), data = pos + 30 + name_length + le16(header + 28);
        if (data > size || packed > size - data) break; /* the archive is cut short */
        if (name_length == strlen(argv[2]) && memcmp(header + 30, argv[2], name_length) == 0) {
            unsigned char *out = malloc(unpacked > 0 ? unpacked : 1);
            size_t written = 0;
            int result = DRELVAN_ERROR_MEMORY;
            if (out != NULL) result = drelvan_decompress((int)method, flags, zip + data, packed, out, unpacked, &written);
            if (result != DRELVAN_OK) {
                fprintf(stderr, "%s: %s\n", argv[2], drelvan_result_text(result));
            } else if (drelvan_crc32(0, out, written) != crc) {
                fprintf(stderr, "%s: CRC error\n", argv[2]);
                result = DRELVAN_ERROR_DATA;
            } else {
                fwrite(out, 1, written, stdout);
            }
            free(out);
            free(zip);
            return result == DRELVAN_OK ? 0 : 1;
        }
        pos = data + packed;
    }
    fprintf(stderr, "%s: no member named %s\n", argv[1], argv[2]);
    free(zip);
    return 1;
}
