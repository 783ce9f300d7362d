#!/usr/bin/python3
"""Writes an address book as a vCard 3.0 file, the same for the same arguments.

usage: make_vcards.py OUT [--count N] [--seed S] [--damaged]

Every card has a structured name (N), most a number (TEL with a type), some a company (ORG)
and a few a second number. Among them: cards whose names are all empty, names longer than
255 characters, names in Cyrillic, Greek, Hebrew, Arabic and Chinese script, and cards
without a number. With --damaged, a few cards carry NUL bytes and bytes that are not UTF-8
in their names, and one is cut off by the end of the file.
"""

import argparse
import random

LATIN_LAST = ["Smith", "Smithson", "Jones", "Brown", "Taylor", "Wilson", "Blacksmith", "Smiley", "Miller",
              "Müller", "García", "O'Neil", "Li", "Nguyen", "Kowalski", "Smirnov", "Anderson", "Thomas"]
LATIN_FIRST = ["John", "Anna", "Smilla", "Peter", "Maria", "José", "Zoë", "Tom", "Sam", "Emily", "Ian",
               "Chloé", "Jo", ""]
OTHER_LAST = ["Иванов", "Смирнова", "Παπαδόπουλος", "כהן", "حداد", "王", "李小龍", "Кузнецов"]
OTHER_FIRST = ["Пётр", "Смиля", "Ελένη", "שרה", "علي", "芳", "Ольга"]
COMPANIES = ["Acme", "Smithy Works", "Globex, Inc.", "ООО Ромашка", "株式会社テスト", "Initech; Labs"]
TYPES = ["CELL", "HOME", "WORK", "VOICE"]


def escape(text):
    return text.replace("\\", "\\\\").replace(",", "\\,").replace(";", "\\;").replace("\n", "\\n")


def phone(rng):
    return "+%d %03d %03d %02d %02d" % (rng.choice([1, 7, 44, 49]), rng.randrange(1000), rng.randrange(1000),
                                        rng.randrange(100), rng.randrange(100))


def long_name(rng):
    words = []
    while sum(len(w) + 1 for w in words) < 260:
        words.append(rng.choice(LATIN_LAST + OTHER_LAST))
    return "-".join(words)


def card(rng, k):
    kind = k % 20
    last, first, middle, company = rng.choice(LATIN_LAST), rng.choice(LATIN_FIRST), "", ""
    numbers = [phone(rng)]
    if kind == 0:
        last = first = ""
    elif kind == 1:
        last = long_name(rng)
    elif kind in (2, 3, 4):
        last, first = rng.choice(OTHER_LAST), rng.choice(OTHER_FIRST)
    elif kind == 5:
        numbers = []
    elif kind == 6:
        numbers.append(phone(rng))
    elif kind == 7:
        middle = rng.choice(LATIN_FIRST)
    if rng.random() < 0.2:
        company = rng.choice(COMPANIES)
    lines = ["BEGIN:VCARD", "VERSION:3.0",
             "N:%s;%s;%s;;" % (escape(last), escape(first), escape(middle)),
             "FN:%s" % escape(" ".join(p for p in (first, middle, last) if p))]
    if company:
        lines.append("ORG:%s" % escape(company))
    for number in numbers:
        lines.append("TEL;TYPE=%s:%s" % (rng.choice(TYPES), number))
    lines.append("END:VCARD")
    return "\r\n".join(lines) + "\r\n"


def damaged_cards():
    nul = b"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smi\x00th;Jo\x00hn;;;\r\nTEL;TYPE=CELL:+1 555\x00 0100\r\nEND:VCARD\r\n"
    bad = b"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Sm\xffith;\xc3\x28nna;;;\r\nTEL:+1 555 0101\r\nEND:VCARD\r\n"
    lone = b"BEGIN:VCARD\r\nVERSION:3.0\r\nN:\xed\xa0\x80Smith;;;;\r\nTEL:+1 555 0102\r\nEND:VCARD\r\n"
    cut = b"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smithfield;Cut;;;\r\nTEL:+1 555 01"
    return nul + bad + lone, cut


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=98)
    parser.add_argument("--damaged", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    data = "".join(card(rng, k) for k in range(args.count)).encode("utf-8")
    if args.damaged:
        cards, cut = damaged_cards()
        data += cards + cut
    with open(args.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
