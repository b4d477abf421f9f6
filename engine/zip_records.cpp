/*
 * Turns the raw bytes of ZIP records into structs, field by field at fixed little-endian offsets,
 * so host byte order and struct padding play no part. Offset 0 is the byte after the four-byte
 * signature. Nothing is checked here: the caller must supply 18 bytes for the end record, 42 for a
 * central header and 26 for a local one.
 */
#include "engine/zip_records.h"

namespace drelvan {

EndRecord ParseEndRecord(const uint8_t* b) {
    EndRecord r;
    r.DiskNumber = ReadLe16(b + 0);
    r.CentralDirDisk = ReadLe16(b + 2);
    r.EntriesOnDisk = ReadLe16(b + 4);
    r.TotalEntries = ReadLe16(b + 6);
    r.CentralDirSize = ReadLe32(b + 8);
    r.CentralDirOffset = ReadLe32(b + 12);
    r.CommentLength = ReadLe16(b + 16);
    return r;
}

CentralHeader ParseCentralHeader(const uint8_t* b) {
    CentralHeader h;
    h.VersionMadeBy = ReadLe16(b + 0);
    h.VersionNeeded = ReadLe16(b + 2);
    h.Flags = ReadLe16(b + 4);
    h.Method = ReadLe16(b + 6);
    h.ModTime = ReadLe16(b + 8);
    h.ModDate = ReadLe16(b + 10);
    h.Crc32 = ReadLe32(b + 12);
    h.CompressedSize = ReadLe32(b + 16);
    h.UncompressedSize = ReadLe32(b + 20);
    h.NameLength = ReadLe16(b + 24);
    h.ExtraLength = ReadLe16(b + 26);
    h.CommentLength = ReadLe16(b + 28);
    h.DiskNumberStart = ReadLe16(b + 30);
    h.InternalAttributes = ReadLe16(b + 32);
    h.ExternalAttributes = ReadLe32(b + 34);
    h.LocalHeaderOffset = ReadLe32(b + 38);
    return h;
}

// Without VersionMadeBy, each field lies two bytes earlier than in the central header: Flags at 2,
// not 4.
LocalHeader ParseLocalHeader(const uint8_t* b) {
    LocalHeader h;
    h.VersionNeeded = ReadLe16(b + 0);
    h.Flags = ReadLe16(b + 2);
    h.Method = ReadLe16(b + 4);
    h.ModTime = ReadLe16(b + 6);
    h.ModDate = ReadLe16(b + 8);
    h.Crc32 = ReadLe32(b + 10);
    h.CompressedSize = ReadLe32(b + 14);
    h.UncompressedSize = ReadLe32(b + 18);
    h.NameLength = ReadLe16(b + 22);
    h.ExtraLength = ReadLe16(b + 24);
    return h;
}

}  // namespace drelvan
