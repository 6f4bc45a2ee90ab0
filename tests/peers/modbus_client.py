#!/usr/bin/python3
"""Modbus TCP client for the station's tests: one JSON request per input line,
one JSON answer per output line. Uses Debian's pymodbus.

Requests: {"op": "read_holding"|"read_input", "address": a, "count": n}
          {"op": "read_discrete", "address": a, "count": n}
          {"op": "write_register", "address": a, "value": v}
          {"op": "write_registers", "address": a, "values": [..]}
          {"op": "connect"} / {"op": "close"}
Answers:  {"ok": true, ...} or {"ok": false, "exception": code} or
          {"ok": false, "error": text}
"""
import json
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.pdu import ExceptionResponse

host, port = sys.argv[1], int(sys.argv[2])
client = ModbusTcpClient(host, port=port, timeout=3, retries=0)


def answer(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def result(rr, fields):
    if isinstance(rr, ExceptionResponse):
        return {"ok": False, "exception": rr.exception_code, "function": rr.function_code}
    if rr is None or rr.isError():
        return {"ok": False, "error": str(rr)}
    out = {"ok": True}
    out.update(fields(rr))
    return out


answer({"ready": True, "connected": bool(client.connect())})
for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    req = json.loads(line)
    op = req["op"]
    try:
        if op == "connect":
            answer({"ok": bool(client.connect())})
        elif op == "close":
            client.close()
            answer({"ok": True})
        elif op in ("read_holding", "read_input"):
            call = client.read_holding_registers if op == "read_holding" else client.read_input_registers
            rr = call(req["address"], req["count"], slave=1)
            answer(result(rr, lambda r: {"registers": list(r.registers)}))
        elif op == "read_discrete":
            rr = client.read_discrete_inputs(req["address"], req["count"], slave=1)
            answer(result(rr, lambda r: {"bits": [1 if b else 0 for b in r.bits[:req["count"]]]}))
        elif op == "write_register":
            rr = client.write_register(req["address"], req["value"], slave=1)
            answer(result(rr, lambda r: {"address": r.address, "value": r.value}))
        elif op == "write_registers":
            rr = client.write_registers(req["address"], req["values"], slave=1)
            answer(result(rr, lambda r: {"address": r.address, "count": r.count}))
        else:
            answer({"ok": False, "error": "unknown op"})
    except Exception as e:  # the test reads the failure from the answer
        answer({"ok": False, "error": "%s: %s" % (type(e).__name__, e)})
