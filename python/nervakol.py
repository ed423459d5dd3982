"""NERVAKOL's engine from Python, through its C interface (ctypes, standard
library only).

    import nervakol
    nervakol.decode(b"\\x00\\x12", 0x8000)["text"]   # '0008000h: 00 12 \\tADDB\\t R1, R2'
    print(nervakol.listing(open("rom.bin", "rb").read(), 0x8000), end="")

    program = nervakol.open("fw.hex")           # raw, HEX, S-record or ELF
    program.regions, program.symbols, program.entries
    for line in program.lines(follow=True, symbolic=True):
        print(line["address"], line["text"])    # the JSON records, as dicts
    print(program.listing(view="asm"), end="")

The shared library is looked for in NERVAKOL_LIBRARY (a path), then beside
this file, then in ../build (`make build` makes build/libnervakol.so), then
where the system's loader finds the installed libnervakol.so.0.
`pip install ./python` installs the module.
"""

import ctypes
import ctypes.util
import os
import sys

__all__ = ["decode", "listing", "version", "open", "load", "Program", "KINDS", "FORMATS", "VIEWS", "NervakolError"]

# The kinds of an instruction, by the C interface's numbers.
KINDS = ("plain", "conditional_jump", "jump", "call", "return", "invalid", "cut_off", "conditional_return")

# Formats and views by the C interface's numbers.
FORMATS = ("auto", "raw", "ihex", "srec", "elf")
VIEWS = ("text", "json", "html", "callgraph", "asm")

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


class _OpenOptions(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("format", ctypes.c_int),
        ("has_base", ctypes.c_uint8),
        ("base_address", ctypes.c_uint32),
        ("names_path", ctypes.c_char_p),
        ("names_text", ctypes.c_char_p),
    ]


class _ListingOptions(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("view", ctypes.c_int),
        ("labels", ctypes.c_uint8),
        ("symbolic", ctypes.c_uint8),
        ("follow", ctypes.c_uint8),
        ("editable", ctypes.c_uint8),
        ("has_start", ctypes.c_uint8),
        ("has_length", ctypes.c_uint8),
        ("start", ctypes.c_uint32),
        ("length", ctypes.c_uint32),
        ("name", ctypes.c_char_p),
        ("threads", ctypes.c_uint),
    ]


class _Region(ctypes.Structure):
    _fields_ = [("address", ctypes.c_uint32), ("size", ctypes.c_uint32)]


class _Symbol(ctypes.Structure):
    _fields_ = [
        ("address", ctypes.c_uint32),
        ("size", ctypes.c_uint32),
        ("has_size", ctypes.c_uint8),
        ("function", ctypes.c_uint8),
        ("name", ctypes.c_char_p),
    ]


class _Entry(ctypes.Structure):
    _fields_ = [("address", ctypes.c_uint32), ("why", ctypes.c_char_p)]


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
_P = ctypes.c_void_p
_MESSAGE = ctypes.POINTER(ctypes.c_void_p)
_lib.nervakol_program_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(_OpenOptions), ctypes.POINTER(_P), _MESSAGE]
_lib.nervakol_program_load.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_OpenOptions),
                                       ctypes.POINTER(_P), _MESSAGE]
_lib.nervakol_program_close.argtypes = [_P]
_lib.nervakol_program_close.restype = None
_lib.nervakol_program_format.argtypes = [_P]
_lib.nervakol_program_base.argtypes = [_P]
_lib.nervakol_program_base.restype = ctypes.c_uint32
_lib.nervakol_program_entry_point.argtypes = [_P]
_lib.nervakol_program_entry_point.restype = ctypes.c_char_p
_lib.nervakol_program_warnings.argtypes = [_P]
_lib.nervakol_program_warnings.restype = ctypes.c_char_p
for _what, _struct in (("region", _Region), ("symbol", _Symbol), ("entry", _Entry)):
    getattr(_lib, f"nervakol_program_{_what}_count").argtypes = [_P]
    getattr(_lib, f"nervakol_program_{_what}_count").restype = ctypes.c_size_t
    getattr(_lib, f"nervakol_program_{_what}").argtypes = [_P, ctypes.c_size_t, ctypes.POINTER(_struct)]
_lib.nervakol_program_listing.argtypes = [_P, ctypes.POINTER(_ListingOptions), ctypes.POINTER(ctypes.c_void_p),
                                          ctypes.POINTER(ctypes.c_size_t), _MESSAGE]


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


def _check(status, message=None):
    """Raises NervakolError for a failure, with the library's message when
    there is one (and releases it)."""
    text = None
    if message is not None and message.value:
        text = ctypes.string_at(message).decode("utf-8", "backslashreplace")
        _lib.nervakol_free(message)
    if status != 0:
        error = NervakolError(text or _lib.nervakol_status_text(status).decode())
        error.status = status
        raise error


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


def _text(value):
    """A name or why from the library: plain ASCII, escaped where it came
    from a file."""
    return value.decode("utf-8", "backslashreplace")


