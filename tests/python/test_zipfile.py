"""zipfile reading shrunk, reduced and imploded members once drelvan.zipfile is imported."""

import binascii
import io
import os
import subprocess
import sys
import zipfile

import pytest

import drelvan
import drelvan.zipfile  # noqa: F401  (registers the methods)

from conftest import build_zip, pack_codes, shrink, zipcrypto

ARCHIVES = ["SHRUNK.ZIP", "REDUCE1.ZIP", "REDUCE2.ZIP", "REDUCE3.ZIP", "REDUCE4.ZIP", "IMPLODE1.ZIP",
            "IMPLODE2.ZIP", "MIXED.ZIP", "DEFLATE.ZIP", "DEFLATEX.ZIP", "DEFLATES.ZIP", "STORED.ZIP"]


def reference(corpus):
    with zipfile.ZipFile(os.path.join(corpus, "STORED.ZIP")) as stored:
        return {info.filename: stored.read(info) for info in stored.infolist()}


@pytest.mark.parametrize("archive", ARCHIVES)
def test_every_corpus_member_reads_whole_and_in_pieces(corpus, archive):
    expected = reference(corpus)
    methods = set()
    with zipfile.ZipFile(os.path.join(corpus, archive)) as z:
        for info in z.infolist():
            methods.add(info.compress_type)
            whole = z.read(info)
            assert whole == expected[info.filename], info.filename
            assert binascii.crc32(whole) == info.CRC
            pieces = []
            with z.open(info) as f:
                for size in (1, 7, 100, 4096, 3, 65536):
                    pieces.append(f.read(size))
                while True:
                    piece = f.read(1000)
                    if not piece:
                        break
                    pieces.append(piece)
            assert b"".join(pieces) == whole, info.filename
        assert z.testzip() is None
    if archive != "STORED.ZIP" and not archive.startswith("DEFLATE"):
        assert methods - {0, 8}, "no shrunk, reduced or imploded member in %s" % archive


def test_extract_and_extractall_write_the_members(corpus, tmp_path):
    expected = reference(corpus)
    with zipfile.ZipFile(os.path.join(corpus, "MIXED.ZIP")) as z:
        z.extractall(tmp_path / "all")
        first = z.infolist()[0]
        z.extract(first, tmp_path / "one")
    for name, data in expected.items():
        assert (tmp_path / "all" / name).read_bytes() == data
    assert (tmp_path / "one" / first.filename).read_bytes() == expected[first.filename]


def test_seek_backwards_decodes_the_member_again(corpus):
    with zipfile.ZipFile(os.path.join(corpus, "IMPLODE1.ZIP")) as z:
        info = max((i for i in z.infolist() if i.compress_type == 6), key=lambda i: i.file_size)
        with z.open(info) as f:
            head = f.read(5000)
            f.read(20000)
            f.seek(100)
            assert f.read(4900) == head[100:]


