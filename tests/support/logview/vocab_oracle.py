#!/usr/bin/env python3
"""Independent oracle for the log vocabulary tests, built on the standard library only.

  time    stdin: one log-seconds number a line; prints "YYYY-MM-DD hh:mm:ss" (UTC) a line,
          counting from 2000-01-01 00:00:00 with datetime.
  header  stdin: JSON {"fill": "distinct" | "zero", "fields": {name: raw value}}; packs a
          256-byte little-endian dive header with struct (distinct fill: byte i is
          (7 * i + 3) mod 256, so every field holds a different value and a wrong offset
          shows), then applies the given raw fields. Prints JSON {"raw": hex, "fields":
          {name: expected decoded value}}: scaled fields as the single-precision number of
          raw times unit, tensions as the u32 bit pattern of their four bytes.
"""
import datetime
import json
import struct
import sys

EPOCH = datetime.datetime(2000, 1, 1)

# name, offset, struct code, unit of a scaled field
LAYOUT = [
    ('marker0', 0x00, 'H', None), ('marker1', 0x02, 'H', None),
    ('powered_up_time', 0x04, 'I', None), ('param_version', 0x08, 'H', None),
    ('dive_started', 0x0A, 'B', None), ('dive_start_time', 0x0B, 'I', None),
    ('start_o2_pressure', 0x0F, 'H', 0.1), ('start_dil_pressure', 0x11, 'H', 0.1),
    ('start_po2_sensor1', 0x13, 'B', 0.01), ('start_po2_sensor2', 0x14, 'B', 0.01),
    ('start_sensor1_mv', 0x15, 'B', None), ('start_sensor2_mv', 0x16, 'B', None),
    ('mouthpiece_position', 0x17, 'B', None), ('oxygen_percent', 0x18, 'B', None),
    ('sw_version', 0x19, 'B', None), ('serial_number', 0x1A, 'H', None),
    ('build_number', 0x1C, 'H', None), ('header_written_time', 0x1E, 'I', None),
    ('max_working_depth', 0x22, 'H', 0.1), ('service_time', 0x24, 'I', None),
    ('o2_full_scale', 0x28, 'H', 0.1), ('dil_full_scale', 0x2A, 'H', 0.1),
    ('backlight_brightness', 0x2C, 'B', None), ('backlight_turn_on', 0x2D, 'B', None),
    ('metric_units', 0x2E, 'B', None), ('comma_decimal', 0x2F, 'B', None),
    ('o2_cylinder_volume', 0x30, 'B', None), ('dil_cylinder_volume', 0x31, 'B', None),
    ('rmv', 0x32, 'B', None), ('vdoto2_damping', 0x33, 'B', None),
    ('highres_po2', 0x34, 'B', None), ('max_tts', 0x35, 'B', None),
    ('battery_serial', 0x3A, 'H', None), ('setpoint0', 0x3C, 'B', None),
    ('setpoint1', 0x3D, 'B', None), ('redbox_log_number', 0x3E, 'H', None),
    ('days_since_learn_cycle', 0x40, 'B', None), ('patch_number', 0x41, 'B', None),
    ('surface_interval', 0x73, 'I', None), ('surface_pressure', 0x77, 'H', None),
    ('helium_percent', 0x79, 'B', None), ('nitrogen_percent', 0x7A, 'B', None),
    ('battery_soc', 0x7B, 'B', None), ('battery_mv', 0x7C, 'H', None),
    ('battery_cycles', 0x7E, 'H', None), ('cumulative_otu', 0x80, 'H', None),
] + [('n2_tension_%d' % i, 0x82 + 4 * i, 'f', None) for i in range(9)] \
  + [('he_tension_%d' % i, 0xA6 + 4 * i, 'f', None) for i in range(9)] \
  + [('deco_flags', 0xCA, 'B', None)]


def to_single(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def header(req):
    if req.get('fill') == 'distinct':
        raw = bytearray((7 * i + 3) & 0xFF for i in range(256))
    else:
        raw = bytearray(256)
    for name, value in req.get('fields', {}).items():
        (off, code) = next((o, c) for n, o, c, _ in LAYOUT if n == name)
        struct.pack_into('<' + code, raw, off, value)
    expected = {}
    for name, off, code, unit in LAYOUT:
        if code == 'f':
            expected[name] = struct.unpack_from('<I', raw, off)[0]
        else:
            v = struct.unpack_from('<' + code, raw, off)[0]
            expected[name] = to_single(v * unit) if unit else v
    return {'raw': raw.hex(), 'fields': expected}


def main():
    cmd = sys.argv[1]
    if cmd == 'time':
        for line in sys.stdin:
            if line.strip():
                t = EPOCH + datetime.timedelta(seconds=int(line))
                print(t.strftime('%Y-%m-%d %H:%M:%S'))
    elif cmd == 'header':
        print(json.dumps(header(json.load(sys.stdin))))
    else:
        sys.exit('unknown command ' + cmd)


if __name__ == '__main__':
    main()
