"""NERVAKOL's engine from Python, through its C interface (ctypes, standard
library only).

    import nervakol
    nervakol.decode(b"\\x00\\x12", 0x8000)["text"]   # '0008000h: 00 12 \\tADDB\\t R1, R2'
    print(nervakol.listing(open("rom.bin", "rb").read(), 0x8000), end="")

The shared library is looked for in NERVAKOL_LIBRARY (a path), then beside
this file, then in ../build (`make build` makes build/libnervakol.so), then
where the system's loader finds the installed libnervakol.so.0.
`pip install ./python` installs the module.
"""

import ctypes
import ctypes.util
import os
import sys

__all__ = ["decode", "listing", "version", "KINDS", "NervakolError"]

# The kinds of an instruction, by the C interface's numbers.
KINDS = ("plain", "conditional_jump", "jump", "call", "return", "invalid", "cut_off", "conditional_return")

_TEXT_CAPACITY = 128


class NervakolError(Exception):
    """A status other than success from the C interface."""


class _Line(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("address", ctypes.c_uint32),
        ("target", ctypes.c_uint32),
        ("words", ctypes.c_uint8),
        ("byte_count", ctypes.c_uint8),
        ("bytes", ctypes.c_uint8 * 4),
        ("kind", ctypes.c_uint8),
        ("has_target", ctypes.c_uint8),
        ("text", ctypes.c_char * _TEXT_CAPACITY),
        ("mnemonic", ctypes.c_char * 24),
        ("operands", ctypes.c_char * 104),
    ]


def _library_names():
    if sys.platform == "win32":
        return ["libnervakol.dll", "nervakol.dll"]
    if sys.platform == "darwin":
        return ["libnervakol.dylib"]
    return ["libnervakol.so"]


def _load():
    explicit = os.environ.get("NERVAKOL_LIBRARY")
    if explicit:
        return ctypes.CDLL(explicit)
    here = os.path.dirname(os.path.abspath(__file__))
    # Beside the module, the build beside the sources, and the lib folder of
    # a prefix it is installed into (PREFIX/lib/python3.X/site-packages).
    installed = os.path.normpath(os.path.join(here, os.pardir, os.pardir))
    for folder in (here, os.path.join(here, os.pardir, "build"), installed):
        for name in _library_names():
            path = os.path.join(folder, name)
            if os.path.exists(path):
                return ctypes.CDLL(path)
    # The installed library: by its SONAME (the .deb's libnervakol0, or
    # `cmake --install` into a prefix the loader searches), then by name.
    for name in ("libnervakol.so.0", ctypes.util.find_library("nervakol")):
        if name:
            try:
                return ctypes.CDLL(name)
            except OSError:
                pass
    raise OSError("the nervakol shared library was not found: install it, set NERVAKOL_LIBRARY, "
                  "or run `make build`")


_lib = _load()
_lib.nervakol_decode_line.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint32, ctypes.c_uint32,
                                      ctypes.POINTER(_Line)]
_lib.nervakol_decode_line.restype = ctypes.c_int
_lib.nervakol_image_create.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint32,
                                       ctypes.POINTER(ctypes.c_void_p)]
_lib.nervakol_image_create.restype = ctypes.c_int
_lib.nervakol_image_destroy.argtypes = [ctypes.c_void_p]
_lib.nervakol_image_destroy.restype = None
_lib.nervakol_listing.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                  ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]
_lib.nervakol_listing.restype = ctypes.c_int
_lib.nervakol_free.argtypes = [ctypes.c_void_p]
_lib.nervakol_free.restype = None
_lib.nervakol_status_text.argtypes = [ctypes.c_int]
_lib.nervakol_status_text.restype = ctypes.c_char_p
_lib.nervakol_version.argtypes = []
_lib.nervakol_version.restype = ctypes.c_char_p


def _bytes_of(data):
    """The bytes of a bytes-like object; an int (which bytes() would turn into
    that many zero bytes) or a str is a TypeError."""
    if isinstance(data, (bytes, bytearray, memoryview)):
        return bytes(data)
    raise TypeError(f"an image is bytes, bytearray or memoryview, not {type(data).__name__}")


def _u32(name, value):
    """A 32-bit unsigned value; anything else is a TypeError or a ValueError,
    never silently cut to its low 32 bits."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} is an int, not {type(value).__name__}")
    if not 0 <= value <= 0xFFFFFFFF:
        raise ValueError(f"{name} {value} is not from 0 to 0xFFFFFFFF")
    return value


def _check(status):
    if status != 0:
        raise NervakolError(_lib.nervakol_status_text(status).decode())


def version():
    """The engine's version text."""
    return _lib.nervakol_version().decode()


def decode(data, address, base=None):
    """Decodes the instruction at the front of `data` (bytes), whose first byte
    is at `address`; absolute targets count from `base` (default: `address`).
    Returns a dict: address, words, bytes, kind, target (or None), text,
    mnemonic (as printed, with its condition suffix) and operands."""
    data = _bytes_of(data)
    address = _u32("address", address)
    base = address if base is None else _u32("base", base)
    out = _Line()
    out.size = ctypes.sizeof(_Line)
    _check(_lib.nervakol_decode_line(data, len(data), address, base, ctypes.byref(out)))
    return {
        "address": out.address,
        "words": out.words,
        "bytes": bytes(out.bytes[:out.byte_count]),
        "kind": KINDS[out.kind],
        "target": out.target if out.has_target else None,
        "text": out.text.decode("ascii"),
        "mnemonic": out.mnemonic.decode("ascii"),
        "operands": out.operands.decode("ascii"),
    }


def listing(data, base=0, start_word=0, end_word=0xFFFFFFFF):
    """The listing lines of `data` placed at `base`, as `nervakol --bare` prints them."""
    data = _bytes_of(data)
    base = _u32("base", base)
    start_word = _u32("start_word", start_word)
    end_word = _u32("end_word", end_word)
    image = ctypes.c_void_p()
    _check(_lib.nervakol_image_create(data, len(data), base, ctypes.byref(image)))
    try:
        text = ctypes.c_void_p()
        length = ctypes.c_size_t()
        _check(_lib.nervakol_listing(image, start_word, end_word, ctypes.byref(text), ctypes.byref(length)))
        try:
            return ctypes.string_at(text, length.value).decode("ascii")
        finally:
            _lib.nervakol_free(text)
    finally:
        _lib.nervakol_image_destroy(image)
