#!/usr/bin/env python3
"""Writes the sample player's hand-made fixtures into a folder.

    make_sample_fixtures.py FOLDER [SPEEX_FILE]

WAVE files (python3 struct): every data chunk holds samples s(i) = ((i * 7919) & 0xFFFF) - 32768
as 16-bit little-endian words, the count in the file's name after the last '_'.
With SPEEX_FILE (an Ogg Speex file from speexenc), also copies of it whose header packet says
mode 3 or 2^31 frames per packet, with the page's checksum made right again.
"""
import os
import struct
import sys


def samples(count):
    return b"".join(struct.pack("<h", ((i * 7919) & 0xFFFF) - 32768) for i in range(count))


def chunk(name, body, size=None):
    pad = b"\0" if len(body) % 2 else b""
    return name + struct.pack("<I", len(body) if size is None else size) + body + pad


def fmt(channels, rate, bits=16, byte_rate=None, extra=None):
    block = channels * bits // 8
    body = struct.pack("<HHIIHH", 1, channels, rate, rate * block if byte_rate is None else byte_rate, block, bits)
    if extra is not None:
        body += extra
    return chunk(b"fmt ", body)


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def wave_files(folder):
    n = 1000
    data = samples(n)
    write(folder, "plain_%d.wav" % n, riff(fmt(1, 22050), chunk(b"data", data)))
    # An 18-byte "fmt " chunk (with its extra size) and a 40-byte one (the extensible form).
    write(folder, "fmt18_%d.wav" % n, riff(fmt(1, 22050, extra=struct.pack("<H", 0)), chunk(b"data", data)))
    extensible = struct.pack("<HHI", 22, 16, 3) + b"\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
    write(folder, "fmt40_%d.wav" % n, riff(fmt(1, 22050, extra=extensible), chunk(b"data", data)))
    # Odd-sized chunks before the data, each followed by its pad byte.
    write(folder, "odd_%d.wav" % n, riff(chunk(b"LIST", b"abc"), fmt(1, 22050), chunk(b"junk", b"x"),
                                         chunk(b"data", data)))
    # A data size past the file's end plays to the end.
    write(folder, "past_%d.wav" % n, riff(fmt(1, 22050), chunk(b"data", data, size=0xFFFFFFFF)))
    # 88,244 bytes at 88,200 bytes a second: one second.
    write(folder, "second_44100.wav", riff(fmt(2, 22050), chunk(b"data", samples(44100))))
    # A byte rate of 0: the duration comes from rate x channels x 2 (16,000 bytes a second).
    write(folder, "rate0_8000.wav", riff(fmt(1, 8000, byte_rate=0), chunk(b"data", samples(8000))))
    # Refused.
    write(folder, "channels0.wav", riff(fmt(0, 22050), chunk(b"data", data)))
    write(folder, "samplerate0.wav", riff(fmt(1, 0), chunk(b"data", data)))
    write(folder, "nodata.wav", riff(fmt(1, 22050)))
    write(folder, "empty.wav", b"")
    write(folder, "four.wav", b"RIFF")
    write(folder, "notwave.wav", b"RIFF" + struct.pack("<I", 100) + b"AVI " + bytes(100))
    write(folder, "chunkpastend.wav", riff(fmt(1, 22050), b"LIST" + struct.pack("<I", 0x7FFFFFF0) + bytes(8),
                                           chunk(b"data", data)))


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def patched_speex(source, folder):
    """The first page holds the Speex header packet; its fields start after "Speex   " and
    the 20-byte version: mode at packet offset 40, frames per packet at 64."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    segments = data[26]
    start = 27 + segments
    page_end = start + sum(data[27:27 + segments])
    for name, offset, value in (("mode3.spx", 40, 3), ("frames2e31.spx", 64, 1 << 31)):
        copy = bytearray(data)
        copy[start + offset:start + offset + 4] = struct.pack("<I", value)
        copy[22:26] = b"\0\0\0\0"
        copy[22:26] = struct.pack("<I", ogg_crc(copy[:page_end]))
        write(folder, name, bytes(copy))


def main():
    folder = sys.argv[1]
    wave_files(folder)
    if len(sys.argv) > 2:
        patched_speex(sys.argv[2], folder)


if __name__ == "__main__":
    main()
