#!/usr/bin/env python3
"""Independent writer and reader of the program's log and firmware files.

Built from the byte layouts alone (struct, zlib-free CRC, AES from the
cryptography package) so that a fault in the C++ code cannot hide behind the
same fault here. Keys come from the caller on stdin; none are kept here.

Commands (JSON on stdin, JSON or bytes on stdout):
  build         write a container / event stream / raw log described by a layout
  dump PATH     read a container and decode its chunks
  canlog        hex of a log block as a unit sends it over CAN
  btlog         hex of a log block as a unit sends it over Bluetooth
  evg           hex of event-group chunk data
  cryptblock    hex of the block codec's byte form of some bytes
"""
import json
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def crc16_x25(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


assert crc16_x25(b"123456789") == 0x906E


def aes_cbc(key, iv, data, decrypt=False):
    assert len(data) % 16 == 0
    c = Cipher(algorithms.AES(key), modes.CBC(iv))
    op = c.decryptor() if decrypt else c.encryptor()
    return op.update(data) + op.finalize()


def tag_bytes(tag):
    b = tag.encode("latin-1")
    return (b + b"\0\0\0\0")[:4]


def tag_text(b):
    return b.split(b"\0")[0].decode("latin-1")


def blocks(header_and_plain):
    n = len(header_and_plain)
    total = max(16, (n + 15) // 16 * 16)
    return header_and_plain + b"\0" * (total - n)


# ---- payloads -------------------------------------------------------------

EVG_FORMS = {0: ">ihi", 1: ">HBB", 2: "<HHI", 3: "<ihi", 4: "<HHI"}
EVG_TAGS = {"EVG": 0, "EVG1": 1, "EVG2": 2, "EVG3": 3, "EVG4": 4}


def evg_plain(kind, entries):
    return b"".join(struct.pack(EVG_FORMS[kind], *e) for e in entries)


def evg_encrypt(kind, plain, keys, length=None):
    length = len(plain) if length is None else length
    head = struct.pack("<II", 0, length) if kind == 4 else struct.pack("<I", length)
    return aes_cbc(keys["evg%d" % kind], keys["evgiv"], blocks(head + plain))


def evg_decrypt(kind, data, keys):
    if len(data) < 16:
        return None
    padded = data + b"\0" * (-len(data) % 16)
    plain = aes_cbc(keys["evg%d" % kind], keys["evgiv"], padded, decrypt=True)[: len(data)]
    hs = 8 if kind == 4 else 4
    (length,) = struct.unpack_from("<I", plain, hs - 4)
    body = plain[hs: hs + length]
    size = struct.calcsize(EVG_FORMS[kind])
    return [list(struct.unpack_from(EVG_FORMS[kind], body, i))
            for i in range(0, len(body) - size + 1, size)]


def cryptblock_encode(data, key, iv):
    t = data + struct.pack("<H", crc16_x25(data)) if data else b""
    return aes_cbc(key, iv, blocks(struct.pack("<I", len(t)) + t))


def cryptblock_decode(data, key, iv):
    if len(data) < 16 or len(data) % 16:
        return None
    plain = aes_cbc(key, iv, data, decrypt=True)
    (length,) = struct.unpack_from("<I", plain, 0)
    t = plain[4: 4 + length]
    if len(t) != length or len(t) <= 2:
        return None
    body, (crc,) = t[:-2], struct.unpack("<H", t[-2:])
    return body if crc16_x25(body) == crc else None


IMAGE_FIELDS = ["fw_version", "fw_build_time", "unit_TA", "unit_slave_TA", "unit_keynum",
                "unit_cpu", "unit_pcb", "flash_address", "flash_size", "flash_blocksize"]
IMAGE_FORM = "<IIHHHHHIII"


def image_plain(img):
    erase = bytes.fromhex(img.get("erase_hex", ""))
    fw = bytes.fromhex(img.get("fw_hex", ""))
    out = struct.pack(IMAGE_FORM, *[img.get(f, 0) for f in IMAGE_FIELDS])
    out += struct.pack("<I", img.get("erase_count", len(erase))) + erase
    out += struct.pack("<I", img.get("fw_count", len(fw))) + fw
    return out[: img["cut"]] if "cut" in img else out


def image_parse(plain):
    fixed = struct.calcsize(IMAGE_FORM)
    out = dict(zip(IMAGE_FIELDS, struct.unpack_from(IMAGE_FORM, plain, 0)))
    pos = fixed
    for name in ("erase_hex", "fw_hex"):
        (n,) = struct.unpack_from("<I", plain, pos)
        out[name] = plain[pos + 4: pos + 4 + n].hex()
        pos += 4 + n
    return out


# ---- container ------------------------------------------------------------

def chunk_data(c, keys):
    tag = c["tag"]
    if "data_hex" in c:
        return bytes.fromhex(c["data_hex"])
    if "evg" in c:
        kind = EVG_TAGS[tag]
        return evg_encrypt(kind, evg_plain(kind, c["evg"]), keys, c.get("evg_length"))
    if "text" in c:
        return cryptblock_encode(c["text"].encode("utf-8"), keys["text"], keys["codeciv"])
    if "image" in c:
        return cryptblock_encode(image_plain(c["image"]), keys["image"], keys["codeciv"])
    return b""


def build_container(layout, keys):
    out = b""
    h = layout.get("header", {})
    if not h.get("omit"):
        head = tag_bytes(h.get("id", "HV01")) + tag_bytes(h.get("type", "hvrb"))
        head += struct.pack("<IH", h.get("time", 0), h.get("reserved", 0))
        crc = crc16_x25(head) ^ (1 if h.get("bad_crc") else 0)
        out += head + struct.pack("<H", crc)
    for c in layout.get("chunks", []):
        data = chunk_data(c, keys)
        n = c.get("declared_len", len(data))
        dcrc = crc16_x25(data) ^ (1 if c.get("bad_data_crc") else 0)
        head = tag_bytes(c["tag"]) + struct.pack("<IIH", n, c.get("time", 0), dcrc)
        hcrc = crc16_x25(head) ^ (1 if c.get("bad_header_crc") else 0)
        out += head + struct.pack("<H", hcrc) + data
    return out + bytes.fromhex(layout.get("trailer_hex", ""))


def build(layout, keys):
    form = layout.get("form", "container")
    if form == "container":
        out = build_container(layout, keys)
    elif form == "stream":  # big-endian EventRecord stream
        out = b"".join(struct.pack(">ihi", *r) for r in layout["records"])
    elif form == "raw":  # little-endian 8-byte records
        out = b"".join(struct.pack("<HHI", *r) for r in layout["records"])
    else:
        raise SystemExit("unknown form " + form)
    out += bytes.fromhex(layout.get("tail_hex", ""))
    with open(layout["path"], "wb") as f:
        f.write(out)


def dump(path, keys):
    raw = open(path, "rb").read()
    res = {"size": len(raw)}
    if len(raw) < 16:
        return res
    res["header"] = {"id": tag_text(raw[0:4]), "type": tag_text(raw[4:8]),
                     "time": struct.unpack_from("<I", raw, 8)[0],
                     "reserved": struct.unpack_from("<H", raw, 12)[0],
                     "crc_ok": crc16_x25(raw[:14]) == struct.unpack_from("<H", raw, 14)[0]}
    chunks = []
    pos = 16
    while pos + 16 <= len(raw):
        tag, n, t, dcrc, hcrc = struct.unpack_from("<4sIIHH", raw, pos)
        data = raw[pos + 16: pos + 16 + n]
        c = {"tag": tag_text(tag), "len": n, "time": t,
             "header_crc_ok": crc16_x25(raw[pos: pos + 14]) == hcrc,
             "data_crc_ok": crc16_x25(data) == dcrc}
        name = tag_text(tag)
        if name in EVG_TAGS:
            c["evg"] = evg_decrypt(EVG_TAGS[name], data, keys)
        elif name in ("TEXT", "FWI"):
            plain = cryptblock_decode(data, keys["text"], keys["codeciv"])
            c["text"] = None if plain is None else plain.decode("utf-8", "replace")
        elif name == "FWG2":
            plain = cryptblock_decode(data, keys["image"], keys["codeciv"])
            c["image"] = None if plain is None else image_parse(plain)
        chunks.append(c)
        pos += 16 + n
    res["chunks"] = chunks
    res["trailing"] = len(raw) - pos
    return res


def main():
    layout = json.loads(sys.stdin.read() or "{}")
    keys = {k: bytes.fromhex(v) for k, v in layout.get("keys", {}).items()}
    cmd = sys.argv[1]
    if cmd == "build":
        for item in layout["files"]:
            build(item, keys)
    elif cmd == "dump":
        print(json.dumps(dump(sys.argv[2], keys)))
    elif cmd == "evg":
        kind = layout["kind"]
        plain = bytes.fromhex(layout["plain_hex"]) if "plain_hex" in layout else evg_plain(kind, layout["entries"])
        print(evg_encrypt(kind, plain, keys, layout.get("length")).hex())
    elif cmd == "canlog":
        plain = evg_plain(2, layout["entries"])
        size = layout.get("size", len(plain))
        head = struct.pack("<III", layout.get("version", 1), 0x5A5A5A5A, size)
        print(aes_cbc(keys["log"], keys["evgiv"], blocks(head + plain)).hex())
    elif cmd == "btlog":
        plain = evg_plain(2, layout["entries"])
        head = struct.pack("<II", 0x12345678, layout.get("length", len(plain)))
        print(aes_cbc(keys["log"], keys["evgiv"], blocks(head + plain)).hex())
    elif cmd == "cryptblock":
        print(cryptblock_encode(bytes.fromhex(layout["data_hex"]), keys[layout["key"]], keys["codeciv"]).hex())
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main()
