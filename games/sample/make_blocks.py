#!/usr/bin/env python3
"""Writes the sample game's raw room block files. Run from anywhere; the files are
committed, so packing the sample needs no step before `quillkit pack`.

A block is a four-character identifier, a big-endian 32-bit size that counts
the 8-byte header, then the payload; payload numbers are little-endian."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def block(ident, *parts):
    payload = b"".join(parts)
    return ident.encode("ascii") + struct.pack(">I", 8 + len(payload)) + payload


def u16(*values):
    return struct.pack("<%dH" % len(values), *values)


def write(name, data):
    path = os.path.join(HERE, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# Room 1: a 640 x 480 room with no objects.
write("rooms/1.rmda", block("RMDA", block("RMHD", u16(640, 480, 0))))
# Its image: no z-planes, an empty room image for now.
write("rooms/1.rmim", block("RMIM", block("RMIH", u16(0)), block("IM00")))
