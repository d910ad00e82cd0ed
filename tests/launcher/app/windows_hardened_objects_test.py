#!/usr/bin/env python3
"""Every static library the Windows launcher is linked from was compiled
with the stack protector and fortified string functions: in each archive,
objects call __stack_chk_fail (the protector's check). The compiler emits a
checked variant of a string or memory function (__memcpy_chk and the like)
only where it knows the size of the buffer, which not every library has;
the two flags are given together in each recipe, so checked calls are
required of the launcher's own archives as a group and of the libraries'.

  windows_hardened_objects_test.py NM OWN_ARCHIVE... -- LIBRARY_ARCHIVE...

Exit status 0 when all of it holds, 1 otherwise."""
import re
import subprocess
import sys

FORTIFIED = re.compile(r"^__\w+_chk$")


def undefined_symbols_by_member(nm, archive):
    listing = subprocess.run([nm, "-A", "--undefined-only", archive], capture_output=True, text=True,
                             timeout=120, check=True).stdout
    members = {}
    for line in listing.splitlines():
        # "archive:member:                 U symbol"
        location, _, symbol = line.rpartition(" U ")
        if symbol:
            members.setdefault(location.split(":")[1], set()).add(symbol.strip())
    return members


def main():
    nm = sys.argv[1]
    split = sys.argv.index("--")
    groups = {"the launcher's own archives": sys.argv[2:split], "the libraries": sys.argv[split + 1:]}
    failures = []
    for group, archives in groups.items():
        fortified_in_group = 0
        for archive in archives:
            members = undefined_symbols_by_member(nm, archive)
            protected = sum(1 for symbols in members.values() if "__stack_chk_fail" in symbols)
            fortified = sum(1 for symbols in members.values() if any(FORTIFIED.match(s) for s in symbols))
            fortified_in_group += fortified
            print(f"{archive}: {protected} objects with the stack protector, {fortified} with checked calls")
            if protected == 0:
                failures.append(f"{archive}: no object calls __stack_chk_fail")
        if not archives or fortified_in_group == 0:
            failures.append(f"{group}: no object calls a checked string or memory function")
    for failure in failures:
        print(f"FAILED: {failure}")
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
