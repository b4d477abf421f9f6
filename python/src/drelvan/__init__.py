"""The DRELVAN decoders for the compression methods of the early ZIP era.

``import drelvan.zipfile`` teaches the standard :mod:`zipfile` module the methods
shrunk (1), reduced (2 to 5) and imploded (6). :func:`decompress` decodes the raw
bytes of one member.
"""

import zipfile as _zipfile

from . import _drelvan

__all__ = ["Error", "Decompressor", "decompress", "crc32", "library_version", "METHODS"]

#: The methods this package adds to zipfile, with their names.
METHODS = {1: "shrink", 2: "reduce", 3: "reduce", 4: "reduce", 5: "reduce", 6: "implode"}


class Error(_zipfile.BadZipFile):
    """A member that could not be decoded; the text is the library's result text."""

    def __init__(self, result):
        super().__init__(_drelvan.result_text(result))
        #: The library's negative result.
        self.result = result


def library_version():
    """The version of the C library the module was built from."""
    return _drelvan.version()


def crc32(data, crc=0):
    """The CRC-32 of ZIP of data, continued from crc."""
    return _drelvan.crc32(data, crc)


def decompress(method, data, size, flags=0):
    """Decodes one member's raw bytes (method: its ZIP method number; size: its
    uncompressed size; flags: its general-purpose bit flags) and returns exactly
    size bytes. The CRC-32 is not checked. Raises Error when the data do not decode
    to exactly size bytes, or the method or flags are refused."""
    if size < 0:
        raise ValueError("size must not be negative")
    result, output = _drelvan.decompress(method, flags, data, size)
    if result != _drelvan.OK:
        raise Error(result)
    return output


class Decompressor:
    """One member decoded in pieces, with memory bounded whatever its size.

    decompress(data, max_length, ended) takes the next input and returns at most
    max_length bytes; the input it could not take yet is in unconsumed_tail and is
    to be given again in front of the next input. eof is true once the member is
    complete.
    """

    def __init__(self, method, flags, size):
        try:
            self._stream = _drelvan.Stream(method, flags, size)
        except ValueError as e:
            if e.args and isinstance(e.args[0], int):
                raise Error(e.args[0]) from None
            raise
        self.unconsumed_tail = b""
        self.eof = False

    def decompress(self, data, max_length, ended=False):
        if self.eof:
            self.unconsumed_tail = bytes(data)
            return b""
        result, output, taken = self._stream.decode(data, max_length, ended)
        self.unconsumed_tail = bytes(data[taken:])
        if result == _drelvan.OK:
            self.eof = True
        elif result < 0:
            raise Error(result)
        return output
