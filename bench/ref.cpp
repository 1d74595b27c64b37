// The benchmark's reference: the least a program can do to turn a program
// that bench/gen.py writes (its shorthand .kova form) into the very file
// `kova build --strip` makes of it, so that kova build's time over this one's
// is the cost of everything it does beyond that. One read of the source, one
// pass over its words, a hash table of labels, the references patched at the
// end, one write of the ELF file. It knows only the notation gen.py writes
// and checks only that the input is in it: any other word, header or line
// (another generator's program, a packed form, a comment) is refused with
// its line, status 1 and no file, rather than read as something it is not.
//
//   bench-ref SOURCE OUT
//
// What gen.py writes, and what each form stands for:
//   == code ADDR, == data ADDR   the two segments, code first, addresses in hex
//   NAME:                        a label, alone on its line
//   8b/->                        a hex byte word (metadata after / ignored)
//   0x1b2b/imm32                 a 32-bit number, little-endian
//   NAME/imm32                   a label's address, 32 bits
//   NAME/disp32, NAME/disp8      a label relative to the end of the field, the
//                                last of its instruction
//   %eax                         ModR/M mod 3 with r/m the register
//   *NAME                        ModR/M mod 0, r/m 5, then the label's address
//   *(esi+f913)                  ModR/M mod 2 and a 32-bit displacement (gen.py's
//   *(ecx + edx<<2 + 3b90)       displacements are never below 0x100), with a
//                                SIB byte where there is an index
//   1/r32/ecx                    the ModR/M reg field of the line's operand
#include "core/runtime.h"