def _open_options(format, base, names, names_text):
    if format not in FORMATS:
        raise ValueError(f"format {format!r} is not one of {', '.join(FORMATS)}")
    options = _OpenOptions()
    options.size = ctypes.sizeof(_OpenOptions)
    options.format = FORMATS.index(format)
    if base is not None:
        options.has_base = 1
        options.base_address = _u32("base", base)
    if names is not None:
        options.names_path = os.fsencode(names)
    if names_text is not None:
        if not isinstance(names_text, str):
            raise TypeError(f"names_text is a str, not {type(names_text).__name__}")
        options.names_text = names_text.encode("utf-8")
    return options


class Program:
    """A loaded program: a raw image, Intel HEX, S-record or ELF file, with
    its symbols and a names file. Made by open() or load(); close() (or a
    `with` block) releases it at once, else it goes with the object."""

    def __init__(self, handle):
        self._handle = handle
        self.format = FORMATS[_lib.nervakol_program_format(handle)]
        self.base = _lib.nervakol_program_base(handle)
        point = _lib.nervakol_program_entry_point(handle)
        self.entry_point = None if point is None else point.decode("ascii")
        self.regions = [{"address": r.address, "size": r.size} for r in self._each("region", _Region)]
        self.symbols = [{"address": s.address, "name": _text(s.name), "size": s.size if s.has_size else None,
                         "function": bool(s.function)} for s in self._each("symbol", _Symbol)]
        self.entries = [{"address": e.address, "why": _text(e.why)} for e in self._each("entry", _Entry)]
        self.warnings = _text(_lib.nervakol_program_warnings(handle)).splitlines()

    def _each(self, what, struct):
        count = getattr(_lib, f"nervakol_program_{what}_count")(self._handle)
        for index in range(count):
            item = struct()
            _check(getattr(_lib, f"nervakol_program_{what}")(self._handle, index, ctypes.byref(item)))
            yield item

    def close(self):
        if self._handle:
            _lib.nervakol_program_close(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

    def listing(self, view="text", labels=False, symbolic=False, follow=False, editable=False, start=None,
                length=None, name=None, threads=0):
        """The lines of `view` ("text", "json", "html", "callgraph" or "asm")
        as `nervakol --bare` prints them with the same options: the range
        from `start` (default the base) for `length` bytes (default to the
        end), or the function or object `name`."""
        if not self._handle:
            raise ValueError("the program is closed")
        if view not in VIEWS:
            raise ValueError(f"view {view!r} is not one of {', '.join(VIEWS)}")
        options = _ListingOptions()
        options.size = ctypes.sizeof(_ListingOptions)
        options.view = VIEWS.index(view)
        options.labels, options.symbolic, options.follow, options.editable = (
            bool(labels), bool(symbolic), bool(follow), bool(editable))
        if start is not None:
            options.has_start = 1
            options.start = _u32("start", start)
        if length is not None:
            options.has_length = 1
            options.length = _u32("length", length)
        if name is not None:
            options.name = name.encode("utf-8")
        if isinstance(threads, bool) or not isinstance(threads, int) or not 0 <= threads <= 256:
            raise ValueError("threads is an int from 0 (the library chooses) to 256")
        options.threads = threads
        text = ctypes.c_void_p()
        size = ctypes.c_size_t()
        message = ctypes.c_void_p()
        status = _lib.nervakol_program_listing(self._handle, ctypes.byref(options), ctypes.byref(text),
                                               ctypes.byref(size), ctypes.byref(message))
        _check(status, message)
        try:
            return ctypes.string_at(text, size.value).decode("utf-8")
        finally:
            _lib.nervakol_free(text)

    def lines(self, **options):
        """The lines of the listing as records (dicts), the JSON view's
        objects: the same options as listing(), without `view`."""
        import json
        for line in self.listing(view="json", **options).splitlines():
            yield json.loads(line)


def open(path, format="auto", base=None, names=None, names_text=None):
    """Loads the file at `path`: `format` "auto" (ELF by its magic, HEX or
    S-record by its first lines, else raw), "raw", "ihex", "srec" or "elf";
    `base` lists it elsewhere (-b); `names` is a names file, `names_text` a
    names file's text. Raises NervakolError when the file cannot be read or
    loaded."""
    options = _open_options(format, base, names, names_text)
    handle = ctypes.c_void_p()
    message = ctypes.c_void_p()
    status = _lib.nervakol_program_open(os.fsencode(path), ctypes.byref(options), ctypes.byref(handle),
                                        ctypes.byref(message))
    _check(status, message)
    return Program(handle)


def load(data, format="auto", base=None, names=None, names_text=None):
    """The same from bytes in memory."""
    data = _bytes_of(data)
    options = _open_options(format, base, names, names_text)
    handle = ctypes.c_void_p()
    message = ctypes.c_void_p()
    status = _lib.nervakol_program_load(data, len(data), ctypes.byref(options), ctypes.byref(handle),
                                        ctypes.byref(message))
    _check(status, message)
    return Program(handle)
