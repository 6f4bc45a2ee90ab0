#!/usr/bin/python3
"""FTP server for the station's transfer tests, on 127.0.0.1 and a free port.
Uses Debian's pyftpdlib.

Arguments: [--stall-data] [--send-rate N] [--no-size] ROOT USER PASSWORD [CERTFILE KEYFILE]
With a certificate the server speaks explicit TLS and requires it on the
control and data connections. With --stall-data it accepts an upload's data
connection and never reads from it (a server that stopped moving). With
--send-rate N it sends downloads at about N bytes a second. With --no-size it
refuses SIZE: a client learns a file's size only by reading it. Output, one
JSON object a line:
  {"port": n}                                   once listening
  {"cmd": "STOR", "arg": "...", "tls": b, "prot": "P"|"C"}  every command
  {"login": user}                               after a good login
  {"received": path} / {"sent": path}           when a transfer completed
  {"incomplete": path} / {"incomplete_sent": path}  when one was cut
"""
import json
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def out(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


args = sys.argv[1:]
stall = "--stall-data" in args
no_size = "--no-size" in args
args = [a for a in args if a not in ("--stall-data", "--no-size")]
send_rate = 0
if "--send-rate" in args:
    at = args.index("--send-rate")
    send_rate = int(args[at + 1])
    del args[at:at + 2]
root, user, password = args[0], args[1], args[2]
tls = len(args) > 4
base = TLS_FTPHandler if tls else FTPHandler


class Handler(base):
    def pre_process_command(self, line, cmd, arg):
        # The password itself is never echoed.
        shown = "***" if cmd == "PASS" else arg
        out({"cmd": cmd, "arg": shown,
             "tls": bool(getattr(self, "_ssl_established", False)),
             "prot": getattr(self, "_prot", False) and "P" or "C"})
        return super().pre_process_command(line, cmd, arg)

    def on_login(self, username):
        out({"login": username})

    def on_file_received(self, file):
        out({"received": file})

    def on_file_sent(self, file):
        out({"sent": file})

    def on_incomplete_file_received(self, file):
        out({"incomplete": file})

    def on_incomplete_file_sent(self, file):
        out({"incomplete_sent": file})

    if no_size:
        def ftp_SIZE(self, path):
            self.respond("502 SIZE not implemented.")


if stall:
    from pyftpdlib.handlers import DTPHandler

    class StalledDataHandler(DTPHandler):
        def readable(self):
            return False

    Handler.dtp_handler = StalledDataHandler

if send_rate:
    from pyftpdlib.handlers import ThrottledDTPHandler

    class SlowDataHandler(ThrottledDTPHandler):
        write_limit = send_rate

    Handler.dtp_handler = SlowDataHandler

if tls:
    from pyftpdlib.handlers import TLS_DTPHandler

    class DataHandler(TLS_DTPHandler):
        # Clients that start the data connection's TLS handshake before
        # the transfer command would be taken for a closed connection.
        def readable(self):
            if getattr(self, "_ssl_accepting", False):
                return True
            return super().readable()

    Handler.dtp_handler = DataHandler


authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
Handler.authorizer = authorizer
Handler.passive_ports = None
if tls:
    from OpenSSL import SSL
    ctx = SSL.Context(SSL.TLS_METHOD)
    ctx.set_min_proto_version(SSL.TLS1_2_VERSION)
    ctx.use_certificate_chain_file(args[3])
    ctx.use_privatekey_file(args[4])
    ctx.set_session_id(b"tcu-test-ftp")
    Handler.certfile = args[3]
    Handler.keyfile = args[4]
    Handler.ssl_context = ctx
    Handler.tls_control_required = True
    Handler.tls_data_required = True

logging.basicConfig(level=logging.WARNING)
server = FTPServer(("127.0.0.1", 0), Handler)
out({"port": server.socket.getsockname()[1]})
server.serve_forever()
