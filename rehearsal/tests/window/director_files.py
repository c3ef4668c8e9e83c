#!/usr/bin/env python3
"""Waits for what the director's set-up leaves in files, for the director window test.

  director_files.py wait-production FILE TIMEOUT_S FACT...
      Polls the program's production file until it holds every fact:
        name=NAME               the production's name
        character=NAME          the production has the character
        person=NAME=EMAIL       a member of that name and address
        plays=NAME=CHARACTER    the member plays the character
        principal=NAME=CHARACTER  ... as its principal
        backstage=NAME=ROLE     the member holds the role (SM, ASM, Lights, Sound, Props)
        scene=DESCRIPTION       the production has the scene
        code                    the production has a production code (it was committed)
      Exit 1 on time-out, naming the facts missing.
  director_files.py wait-mail OUTBOX ADDRESS TEXT TIMEOUT_S [CODE]
      Polls the server's outbox (.eml files) until a mail to ADDRESS holds TEXT (and
      CODE, which the mail may group with spaces and '-') and prints how many such mails
      there are. Exit 1 on time-out.
  director_files.py invitation-codes OUTBOX ADDRESS TIMEOUT_S
      Polls the server's outbox until an invitation to ADDRESS has come and prints its two
      codes as the mail shows them, grouped with " - ": the text after "to retrieve the
      production details : " is the production code, a space, then the crew code. One
      line each, the production code first. Exit 1 on time-out.
"""

import email
import email.policy
import os
import re
import sys
import time
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
from outbox_code import plain_text  # noqa: E402

POLL_S = 0.05
INVITATION_CODES = "to retrieve the production details : "
# A code as a mail shows it: letters and digits in groups joined by " - ".
GROUPED_CODE = r"[A-Z0-9]+(?: - [A-Z0-9]+)*"


def production_facts(path):
    """The facts the file holds; empty while it is missing or half written."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError):
        return set()
    production = root if root.tag == "Production" else root.find("Production")
    if production is None:
        return set()
    facts = {"name=" + (production.findtext("Name") or "").strip()}
    for character in production.iterfind("Characters/Character"):
        facts.add("character=" + (character.text or "").strip())
    for person in production.iterfind("Personnel/Person"):
        name = person.get("Name", "")
        facts.add("person=%s=%s" % (name, person.get("Email", "")))
        for role in ("SM", "ASM", "Lights", "Sound", "Props"):
            if (person.findtext(role) or "").strip() == "yes":
                facts.add("backstage=%s=%s" % (name, role))
        for played in person.iterfind("Characters/Character"):
            character = (played.text or "").strip()
            facts.add("plays=%s=%s" % (name, character))
            if played.get("Principal") == "yes":
                facts.add("principal=%s=%s" % (name, character))
    for scene in production.iterfind("Scenes/Scene"):
        facts.add("scene=" + (scene.text or "").strip())
    if (production.findtext("ProductionCode") or "").strip():
        facts.add("code")
    return facts


def wait_production(path, timeout_s, wanted):
    start = time.monotonic()
    while True:
        missing = [fact for fact in wanted if fact not in production_facts(path)]
        if not missing:
            return 0
        if time.monotonic() - start > timeout_s:
            print("%s does not hold %s within %s s; it holds %s"
                  % (path, ", ".join(missing), timeout_s, sorted(production_facts(path))), file=sys.stderr)
            return 1
        time.sleep(POLL_S)


def squeezed(text):
    return text.replace(" ", "").replace("-", "")


def mails_with(outbox, address, text, code):
    try:
        names = os.listdir(outbox)
    except FileNotFoundError:
        return 0
    count = 0
    for name in names:
        if not name.endswith(".eml"):
            continue
        with open(os.path.join(outbox, name), "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        body = plain_text(message)
        if address.lower() in str(message.get("To", "")).lower() and text in body and squeezed(code) in squeezed(body):
            count += 1
    return count


def wait_mail(outbox, address, text, timeout_s, code):
    start = time.monotonic()
    while True:
        count = mails_with(outbox, address, text, code)
        if count:
            print(count)
            return 0
        if time.monotonic() - start > timeout_s:
            print("no mail to %s holding \"%s\" %s in %s within %s s" % (address, text, code, outbox, timeout_s),
                  file=sys.stderr)
            return 1
        time.sleep(POLL_S)


def invitation_codes(outbox, address):
    """The grouped production and crew codes of the newest invitation to the address
    (None when none has come), and what was wrong with the invitations without them."""
    try:
        names = [name for name in os.listdir(outbox) if name.endswith(".eml")]
    except FileNotFoundError:
        return None, ""
    paths = [os.path.join(outbox, name) for name in names]
    # As outbox_code.py: the file's time decides between files named for the same moment.
    for path in sorted(paths, key=lambda p: (os.path.getmtime(p), os.path.basename(p)), reverse=True):
        with open(path, "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        if address.lower() not in str(message.get("To", "")).lower():
            continue
        body = plain_text(message)
        at = body.find(INVITATION_CODES)
        if at < 0:
            continue
        found = re.match("(%s) (%s)" % (GROUPED_CODE, GROUPED_CODE), body[at + len(INVITATION_CODES):])
        if found and found.group(1).startswith("P") and found.group(2).startswith("C"):
            return (found.group(1), found.group(2)), ""
        problem = "the invitation %s does not show two codes after \"%s\": %r" % (
            os.path.basename(path), INVITATION_CODES, body[at:at + 120])
        return None, problem
    return None, ""


def wait_invitation_codes(outbox, address, timeout_s):
    start = time.monotonic()
    while True:
        codes, problem = invitation_codes(outbox, address)
        if codes:
            print("\n".join(codes))
            return 0
        if time.monotonic() - start > timeout_s:
            print(problem or "no invitation to %s in %s within %s s" % (address, outbox, timeout_s), file=sys.stderr)
            return 1
        time.sleep(POLL_S)


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "wait-production" and len(argv) >= 5:
        return wait_production(argv[2], float(argv[3]), argv[4:])
    if command == "wait-mail" and len(argv) in (6, 7):
        return wait_mail(argv[2], argv[3], argv[4], float(argv[5]), argv[6] if len(argv) == 7 else "")
    if command == "invitation-codes" and len(argv) == 5:
        return wait_invitation_codes(argv[2], argv[3], float(argv[4]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
