"""Read Office Open XML packages (.docx, .xlsx, .pptx) with the zedivi library."""

import json as _json
import os as _os

from ._zedivi import Error, Package, Part, find_documents, open, reltype, vocab  # noqa: F401
from . import _zedivi

__all__ = ["Error", "Package", "Part", "find_documents", "open", "reltype", "scan", "vocab"]


def _tokens(part):
    """The part's token tree as nested dicts, as `zedivi tokens --json` prints it.

    Parts of more than 4 MiB are refused (RuntimeError): the dicts take up to
    about a hundred times the XML they stand for (`zedivi tokens --json`
    streams any size).
    """
    return _json.loads(part._tokens_json())


Part.tokens = _tokens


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
