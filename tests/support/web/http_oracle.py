#!/usr/bin/env python3
"""Reads HTTP answers with Python's own client (http.client), for comparison.

stdin: one JSON object a line, {"hex": the answer's bytes as hex}; the bytes
are what the connection carried before it closed.
stdout: one JSON object a line for each: {"ok": true, "status": N, "body": hex}
for an answer http.client reads whole, {"ok": false, "error": text} otherwise.
"""
import http.client
import io
import json
import sys


class Wire:
    def __init__(self, data):
        self.data = data

    def makefile(self, mode, *args, **kwargs):
        return io.BufferedReader(io.BytesIO(self.data))


def read(data):
    response = http.client.HTTPResponse(Wire(data), method="GET")
    try:
        response.begin()
        body = response.read()
    except (http.client.HTTPException, ValueError) as e:
        return {"ok": False, "error": repr(e)}
    return {"ok": True, "status": response.status, "body": body.hex()}


for line in sys.stdin:
    if line.strip():
        print(json.dumps(read(bytes.fromhex(json.loads(line)["hex"]))), flush=True)
