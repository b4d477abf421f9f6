"""Importing this module registers the methods shrunk (1), reduced (2 to 5) and
imploded (6) with the standard zipfile module, for reading: ZipFile.read, open
(streaming, in pieces), extract, extractall and testzip then work on such members as
on deflated ones, with zipfile's own CRC-32 check. Writing with these methods stays
refused.

zipfile asks for a decompressor by method alone, so ZipExtFile is taught to make
ours from its member's flags and size; zipfile's own decryption has already been
applied to the data it reads, so bit 0 of the flags is cleared.
"""

import zipfile as _zipfile

from . import METHODS, Decompressor

__all__ = ["METHODS"]

_ZipExtFile = _zipfile.ZipExtFile
for _name in ("_read1", "_read2", "_update_crc", "__init__"):
    if not hasattr(_ZipExtFile, _name):
        raise ImportError("drelvan.zipfile does not know this zipfile module (no ZipExtFile.%s)" % _name)

# Output of one read step is bounded by what the reader asks for, at least this much.
_MIN_OUTPUT = 64 * 1024


class _Pending:
    """Stands for our decompressor until the member's flags and size are known."""


if not getattr(_zipfile, "_drelvan_registered", False):
    _original_get_decompressor = _zipfile._get_decompressor
    _original_init = _ZipExtFile.__init__
    _original_read1 = _ZipExtFile._read1

    def _get_decompressor(compress_type):
        if compress_type in METHODS:
            return _Pending()
        return _original_get_decompressor(compress_type)

    def _init(self, fileobj, mode, zipinfo, *args, **kwargs):
        _original_init(self, fileobj, mode, zipinfo, *args, **kwargs)
        if zipinfo.compress_type in METHODS:
            self._drelvan_member = (zipinfo.compress_type, zipinfo.flag_bits & ~1, zipinfo.file_size)

    def _read1(self, n):
        if self._compress_type not in METHODS:
            return _original_read1(self, n)
        if self._eof or n <= 0:
            return b""
        decompressor = self._decompressor
        if isinstance(decompressor, _Pending):
            # New, or made anew by a seek backwards.
            decompressor = self._decompressor = Decompressor(*self._drelvan_member)
        data = decompressor.unconsumed_tail
        if n > len(data) and self._compress_left > 0:
            data += self._read2(n - len(data))
        limit = min(max(n, _MIN_OUTPUT), self._left)
        data = decompressor.decompress(data, limit, self._compress_left <= 0)
        self._eof = decompressor.eof
        data = data[: self._left]
        self._left -= len(data)
        if self._left <= 0:
            self._eof = True
        self._update_crc(data)
        return data

    for _method, _label in METHODS.items():
        _zipfile.compressor_names.setdefault(_method, _label)
    _zipfile._get_decompressor = _get_decompressor
    _ZipExtFile.__init__ = _init
    _ZipExtFile._read1 = _read1
    _zipfile._drelvan_registered = True