namespace kova {

namespace {

constexpr int32_t Sys_lseek = 19;
constexpr int32_t Seek_set = 0;
constexpr int32_t Seek_end = 2;

constexpr uint32_t Headers_size = 0x34 + 3 * 0x20;  // ELF header, two LOAD and one GNU_STACK header
constexpr uint32_t Page_mask = 0xfff;               // a segment's address and file offset agree in these bits
constexpr uint32_t First_slot_bits = 10;            // the label table starts at 1024 slots, doubling when half full

uint8_t* map_bytes(uint32_t size) {
  allocation_descriptor d;
  map_segment(static_cast<int32_t>(size), &d);
  return d.current;
}

// --- labels: entries in a pool, found through a hash table of their names ---

// A label's entry in the pool: its address, its name's length, then the name,
// padded to a word.
struct label {
  uint32_t address;
  uint32_t length;
  uint32_t defined;  // 0 until its definition is read
  uint8_t* name() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* name() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

// A slot holds a name's hash and its entry's offset in the pool; offset 0
// marks an empty slot.
struct slot {
  uint32_t hash;
  uint32_t entry;
};

struct label_table {
  slot* slots;
  uint32_t bits;   // log2 of the slot count
  uint32_t count;  // labels, at most half the slots
};

constinit label_table Labels{};
// The entries, one after another in the order their names are first seen, so
// that those a look-up reads lie together rather than across the source.
constinit uint8_t* Pool = nullptr;
constinit uint32_t Pool_used = sizeof(label);  // offset 0 is no entry

label& label_at(uint32_t entry) { return *reinterpret_cast<label*>(Pool + entry); }

uint32_t name_hash(const uint8_t* name, uint32_t length) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (uint32_t i = 0; i < length; i++) h = (h ^ name[i]) * 16777619u;
  return h;
}

// The first slot to probe for hash: its top bits after a multiplication by
// the golden ratio, which mixes every bit of the hash into them.
uint32_t first_slot(uint32_t hash, uint32_t bits) { return (hash * 0x9e3779b1u) >> (32 - bits); }

// Moves the labels into a table of 2^bits slots.
void make_table(uint32_t bits) {
  slot* slots = reinterpret_cast<slot*>(map_bytes(sizeof(slot) << bits));
  uint32_t mask = (1u << bits) - 1;
  if (Labels.slots) {
    uint32_t old_slots = 1u << Labels.bits;
    for (uint32_t i = 0; i < old_slots; i++) {
      slot s = Labels.slots[i];
      if (s.entry == 0) continue;
      uint32_t j = first_slot(s.hash, bits);
      while (slots[j].entry != 0) j = (j + 1) & mask;
      slots[j] = s;
    }
    unmap_pages(Labels.slots, sizeof(slot) * old_slots);
  }
  Labels.slots = slots;
  Labels.bits = bits;
}

// Whether the names a and b of length bytes are the same, a word at a time.
bool same_name_p(const uint8_t* a, const uint8_t* b, uint32_t length) {
  uint32_t i = 0;
  for (; i + 4 <= length; i += 4)
    if (load_word(a + i) != load_word(b + i)) return false;
  for (; i < length; i++)
    if (a[i] != b[i]) return false;
  return true;
}

// The offset of the label name's entry, a new one (address 0) at its first sighting.
uint32_t label_entry(const uint8_t* name, uint32_t length) {
  uint32_t hash = name_hash(name, length);
  uint32_t mask = (1u << Labels.bits) - 1;
  for (uint32_t j = first_slot(hash, Labels.bits);; j = (j + 1) & mask) {
    slot& s = Labels.slots[j];
    if (s.entry == 0) {
      if (Labels.count >= (mask + 1) / 2) {
        make_table(Labels.bits + 1);
        return label_entry(name, length);
      }
      Labels.count++;
      s = {hash, Pool_used};
      label& l = label_at(Pool_used);
      l = {0, length, 0};
      memcpy(l.name(), name, length);
      Pool_used += sizeof(label) + ((length + 3) & ~3u);
      return s.entry;
    }
    if (s.hash == hash) {
      label& l = label_at(s.entry);
      if (l.length == length && same_name_p(l.name(), name, length)) return s.entry;
    }
  }
}

// --- references: where a label's address or distance goes, patched at the end ---

enum reference_kind : uint32_t { Absolute32, Relative32, Relative8 };

// at: the field's file offset; entry_and_kind: the label's entry above the kind's two bits.
struct reference {
  uint32_t at;
  uint32_t entry_and_kind;
};

// --- segments: where each lies in the file and in memory ---

struct segment {
  uint32_t start;    // file offset of its first byte
  uint32_t address;  // memory address of its first byte
};

// --- scanning ---

// A hex digit's value: '0'..'9' are 0x30..0x39, 'a'..'f' 0x61..0x66.
uint32_t hex_digit(uint8_t c) { return (c & 0xf) + (c >> 6) * 9; }

bool hex_digit_p(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The number in hex at p (up to its first non-digit), p moved past it.
uint32_t read_hex(const uint8_t*& p) {
  uint32_t n = 0;
  for (; hex_digit_p(*p); p++) n = n << 4 | hex_digit(*p);
  return n;
}

// The number of the register named at p (three letters: eax ecx edx ebx esp
// ebp esi edi), or 8 when p names none.
uint32_t register_number(const uint8_t* p) {
  static constexpr char Names[] = "axcxdxbxspbpsidi";
  if (p[0] != 'e') return 8;
  uint32_t i = 0;
  while (i < 8 && (Names[2 * i] != p[1] || Names[2 * i + 1] != p[2])) i++;
  return i;
}

// A register's third letter is x, p or i, none of which is a hex digit.
bool register_p(const uint8_t* p) { return p[2] == 'x' || p[2] == 'p' || p[2] == 'i'; }

bool ends_word_p(uint8_t c) { return c == ' ' || c == '\n'; }

// Whether the metadata at p (just past a '/') begins with the word w.
bool metadata_p(const uint8_t* p, const char* w) {
  for (; *w; p++, w++)
    if (*p != static_cast<uint8_t>(*w)) return false;
  return *p == '/' || ends_word_p(*p);
}

// --- the ELF file ---

constexpr uint8_t Elf_header[0x34] = {
    0x7f, 'E', 'L', 'F',         // magic
    0x01,                        // 32-bit objects
    0x01,                        // little-endian
    0x01,                        // ELF version 1
    0, 0, 0, 0, 0, 0, 0, 0, 0,   // System V ABI, padding
    0x02, 0x00,                  // an executable file
    0x03, 0x00,                  // i386
    0x01, 0x00, 0x00, 0x00,      // ELF version 1
    0, 0, 0, 0,                  // entry: filled in
    0x34, 0, 0, 0,               // program headers right after this one
    0, 0, 0, 0,                  // no section headers
    0, 0, 0, 0,                  // flags
    0x34, 0x00,                  // this header's size
    0x20, 0x00,                  // a program header's size
    0x03, 0x00,                  // three program headers
    0x00, 0x00, 0x00, 0x00,      // no section headers: their size, their count,
    0x00, 0x00,                  // and the index of their names
};

// One program header: type, offset, address (virtual and physical), size
// (in the file and in memory), flags, alignment.
void program_header(uint8_t* h, uint32_t type, uint32_t offset, uint32_t address, uint32_t size, uint32_t flags,
                    uint32_t align) {
  const uint32_t words[8] = {type, offset, address, address, size, size, flags, align};
  for (int32_t i = 0; i < 8; i++) store_word(h + 4 * i, words[i]);
}

constexpr uint32_t Pt_load = 1;
constexpr uint32_t Pt_gnu_stack = 0x6474e551;
constexpr uint32_t Flags_read_execute = 5;
constexpr uint32_t Flags_read_write = 6;

// --- the source ---

// The whole file at path, followed by one '\n' so that every word ends; size set.
uint8_t* read_source(const char* path, uint32_t& size) {
  int32_t fd = open_file(path, Open_read, 0);
  if (fd < 0) exit(1);
  size = static_cast<uint32_t>(syscall3(Sys_lseek, fd, 0, Seek_end));
  syscall3(Sys_lseek, fd, 0, Seek_set);
  uint8_t* source = map_bytes(size + 1);
  for (uint32_t got = 0; got < size;) {
    int32_t n = read_fd(fd, source + got, static_cast<int32_t>(size - got));
    if (n == Eintr) continue;
    if (n <= 0) exit(1);
    got += static_cast<uint32_t>(n);
  }
  close_fd(fd);
  source[size] = '\n';
  return source;
}

void write_file(const char* path, const uint8_t* bytes, uint32_t size) {
  int32_t fd = open_file(path, Open_write_replace, 0755);
  if (fd < 0) exit(1);
  for (uint32_t put = 0; put < size;) {
    int32_t n = write_fd(fd, bytes + put, static_cast<int32_t>(size - put));
    if (n == Eintr) continue;
    if (n <= 0) exit(1);
    put += static_cast<uint32_t>(n);
  }
  close_fd(fd);
}

// Refuses the source: what it holds at line is not gen.py's notation.
[[noreturn]] void refuse(uint32_t line, const uint8_t* word, const uint8_t* end) {
  uint8_t text[160];
  int32_t n = 0;
  auto put = [&](uint8_t c) {
    if (n < static_cast<int32_t>(sizeof text)) text[n++] = c;
  };
  const char* at = "bench-ref: line ";
  for (; *at; at++) put(static_cast<uint8_t>(*at));
  uint8_t digits[10];
  int32_t d = 0;
  do digits[d++] = static_cast<uint8_t>('0' + line % 10); while ((line /= 10) != 0);
  while (d > 0) put(digits[--d]);
  const char* what = ": cannot read '";
  for (; *what; what++) put(static_cast<uint8_t>(*what));
  for (int32_t i = 0; word + i < end && !ends_word_p(word[i]) && i < 60; i++)
    put(word[i] >= 0x20 && word[i] < 0x7f ? word[i] : '?');
  const char* tail = "': bench-ref reads only the programs bench/gen.py writes\n";
  for (; *tail; tail++) put(static_cast<uint8_t>(*tail));
  write_fd(2, text, n);
  exit(1);
}

// Refuses the source for a label that no line defines, or whose /disp8
// reference cannot reach it.
[[noreturn]] void refuse_label(const label& l) {
  const char* lead = "bench-ref: label '";
  write_fd(2, reinterpret_cast<const uint8_t*>(lead), 18);
  write_fd(2, l.name(), static_cast<int32_t>(l.length));
  const char* tail = l.defined ? "' is out of a /disp8's reach\n" : "' is defined on no line\n";
  int32_t n = 0;
  while (tail[n]) n++;
  write_fd(2, reinterpret_cast<const uint8_t*>(tail), n);
  exit(1);
}

}  // namespace

constinit const bool Program_maps_trace = false;

void program_main() {
  if (Argc != 3) exit(2);
  uint32_t size;
  const uint8_t* p = read_source(Argv[1], size);
  const uint8_t* end = p + size;
  // No word makes more bytes than its own text, nor a reference from fewer
  // than eight bytes of it.
  uint8_t* image = map_bytes(Headers_size + size);
  reference* references = reinterpret_cast<reference*>(map_bytes(sizeof(reference) * (size / 8 + 1)));
  reference* next_reference = references;
  // An entry takes 8 bytes and its name padded to a word; the name took its
  // length and a separator in the source. gen.py's names but Entry are at
  // least eight bytes long, so twice the source (and a little) holds them all.
  Pool = map_bytes(2 * size + 64);
  make_table(First_slot_bits);

  uint8_t* out = image + Headers_size;
  uint8_t* modrm = image;  // the operand's ModR/M byte, which a /r32 word fills in
  segment segments[2] = {};  // code, then data
  int32_t segment_count = 0;
  auto here = [&] {
    const segment& s = segments[segment_count - 1];
    return s.address + static_cast<uint32_t>(out - image) - s.start;
  };
  auto refer = [&](const uint8_t* name, uint32_t length, reference_kind kind) {
    *next_reference++ = {static_cast<uint32_t>(out - image), label_entry(name, length) << 2 | kind};
  };

  uint32_t line = 1;
  while (p < end) {
    uint8_t c = *p;
    const uint8_t* word = p;
    auto unless = [&](bool sound) {
      if (!sound) refuse(line, word, end);
    };
    if (ends_word_p(c)) {
      line += c == '\n';
      p++;
      continue;
    }
    if (c == '=') {  // == code 0xADDR, then == data 0xADDR
      static constexpr uint8_t Names[2][5] = {"code", "data"};
      unless(segment_count < 2 && p[1] == '=' && p[2] == ' ');
      p += 3;
      for (int32_t i = 0; i < 4; i++) unless(p[i] == Names[segment_count][i]);
      p += 4;
      unless(p[0] == ' ' && p[1] == '0' && p[2] == 'x' && hex_digit_p(p[3]));
      p += 3;
      uint32_t base = read_hex(p);
      while (*p == ' ') p++;
      unless(*p == '\n');
      uint32_t start = static_cast<uint32_t>(out - image);
      segments[segment_count++] = {start, base + (start & Page_mask)};
      continue;
    }
    unless(segment_count > 0);
    if (c == '%') {
      uint32_t r = register_number(p + 1);
      unless(r < 8 && ends_word_p(p[4]));
      modrm = out;
      *out++ = static_cast<uint8_t>(0xc0 | r);
      p += 4;
    } else if (c == '*' && p[1] == '(') {
      p += 2;
      uint32_t base = register_number(p), index = 8, shift = 0, displacement = 0;
      unless(base < 8);
      for (p += 3; *p != ')';) {
        if (*p == ' ' || *p == '+') {
          p++;
        } else if (register_p(p)) {
          index = register_number(p);
          unless(index < 8 && index != 4);
          p += 3;
          if (*p == '<') {
            unless(p[1] == '<' && p[2] >= '0' && p[2] <= '3');
            p += 2;
            shift = read_hex(p);
          }
        } else {
          unless(hex_digit_p(*p));
          displacement = read_hex(p);
        }
      }
      p++;
      unless(ends_word_p(*p));
      modrm = out;
      if (index == 8) {
        *out++ = static_cast<uint8_t>(0x80 | base);
      } else {
        *out++ = 0x84;
        *out++ = static_cast<uint8_t>(shift << 6 | index << 3 | base);
      }
      store_word(out, displacement);
      out += 4;
    } else if (c == '*') {
      const uint8_t* name = ++p;
      while (!ends_word_p(*p)) p++;
      unless(p > name);
      modrm = out;
      *out++ = 0x05;
      refer(name, static_cast<uint32_t>(p - name), Absolute32);
      out += 4;
    } else {
      unless(c != '#');
      const uint8_t* w = p;
      while (*p != '/' && *p != ':' && !ends_word_p(*p)) p++;
      uint32_t length = static_cast<uint32_t>(p - w);
      unless(length > 0);
      if (*p == ':') {
        unless(ends_word_p(p[1]));
        label& l = label_at(label_entry(w, length));
        unless(!l.defined);
        l = {here(), length, 1};
        p++;
        continue;
      }
      bool number = w[0] == '0' && w[1] == 'x';
      const uint8_t* digits = number ? w + 2 : w;
      const uint8_t* meta = p + 1;
      // A byte word is two hex digits; a number, one to eight after its 0x.
      auto hex_word_p = [&](uint32_t least, uint32_t most) {
        uint32_t n = static_cast<uint32_t>(p - digits);
        for (const uint8_t* d = digits; d < p; d++)
          if (!hex_digit_p(*d)) return false;
        return n >= least && n <= most;
      };
      if (*p != '/') {
        unless(!number && hex_word_p(2, 2));
        *out++ = static_cast<uint8_t>(read_hex(digits));
      } else if (metadata_p(meta, "imm32")) {
        if (number) {
          unless(hex_word_p(1, 8));
          store_word(out, read_hex(digits));
        } else {
          refer(w, length, Absolute32);
        }
        out += 4;
      } else if (metadata_p(meta, "disp32")) {
        // A /disp32 is a distance only after a call or jump's opcode (e8, e9,
        // 0f 80..8f); elsewhere it would be an address, which gen.py never writes.
        unless(!number && (out[-1] == 0xe8 || out[-1] == 0xe9 || (out[-2] == 0x0f && (out[-1] & 0xf0) == 0x80)));
        refer(w, length, Relative32);
        out += 4;
      } else if (metadata_p(meta, "disp8")) {
        unless(!number && (out[-1] == 0xeb || (out[-1] & 0xf0) == 0x70 || (out[-1] >= 0xe0 && out[-1] <= 0xe3)));
        refer(w, length, Relative8);
        out += 1;
      } else if (metadata_p(meta, "r32")) {
        unless(!number && length == 1 && *w >= '0' && *w <= '7' && modrm != image);
        *modrm = static_cast<uint8_t>(*modrm | read_hex(digits) << 3);
      } else {
        unless(!number && hex_word_p(2, 2));
        *out++ = static_cast<uint8_t>(read_hex(digits));
      }
      while (!ends_word_p(*p)) p++;
    }
  }
  if (segment_count != 2) refuse(line, end, end);

  uint32_t image_size = static_cast<uint32_t>(out - image);
  for (reference* r = references; r != next_reference; r++) {
    const label& l = label_at(r->entry_and_kind >> 2);
    if (!l.defined) refuse_label(l);
    uint32_t target = l.address;
    const segment& s = r->at >= segments[1].start ? segments[1] : segments[0];
    uint32_t field = s.address + r->at - s.start;
    switch (r->entry_and_kind & 3) {
      case Absolute32: store_word(image + r->at, target); break;
      case Relative32: store_word(image + r->at, target - (field + 4)); break;
      default: {
        int32_t distance = static_cast<int32_t>(target - (field + 1));
        if (distance < -128 || distance > 127) refuse_label(l);
        image[r->at] = static_cast<uint8_t>(distance);
        break;
      }
    }
  }

  memcpy(image, Elf_header, sizeof Elf_header);
  static const uint8_t Entry[] = "Entry";
  const label& entry = label_at(label_entry(Entry, sizeof Entry - 1));
  if (!entry.defined) refuse_label(entry);
  store_word(image + 0x18, entry.address);
  program_header(image + 0x34, Pt_load, segments[0].start, segments[0].address,
                 segments[1].start - segments[0].start, Flags_read_execute, 0x1000);
  program_header(image + 0x54, Pt_load, segments[1].start, segments[1].address, image_size - segments[1].start,
                 Flags_read_write, 0x1000);
  program_header(image + 0x74, Pt_gnu_stack, 0, 0, 0, Flags_read_write, 0);
  write_file(Argv[2], image, image_size);
  exit(0);
}

}  // namespace kova
