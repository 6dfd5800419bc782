#!/usr/bin/env python3
"""Writes the golden vectors of the item-store string cipher (tests/data/cipher_vectors.txt).

A plain, independent model of the cipher: strings of '0'/'1' and Python's pow(), with the
key and alphabet read from core/crypt/cipher_key.h.

    tools/cipher_vectors.py [REPO_ROOT]

Output lines (fields separated by one TAB; '#' starts a comment line):
    E <hex of the plain UTF-8 bytes> <cipher text>      encipher and decipher both ways
    D <hex of the cipher-text bytes> <hex of the deciphered bytes>
                                                        decipher only (garbage input); the
                                                        bytes are before UTF-8 repair
An empty hex field is the empty byte string.
"""

import os
import random
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))


def read_key():
    text = open(os.path.join(ROOT, "core/crypt/cipher_key.h"), encoding="ascii").read()

    def const(name):
        return re.search(name + r'\[\] = "([^"]*)"', text).group(1)

    return int(const("kCipherModulus")), int(const("kCipherPublicExponent")), \
        int(const("kCipherPrivateExponent")), const("kCipherAlphabet")


N, E, D, ALPHABET = read_key()
L = len(bin(N)) - 2


def pad_left(bits, multiple):
    return "0" * (-len(bits) % multiple) + bits


def strip_zeros(bits):
    return bits.lstrip("0") or "0"


def bytes_to_bits(data):
    return "".join(format(b, "08b") for b in data)


def bits_to_bytes(bits):
    bits = pad_left(bits, 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def to_text(data):
    bits = bytes_to_bits(data)
    bits += "0" * (-len(bits) % 6)
    return "".join(ALPHABET[int(bits[i:i + 6], 2)] for i in range(0, len(bits), 6))


def from_text(data):
    bits = "".join(format(ALPHABET.index(chr(b)), "06b") for b in data
                   if chr(b) in ALPHABET)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits) - 7, 8))


def encrypt(plain):
    bits = pad_left("111" + bytes_to_bits(plain), L - 1)
    out = ""
    for i in range(0, len(bits), L - 1):
        block = strip_zeros(bits[i:i + L - 1])
        c = 0 if block == "0" else pow(int(block, 2), E, N)
        out += format(c, "b").rjust(L, "0")
    return to_text(bits_to_bytes(strip_zeros(out)))


def decrypt(cipher):
    bits = pad_left(bytes_to_bits(from_text(cipher)).lstrip("0"), L)
    out = ""
    for i in range(0, len(bits), L):
        block = strip_zeros(bits[i:i + L])
        m = 0 if block == "0" else pow(int(block, 2), D, N)
        out += pad_left(format(m, "b"), L - 1)
    while not out.startswith("111") and len(out) > 3:
        out = out[1:]
    return bits_to_bytes(out[3:])


def block_text(c):
    """The text form of one cipher block value c, as step 5 of encryption writes it."""
    return to_text(bits_to_bytes(strip_zeros(format(c, "b"))))


def main():
    rng = random.Random(20240531)
    plains = [
        ("empty", b""),
        ("one byte", b"A"),
        ("11 bytes", b"hello world"),
        ("12 bytes", b"hello world!"),
        ("25 bytes", b"abcdefghijklmnopqrstuvwxy"),
        ("Chinese", "确定退出当前系统吗？".encode()),
        ("Chinese and ASCII", "用户 user_01: 你好，世界".encode()),
        ("NUL inside", b"a\x00b\x00\x00c"),
        ("NUL only", b"\x00"),
        ("JSON item value", b'{"chid":"1024","name":"\xe5\xbc\xa0\xe4\xb8\x89","flag":true}'),
        ("all ASCII", bytes(range(1, 128))),
        ("long", "".join("第%d行 line %d; " % (i, i) for i in range(80)).encode()[:1000]
         .decode(errors="ignore").encode()),
    ]
    for size in (96, 97, 98, 195, 196, 400):
        plains.append(("%d random bytes" % size,
                       bytes(rng.randrange(1, 128) for _ in range(size))))

    # Texts whose first cipher block has leading zero bits beyond the byte rounding, so that
    # step 5 strips them: search short texts for first blocks below 2^(L-9).
    found = []
    for i in range(200000):
        plain = b"z%d" % i
        first = int(pad_left("111" + bytes_to_bits(plain), L - 1)[:L - 1], 2)
        c = pow(first, E, N)
        if c.bit_length() <= L - 9:
            found.append(("first block with %d leading zeros" % (L - c.bit_length()), plain))
            if len(found) == 2:
                break
    plains += found

    lines = ["# Golden vectors of the item-store string cipher; written by tools/cipher_vectors.py."]
    for name, plain in plains:
        cipher = encrypt(plain)
        assert decrypt(cipher.encode()) == plain, name
        lines.append("# " + name)
        lines.append("E\t%s\t%s" % (plain.hex(), cipher))

    good = encrypt("确定退出当前系统吗？".encode())
    garbage = [
        ("empty", b""),
        ("line break only", b"\r\n"),
        ("no alphabet characters", b"!!! ... /// \\\\ \xe4\xb8\xad"),
        ("cipher text with CR LF", (good + "\r\n").encode()),
        ("cipher text with foreign bytes inside", good[:7].encode() + b".\n/\xff"
         + good[7:20].encode() + b" " + good[20:].encode()),
        ("cipher text cut short", good[:-5].encode()),
        ("one alphabet character", ALPHABET[5].encode()),
        ("one block of ones", (ALPHABET[63] * 17).encode()),
        ("first character only", ALPHABET[0].encode() * 40),
        ("truncated to one block", good[:17].encode()),
    ]
    for i in range(12):
        size = rng.choice((1, 3, 16, 17, 18, 40, 70, 200))
        garbage.append(("random alphabet text %d" % i,
                        "".join(rng.choice(ALPHABET) for _ in range(size)).encode()))
    for i in range(4):
        garbage.append(("random bytes %d" % i, bytes(rng.randrange(256) for _ in range(60))))

    # Blocks made to hit the edges of deciphering.
    marked = int("111" + "01" * 40, 2)
    garbage += [
        # Deciphers to 1: the bits hold no "111", so the result is empty.
        ("no marker found", block_text(pow(1, E, N)).encode()),
        ("block equal to the modulus", block_text(N).encode()),
        ("block above the modulus", block_text(N + pow(marked, E, N)).encode()
         if N + pow(marked, E, N) < 1 << L else b""),
        # m with all L bits: filled to two plain blocks.
        ("plain block of L bits", block_text(pow(N - 12345, E, N)).encode()),
    ]

    for name, cipher in garbage:
        lines.append("# " + name)
        lines.append("D\t%s\t%s" % (cipher.hex(), decrypt(cipher).hex()))

    out = os.path.join(ROOT, "tests/data/cipher_vectors.txt")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %s (%d vectors)" % (out, sum(1 for x in lines if not x.startswith("#"))))


if __name__ == "__main__":
    main()
