#!/usr/bin/env python3
"""Generates one benchmark program in three forms that must give the same bytes.

  PREFIX.kova    the shorthand form (sigils' input: %reg and *(...) operands)
  PREFIX.packed  the packed form (survey's input: byte words and references)
  PREFIX.s       the same instructions as GNU as source
  PREFIX.ld      the ld options that place the sections where survey does

The program has a code segment of blocks, each opened by a label and holding
realistic instructions: calls and near jumps to any code label, short jumps
back to the block's own label, absolute loads and address immediates of data
labels, and plain register and memory instructions; then a data segment of
labelled words, some of them code addresses. The size asked for is that of
the packed form; labels are split four to one between code and data. The packed form is byte
for byte what sigils | assort | pack make of the shorthand. The data segment starts at
DATA_BASE, or at the next 16 MiB boundary past the code where the code would reach it (only
programs of over 80 MB or so).
"""
import argparse
import random

CODE_BASE = 0x09000000
DATA_BASE = 0x0A000000
HEADERS = 0x34 + 2 * 0x20  # ELF header and two program headers
SEGMENT_STEP = 0x1000000  # a data segment the code would reach moves up by this much

WORDS = ("loop", "parse", "emit", "next", "token", "scan", "table", "entry", "check", "write",
         "read", "buffer", "line", "word", "label", "value", "count", "start", "done", "retry")


def le32(n):
    n &= 0xFFFFFFFF
    return [n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, n >> 24]


def hexwords(bs):
    return " ".join("%02x" % b for b in bs)


class Program:
    def __init__(self):
        self.kova = []    # shorthand lines
        self.packed = []  # packed lines
        self.gas = []     # as lines
        self.packed_bytes = 0
        self.code_bytes = 0
        self.data_base = DATA_BASE

    def line(self, kova, packed, gas):
        # The packed form is written as pack writes it: each word, header and
        # label included, followed by one space.
        packed += " "
        self.kova.append(kova)
        self.packed.append(packed)
        self.gas.append(gas)
        self.packed_bytes += len(packed) + 1


def label_names(n, rng, prefix):
    names = []
    for k in range(n):
        names.append("%s_%s_%d" % (rng.choice(WORDS), prefix, k))
    return names


