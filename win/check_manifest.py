#!/usr/bin/env python3
"""Checks that a Windows program carries the manifest doscopy.exe needs.

Windows takes a program's manifest from its resources: type RT_MANIFEST
(24), ID 1. This reads the PE file itself (headers, section table,
resource tree), takes that resource out and parses it as XML: it must be
an assembly whose application settings declare longPathAware true, or a
path longer than 260 characters stays out of the program's reach even
where the system allows it.

Usage: check_manifest.py doscopy.exe
"""

import struct
import sys
import xml.etree.ElementTree as ET

RT_MANIFEST = 24
MANIFEST_ID = 1
RESOURCE_DIRECTORY = 2  # the index of the resource table among the data directories

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"


class Bad(Exception):
    pass


def unpack(fmt, data, offset):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise Bad("the file ends inside its headers or resources")
    return struct.unpack_from(fmt, data, offset)


def sections(data):
    """The resource table's address and size, and the sections as
    (address, size in memory, size in the file, file offset)."""
    if data[:2] != b"MZ":
        raise Bad("not an MZ program")
    (pe,) = unpack("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise Bad("no PE header")
    count, optional_size = unpack("<2xH12xH2x", data, pe + 4)
    optional = pe + 24
    (magic,) = unpack("<H", data, optional)
    if magic != 0x20B:
        raise Bad("not a 64-bit program (optional header magic %#x)" % magic)
    (directories,) = unpack("<I", data, optional + 108)
    if directories <= RESOURCE_DIRECTORY:
        raise Bad("no resource table")
    table, table_size = unpack("<II", data, optional + 112 + 8 * RESOURCE_DIRECTORY)
    first = optional + optional_size
    found = [unpack("<8xIIII", data, first + 40 * i) for i in range(count)]
    return table, table_size, [(address, size, raw, offset) for size, address, raw, offset in found]


def file_offset(rva, length, found):
    for address, size, raw, offset in found:
        if address <= rva and rva + length <= address + max(size, raw):
            if rva + length > address + raw:
                raise Bad("resource data beyond its section's bytes in the file")
            return offset + rva - address
    raise Bad("address %#x is in no section" % rva)


def entries(data, base, directory):
    named, ids = unpack("<12xHH", data, base + directory)
    listed = [unpack("<II", data, base + directory + 16 + 8 * i) for i in range(named + ids)]
    return listed


def manifest(data):
    table, table_size, found = sections(data)
    if table == 0 or table_size == 0:
        raise Bad("no resources")
    base = file_offset(table, table_size, found)

    def subdirectory(directory, wanted, what):
        for name, target in entries(data, base, directory):
            if name == wanted:
                if not target & 0x80000000:
                    raise Bad("%s is data where a directory belongs" % what)
                return target & 0x7FFFFFFF
        raise Bad("no %s" % what)

    of_type = subdirectory(0, RT_MANIFEST, "resource of type RT_MANIFEST (24)")
    of_id = subdirectory(of_type, MANIFEST_ID, "manifest with ID 1")
    languages = entries(data, base, of_id)
    if len(languages) != 1 or languages[0][1] & 0x80000000:
        raise Bad("manifest 1 must have one language, holding its data")
    rva, size = unpack("<II", data, base + languages[0][1])
    start = file_offset(rva, size, found)
    return data[start:start + size]


def check(text):
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        raise Bad("the manifest is not well-formed XML: %s" % e)
    if root.tag != "{%s}assembly" % ASM_V1 or root.get("manifestVersion") != "1.0":
        raise Bad("the manifest's root is %s, not an asm.v1 assembly of version 1.0" % root.tag)
    path = "{%s}application/{%s}windowsSettings/{%s}longPathAware" % (ASM_V3, ASM_V3, SETTINGS_2016)
    found = root.findall(path)
    if len(found) != 1:
        raise Bad("the manifest declares longPathAware %d times, not once" % len(found))
    value = (found[0].text or "").strip()
    if value.lower() != "true":
        raise Bad("longPathAware is %r, not true" % value)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        text = manifest(data)
        check(text)
    except Bad as e:
        print("%s: %s" % (sys.argv[1], e))
        return 1
    print("%s: a manifest of %d bytes, longPathAware true" % (sys.argv[1], len(text)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
