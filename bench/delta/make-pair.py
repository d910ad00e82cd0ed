#!/usr/bin/env python3
"""Writes a deterministic pair of large executable-like files, OLD and NEW.

OLD is the first SIZE bytes of the concatenated ELF files of the given
folders (sorted by path). NEW is OLD with scattered small edits, inserted
blocks (bytes of further binaries), deleted and moved blocks, and three
8 MiB regions where a 4-byte little-endian value every 24 to 72 bytes is
shifted by a constant, as relinking does to call offsets. Both files are
at most SIZE bytes.

usage: make-pair.py OLD NEW SIZE FOLDER...
"""
import os
import random
import struct
import sys

MIB = 1 << 20


def elf_bytes(folders, limit):
    paths = []
    for folder in folders:
        for root, _, names in os.walk(folder):
            for name in names:
                paths.append(os.path.join(root, name))
    out = bytearray()
    for path in sorted(paths):
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, 'rb') as f:
            if f.read(4) != b'\x7fELF':
                continue
            out += b'\x7fELF' + f.read()
        if len(out) >= limit:
            break
    if len(out) < limit:
        sys.exit('make-pair: not enough executable bytes in ' + ' '.join(folders))
    return out[:limit]


def main():
    old_path, new_path, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    pool = elf_bytes(sys.argv[4:], size + 16 * MIB)
    old = pool[:size]
    spare = pool[size:]
    rng = random.Random(20270102)
    new = bytearray(old)

    # Shifted 4-byte values in three 8 MiB regions.
    for region in range(3):
        start = rng.randrange(region * size // 3, (region + 1) * size // 3 - 8 * MIB)
        delta = rng.choice([16, 32, 48, -16, 4096])
        at = start
        while at + 4 <= start + 8 * MIB:
            value = struct.unpack_from('<I', new, at)[0]
            struct.pack_into('<I', new, at, (value + delta) & 0xffffffff)
            at += rng.randint(24, 72)

    # Scattered small edits.
    for _ in range(3000):
        at = rng.randrange(len(new) - 16)
        length = rng.randint(1, 16)
        new[at:at + length] = bytes(rng.randrange(256) for _ in range(length))

    # Moved blocks: cut out and put back elsewhere.
    for _ in range(40):
        length = rng.randint(4096, 256 * 1024)
        at = rng.randrange(len(new) - length)
        block = new[at:at + length]
        del new[at:at + length]
        to = rng.randrange(len(new))
        new[to:to] = block

    # Deleted blocks.
    for _ in range(40):
        length = rng.randint(1024, 128 * 1024)
        at = rng.randrange(len(new) - length)
        del new[at:at + length]

    # Inserted blocks from binaries the old file does not hold.
    used = 0
    for _ in range(40):
        length = rng.randint(1024, 128 * 1024)
        to = rng.randrange(len(new))
        new[to:to] = spare[used:used + length]
        used += length

    del new[size:]
    with open(old_path, 'wb') as f:
        f.write(old)
    with open(new_path, 'wb') as f:
        f.write(new)


if __name__ == '__main__':
    main()
