"""Shared pieces of the Python tests: where the corpus is, and archives built here."""

import binascii
import os
import struct

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.environ.get("DRELVAN_CORPUS", os.path.join(os.path.dirname(ROOT), "shared", "corpus"))


@pytest.fixture
def corpus():
    if not os.path.isfile(os.path.join(CORPUS, "STORED.ZIP")):
        pytest.skip("the corpus of early archives is absent (%s)" % CORPUS)
    return CORPUS


def shrink(data):
    """A shrunk (method 1) stream of data: LZW with 9-bit codes only, so that no
    control code is needed; codes above 511 are added by the decoder too but never
    used here."""
    table = {bytes([i]): i for i in range(256)}
    next_code = 257
    codes = []
    current = b""
    for byte in data:
        candidate = current + bytes([byte])
        if candidate in table:
            current = candidate
            continue
        codes.append(table[current])
        if next_code < 512:
            table[candidate] = next_code
        next_code += 1
        current = bytes([byte])
    if current:
        codes.append(table[current])
    return pack_codes(codes)


def pack_codes(codes, width=9):
    """Codes of width bits, least significant bit first, as shrunk data stores them."""
    bits = 0
    count = 0
    out = bytearray()
    for code in codes:
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    return bytes(out)


def _zipcrypto_keys(password):
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(byte):
        keys[0] = binascii.crc32(bytes([byte]), keys[0] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
        keys[1] = (keys[1] + (keys[0] & 0xFF)) & 0xFFFFFFFF
        keys[1] = (keys[1] * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = binascii.crc32(bytes([keys[1] >> 24]), keys[2] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

    for byte in password:
        update(byte)
    return keys, update


def zipcrypto(data, password, check_byte):
    """data encrypted the traditional PKWARE way, with its 12-byte header."""
    keys, update = _zipcrypto_keys(password)
    header = bytes(11) + bytes([check_byte])
    out = bytearray()
    for byte in header + data:
        k = (keys[2] | 2) & 0xFFFF
        out.append(byte ^ (((k * (k ^ 1)) >> 8) & 0xFF))
        update(byte)
    return bytes(out)


def build_zip(members, comment=b""):
    """An archive of members (name, method, flags, raw data, uncompressed size, CRC-32),
    with DOS time 12:00:00 on 1 January 1993."""
    body = bytearray()
    central = bytearray()
    for name, method, flags, raw, size, crc in members:
        name = name.encode("ascii") if isinstance(name, str) else name
        offset = len(body)
        fields = (20, flags, method, 0x6000, 0x1A21, crc, len(raw), size, len(name))
        body += struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", *fields, 0) + name + raw
        central += struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, *fields, 0, 0, 0, 0, 0, offset)
        central += name
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, len(members), len(members), len(central), len(body),
                      len(comment))
    return bytes(body + central + end + comment)
