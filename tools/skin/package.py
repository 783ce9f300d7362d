"""The package file: a zip archive of stored entries in a fixed order, with fixed times
and attributes and no archive comment, written to a temporary file and renamed."""

import os
import zipfile

from .names import BuildError

# The earliest time a zip entry can carry: the package holds no build time.
FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def write(path, entries):
    """entries: [(name, bytes or None for a folder)] in the order they are stored."""
    temporary = path + ".tmp"
    try:
        with zipfile.ZipFile(temporary, "w", compression=zipfile.ZIP_STORED) as archive:
            for name, data in entries:
                info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
                info.compress_type = zipfile.ZIP_STORED
                info.create_system = 3
                if data is None:
                    info.external_attr = (0o40755 << 16) | 0x10
                    archive.writestr(info, b"")
                else:
                    info.external_attr = 0o644 << 16
                    archive.writestr(info, data)
        with open(temporary, "rb") as f:
            f.seek(-22, os.SEEK_END)
            if f.read(4) != b"PK\x05\x06":
                raise BuildError("the archive does not end with its end record")
        os.replace(temporary, path)
    except OSError as error:
        raise BuildError("cannot write %s: %s" % (path, error))
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)
