#!/usr/bin/env python3
"""Writes a crafted D88 file whose 64 images all reach one long system track of a 2HD disk.

    python3 make_long_system_track.py RECORDS IMAGES OUT

Each 688-byte disk header also reads as one record whose data length leads to the next
header; each image's track 70 starts at the next header, so every walk of it runs on through
the later headers and RECORDS records whose sector counts never end the walk, to the
directory and FAT sectors at the end of the file.
"""
import struct,sys
N = int(sys.argv[1])
images = int(sys.argv[2])
def header():
    h=bytearray(688)
    # name bytes 0..16 as a record header: count at 4-5 (0xFFFF never reached), data length at 14-15
    struct.pack_into('<H',h,4,0xFFFF)
    struct.pack_into('<H',h,14,688-16)
    h[0x1B]=0x20
    struct.pack_into('<I',h,0x1C,688)
    struct.pack_into('<I',h,0x20+70*4,688)
    return h
out=bytearray()
for k in range(images): out+=header()
# filler records: C H R N = 0 0 0 0, count 1, data length 0
rec=bytearray(16); struct.pack_into('<H',rec,4,1)
out+=bytes(rec)*N
def sector(r,data):
    s=bytearray(16); s[0]=35; s[1]=0; s[2]=r; s[3]=1; struct.pack_into('<H',s,4,1); struct.pack_into('<H',s,14,256)
    return bytes(s)+data
fat=bytearray([0xFF]*256)
for c in (0,1,70): fat[c]=0xFE
for r in range(1,23): out+=sector(r,bytes([0xFF])*256)
for r in (24,25,26): out+=sector(r,bytes(fat))
open(sys.argv[3], 'wb').write(out)
print(len(out))
