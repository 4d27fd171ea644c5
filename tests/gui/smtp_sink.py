"""A local SMTP server for the bug-report mail tests.

Listens on 127.0.0.1 (or the --bind address) on a free port, prints
"PORT <n>", and writes every message it takes to OUTDIR as msg-<k>.eml (the
bytes received) and msg-<k>.json (envelope, headers, body text and
attachments as parsed by Python's own mail parser). Every login attempt, the
right password or not, adds a line "AUTH <mechanism> <user>" to OUTDIR/auth.log.
Ends when its standard input closes.

  smtp_sink.py OUTDIR [--refuse ADDRESS]... [--login USER:PASSWORD] [--bind ADDRESS]
"""

import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, outdir, refused):
        self.outdir = outdir
        self.refused = set(refused)
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = os.path.join(self.outdir, "msg-%d" % self.count)
        with open(stem + ".eml", "wb") as f:
            f.write(envelope.content)
        msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
        body, attachments = None, []
        for part in msg.walk():
            if part.is_multipart():
                continue
            if part.get_filename():
                attachments.append({"name": part.get_filename(),
                                    "bytes": base64.b64encode(part.get_payload(decode=True)).decode()})
            elif body is None and part.get_content_type() == "text/plain":
                body = part.get_content()
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": session.auth_data.decode() if isinstance(session.auth_data, bytes) else session.auth_data,
            "headers": {k: str(v) for k, v in msg.items()},
            "body": body,
            "attachments": attachments,
        }
        with open(stem + ".json", "w") as f:
            json.dump(summary, f)
        return "250 Message accepted"


def authenticator_for(login, outdir):
    user, password = login.split(":", 1)

    def check(server, session, envelope, mechanism, data):
        who = data.login.decode(errors="replace") if isinstance(data, LoginPassword) else "?"
        with open(os.path.join(outdir, "auth.log"), "a") as f:
            f.write("AUTH %s %s\n" % (mechanism, who))
        ok = isinstance(data, LoginPassword) and data.login.decode() == user \
            and data.password.decode() == password
        return AuthResult(success=ok, handled=False, auth_data=data.login if ok else None)

    return check


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("outdir")
    p.add_argument("--refuse", action="append", default=[])
    p.add_argument("--login")
    p.add_argument("--bind", default="127.0.0.1")
    a = p.parse_args()
    handler = Sink(a.outdir, a.refuse)
    options = {}
    if a.login:
        options = dict(auth_required=True, auth_require_tls=False,
                       authenticator=authenticator_for(a.login, a.outdir))
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(handler, hostname="sink.test", **options),
                                      a.bind, 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    # Ends when the test closes our standard input.
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
