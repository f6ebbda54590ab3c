"""Read Office Open XML packages (.docx, .xlsx, .pptx) with the zedivi library."""

import json as _json
import os as _os

from ._zedivi import Error, Package, Part, TokenChildren, TokenNode, __version__, find_documents, open, reltype, vocab  # noqa: F401
from . import _zedivi

# The failures of open() that are also the built-in OSError subclasses
# (FileNotFoundError, PermissionError, IsADirectoryError), with errno and
# filename set; they are attributes of the module, not names star-imports
# bring, so that the built-ins stay what they are.
FileNotFoundError = _zedivi.FileNotFoundError
PermissionError = _zedivi.PermissionError
IsADirectoryError = _zedivi.IsADirectoryError

# The relationship types the library knows, as REL_OFFICE_DOCUMENT and so
# on: each the type's URI as reltype() normalises it (lower case).
globals().update({name: value for name, value in vars(_zedivi).items() if name.startswith("REL_")})

__all__ = ["Error", "Package", "Part", "TokenChildren", "TokenNode", "__version__", "find_documents", "open", "reltype", "scan", "vocab", "write_report"] + sorted(
    name for name in vars(_zedivi) if name.startswith("REL_")
)


def scan(paths, jobs=None, all=False):
    """Yields the record of `zedivi scan` for every package under paths, as dicts.

    paths are files and folders, as `zedivi scan` takes them; jobs is the
    number of threads (the number of cores by default). Files are checked in
    batches, so memory does not grow with the number of paths.
    """
    if isinstance(paths, (str, bytes, _os.PathLike)):
        paths = [paths]
    files = find_documents([_os.fspath(p) for p in paths], all=all)
    jobs = jobs or _os.cpu_count() or 1
    batch = max(64, jobs * 16)
    for start in range(0, len(files), batch):
        for line in _zedivi._scan_batch(files[start:start + batch], jobs):
            yield _json.loads(line)


def write_report(records, path, seconds=0.0, source="zedivi.scan"):
    """Writes the page of `zedivi scan --report` for records to path.

    records are the dicts that scan yields (or the JSON lines of
    `zedivi scan`, parsed); seconds is the scan's wall time, shown with the
    counts when given. Raises ValueError for a record that is not one and
    zedivi.Error when path cannot be written.
    """
    texts = [r if isinstance(r, str) else _json.dumps(r, ensure_ascii=False) for r in records]
    _zedivi._write_report(texts, _os.fspath(path), source, float(seconds or 0.0))