def generate(size, labels, seed):
    rng = random.Random(seed)
    n_data = max(1, labels // 5)
    n_code = labels - n_data
    code = ["Entry"] + label_names(n_code - 1, rng, "c")
    data = label_names(n_data, rng, "d")
    p = Program()
    code_share = size * 85 // 100
    per_block = max(1, code_share // n_code)

    p.line("== code 0x%08x" % CODE_BASE, "== code 0x%08x" % CODE_BASE, ".globl Entry\n.text")
    for b, name in enumerate(code):
        p.line(name + ":", name + ":", name + ":")
        block_bytes = 0  # code bytes since the block's label
        goal = per_block * (b + 1)
        while p.packed_bytes < goal:
            r = rng.random()
            n = rng.randrange(0x100, 0x10000)
            if r < 0.10:
                t = rng.choice(code)
                p.line("e8/call %s/disp32" % t, "e8 %s/disp32" % t, "call %s" % t)
                width = 5
            elif r < 0.15:
                t = rng.choice(code)
                p.line("e9/jump %s/disp32" % t, "e9 %s/disp32" % t, "{disp32} jmp %s" % t)
                width = 5
            elif r < 0.20:
                t = rng.choice(code)
                p.line("0f 84/jump-if-= %s/disp32" % t, "0f 84 %s/disp32" % t, "{disp32} je %s" % t)
                width = 6
            elif r < 0.25 and block_bytes + 2 <= 128:
                if rng.random() < 0.5:
                    p.line("eb/jump %s/disp8" % name, "eb %s/disp8" % name, "jmp %s" % name)
                else:
                    p.line("75/jump-if-!= %s/disp8" % name, "75 %s/disp8" % name, "jne %s" % name)
                width = 2
            elif r < 0.32:
                t = rng.choice(data)
                p.line("8b/-> *%s 1/r32/ecx" % t, "8b 0d %s/disp32" % t, "movl %s, %%ecx" % t)
                width = 6
            elif r < 0.38:
                t = rng.choice(data)
                p.line("b8/copy-to-eax %s/imm32" % t, "b8 %s/imm32" % t, "movl $%s, %%eax" % t)
                width = 5
            elif r < 0.50:
                p.line("89/<- %eax 1/r32/ecx", "89 c8", "movl %ecx, %eax")
                width = 2
            elif r < 0.60:
                p.line("05/add-to-eax 0x%x/imm32" % n, hexwords([0x05] + le32(n)), "addl $0x%x, %%eax" % n)
                width = 5
            elif r < 0.70:
                p.line("8b/-> *(esi+%x) 0/r32/eax" % n, hexwords([0x8B, 0x86] + le32(n)),
                       "movl 0x%x(%%esi), %%eax" % n)
                width = 6
            elif r < 0.78:
                p.line("8b/-> *(ecx + edx<<2 + %x) 0/r32/eax" % n, hexwords([0x8B, 0x84, 0x91] + le32(n)),
                       "movl 0x%x(%%ecx,%%edx,4), %%eax" % n)
                width = 7
            elif r < 0.86:
                p.line("31/xor %eax 0/r32/eax", "31 c0", "xorl %eax, %eax")
                width = 2
            elif r < 0.93:
                p.line("50/push-eax", "50", "pushl %eax")
                p.line("58/pop-to-eax", "58", "popl %eax")
                width = 2
            else:
                p.line("c3/return", "c3", "ret")
                width = 1
            block_bytes += width
            p.code_bytes += width

    # A page past the code leaves room for any layout's headers.
    code_end = CODE_BASE + 0x1000 + p.code_bytes
    if code_end > DATA_BASE:
        p.data_base = (code_end + SEGMENT_STEP - 1) // SEGMENT_STEP * SEGMENT_STEP
    p.line("== data 0x%08x" % p.data_base, "== data 0x%08x" % p.data_base, ".data")
    per_label = max(1, (size - p.packed_bytes) // n_data)
    for k, name in enumerate(data):
        p.line(name + ":", name + ":", name + ":")
        goal = p.packed_bytes + per_label
        first = True
        while first or p.packed_bytes < goal:
            first = False
            r = rng.random()
            if r < 0.4:
                n = rng.randrange(0, 1 << 32)
                p.line("0x%x/imm32" % n, hexwords(le32(n)), ".long 0x%x" % n)
            elif r < 0.7:
                t = rng.choice(code)
                p.line("%s/imm32" % t, "%s/imm32" % t, ".long %s" % t)
            else:
                bs = [rng.randrange(256) for _ in range(8)]
                p.line(hexwords(bs), hexwords(bs), ".byte " + ",".join(str(b) for b in bs))
    return p


def code_size(p):
    size = 0
    in_code = False
    for line in p.packed:
        if line.startswith("== "):
            in_code = line.startswith("== code")
            continue
        if not in_code or line.rstrip().endswith(":"):
            continue
        for w in line.split():
            meta = w.split("/")[1:]
            size += 4 if ("disp32" in meta or "imm32" in meta) else 1
    return size


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--size", type=int, required=True, help="bytes of the packed form")
    ap.add_argument("--labels", type=int, required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("prefix")
    a = ap.parse_args()
    p = generate(a.size, a.labels, a.seed)
    for ext, lines in (("kova", p.kova), ("packed", p.packed), ("s", p.gas)):
        with open("%s.%s" % (a.prefix, ext), "w") as f:
            f.write("\n".join(lines) + "\n")
    text = CODE_BASE + HEADERS
    data = p.data_base + ((HEADERS + code_size(p)) & 0xFFF)
    with open(a.prefix + ".ld", "w") as f:
        f.write("-Ttext=0x%x -Tdata=0x%x -e Entry\n" % (text, data))


if __name__ == "__main__":
    main()
