#!/usr/bin/env python3
"""Generates the key pair and alphabet of the item-store string cipher.

Run once: every build uses the same constants, and item files enciphered under one key
cannot be read with another. The output is the header core/crypt/cipher_key.h; an existing
file is never overwritten.

    tools/cipher_keygen.py core/crypt/cipher_key.h

Conditions: public exponent 65537; modulus n odd with exactly 99 bits (30 decimal digits);
private exponent d with exactly 98 bits (30 decimal digits); alphabet = the 64 characters
A-Z a-z 0-9 '-' '_' in a random order (all safe in file names).
"""

import math
import os
import secrets
import string
import sys

PUBLIC_EXPONENT = 65537
MODULUS_BITS = 99
PRIVATE_BITS = 98
DIGITS = 30
ALPHABET_CHARS = string.ascii_uppercase + string.ascii_lowercase + string.digits + "-_"

_rng = secrets.SystemRandom()


def is_probable_prime(n: int, rounds: int = 64) -> bool:
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for _ in range(rounds):
        a = _rng.randrange(2, n - 1)
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def random_prime(bits: int) -> int:
    while True:
        # Top two bits set so that the product of two such primes has the full length.
        candidate = secrets.randbits(bits) | (3 << (bits - 2)) | 1
        if is_probable_prime(candidate):
            return candidate


def generate_pair():
    while True:
        p = random_prime(50)
        q = random_prime(49)
        n = p * q
        if p == q or n.bit_length() != MODULUS_BITS or len(str(n)) != DIGITS:
            continue
        lam = (p - 1) * (q - 1) // math.gcd(p - 1, q - 1)
        if math.gcd(PUBLIC_EXPONENT, lam) != 1:
            continue
        d = pow(PUBLIC_EXPONENT, -1, lam)
        # d + k*lam are all valid private exponents; take the first with exactly 98 bits.
        while d.bit_length() < PRIVATE_BITS:
            d += lam
        if d.bit_length() != PRIVATE_BITS or len(str(d)) != DIGITS:
            continue
        if not works(n, d):
            continue
        return n, d


def works(n: int, d: int) -> bool:
    samples = [0, 1, 2, n - 1, (1 << (MODULUS_BITS - 1)) - 1]
    samples += [_rng.randrange(n) for _ in range(200)]
    return all(pow(pow(m, PUBLIC_EXPONENT, n), d, n) == m for m in samples)


def random_alphabet() -> str:
    chars = list(ALPHABET_CHARS)
    _rng.shuffle(chars)
    alphabet = "".join(chars)
    assert len(set(alphabet)) == 64
    return alphabet


HEADER = """\
// Key pair and alphabet of the item-store string cipher, made once by tools/cipher_keygen.py.
// Every stored item file depends on these values: never change them, and never log them.
#pragma once

namespace wd::core {{

// Modulus n (99 bits, odd), public exponent e and private exponent d (98 bits), as decimal texts.
inline constexpr char kCipherModulus[] = "{n}";
inline constexpr char kCipherPublicExponent[] = "{e}";
inline constexpr char kCipherPrivateExponent[] = "{d}";

// The 64 characters of the cipher text, value 0 first. All of them may stand in a file name.
inline constexpr char kCipherAlphabet[] = "{alphabet}";

}}  // namespace wd::core
"""


def main(argv) -> int:
    if len(argv) != 2:
        print(f"usage: {argv[0]} OUTPUT_HEADER", file=sys.stderr)
        return 2
    out = argv[1]
    if os.path.exists(out):
        print(f"{out} exists; the cipher key is never replaced", file=sys.stderr)
        return 1
    n, d = generate_pair()
    text = HEADER.format(n=n, e=PUBLIC_EXPONENT, d=d, alphabet=random_alphabet())
    with open(out, "x", encoding="ascii") as f:
        f.write(text)
    print(f"wrote {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
