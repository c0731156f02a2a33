#!/usr/bin/env python3
"""Writes corpus/pnet-small.tflite: a small first-stage cascade graph (two convolutions and a softmax, with the
stage's output names) as a FlatBuffers TFLite file, laid out front to back. A seed for modelconv_fuzz, whose first
byte 0x00 picks the TFLite reader."""
import os
import struct


class Writer:
    def __init__(self):
        self.buf = bytearray()

    def align(self, n):
        while len(self.buf) % n:
            self.buf.append(0)

    def patch(self, slot, target):
        struct.pack_into('<I', self.buf, slot, target - slot)

    def value(self, v):
        """Writes an out-of-line value (vector, string or table) and returns its position."""
        kind, x = v
        self.align(4)
        pos = len(self.buf)
        if kind == 'ints':
            self.buf += struct.pack('<I', len(x)) + b''.join(struct.pack('<i', k) for k in x)
        elif kind == 'bytes':
            self.buf += struct.pack('<I', len(x)) + x
        elif kind == 'str':
            self.buf += struct.pack('<I', len(x)) + x.encode() + b'\0'
        elif kind == 'tables':
            self.buf += struct.pack('<I', len(x)) + bytes(4 * len(x))
            for i, t in enumerate(x):
                self.patch(pos + 4 + 4 * i, self.table(t))
        elif kind == 'table':
            return self.table(x)
        return pos

    def table(self, fields):
        """fields: {id: (kind, value)}; scalars ('i8', 'i32', 'u32', 'f32') inline, the rest by offset."""
        ids = sorted(fields)
        count = max(ids) + 1 if ids else 0
        self.align(2)
        vt = len(self.buf)
        self.buf += struct.pack('<HH', 4 + 2 * count, 4 + 4 * len(ids))
        for i in range(count):
            self.buf += struct.pack('<H', 4 + 4 * ids.index(i) if i in ids else 0)
        self.align(4)
        t = len(self.buf)
        self.buf += struct.pack('<i', t - vt) + bytes(4 * len(ids))
        later = []
        for k, i in enumerate(ids):
            kind, x = fields[i]
            at = t + 4 + 4 * k
            if kind in ('i8', 'i32', 'u32', 'f32'):
                fmt = {'i8': '<b', 'i32': '<i', 'u32': '<I', 'f32': '<f'}[kind]
                struct.pack_into(fmt, self.buf, at, x)
            else:
                later.append((at, fields[i]))
        for at, v in later:
            self.patch(at, self.value(v))
        return t


def floats(n, scale):
    return b''.join(struct.pack('<f', scale * ((k % 7) - 3)) for k in range(n))


def tensor(name, shape, buffer=0):
    return {0: ('ints', shape), 1: ('i8', 0), 2: ('u32', buffer), 3: ('str', name)}


def conv(inputs, outputs):
    options = {0: ('i8', 1), 1: ('i32', 1), 2: ('i32', 1), 3: ('i8', 0)}  # VALID, stride 1, no activation
    return {0: ('u32', 0), 1: ('ints', inputs), 2: ('ints', outputs), 3: ('i8', 1), 4: ('table', options)}


tensors = [
    tensor('input', [1, 12, 12, 3]),
    tensor('pnet/conv4-1/weights', [2, 3, 3, 3], 1),
    tensor('pnet/conv4-1/biases', [2], 2),
    tensor('pnet/conv4-1/BiasAdd', [1, 10, 10, 2]),
    tensor('pnet/prob1', [1, 10, 10, 2]),
    tensor('pnet/conv4-2/weights', [4, 3, 3, 3], 3),
    tensor('pnet/conv4-2/biases', [4], 4),
    tensor('pnet/conv4-2/BiasAdd', [1, 10, 10, 4]),
]
operators = [
    conv([0, 1, 2], [3]),
    {0: ('u32', 1), 1: ('ints', [3]), 2: ('ints', [4]), 3: ('i8', 9), 4: ('table', {0: ('f32', 1.0)})},
    conv([0, 5, 6], [7]),
]
buffers = [{}, {0: ('bytes', floats(54, 0.1))}, {0: ('bytes', floats(2, 0.01))},
           {0: ('bytes', floats(108, 0.05))}, {0: ('bytes', floats(4, 0.02))}]
subgraph = {0: ('tables', tensors), 1: ('ints', [0]), 2: ('ints', [4, 7]), 3: ('tables', operators),
            4: ('str', 'main')}
model = {0: ('u32', 3), 1: ('tables', [{3: ('i32', 3)}, {3: ('i32', 25)}]), 2: ('tables', [subgraph]),
         3: ('str', 'seed'), 4: ('tables', buffers)}

w = Writer()
w.buf += bytes(4) + b'TFL3'
w.patch(0, w.table(model))
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'corpus', 'pnet-small.tflite'), 'wb') as f:
    f.write(b'\0' + bytes(w.buf))