def damaged(corpus, tmp_path, archive, method):
    """A copy of archive with one byte of its largest member of method flipped."""
    data = bytearray(open(os.path.join(corpus, archive), "rb").read())
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as z:
        info = max((i for i in z.infolist() if i.compress_type == method), key=lambda i: i.file_size)
        name_length, extra_length = int.from_bytes(data[info.header_offset + 26:info.header_offset + 28], "little"), \
            int.from_bytes(data[info.header_offset + 28:info.header_offset + 30], "little")
        start = info.header_offset + 30 + name_length + extra_length
        data[start + info.compress_size // 2] ^= 0x55
    path = tmp_path / archive
    path.write_bytes(bytes(data))
    return path, info.filename


@pytest.mark.parametrize("archive,method", [("SHRUNK.ZIP", 1), ("REDUCE1.ZIP", 2), ("REDUCE4.ZIP", 5),
                                            ("IMPLODE1.ZIP", 6), ("IMPLODE2.ZIP", 6)])
def test_a_damaged_member_raises_badzipfile_and_testzip_names_it(corpus, tmp_path, archive, method):
    path, name = damaged(corpus, tmp_path, archive, method)
    with zipfile.ZipFile(path) as z:
        with pytest.raises(zipfile.BadZipFile):
            z.read(name)
        with pytest.raises(zipfile.BadZipFile):
            with z.open(name) as f:
                while f.read(333):
                    pass
        assert z.testzip() == name


TEXT = b"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. " * 40 + bytes(range(256)) * 3


def shrunk_member(name="FOX.TXT", data=TEXT, raw=None, flags=0):
    raw = shrink(data) if raw is None else raw
    return (name, 1, flags, raw, len(data), binascii.crc32(data))


def test_a_member_built_here_reads_through_every_call(tmp_path):
    path = tmp_path / "BUILT.ZIP"
    path.write_bytes(build_zip([shrunk_member()]))
    with zipfile.ZipFile(path) as z:
        assert z.read("FOX.TXT") == TEXT
        with z.open("FOX.TXT") as f:
            assert b"".join(iter(lambda: f.read(1), b"")) == TEXT
        assert z.testzip() is None
        z.extractall(tmp_path / "out")
    assert (tmp_path / "out" / "FOX.TXT").read_bytes() == TEXT


@pytest.mark.parametrize("case", ["cut", "short size", "long size", "bad crc"])
def test_a_member_that_does_not_decode_to_its_size_and_crc_is_refused(tmp_path, case):
    raw = shrink(TEXT)
    member = list(shrunk_member(raw=raw))
    if case == "cut":
        member[3] = raw[: len(raw) // 2]
    elif case == "short size":
        member[4] = len(TEXT) - 10
    elif case == "long size":
        member[4] = len(TEXT) + 10
    else:
        member[5] ^= 1
    path = tmp_path / "BAD.ZIP"
    path.write_bytes(build_zip([tuple(member)]))
    with zipfile.ZipFile(path) as z:
        with pytest.raises(zipfile.BadZipFile):
            z.read("FOX.TXT")
        assert z.testzip() == "FOX.TXT"


def test_encrypted_members_are_refused_without_a_password_and_decoded_with_one(tmp_path):
    crc = binascii.crc32(TEXT)
    raw = zipcrypto(shrink(TEXT), b"secret", crc >> 24)
    path = tmp_path / "LOCKED.ZIP"
    path.write_bytes(build_zip([("FOX.TXT", 1, 1, raw, len(TEXT), crc)]))
    with zipfile.ZipFile(path) as z:
        with pytest.raises(RuntimeError, match="encrypted"):
            z.read("FOX.TXT")
        assert z.read("FOX.TXT", pwd=b"secret") == TEXT


def test_writing_with_a_legacy_method_stays_refused(tmp_path):
    with pytest.raises((NotImplementedError, RuntimeError)):
        zipfile.ZipFile(tmp_path / "NEW.ZIP", "w", compression=1)


def test_decompress_and_its_errors():
    raw = shrink(TEXT)
    assert drelvan.decompress(1, raw, len(TEXT)) == TEXT
    assert drelvan.decompress(0, b"abc", 3) == b"abc"
    for method, data, size, flags in [(1, raw[:40], len(TEXT), 0), (1, raw, len(TEXT), 1), (7, raw, 10, 0),
                                      (1, raw, len(TEXT) - 1, 0)]:
        with pytest.raises(drelvan.Error) as caught:
            drelvan.decompress(method, data, size, flags)
        assert isinstance(caught.value, zipfile.BadZipFile)
        assert caught.value.result < 0 and str(caught.value)
    assert drelvan.crc32(TEXT) == binascii.crc32(TEXT)


def test_streaming_a_large_member_keeps_memory_flat(tmp_path):
    size = 64 << 20
    path = tmp_path / "BIG.ZIP"
    path.write_bytes(build_zip([("BIG.DAT", 1, 0, shrink_run(size), size, binascii.crc32(b"A" * size))]))
    script = (
        "import resource, sys, zipfile, drelvan.zipfile\n"
        "base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "total = 0\n"
        "with zipfile.ZipFile(sys.argv[1]) as z, z.open('BIG.DAT') as f:\n"
        "    while True:\n"
        "        piece = f.read(65536)\n"
        "        if not piece: break\n"
        "        total += len(piece)\n"
        "print(total, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base)\n"
    )
    out = subprocess.run([sys.executable, "-c", script, str(path)], check=True, capture_output=True, text=True)
    total, grown_kb = map(int, out.stdout.split())
    assert total == size
    assert grown_kb < 8 * 1024, "peak memory grew by %d KB while streaming %d MB" % (grown_kb, size >> 20)


def shrink_run(size):
    """A shrunk stream of size bytes of 'A', built code by code: codes 257 to 511 stand
    for runs of 2 to 256 bytes once the decoder has added them."""
    codes = []
    produced = 0
    length = 1
    while produced < size:
        if length <= 256:
            code = ord("A") if length == 1 else 255 + length
            step = length
            length += 1
        else:
            code, step = 511, 256
        if produced + step > size:
            # The rest with single bytes.
            codes.extend([ord("A")] * (size - produced))
            break
        codes.append(code)
        produced += step
    return pack_codes(codes)
