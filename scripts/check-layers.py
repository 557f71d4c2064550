#!/usr/bin/env python3
"""The include-layer check: a lower layer of the launcher never includes a
higher one. From the bottom up:

    update < core < transfer < trust < catalogue, install < system < window

catalogue and install share a layer and include neither each other; a folder
includes its own headers freely. The entry function (launcher/core/main.cpp)
puts every layer together and is exempt.

Reads the #include lines of update/ and launcher/; an include is resolved from
the repository root, else from the including file's folder. Lines of the
allowlist (scripts/layers-allowed.txt: "FILE -> HEADER  # why") are known
violations, printed and not counted; every other violation fails the check.

    scripts/check-layers.py [--root DIR] [--allowed FILE]

Exit status: 0 when no violation is left, 1 otherwise, 2 on a bad allowlist.
"""
import argparse
import pathlib
import re
import sys

LAYERS = {
    "update": 0,
    "launcher/core": 1,
    "launcher/transfer": 2,
    "launcher/trust": 3,
    "launcher/catalogue": 4,
    "launcher/install": 4,
    "launcher/system": 5,
    "launcher/window": 6,
}
EXEMPT = {"launcher/core/main.cpp"}
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".inl"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def folder_of(relative):
    """The layer folder of a repository path, or None outside the layers."""
    parts = relative.split("/")
    for depth in (2, 1):
        folder = "/".join(parts[:depth])
        if len(parts) > depth and folder in LAYERS:
            return folder
    return None


def resolve(root, source, name):
    """The repository path that `#include name` in `source` names, or None for
    a header from outside the repository (the system's, the library's)."""
    for candidate in (root / name, (root / source).parent / name):
        if candidate.is_file():
            try:
                return candidate.resolve().relative_to(root.resolve()).as_posix()
            except ValueError:  # outside the repository
                return None
    return name if folder_of(name) else None  # a missing header of a layer still counts


def violations(root):
    """(file, header, line number) of every include that goes up or sideways."""
    found = []
    for top in ("update", "launcher"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            source = path.relative_to(root).as_posix()
            own = folder_of(source)
            if own is None or source in EXEMPT:
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = resolve(root, source, match.group(1))
                other = folder_of(header) if header else None
                if other is None or other == own:
                    continue
                if LAYERS[other] >= LAYERS[own]:
                    found.append((source, header, number))
    return found


def read_allowed(path):
    """{(file, header): comment} from the allowlist; raises ValueError on a
    line of another form or without its comment."""
    allowed = {}
    if not path.exists():
        return allowed
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        match = re.match(r"^\s*(\S+)\s*->\s*(\S+)\s*#\s*(\S.*)$", line)
        if not match:
            raise ValueError(f"{path}:{number}: expected 'FILE -> HEADER  # why', not: {line}")
        allowed[(match.group(1), match.group(2))] = match.group(3).strip()
    return allowed


def main():
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description="A lower layer never includes a higher one.")
    parser.add_argument("--root", type=pathlib.Path, default=here.parent)
    parser.add_argument("--allowed", type=pathlib.Path, default=None)
    args = parser.parse_args()
    root = args.root.resolve()
    allowed_path = args.allowed or root / "scripts" / "layers-allowed.txt"
    try:
        allowed = read_allowed(allowed_path)
    except ValueError as problem:
        print(f"check-layers: {problem}", file=sys.stderr)
        return 2

    order = " < ".join(["update", "core", "transfer", "trust", "catalogue/install", "system", "window"])
    print(f"include layers: {order}")
    found = violations(root)
    seen = set()
    failed = 0
    for source, header, number in found:
        seen.add((source, header))
        if (source, header) in allowed:
            print(f"  allowed for now: {source}:{number} includes {header}  # {allowed[(source, header)]}")
        else:
            print(f"  VIOLATION: {source}:{number} includes {header} "
                  f"({folder_of(header)} is not below {folder_of(source)})")
            failed += 1
    for source, header in sorted(set(allowed) - seen):
        print(f"  mended, remove from {allowed_path.name}: {source} -> {header}")
    if failed:
        print(f"include layers: {failed} violation(s)")
        return 1
    print("include layers: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
