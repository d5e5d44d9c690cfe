#!/usr/bin/env python3
"""CRC-8 (poly 0x07, MSB first, no final XOR) computed by crcmod.

Reads lines "<init hex> <data hex>" on stdin, prints one CRC (two hex digits) per line.
"""
import sys

import crcmod

for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    init = int(parts[0], 16)
    data = bytes.fromhex(parts[1]) if len(parts) > 1 else b''
    fn = crcmod.mkCrcFun(0x107, initCrc=init, rev=False, xorOut=0)
    print('%02x' % fn(data))
