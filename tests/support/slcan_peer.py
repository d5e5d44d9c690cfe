#!/usr/bin/python3
"""Independent SLCAN peer for the Lawicel driver test: python-can's own slcan
interface on the far end of a pseudo-terminal. Sends the frames given with
--send, then prints every extended frame it receives until --expect frames
arrived or --timeout seconds passed. Output lines: "RX <id hex> <data hex>"."""
import argparse
import sys
import time

import can


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("channel")
    ap.add_argument("--send", action="append", default=[], help="ID:DATAHEX")
    ap.add_argument("--expect", type=int, default=0)
    ap.add_argument("--timeout", type=float, default=10.0)
    args = ap.parse_args()

    bus = can.Bus(interface="slcan", channel=args.channel, sleep_after_open=0)
    try:
        for item in args.send:
            ident, data = item.split(":")
            bus.send(can.Message(arbitration_id=int(ident, 16), data=bytes.fromhex(data),
                                 is_extended_id=True))
        print("SENT", len(args.send), flush=True)
        got = 0
        end = time.time() + args.timeout
        while got < args.expect and time.time() < end:
            msg = bus.recv(timeout=max(0.0, end - time.time()))
            if msg is None or not msg.is_extended_id:
                continue
            print("RX %08X %s" % (msg.arbitration_id, bytes(msg.data).hex().upper()), flush=True)
            got += 1
    finally:
        bus.shutdown()
    return 0 if got >= args.expect else 1


if __name__ == "__main__":
    sys.exit(main())
