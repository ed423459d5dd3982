"""A build backend for the one-file module: a wheel is a zip file of the
module and its metadata. Standard library only, so `pip install ./python`
needs no package index.

Where no nervakol shared library is installed (the loader cannot find
libnervakol), the wheel carries one beside the module: built from the
sources around this folder with CMake and the C++ compiler. The
environment's NERVAKOL_WHEEL_LIBRARY says otherwise: "bundle" always builds
one in, "none" never does, a path bundles that file."""

import base64
import ctypes
import ctypes.util
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

NAME = "nervakol"
VERSION = "0.3.0"
HERE = os.path.dirname(os.path.abspath(__file__))
DIST_INFO = f"{NAME}-{VERSION}.dist-info"
METADATA = (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {VERSION}\n"
            "Summary: SM600x/6010 disassembler engine (the nervakol shared library) from Python\n"
            "Requires-Python: >=3.8\n")


def _wheel_file(tag, pure):
    return (f"Wheel-Version: 1.0\nGenerator: nervakol wheel_backend\nRoot-Is-Purelib: {'true' if pure else 'false'}\n"
            f"Tag: {tag}\n")


def _library_file_name():
    if sys.platform == "win32":
        return "nervakol.dll"
    if sys.platform == "darwin":
        return "libnervakol.dylib"
    return "libnervakol.so"


def _built_library():
    """Builds the shared library from the sources around this folder and
    returns its bytes."""
    source = os.path.dirname(HERE)
    if not os.path.exists(os.path.join(source, "CMakeLists.txt")):
        raise RuntimeError("no nervakol library is installed, and the sources to build one are not beside this "
                           "folder: install libnervakol, or pip install from the source tree")
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("no nervakol library is installed, and building one needs cmake (Debian: cmake)")
    with tempfile.TemporaryDirectory() as build:
        configure = [cmake, "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DNERVAKOL_TESTS=OFF"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        for command in (configure, [cmake, "--build", build, "--target", "nervakol_shared", "--parallel",
                                    str(os.cpu_count() or 1)]):
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0:
                sys.stderr.write(done.stdout.decode(errors="replace"))
                raise RuntimeError("building the nervakol library failed: " + " ".join(command))
        found = [path for path in glob.glob(os.path.join(build, "**", _library_file_name() + "*"), recursive=True)
                 if os.path.isfile(path) and not os.path.islink(path)]
        if not found:
            raise RuntimeError("the build made no " + _library_file_name())
        with open(found[0], "rb") as library:
            return library.read()


def _bundled_library():
    """The library's bytes to put beside the module, or None for a wheel of
    the module alone (the installed library serves it)."""
    wanted = os.environ.get("NERVAKOL_WHEEL_LIBRARY", "")
    if wanted == "none":
        return None
    if wanted and wanted != "bundle":
        with open(wanted, "rb") as library:
            return library.read()
    if wanted != "bundle" and _installed_library():
        return None
    return _built_library()


def _installed_library():
    """Whether the loader finds an installed library, as the module looks
    for it: by its SONAME, then by name."""
    for name in ("libnervakol.so.0", ctypes.util.find_library("nervakol")):
        if name:
            try:
                ctypes.CDLL(name)
                return True
            except OSError:
                pass
    return False


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    library = _bundled_library()
    if library is None:
        tag = "py3-none-any"
    else:
        # A wheel with a compiled library is for this platform only.
        tag = "py3-none-" + sysconfig.get_platform().replace("-", "_").replace(".", "_")
    files = {
        f"{NAME}.py": open(os.path.join(HERE, f"{NAME}.py"), "rb").read(),
        f"{DIST_INFO}/METADATA": METADATA.encode(),
        f"{DIST_INFO}/WHEEL": _wheel_file(tag, library is None).encode(),
    }
    if library is not None:
        files[_library_file_name()] = library
    record = [_record_line(name, data) for name, data in files.items()] + [f"{DIST_INFO}/RECORD,,"]
    files[f"{DIST_INFO}/RECORD"] = ("\n".join(record) + "\n").encode()
    wheel_name = f"{NAME}-{VERSION}-{tag}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files.items():
            # A fixed date, so two builds give the same wheel.
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o755 if name == _library_file_name() else 0o644) << 16
            wheel.writestr(info, data)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{VERSION}"
    sdist_name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, sdist_name), "w:gz") as sdist:
        for name in ("pyproject.toml", "wheel_backend.py", f"{NAME}.py"):
            sdist.add(os.path.join(HERE, name), arcname=f"{base}/{name}")
        pkg_info = os.path.join(sdist_directory, "PKG-INFO")
        with open(pkg_info, "w") as out:
            out.write(METADATA)
        sdist.add(pkg_info, arcname=f"{base}/PKG-INFO")
        os.remove(pkg_info)
    return sdist_name
