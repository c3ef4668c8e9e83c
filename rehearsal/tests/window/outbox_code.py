#!/usr/bin/env python3
"""Prints the device code of the newest registration mail to an address in the server's
outbox (the .eml files cuemora-server writes when it has no mail relay), for the
first-run window test.

  outbox_code.py OUTBOX ADDRESS TIMEOUT_S

The code is the text after the mail's introductory sentence, up to the end of its line,
without spaces and '-' (the server may group the code for reading). Waits up to TIMEOUT_S
for such a mail; exit 1 when none comes.
"""

import email
import email.policy
import os
import sys
import time

INTRO = "Here is the code to enter in the device code screen of the app:"
POLL_S = 0.05


def plain_text(message):
    for entity in message.walk():
        if entity.get_content_type() == "text/plain":
            return entity.get_content()
    return ""


def code_in(path, address):
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    if address.lower() not in str(message.get("To", "")).lower():
        return None
    text = plain_text(message)
    at = text.find(INTRO)
    if at < 0:
        return None
    line = text[at + len(INTRO):].lstrip(" ").split("\n", 1)[0]
    code = line.replace(" ", "").replace("-", "").strip()
    return code or None


def newest_code(outbox, address):
    try:
        names = os.listdir(outbox)
    except FileNotFoundError:
        return None
    paths = [os.path.join(outbox, name) for name in names if name.endswith(".eml")]
    # The server names its files after the moment of sending; the time of the file
    # decides between files of the same moment.
    for path in sorted(paths, key=lambda p: (os.path.getmtime(p), os.path.basename(p)), reverse=True):
        code = code_in(path, address)
        if code:
            return code
    return None


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    outbox, address, timeout_s = argv[1], argv[2], float(argv[3])
    start = time.monotonic()
    while True:
        code = newest_code(outbox, address)
        if code:
            print(code)
            return 0
        if time.monotonic() - start > timeout_s:
            print("no mail to %s with a device code in %s within %s s" % (address, outbox, timeout_s), file=sys.stderr)
            return 1
        time.sleep(POLL_S)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
